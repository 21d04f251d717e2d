// Playback through the processing loop: index and total count, looping,
// pause, the rate table, goto in sector and full-circle recordings, the
// brightness gain, and recordings that are damaged.
#include "RecordingFixture.h"

#include "Globals.h"
#include "InformationCenter.h"
#include "PacketRing.h"
#include "Playback.h"
#include "Processing.h"
#include "SonarPalettes.h"

#include "ThreadSpy.h"
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <cmath>

using namespace recording;
using Status = InformationCenter::FileStatus;

namespace {

constexpr qint64 kT0 = 1767225600000;   // 2026-01-01T00:00:00Z

struct Rig {
    Rig()
    {
        ring = new PacketRing(kSonarPacketLength, kRingSlotCount);
        info = new InformationCenter;
        proc = new Processing(ring, info);
        tips = new ThreadSpy(info, &InformationCenter::sigTipsCMD);
        dialogs = new ThreadSpy(info, &InformationCenter::sigTipsDialog);
        total = new ThreadSpy(info, &InformationCenter::sigTotalFrame);
        current = new ThreadSpy(info, &InformationCenter::sigCurFrame);
        pictures = new ThreadSpy(proc, &Processing::sigUpdatePixmap);
        headers = new ThreadSpy(proc, &Processing::sig_packageInfo);
        proc->start();
    }
    ~Rig()
    {
        proc->stop();
        delete headers;
        delete pictures;
        delete current;
        delete total;
        delete tips;
        delete dialogs;
        delete proc;
        delete info;
        delete ring;
    }
    void open(const QString& path) { emit info->sigReadFile(QUrl::fromLocalFile(path).toString()); }
    // Pauses and returns once a step already under way (slow on a loaded
    // machine) has finished: the picture count stays still from then on.
    int pause(int quietMs = 300)
    {
        emit info->sigPause(true);
        int seen = -1;
        for (int i = 0; i < 30 && seen != pictures->count(); ++i) {
            seen = pictures->count();
            QTest::qWait(quietMs);
        }
        return current->count();
    }
    int lastFrame() { return current->isEmpty() ? -1 : current->last().at(0).toString().toInt(); }
    QList<int> frames()
    {
        QList<int> out;
        for (const auto& a : *current)
            out << a.at(0).toString().toInt();
        return out;
    }

    PacketRing* ring;
    InformationCenter* info;
    Processing* proc;
    ThreadSpy<QString>* tips;
    ThreadSpy<QString, QString>* dialogs;
    ThreadSpy<QString>* total;
    ThreadSpy<QString>* current;
    ThreadSpy<QImage, bool, QRegion>* pictures;
    ThreadSpy<QvForwardSDK::packageInfo>* headers;
    // Time stamp of the last frame of the n-th picture shown.
    qint64 shownTime(int n) { return headers->at(n).at(0).value<QvForwardSDK::packageInfo>().recordTime(); }
};

// One picture per frame (cycle 0.1 s), time stamps 50 ms apart.
fixture::FrameSpec oneFramePerPicture()
{
    fixture::FrameSpec f;
    f.workCycle = 0.1f;
    f.time = kT0;
    return f;
}

} // namespace

class PlaybackTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void rateTable_data();
    void rateTable();
    void brightnessGainTable_data();
    void brightnessGainTable();
    void preRollStart();
    void opensAndReportsTotal();
    void loopsAndPauses();
    void gotoInSectorRecording();
    void gotoInFullCircleRendersPreRoll();
    void gotoWithinFirstHalfTurnResumesAtTarget();
    void gotoOutsideIndexIsIgnored();
    void brightnessGainChangesThePicture();
    void damagedRecordingsPlayWithoutHarm();
    void oddFiles_data();
    void oddFiles();
    void playsInRecordedTime();
    void longPauseIsShortenedAndToldOnce();
    void stopWithoutPlaybackLeavesRecordingAlone();

private:
    QTemporaryDir m_dir;
    QString m_sweep;     // 100 frames, first number 5, bearings 0.9 degrees apart
    QString m_sector;    // 100 sector frames
};

void PlaybackTest::initTestCase()
{
    m_sweep = m_dir.filePath("sweep.DB");
    QVERIFY(fixture::writeFile(m_sweep, fixture::recordingBytes(fixture::sweep(100, 5, 0.0f, 0.9f, oneFramePerPicture()))));
    fixture::FrameSpec sector = oneFramePerPicture();
    sector.blank = 2;
    sector.doaFreq = 30.0f;
    sector.doaStop = 150.0f;
    auto frames = fixture::sweep(100, 1, 30.0f, 1.0f, sector);
    m_sector = m_dir.filePath("sector.DB");
    QVERIFY(fixture::writeFile(m_sector, fixture::recordingBytes(frames)));
}

void PlaybackTest::rateTable_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("delay");
    QTest::newRow("0.25") << 0.25 << 80;
    QTest::newRow("0.5") << 0.5 << 40;
    QTest::newRow("1") << 1.0 << 20;
    QTest::newRow("2") << 2.0 << 10;
    QTest::newRow("4") << 4.0 << 1;
    QTest::newRow("3 is no rate") << 3.0 << -1;
    QTest::newRow("0") << 0.0 << -1;
}

void PlaybackTest::rateTable()
{
    QFETCH(double, rate);
    QFETCH(int, delay);
    QCOMPARE(RecordingPlayer::delayForRate(rate), delay);

    Rig rig;
    emit rig.info->sigReadFileRate(2.0);
    QCOMPARE(rig.proc->playbackDelayMs(), 10);
    emit rig.info->sigReadFileRate(rate);
    QCOMPARE(rig.proc->playbackDelayMs(), delay < 0 ? 10 : delay);
}

void PlaybackTest::brightnessGainTable_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("recorded");
    QTest::addColumn<double>("gain");
    QTest::newRow("two steps up") << 7 << 5 << 2.0;
    QTest::newRow("two steps down") << 3 << 5 << 0.5;
    QTest::newRow("same") << 5 << 5 << 1.0;
    QTest::newRow("one step") << 1 << 0 << std::sqrt(2.0);
}

void PlaybackTest::brightnessGainTable()
{
    QFETCH(int, offset);
    QFETCH(int, recorded);
    QFETCH(double, gain);
    QVERIFY(qAbs(RecordingPlayer::gainFor(offset, recorded) - gain) < 1e-12);
}

void PlaybackTest::preRollStart()
{
    // Bearings in whole degrees: the frame exactly half a turn back starts the pre-roll.
    const QString path = m_dir.filePath("whole-degrees.DB");
    auto frames = fixture::sweep(400, 1, 0.0f, 1.0f);
    for (int i = 0; i < frames.size(); ++i)
        frames[i].direction = float(i % 360);
    QVERIFY(fixture::writeFile(path, fixture::recordingBytes(frames)));
    RecordingPlayer p;
    QVERIFY(p.open(path));
    QCOMPARE(p.frameCount(), 400);
    QCOMPARE(p.preRollStart(300), 120);     // 300 - 180
    QCOMPARE(p.preRollStart(390), 210);     // bearing 30: back to bearing 210 of the same turn
    QCOMPARE(p.preRollStart(0), -1);
    QCOMPARE(p.preRollStart(100), -1);      // within the first half turn
    QCOMPARE(p.preRollStart(400), -1);
}

void PlaybackTest::opensAndReportsTotal()
{
    Rig rig;
    rig.open(m_sweep);
    QCOMPARE(rig.info->m_fileStatus(), Status::Reading);
    QVERIFY(rig.info->isStart());
    QCOMPARE(rig.total->count(), 1);
    // 100 frames, as sonar-dbinfo counts them (the slider shows 0 to 99).
    QCOMPARE(rig.total->first().at(0).toString(), QString("100"));
    QVERIFY(rig.tips->last().at(0).toString() == QString::fromUtf8("回放数据：") + m_sweep);
    QTRY_VERIFY(rig.lastFrame() >= 5);
    QVERIFY(rig.info->dataTime() >= kT0);

    emit rig.info->sigStopReadFile();
    QCOMPARE(rig.info->m_fileStatus(), Status::None);
    QVERIFY(!rig.info->isStart());
    QCOMPARE(rig.tips->last().at(0).toString(), QString::fromUtf8("结束回放"));
    QVERIFY(!rig.proc->isPlaying());
}

void PlaybackTest::loopsAndPauses()
{
    Rig rig;
    emit rig.info->sigReadFileRate(4.0);
    rig.open(m_sweep);
    // Runs to the end (position 100), then starts again from the first frame.
    QTRY_VERIFY_WITH_TIMEOUT(rig.frames().contains(100) && rig.lastFrame() < 50, 20000);
    const QList<int> seen = rig.frames();
    const int wrap = seen.indexOf(100);
    // Frame 1, or one just after it when a slow display kept only the newer.
    QVERIFY2(seen.at(wrap + 1) < 10, qPrintable(QString::number(seen.at(wrap + 1))));

    const int paused = rig.pause();
    QTest::qWait(300);
    QCOMPARE(rig.current->count(), paused);
    emit rig.info->sigPause(false);
    QTRY_VERIFY(rig.current->count() > paused);
    emit rig.info->sigStopReadFile();
}

void PlaybackTest::gotoInSectorRecording()
{
    Rig rig;
    rig.info->setBlank(2);   // the model follows the headers shown
    rig.open(m_sector);
    QTRY_VERIFY(rig.pictures->count() >= 1);   // the scan range is known
    rig.pause();
    emit rig.info->sigGotoFrame(99);
    QTRY_COMPARE(rig.proc->framePosition(), 99);
    const int before = rig.current->count();
    const int shown = rig.headers->count();
    emit rig.info->sigPause(false);
    // Reading resumes at the start of the last frame.
    QTRY_VERIFY(rig.current->count() > before && rig.headers->count() > shown);
    // Only the newest picture is shown: the first one after the resume is
    // frame 99 unless the turn back to the start already replaced it.
    const int first = rig.current->at(before).at(0).toString().toInt();
    QVERIFY2(first == 100 || first < 10, qPrintable(QString::number(first)));
    const qint64 time = rig.shownTime(shown);
    QVERIFY2(time == kT0 + 99 * 50 || time < kT0 + 10 * 50, qPrintable(QString::number(time - kT0)));
    emit rig.info->sigStopReadFile();
}

void PlaybackTest::gotoInFullCircleRendersPreRoll()
{
    const QString path = m_dir.filePath("turns.DB");
    auto frames = fixture::sweep(400, 1, 0.0f, 1.0f, oneFramePerPicture());
    for (int i = 0; i < frames.size(); ++i)
        frames[i].direction = float(i % 360);
    QVERIFY(fixture::writeFile(path, fixture::recordingBytes(frames)));

    Rig rig;
    rig.open(path);
    rig.pause();
    const int pictures = rig.pictures->count();
    emit rig.info->sigGotoFrame(300);
    // While paused, the half turn before the target is drawn at once.
    QTRY_COMPARE(rig.pictures->count(), pictures + 1);
    QCOMPARE(rig.proc->framePosition(), 300);
    const std::vector<std::uint16_t> acc = rig.proc->accumulationSnapshot();
    auto at = [&](double bearing) {
        const double r = 300.0;
        const int x = int(std::lround(399.5 + r * std::sin(bearing * M_PI / 180.0)));
        const int y = int(std::lround(399.5 - r * std::cos(bearing * M_PI / 180.0)));
        return acc[std::size_t(y) * 800 + std::size_t(x)];
    };
    QVERIFY(at(200.0) != 0);    // inside the half turn 120..299
    QVERIFY(at(125.0) != 0);
    QCOMPARE(at(60.0), std::uint16_t(0));   // cleared by the jump, not redrawn
    QCOMPARE(at(330.0), std::uint16_t(0));

    const int before = rig.current->count();
    const int shown = rig.headers->count();
    emit rig.info->sigPause(false);
    QTRY_VERIFY(rig.current->count() > before && rig.headers->count() > shown);
    // Reading resumes at the target: the first counter shown is 301 and the
    // first header that of frame 300, or later ones when a slow display let
    // newer ones replace them.
    const int first = rig.current->at(before).at(0).toString().toInt();
    QVERIFY2(first >= 301 && first <= 400, qPrintable(QString::number(first)));
    const qint64 time = rig.shownTime(shown);
    QVERIFY2(time >= kT0 + 300 * 50 && time < kT0 + 400 * 50, qPrintable(QString::number(time - kT0)));
    emit rig.info->sigStopReadFile();
}

void PlaybackTest::gotoWithinFirstHalfTurnResumesAtTarget()
{
    Rig rig;
    rig.open(m_sweep);   // 100 frames of 0.9 degrees: less than half a turn
    rig.pause();
    emit rig.info->sigGotoFrame(60);
    QTRY_COMPARE(rig.proc->framePosition(), 60);
    const int before = rig.current->count();
    const int shown = rig.headers->count();
    emit rig.info->sigPause(false);
    QTRY_VERIFY(rig.current->count() > before && rig.headers->count() > shown);
    // The frame shown after the jump is frame 60 itself, or a later one that
    // replaced it before it was shown; never one before the target.
    const int first = rig.current->at(before).at(0).toString().toInt();
    QVERIFY2(first >= 61 && first <= 100, qPrintable(QString::number(first)));
    const qint64 time = rig.shownTime(shown);
    QVERIFY2(time >= kT0 + 60 * 50 && time < kT0 + 100 * 50, qPrintable(QString::number(time - kT0)));
    emit rig.info->sigStopReadFile();
}

void PlaybackTest::gotoOutsideIndexIsIgnored()
{
    Rig rig;
    rig.open(m_sweep);
    rig.pause();
    emit rig.info->sigGotoFrame(40);
    QTRY_COMPARE(rig.proc->framePosition(), 40);
    for (int bad : {100, -1, 1 << 30}) {
        emit rig.info->sigGotoFrame(bad);
        QTest::qWait(20);
        QCOMPARE(rig.proc->framePosition(), 40);
    }
    emit rig.info->sigStopReadFile();
}

void PlaybackTest::brightnessGainChangesThePicture()
{
    const QString path = m_dir.filePath("bright.DB");
    fixture::FrameSpec f = oneFramePerPicture();
    f.brightness = 5;
    f.sampleValue = 20000;
    QVERIFY(fixture::writeFile(path, fixture::recordingBytes(fixture::sweep(50, 1, 0.0f, 2.0f, f))));

    Rig rig;
    rig.open(path);
    QTRY_VERIFY(rig.current->count() >= 2);
    emit rig.info->sigBrightnessOffset(7);
    QVERIFY(qAbs(rig.proc->playbackGain() - 2.0) < 1e-12);
    const int n = rig.pictures->count();
    QTRY_VERIFY(rig.pictures->count() >= n + 2);
    // Straight up, painted by the first frame: 20000 doubled before levelling.
    const QImage img = rig.proc->displayImage();
    const int lv = SectorRenderer::level(40000, 0.015, 0.0);
    QCOMPARE(img.pixel(399, 100) & 0xffffff, SonarPalettes::colour(0, lv) & 0xffffff);

    emit rig.info->sigBrightnessOffset(3);
    QVERIFY(qAbs(rig.proc->playbackGain() - 0.5) < 1e-12);

    // Leaving playback resets the brightness, not the gain.
    rig.info->setBrightness(7);
    emit rig.info->sigStopReadFile();
    QCOMPARE(rig.info->brightness(), quint8(0));
    QVERIFY(qAbs(rig.proc->playbackGain() - 0.5) < 1e-12);
}

void PlaybackTest::damagedRecordingsPlayWithoutHarm()
{
    // Garbage headers, a rejected sample width, a cut-off end.
    auto frames = fixture::sweep(40, 1, 0.0f, 2.0f, oneFramePerPicture());
    QByteArray bytes = fixture::recordingBytes(frames);
    for (int i = 3 * kRecordSize; i < 6 * kRecordSize; ++i)
        bytes[i] = char((i * 7919) & 0xff);
    bytes[20 * kRecordSize + 1] = 4;
    bytes.chop(300);
    const QString damaged = m_dir.filePath("damaged.DB");
    QVERIFY(fixture::writeFile(damaged, bytes));

    Rig rig;
    emit rig.info->sigReadFileRate(4.0);
    rig.open(damaged);
    QCOMPARE(rig.info->m_fileStatus(), Status::Reading);
    // It keeps looping over what is readable.
    QTRY_VERIFY_WITH_TIMEOUT(rig.frames().count(1) >= 2, 20000);
    emit rig.info->sigGotoFrame(30);
    QTest::qWait(50);
    emit rig.info->sigStopReadFile();

    // Files that hold no frame, or none at all, are refused with a tip.
    for (const QByteArray& content : {QByteArray(), QByteArray(500, 'x')}) {
        const QString path = m_dir.filePath("short.DB");
        QVERIFY(fixture::writeFile(path, content));
        rig.open(path);
        QCOMPARE(rig.info->m_fileStatus(), Status::None);
        QVERIFY(rig.tips->last().at(0).toString().contains(path));
    }
    rig.open(m_dir.filePath("missing.DB"));
    QCOMPARE(rig.info->m_fileStatus(), Status::None);
    QVERIFY(rig.tips->last().at(0).toString().contains("missing.DB"));
}

void PlaybackTest::oddFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("plays");
    QTest::addColumn<QString>("says");
    QTest::newRow("random bytes") << "random.DB" << false << QString::fromUtf8("不是录制文件：3096 个记录中有 3096 个无效");
    QTest::newRow("picture") << "picture.DB" << false << QString::fromUtf8("不是录制文件：");
    QTest::newRow("random records") << "random-records.DB" << false
                                    << QString::fromUtf8("不是录制文件：400 个记录中有 400 个无效");
    QTest::newRow("damaged middle") << "damaged-middle.DB" << true
                                    << QString::fromUtf8("回放跳过 20 个无效记录（共 200 个记录）");
    QTest::newRow("empty") << "empty.DB" << false << QString::fromUtf8("回放文件中没有数据：");
    QTest::newRow("folder") << "folder.DB" << false << QString::fromUtf8("回放文件是文件夹");
    QTest::newRow("missing") << "missing.DB" << false << QString::fromUtf8("回放文件不存在：");
}

void PlaybackTest::oddFiles()
{
    QFETCH(QString, file);
    QFETCH(bool, plays);
    QFETCH(QString, says);
    static QTemporaryDir dir;
    static const auto files = fixture::oddFiles(dir.path());
    const QString path = QDir(dir.path()).filePath(file);

    Rig rig;
    emit rig.info->sigReadFileRate(4.0);
    rig.open(path);
    const auto tipsSaying = [&] {
        int n = 0;
        for (const auto& t : *rig.tips)
            n += t.at(0).toString().contains(says);
        return n;
    };
    QCOMPARE(tipsSaying(), 1);
    if (!plays) {
        // Refused in a message box and a tip; nothing plays.
        QCOMPARE(rig.dialogs->count(), 1);
        QVERIFY2(rig.dialogs->first().at(1).toString().contains(says), qPrintable(rig.dialogs->first().at(1).toString()));
        QVERIFY(rig.dialogs->first().at(1).toString().contains(file));
        QCOMPARE(rig.info->m_fileStatus(), Status::None);
        QVERIFY(!rig.info->isStart());
        QVERIFY(!rig.proc->isPlaying());
        QTest::qWait(100);
        QVERIFY(rig.current->isEmpty() && rig.pictures->isEmpty());
        return;
    }
    // The valid 90 frames play, round and round; the skipped records are told once.
    QCOMPARE(rig.dialogs->count(), 0);
    QCOMPARE(rig.total->first().at(0).toString(), QString("90"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.frames().contains(90) && rig.lastFrame() < 45, 20000);
    QCOMPARE(tipsSaying(), 1);
    emit rig.info->sigStopReadFile();
}

void PlaybackTest::playsInRecordedTime()
{
    // 40 frames 50 ms apart: 1.95 s from the first to the last at 1x. The
    // pass is timed from opening to the first position seen after the loop
    // back to the start: the last frame cannot be shown before it is due,
    // and this thread can only learn of it later, so the lower bound holds
    // on any machine however late positions arrive here (the upper one is
    // generous; the schedule's precision is checked in the pacing test).
    const QString path = m_dir.filePath("timed.DB");
    QVERIFY(fixture::writeFile(path, fixture::recordingBytes(fixture::sweep(40, 1, 0.0f, 9.0f, oneFramePerPicture()))));
    for (const double rate : {1.0, 4.0}) {
        Rig rig;
        QElapsedTimer clock;
        int lastSeen = -1;
        qint64 wrappedAt = -1;
        QObject context;
        QObject::connect(rig.info, &InformationCenter::sigCurFrame, &context, [&](const QString& f) {
            const int p = f.toInt();
            if (wrappedAt < 0 && lastSeen >= 0 && p < lastSeen)
                wrappedAt = clock.elapsed();
            lastSeen = p;
        });
        emit rig.info->sigReadFileRate(rate);
        clock.start();
        rig.open(path);
        QTRY_VERIFY_WITH_TIMEOUT(wrappedAt >= 0, 20000);
        emit rig.info->sigStopReadFile();
        const double expected = 39 * 50.0 / rate;
        qInfo("%gx: one pass in %lld ms, recorded %.0f ms", rate, wrappedAt, expected);
        // The pace it had before was ten times too fast.
        QVERIFY2(wrappedAt >= expected * 0.98 && wrappedAt <= expected * 3 + 2000,
                 qPrintable(QStringLiteral("%1x: %2 ms for %3 ms").arg(rate).arg(wrappedAt).arg(expected)));
    }
}

void PlaybackTest::longPauseIsShortenedAndToldOnce()
{
    // 10 frames, a minute without any, 10 more: at 4x a pass takes about
    // (0.45 + 2 + 0.45) / 4 s instead of 15 s.
    auto frames = fixture::sweep(20, 1, 0.0f, 9.0f, oneFramePerPicture());
    for (int i = 10; i < frames.size(); ++i)
        frames[i].time += 60000;
    const QString path = m_dir.filePath("pause.DB");
    QVERIFY(fixture::writeFile(path, fixture::recordingBytes(frames)));
    Rig rig;
    emit rig.info->sigReadFileRate(4.0);
    QElapsedTimer clock;
    clock.start();
    rig.open(path);
    // Past the pause a second time: a position after the gap in the second pass.
    const auto pastSecondPause = [&] {
        const QList<int> seen = rig.frames();
        for (int i = 1; i < seen.size(); ++i)
            if (seen[i] < seen[i - 1])
                return seen.mid(i).contains(11) || *std::max_element(seen.begin() + i, seen.end()) > 11;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(pastSecondPause(), 20000);
    const qint64 ms = clock.elapsed();
    emit rig.info->sigStopReadFile();
    // One pass and a half, each pause played as 2 s at 4x: 0.5 s.
    QVERIFY2(ms >= 1000 && ms < 12000, qPrintable(QString::number(ms)));
    int told = 0;
    for (const auto& t : *rig.tips)
        told += t.at(0).toString() == QString::fromUtf8("录制中超过 2 秒的停顿回放时缩短为 2 秒");
    QCOMPARE(told, 1);
}

void PlaybackTest::stopWithoutPlaybackLeavesRecordingAlone()
{
    Rig rig;
    rig.info->f_setFileStatusSaving();
    emit rig.info->sigStopReadFile();
    QCOMPARE(rig.info->m_fileStatus(), Status::Saving);
}

QTEST_MAIN(PlaybackTest)
#include "test_playback.moc"
