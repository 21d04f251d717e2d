#pragma once
// Reader of the command connection's replies, run only while a version query
// is open: sorts replies into version texts, 5-byte replies and the rest.
// Also home of the head's settings record and of the socket handle type that
// CmdDialog hands to this receiver.
#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "SocketLayer.h"
#include "WhileThread.h"

// Socket handle passed between CmdDialog and TcpReceiver (64 bits wide).
typedef net::SocketHandle TYPE_SOCKET;

// Settings and status of the head: 100 bytes, little-endian, 4-byte aligned.
struct deviceSettingStatus {
    std::uint8_t reserved0[2];
    std::uint8_t syncMode;
    std::uint8_t power;
    float period;
    float minDis;
    float maxDis;
    std::uint8_t sigMode;
    std::uint8_t tvg;
    std::uint8_t dataSource;
    std::uint8_t winFunc;
    std::uint32_t syncDelay;     // bytes 20..23, a field the record does not name
    float speed;
    float tvgA;
    float tvgB;
    float tvgC;
    float horAngleReso;
    float disReso;
    std::uint8_t luminance;
    std::uint8_t startStatus;
    std::uint8_t ip[4];          // first octet first
    std::int16_t port;
    float phaseAngle;
    std::uint8_t phaseMode;
    std::uint8_t workMode;
    std::uint8_t reserved62[38];

    static constexpr std::size_t kSize = 100;

    // Copies up to 100 bytes; a shorter input reads as zero-filled.
    static deviceSettingStatus fromBytes(const QByteArray& bytes);
    QByteArray toBytes() const;
    // The four address bytes in decimal joined by ".".
    QString ipText() const;
};
static_assert(sizeof(deviceSettingStatus) == deviceSettingStatus::kSize, "settings record is 100 bytes");
static_assert(offsetof(deviceSettingStatus, speed) == 24, "settings record layout");
static_assert(offsetof(deviceSettingStatus, luminance) == 48, "settings record layout");
static_assert(offsetof(deviceSettingStatus, port) == 54, "settings record layout");
static_assert(offsetof(deviceSettingStatus, phaseAngle) == 56, "settings record layout");
static_assert(offsetof(deviceSettingStatus, workMode) == 61, "settings record layout");

Q_DECLARE_METATYPE(deviceSettingStatus)

// One read from the command connection, sorted the way the receiver reports
// it. Kept apart from the socket loop so that it can be checked on its own.
struct StatusReply {
    enum Kind { Ignored, FiveByte, Other };
    Kind kind = Ignored;
    int acknowledgements = 0;   // "OK\n" replies ahead of the rest, each logged on its own
    QByteArray bytes;           // the reply after those acknowledgements
    bool isVersion = false;     // an Other reply that starts 0x4E 0x00
    QString versionText;        // from byte 2 up to the first zero byte or the end
};
StatusReply sortStatusReply(const char* data, int length);

class TcpReceiver : public QObject, public WhileThread {
    Q_OBJECT
public:
    static constexpr int kReplyBufferSize = 64;
    static constexpr int kReceiveSize = 4096;
    // Longest wait for a reply before the loop looks at its stop flag again.
    static constexpr int kWaitMs = 100;

    TcpReceiver(QString ip, quint16 port, QObject* parent = nullptr);
    ~TcpReceiver() override;

    TYPE_SOCKET socket() const { return m_socket.load(); }

public slots:
    void setSocket(TYPE_SOCKET socket);

signals:
    void sigVersionInfo(QString inVersionInfo);
    // The pointer addresses this receiver's reply buffer (first 5 bytes).
    void sigTcpRec(char* reply);
    void sigStructInfo(deviceSettingStatus info);
    // The connection ended under the reader: 0 for the head's close, else
    // the socket error. Once per run.
    void sigLinkEnded(int inError);

protected:
    void run() override;

private:
    // Written by the GUI thread, read by the worker.
    std::atomic<TYPE_SOCKET> m_socket{net::kInvalidSocket};
    char* m_replyBuffer = nullptr;
    QString m_ip;
    quint16 m_port = 0;
};
