// A recording made from the simulated head compared with what the head sent:
// a relay between the head and the data receiver keeps a copy of every
// datagram, and the recording must be an unbroken run of them, whole frames
// only, in order, with host time stamps.
#include "RecordingFixture.h"

#include "FileSave.h"
#include "Globals.h"
#include "InformationCenter.h"
#include "PacketRing.h"
#include "SimProcess.h"
#include "SocketLayer.h"
#include "UdpReceiver.h"

#include <QDateTime>
#include "ThreadSpy.h"
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>

using namespace recording;

namespace {

// Forwards datagrams from m_in to m_target and keeps a copy of each one it receives. start() fills
// in the sockets, port and target before the thread begins, so loop() reads them without a lock;
// m_captured is shared while the thread runs and needs m_mutex.
class Relay {
public:
    bool start(quint16 targetPort)
    {
        net::initialize();
        m_in = net::udpSocket();
        m_out = net::udpSocket();
        if (m_in == net::kInvalidSocket || m_out == net::kInvalidSocket)
            return false;
        net::setReceiveBufferSize(m_in, 8 << 20);
        // The timeout brings loop() back from receiveFrom when nothing arrives, so it can look at
        // m_running again; without it the join in the destructor could wait forever.
        net::setReceiveTimeout(m_in, 50);
        // Port 0 lets the system pick a free port, which localEndpoint reads back for port().
        if (!net::bindTo(m_in, net::Endpoint::fromText("127.0.0.1", 0)))
            return false;
        net::Endpoint local;
        if (!net::localEndpoint(m_in, &local))
            return false;
        m_port = local.port;
        m_target = net::Endpoint::fromText("127.0.0.1", targetPort);
        // Set before the thread starts, or loop() could see false and end at once.
        m_running = true;
        m_thread = std::thread([this] { loop(); });
        return true;
    }
    ~Relay()
    {
        // The order matters: clear the flag, join, then close, because the thread uses both
        // sockets until it has ended. After a start() that failed early there is no thread to
        // join.
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        net::closeSocket(m_in);
        net::closeSocket(m_out);
    }
    quint16 port() const { return m_port; }
    std::vector<QByteArray> captured()
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_captured;
    }

private:
    void loop()
    {
        char buf[2048];
        while (m_running) {
            const int n = net::receiveFrom(m_in, buf, sizeof buf);
            // A negative result, as on a timeout, only leads to another look at m_running.
            if (n < 0)
                continue;
            QByteArray record(buf, std::min(n, int(kRecordSize)));
            record.append(QByteArray(kRecordSize - record.size(), '\0'));   // as the receiver stores it
            {
                // The copy is stored before the datagram is sent on, so a record that reaches the
                // receiver is already in m_captured. The lock ends before sendTo, which keeps
                // captured() from waiting on the network.
                std::lock_guard<std::mutex> l(m_mutex);
                m_captured.push_back(record);
            }
            net::sendTo(m_out, buf, n, m_target);
        }
    }

    net::SocketHandle m_in = net::kInvalidSocket;
    net::SocketHandle m_out = net::kInvalidSocket;
    net::Endpoint m_target;
    quint16 m_port = 0;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<QByteArray> m_captured;
};

// Blanks the eight bytes that the recorder overwrites with host time, so that the rest of a record
// can be compared. It works on its own copy of the record.
QByteArray masked(QByteArray r)
{
    r.replace(kTimeStampOffset, 8, QByteArray(8, '\0'));
    return r;
}

} // namespace

class RecorderSimTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("SONAR_SIM_QUIET", "1"); }
    void recordingMatchesWhatTheHeadSent();
};

void RecorderSimTest::recordingMatchesWhatTheHeadSent()
{
    PacketRing* ring = new PacketRing(kSonarPacketLength, kRingSlotCount);
    InformationCenter* info = new InformationCenter;
    info->setM_userStatus(InformationCenter::UserStatus::Lite);
    auto* rx = new UdpReceiver(ring, "127.0.0.1", nullptr, 21000);
    ThreadSpy ports(rx, &UdpReceiver::sig_rSonarDataPort);
    rx->start();
    QTRY_COMPARE(ports.count(), 1);

    Relay relay;
    // The chain is built from its far end: the receiver reports its port, the relay takes it as
    // target, and the head is then given the relay's port.
    QVERIFY(relay.start(quint16(ports.first().first().toString().toUInt())));
    SimProcess sim({"--stream-to", "127.0.0.1:" + QString::number(relay.port()), "--work-cycle", "0.002",
                    "--step", "1.8", "--channels", "2"});
    QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(rx->receivedDatagrams() > 100, 20000);

    QTemporaryDir dir;
    const QString path = dir.filePath("sim.DB");
    auto* rec = new FileSave(ring, info);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    emit info->sigSaveFile(QUrl::fromLocalFile(path).toString());
    QVERIFY(rec->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(rec->recordedPackets() > 1500, 30000);
    emit info->sigStopSaveFile();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(rec->lostPackets(), std::uint64_t(0));
    // The head is stopped after the recording, so datagrams that follow the last record also reach
    // the relay; the checks at the end of the run need at least one.
    sim.terminate();
    QTest::qWait(100);

    const QByteArray file = fixture::readFile(path);
    // The limit is below the 1500 packets waited for because recordedPackets() also counts the
    // frame in progress, which is not written at the stop.
    QVERIFY(file.size() > 1000 * kRecordSize);
    QCOMPARE(file.size() % kRecordSize, 0);
    const std::vector<QByteArray> sent = relay.captured();

    // The recording is one unbroken run of what was sent ...
    const int records = file.size() / kRecordSize;
    const QByteArray first = masked(file.left(kRecordSize));
    std::size_t start = 0;
    while (start < sent.size() && masked(sent[start]) != first)
        ++start;
    QVERIFY2(start < sent.size(), "first record not among the datagrams sent");
    // Strictly less, since the whole-frame check below reads one datagram past the run: with start
    // 20 and 1400 records it reads sent[1420], so 1421 entries are needed.
    QVERIFY(start + std::size_t(records) < sent.size());
    qint64 lastTime = before;
    for (int k = 0; k < records; ++k) {
        const QByteArray r = file.mid(k * kRecordSize, kRecordSize);
        QVERIFY2(masked(r) == masked(sent[start + std::size_t(k)]), qPrintable(QString("record %1").arg(k)));
        const qint64 t = recordTime(r.constData());
        QVERIFY(t >= lastTime && t <= after);
        lastTime = t;
    }
    // ... that ends with a whole frame: the next datagram begins another one.
    QVERIFY(frameSerial(sent[start + std::size_t(records)].constData())
            != frameSerial(file.constData() + (records - 1) * kRecordSize));

    // Every frame but the first (which may have begun before the recording) is whole.
    RecordingIndex index;
    QVERIFY(index.build(path));
    QVERIFY(index.summary().incompleteFrames <= 1);
    QCOMPARE(index.summary().deviceName, sim.name());
    QVERIFY(!index.summary().damaged());

    // The recorder and the receiver go before the ring and the information center they were given.
    delete rec;
    delete rx;
    delete info;
    delete ring;
}

QTEST_MAIN(RecorderSimTest)
#include "test_recorder_sim.moc"
