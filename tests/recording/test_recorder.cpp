// The recorder: whole frames in arrival order with host time stamps,
// continuation files at the split size, failures that end the recording,
// and the MP4 film in user mode Pro only.
#include "RecordingFixture.h"

#include "FileSave.h"
#include "Globals.h"
#include "InformationCenter.h"
#include "PacketRing.h"
#include "SonarPalettes.h"

#include <QDateTime>
#include "ThreadSpy.h"
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <opencv2/videoio.hpp>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace recording;
using Status = InformationCenter::FileStatus;
using User = InformationCenter::UserStatus;

namespace {

struct Rig {
    explicit Rig(qint64 split = kDefaultSplitSize, User user = User::Lite)
    {
        ring = new PacketRing(kSonarPacketLength, kRingSlotCount);
        info = new InformationCenter;
        info->setM_userStatus(user);
        rec = new FileSave(ring, info, split);
        tips = new ThreadSpy(info, &InformationCenter::sigTipsCMD);
    }
    ~Rig()
    {
        delete rec;
        delete tips;
        delete info;
        delete ring;
    }

    // Starts a recording and returns once the recorder has synchronised its
    // cursor, so that every packet written from now on is recorded.
    bool start(const QString& path)
    {
        ring->write(QByteArray(kRecordSize, '\0').constData(), kRecordSize);
        emit info->sigSaveFile(QUrl::fromLocalFile(path).toString());
        if (!rec->isRunning())
            return false;
        QElapsedTimer t;
        t.start();
        while (ring->pending(PacketRing::Recorder) != 0 && t.elapsed() < 5000)
            QThread::msleep(1);
        return ring->pending(PacketRing::Recorder) == 0;
    }

    void send(const QByteArray& bytes)
    {
        for (int off = 0; off < bytes.size(); off += kRecordSize)
            ring->write(bytes.constData() + off, kRecordSize);
    }

    bool waitRecorded(std::int64_t n)
    {
        QElapsedTimer t;
        t.start();
        while (rec->recordedPackets() < n && t.elapsed() < 10000)
            QThread::msleep(1);
        return rec->recordedPackets() == n;
    }

    QStringList tipTexts()
    {
        QStringList out;
        for (const auto& args : *tips)
            out << args.at(0).toString();
        return out;
    }

    PacketRing* ring;
    InformationCenter* info;
    FileSave* rec;
    ThreadSpy<QString>* tips;
};

// A film that a test can hold up, as a busy system holds up a thread.
class HeldFilm : public FileSave {
public:
    using FileSave::FileSave;
    ~HeldFilm() override { stop(); }
    std::mutex gate;

protected:
    void beforeFilmStep() override { std::lock_guard<std::mutex> pass(gate); }
};

// Records of a file compared with what was sent, bytes 196 to 203 aside.
bool sameRecords(const QByteArray& file, const QByteArray& sent)
{
    if (file.size() != sent.size())
        return false;
    for (int off = 0; off < file.size(); off += kRecordSize) {
        if (file.mid(off, kTimeStampOffset) != sent.mid(off, kTimeStampOffset))
            return false;
        const int rest = kTimeStampOffset + 8;
        if (file.mid(off + rest, kRecordSize - rest) != sent.mid(off + rest, kRecordSize - rest))
            return false;
    }
    return true;
}

} // namespace

class RecorderTest : public QObject {
    Q_OBJECT
private slots:
    void recordsWholeFramesWithTimeStamps();
    void firstFrameMayLackItsStart();
    void stoppedBeforeSecondFrameLeavesEmptyFile();
    void splitsIntoContinuationFiles_data();
    void splitsIntoContinuationFiles();
    void continuationNeverOverwritesAnOlderRecording();
    void writeErrorEndsTheRecording();
    void failedWriteLeavesWholeFramesOnly();
    void unopenableContinuationEndsTheRecording();
    void lostPacketsReachTheOperator();
    void unopenableFirstFileChangesNothing();
    void stopWithoutRecordingOnlyTips();
    void filmOnlyInPro_data();
    void filmOnlyInPro();
    void slowFilmNeverCostsTheRecording();

private:
    QTemporaryDir m_dir;
};

void RecorderTest::recordsWholeFramesWithTimeStamps()
{
    Rig rig;
    const QString path = m_dir.filePath(QString::fromUtf8("whole 声呐.DB"));
    QVERIFY(rig.start(path));
    QCOMPARE(rig.info->m_fileStatus(), Status::Saving);
    QVERIFY(rig.tipTexts().contains(QString::fromUtf8("保存数据：") + path));

    fixture::FrameSpec base;
    base.packets = 4;
    const auto frames = fixture::sweep(10, 10, 0.0f, 1.0f, base);
    const QByteArray sent = fixture::recordingBytes(frames);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    rig.send(sent);
    // The first packet of the next frame completes frame 19 ...
    fixture::FrameSpec next = base;
    next.serial = 20;
    rig.send(fixture::packet(next, 0));
    QVERIFY(rig.waitRecorded(41));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    emit rig.info->sigStopSaveFile();
    QCOMPARE(rig.info->m_fileStatus(), Status::None);
    QCOMPARE(rig.tipTexts().last(), QString::fromUtf8("保存数据完成"));
    // The operator is told where the recording ends: the file and its last whole frame.
    QVERIFY(rig.tipTexts().contains(QString::fromUtf8("录制已停止：") + path + QStringLiteral("  ")
                                    + QString::fromUtf8("最后一帧：19")));

    // ... which itself is in progress and not written.
    const QByteArray file = fixture::readFile(path);
    QCOMPARE(file.size(), 40 * kRecordSize);
    QVERIFY(sameRecords(file, sent));
    qint64 last = before;
    for (int off = 0; off < file.size(); off += kRecordSize) {
        const qint64 t = recordTime(file.constData() + off);
        QVERIFY(t >= last && t <= after);
        last = t;
    }
    QCOMPARE(rig.rec->lostPackets(), std::uint64_t(0));
}

void RecorderTest::firstFrameMayLackItsStart()
{
    Rig rig;
    const QString path = m_dir.filePath("midframe.DB");
    QVERIFY(rig.start(path));
    fixture::FrameSpec f;
    f.packets = 4;
    f.serial = 5;
    QByteArray sent = fixture::packet(f, 2) + fixture::packet(f, 3);
    f.serial = 6;
    sent += fixture::frame(f);
    rig.send(sent);
    f.serial = 7;
    rig.send(fixture::packet(f, 0));
    QVERIFY(rig.waitRecorded(7));
    emit rig.info->sigStopSaveFile();
    QVERIFY(sameRecords(fixture::readFile(path), sent));
}

void RecorderTest::stoppedBeforeSecondFrameLeavesEmptyFile()
{
    Rig rig;
    const QString path = m_dir.filePath("empty.DB");
    QVERIFY(rig.start(path));
    fixture::FrameSpec f;
    f.packets = 8;
    rig.send(fixture::frame(f));
    QVERIFY(rig.waitRecorded(8));
    emit rig.info->sigStopSaveFile();
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(QFileInfo(path).size(), qint64(0));
}

void RecorderTest::splitsIntoContinuationFiles_data()
{
    const qint64 frameBytes = 4 * kRecordSize;
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("split");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QList<int>>("framesPerFile");
    QTest::newRow("exactly the split size continues")
        << "run.DB" << 3 * frameBytes << QStringList{"run.DB", "run_1.DB", "run_2.DB", "run_3.DB"}
        << QList<int>{3, 3, 3, 1};
    QTest::newRow("one byte short does not")
        << "a_b.DB" << 3 * frameBytes + 1 << QStringList{"a_b.DB", "a_b_1.DB", "a_b_2.DB"}
        << QList<int>{4, 4, 2};
}

void RecorderTest::splitsIntoContinuationFiles()
{
    QFETCH(QString, name);
    QFETCH(qint64, split);
    QFETCH(QStringList, files);
    QFETCH(QList<int>, framesPerFile);

    QTemporaryDir dir;
    Rig rig(split);
    QVERIFY(rig.start(dir.filePath(name)));
    fixture::FrameSpec base;
    base.packets = 4;
    const auto frames = fixture::sweep(11, 100, 0.0f, 1.0f, base);
    rig.send(fixture::recordingBytes(frames));
    QVERIFY(rig.waitRecorded(44));
    emit rig.info->sigStopSaveFile();

    int frame = 0;
    for (int i = 0; i < files.size(); ++i) {
        const QByteArray bytes = fixture::readFile(dir.filePath(files[i]));
        QCOMPARE(bytes.size(), framesPerFile[i] * 4 * kRecordSize);
        // Each file is a valid recording by itself, continuing where the last ended.
        QVERIFY(sameRecords(bytes, fixture::recordingBytes(frames.mid(frame, framesPerFile[i]))));
        frame += framesPerFile[i];
    }
    QCOMPARE(frame, 10);
    QVERIFY(!QFileInfo::exists(dir.filePath(files.size() > 3 ? "run_4.DB" : "a_b_3.DB")));
}

void RecorderTest::continuationNeverOverwritesAnOlderRecording()
{
    // run_1.DB and run_3.DB are left by an earlier recording.
    QTemporaryDir dir;
    const QByteArray older = "an older recording";
    for (const char* name : {"run_1.DB", "run_3.DB"}) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(older);
    }
    fixture::FrameSpec base;
    base.packets = 4;
    Rig rig(2 * 4 * kRecordSize);
    QVERIFY(rig.start(dir.filePath("run.DB")));
    const auto frames = fixture::sweep(7, 1, 0.0f, 1.0f, base);
    rig.send(fixture::recordingBytes(frames));
    QVERIFY(rig.waitRecorded(28));
    emit rig.info->sigStopSaveFile();

    for (const char* name : {"run_1.DB", "run_3.DB"})
        QCOMPARE(fixture::readFile(dir.filePath(name)), older);
    // Two whole frames a file; the seventh is in progress at the stop.
    const QStringList files{"run.DB", "run_2.DB", "run_4.DB"};
    for (int i = 0; i < files.size(); ++i)
        QVERIFY(sameRecords(fixture::readFile(dir.filePath(files[i])),
                            fixture::recordingBytes(frames.mid(2 * i, 2))));
    const QStringList tips = rig.tipTexts();
    for (const char* name : {"run_2.DB", "run_4.DB"})
        QVERIFY2(tips.contains(QString::fromUtf8("续存文件名已被占用，数据改存到：") + dir.filePath(name)),
                 qPrintable(tips.join('\n')));
}

void RecorderTest::writeErrorEndsTheRecording()
{
    if (!QFileInfo::exists("/dev/full"))
        QSKIP("no /dev/full here");
    Rig rig;
    QVERIFY(rig.start("/dev/full"));
    rig.send(fixture::recordingBytes(fixture::sweep(3)));
    // The first whole frame cannot be written: the recording ends by itself.
    QTRY_COMPARE(rig.info->m_fileStatus(), Status::None);
    QVERIFY(!rig.rec->isRunning() || rig.rec->recordedPackets() <= 6);
    QVERIFY(rig.tipTexts().last().startsWith(QString::fromUtf8("保存数据失败，录制已停止：")));
    // The stop the UI may still send changes nothing more.
    emit rig.info->sigStopSaveFile();
    QCOMPARE(rig.info->m_fileStatus(), Status::None);
}

void RecorderTest::failedWriteLeavesWholeFramesOnly()
{
    // A file limit of two frames and a half: the third frame is cut short by
    // the system and must not stay half-written.
    const qint64 frameBytes = 4 * kRecordSize;
    QTemporaryDir dir;
    const QString path = dir.filePath("full.DB");
    // The limit is set on this process itself, only while the frames are sent.
    struct rlimit old{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
    const struct rlimit cut{rlim_t(2 * frameBytes + frameBytes / 2), old.rlim_max};
    const auto restore = qScopeGuard([&] { setrlimit(RLIMIT_FSIZE, &old); });
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const auto restoreHandler = qScopeGuard([&] { std::signal(SIGXFSZ, oldHandler); });

    Rig rig;
    QVERIFY(rig.start(path));
    QVERIFY(setrlimit(RLIMIT_FSIZE, &cut) == 0);
    fixture::FrameSpec base;
    base.packets = 4;
    const auto frames = fixture::sweep(5, 1, 0.0f, 1.0f, base);
    rig.send(fixture::recordingBytes(frames));
    QTRY_COMPARE(rig.info->m_fileStatus(), Status::None);
    setrlimit(RLIMIT_FSIZE, &old);
    QVERIFY(rig.tipTexts().last().startsWith(QString::fromUtf8("保存数据失败，录制已停止：")));
    QVERIFY(sameRecords(fixture::readFile(path), fixture::recordingBytes(frames.mid(0, 2))));
}

void RecorderTest::unopenableContinuationEndsTheRecording()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    fixture::FrameSpec base;
    base.packets = 4;
    Rig rig(2 * 4 * kRecordSize);
    QVERIFY(rig.start(dir.filePath("sub/run.DB")));
    // The folder goes away under the recording: the open file stays good,
    // but no continuation file can be made there.
    QVERIFY(QDir(dir.path()).rename("sub", "moved"));
    const auto frames = fixture::sweep(5, 1, 0.0f, 1.0f, base);
    rig.send(fixture::recordingBytes(frames));
    QTRY_COMPARE(rig.info->m_fileStatus(), Status::None);
    QVERIFY(rig.tipTexts().last().contains(dir.filePath("sub/run_1.DB")));
    // What was recorded before stays good.
    QVERIFY(sameRecords(fixture::readFile(dir.filePath("moved/run.DB")), fixture::recordingBytes(frames.mid(0, 2))));
}

void RecorderTest::lostPacketsReachTheOperator()
{
    // The recorder writes into a pipe that nobody reads for a while, so it
    // stalls and the ring overtakes it.
    QTemporaryDir dir;
    const QString path = dir.filePath("stalled.DB");
    QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    const auto closeReader = qScopeGuard([&] { ::close(reader); });

    Rig rig;
    QVERIFY(rig.start(path));
    fixture::FrameSpec base;
    base.packets = 4;
    // Three rings' worth of packets.
    const auto frames = fixture::sweep(3 * kRingSlotCount / base.packets, 1, 0.0f, 0.1f, base);
    const QByteArray sent = fixture::recordingBytes(frames);
    rig.send(sent);
    const std::int64_t total = sent.size() / kRecordSize;

    // Drain the pipe until every packet is either recorded or lost.
    std::vector<char> sink(1 << 16);
    QElapsedTimer t;
    t.start();
    while (rig.rec->recordedPackets() + std::int64_t(rig.rec->lostPackets()) < total && t.elapsed() < 20000) {
        if (::read(reader, sink.data(), sink.size()) <= 0)
            QThread::msleep(1);
    }
    const std::uint64_t lost = rig.rec->lostPackets();
    QVERIFY(lost > 0);
    QCOMPARE(rig.rec->recordedPackets() + std::int64_t(lost), total);

    // Once when the loss begins, with the count lost so far ...
    const QString begins = QString::fromUtf8("录制时丢失数据包：");
    QTRY_VERIFY(!rig.tipTexts().filter(begins).isEmpty());
    QCOMPARE(rig.tipTexts().filter(begins).size(), 1);
    const std::uint64_t first = rig.tipTexts().filter(begins).first().mid(begins.size()).toULongLong();
    QVERIFY(first > 0 && first <= lost);

    // ... and the total at the end, after the usual completion tip.
    std::thread drain([&] {
        for (int idle = 0; idle < 200; ++idle) {
            if (::read(reader, sink.data(), sink.size()) > 0)
                idle = 0;
            else
                QThread::msleep(1);
        }
    });
    emit rig.info->sigStopSaveFile();
    drain.join();
    QCOMPARE(rig.tipTexts().last(), QString::fromUtf8("录制结束，共丢失数据包：") + QString::number(lost));
}

void RecorderTest::unopenableFirstFileChangesNothing()
{
    Rig rig;
    const QString path = m_dir.filePath("no/such/folder/run.DB");
    emit rig.info->sigSaveFile(QUrl::fromLocalFile(path).toString());
    QVERIFY(!rig.rec->isRunning());
    QCOMPARE(rig.info->m_fileStatus(), Status::None);
    QCOMPARE(rig.tipTexts().size(), 1);
    QVERIFY(rig.tipTexts().first().contains(path));
}

void RecorderTest::stopWithoutRecordingOnlyTips()
{
    Rig rig;
    ThreadSpy status(rig.info, &InformationCenter::fileStatusChanged);
    emit rig.info->sigStopSaveFile();
    QCOMPARE(rig.tipTexts(), QStringList{QString::fromUtf8("保存数据完成")});
    QCOMPARE(status.count(), 0);
}

void RecorderTest::filmOnlyInPro_data()
{
    QTest::addColumn<User>("user");
    QTest::addColumn<bool>("film");
    QTest::newRow("Pro") << User::Pro << true;
    QTest::newRow("Plus") << User::Plus << false;
    QTest::newRow("Lite") << User::Lite << false;
}

void RecorderTest::filmOnlyInPro()
{
    QFETCH(User, user);
    QFETCH(bool, film);
    QTemporaryDir dir;
    Rig rig(kDefaultSplitSize, user);
    QVERIFY(rig.start(dir.filePath("run.DB")));
    fixture::FrameSpec base;
    base.workCycle = 0.1f;    // one film picture per frame
    const auto frames = fixture::sweep(6, 1, 0.0f, 10.0f, base);
    rig.send(fixture::recordingBytes(frames));
    QVERIFY(rig.waitRecorded(12));
    emit rig.info->sigStopSaveFile();

    const QString mp4 = dir.filePath("run.mp4");
    QCOMPARE(QFileInfo::exists(mp4), film);
    if (!film)
        return;
    // Frames complete on their last packet: six pictures.
    QCOMPARE(rig.rec->film().imagesWritten(), std::int64_t(6));
    QCOMPARE(rig.rec->film().imagesSkipped(), std::int64_t(0));
    cv::VideoCapture cap(mp4.toStdString());
    QVERIFY(cap.isOpened());
    QCOMPARE(int(cap.get(cv::CAP_PROP_FRAME_WIDTH)), 800);
    QCOMPARE(int(cap.get(cv::CAP_PROP_FRAME_HEIGHT)), 800);
    QCOMPARE(cap.get(cv::CAP_PROP_FPS), 30.0);
    QCOMPARE(int(cap.get(cv::CAP_PROP_FOURCC)), cv::VideoWriter::fourcc('m', 'p', '4', 'v'));
    int count = 0;
    cv::Mat m, last;
    while (cap.read(m)) {
        last = m.clone();
        ++count;
    }
    QCOMPARE(count, 6);
    // Corners lie outside the scan circle: the background colour (BGR 41 1d 00).
    const cv::Vec3b corner = last.at<cv::Vec3b>(5, 5);
    QVERIFY(qAbs(corner[0] - 0x41) <= 6 && qAbs(corner[1] - 0x1d) <= 6 && corner[2] <= 6);
    // Straight up, where the first ping looked: its echo in the palette's colour.
    const QRgb echo = SonarPalettes::colour(0, SectorRenderer::level(30000, 0.015, 0.0));
    const cv::Vec3b up = last.at<cv::Vec3b>(100, 399);
    QVERIFY2(qAbs(up[0] - qBlue(echo)) <= 12 && qAbs(up[1] - qGreen(echo)) <= 12 && qAbs(up[2] - qRed(echo)) <= 12,
             qPrintable(QString("%1 %2 %3").arg(up[2]).arg(up[1]).arg(up[0])));
}

// The film is drawn beside the recording, not in its way: held up for three
// rings' worth of packets, it misses them, and the recording misses none.
void RecorderTest::slowFilmNeverCostsTheRecording()
{
    QTemporaryDir dir;
    Rig rig(kDefaultSplitSize, User::Pro);
    auto* held = new HeldFilm(rig.ring, rig.info);
    delete rig.rec;
    rig.rec = held;
    std::unique_lock<std::mutex> hold(held->gate);
    QVERIFY(rig.start(dir.filePath("run.DB")));

    fixture::FrameSpec base;
    base.packets = 100;
    base.workCycle = 0.1f;
    const int frames = 3 * kRingSlotCount / base.packets + 2;
    const auto all = fixture::sweep(frames, 1, 0.0f, 0.9f, base);
    for (int first = 0; first < frames; first += 40) {
        rig.send(fixture::recordingBytes(all.mid(first, 40)));
        // Each burst is recorded before the next comes, while the film stands still.
        QTRY_COMPARE(rig.ring->pending(PacketRing::Recorder), std::uint64_t(0));
    }
    const std::int64_t sent = std::int64_t(frames) * base.packets;
    QVERIFY(rig.waitRecorded(sent));
    QCOMPARE(rig.rec->lostPackets(), std::uint64_t(0));
    hold.unlock();
    emit rig.info->sigStopSaveFile();
    QVERIFY(rig.rec->filmLostPackets() > 0);
    // Every frame but the one in progress, whole.
    QCOMPARE(QFileInfo(dir.filePath("run.DB")).size(), qint64(frames - 1) * base.packets * kRecordSize);
    QVERIFY(QFileInfo::exists(dir.filePath("run.mp4")));
}

QTEST_MAIN(RecorderTest)
#include "test_recorder.moc"
