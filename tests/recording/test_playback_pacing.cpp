// The playback schedule: where each frame is due for a recording's time
// stamps at every speed, what happens to pauses, missing, backward and
// implausible stamps, and a run of 200 frames on the real clock per speed.
#include <QtTest>

#include <chrono>
#include <thread>

#include "PlaybackPacer.h"

using Clock = PlaybackPacer::Clock;
using std::chrono::milliseconds;

namespace {
constexpr std::int64_t kT0 = 1767225600000;   // 2026-01-01T00:00:00Z

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}
} // namespace

class PlaybackPacingTest : public QObject {
    Q_OBJECT
private slots:
    void schedule_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QList<qint64>>("stamps");     // ms after kT0; -1: no stamp
        QTest::addColumn<QList<double>>("due");        // ms after the first frame
        QTest::addColumn<bool>("shortened");
        const QList<qint64> even{0, 100, 200, 300};
        QTest::newRow("1x") << 1.0 << even << QList<double>{0, 100, 200, 300} << false;
        QTest::newRow("2x") << 2.0 << even << QList<double>{0, 50, 100, 150} << false;
        QTest::newRow("4x") << 4.0 << even << QList<double>{0, 25, 50, 75} << false;
        QTest::newRow("0.5x") << 0.5 << even << QList<double>{0, 200, 400, 600} << false;
        QTest::newRow("0.25x") << 0.25 << even << QList<double>{0, 400, 800, 1200} << false;
        // A pause of 122 s plays as 2 s (of recording time, so 1 s at 2x).
        QTest::newRow("long pause") << 1.0 << QList<qint64>{0, 100, 122100, 122200}
                                    << QList<double>{0, 100, 2100, 2200} << true;
        QTest::newRow("long pause at 2x") << 2.0 << QList<qint64>{0, 122000} << QList<double>{0, 1000} << true;
        QTest::newRow("2 s is no pause to shorten") << 1.0 << QList<qint64>{0, 2000} << QList<double>{0, 2000}
                                                    << false;
        // Nominal pace (2 ms per frame at 1x) where a stamp cannot be used;
        // the stamps after it start afresh.
        QTest::newRow("backwards") << 1.0 << QList<qint64>{1000, 900, 1000} << QList<double>{0, 2, 102} << false;
        QTest::newRow("missing") << 1.0 << QList<qint64>{0, -1, -1, 300, 400} << QList<double>{0, 2, 4, 6, 106}
                                 << false;
        QTest::newRow("same time") << 1.0 << QList<qint64>{0, 0, 50} << QList<double>{0, 0, 50} << false;
    }
    void schedule()
    {
        QFETCH(double, rate);
        QFETCH(QList<qint64>, stamps);
        QFETCH(QList<double>, due);
        QFETCH(bool, shortened);
        PlaybackPacer pacer;
        pacer.setRate(rate, 2.0);
        // The clock stands still: the schedule alone decides.
        const Clock::time_point start = Clock::now();
        bool sawShortened = false;
        for (int i = 0; i < stamps.size(); ++i) {
            const std::int64_t stamp = stamps[i] < 0 ? 0 : kT0 + stamps[i];
            const Clock::time_point d = pacer.due(stamp, start);
            QVERIFY2(qAbs(msBetween(start, d) - due[i]) < 0.01,
                     qPrintable(QStringLiteral("frame %1: %2 ms").arg(i).arg(msBetween(start, d))));
            sawShortened = pacer.takePauseShortened() || sawShortened;
        }
        QCOMPARE(sawShortened, shortened);
        QVERIFY(!pacer.takePauseShortened());
    }

    void implausibleStampsFallBack()
    {
        // Year 9064367 and 1970 are no recorder's clock.
        PlaybackPacer pacer;
        pacer.setRate(1.0, 2.0);
        const Clock::time_point start = Clock::now();
        pacer.due(kT0, start);
        QCOMPARE(msBetween(start, pacer.due(286000000000000000LL, start)), 2.0);
        QCOMPARE(msBetween(start, pacer.due(5000, start)), 4.0);
    }

    void fallingFarBehindStartsAfresh()
    {
        PlaybackPacer pacer;
        pacer.setRate(1.0, 2.0);
        const Clock::time_point start = Clock::now();
        pacer.due(kT0, start);
        // A picture took a second to draw: the next frame is due now, and
        // the one after it one interval later, with no rush of frames between.
        const Clock::time_point late = start + milliseconds(1000);
        QCOMPARE(msBetween(late, pacer.due(kT0 + 100, late)), 0.0);
        QCOMPARE(msBetween(late, pacer.due(kT0 + 200, late)), 100.0);
        // Behind by less than that, it catches up on the schedule.
        const Clock::time_point slightly = late + milliseconds(150);
        QCOMPARE(msBetween(late, pacer.due(kT0 + 300, slightly)), 200.0);
    }

    // 200 frames on the real clock with sleep_until, as the player waits:
    // each speed plays in its share of the recording's time, within 2%.
    // Each recording is made to play for about 2 s, so a late wake-up on a
    // loaded machine does not decide the result.
    void realClockWithin2Percent_data()
    {
        QTest::addColumn<double>("rate");
        for (double r : {0.25, 0.5, 1.0, 2.0, 4.0})
            QTest::newRow(qPrintable(QStringLiteral("%1x").arg(r))) << r;
    }
    void realClockWithin2Percent()
    {
        QFETCH(double, rate);
        const int frames = 200;
        const double stepMs = 10.0 * rate;   // recording time between frames
        const double expected = double(std::int64_t((frames - 1) * stepMs)) / rate;
        FineTimer timer;
        timer.begin();
        // The schedule never accumulates error, but one wake-up of the last
        // frame delayed by a busy machine can; a second or third run decides.
        double played = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            PlaybackPacer pacer;
            pacer.setRate(rate, 2.0);
            Clock::time_point first;
            for (int i = 0; i < frames; ++i) {
                const Clock::time_point due = pacer.due(kT0 + std::int64_t(i * stepMs), Clock::now());
                std::this_thread::sleep_until(due);
                if (i == 0)
                    first = Clock::now();
            }
            played = msBetween(first, Clock::now());
            qInfo("%.2fx: %.1f ms for %.1f ms (%+.2f%%)", rate, played, expected, 100.0 * (played - expected) / expected);
            if (qAbs(played - expected) <= 0.02 * expected)
                break;
        }
        QVERIFY2(qAbs(played - expected) <= 0.02 * expected,
                 qPrintable(QStringLiteral("%1 ms for %2 ms").arg(played).arg(expected)));
    }
};

QTEST_MAIN(PlaybackPacingTest)
#include "test_playback_pacing.moc"
