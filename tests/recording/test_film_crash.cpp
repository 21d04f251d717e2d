// The film of a recording survives the recorder being killed: a real
// recorder process gets SIGKILL while filming, and the next start mends the
// film and completes it from the recording, so that it holds a picture for
// every frame recorded, although the encoder had the last seconds in hand.
#include "RecordingFixture.h"

#include "FilmRecovery.h"
#include "FilmRepair.h"
#include "IsolatedSettings.h"
#include "RecordingIndex.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/videoio.hpp>

namespace {
int framesIn(const QString& film)
{
    // FFmpeg only: other back ends would probe cameras for a file it cannot read.
    cv::VideoCapture cap(film.toStdString(), cv::CAP_FFMPEG);
    if (!cap.isOpened())
        return -1;
    int n = 0;
    cv::Mat m;
    while (cap.read(m))
        ++n;
    return n;
}
} // namespace

class FilmCrashTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The driver's settings, so its notes are the ones found here.
        QCoreApplication::setOrganizationName(QStringLiteral("nothing"));
        QCoreApplication::setApplicationName(QStringLiteral("film-crash"));
    }

    void filmSurvivesSigkill_data()
    {
        QTest::addColumn<int>("frames");
        // Killed before the encoder let go of a single picture, and long after.
        QTest::newRow("3 s") << 15;
        QTest::newRow("25 s") << 125;
    }

    void filmSurvivesSigkill()
    {
        QFETCH(int, frames);
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("run.DB"));
        const QString film = dir.filePath(QStringLiteral("run.mp4"));
        QProcess driver;   // inherits the private settings folder
        driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QByteArray said;
        connect(&driver, &QProcess::readyReadStandardOutput, this, [&] { said += driver.readAllStandardOutput(); });
        driver.start(QStringLiteral(FILM_CRASH_DRIVER), {db});
        QVERIFY(driver.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(said.contains("filming") || driver.state() != QProcess::Running, 30000);
        QVERIFY(said.contains("filming"));
        // Five frames of 8 records a second.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(db).size() >= qint64(frames) * 8 * recording::kRecordSize, 90000);
        driver.kill();   // SIGKILL: nothing is closed
        QVERIFY(driver.waitForFinished(10000));
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);

        // What the crash left: the recording whole, the film without its index.
        QCOMPARE(filmrepair::inspect(film.toStdString()), filmrepair::State::Unfinished);
        QCOMPARE(framesIn(film), -1);
        recording::RecordingIndex index;
        QVERIFY(index.build(db));
        const recording::RecordingSummary& summary = index.summary();
        const double recorded = double(summary.lastTime - summary.firstTime) / 1000.0;
        const qint64 whole = summary.frames - summary.incompleteFrames;
        QVERIFY2(whole >= frames, qPrintable(QString::number(whole)));

        // A start that is closed while it completes: the film is mended as
        // far as it goes, and its note stays for the next start.
        int asked = 0;
        QStringList completing;
        filmrecovery::Hooks stopping;
        stopping.completing = [&completing](const QString& f) { completing << f; };
        stopping.keepGoing = [&asked] { return ++asked == 1; };
        QVERIFY(filmrecovery::repairUnfinished(stopping).isEmpty());
        QCOMPARE(completing, QStringList{film});
        const int repairedOnly = framesIn(film);

        // The next start.
        const auto outcomes = filmrecovery::repairUnfinished();
        QCOMPARE(outcomes.size(), 1);
        const filmrecovery::Outcome& o = outcomes.first();
        QCOMPARE(o.recording, db);
        QVERIFY2(o.completed, qPrintable(o.completionError));
        QCOMPARE(o.frames, qint64(0));   // the first start had mended it already
        QCOMPARE(filmrepair::inspect(film.toStdString()), filmrepair::State::Finished);
        const int pictures = framesIn(film);
        qInfo("recorded %.2f s in %lld frames; the repair alone kept %d pictures, completed %d (%lld added)", recorded,
              whole, repairedOnly, pictures, o.added);
        // One picture for every whole frame (one per 0.2 s here), the kept ones first.
        QCOMPARE(qint64(pictures), whole);
        QCOMPARE(o.total, whole);
        QCOMPARE(o.added, whole - std::max(0, repairedOnly));
        QVERIFY(qAbs(recorded * 5.0 + 1.0 - pictures) <= 1.0);
        cv::VideoCapture cap(film.toStdString(), cv::CAP_FFMPEG);
        QCOMPARE(int(cap.get(cv::CAP_PROP_FRAME_WIDTH)), 800);
        QCOMPARE(int(cap.get(cv::CAP_PROP_FPS)), 30);
        // Nothing of the work is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

        // Done once: the note is gone, and a finished film is left alone.
        QVERIFY(filmrecovery::repairUnfinished().isEmpty());
        const QFileInfo before(film);
        const filmrecovery::Outcome again = filmrecovery::repairFilm(film, 800, 800, 30.0);
        QVERIFY(!again.repaired && again.error.isEmpty());
        QCOMPARE(QFileInfo(film).size(), before.size());
    }
};

QTEST_MAIN(FilmCrashTest)
#include "test_film_crash.moc"
