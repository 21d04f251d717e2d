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

UdpSerchDev::SocketList UdpSerchDev::interfaceSockets()
{
    std::lock_guard<std::mutex> lock(m_socketLock);
    return m_interfaceSockets;
}

void UdpSerchDev::closeInterfaceSockets()
{
    SocketList old;
    {
        std::lock_guard<std::mutex> lock(m_socketLock);
        old.swap(m_interfaceSockets);
    }
    // Closed here, outside the lock (or later by the worker, if it still
    // waits on them).
}

void UdpSerchDev::openInterfaceSockets(const QStringList& hostAddrs)
{
    // The same addresses keep their sockets: a socket closed and made anew
    // loses the replies that are on their way to it (the reply to a
    // connect's directed request sent just before the next search cycle).
    QStringList open = interfaceAddresses();
    if (!open.isEmpty() && open == hostAddrs)
        return;
    // Made and bound without the lock; only the exchange takes it.
    SocketList fresh;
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
        fresh.push_back(InterfaceSocket{std::make_shared<OwnedSocket>(s), address});
    }
    {
        std::lock_guard<std::mutex> lock(m_socketLock);
        fresh.swap(m_interfaceSockets);
    }
    // `fresh` now holds the old sockets: closed as it goes.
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
    const SocketList sockets = interfaceSockets();
    if (sockets.empty()) {
        const int sent = net::sendTo(m_mainSocket, request.constData(), static_cast<int>(request.size()),
                                     m_destination);
        qDebug() << "发送 BQSearching 到局域网" << sent;
        return;
    }
    for (const InterfaceSocket& s : sockets)
        net::sendTo(s.socket->handle, request.constData(), static_cast<int>(request.size()), m_destination);
}

int UdpSerchDev::receiveWaiting(net::SocketHandle s, const QString& localAddress)
{
    char buffer[kDiscoveryReadSize];
    int taken = 0;
    for (; taken < kRepliesPerWait; ++taken) {
        int length = 0;
        net::Endpoint sender;
        if (net::receiveWaitingBatch(s, buffer, static_cast<int>(sizeof buffer), 1, &length, &sender) != 1)
            break;
        // A datagram longer than the buffer is dropped, as a receive error.
        if (length < 0 || length > static_cast<int>(sizeof buffer))
            continue;
        if (isDiscoveryReply(buffer, static_cast<std::size_t>(length)))
            emit sigDeviceData(QByteArray(buffer, length), sender.addressText(), localAddress);
    }
    return taken;
}

void UdpSerchDev::run()
{
    qDebug() << "搜索声纳线程开始";
    std::vector<net::SocketHandle> handles;
    std::unique_ptr<bool[]> readable;
    std::size_t readableSize = 0;
    while (running.load()) {
        // Own copies of the sockets: the lock is held only for the copy, never
        // through the wait, so the GUI thread's calls pass at once.
        const SocketList sockets = interfaceSockets();
        handles.clear();
        handles.push_back(m_mainSocket);
        for (const InterfaceSocket& s : sockets)
            handles.push_back(s.socket->handle);
        if (readableSize < handles.size()) {
            readableSize = handles.size();
            readable.reset(new bool[readableSize]);
        }
        if (m_beforeWait)
            m_beforeWait();
        const int ready = net::waitReadableAny(handles.data(), static_cast<int>(handles.size()), kReceiveTimeoutMs,
                                               readable.get());
        if (ready < 0) {
            sleepMs(kReceiveTimeoutMs);
            continue;
        }
        int took = 0;
        bool flooded = false;
        for (std::size_t i = 0; i < handles.size() && running.load(); ++i) {
            if (!readable[i])
                continue;
            int n = 0;
            if (i == 0) {
                net::Endpoint local;
                net::localEndpoint(m_mainSocket, &local);
                n = receiveWaiting(m_mainSocket, local.addressText());
            } else {
                n = receiveWaiting(handles[i], sockets[i - 1].address);
            }
            took += n;
            flooded = flooded || n == kRepliesPerWait;
        }
        // A flood of replies (a head gone wrong) reaches the GUI thread at a
        // bounded rate, so its queue never backs up; the kernel drops the rest.
        if (flooded)
            sleepMs(kReceiveTimeoutMs);
        // Readable yet nothing to take (an error was reported): no spinning.
        else if (ready > 0 && took == 0)
            sleepMs(1);
    }
    qDebug() << "搜索声纳线程停止";
    closeInterfaceSockets();
}
