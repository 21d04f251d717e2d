/*
 * Takes NMEA sentences from a UDP port and a serial port and turns them into the heading,
 * position, source names and staleness that the interface shows. NavReceiver opens, reads and
 * closes the ports on its own thread, cuts the bytes into lines and writes parsed values to the
 * shared NavState. NavigationCenter asks for ports through queued signals and matches the answers
 * against the port it last asked for. It does not hear of single sentences: a timer polls NavState
 * and the receiver's atomics. Closing has to come before the receiver's event loop ends.
 */
#include "NavigationCenter.h"

#include <QDateTime>
#include <QNetworkDatagram>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSettings>
#include <QUdpSocket>

#include "NavFile.h"
#include "NavState.h"
#include "TipText.h"

namespace {
// Stored as plain int in the receiver's atomics and turned back into a name by originName.
enum Origin { None = 0, Udp = 1, Serial = 2 };
const char* const kUdpKey = "navigation/udpPort";
const char* const kSerialKey = "navigation/serialPort";
const char* const kBaudKey = "navigation/serialBaud";
} // namespace

// --- NavReceiver (receiving thread) ---------------------------------------

NavReceiver::NavReceiver(QObject* parent) : QObject(parent)
{
    m_datagram.reserve(2048);
}

NavReceiver::~NavReceiver() = default;

// Closes the current socket before anything else, so a failed change leaves no source open. Each
// call answers with one udpStateChanged carrying the port, or 0 when the port is out of range or
// closed.
void NavReceiver::openUdp(int port)
{
    if (m_udp) {
        m_udp->close();
        m_udp->deleteLater();
        m_udp = nullptr;
    }
    // Drops what is left of the old port's input, so that it cannot run into the first sentence of
    // the new one.
    m_udpLines.clear();
    if (port <= 0 || port > 65535) {
        emit udpStateChanged(false, 0, QString());
        return;
    }
    m_udp = new QUdpSocket(this);
    // Shared, as chart software on the same computer often listens on the same port.
    if (!m_udp->bind(QHostAddress::AnyIPv4, static_cast<quint16>(port),
                     QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        // The text has to be taken while m_udp still points at the socket.
        const QString error = m_udp->errorString();
        m_udp->deleteLater();
        m_udp = nullptr;
        emit udpStateChanged(false, port, error);
        return;
    }
    connect(m_udp, &QUdpSocket::readyRead, this, &NavReceiver::readUdp);
    emit udpStateChanged(true, port, QString());
}

void NavReceiver::openSerial(const QString& name, int baud)
{
    if (m_serial) {
        m_serial->close();
        m_serial->deleteLater();
        m_serial = nullptr;
    }
    m_serialLines.clear();
    if (name.isEmpty()) {
        emit serialStateChanged(false, QString(), QString());
        return;
    }
    m_serial = new QSerialPort(name, this);
    // closeAll passes a baud of 0 too, but with an empty name, so it has returned before this
    // line.
    m_serial->setBaudRate(baud > 0 ? baud : NavigationCenter::kDefaultBaud);
    m_serial->setDataBits(QSerialPort::Data8);
    m_serial->setParity(QSerialPort::NoParity);
    m_serial->setStopBits(QSerialPort::OneStop);
    m_serial->setFlowControl(QSerialPort::NoFlowControl);
    // NMEA is a few hundred bytes a second; a flood only ever fills this much.
    m_serial->setReadBufferSize(64 * 1024);
    if (!m_serial->open(QIODevice::ReadOnly)) {
        const QString error = m_serial->errorString();
        m_serial->deleteLater();
        m_serial = nullptr;
        emit serialStateChanged(false, name, error);
        return;
    }
    connect(m_serial, &QSerialPort::readyRead, this, &NavReceiver::readSerial);
    // Connected only after open has succeeded, so a port that will not open is reported once, by
    // the branch above. The name is captured because the answer must carry it for NavigationCenter
    // to match.
    connect(m_serial, &QSerialPort::errorOccurred, this, [this, name](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::ResourceError && m_serial) {
            // Unplugged: close, and say so.
            const QString error = m_serial->errorString();
            m_serial->close();
            // The port is still emitting this signal, so it may only be deleted once control is
            // back in the event loop.
            m_serial->deleteLater();
            m_serial = nullptr;
            emit serialStateChanged(false, name, error);
        }
    });
    emit serialStateChanged(true, name, QString());
}

void NavReceiver::closeAll()
{
    openUdp(0);
    openSerial(QString(), 0);
}

// Common end of both sources, called once for each line. Counting, recording and parsing go on
// during playback; only the writes to NavState are held back, so that live values do not mix with
// the replayed ones.
void NavReceiver::takeLine(std::string_view line, int origin)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_received.fetch_add(1, std::memory_order_relaxed);
    if (navfile::worthKeeping(line))
        nmeaTap().push(now, line);
    const NmeaParser::Result r = m_parser.parse(line);
    m_rejected.store(m_parser.rejectedTotal(), std::memory_order_relaxed);
    if (navsources::replaying())
        return;   // the recording being played is the source meanwhile
    if (r.kind == NmeaParser::Result::Kind::Heading) {
        // The same time goes to NavState and to m_lastHeadingMs: refresh compares the two to tell
        // whether the heading came from NMEA.
        navState().setHeading(r.heading, r.magnetic, now);
        m_headingOrigin.store(origin);
        m_lastHeadingMs.store(now);
    } else if (r.kind == NmeaParser::Result::Kind::Position) {
        navState().setPosition(r.latitude, r.longitude, now);
        m_positionOrigin.store(origin);
        m_lastPositionMs.store(now);
    }
}

void NavReceiver::readUdp()
{
    m_udpContinuePosted = false;
    if (!m_udp)
        return;
    auto onLine = [this](std::string_view l) { takeLine(l, Udp); };
    // Bounds one wake-up: with 100 datagrams waiting, 32 are read now and the others follow in
    // later turns, 10 ms apart.
    for (int n = 0; n < kDatagramsPerWake && m_udp->hasPendingDatagrams(); ++n) {
        const qint64 size = m_udp->pendingDatagramSize();
        // A datagram larger than any few sentences is refused unread.
        m_datagram.resize(static_cast<int>(qBound(qint64(1), size, qint64(2048))));
        const qint64 got = m_udp->readDatagram(m_datagram.data(), m_datagram.size());
        // An empty datagram or a failed read gives no bytes to feed, but still counts towards the
        // limit, so the loop ends either way.
        if (got <= 0)
            continue;
        m_udpLines.feed(m_datagram.constData(), static_cast<std::size_t>(got), onLine);
        // Tells the splitter that this datagram is over. Serial input has no such mark, since a
        // sentence there can be cut anywhere between two reads.
        m_udpLines.endOfDatagram(onLine);
    }
    if (m_udp->hasPendingDatagrams() && !m_udpContinuePosted) {
        m_udpContinuePosted = true;
        QTimer::singleShot(kPauseMs, this, &NavReceiver::readUdp);
    }
}

void NavReceiver::readSerial()
{
    m_serialContinuePosted = false;
    if (!m_serial)
        return;
    auto onLine = [this](std::string_view l) { takeLine(l, Serial); };
    // Takes at most 4096 bytes: 10000 waiting bytes need three turns of 4096, 4096 and 1808, and
    // the timer below starts the next one.
    m_serialChunk = m_serial->read(kSerialBytesPerWake);
    m_serialLines.feed(m_serialChunk.constData(), static_cast<std::size_t>(m_serialChunk.size()), onLine);
    if (m_serial->bytesAvailable() > 0 && !m_serialContinuePosted) {
        m_serialContinuePosted = true;
        QTimer::singleShot(kPauseMs, this, &NavReceiver::readSerial);
    }
}

// --- NavigationCenter (GUI thread) ----------------------------------------

NavigationCenter::NavigationCenter(QObject* parent, bool persist) : QObject(parent), m_persist(persist)
{
    m_thread.setObjectName(QStringLiteral("nmea"));
    // No parent, because an object with a parent cannot be moved to another thread. It is deleted
    // when the thread finishes.
    m_receiver = new NavReceiver;
    m_receiver->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_receiver, &QObject::deleteLater);
    // The receiver lives on the other thread, so these calls are queued: emitting returns at once,
    // and the result comes back later as a state signal.
    connect(this, &NavigationCenter::requestUdp, m_receiver, &NavReceiver::openUdp);
    connect(this, &NavigationCenter::requestSerial, m_receiver, &NavReceiver::openSerial);
    connect(m_receiver, &NavReceiver::udpStateChanged, this, [this](bool listening, int port, const QString& error) {
        if (port != m_udpPort)
            return;   // an answer to an older request
        m_udpListening = listening;
        if (!error.isEmpty()) {
            m_sourceError = tr("NMEA UDP 端口 %1 无法打开：%2").arg(port).arg(error);
            // sourceMessage carries the source form, so its text can follow a language switch,
            // while m_sourceError is fixed in the language of the moment.
            emit sourceMessage(Tips::source("NavigationCenter", "NMEA UDP 端口无法打开：")
                               + QString::number(port) + QStringLiteral(" (") + error + QLatin1Char(')'));
        }
        emit sourcesChanged();
    });
    connect(m_receiver, &NavReceiver::serialStateChanged, this,
            [this](bool open, const QString& name, const QString& error) {
                // Drops the answer for a port that is no longer the chosen one.
                if (name != m_serialName)
                    return;
                m_serialOpen = open;
                if (!error.isEmpty()) {
                    m_sourceError = tr("NMEA 串口 %1 无法使用：%2").arg(name, error);
                    emit sourceMessage(Tips::source("NavigationCenter", "NMEA 串口无法使用：") + name
                                       + QStringLiteral(" (") + error + QLatin1Char(')'));
                }
                emit sourcesChanged();
            });
    m_thread.start();

    // Without persist no source is opened here. The chosen values are set before the requests go
    // out, as the answers are checked against them.
    if (m_persist) {
        QSettings s;
        m_udpPort = s.value(QLatin1String(kUdpKey), kDefaultUdpPort).toInt();
        m_serialName = s.value(QLatin1String(kSerialKey)).toString();
        m_serialBaud = s.value(QLatin1String(kBaudKey), kDefaultBaud).toInt();
        if (m_udpPort > 0)
            emit requestUdp(m_udpPort);
        if (!m_serialName.isEmpty())
            emit requestSerial(m_serialName, m_serialBaud);
    }
    updateHeaderPermission();

    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &NavigationCenter::refresh);
    m_poll.start();
}

NavigationCenter::~NavigationCenter()
{
    // The order matters: polling stops, then the ports are closed on the thread that owns them
    // while its loop still runs, then the loop ends. After quit the blocking call could wait
    // forever for a loop that is gone.
    m_poll.stop();
    QMetaObject::invokeMethod(m_receiver, &NavReceiver::closeAll, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // The permission is shared state that outlives this object, so it is given back.
    navsources::setHeaderAllowed(true);
}

void NavigationCenter::setUdpPort(int port)
{
    if (port < 0 || port > 65535)
        port = 0;
    // Asking again for a port that is already listening does nothing, but asking for one that
    // failed tries it once more, for instance after another program has released it.
    if (port == m_udpPort && (m_udpListening || port == 0))
        return;
    if (m_persist)
        QSettings().setValue(QLatin1String(kUdpKey), port);
    useUdpPort(port);
}

void NavigationCenter::useUdpPort(int port)
{
    if (port < 0 || port > 65535)
        port = 0;
    // Set before the request, since the answer is dropped unless its port matches. m_udpListening
    // stays false until that answer arrives.
    m_udpPort = port;
    m_udpListening = false;
    m_sourceError.clear();
    emit requestUdp(port);
    updateHeaderPermission();
    emit sourcesChanged();
}

void NavigationCenter::setSerialPortName(const QString& name)
{
    // Same rule as for UDP: a repeated name is ignored only while the port is open or the source
    // is off.
    if (name == m_serialName && (m_serialOpen || name.isEmpty()))
        return;
    m_serialName = name;
    m_serialOpen = false;
    m_sourceError.clear();
    if (m_persist)
        QSettings().setValue(QLatin1String(kSerialKey), name);
    emit requestSerial(name, m_serialBaud);
    updateHeaderPermission();
    emit sourcesChanged();
}

void NavigationCenter::setSerialBaud(int baud)
{
    if (baud <= 0 || baud == m_serialBaud)
        return;
    m_serialBaud = baud;
    if (m_persist)
        QSettings().setValue(QLatin1String(kBaudKey), baud);
    // The baud is applied when a port is opened, so a chosen port is opened anew; without one the
    // value waits for the next opening.
    if (!m_serialName.isEmpty()) {
        m_serialOpen = false;
        emit requestSerial(m_serialName, m_serialBaud);
    }
    emit sourcesChanged();
}

QStringList NavigationCenter::serialPorts() const
{
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& p : ports)
        names << p.portName();
    return names;
}

void NavigationCenter::updateHeaderPermission()
{
    // Goes by what is chosen, not by what is open: with port 10110 chosen but not bound, the
    // head's header fields stay shut out.
    navsources::setHeaderAllowed(m_udpPort <= 0 && m_serialName.isEmpty());
}

qint64 NavigationCenter::nowMs() const
{
    return navsources::replaying() ? navsources::replayNow() : QDateTime::currentMSecsSinceEpoch();
}

qint64 NavigationCenter::headingAgeMs() const
{
    // Clamped because the clock can step back, by a system time change or in playback: a heading
    // at 5000 seen at 4800 gives 0, not -200, and -1 keeps its meaning of no heading.
    return m_snap.hasHeading ? std::max<qint64>(0, nowMs() - m_snap.headingAtMs) : -1;
}

qint64 NavigationCenter::positionAgeMs() const
{
    return m_snap.hasPosition ? std::max<qint64>(0, nowMs() - m_snap.positionAtMs) : -1;
}

QString NavigationCenter::originName(int origin) const
{
    switch (origin) {
    case Udp: return tr("NMEA UDP %1").arg(m_udpPort);
    case Serial: return tr("NMEA 串口 %1").arg(m_serialName);
    default: return QString();
    }
}

void NavigationCenter::refresh()
{
    // Taken once, so the values, sources and staleness below all describe the same snapshot.
    const NavState::Snapshot s = navState().snapshot();
    const qint64 now = nowMs();
    Snap n;
    n.hasHeading = s.hasHeading;
    n.heading = s.heading;
    n.headingMagnetic = s.headingMagnetic;
    n.headingAtMs = s.headingAtMs;
    n.hasPosition = s.hasPosition;
    n.latitude = s.latitude;
    n.longitude = s.longitude;
    n.positionAtMs = s.positionAtMs;
    m_snap = n;

    const bool replay = navsources::replaying();
    // Playback comes first, as the receiver writes nothing then. Otherwise equal times mean the
    // value is the receiver's own: 1000 against 1000 names the NMEA port, while 1200 against 1000
    // means a later write by the head.
    auto sourceOf = [&](bool has, qint64 at, qint64 receiverAt, int origin) {
        if (!has)
            return QString();
        if (replay)
            return tr("录制文件");
        if (at == receiverAt)
            return originName(origin);
        return tr("声纳头");
    };
    m_headingSource = sourceOf(s.hasHeading, s.headingAtMs, m_receiver->lastHeadingMs(), m_receiver->headingOrigin());
    m_positionSource =
        sourceOf(s.hasPosition, s.positionAtMs, m_receiver->lastPositionMs(), m_receiver->positionOrigin());

    // Stale needs a value that was once known; having none at all is not stale.
    const bool headingStale = s.hasHeading && !s.headingFresh(now);
    const bool positionStale = s.hasPosition && !s.positionFresh(now);
    // Sent at every poll even when no value has changed, because the ages grow on their own and
    // the count of received sentences is announced through it too.
    emit navChanged();
    // Announced only when it flips, with the member set first so that a slot reading headingStale
    // sees the new state.
    if (headingStale != m_headingStale) {
        m_headingStale = headingStale;
        emit headingStaleChanged(headingStale);
    }
    if (positionStale != m_positionStale) {
        m_positionStale = positionStale;
        emit positionStaleChanged(positionStale);
    }
    const qint64 rejected = rejectedSentences();
    if (rejected != m_lastRejected) {
        m_lastRejected = rejected;
        emit rejectedSentencesChanged();
    }
}
