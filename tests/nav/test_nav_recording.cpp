// The .nav beside the recording: written while recording from the live
// source (the simulated head's vehicle on loopback), one per file of a split
// recording, replacing an older one of the same name; and replayed into the
// shared state in step with the pings when the recording plays.
#include "RecordingFixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QUrl>
#include <QtTest>

#include "FileSave.h"
#include "Globals.h"
#include "InformationCenter.h"
#include "IsolatedSettings.h"
#include "NavFile.h"
#include "NavState.h"
#include "NavigationCenter.h"
#include "PacketRing.h"
#include "Processing.h"
#include "SimProcess.h"
#include "ThreadSpy.h"

using namespace recording;

namespace {

constexpr qint64 kT0 = 1767225600000;   // 2026-01-01T00:00:00Z

int freeUdpPort()
{
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
}

std::string withSum(const std::string& body) { return NmeaParser::withChecksum(body); }

QList<navfile::Line> navLines(const QString& path)
{
    std::vector<navfile::Line> lines;
    std::size_t bad = 0;
    if (!navfile::readFile(toFsPath(path), lines, &bad) || bad)
        return {};
    return QList<navfile::Line>(lines.begin(), lines.end());
}

} // namespace

class TestNavRecording : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { g_packetLength = kSonarPacketLength; }
    void init() { navState().clear(); }
    void writtenBesideEachFile();
    void replayedInStep();
};

void TestNavRecording::writtenBesideEachFile()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("run.DB"));
    // An older recording's .nav of the same name is not this one's.
    QVERIFY(fixture::writeFile(dir.filePath(QStringLiteral("run.nav")), "1 $GPHDT,1.0,T\n"));

    NavigationCenter nav(nullptr, false);
    const int port = freeUdpPort();
    nav.setUdpPort(port);
    QTRY_VERIFY(nav.udpListening());
    SimProcess sim({"--nmea-to", QStringLiteral("127.0.0.1:%1").arg(port), "--nmea-rate", "20", "--nmea-garbage"});
    QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(nav.receivedSentences() > 0, 10000);

    // Splits after 30 records: three files of 16, 16 and 8 frames.
    PacketRing ring(kSonarPacketLength, kRingSlotCount);
    PacketRing* ringPtr = &ring;
    InformationCenter info;
    InformationCenter* infoPtr = &info;
    FileSave rec(ringPtr, infoPtr, 30 * kRecordSize);
    ring.write(QByteArray(kRecordSize, '\0').constData(), kRecordSize);
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
    emit info.sigSaveFile(QUrl::fromLocalFile(first).toString());
    QVERIFY(rec.isRunning());
    QTRY_COMPARE(ring.pending(PacketRing::Recorder), 0);
    fixture::FrameSpec base;
    base.workCycle = 0.1f;
    const auto frames = fixture::sweep(40, 1, 0.0f, 1.0f, base);
    auto send = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const QByteArray bytes = fixture::frame(frames[i]);
            for (int off = 0; off < bytes.size(); off += kRecordSize)
                ring.write(bytes.constData() + off, kRecordSize);
        }
    };
    // Time passes in each file, so that each gets sentences of its own.
    QTest::qWait(600);
    send(0, 16);
    QTest::qWait(600);
    send(16, 32);
    QTest::qWait(600);
    send(32, 40);
    QTest::qWait(300);
    emit info.sigStopSaveFile();
    const qint64 endMs = QDateTime::currentMSecsSinceEpoch();

    const QString second = continuationName(first, 1);
    const QStringList dbs = {first, second, continuationName(second, 2)};
    qint64 last = 0;
    std::uint64_t total = 0;
    for (const QString& db : dbs) {
        QVERIFY2(QFileInfo::exists(db), qPrintable(db));
        const QString navName = fromFsPath(navfile::navPathFor(toFsPath(db)));
        const QList<navfile::Line> lines = navLines(navName);
        QVERIFY2(lines.size() >= 5, qPrintable(QStringLiteral("%1: %2 lines").arg(navName).arg(lines.size())));
        NmeaParser parser;
        int good = 0;
        for (const navfile::Line& l : lines) {
            // In time order across the files, within the recording's time.
            QVERIFY(l.ms >= last);
            QVERIFY(l.ms >= startMs && l.ms <= endMs);
            last = l.ms;
            QVERIFY(navfile::worthKeeping(l.text));
            const auto r = parser.parse(l.text);
            good += r.kind == NmeaParser::Result::Kind::Heading || r.kind == NmeaParser::Result::Kind::Position;
        }
        // Sentences as received: the broken ones the head mixes in are there too.
        QVERIFY(good > 0);
        QVERIFY(parser.rejectedTotal() > 0);
        total += std::uint64_t(lines.size());
    }
    QCOMPARE(total, rec.navLinesWritten());
    QVERIFY(!QFileInfo::exists(continuationName(second, 3)));
    QVERIFY(!nmeaTap().listening());
}

void TestNavRecording::replayedInStep()
{
    QTemporaryDir dir;
    // 100 pings 50 ms apart from t0, one picture each.
    fixture::FrameSpec base;
    base.workCycle = 0.1f;
    base.time = kT0;
    const QString db = dir.filePath(QStringLiteral("play.DB"));
    QVERIFY(fixture::writeFile(db, fixture::recordingBytes(fixture::sweep(100, 1, 0.0f, 3.6f, base))));
    // The same pings without a .nav, the head's own header fields filled in.
    const QString plain = dir.filePath(QStringLiteral("plain.DB"));
    QByteArray withFields = fixture::readFile(db);
    for (qsizetype off = 0; off + qsizetype(kRecordSize) <= withFields.size(); off += kRecordSize) {
        auto* r = reinterpret_cast<unsigned char*>(withFields.data() + off);
        le::write<float>(r, 88, 42.0f);    // yaw
        le::write<float>(r, 76, 59.9f);    // latitude
        le::write<float>(r, 72, 10.7f);    // longitude
    }
    QVERIFY(fixture::writeFile(plain, withFields));
    // A heading every 100 ms: 10 degrees for every 100 ms since t0 - 1 s; a position once.
    QByteArray nav;
    std::vector<std::pair<qint64, double>> headings;
    for (qint64 t = kT0 - 1000; t <= kT0 + 6000; t += 100) {
        const double h = std::fmod(double(t - (kT0 - 1000)) / 10.0, 360.0);
        headings.emplace_back(t, h);
        nav += QByteArray::number(t) + ' ' + QByteArray::fromStdString(withSum("GPHDT," + std::to_string(h).substr(0, 5) + ",T")) + '\n';
    }
    nav += QByteArray::number(kT0 + 20) + ' '
           + QByteArray::fromStdString(withSum("GPGLL,5954.000,N,01042.000,E,000000,A")) + '\n';
    QVERIFY(fixture::writeFile(dir.filePath(QStringLiteral("play.nav")), nav));
    // The heading the .nav gives at time t: the last sentence not after it.
    auto expected = [&](qint64 t) {
        std::pair<qint64, double> e{0, -1.0};
        for (const auto& h : headings)
            if (h.first <= t)
                e = h;
        return e;
    };

    PacketRing ring(kSonarPacketLength, kRingSlotCount);
    PacketRing* ringPtr = &ring;
    InformationCenter info;
    InformationCenter* infoPtr = &info;
    Processing proc(ringPtr, infoPtr);
    ThreadSpy<QvForwardSDK::packageInfo> headers(&proc, &Processing::sig_packageInfo);
    ThreadSpy<QString> tips(&info, &InformationCenter::sigTipsCMD);
    proc.start();
    NavigationCenter center(nullptr, false);

    // Live state from before is not the recording's.
    navState().setHeading(200.0, false, QDateTime::currentMSecsSinceEpoch());
    emit info.sigReadFile(QUrl::fromLocalFile(db).toString());
    QTRY_VERIFY(headers.count() >= 20);
    QVERIFY(navsources::replaying());
    auto checkInStep = [&](qint64* shownOut) {
        emit info.sigPause(true);
        // Settled: nothing more is shown.
        int seen = -1;
        while (seen != headers.count()) {
            seen = headers.count();
            QTest::qWait(300);
        }
        const qint64 shown = headers.last().at(0).value<QvForwardSDK::packageInfo>().recordTime();
        const NavState::Snapshot s = navState().snapshot();
        const auto e = expected(shown);
        QVERIFY(s.hasHeading);
        QCOMPARE(s.headingAtMs, e.first);
        QVERIFY2(std::fabs(s.heading - e.second) < 0.01, qPrintable(QStringLiteral("%1 vs %2").arg(s.heading).arg(e.second)));
        QCOMPARE(navsources::replayNow(), shown);
        QVERIFY(s.headingFresh(shown));
        center.refresh();
        QCOMPARE(center.nowMs(), shown);
        QCOMPARE(center.headingSource(), NavigationCenter::tr("录制文件"));
        QVERIFY(!center.headingStale());
        *shownOut = shown;
    };
    qint64 firstStop = 0;
    checkInStep(&firstStop);
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY(navState().snapshot().hasPosition);
    // Back to an earlier frame: the state goes back with it.
    proc.requestGoto(3);
    QTest::qWait(300);
    emit info.sigPause(false);
    QTest::qWait(200);
    qint64 secondStop = 0;
    checkInStep(&secondStop);
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(secondStop < firstStop, qPrintable(QStringLiteral("%1 %2").arg(secondStop).arg(firstStop)));
    const auto& told = tips.calls();
    QVERIFY(std::any_of(told.begin(), told.end(), [](const QList<QVariant>& a) {
        return a.at(0).toString().contains(QLatin1String("play.nav"));
    }));

    // The end of the playback clears it.
    emit info.sigStopReadFile();
    QTRY_VERIFY(!navsources::replaying());
    QVERIFY(!navState().snapshot().hasHeading);
    // A recording without .nav: its header fields, dated by the records,
    // whatever live source is set.
    center.setUdpPort(freeUdpPort());
    QVERIFY(!navsources::headerAllowed());
    const int before = headers.count();
    emit info.sigReadFile(QUrl::fromLocalFile(plain).toString());
    QTRY_VERIFY(headers.count() >= before + 10);
    const NavState::Snapshot fromHeader = navState().snapshot();
    QVERIFY(fromHeader.hasHeading && fromHeader.hasPosition);
    QCOMPARE(fromHeader.heading, 42.0);
    QVERIFY(fromHeader.headingAtMs >= kT0 && fromHeader.headingAtMs < kT0 + 5000);
    QVERIFY(std::fabs(fromHeader.latitude - 59.9) < 1e-5);
    // With neither, nothing.
    emit info.sigStopReadFile();
    QTRY_VERIFY(!navsources::replaying());
    QVERIFY(fixture::writeFile(plain, fixture::readFile(db)));
    const int beforeBare = headers.count();
    emit info.sigReadFile(QUrl::fromLocalFile(plain).toString());
    QTRY_VERIFY(headers.count() >= beforeBare + 10);
    QVERIFY(!navState().snapshot().hasHeading);
    QVERIFY(!navState().snapshot().hasPosition);
    emit info.sigStopReadFile();
    QTRY_VERIFY(!navsources::replaying());
    proc.stop();
}

QTEST_MAIN(TestNavRecording)
#include "test_nav_recording.moc"
