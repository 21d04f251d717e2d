#include <QtTest>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <unistd.h>

#include "Globals.h"
#include "InformationCenter.h"
#include "LogLimiter.h"
#include "NavState.h"
#include "Orientation.h"
#include "Packets.h"
#include "PacketRing.h"
#include "QueuedSpy.h"
#include "Processing.h"
#include "SonarPalettes.h"

using namespace testpackets;

namespace {
// One ping of constant samples, sent as two packets of 380 rows (400 range bins).
struct TestFrame {
    std::uint32_t frame = 1;
    float direction = 0.0f;
    float workCycle = 0.2f;   // one frame per picture
    std::uint16_t value = 40000;
    QByteArray name = "RS7214-A";
    std::uint8_t blank = 1;
    float scanStart = 0.0f;
    float scanStop = 0.0f;
};

// The frame's two records, as the head sends them.
QByteArray frameRecords(const TestFrame& f)
{
    QByteArray out;
    for (std::uint16_t k = 0; k < 2; ++k) {
        packageInfo h = header(f.frame, k, 2, 380, 1, 1);
        h.set_deviceName(f.name);
        h.set_direction(f.direction);
        h.set_trx25DDirectionAngle(2.0f);
        h.set_maxDist(10.0f);
        h.set_distReso(0.025f);
        h.set_dataHeight(400);
        h.set_workCycle(f.workCycle);
        h.set_blank(f.blank);
        h.set_doaFreq(f.scanStart);
        h.set_doaFregValue(f.scanStop);
        QByteArray r(1016, 0);
        std::memcpy(r.data(), h.bytes.data(), 256);
        for (int i = 0; i < 380; ++i)
            le::write<std::uint16_t>(reinterpret_cast<unsigned char*>(r.data()), 256 + 2 * std::size_t(i), f.value);
        out += r;
    }
    return out;
}

void writeFrame(PacketRing* ring, const TestFrame& f)
{
    const QByteArray records = frameRecords(f);
    for (int k = 0; k * 1016 < records.size(); ++k)
        ring->write(records.constData() + k * 1016, 1016);
}

// Processing that a test can keep from drawing, as a busy system keeps a
// thread from its core: it stops at the next frame it completes.
class HeldProcessing : public Processing {
public:
    using Processing::Processing;
    std::unique_lock<std::mutex> hold() { return lockForHandler(); }
};

// Resident memory of this process in bytes.
qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// Writes frames into the ring from its own thread, as the receiver does,
// numbering them from 1; the number of the last frame written whole is kept.
class Feeder {
public:
    Feeder(PacketRing* ring, int pauseEveryFrames)
        : m_thread([this, ring, pauseEveryFrames] {
              TestFrame f;
              f.workCycle = 0.02f;   // five frames per picture
              for (std::uint32_t n = 1; m_on.load(); ++n) {
                  f.frame = n;
                  f.direction = float(n % 360);
                  writeFrame(ring, f);
                  m_last.store(n);
                  if (pauseEveryFrames > 0 && n % std::uint32_t(pauseEveryFrames) == 0)
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    ~Feeder() { stop(); }
    std::uint32_t stop()
    {
        m_on.store(false);
        if (m_thread.joinable())
            m_thread.join();
        return m_last.load();
    }

private:
    std::atomic<bool> m_on{true};
    std::atomic<std::uint32_t> m_last{0};
    std::thread m_thread;
};

int nonZero(const std::vector<std::uint16_t>& v)
{
    return int(std::count_if(v.begin(), v.end(), [](std::uint16_t x) { return x != 0; }));
}
} // namespace

class TestProcessing : public QObject {
    Q_OBJECT

    PacketRing* ring = nullptr;
    InformationCenter* info = nullptr;
    Processing* proc = nullptr;

    // Only the tests that run the loop build it (the renderer's tables take a moment).
    void setUp(int ringSlots = 5000)
    {
        ring = new PacketRing(1016, std::uint16_t(ringSlots));
        info = new InformationCenter;
        proc = new Processing(ring, info);
    }

private slots:
    void cleanup()
    {
        navState().clear();
        delete proc;   // stops the worker first
        delete info;
        delete ring;
        proc = nullptr;
        info = nullptr;
        ring = nullptr;
    }

    void framesPerImage_data()
    {
        QTest::addColumn<float>("cycle");
        QTest::addColumn<int>("frames");
        QTest::newRow("0.005") << 0.005f << 20;
        QTest::newRow("0.001 limited") << 0.001f << 20;
        QTest::newRow("0.01") << 0.01f << 10;
        QTest::newRow("0.02") << 0.02f << 5;
        QTest::newRow("0.2") << 0.2f << 1;
        QTest::newRow("0") << 0.0f << 1;
        QTest::newRow("negative") << -0.01f << 1;
        QTest::newRow("nan") << std::nanf("") << 1;
    }

    void framesPerImage()
    {
        QFETCH(float, cycle);
        QFETCH(int, frames);
        QCOMPARE(Processing::framesPerImageFor(cycle), frames);
    }

    void liveFramesBecomePictures()
    {
        setUp();
        QueuedSpy pictures(proc, &Processing::sigUpdatePixmap);
        QueuedSpy headers(proc, &Processing::sig_packageInfo);
        proc->start();
        for (std::uint32_t i = 0; i < 10; ++i) {
            TestFrame f;
            f.frame = 100 + i;
            f.direction = float(i);
            f.workCycle = 0.02f;   // five frames per picture
            writeFrame(ring, f);
        }
        // Two pictures are drawn; when the second is done before the first
        // was shown, only the newer one is shown.
        QTRY_VERIFY(!headers.isEmpty()
                    && headers.last().at(0).value<QvForwardSDK::packageInfo>().frameSerialNum() == 109u);
        QVERIFY(pictures.count() >= 1 && pictures.count() <= 2);
        QCOMPARE(headers.count(), pictures.count());
        QCOMPARE(proc->picturesPresented(), quint64(2));
        QCOMPARE(proc->framesPerImage(), 5);
        QCOMPARE(pictures.last().at(1).toBool(), true);
        const QImage img = pictures.last().at(0).value<QImage>();
        QCOMPARE(img.size(), QSize(800, 800));
        // 40000 x 0.015 = level 600 of the orange palette; at bearing ~5 degrees, 200 pixels out.
        const int x = int(std::floor(399.5 + 200 * std::sin(5 * M_PI / 180)));
        const int y = int(std::floor(399.5 - 200 * std::cos(5 * M_PI / 180)));
        QCOMPARE(img.pixel(x, y), SonarPalettes::colour(0, 600) | 0xff000000u);
        QCOMPARE(img.pixel(399, 700), SonarPalettes::colour(0, 0) | 0xff000000u);
        QTRY_COMPARE(info->removeAngle(), 9.0);
        QCOMPARE(info->removeAngle2(), 65535.0);
    }

    // North-up: an echo the head sees at 30 degrees under a heading of 90 is
    // drawn at 120, the beam pointer with it. When the heading goes stale
    // the picture starts again head-up, and north-up returns with the heading.
    void northUpFollowsTheHeadingAndFallsBack()
    {
        setUp();
        QueuedSpy pictures(proc, &Processing::sigUpdatePixmap);
        Mounting mounting;
        proc->setOrientation(true, mounting);
        proc->start();
        const auto nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
        auto colourAt = [&](double bearing) {
            const QImage img = pictures.last().at(0).value<QImage>();
            const double a = bearing * M_PI / 180;
            return img.pixel(int(std::floor(399.5 + 200 * std::sin(a))), int(std::floor(399.5 - 200 * std::cos(a))));
        };
        const QRgb echo = SonarPalettes::colour(0, 600) | 0xff000000u;
        const QRgb none = SonarPalettes::colour(0, 0) | 0xff000000u;
        std::uint32_t frame = 1;
        auto send = [&](float direction) {
            TestFrame f;
            f.frame = frame++;
            f.direction = direction;
            const int before = pictures.count();
            writeFrame(ring, f);
            QTRY_VERIFY(pictures.count() > before);
        };
        navState().setHeading(90.0, false, nowMs());
        send(30.0f);
        QCOMPARE(colourAt(120.0), echo);
        QCOMPARE(colourAt(30.0), none);
        QTRY_COMPARE(info->removeAngle(), 120.0);

        // Upside down mirrors: 90 - 30.
        mounting.upsideDown = true;
        proc->setOrientation(true, mounting);
        navState().setHeading(90.0, false, nowMs());
        send(30.0f);
        QCOMPARE(colourAt(60.0), echo);
        QCOMPARE(colourAt(120.0), none);   // a new mounting starts a new picture
        mounting.upsideDown = false;
        proc->setOrientation(true, mounting);

        // Stale: head-up again, on a fresh picture.
        navState().setHeading(90.0, false, nowMs() - NavState::kStaleMs - 500);
        send(30.0f);
        QCOMPARE(colourAt(30.0), echo);
        QCOMPARE(colourAt(60.0), none);
        QCOMPARE(colourAt(120.0), none);

        // The heading is back: north-up again.
        navState().setHeading(200.0, false, nowMs());
        send(-10.0f);
        QCOMPARE(colourAt(190.0), echo);
        QCOMPARE(colourAt(30.0), none);
    }

    // At the fastest pace a picture draws twenty pings, each from where the
    // assembler rebuilt it: every one lands at its own bearing with its own
    // echoes, the first as much as the last.
    void everyPingOfAFullBatchIsDrawn()
    {
        setUp();
        QueuedSpy pictures(proc, &Processing::sigUpdatePixmap);
        proc->start();
        for (std::uint32_t j = 0; j < 20; ++j) {
            TestFrame f;
            f.frame = 500 + j;
            f.direction = float(4 * j);
            f.workCycle = 0.005f;   // twenty frames per picture
            f.value = std::uint16_t(20000 + 1000 * j);
            writeFrame(ring, f);
        }
        QTRY_COMPARE(pictures.count(), 1);
        QCOMPARE(proc->framesPerImage(), 20);
        const QImage img = pictures.last().at(0).value<QImage>();
        for (int j = 0; j < 20; ++j) {
            const double a = (4 * j + 0.5) * M_PI / 180;
            const int x = int(std::floor(399.5 + 200 * std::sin(a)));
            const int y = int(std::floor(399.5 - 200 * std::cos(a)));
            const int level = (20000 + 1000 * j) * 15 / 1000;
            QVERIFY2(img.pixel(x, y) == (SonarPalettes::colour(0, level) | 0xff000000u), qPrintable(QString("ping %1").arg(j)));
        }
    }

    // Kept from its core for half a second of the head's fastest stream, the
    // processing thread finds every packet still in the application's ring,
    // although the receiver handed them over in one burst (as it does with
    // what the kernel held for it meanwhile).
    void halfASecondAwayLosesNothing()
    {
        ring = new PacketRing(1016, kRingSlotCount);
        info = new InformationCenter;
        auto* held = new HeldProcessing(ring, info);
        proc = held;
        proc->start();
        const int packets = 12000;   // 0.5 s at 24,000 packets a second
        const int frames = packets / 2;
        {
            auto away = held->hold();
            QByteArray burst;
            for (int i = 0; i < frames; ++i) {
                TestFrame f;
                f.frame = std::uint32_t(1 + i);
                f.direction = float(i % 360);
                f.workCycle = 0.005f;   // twenty frames per picture
                burst += frameRecords(f);
                if (burst.size() >= 64 * 1016 || i == frames - 1) {
                    ring->writeBatch(burst.constData(), burst.size() / 1016, 1016);
                    burst.clear();
                }
            }
        }
        QTRY_COMPARE(ring->pending(PacketRing::Processing), std::uint64_t(0));
        QTRY_COMPARE(proc->picturesPresented(), quint64(frames / 20));
        QCOMPARE(proc->lostPackets(), quint64(0));
    }

    // The display renews only the parts each picture says changed; doing the
    // same to a copy of the first picture must give every later one, also
    // when pictures made while the display was busy were never shown.
    void changedPartsRebuildEveryPicture()
    {
        setUp();
        QueuedSpy pictures(proc, &Processing::sigUpdatePixmap);
        proc->start();
        std::uint32_t frame = 1;
        for (int round = 0; round < 6; ++round) {
            // Five frames a picture; every other round three pictures come
            // while this (the display's) thread takes no events.
            const int frames = round % 2 ? 15 : 5;
            for (int i = 0; i < frames; ++i, ++frame) {
                TestFrame f;
                f.frame = frame;
                f.direction = float(frame) * 2.0f;
                f.workCycle = 0.02f;
                f.value = std::uint16_t(20000 + 700 * (frame % 50));
                writeFrame(ring, f);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            QTRY_COMPARE(proc->picturesPresented(), quint64(frame - 1) / 5);
            QTest::qWait(20);
        }
        QVERIFY(pictures.count() >= 6 && pictures.count() < 18);   // some were never shown
        QImage screen = pictures.first().at(0).value<QImage>().copy();
        QCOMPARE(pictures.first().at(2).value<QRegion>(), QRegion(screen.rect()));
        for (int k = 1; k < pictures.count(); ++k) {
            const QImage next = pictures.at(k).at(0).value<QImage>();
            const QRegion changed = pictures.at(k).at(2).value<QRegion>();
            QVERIFY(changed.boundingRect().width() * changed.boundingRect().height() < 800 * 800 / 2);
            for (const QRect& part : changed)
                for (int y = part.top(); y <= part.bottom(); ++y)
                    std::memcpy(screen.scanLine(y) + part.left() * 4, next.constScanLine(y) + part.left() * 4,
                                std::size_t(part.width()) * 4);
            QVERIFY2(screen == next, qPrintable(QString("picture %1").arg(k)));
        }
    }

    void deviceFilter()
    {
        setUp();
        QueuedSpy pictures(proc, &Processing::sigUpdatePixmap);
        proc->start();
        TestFrame f;
        f.name = "OTHER-0001";
        writeFrame(ring, f);
        f.frame = 2;
        writeFrame(ring, f);
        f.frame = 3;
        f.name = "RS7216";
        writeFrame(ring, f);
        QTRY_COMPARE(pictures.count(), 1);
        QTest::qWait(50);
        QCOMPARE(pictures.count(), 1);
        // In user mode Plus every head is shown.
        info->setM_userStatus(InformationCenter::UserStatus::Plus);
        f.frame = 4;
        f.name = "OTHER-0001";
        writeFrame(ring, f);
        QTRY_COMPARE(pictures.count(), 2);
    }

    void invalidWidthIsLoggedAndDropped()
    {
        setUp();
        QueuedSpy pictures(proc, &Processing::sigUpdatePixmap);
        QTest::ignoreMessage(QtDebugMsg, "数据位宽错误，说明包头错误，正常情况不会进入这个判断");
        packageInfo h = header(5, 0, 1, 100, 1, 4);
        ring->write(record(h, 1).constData(), 1016);
        proc->start();
        QTRY_COMPARE(proc->invalidPackets(), quint64(1));
        QTest::qWait(20);
        QCOMPARE(pictures.count(), 0);
    }

    void badPacketsDoNotFloodTheLog()
    {
        static QStringList lines;
        static QtMessageHandler previous = nullptr;
        lines.clear();
        LogLimiter::setDefaultIntervalForTesting(1500);
        setUp();   // its limiters take the short interval
        LogLimiter::setDefaultIntervalForTesting(0);
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
            if (msg.contains(QStringLiteral("数据位宽错误")))
                lines << msg;   // only the worker logs these, and the test reads after it is idle
            else if (previous)
                previous(type, ctx, msg);
        });
        const QByteArray bad = record(header(5, 0, 1, 100, 1, 4), 1);
        for (int i = 0; i < 3000; ++i)
            ring->write(bad.constData(), 1016);
        proc->start();
        QTRY_COMPARE(proc->invalidPackets(), quint64(3000));
        QTest::qWait(1700);
        ring->write(bad.constData(), 1016);
        QTRY_COMPARE(proc->invalidPackets(), quint64(3001));
        proc->stop();
        qInstallMessageHandler(previous);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first(), QStringLiteral("数据位宽错误，说明包头错误，正常情况不会进入这个判断"));
        QVERIFY2(lines.last().contains(QStringLiteral("2999")), qPrintable(lines.last()));
    }

    void scanRangeChangeSkipsABatch_data()
    {
        QTest::addColumn<bool>("started");
        QTest::newRow("running: picture cleared") << true;
        QTest::newRow("stopped: picture kept") << false;
    }

    void scanRangeChangeSkipsABatch()
    {
        setUp();
        QFETCH(bool, started);
        info->setIsStart(started);
        QueuedSpy pictures(proc, &Processing::sigUpdatePixmap);
        proc->start();
        TestFrame f;
        writeFrame(ring, f);
        QTRY_COMPARE(pictures.count(), 1);
        const int painted = nonZero(proc->accumulationSnapshot());
        QVERIFY(painted > 0);

        f.frame = 2;
        f.blank = 2;
        f.scanStart = 30.0f;
        f.scanStop = 90.0f;
        f.direction = 60.0f;
        writeFrame(ring, f);
        QTest::qWait(50);
        QCOMPARE(pictures.count(), 1);   // the batch with the new range is not drawn
        QCOMPARE(nonZero(proc->accumulationSnapshot()), started ? 0 : painted);

        f.frame = 3;
        writeFrame(ring, f);
        QTRY_COMPARE(pictures.count(), 2);
    }

    void initClearsOnlyWhileStarted()
    {
        setUp();
        QueuedSpy pictures(proc, &Processing::sigUpdatePixmap);
        proc->start();
        writeFrame(ring, TestFrame());
        QTRY_COMPARE(pictures.count(), 1);
        QVERIFY(nonZero(proc->accumulationSnapshot()) > 0);
        emit info->clearImageBuffer();   // not started: nothing happens
        QVERIFY(nonZero(proc->accumulationSnapshot()) > 0);
        info->setIsStart(true);          // isStartChanged clears
        QCOMPARE(nonZero(proc->accumulationSnapshot()), 0);
    }

    void busyGuiThreadKeepsOnlyTheNewestPicture()
    {
        setUp(400);   // a short ring: what is left to draw afterwards is soon drawn
        QueuedSpy pictures(proc, &Processing::sigUpdatePixmap);
        QueuedSpy headers(proc, &Processing::sig_packageInfo);
        proc->start();
        const qint64 before = residentBytes();

        // The GUI thread is blocked for two seconds while frames come as fast as they can.
        Feeder feeder(ring, 0);
        QThread::sleep(2);
        const std::uint32_t lastFrame = feeder.stop();
        // Let the worker finish the ring, still without serving the GUI thread.
        quint64 drawn = 0;
        for (int quiet = 0; quiet < 5;) {
            QThread::msleep(100);
            const quint64 now = proc->picturesPresented();
            quiet = (now == drawn && ring->pending(PacketRing::Processing) == 0) ? quiet + 1 : 0;
            drawn = now;
        }
        QVERIFY2(drawn > 10, qPrintable(QString::number(drawn)));
        const qint64 grown = residentBytes() - before;

        QCoreApplication::processEvents();
        QCoreApplication::processEvents();   // the spies' own queued calls
        QCOMPARE(pictures.count(), 1);
        QCOMPARE(headers.count(), 1);
        // The newest picture ends with one of the last frames (those after the
        // last full batch of five are not drawn yet).
        const std::uint32_t shown = headers.last().at(0).value<QvForwardSDK::packageInfo>().frameSerialNum();
        QVERIFY2(shown <= lastFrame && lastFrame - shown < 5, qPrintable(QString::number(shown)));
        QCOMPARE(pictures.last().at(0).value<QImage>(), proc->displayImage());
#if !defined(__SANITIZE_ADDRESS__)
        // (The address sanitizer keeps freed pictures in quarantine, so only
        // the other builds can look at the process size.)
        const qint64 picture = 800 * 800 * 4;
        QVERIFY2(grown < 32 * picture, qPrintable(QString::number(grown)));
#else
        Q_UNUSED(grown);
#endif
    }

    void openingARecordingWhileLiveDataArrives()
    {
        setUp(400);   // a short ring: the backlog of live frames is soon drawn
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("short.DB"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            TestFrame t;
            for (std::uint32_t n = 1; n <= 20; ++n) {
                t.frame = n;
                t.direction = float(n);
                f.write(frameRecords(t));
            }
        }
        info->setIsStart(true);
        proc->start();
        // Live packets keep coming while the recording is opened, stopped and
        // opened again: the assembler must never change under the worker's push.
        Feeder feeder(ring, 4);
        const QString url = QUrl::fromLocalFile(path).toString();
        for (int round = 0; round < 20; ++round) {
            proc->openPlayback(url);
            QVERIFY(proc->isPlaying());
            QTest::qWait(5);
            proc->stopPlayback();
        }
        proc->openPlayback(url);
        feeder.stop();   // live data comes first: the recording plays once it pauses
        QTRY_VERIFY(proc->framePosition() > 0);
        proc->stopPlayback();
        QCOMPARE(proc->invalidPackets(), quint64(0));
    }

    void packetsLostToTheRingAreCounted()
    {
        setUp();
        // The receiver laps the reader: 6000 packets into 5000 slots.
        TestFrame f;
        f.workCycle = 0.005f;   // twenty frames per picture keeps the drawing short
        for (int i = 0; i < 3000; ++i) {
            f.frame = std::uint32_t(i + 1);
            writeFrame(ring, f);
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^处理线程读取落后.*1001"));
        proc->start();
        QTRY_COMPARE_WITH_TIMEOUT(proc->lostPackets(), quint64(1001), 60000);
        proc->stop();   // the worker logs the loss just after counting it
    }
};

QTEST_MAIN(TestProcessing)
#include "tst_processing.moc"
