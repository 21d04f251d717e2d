// The whole live road: simulated head -> UDP receiver -> ring -> processing
// -> picture and header reaching the display and the model.
#include <QtTest>

#include "InformationCenter.h"
#include "PacketRing.h"
#include "QueuedSpy.h"
#include "Processing.h"
#include "SimProcess.h"
#include "UdpReceiver.h"

// Runs the receiver and the processing against a simulated head over loopback. Both table rows
// must meet the same checks, so faults on the wire may not spoil the picture or the settings.
class TestDataPathEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("SONAR_SIM_QUIET", "1"); }

    void simulatedHeadReachesDisplayAndModel_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<bool>("faults");
        QTest::newRow("clean, two channels") << QStringList{"--channels", "2"} << false;
        QTest::newRow("faults on the wire")
            << QStringList{"--loss", "0.02", "--short-every", "7", "--long-every", "11",
                           "--bad-width-every", "13", "--drop-last-every", "5", "--reorder", "0.02"}
            << true;
    }

    void simulatedHeadReachesDisplayAndModel()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(bool, faults);

        PacketRing* ring = new PacketRing(1016, 5000);
        InformationCenter* info = new InformationCenter;
        info->setIsStart(true);
        auto* proc = new Processing(ring, info);
        connect(proc, &Processing::sig_packageInfo, info,
                [info](QvForwardSDK::packageInfo h) { info->updateFromPacket(h); });
        // Connected before start, so the first picture cannot slip by. Emissions from another
        // thread arrive through the event loop, which the QTRY macros below keep running.
        QueuedSpy pictures(proc, &Processing::sigUpdatePixmap);
        proc->start();

        auto* rx = new UdpReceiver(ring, "127.0.0.1", nullptr, 20000);
        QueuedSpy ports(rx, &UdpReceiver::sig_rSonarDataPort);
        rx->start();
        // The simulator needs this port on its command line, so the receiver has to be up and have
        // reported it first.
        QTRY_COMPARE(ports.count(), 1);
        const QString port = ports.first().first().toString();

        QStringList args{"--stream-to", "127.0.0.1:" + port, "--work-cycle", "0.01", "--step", "1.8",
                         "--range", "40"};
        SimProcess sim(args + simArgs);
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));

        // Ten frames per picture: wait for a good part of a turn.
        QTRY_VERIFY_WITH_TIMEOUT(pictures.count() >= 12, 30000);
        QTRY_COMPARE(info->deviceName(), sim.name());
        QCOMPARE(info->maxDist(), 40.0f);
        QCOMPARE(proc->framesPerImage(), 10);
        QCOMPARE(pictures.last().at(1).toBool(), true);

        // The picture shows echoes: many distinct colours inside the circle.
        const QImage img = pictures.last().at(0).value<QImage>();
        QCOMPARE(img.size(), QSize(800, 800));
        QSet<QRgb> colours;
        // Every third pixel both ways gives 200 by 200 samples, enough to count colours without
        // reading the whole picture.
        for (int y = 100; y < 700; y += 3)
            for (int x = 100; x < 700; x += 3)
                colours.insert(img.pixel(x, y));
        QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));

        if (faults)
            QVERIFY(rx->droppedOversized() > 0);
        // This must be 0 in the faults row too, so packets dropped by the simulator's --loss do
        // not belong in this count.
        QCOMPARE(proc->lostPackets(), quint64(0));

        // The sender stops first, then the receiver that fills the ring, then the processing that
        // was given both ring and info; these two go last because the others hold pointers to
        // them.
        sim.terminate();
        delete rx;
        delete proc;
        delete info;
        delete ring;
    }
};

QTEST_MAIN(TestDataPathEndToEnd)
#include "tst_datapath_e2e.moc"
