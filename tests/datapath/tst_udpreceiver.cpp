/*
 * Runs a live UdpReceiver against loopback sockets and checks which port it binds, how datagrams
 * turn into fixed-size ring records, and how oversized packets and failed binds are reported. A
 * test starts the receiver, waits for its port or failure signal, and only then sends or inspects,
 * because the outcome arrives asynchronously. Sent bytes travel from a LoopbackSocket through the
 * receiver into a PacketRing, where takeInto() reads them back. The ring is shared by pointer, so
 * stop() has to come before the ring is deleted.
 */
#include <QtTest>

#include <QFile>
#include <QMutex>
#include <unistd.h>

#include "LogLimiter.h"
#include "PacketRing.h"
#include "QueuedSpy.h"
#include "SocketLayer.h"
#include "UdpReceiver.h"

namespace {
// A UDP socket on loopback bound to a port the system picks.
struct LoopbackSocket {
    net::SocketHandle s = net::udpSocket();
    // Stays 0 when the bind fails, which is how the tests tell: one asserts on it, another skips
    // when it does not get the port it asked for.
    quint16 port = 0;
    explicit LoopbackSocket(quint16 wanted = 0)
    {
        if (net::bindTo(s, net::Endpoint::fromText("127.0.0.1", wanted))) {
            net::Endpoint e;
            net::localEndpoint(s, &e);
            port = e.port;
        }
    }
    ~LoopbackSocket() { net::closeSocket(s); }
};

// Log lines of the receiver thread, collected for the test.
QMutex g_logMutex;
QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;
void collectLog(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    {
        // The lock covers the append alone. It is released before the previous handler runs, so a
        // slow handler does not hold up logLines() on the test thread.
        QMutexLocker lock(&g_logMutex);
        g_log << msg;
    }
    if (g_previousHandler)
        g_previousHandler(type, ctx, msg);
}
QStringList logLines(const QString& containing)
{
    // filter() builds a new list while the lock is held, so the result stays stable when the
    // receiver logs more lines.
    QMutexLocker lock(&g_logMutex);
    return g_log.filter(containing);
}

// Byte i is (i * 7 + seed) mod 256. pattern(1016, 1) starts 1, 8, 15 and pattern(600, 4) starts 4,
// 11, 18, so mixed-up or shifted records do not compare equal.
QByteArray pattern(int n, int seed)
{
    QByteArray b(n, 0);
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 7 + seed) & 0xff);
    return b;
}
} // namespace

class TestUdpReceiver : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { net::initialize(); }

    void takenPortIsSkipped()
    {
        LoopbackSocket taken;
        // The upper bound matters because the receiver is expected to move to a higher port, and
        // above 65535 there is none.
        QVERIFY(taken.port != 0 && taken.port < 65535);
        PacketRing* ring = new PacketRing(1016, 5000);
        UdpReceiver rx(ring, "127.0.0.1", nullptr, taken.port);
        QueuedSpy ports(&rx, &UdpReceiver::sig_rSonarDataPort);
        rx.start();
        QTRY_COMPARE(ports.count(), 1);
        const quint16 got = ports.first().first().toString().toUShort();
        QVERIFY(got > taken.port);
        QCOMPARE(rx.boundPort(), got);
        rx.stop();
        QCOMPARE(rx.boundPort(), quint16(0));
        delete ring;
    }

    void datagramsBecomeFullRecords()
    {
        PacketRing* ring = new PacketRing(1016, 5000);
        LoopbackSocket probe;   // start the search at a port that is surely free after this closes
        const quint16 first = probe.port;
        net::closeSocket(probe.s);
        UdpReceiver rx(ring, "127.0.0.1", nullptr, first);
        QueuedSpy ports(&rx, &UdpReceiver::sig_rSonarDataPort);
        rx.start();
        QTRY_COMPARE(ports.count(), 1);
        const auto to = net::Endpoint::fromText("127.0.0.1", ports.first().first().toString().toUShort());

        LoopbackSocket sender;
        const QByteArray full = pattern(1016, 1);
        const QByteArray longer = pattern(1017, 2);
        const QByteArray huge = pattern(1500, 3);
        const QByteArray shorter = pattern(600, 4);
        // 1017 is one byte over the 1016-byte record and tests the limit at its edge. An empty
        // datagram is legal in UDP and has to count as a record too.
        for (const QByteArray& d : {full, longer, huge, shorter, QByteArray()})
            QCOMPARE(net::sendTo(sender.s, d.constData(), int(d.size()), to), int(d.size()));

        // The accepted ones are 1016, 600 and 0 bytes long; 1017 and 1500 are refused.
        QTRY_COMPARE(rx.receivedDatagrams(), quint64(3));
        // No waiting is needed here: the two oversized datagrams were sent before the last
        // accepted ones, so they have been handled by the time the third is counted.
        QCOMPARE(rx.droppedOversized(), quint64(2));
        QCOMPARE(ring->pending(PacketRing::Processing), std::uint64_t(3));
        QByteArray slot(1016, 'x');
        QVERIFY(ring->takeInto(PacketRing::Processing, slot.data()));
        QCOMPARE(slot, full);
        QVERIFY(ring->takeInto(PacketRing::Processing, slot.data()));
        // 600 bytes plus 416 zeros make 1016. The slot still holds the previous record, so the
        // zero tail shows that takeInto() overwrites the whole slot and leaves no old bytes.
        QCOMPARE(slot, shorter + QByteArray(416, 0));
        QVERIFY(ring->takeInto(PacketRing::Processing, slot.data()));
        QCOMPARE(slot, QByteArray(1016, 0));

        // stop() ends the blocking receive by its time-out, with no data arriving.
        QElapsedTimer t;
        t.start();
        rx.stop();
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        delete ring;
    }

    void grantedReceiveBufferIsKnown()
    {
        PacketRing* ring = new PacketRing(1016, 50);
        UdpReceiver rx(ring, "127.0.0.1", nullptr, 30000);
        QueuedSpy ports(&rx, &UdpReceiver::sig_rSonarDataPort);
        rx.start();
        QTRY_COMPARE(ports.count(), 1);
        QFile limitFile("/proc/sys/net/core/rmem_max");
        QVERIFY(limitFile.open(QIODevice::ReadOnly));
        const int limit = limitFile.readAll().trimmed().toInt();
        // A privileged process goes past the system's limit; others get at
        // least the limit (Linux reports twice what it keeps for data).
        const int expected = geteuid() == 0 ? UdpReceiver::kReceiveBufferBytes
                                            : std::min(UdpReceiver::kReceiveBufferBytes, limit);
        QVERIFY2(rx.grantedReceiveBuffer() >= expected, qPrintable(QString::number(rx.grantedReceiveBuffer())));
        rx.stop();
        delete ring;
    }

    void refusedDatagramsDoNotFloodTheLog()
    {
        // 700 ms is meant to hold the whole burst of 300 inside one interval, while the 800 ms
        // wait further down passes it.
        LogLimiter::setDefaultIntervalForTesting(700);
        // Installed before the receiver starts, so that its first warning is already collected.
        g_previousHandler = qInstallMessageHandler(collectLog);
        PacketRing* ring = new PacketRing(1016, 50);
        UdpReceiver rx(ring, "127.0.0.1", nullptr, 30100);
        QueuedSpy ports(&rx, &UdpReceiver::sig_rSonarDataPort);
        rx.start();
        QTRY_COMPARE(ports.count(), 1);
        const auto to = net::Endpoint::fromText("127.0.0.1", ports.first().first().toString().toUShort());
        LoopbackSocket sender;
        const QByteArray huge = pattern(1200, 5);
        auto send = [&](int n) {
            for (int i = 0; i < n; ++i)
                QCOMPARE(net::sendTo(sender.s, huge.constData(), int(huge.size()), to), int(huge.size()));
        };
        send(300);
        QTRY_COMPARE(rx.droppedOversized(), quint64(300));
        // The first refusal is logged at once and the other 299 are held back. That count turns up
        // in the next line, which the 301st datagram sets off after the interval.
        QCOMPARE(logLines("声纳数据包过长").size(), 1);
        QTest::qWait(800);
        send(1);
        QTRY_COMPARE(rx.droppedOversized(), quint64(301));
        const QStringList lines = logLines("声纳数据包过长");
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.last().contains("299"), qPrintable(lines.last()));   // the ones held back
        QVERIFY2(lines.last().contains(QStringLiteral("超过 1016 字节")), qPrintable(lines.last()));
        rx.stop();
        // The handler is process-wide, so it goes back once the receiver has stopped and before
        // the next test relies on Qt Test's own message handling.
        qInstallMessageHandler(g_previousHandler);
        LogLimiter::setDefaultIntervalForTesting(0);
        delete ring;
    }

    void searchEndsAtTheLastPort()
    {
        // Holding the highest port leaves a receiver that starts there with nowhere to go.
        LoopbackSocket last(65535);
        if (last.port != 65535)
            QSKIP("port 65535 is in use on this machine");
        PacketRing* ring = new PacketRing(1016, 50);
        UdpReceiver rx(ring, "127.0.0.1", nullptr, 65535);
        QueuedSpy ports(&rx, &UdpReceiver::sig_rSonarDataPort);
        QueuedSpy failed(&rx, &UdpReceiver::sigBindFailed);
        // Registered before start(), since the warning comes from the failing bind. Qt Test also
        // fails the test if the message never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("声纳数据端口绑定失败"));
        rx.start();
        QTRY_COMPARE(failed.count(), 1);
        QVERIFY(failed.first().first().toString().contains("127.0.0.1"));
        QCOMPARE(ports.count(), 0);
        rx.stop();
        delete ring;
    }

    void unusableAddressIsReported_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("not an address") << "sonar.local";
        // This address parses, but it lies in a range reserved for documentation, so no interface
        // should own it and the bind itself fails.
        QTest::newRow("not configured here") << "192.0.2.77";
    }

    void unusableAddressIsReported()
    {
        QFETCH(QString, address);
        PacketRing* ring = new PacketRing(1016, 50);
        UdpReceiver rx(ring, address, nullptr, 60000);
        QueuedSpy failed(&rx, &UdpReceiver::sigBindFailed);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("声纳数据"));
        rx.start();
        // The long limit leaves room for a search that could walk from 60000 to 65535, which is
        // 5536 ports.
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
        QVERIFY(!rx.isRunning());   // nothing is received, so it does not claim to run
        QCOMPARE(rx.boundPort(), quint16(0));
        rx.stop();
        delete ring;
    }
};

// No widgets are used, so a core application is enough; its event loop delivers the signals while
// the QTRY macros wait.
QTEST_GUILESS_MAIN(TestUdpReceiver)
#include "tst_udpreceiver.moc"
