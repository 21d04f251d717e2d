// The command-line tools on good, damaged and missing recordings: what they
// print and their exit codes.
#include "RecordingFixture.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/videoio.hpp>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

const QString kInfo = QStringLiteral(SONAR_DBINFO_PATH);
const QString kConvert = QStringLiteral(SONAR_DB2MP4_PATH);

} // namespace

class ToolsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void infoSummarisesAGoodFile();
    void infoExitCodes_data();
    void infoExitCodes();
    void infoOnOddFiles_data();
    void infoOnOddFiles();
    void infoListsTimeGaps();
    void infoShowsNamesAsPlainText();
    void convertWritesAVideo();
    void convertExitCodes_data();
    void convertExitCodes();
    void installedConverterFindsItsEncoder();

private:
    QTemporaryDir m_dir;
    QString m_good;
    QString m_cut;
    QString m_foreign;
};

void ToolsTest::initTestCase()
{
    fixture::FrameSpec f;
    f.workCycle = 0.1f;
    f.time = 1767225600000;   // 2026-01-01T00:00:00Z
    f.blank = 2;
    f.doaFreq = 30.0f;
    f.doaStop = 150.0f;
    f.maxDist = 25.0f;
    const QByteArray good = fixture::recordingBytes(fixture::sweep(11, 1, 30.0f, 2.0f, f));
    m_good = m_dir.filePath("good.DB");
    QVERIFY(fixture::writeFile(m_good, good));
    m_cut = m_dir.filePath("cut.DB");
    QVERIFY(fixture::writeFile(m_cut, good.left(good.size() - 300)));
    f.name = "OTHER";
    m_foreign = m_dir.filePath("foreign.DB");
    QVERIFY(fixture::writeFile(m_foreign, fixture::recordingBytes(fixture::sweep(5, 1, 0.0f, 2.0f, f))));
}

void ToolsTest::infoSummarisesAGoodFile()
{
    const Run r = run(kInfo, {m_good});
    QCOMPARE(r.exitCode, 0);
    for (const char* line : {"records:    22 of 1016 bytes", "frames:     11 (incomplete: 0)",
                             "2026-01-01 00:00:00.000 UTC .. 2026-01-01 00:00:00.500 UTC (0.500 s)",
                             "device:     RS7214-A", "scan mode:  sector 30 to 150 degrees", "range:      25 m",
                             "check:      OK"})
        QVERIFY2(r.out.contains(QLatin1String(line)), qPrintable(r.out));
    QVERIFY(r.err.isEmpty());
}

void ToolsTest::infoExitCodes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "";
    QTest::newRow("no file") << QStringList{} << 1 << "no file given";
    QTest::newRow("unknown option") << QStringList{"--frobnicate", "x.DB"} << 1 << "frobnicate";
    QTest::newRow("missing") << QStringList{"/nonexistent/x.DB"} << 1 << "cannot read";
    QTest::newRow("cut off") << QStringList{"@cut"} << 2 << "damaged: cut off: 716 bytes";
    QTest::newRow("good and missing") << QStringList{"@good", "/nonexistent/x.DB"} << 1 << "cannot read";
}

void ToolsTest::infoExitCodes()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    args.replaceInStrings("@cut", m_cut);
    args.replaceInStrings("@good", m_good);
    const Run r = run(kInfo, args);
    QCOMPARE(r.exitCode, code);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
}

void ToolsTest::infoOnOddFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QStringList>("out");
    QTest::newRow("random bytes") << "random.DB" << 2 << "not a recording: 3096 of 3096 records are not valid"
                                  << QStringList{"frames:     0", "check:      DAMAGED"};
    QTest::newRow("picture") << "picture.DB" << 2 << "records are not valid" << QStringList{"device:     (none)"};
    QTest::newRow("random records") << "random-records.DB" << 2 << "not a recording: 400 of 400"
                                    << QStringList{"time:       no time stamps"};
    // The summary is the valid part's: 90 of 100 frames, the true times and name.
    QTest::newRow("damaged middle")
        << "damaged-middle.DB" << 2 << "damaged: 20 records with an invalid header, the first at byte 81280"
        << QStringList{"invalid:    20 records, the first at byte 81280", "frames:     90 (incomplete: 0)",
                       "2026-01-01 00:00:00.000 UTC .. 2026-01-01 00:00:04.950 UTC", "device:     RS7214-A",
                       "range:      10 m", "check:      DAMAGED"};
    QTest::newRow("empty") << "empty.DB" << 2 << "damaged: no whole record" << QStringList{"records:    0"};
    QTest::newRow("folder") << "folder.DB" << 1 << "cannot read" << QStringList{};
}

void ToolsTest::infoOnOddFiles()
{
    QFETCH(QString, file);
    QFETCH(int, code);
    QFETCH(QString, err);
    QFETCH(QStringList, out);
    static QTemporaryDir dir;
    static const auto files = fixture::oddFiles(dir.path());
    const Run r = run(kInfo, {QDir(dir.path()).filePath(file)});
    QCOMPARE(r.exitCode, code);
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
    for (const QString& line : out)
        QVERIFY2(r.out.contains(line), qPrintable(r.out));
    // Nothing from invalid records leaks into the summary.
    QVERIFY2(!r.out.contains(QLatin1String("range:      ")) || r.out.contains(QLatin1String("range:      10 m")),
             qPrintable(r.out));
}

void ToolsTest::infoListsTimeGaps()
{
    // 20 frames, then nothing for 122 s, then 20 more.
    fixture::FrameSpec f;
    f.time = 1767225600000;
    auto frames = fixture::sweep(40, 1, 0.0f, 2.0f, f);
    for (int i = 20; i < frames.size(); ++i)
        frames[i].time += 122000;
    const QString path = m_dir.filePath("gap.DB");
    QVERIFY(fixture::writeFile(path, fixture::recordingBytes(frames)));
    const Run r = run(kInfo, {path});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.out.contains("gap:        122.050 s from 2026-01-01 00:00:00.950 UTC (record at byte 40640)"),
             qPrintable(r.out));
    QVERIFY2(r.out.contains("check:      TIME GAPS"), qPrintable(r.out));
    QVERIFY2(r.err.contains("1 time gaps longer than 1 s, the longest 122.050 s"), qPrintable(r.err));
    QVERIFY(run(kInfo, {"--help"}).out.contains("time gaps longer than 1 s"));
    // Quiet mode still says why the exit code is not 0.
    const Run q = run(kInfo, {"-q", path});
    QCOMPARE(q.exitCode, 2);
    QVERIFY(q.out.isEmpty() && q.err.contains("time gaps"));
}

void ToolsTest::infoShowsNamesAsPlainText()
{
    fixture::FrameSpec f;
    f.name = QByteArray("\x1b[31mRS\x07\xe9");
    const QString path = m_dir.filePath("name.DB");
    QVERIFY(fixture::writeFile(path, fixture::recordingBytes(fixture::sweep(3, 1, 0.0f, 2.0f, f))));
    const Run r = run(kInfo, {path});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QLatin1String("device:     \\x1b[31mRS\\x07\\xe9\n")), qPrintable(r.out));
}

void ToolsTest::convertWritesAVideo()
{
    // A folder outside every ANSI code page: the film is still written, and
    // its path printed whole.
    const QString folder = QString::fromUtf8("out dir 录像 Ωμέγα");
    const QString out = m_dir.filePath(folder + "/video.mp4");
    QVERIFY(QDir(m_dir.path()).mkdir(folder));
    const Run r = run(kConvert, {"-o", out, m_good});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains("10 frames"));
    QVERIFY2(r.out.contains(folder), qPrintable(r.out));
    cv::VideoCapture cap(out.toUtf8().toStdString());
    QVERIFY(cap.isOpened());
    QCOMPARE(int(cap.get(cv::CAP_PROP_FRAME_WIDTH)), 800);
    int frames = 0;
    cv::Mat m;
    while (cap.read(m))
        ++frames;
    QCOMPARE(frames, 10);   // the first frame shows the new scan range
}

void ToolsTest::convertExitCodes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "";
    QTest::newRow("no file") << QStringList{} << 1 << "no file given";
    QTest::newRow("bad palette") << QStringList{"--palette", "9", "@good"} << 1 << "--palette";
    QTest::newRow("missing") << QStringList{"@good", "/nonexistent/x.DB"} << 2 << "/nonexistent/x.DB: cannot read";
    QTest::newRow("cut off") << QStringList{"@cut"} << 2 << "--force";
    QTest::newRow("cut off, forced") << QStringList{"--force", "-o", "@dir/forced.mp4", "@cut"} << 0 << "converting the readable part";
    QTest::newRow("video cannot be made") << QStringList{"-o", "/nonexistent/dir/v.mp4", "@good"} << 3 << "cannot create the video";
    QTest::newRow("only foreign heads") << QStringList{"-o", "@dir/f.mp4", "@foreign"} << 4 << "--all-devices";
    QTest::newRow("foreign heads admitted") << QStringList{"--all-devices", "-o", "@dir/f.mp4", "@foreign"} << 0 << "";
}

void ToolsTest::convertExitCodes()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    args.replaceInStrings("@cut", m_cut);
    args.replaceInStrings("@good", m_good);
    args.replaceInStrings("@foreign", m_foreign);
    args.replaceInStrings("@dir", m_dir.path());
    const Run r = run(kConvert, args);
    QCOMPARE(r.exitCode, code);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
}

// The encoder is a module loaded on first use: an installed converter finds
// it where the installation put it (not in the build tree), and one whose
// module is missing says so.
void ToolsTest::installedConverterFindsItsEncoder()
{
    QTemporaryDir prefix;
    const Run install = run(QStringLiteral("cmake"), {"--install", SONAR_BUILD_DIR, "--prefix", prefix.path()});
    if (install.exitCode != 0)
        QSKIP(qPrintable("cmake --install failed here: " + install.out + install.err));
    const QString tool = prefix.filePath("bin/sonar-db2mp4");
    QVERIFY(QFileInfo::exists(tool));

    const QString video = m_dir.filePath("installed.mp4");
    Run r = run(tool, {"-q", "-o", video, m_good});
    QCOMPARE(r.exitCode, 0);
    cv::VideoCapture cap(video.toStdString());
    QVERIFY(cap.isOpened());
    QCOMPARE(int(cap.get(cv::CAP_PROP_FRAME_WIDTH)), 800);

    QDirIterator modules(prefix.path(), {"sonar-video*"}, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(modules.hasNext());
    while (modules.hasNext())
        QVERIFY(QFile::remove(modules.next()));
    r = run(tool, {"-q", "-o", m_dir.filePath("none.mp4"), m_good});
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains("cannot load the MP4 encoder module"), qPrintable(r.err));
}

QTEST_GUILESS_MAIN(ToolsTest)
#include "test_tools.moc"
