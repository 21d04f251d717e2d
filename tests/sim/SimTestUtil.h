#pragma once
// Small blocking clients for talking to the simulated head in tests: a TCP
// command link, a UDP data sink, and frame reassembly.
#include "CommandProtocol.h"
#include "PackageInfo.h"
#include "SocketLayer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QString>
#include <cstring>
#include <functional>

namespace simtest {

inline QByteArray floatBytes(float v)
{
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

inline QByteArray frame(std::uint8_t code, const QByteArray& payload = {})
{
    QByteArray f("CMD");
    f.append(static_cast<char>(code));
    f.append(payload);
    return f;
}

inline QByteArray u16(int v)
{
    QByteArray b(2, '\0');
    b[0] = static_cast<char>(v & 0xFF);
    b[1] = static_cast<char>((v >> 8) & 0xFF);
    return b;
}

class CommandLink {
public:
    CommandLink() = default;
    ~CommandLink() { close(); }
    CommandLink(const CommandLink&) = delete;
    CommandLink& operator=(const CommandLink&) = delete;

    bool connectTo(quint16 port, const QString& address = QStringLiteral("127.0.0.1"))
    {
        close();
        m_socket = net::tcpSocket();
        if (m_socket == net::kInvalidSocket)
            return false;
        if (!net::connectWithTimeout(m_socket, net::Endpoint::fromText(address, port), 2000)) {
            net::closeSocket(m_socket);
            return false;
        }
        net::setNonBlocking(m_socket, false);
        return true;
    }
    void close() { net::closeSocket(m_socket); }
    bool isOpen() const { return m_socket != net::kInvalidSocket; }

    bool send(const QByteArray& bytes)
    {
        return net::sendAll(m_socket, bytes.constData(), static_cast<int>(bytes.size())) == bytes.size();
    }

    // Reads until `n` bytes arrived or `timeoutMs` passed; returns what came.
    QByteArray read(int n, int timeoutMs = 3000)
    {
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (out.size() < n) {
            const int left = timeoutMs - static_cast<int>(t.elapsed());
            if (left <= 0 || !net::waitReadable(m_socket, left))
                break;
            char buf[4096];
            const int r = net::receive(m_socket, buf, std::min<int>(n - static_cast<int>(out.size()), sizeof buf));
            if (r <= 0) {
                m_peerClosed = r == 0;
                break;
            }
            out.append(buf, r);
        }
        return out;
    }

    // Whatever arrives within `ms` (used to show that nothing arrives).
    QByteArray readAvailable(int ms) { return read(1 << 20, ms); }

    // Sends one frame and reads a reply of `replyLength` bytes.
    QByteArray request(const QByteArray& frameBytes, int replyLength, int timeoutMs = 3000)
    {
        if (!send(frameBytes))
            return {};
        return read(replyLength, timeoutMs);
    }

    // True once the head closed the connection (a read saw end of stream).
    bool peerClosed(int timeoutMs = 3000)
    {
        if (m_peerClosed)
            return true;
        read(1 << 20, timeoutMs);
        return m_peerClosed;
    }

    quint16 localPort() const
    {
        net::Endpoint e;
        net::localEndpoint(m_socket, &e);
        return e.port;
    }

private:
    net::SocketHandle m_socket = net::kInvalidSocket;
    bool m_peerClosed = false;
};

struct Datagram {
    QByteArray bytes;
    qint64 atMs = 0;   // arrival, ms since the sink opened
    packageInfo header() const { return packageInfo::fromRecord(bytes.constData(), static_cast<std::size_t>(bytes.size())); }
};

class DataSink {
public:
    DataSink()
    {
        m_socket = net::udpSocket();
        net::bindTo(m_socket, net::Endpoint::fromText(QStringLiteral("127.0.0.1"), 0));
        net::setReceiveBufferSize(m_socket, 4 << 20);
        net::localEndpoint(m_socket, &m_local);
        m_clock.start();
    }
    ~DataSink() { net::closeSocket(m_socket); }
    DataSink(const DataSink&) = delete;
    DataSink& operator=(const DataSink&) = delete;

    quint16 port() const { return m_local.port; }
    QString target() const { return QStringLiteral("127.0.0.1:%1").arg(m_local.port); }

    // One datagram, or nothing after `timeoutMs`.
    bool receive(Datagram* out, int timeoutMs)
    {
        if (!net::waitReadable(m_socket, timeoutMs))
            return false;
        char buf[70000];
        bool truncated = false;
        const int n = net::receiveFrom(m_socket, buf, sizeof buf, nullptr, &truncated);
        if (n < 0)
            return false;
        out->bytes = QByteArray(buf, std::min<int>(n, sizeof buf));
        out->atMs = m_clock.elapsed();
        return true;
    }

    // Collects datagrams until `quietMs` pass without one, or `maxMs` in all.
    QList<Datagram> collect(int quietMs, int maxMs)
    {
        QList<Datagram> out;
        QElapsedTimer t;
        t.start();
        Datagram d;
        while (t.elapsed() < maxMs && receive(&d, quietMs))
            out.append(d);
        return out;
    }

    // Reads datagrams until one's header satisfies `pred`.
    bool waitForHeader(const std::function<bool(const packageInfo&)>& pred, int timeoutMs, packageInfo* seen = nullptr)
    {
        QElapsedTimer t;
        t.start();
        Datagram d;
        while (t.elapsed() < timeoutMs) {
            if (!receive(&d, 200))
                continue;
            const packageInfo h = d.header();
            if (pred(h)) {
                if (seen)
                    *seen = h;
                return true;
            }
        }
        return false;
    }

    void drain()
    {
        Datagram d;
        while (receive(&d, 0)) {
        }
    }

private:
    net::SocketHandle m_socket = net::kInvalidSocket;
    net::Endpoint m_local;
    QElapsedTimer m_clock;
};

// One reassembled ping.
struct Ping {
    packageInfo header;            // header of its first packet
    QList<int> packetOrder;        // packSerialNum in arrival order
    QByteArray data;               // packNumPerFrame x slice bytes; missing slices are zero
    int received = 0;

    // 16-bit sample of range bin t, channel j.
    quint16 sample(int t, int j = 0) const
    {
        const int i = (t * header.numPerRow() + j) * 2;
        if (i + 1 >= data.size())
            return 0;
        return static_cast<quint16>(static_cast<unsigned char>(data[i]) | (static_cast<unsigned char>(data[i + 1]) << 8));
    }
};

// Groups 1016-byte datagrams by frame number, in order of first arrival.
inline QList<Ping> reassemble(const QList<Datagram>& datagrams)
{
    QList<Ping> pings;
    QMap<quint32, int> index;
    for (const Datagram& d : datagrams) {
        if (d.bytes.size() < 256)
            continue;
        const packageInfo h = d.header();
        const int bps = packageInfo::bytesPerSample(h.dataWidth());
        auto it = index.find(h.frameSerialNum());
        if (it == index.end()) {
            Ping p;
            p.header = h;
            const int slice = h.numPerRow() * std::max(bps, 1) * h.rowNumPerPack();
            p.data = QByteArray(h.packNumPerFrame() * slice, '\0');
            pings.append(p);
            it = index.insert(h.frameSerialNum(), static_cast<int>(pings.size()) - 1);
        }
        Ping& p = pings[*it];
        p.packetOrder.append(h.packSerialNum());
        ++p.received;
        if (bps <= 0)
            continue;
        const int slice = h.numPerRow() * bps * h.rowNumPerPack();
        const int offset = h.packSerialNum() * slice;
        if (slice <= 760 && offset + slice <= p.data.size() && d.bytes.size() >= 256 + slice)
            std::memcpy(p.data.data() + offset, d.bytes.constData() + 256, static_cast<size_t>(slice));
    }
    return pings;
}

} // namespace simtest
