// DB-to-MP4 conversion: the sector mask, the conversion core, and the
// window's path through the processing loop with its progress, end, abort
// and failure reports. Videos are read back with OpenCV.
#include "RecordingFixture.h"

#include "DbToMp4.h"
#include "Globals.h"
#include "InformationCenter.h"
#include "Mp4Film.h"
#include "PacketRing.h"
#include "Processing.h"

#include "ThreadSpy.h"
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <cmath>

#include <opencv2/videoio.hpp>

using namespace recording;

namespace {

// The defaults double as the result for a file that cannot be opened, so a missing video reads as
// zero frames of size 0 x 0.
struct Video {
    int frames = 0;
    int width = 0;
    int height = 0;
    int fourcc = 0;
    double fps = 0.0;
    cv::Mat last;
};

// Decodes the file to its end and counts the pictures that really come out, so the count does not
// rest on what the container states.
Video readVideo(const QString& path)
{
    Video v;
    cv::VideoCapture cap(path.toStdString());
    if (!cap.isOpened())
        return v;
    v.width = int(cap.get(cv::CAP_PROP_FRAME_WIDTH));
    v.height = int(cap.get(cv::CAP_PROP_FRAME_HEIGHT));
    v.fourcc = int(cap.get(cv::CAP_PROP_FOURCC));
    v.fps = cap.get(cv::CAP_PROP_FPS);
    cv::Mat m;
    while (cap.read(m)) {
        // Assigning a cv::Mat shares its pixels, and the next read may write into the same buffer,
        // so the last picture needs its own copy.
        v.last = m.clone();
        ++v.frames;
    }
    return v;
}

// Colour of the video at a bearing (0 = up) and distance from the centre.
cv::Vec3b videoPixel(const cv::Mat& m, double bearing, double r)
{
    // 399.5 is the middle of pixels 0 to 799. Bearing 90 at distance 300 gives x = 399.5 + 300,
    // rounded to 700, on the middle row. The distance must stay below 400, as the pixel access is
    // not range-checked in release builds.
    const int x = int(std::lround(399.5 + r * std::sin(bearing * M_PI / 180.0)));
    const int y = int(std::lround(399.5 - r * std::cos(bearing * M_PI / 180.0)));
    return m.at<cv::Vec3b>(y, x);
}

bool isBackground(const cv::Vec3b& bgr)
{
    // OpenCV delivers blue, green, red. The margin of 8 absorbs the loss of video coding: blue 57
    // to 73, green 21 to 37, red 0 to 8.
    return qAbs(bgr[0] - 0x41) <= 8 && qAbs(bgr[1] - 0x1d) <= 8 && bgr[2] <= 8;
}

// A full turn of frames, 6 degrees apart; 5 frames per picture (cycle 0.02 s).
QVector<fixture::FrameSpec> turn(std::uint32_t first, int count = 30)
{
    fixture::FrameSpec f;
    f.workCycle = 0.02f;
    // Bearings start at 0 whatever the first serial is; 30 frames reach 174 degrees, so bearing 90
    // is among them.
    return fixture::sweep(count, first, 0.0f, 6.0f, f);
}

// Stands in for the window: requests go out as signals of the information centre, and three spies
// collect what the processing thread reports. The rig owns all six objects.
struct WindowRig {
    WindowRig()
    {
        ring = new PacketRing(kSonarPacketLength, kRingSlotCount);
        info = new InformationCenter;
        proc = new Processing(ring, info);
        // The spies are connected before the processing starts, so that no early report is missed.
        ratios = new ThreadSpy(info, &InformationCenter::sigDBToMP4ChangedRatio);
        tips = new ThreadSpy(info, &InformationCenter::sigTipsCMD);
        busy = new ThreadSpy(info, &InformationCenter::isDBToMP4Changed);
        proc->start();
    }
    ~WindowRig()
    {
        // The processing must stop before anything it uses goes away. The spies and the processing
        // are then deleted before the centre and the ring they were built on.
        proc->stop();
        delete busy;
        delete tips;
        delete ratios;
        delete proc;
        delete info;
        delete ring;
    }
    void convert(const QStringList& paths)
    {
        QStringList urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p).toString();
        // Paths travel as file URLs in string form. An empty list is sent too, which the failure
        // test relies on.
        emit info->sigDBToMP4(urls);
    }
    QList<double> ratioValues()
    {
        QList<double> out;
        // The spy's begin() delivers queued emissions before the loop starts, while its end() does
        // not, so the list cannot grow between the two calls and leave the first iterator stale.
        for (const auto& a : *ratios)
            out << a.at(0).toDouble();
        return out;
    }
    QString lastTip() { return tips->isEmpty() ? QString() : tips->last().at(0).toString(); }

    PacketRing* ring;
    InformationCenter* info;
    Processing* proc;
    ThreadSpy<double>* ratios;
    ThreadSpy<QString>* tips;
    ThreadSpy<>* busy;
};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Tests without such a partner run once.
class ConversionTest : public QObject {
    Q_OBJECT
private slots:
    void fastMaskMatchesPainterMask_data();
    void fastMaskMatchesPainterMask();
    void echoPathMatchesRendererPicture_data();
    void echoPathMatchesRendererPicture();
    void recordingAndContinuationMakeOneVideo();
    void failuresReleaseTheFreezeLayer_data();
    void failuresReleaseTheFreezeLayer();
    void abortStopsAndReports();
    void sectorVideoIsMaskedToTheSector();
    void damagedRecordingConverts();
    void foreignDevicesAreNotDrawn();

private:
    // Shared by the tests that use it, so each must pick its own file names; the folder is removed
    // with the test object.
    QTemporaryDir m_dir;
};

void ConversionTest::fastMaskMatchesPainterMask_data()
{
    QTest::addColumn<double>("span");
    QTest::newRow("full circle") << 360.0;
    QTest::newRow("120 degrees") << 120.0;
    QTest::newRow("odd span") << 37.5;
    QTest::newRow("nothing") << 0.0;
}

// Takes the painter-made mask as the reference and measures the largest difference in any colour
// channel over the whole picture.
void ConversionTest::fastMaskMatchesPainterMask()
{
    QFETCH(double, span);
    QImage picture(800, 800, QImage::Format_RGB32);
    // Neighbouring pixels differ, so a mask that shifts the picture or swaps channels shows up as
    // a large difference.
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 800; ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    const QImage reference = maskToSector(picture, span).convertToFormat(QImage::Format_RGB32);
    const SectorMask mask = SectorMask::build(800, 800, span);
    std::vector<std::uint8_t> bgr(800 * 800 * 3);
    mask.apply(picture, mp4::kBackground, bgr.data());
    int worst = 0;
    for (int y = 0; y < 800; ++y) {
        for (int x = 0; x < 800; ++x) {
            const QRgb r = reference.pixel(x, y);
            // The output is packed blue, green, red without row padding: pixel (2, 1) starts at
            // byte (800 + 2) * 3 = 2406.
            const std::uint8_t* p = &bgr[(std::size_t(y) * 800 + std::size_t(x)) * 3];
            worst = std::max({worst, qAbs(p[0] - qBlue(r)), qAbs(p[1] - qGreen(r)), qAbs(p[2] - qRed(r))});
        }
    }
    QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));
    // Outside the circle always the background; straight up inside unless the span is empty.
    QCOMPARE(reference.pixel(2, 2) & 0xffffff, mp4::kBackground & 0xffffff);
    // The source pixel here is red 143, green 100, blue 220. It must come through unchanged for a
    // positive span and be replaced for span 0.
    QCOMPARE(reference.pixel(399, 100) == picture.pixel(399, 100), span > 0.0);
}

void ConversionTest::echoPathMatchesRendererPicture_data()
{
    QTest::addColumn<double>("gamma");
    QTest::addColumn<int>("palette");
    QTest::addColumn<bool>("mirrorHor");
    QTest::addColumn<bool>("mirrorVec");
    QTest::addColumn<double>("gain");
    QTest::addColumn<double>("span");
    QTest::newRow("defaults") << 1.0 << 0 << false << false << 1.0 << 360.0;
    QTest::newRow("gamma, palette 3") << 2.0 << 3 << false << false << 1.0 << 360.0;
    QTest::newRow("mirrored both ways") << 0.7 << 5 << true << true << 1.0 << 360.0;
    QTest::newRow("mirrored left-right, sector") << 1.0 << 1 << true << false << 1.0 << 120.0;
    QTest::newRow("playback gain") << 1.0 << 2 << false << true << 2.0 << 200.0;
    QTest::newRow("unknown palette") << 1.0 << 7 << false << false << 1.0 << 360.0;
}

// Colours the same echoes by two routes, through a finished picture and straight from the
// accumulation buffer, and demands identical bytes, with no tolerance.
void ConversionTest::echoPathMatchesRendererPicture()
{
    QFETCH(double, gamma);
    QFETCH(int, palette);
    QFETCH(bool, mirrorHor);
    QFETCH(bool, mirrorVec);
    QFETCH(double, gain);
    QFETCH(double, span);
    SectorRenderer renderer;
    std::uint16_t* acc = renderer.accumulation();
    // A repeatable pattern spread over the 16-bit range: pixel 801 gets 801 * 7919 + 31, whose low
    // 16 bits are 51694. The unsigned factor keeps a large product's wrap well defined.
    for (int i = 0; i < SectorRenderer::kPixels; ++i)
        acc[i] = std::uint16_t((i * 7919u + (i / 800) * 31u) & 0xffff);
    PictureSettings s;
    s.targetGamma = gamma;
    s.switchColor = palette;
    s.mirrorHor = mirrorHor;
    s.mirrorVec = mirrorVec;
    // The exact comparison is fine because the gain comes unchanged from the literals in the data
    // rows.
    s.applyPlaybackGain = gain != 1.0;
    s.playbackGain = gain;

    const SectorMask mask = SectorMask::build(800, 800, span);
    std::vector<std::uint8_t> viaPicture(800 * 800 * 3), direct(800 * 800 * 3);
    mask.apply(renderer.picture(s), mp4::kBackground, viaPicture.data());
    EchoColours colours;
    colours.update(s);
    // The mirror flags are passed separately here, whereas the other route takes them from the
    // settings.
    mask.applyEchoes(renderer.accumulation(), colours, mirrorHor, mirrorVec, mp4::kBackground, direct.data());
    QVERIFY(viaPicture == direct);
}

void ConversionTest::recordingAndContinuationMakeOneVideo()
{
    QTemporaryDir dir;
    const QString first = dir.filePath("run.DB");
    const QString second = dir.filePath("run_1.DB");
    QVERIFY(fixture::writeFile(first, fixture::recordingBytes(turn(1))));
    // Serials 31 to 60 carry on from the first file's 1 to 30.
    QVERIFY(fixture::writeFile(second, fixture::recordingBytes(turn(31))));

    WindowRig rig;
    rig.convert({first, second});
    // Checked without waiting: the busy flag must already be up when the request signal returns.
    QVERIFY(rig.info->isDBToMP4());
    QTRY_VERIFY_WITH_TIMEOUT(!rig.info->isDBToMP4(), 30000);
    QCOMPARE(rig.lastTip(), QString::fromUtf8("DB 转 MP4 结束"));
    QVERIFY(rig.tips->at(0).at(0).toString() == QString::fromUtf8("DB 转 MP4 开始"));
    QVERIFY(!rig.proc->isConverting());

    const QList<double> ratios = rig.ratioValues();
    QVERIFY(ratios.size() >= 12);
    for (int i = 1; i < ratios.size(); ++i)
        QVERIFY(ratios[i] >= ratios[i - 1]);
    QCOMPARE(ratios.last(), 1.0);
    // An early first report shows that progress comes during the work and not just at its end.
    QVERIFY(ratios.first() < 0.2);

    // 60 frames, 5 per picture: 12 pictures, in one video named after the first file.
    QVERIFY(!QFileInfo::exists(dir.filePath("run_1.mp4")));
    const Video v = readVideo(dir.filePath("run.mp4"));
    QCOMPARE(v.frames, 12);
    QCOMPARE(v.width, 800);
    QCOMPARE(v.height, 800);
    QCOMPARE(v.fps, 30.0);
    QCOMPARE(v.fourcc, cv::VideoWriter::fourcc('m', 'p', '4', 'v'));
    QVERIFY(isBackground(v.last.at<cv::Vec3b>(3, 3)));
    QVERIFY(!isBackground(videoPixel(v.last, 90.0, 300.0)));
}

void ConversionTest::failuresReleaseTheFreezeLayer_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("tip");
    QTest::newRow("empty list") << "empty" << QString::fromUtf8("DB 文件列表为空，无法转换");
    QTest::newRow("missing file") << "missing" << QString::fromUtf8("打开 DB 文件失败：");
    QTest::newRow("video cannot be made") << "video" << QString::fromUtf8("无法创建 MP4 文件：");
}

// Whatever goes wrong, the busy flag must fall again and the progress must end at 1.0, with a tip
// that tells why. The kind "empty" leaves the list empty.
void ConversionTest::failuresReleaseTheFreezeLayer()
{
    QFETCH(QString, kind);
    QFETCH(QString, tip);
    QTemporaryDir dir;
    const QString good = dir.filePath("good.DB");
    QVERIFY(fixture::writeFile(good, fixture::recordingBytes(turn(1, 10))));
    QStringList files;
    if (kind == "missing")
        files = {good, dir.filePath("missing.DB")};
    if (kind == "video") {
        files = {good};
        QVERIFY(QDir(dir.path()).mkdir("good.mp4"));   // the video's name is taken by a folder
    }

    WindowRig rig;
    rig.convert(files);
    // Two changes, on and off, are expected even for the empty list, so waiting for the flag to be
    // down would not be enough: it is down before the start as well.
    QTRY_VERIFY_WITH_TIMEOUT(rig.busy->count() == 2, 20000);
    QVERIFY(!rig.info->isDBToMP4());
    QVERIFY(!rig.proc->isConverting());
    QCOMPARE(rig.ratioValues().last(), 1.0);
    QVERIFY2(rig.lastTip().startsWith(tip), qPrintable(rig.lastTip()));
    if (kind == "missing") {
        // The good file comes first in the list, yet the tip must name the one that failed.
        QVERIFY(rig.lastTip().endsWith("missing.DB"));
        QVERIFY(!QFileInfo::exists(dir.filePath("good.mp4")));   // nothing half-made
    }
}

void ConversionTest::abortStopsAndReports()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("long.DB");
    fixture::FrameSpec f;
    f.workCycle = 0.1f;   // one picture per frame: long enough to stop halfway
    QVERIFY(fixture::writeFile(path, fixture::recordingBytes(fixture::sweep(3000, 1, 0.0f, 1.0f, f))));

    WindowRig rig;
    rig.convert({path});
    // Three reports prove that the conversion is under way before it is stopped.
    QTRY_VERIFY_WITH_TIMEOUT(rig.ratios->count() >= 3, 20000);
    emit rig.info->sigStopDBToMP4();
    // No event loop runs between the signal and these checks, so the stop must be complete when
    // the signal returns.
    QVERIFY(!rig.info->isDBToMP4());
    QVERIFY(!rig.proc->isConverting());
    QCOMPARE(rig.ratioValues().last(), 1.0);
    QCOMPARE(rig.lastTip(), QString::fromUtf8("DB 转 MP4 中断"));
    // The count is taken after queued reports are delivered; a later rise would mean that the
    // conversion still reports after its abort.
    const int count = rig.ratios->count();
    QTest::qWait(100);
    QCOMPARE(rig.ratios->count(), count);
    // What was written so far is a playable video.
    const Video v = readVideo(dir.filePath("long.mp4"));
    QVERIFY(v.frames >= 1 && v.frames < 3000);
}

void ConversionTest::sectorVideoIsMaskedToTheSector()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sector.DB");
    fixture::FrameSpec f;
    f.workCycle = 0.1f;
    f.blank = 2;
    f.doaFreq = 30.0f;
    f.doaStop = 150.0f;
    // 121 frames in steps of one degree run from 30 to 150, both ends included.
    QVERIFY(fixture::writeFile(path, fixture::recordingBytes(fixture::sweep(121, 1, 30.0f, 1.0f, f))));

    // Inline mode with runToEnd() needs no window or processing loop, so the results can be
    // checked directly afterwards.
    DbToMp4 conv(Mp4Writer::Mode::Inline);
    int mirrorCalls = 0;
    conv.setSectorPictureHandler([&] { ++mirrorCalls; });
    QVERIFY(conv.start({path}));
    QCOMPARE(conv.runToEnd(), DbToMp4::State::Finished);
    QCOMPARE(conv.ratio(), 1.0);
    // The first frame shows the new scan range and is not drawn.
    QCOMPARE(conv.videoFrames(), std::int64_t(120));
    QCOMPARE(mirrorCalls, 120);

    const Video v = readVideo(dir.filePath("sector.mp4"));
    QCOMPARE(v.frames, 120);
    // The sector 30..150 is turned to point up: 60 degrees either side of up.
    QVERIFY(!isBackground(videoPixel(v.last, 0.0, 300.0)));
    // The sector's middle, 90, now points up, so 50 in the video is recorded bearing 140, while 90
    // in the video would be 180, outside the scan.
    QVERIFY(!isBackground(videoPixel(v.last, 50.0, 300.0)));
    QVERIFY(isBackground(videoPixel(v.last, 90.0, 300.0)));
    QVERIFY(isBackground(videoPixel(v.last, 180.0, 300.0)));
}

void ConversionTest::damagedRecordingConverts()
{
    QByteArray bytes = fixture::recordingBytes(turn(1, 40));
    // Overwrites records 5 to 8. With two records per frame this hits the second half of frame 3,
    // all of frame 4 and the first half of frame 5.
    for (int i = 5 * kRecordSize; i < 9 * kRecordSize; ++i)
        bytes[i] = char((i * 104729) & 0xff);
    bytes[30 * kRecordSize + 1] = 4;
    // Cuts into the last record, so the file does not end on a record boundary.
    bytes.chop(777);
    const QString path = m_dir.filePath("damaged.DB");
    QVERIFY(fixture::writeFile(path, bytes));

    DbToMp4 conv(Mp4Writer::Mode::Inline);
    QList<double> ratios;
    conv.setProgressHandler([&](double r) { ratios << r; });
    QVERIFY(conv.start({path}));
    QCOMPARE(conv.runToEnd(), DbToMp4::State::Finished);
    // Damaged and cut-off bytes count as processed too; otherwise the progress would stop short of
    // the end.
    QCOMPARE(conv.processedBytes(), conv.totalBytes());
    // Undamaged, 40 frames at five per picture would give 8 pictures; half of them is the least
    // accepted.
    QVERIFY(conv.videoFrames() >= 4);
    QVERIFY(!ratios.isEmpty() && ratios.last() <= 1.0);
    QCOMPARE(readVideo(m_dir.filePath("damaged.mp4")).frames, int(conv.videoFrames()));
}

void ConversionTest::foreignDevicesAreNotDrawn()
{
    fixture::FrameSpec f;
    f.name = "OTHER-HEAD";
    f.workCycle = 0.1f;
    const QString path = m_dir.filePath("foreign.DB");
    QVERIFY(fixture::writeFile(path, fixture::recordingBytes(fixture::sweep(10, 1, 0.0f, 1.0f, f))));

    DbToMp4 conv(Mp4Writer::Mode::Inline);
    QVERIFY(conv.start({path}));
    // A recording with nothing to draw still finishes normally; it just leaves no video behind.
    QCOMPARE(conv.runToEnd(), DbToMp4::State::Finished);
    QCOMPARE(conv.videoFrames(), std::int64_t(0));
    QCOMPARE(conv.framesDropped(), std::int64_t(10));
    QVERIFY(!QFileInfo::exists(m_dir.filePath("foreign.mp4")));

    // With every device admitted (user mode Plus) they are.
    conv.setFrameFilter([](const packageInfo&) { return true; });
    // The same converter runs again on the same file, so start() has to work after a finished run.
    QVERIFY(conv.start({path}));
    QCOMPARE(conv.runToEnd(), DbToMp4::State::Finished);
    QCOMPARE(conv.videoFrames(), std::int64_t(10));
}

// Supplies the application object whose event queue the spies and the timed waits depend on.
QTEST_MAIN(ConversionTest)
#include "test_conversion.moc"
