#include "UdpSerchDev.h"

#include <QDebug>
#include <chrono>
#include <thread>

namespace {
void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

UdpSerchDev::UdpSerchDev(QObject* parent, quint16 discoveryPort, const QString& broadcastAddress)
    : QObject(parent)
    , m_port(discoveryPort)
{
    net::initialize();
    if (!net::Endpoint::parseAddress(broadcastAddress, &m_broadcastAddress))
        m_broadcastAddress = 0xFFFFFFFFu;
    m_mainSocket = net::udpSocket();
    configure(m_mainSocket);
    // Bound now, not by the first send: Winsock fails a receive on an unbound
    // socket at once, and the reading loop would spin until the first search.
    net::bindTo(m_mainSocket, net::Endpoint{0, 0});
    m_destination = net::Endpoint{m_broadcastAddress, m_port};
}

UdpSerchDev::~UdpSerchDev()
{
    stop();
    closeInterfaceSockets();
    net::closeSocket(m_mainSocket);
}

void UdpSerchDev::configure(net::SocketHandle s)
{
    if (s == net::kInvalidSocket)
        return;
    net::setReceiveBufferSize(s, kReceiveBufferBytes);
    net::setReceiveTimeout(s, kReceiveTimeoutMs);
    net::setBroadcast(s, true);
    net::setReuseAddress(s, true);
}

void UdpSerchDev::closeInterfaceSockets()
{
    std::lock_guard<std::mutex> lock(m_socketLock);
    for (InterfaceSocket& s : m_interfaceSockets)
        net::closeSocket(s.handle);
    m_interfaceSockets.clear();
}

void UdpSerchDev::openInterfaceSockets(const QStringList& hostAddrs)
{
    std::lock_guard<std::mutex> lock(m_socketLock);
    // The same addresses keep their sockets: a socket closed and made anew
    // loses the replies that are on their way to it (the reply to a
    // connect's directed request sent just before the next search cycle).
    QStringList open;
    for (const InterfaceSocket& s : m_interfaceSockets)
        open << s.address;
    if (!open.isEmpty() && open == hostAddrs)
        return;
    for (InterfaceSocket& s : m_interfaceSockets)
        net::closeSocket(s.handle);
    m_interfaceSockets.clear();
    for (const QString& address : hostAddrs) {
        std::uint32_t ip = 0;
        net::SocketHandle s = net::udpSocket();
        configure(s);
        if (s == net::kInvalidSocket || !net::Endpoint::parseAddress(address, &ip)
            || !net::bindTo(s, net::Endpoint{ip, 0})) {
            qWarning().noquote() << "绑定失败：" + address;
            net::closeSocket(s);
            continue;
        }
        m_interfaceSockets.append(InterfaceSocket{s, address});
    }
}

QStringList UdpSerchDev::interfaceAddresses()
{
    std::lock_guard<std::mutex> lock(m_socketLock);
    QStringList out;
    for (const InterfaceSocket& s : m_interfaceSockets)
        out << s.address;
    return out;
}

void UdpSerchDev::sendSearch(bool unicast, const QString& address)
{
    if (unicast) {
        std::uint32_t ip = 0;
        if (!net::Endpoint::parseAddress(address, &ip)) {
            // An unparsable text would otherwise become 0.0.0.0, i.e. this host.
            qWarning().noquote() << "无效的地址，未发送：" + address;
            return;
        }
        m_destination = net::Endpoint{ip, m_port};
    } else {
        m_destination = net::Endpoint{m_broadcastAddress, m_port};
    }
    if (!isRunning())
        qWarning() << "接收线程已关闭，请重新开启";

    const QByteArray request = discoveryRequest();
    std::unique_lock<std::mutex> lock(m_socketLock);
    if (m_interfaceSockets.isEmpty()) {
        lock.unlock();
        const int sent = net::sendTo(m_mainSocket, request.constData(), static_cast<int>(request.size()),
                                     m_destination);
        qDebug() << "发送 BQSearching 到局域网" << sent;
        return;
    }
    for (const InterfaceSocket& s : m_interfaceSockets)
        net::sendTo(s.handle, request.constData(), static_cast<int>(request.size()), m_destination);
}

bool UdpSerchDev::receiveOne(net::SocketHandle s, const QString& localAddress)
{
    char buffer[kDiscoveryReadSize];
    bool truncated = false;
    const int n = net::receiveFrom(s, buffer, static_cast<int>(sizeof buffer), &m_lastSender, &truncated);
    // A datagram longer than the buffer is dropped, as a receive error.
    if (n < 0 || truncated)
        return false;
    if (isDiscoveryReply(buffer, static_cast<std::size_t>(n)))
        emit sigDeviceData(QByteArray(buffer, n), m_lastSender.addressText(), localAddress);
    return true;
}

void UdpSerchDev::run()
{
    qDebug() << "搜索声纳线程开始";
    while (running.load()) {
        std::unique_lock<std::mutex> lock(m_socketLock);
        if (m_interfaceSockets.isEmpty()) {
            lock.unlock();
            net::Endpoint local;
            net::localEndpoint(m_mainSocket, &local);
            if (!receiveOne(m_mainSocket, local.addressText()))
                sleepMs(1);
            continue;
        }
        for (const InterfaceSocket& s : m_interfaceSockets) {
            if (!running.load())
                break;
            if (!receiveOne(s.handle, s.address))
                sleepMs(kReceiveTimeoutMs);
        }
        lock.unlock();
        sleepMs(kReceiveTimeoutMs);
    }
    qDebug() << "搜索声纳线程停止";
    closeInterfaceSockets();
    sleepMs(10);
}
