#pragma once
// Heading and position sources of the live viewer: NMEA 0183 over UDP and on
// a serial port, and the head's own header fields when no NMEA source is set.
//
// Sentences are received and parsed on a thread of their own (NavReceiver),
// which writes the shared NavState and hands every sentence to the recorder
// (nmeaTap()). The GUI thread only looks at the result a few times a second,
// so a flood on the port never reaches it; the receiver itself takes a
// bounded number of datagrams or bytes per wake-up and then pauses.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "NmeaParser.h"

class QUdpSocket;
class QSerialPort;

// Lives on the receiving thread.
class NavReceiver : public QObject {
    Q_OBJECT
public:
    // Datagrams, or serial bytes, taken at one wake-up; more waiting is a
    // flood and the rest waits kPauseMs (the kernel drops what overflows).
    static constexpr int kDatagramsPerWake = 32;
    static constexpr int kSerialBytesPerWake = 4096;
    static constexpr int kPauseMs = 10;

    explicit NavReceiver(QObject* parent = nullptr);
    ~NavReceiver() override;

    // Read from any thread.
    std::uint64_t rejected() const { return m_rejected.load(); }
    std::uint64_t received() const { return m_received.load(); }
    // Last sentence that gave heading / position came from UDP (1) or serial (2).
    int headingOrigin() const { return m_headingOrigin.load(); }
    int positionOrigin() const { return m_positionOrigin.load(); }
    // Receive time of the last heading / position this receiver wrote.
    qint64 lastHeadingMs() const { return m_lastHeadingMs.load(); }
    qint64 lastPositionMs() const { return m_lastPositionMs.load(); }

public slots:
    // Port 0 closes the UDP source.
    void openUdp(int port);
    // An empty name closes the serial source.
    void openSerial(const QString& name, int baud);
    void closeAll();

signals:
    void udpStateChanged(bool listening, int port, const QString& error);
    void serialStateChanged(bool open, const QString& name, const QString& error);

private:
    void readUdp();
    void readSerial();
    void takeLine(std::string_view line, int origin);

    QUdpSocket* m_udp = nullptr;
    QSerialPort* m_serial = nullptr;
    bool m_udpContinuePosted = false;
    bool m_serialContinuePosted = false;
    NmeaParser m_parser;
    NmeaLineSplitter m_udpLines;
    NmeaLineSplitter m_serialLines;
    QByteArray m_datagram;
    QByteArray m_serialChunk;
    std::atomic<std::uint64_t> m_rejected{0};
    std::atomic<std::uint64_t> m_received{0};
    std::atomic<int> m_headingOrigin{0};
    std::atomic<int> m_positionOrigin{0};
    std::atomic<qint64> m_lastHeadingMs{-1};
    std::atomic<qint64> m_lastPositionMs{-1};
};

class NavigationCenter : public QObject {
    Q_OBJECT
    // Heading in degrees [0, 360), true unless headingMagnetic.
    Q_PROPERTY(double heading READ heading NOTIFY navChanged)
    Q_PROPERTY(bool hasHeading READ hasHeading NOTIFY navChanged)
    Q_PROPERTY(bool headingMagnetic READ headingMagnetic NOTIFY navChanged)
    // Milliseconds since the last heading, -1 with none.
    Q_PROPERTY(qint64 headingAgeMs READ headingAgeMs NOTIFY navChanged)
    Q_PROPERTY(QString headingSource READ headingSource NOTIFY navChanged)
    // A heading was known and its source has said nothing for 2 s.
    Q_PROPERTY(bool headingStale READ headingStale NOTIFY headingStaleChanged)
    Q_PROPERTY(double latitude READ latitude NOTIFY navChanged)
    Q_PROPERTY(double longitude READ longitude NOTIFY navChanged)
    Q_PROPERTY(bool hasPosition READ hasPosition NOTIFY navChanged)
    Q_PROPERTY(qint64 positionAgeMs READ positionAgeMs NOTIFY navChanged)
    Q_PROPERTY(QString positionSource READ positionSource NOTIFY navChanged)
    Q_PROPERTY(bool positionStale READ positionStale NOTIFY positionStaleChanged)
    // Sentences refused (checksum, missing field, out of range, too long, binary).
    Q_PROPERTY(qint64 rejectedSentences READ rejectedSentences NOTIFY rejectedSentencesChanged)
    Q_PROPERTY(qint64 receivedSentences READ receivedSentences NOTIFY navChanged)

    // Sources: UDP port (0: off), serial port name (empty: off) and baud.
    Q_PROPERTY(int udpPort READ udpPort WRITE setUdpPort NOTIFY sourcesChanged)
    Q_PROPERTY(bool udpListening READ udpListening NOTIFY sourcesChanged)
    Q_PROPERTY(QString serialPortName READ serialPortName WRITE setSerialPortName NOTIFY sourcesChanged)
    Q_PROPERTY(int serialBaud READ serialBaud WRITE setSerialBaud NOTIFY sourcesChanged)
    Q_PROPERTY(bool serialOpen READ serialOpen NOTIFY sourcesChanged)
    // The last error of a source (a port in use, a serial port that would not open).
    Q_PROPERTY(QString sourceError READ sourceError NOTIFY sourcesChanged)
public:
    static constexpr int kDefaultUdpPort = 10110;
    static constexpr int kDefaultBaud = 4800;
    static constexpr int kPollMs = 200;

    // `persist`: the sources are kept in the settings (the application);
    // tests pass false and set what they need.
    explicit NavigationCenter(QObject* parent = nullptr, bool persist = true);
    ~NavigationCenter() override;

    double heading() const { return m_snap.heading; }
    bool hasHeading() const { return m_snap.hasHeading; }
    bool headingMagnetic() const { return m_snap.headingMagnetic; }
    qint64 headingAgeMs() const;
    QString headingSource() const { return m_headingSource; }
    bool headingStale() const { return m_headingStale; }
    double latitude() const { return m_snap.latitude; }
    double longitude() const { return m_snap.longitude; }
    bool hasPosition() const { return m_snap.hasPosition; }
    qint64 positionAgeMs() const;
    QString positionSource() const { return m_positionSource; }
    bool positionStale() const { return m_positionStale; }
    qint64 rejectedSentences() const { return static_cast<qint64>(m_receiver->rejected()); }
    qint64 receivedSentences() const { return static_cast<qint64>(m_receiver->received()); }

    int udpPort() const { return m_udpPort; }
    void setUdpPort(int port);
    // For this run only, not kept in the settings (--nmea-udp).
    void useUdpPort(int port);
    bool udpListening() const { return m_udpListening; }
    QString serialPortName() const { return m_serialName; }
    void setSerialPortName(const QString& name);
    int serialBaud() const { return m_serialBaud; }
    void setSerialBaud(int baud);
    bool serialOpen() const { return m_serialOpen; }
    QString sourceError() const { return m_sourceError; }

    // Serial ports present on this computer.
    Q_INVOKABLE QStringList serialPorts() const;
    // The clock the ages are taken against: now, or the shown ping's time in playback.
    Q_INVOKABLE qint64 nowMs() const;
    // Looks at the shared state at once (tests; the timer does it otherwise).
    Q_INVOKABLE void refresh();

signals:
    void navChanged();
    void headingStaleChanged(bool stale);
    void positionStaleChanged(bool stale);
    void rejectedSentencesChanged();
    void sourcesChanged();
    // A line for the tip list (a port that could not be opened).
    void sourceMessage(const QString& text);

    // To the receiving thread.
    void requestUdp(int port);
    void requestSerial(const QString& name, int baud);

private:
    void updateHeaderPermission();
    QString originName(int origin) const;

    QThread m_thread;
    NavReceiver* m_receiver = nullptr;
    QTimer m_poll;
    bool m_persist;

    struct Snap {
        bool hasHeading = false;
        double heading = 0.0;
        bool headingMagnetic = false;
        qint64 headingAtMs = 0;
        bool hasPosition = false;
        double latitude = 0.0;
        double longitude = 0.0;
        qint64 positionAtMs = 0;
    } m_snap;
    QString m_headingSource;
    QString m_positionSource;
    bool m_headingStale = false;
    bool m_positionStale = false;
    qint64 m_lastRejected = 0;
    qint64 m_lastReceived = 0;

    int m_udpPort = 0;
    bool m_udpListening = false;
    QString m_serialName;
    int m_serialBaud = kDefaultBaud;
    bool m_serialOpen = false;
    QString m_sourceError;
};
