// The film of a recording survives the recorder being killed: a real
// recorder process gets SIGKILL while filming, and the next start mends the
// film so that it plays up to about the moment of the crash.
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

    void filmSurvivesSigkill()
    {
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
        // About five seconds of recording: 25 frames of 8 records.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(db).size() >= 25 * 8 * recording::kRecordSize, 30000);
        driver.kill();   // SIGKILL: nothing is closed
        QVERIFY(driver.waitForFinished(10000));
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);

        // What the crash left: the recording whole, the film without its index.
        QCOMPARE(filmrepair::inspect(film.toStdString()), filmrepair::State::Unfinished);
        QCOMPARE(framesIn(film), -1);
        recording::RecordingIndex index;
        QVERIFY(index.build(db));
        const double recorded = double(index.summary().lastTime - index.summary().firstTime) / 1000.0;
        QVERIFY2(recorded >= 4.0, qPrintable(QString::number(recorded)));

        // The next start.
        const auto outcomes = filmrecovery::repairUnfinished();
        QCOMPARE(outcomes.size(), 1);
        QVERIFY2(outcomes.first().repaired, qPrintable(outcomes.first().error));
        QCOMPARE(filmrepair::inspect(film.toStdString()), filmrepair::State::Finished);
        const int frames = framesIn(film);
        QCOMPARE(qint64(frames), outcomes.first().frames);
        // Five film pictures per recorded second (one per 0.2 s frame): the
        // film shows the recording up to within 2 s of its end.
        const double filmed = frames / 5.0;
        qInfo("recorded %.2f s, filmed %.2f s in %d pictures", recorded, filmed, frames);
        QVERIFY2(qAbs(recorded - filmed) <= 2.0, qPrintable(QStringLiteral("recorded %1 s, filmed %2 s").arg(recorded).arg(filmed)));
        cv::VideoCapture cap(film.toStdString(), cv::CAP_FFMPEG);
        QCOMPARE(int(cap.get(cv::CAP_PROP_FRAME_WIDTH)), 800);
        QCOMPARE(int(cap.get(cv::CAP_PROP_FPS)), 30);

        // Mended once: the note is gone, and a finished film is left alone.
        QVERIFY(filmrecovery::repairUnfinished().isEmpty());
        const QFileInfo before(film);
        const filmrecovery::Outcome again = filmrecovery::repairFilm(film, 800, 800, 30.0);
        QVERIFY(!again.repaired && again.error.isEmpty());
        QCOMPARE(QFileInfo(film).size(), before.size());
    }
};

QTEST_MAIN(FilmCrashTest)
#include "test_film_crash.moc"
