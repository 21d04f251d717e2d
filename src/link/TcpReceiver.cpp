#include "TcpReceiver.h"

#include <QDebug>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

deviceSettingStatus deviceSettingStatus::fromBytes(const QByteArray& bytes)
{
    deviceSettingStatus s;
    std::memset(&s, 0, sizeof s);
    const std::size_t n = std::min<std::size_t>(kSize, static_cast<std::size_t>(bytes.size()));
    if (n)
        std::memcpy(&s, bytes.constData(), n);
    return s;
}

QByteArray deviceSettingStatus::toBytes() const
{
    return QByteArray(reinterpret_cast<const char*>(this), static_cast<int>(kSize));
}

QString deviceSettingStatus::ipText() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(ip[0]).arg(ip[1]).arg(ip[2]).arg(ip[3]);
}

StatusReply sortStatusReply(const char* data, int length)
{
    StatusReply r;
    if (length < 3)
        return r;
    r.bytes = QByteArray(data, length);
    if (length == 5) {
        r.kind = StatusReply::FiveByte;
        return r;
    }
    // Acknowledgements of earlier commands may arrive in the same read as
    // the reply that follows them; each is its own reply.
    const QByteArray ack("OK\n", 3);
    while (r.bytes.size() > ack.size() && r.bytes.startsWith(ack)) {
        ++r.acknowledgements;
        r.bytes.remove(0, ack.size());
    }
    if (r.bytes.size() == 5) {
        r.kind = StatusReply::FiveByte;
        return r;
    }
    if (r.bytes.size() < 3)
        return r;
    r.kind = StatusReply::Other;
    if (static_cast<unsigned char>(r.bytes[0]) == 0x4E && r.bytes[1] == 0) {
        // The text ends at the first zero byte or at the end of the reply.
        qsizetype end = r.bytes.indexOf('\0', 2);
        if (end < 0)
            end = r.bytes.size();
        r.isVersion = true;
        r.versionText = QString::fromUtf8(r.bytes.constData() + 2, end - 2);
    }
    return r;
}

TcpReceiver::TcpReceiver(QString ip, quint16 port, QObject* parent)
    : QObject(parent)
    , m_replyBuffer(new char[kReplyBufferSize]())
    , m_ip(std::move(ip))
    , m_port(port)
{
}

TcpReceiver::~TcpReceiver()
{
    stop();
    delete[] m_replyBuffer;
}

void TcpReceiver::setSocket(TYPE_SOCKET socket)
{
    m_socket.store(socket);
}

void TcpReceiver::run()
{
    std::vector<char> buffer(kReceiveSize);
    bool endReported = false;
    while (running.load()) {
        std::memset(buffer.data(), 0, buffer.size());
        const TYPE_SOCKET s = m_socket.load();
        const int n = s == net::kInvalidSocket ? -1 : net::receiveWithin(s, buffer.data(), kReceiveSize, kWaitMs);
        if (s != net::kInvalidSocket && !endReported && (n == 0 || (n < 0 && !net::lastErrorWasTimeout()))) {
            // The query cannot be answered any more; the owner ends the link.
            endReported = true;
            emit sigLinkEnded(n == 0 ? 0 : net::lastError());
        }
        if (n == 5) {
            std::memcpy(m_replyBuffer, buffer.data(), 5);
            emit sigTcpRec(m_replyBuffer);
            continue;
        }
        if (n < 3) {
            // A closed or missing connection returns at once; a short pause
            // keeps the poll until the query's time-out from spinning a core.
            if (n <= 0 && !(n < 0 && net::lastErrorWasTimeout()))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const StatusReply reply = sortStatusReply(buffer.data(), n);
        for (int i = 0; i < reply.acknowledgements; ++i)
            qDebug().noquote() << "接收到的其他信息" << QStringLiteral("OK\n");
        if (reply.kind == StatusReply::FiveByte) {
            std::memcpy(m_replyBuffer, reply.bytes.constData(), 5);
            emit sigTcpRec(m_replyBuffer);
            continue;
        }
        if (reply.kind != StatusReply::Other)
            continue;
        qDebug().noquote() << "接收到的其他信息" << QString::fromUtf8(reply.bytes);
        if (reply.isVersion)
            emit sigVersionInfo(reply.versionText);
    }
}
