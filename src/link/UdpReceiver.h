#pragma once
// Receives the sonar's data stream: binds a UDP socket from port 5008 upward,
// reports the port it obtained and copies every datagram into the packet ring
// as one full-length record. It does not look inside the datagrams.
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>

#include "PacketRing.h"
#include "WhileThread.h"

class UdpReceiver : public QObject, public WhileThread {
    Q_OBJECT
public:
    static constexpr quint16 kFirstPort = 5008;
    static constexpr int kReceiveBufferBytes = 0xa00000;
    static constexpr int kReceiveTimeoutMs = 50;
    // The pause after the socket ran dry, and the granted buffer (as the
    // system reports it) that it needs: 4 MB holds at least 80 ms of the
    // head's fastest stream, many naps even with Windows' coarse timer. Each
    // wake-up costs tens of microseconds on a virtual machine; 10 ms keeps
    // them at about a hundred a second, well inside a picture's 100 ms.
    static constexpr int kNapMs = 10;
    static constexpr int kNapBufferBytes = 4 * 1024 * 1024;
    static constexpr int kBatch = 64;   // datagrams taken at a time

    // firstPort: where the port search starts (tests start elsewhere so that
    // parallel runs do not collide).
    UdpReceiver(PacketRing*& ring, QString localAddress, QObject* parent = nullptr,
                quint16 firstPort = kFirstPort);
    ~UdpReceiver() override;

    // Port the socket is bound to while running, 0 otherwise.
    quint16 boundPort() const { return m_boundPort.load(); }
    // Datagrams longer than a record, dropped rather than stored cut short.
    quint64 droppedOversized() const { return m_droppedOversized.load(); }
    quint64 receivedDatagrams() const { return m_received.load(); }
    // The kernel receive buffer granted to the bound socket (as the system
    // reports it; Linux counts twice the usable size), 0 before binding.
    int grantedReceiveBuffer() const { return m_grantedBuffer.load(); }

signals:
    void sig_rSonarDataPort(QString a_rSonarData);
    // Operator text when no port could be bound (the address is unusable or
    // every port up to 65535 is taken).
    void sigBindFailed(QString inMsg);

protected:
    void run() override;

private:
    bool bindSocket(std::int64_t& socket);
    void sizeReceiveBuffer(std::int64_t socket);

    const quint16 m_recordLength;
    PacketRing*& m_ring;
    const QString m_localAddress;
    const quint16 m_firstPort;
    std::atomic<quint16> m_boundPort{0};
    std::atomic<quint64> m_droppedOversized{0};
    std::atomic<quint64> m_received{0};
    std::atomic<int> m_grantedBuffer{0};
};
