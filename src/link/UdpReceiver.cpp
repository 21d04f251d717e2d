#include "UdpReceiver.h"
#include "TipText.h"

#include <QDebug>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Globals.h"
#include "LogLimiter.h"
#include "SocketLayer.h"
#include "ThreadPriority.h"

UdpReceiver::UdpReceiver(PacketRing*& ring, QString localAddress, QObject* parent, quint16 firstPort)
    : QObject(parent),
      m_recordLength(g_packetLength),
      m_ring(ring),
      m_localAddress(std::move(localAddress)),
      m_firstPort(firstPort)
{
    net::initialize();
}

UdpReceiver::~UdpReceiver()
{
    stop();
}

bool UdpReceiver::bindSocket(std::int64_t& s)
{
    std::uint32_t address = 0;
    if (!net::Endpoint::parseAddress(m_localAddress, &address)) {
        // Binding "any" instead would listen where the operator did not ask.
        qWarning() << "声纳数据地址无效，无法绑定:" << m_localAddress;
        return false;
    }
    s = net::udpSocket();
    if (s == net::kInvalidSocket) {
        qWarning() << "创建声纳数据 socket 失败:" << net::lastError();
        return false;
    }
    sizeReceiveBuffer(s);
    net::setReceiveTimeout(s, kReceiveTimeoutMs);
    // Another program bound to the same port would take the head's datagrams.
    net::setExclusiveAddress(s);

    net::Endpoint local;
    local.address = address;
    // A taken port fails to bind; try the next one, up to the last port there is.
    for (std::uint32_t port = m_firstPort; port <= 65535 && running.load(); ++port) {
        local.port = static_cast<std::uint16_t>(port);
        if (net::bindTo(s, local))
            return true;
    }
    qWarning() << "声纳数据端口绑定失败，ip:" << m_localAddress << "端口" << m_firstPort << "至 65535 均不可用";
    net::closeSocket(s);
    return false;
}

void UdpReceiver::sizeReceiveBuffer(std::int64_t s)
{
    // The system silently caps the request at its limit (net.core.rmem_max on
    // Linux): read back what was granted, and go past the cap where allowed.
    net::setReceiveBufferSize(s, kReceiveBufferBytes);
    int granted = net::receiveBufferSize(s);
    if (granted < kReceiveBufferBytes && net::forceReceiveBufferSize(s, kReceiveBufferBytes))
        granted = net::receiveBufferSize(s);
    m_grantedBuffer.store(granted > 0 ? granted : 0);
    if (granted >= kReceiveBufferBytes) {
        qDebug() << "声纳数据接收缓冲区：" << granted << "字节";
    } else {
        qWarning().noquote() << QStringLiteral("声纳数据接收缓冲区只有 %1 字节（请求 %2 字节），"
                                               "数据突发时可能丢包；可调高 net.core.rmem_max")
                                    .arg(granted)
                                    .arg(kReceiveBufferBytes);
    }
}

void UdpReceiver::run()
{
    net::SocketHandle s = net::kInvalidSocket;
    if (!bindSocket(s)) {
        // Nothing is received: the receiver does not count as running, and
        // the owner learns why (the port it reported earlier is void).
        const bool wanted = running.exchange(false);
        if (wanted)
            emit sigBindFailed(Tips::text(Tips::source("UdpReceiver", "无法绑定声纳数据端口，地址：") + m_localAddress));
        return;
    }
    net::Endpoint bound;
    if (!net::localEndpoint(s, &bound))
        bound = net::Endpoint::fromText(m_localAddress, 0);
    m_boundPort.store(bound.port);
    qDebug() << "接收声纳udp 数据的端口：" << bound.port << "ip:" << bound.addressText();
    emit sig_rSonarDataPort(QString::number(bound.port));

    if (!raiseThreadPriority())
        qDebug().noquote() << QStringLiteral("声纳数据接收线程未能提高优先级（nice %1），以普通优先级运行").arg(kRaisedNice);

    const int length = m_recordLength;
    // Datagrams already queued are taken in batches without waiting, straight
    // into the ring's slots. Once the socket runs dry, a short nap lets the
    // next ones gather in the kernel's buffer, so a fast stream wakes this
    // thread a few hundred times a second rather than once per datagram;
    // only a buffer that holds many times the nap of the fastest stream
    // allows it.
    // The first of a batch is waited for in a buffer of its own: slots
    // reserved for a wait that times out would push a slow reader past
    // packets it could still have read.
    std::vector<char> first(std::size_t(length), 0);
    int lengths[kBatch];
    net::Endpoint senders[kBatch];
    LogLimiter refusedLog;
    const bool nap = m_grantedBuffer.load() >= kNapBufferBytes;
    while (running.load()) {
        const int firstLength = net::receiveFrom(s, first.data(), length, &senders[0]);
        if (firstLength < 0)
            continue;   // time-out or error: look at running again
        int granted = 0;
        char* into = m_ring->reserve(kBatch, &granted);
        lengths[0] = firstLength;
        std::memcpy(into, first.data(), std::size_t(std::min(firstLength, length)));
        const int count = 1 + net::receiveWaitingBatch(s, into + length, length, granted - 1, lengths + 1, senders + 1);
        // Kept datagrams close up in the ring's slots, each a full record.
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            char* d = into + std::size_t(i) * std::size_t(length);
            if (lengths[i] > length) {
                m_droppedOversized.fetch_add(1, std::memory_order_relaxed);
                quint64 held = 0;
                if (refusedLog.allow(&held))
                    // Winsock does not tell an oversized datagram's real length.
                    qWarning().noquote() << QStringLiteral("声纳数据包过长，已丢弃：超过 %1 字节，来自 %2:%3")
                                                .arg(length)
                                                .arg(senders[i].addressText())
                                                .arg(senders[i].port)
                                         << LogLimiter::heldBackNote(held);
                continue;
            }
            char* to = into + std::size_t(kept) * std::size_t(length);
            if (to != d)
                std::memmove(to, d, std::size_t(lengths[i]));
            // Only the tail past a short datagram needs clearing.
            if (lengths[i] < length)
                std::memset(to + lengths[i], 0, std::size_t(length - lengths[i]));
            ++kept;
        }
        m_ring->commit(kept);
        if (kept > 0)
            m_received.fetch_add(quint64(kept), std::memory_order_relaxed);
        // Fewer than there was room for: the socket ran dry.
        if (count < granted && nap)
            std::this_thread::sleep_for(std::chrono::milliseconds(kNapMs));
    }
    net::closeSocket(s);
    m_boundPort.store(0);
}
