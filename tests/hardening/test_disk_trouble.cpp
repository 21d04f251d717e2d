// Recording when the disk gives out: a small tmpfs that fills up while the
// whole viewer records the simulated head's stream, a folder that becomes
// read-only while the recorder is between files, and a file name of 250
// characters with spaces and non-Latin letters. The disk cases mount their
// own tmpfs inside a private mount (and network) namespace; where that is not
// allowed they are skipped with a message.
#include <QtTest>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "AppUnderStress.h"
#include "FileSave.h"
#include "Globals.h"
#include "PackageInfo.h"
#include "PacketRing.h"
#include "RecordingIndex.h"
#include "SimProcess.h"

namespace {

const char* kInsideVar = "SONAR_TEST_TMPFS";

// Re-runs `testFunction` of this binary with a fresh tmpfs of `sizeKiB`
// mounted on `dir`, in private mount and network namespaces.
struct Outcome {
    bool unavailable = false;
    int exitCode = -1;
    QString output;
};
Outcome runOnTmpfs(const QString& testFunction, const QString& dir, int sizeKiB)
{
    Outcome o;
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
    if (unshare.isEmpty() || ip.isEmpty()) {
        o.unavailable = true;
        o.output = QStringLiteral("unshare or ip not found: cannot mount a private tmpfs here");
        return o;
    }
    QProcess probe;
    probe.start(unshare, {QStringLiteral("--mount"), QStringLiteral("--net"), QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("mount -t tmpfs -o size=64k tmpfs \"$0\""), dir});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        o.unavailable = true;
        o.output = QStringLiteral("mounting a tmpfs is not allowed here: %1")
                       .arg(QString::fromLocal8Bit(probe.readAllStandardError()).trimmed());
        return o;
    }
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInsideVar), dir);
    env.insert(QStringLiteral("SONAR_IN_NETNS"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(unshare, {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                          QStringLiteral("--net"), QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("\"$0\" link set lo up && mount -t tmpfs -o size=%1k tmpfs \"$1\" && "
                                         "exec \"$2\" \"$3\"").arg(sizeKiB),
                          ip, dir, QCoreApplication::applicationFilePath(), testFunction});
    if (!child.waitForFinished(200000)) {
        child.kill();
        child.waitForFinished(2000);
        o.output = QStringLiteral("timed out:\n") + QString::fromLocal8Bit(child.readAll());
        return o;
    }
    o.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    o.output = QString::fromLocal8Bit(child.readAll());
    return o;
}

QString tmpfsDir()
{
    return qEnvironmentVariable(kInsideVar);
}

// Runs the current test function on a tmpfs; false when the caller is the outer
// process, which has then checked the outcome already.
#define ON_TMPFS(sizeKiB)                                                                            \
    if (tmpfsDir().isEmpty()) {                                                                      \
        QTemporaryDir mountPoint;                                                                    \
        QVERIFY(mountPoint.isValid());                                                               \
        const Outcome r = runOnTmpfs(QString::fromLatin1(QTest::currentTestFunction()), mountPoint.path(), sizeKiB); \
        if (r.unavailable)                                                                           \
            QSKIP(qPrintable(r.output));                                                             \
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));                                             \
        return;                                                                                      \
    }

// Frames of a recording: every one but the first (which may have begun
// mid-frame) must hold its packets 0..n-1 in order, and no record may be cut.
QString wholeFramesProblem(const QStringList& files)
{
    int frames = 0;
    for (const QString& path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read %1").arg(path);
        if (f.size() % recording::kRecordSize)
            return QStringLiteral("%1 ends in a cut record (%2 bytes)").arg(path).arg(f.size());
        QByteArray rec(recording::kRecordSize, 0);
        quint32 serial = 0;
        int expected = 0, seen = 0;
        bool open = false;
        auto close = [&]() -> QString {
            if (open && frames > 1 && seen != expected)
                return QStringLiteral("frame %1 of %2 holds %3 of %4 packets").arg(serial).arg(path).arg(seen).arg(expected);
            return QString();
        };
        while (f.read(rec.data(), rec.size()) == rec.size()) {
            const auto* p = reinterpret_cast<const unsigned char*>(rec.constData());
            const quint32 s = recording::frameSerial(rec.constData());
            if (!open || s != serial) {
                const QString problem = close();
                if (!problem.isEmpty())
                    return problem;
                ++frames;
                serial = s;
                open = true;
                expected = p[18] | (p[19] << 8);
                seen = 0;
            }
            const int k = p[16] | (p[17] << 8);
            if (frames > 1 && k != seen)
                return QStringLiteral("frame %1 of %2: packet %3 where %4 was due").arg(serial).arg(path).arg(k).arg(seen);
            seen = frames > 1 ? seen + 1 : k + 1;
        }
        const QString problem = close();
        if (!problem.isEmpty())
            return problem;
    }
    return frames > 0 ? QString() : QStringLiteral("no frame at all");
}

QByteArray framePacket(quint32 serial, int k, int packets)
{
    QByteArray rec(recording::kRecordSize, '\0');
    packageInfo h;
    h.set_dataWidth(1);
    h.set_numPerRow(1);
    h.set_rowNumPerPack(380);
    h.set_packSerialNum(static_cast<std::uint16_t>(k));
    h.set_packNumPerFrame(static_cast<std::uint16_t>(packets));
    h.set_frameSerialNum(serial);
    h.set_deviceName("BQ7214-DISK");
    h.set_maxDist(10.0f);
    h.set_workCycle(0.02f);
    std::memcpy(rec.data(), h.bytes.data(), packageInfo::kSize);
    return rec;
}

// The recorder alone, fed through the ring as the data receiver feeds it.
struct RecorderRig {
    explicit RecorderRig(qint64 split = recording::kDefaultSplitSize)
    {
        ring = new PacketRing(kSonarPacketLength, kRingSlotCount);
        info = new InformationCenter;
        info->setM_userStatus(InformationCenter::UserStatus::Lite);   // no film: only the .DB matters here
        rec = new FileSave(ring, info, split);
        QObject::connect(info, &InformationCenter::sigTipsCMD, [this](const QString& t) { tips << t; });
    }
    ~RecorderRig()
    {
        delete rec;
        delete info;
        delete ring;
    }
    bool start(const QString& path)
    {
        ring->write(QByteArray(recording::kRecordSize, '\0').constData(), recording::kRecordSize);
        emit info->sigSaveFile(QUrl::fromLocalFile(path).toString());
        if (!rec->isRunning())
            return false;
        // The recorder takes what is written after it synchronised its cursor.
        return AppUnderStress::spinUntil([&] { return ring->pending(PacketRing::Recorder) == 0; }, 5000);
    }
    void sendFrames(quint32 first, int count, int packets = 4)
    {
        for (quint32 f = first; f < first + static_cast<quint32>(count); ++f)
            for (int k = 0; k < packets; ++k)
                ring->write(framePacket(f, k, packets).constData(), recording::kRecordSize);
    }
    bool recording() const { return info->f_fileStatusIsSaving(info->m_fileStatus()); }

    PacketRing* ring;
    InformationCenter* info;
    FileSave* rec;
    QStringList tips;
};

bool sawTip(const QStringList& tips, const QString& part)
{
    for (const QString& t : tips)
        if (t.contains(part))
            return true;
    return false;
}

const QString kStoppedTip = QStringLiteral("保存数据失败，录制已停止：");

} // namespace

class TestDiskTrouble : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registerApplicationTypes(); }

    // The whole viewer records the head's stream onto a 3 MiB tmpfs, which
    // fills within a few seconds. The stream (about 1,100 packets a second)
    // stays one that even the sanitizer builds record without falling a
    // whole ring behind, so every lost packet here is the disk's doing.
    void diskFillsUpWhileRecording()
    {
        ON_TMPFS(3072);
        const QString dir = tmpfsDir();
        SimProcess sim({QStringLiteral("--stream-to"), QStringLiteral("127.0.0.1:5008"), QStringLiteral("--work-cycle"),
                        QStringLiteral("0.02"), QStringLiteral("--bins"), QStringLiteral("4000"),
                        QStringLiteral("--channels"), QStringLiteral("2")});
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        AppUnderStress app;
        QVERIFY(app.load());
        InformationCenter* info = app.info;
        QVERIFY(AppUnderStress::spinUntil([&] { return info->frameSerialNum() > 0; }, 15000));
        app.startHeartbeat();

        const QString path = dir + QStringLiteral("/full.DB");
        emit info->sigSaveFile(QUrl::fromLocalFile(path).toString());
        QVERIFY(info->f_fileStatusIsSaving(info->m_fileStatus()));
        QVERIFY2(AppUnderStress::spinUntil([&] { return !info->f_fileStatusIsSaving(info->m_fileStatus()); }, 30000),
                 "the recording went on with the disk full");
        QVERIFY2(app.sawTip(kStoppedTip), qPrintable(app.tips().join(QStringLiteral(" | "))));
        QVERIFY(QFileInfo(path).size() > 0);
        const QString problem = wholeFramesProblem({path});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        // The viewer goes on showing the stream.
        const quint32 frame = info->frameSerialNum();
        QVERIFY(AppUnderStress::spinUntil([&] { return info->frameSerialNum() > frame + 20; }, 10000));
        QVERIFY2(app.longestStallMs() < 3000, qPrintable(QString::number(app.longestStallMs())));

        // With room made again, the next recording works.
        const QStringList leftovers = QDir(dir).entryList(QDir::Files);
        for (const QString& f : leftovers)
            QFile::remove(dir + QLatin1Char('/') + f);
        const QString again = dir + QStringLiteral("/again.DB");
        emit info->sigSaveFile(QUrl::fromLocalFile(again).toString());
        QVERIFY(info->f_fileStatusIsSaving(info->m_fileStatus()));
        QVERIFY(AppUnderStress::spinUntil([&] { return QFileInfo(again).size() > 0; }, 10000));
        emit info->sigStopSaveFile();
        QVERIFY(wholeFramesProblem({again}).isEmpty());
    }

    // The folder turns read-only (a read-only bind mount over it) between two
    // files of a recording: the open file is finished, the next cannot be made.
    void folderBecomesUnwritable()
    {
        ON_TMPFS(4096);
        const QString dir = tmpfsDir() + QStringLiteral("/rec");
        QVERIFY(QDir().mkpath(dir));
        const int packets = 4;
        RecorderRig rig(3 * packets * recording::kRecordSize);   // a new file every 3 frames
        const QString first = dir + QStringLiteral("/run.DB");
        QVERIFY(rig.start(first));
        rig.sendFrames(1, 2, packets);
        QVERIFY(AppUnderStress::spinUntil([&] { return rig.rec->recordedPackets() == 2 * packets; }, 5000));

        QProcess mount;
        mount.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                           QStringLiteral("mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\""), dir});
        QVERIFY(mount.waitForFinished(10000));
        QVERIFY2(mount.exitCode() == 0, mount.readAllStandardError().constData());
        QFile probe(dir + QStringLiteral("/probe"));
        QVERIFY2(!probe.open(QIODevice::WriteOnly), "the folder is still writable");

        rig.sendFrames(3, 6, packets);
        QVERIFY2(AppUnderStress::spinUntil([&] { return !rig.recording(); }, 10000),
                 "the recording went on without a file");
        QVERIFY2(sawTip(rig.tips, kStoppedTip), qPrintable(rig.tips.join(QStringLiteral(" | "))));
        QVERIFY(sawTip(rig.tips, dir + QStringLiteral("/run_1.DB")));
        // Frames 1 to 3 made it into the first file, whole.
        QCOMPARE(QFileInfo(first).size(), qint64(3 * packets * recording::kRecordSize));
        const QString problem = wholeFramesProblem({first});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/run_1.DB")));
        emit rig.info->sigStopSaveFile();   // what the UI sends afterwards changes nothing
        QVERIFY(!rig.recording());
    }

    // 250 characters, spaces and letters of three scripts; on Linux a name
    // may hold 255 bytes, so the non-Latin letters are few.
    void longNameWithSpacesAndNonLatinLetters()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString stem = QStringLiteral("航 Ölfeld Ωmega ");
        QString name = stem;
        while (name.size() < 247)
            name += QStringLiteral("track ").left(247 - name.size());
        name += QStringLiteral(".DB");
        QCOMPARE(name.size(), 250);
        QVERIFY(name.toUtf8().size() <= 255);
        const QString path = dir.filePath(QStringLiteral("Öl und 航次/") + name);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));

        RecorderRig rig;
        QVERIFY(rig.start(path));
        QVERIFY(sawTip(rig.tips, path));
        rig.sendFrames(1, 4);
        QVERIFY(AppUnderStress::spinUntil([&] { return rig.rec->recordedPackets() == 16; }, 5000));
        AppUnderStress::spinFor(50);
        emit rig.info->sigStopSaveFile();
        // Three frames are whole; the fourth was in progress at the stop.
        QCOMPARE(QFileInfo(path).size(), qint64(3 * 4 * recording::kRecordSize));
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList{name});
        recording::RecordingIndex index;
        QVERIFY(index.build(path));
        QCOMPARE(index.frameCount(), 3);
        QVERIFY(!index.summary().damaged());
    }
};

QTEST_MAIN(TestDiskTrouble)
#include "test_disk_trouble.moc"
