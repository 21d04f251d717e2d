// The simulated head's data stream: frames, the settings they report, the
// scene they carry, pacing and the fault options, received over loopback.
#include "SimProcess.h"
#include "SimTestUtil.h"

#include <QHash>
#include <QSet>
#include <QtTest>
#include <cmath>

using namespace simtest;

namespace {

// Starts streaming to `sink` over a fresh command link.
bool startStreaming(CommandLink& link, const SimProcess& sim, const DataSink& sink)
{
    // The chain stops at the first step that fails, so the start command goes out only after the
    // head has acknowledged the destination. The result is true only when both commands were
    // acknowledged.
    return link.connectTo(sim.commandPort()) &&
           link.request(cmdproto::dataDestinationFrame(QStringLiteral("127.0.0.1"), QString::number(sink.port())), 3) ==
               cmdproto::acknowledgement() &&
           link.request(cmdproto::encodeCommandText(QStringLiteral("0x06接0x01")), 3) == cmdproto::acknowledgement();
}

// Signed difference a - b by the shorter way round, from -180 up to but not including 180. For 1
// and 359 it computes 182 - 180 = 2, and for 359 and 1 it computes 898 mod 360 = 178, less 180,
// giving -2. The 540 keeps the fmod operand positive for bearings within 0 to 360, since fmod
// keeps the sign of its first argument.
double angleDiff(double a, double b)
{
    double d = std::fmod(a - b + 540.0, 360.0) - 180.0;
    return d;
}

// Mean sample of channel `ch` over pings within 1 degree of `bearing`, over bins within `halfWidth` m of `range`.
double meanEcho(const QList<Ping>& pings, double bearing, double range, double halfWidth = 0.5, int ch = 0)
{
    // Sum and count run over all matching pings together, so the result is a mean over samples.
    // The range window must lie inside the recorded bins, because the bin numbers are not clamped
    // here.
    double sum = 0;
    int n = 0;
    for (const Ping& p : pings) {
        // Compared through angleDiff() so that a bearing near north also matches pings just on the
        // other side of 0.
        if (std::fabs(angleDiff(p.header.direction(), bearing)) > 1.0)
            continue;
        const double reso = p.header.distReso();
        // Both ends are truncated to a bin and included. At 0.03125 m per bin, 21 m with a half
        // width of 0.5 m covers bins 656 to 688.
        for (int t = static_cast<int>((range - halfWidth) / reso); t <= static_cast<int>((range + halfWidth) / reso); ++t) {
            sum += p.sample(t, ch);
            ++n;
        }
    }
    // -1 means that no ping lay close enough to the bearing. The callers compare the mean
    // directly, so their runs have to cover the bearings they ask for.
    return n ? sum / n : -1;
}

// Everything a --flood run sent: read until the head reports the run done
// and the socket has nothing more.
QList<Datagram> collectRun(SimProcess& sim, DataSink& sink)
{
    QList<Datagram> out;
    QElapsedTimer t;
    t.start();
    bool done = false;
    Datagram d;
    // The 30 s limit keeps a head that never finishes from hanging the test. The function then
    // returns what has arrived, and the callers' own checks on the count decide.
    while (t.elapsed() < 30000) {
        if (sink.receive(&d, 50)) {
            out.append(d);
            continue;
        }
        // The done line and the datagrams travel by different routes, so the line can be seen
        // while packets still wait in the socket. The loop therefore ends only when a further
        // receive after the line comes back empty.
        if (done)
            break;
        done = sim.standardOutput().contains(QStringLiteral("sonar-sim stream-done"));
    }
    return out;
}

} // namespace

// Qt Test calls each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. initTestCase() and cleanupTestCase() run first and last wherever they stand in the
// class. Only the settings table uses the shared head; the other tests start their own process, so
// their options and counters cannot affect one another.
class TestSimStream : public QObject {
    Q_OBJECT

    SimProcess* m_sim = nullptr;       // the shared head of the settings table
    // Has to stay open for as long as the shared head should stream, because dropping the link
    // stops the head.
    CommandLink* m_link = nullptr;
    DataSink* m_sink = nullptr;

private slots:
    void floodReassemblesIntoWholeFrames_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bins");
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("sectorStart");   // -1: full circle
        QTest::addColumn<int>("sectorEnd");
        QTest::newRow("one channel, full circle") << QStringList{"--step", "1.8"} << 1 << 800 << 1.8 << -1 << 0;
        QTest::newRow("two channels") << QStringList{"--channels", "2", "--bins", "500", "--step", "3"} << 2 << 500 << 3.0 << -1 << 0;
        // A step of 7 does not divide 360, so this row also checks the wrap: ping 52 is expected
        // at 364 - 360 = 4 degrees, not back at 0.
        QTest::newRow("one packet per ping") << QStringList{"--bins", "300", "--step", "7"} << 1 << 300 << 7.0 << -1 << 0;
        QTest::newRow("sector") << QStringList{"--sector", "30:120", "--step", "5"} << 1 << 800 << 5.0 << 30 << 120;
        QTest::newRow("sector through north") << QStringList{"--sector", "330:30", "--step", "4"} << 1 << 800 << 4.0 << 330 << 30;
    }
    void floodReassemblesIntoWholeFrames()
    {
        QFETCH(QStringList, args);
        QFETCH(int, channels);
        QFETCH(int, bins);
        QFETCH(double, step);
        QFETCH(int, sectorStart);
        QFETCH(int, sectorEnd);
        // Enough pings for several sweeps of either sector: 30 to 120 takes 18 steps of 5 degrees,
        // and 330 to 30 takes 15 steps of 4.
        const int frames = 120;
        DataSink sink;
        // The sink is created first because its address goes into the head's arguments. The head
        // starts sending by itself, with no command link.
        SimProcess sim(args + QStringList{"--stream-to", sink.target(), "--flood", QString::number(frames), "--rate", "20000"});
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        const QList<Datagram> got = collectRun(sim, sink);
        for (const Datagram& d : got)
            QCOMPARE(d.bytes.size(), 1016);
        const QList<Ping> pings = reassemble(got);
        QCOMPARE(pings.size(), frames);

        const bool sector = sectorStart >= 0;
        // Adding 360 before the modulo handles a sector through north: 30 - 330 + 360 = 60
        // degrees. For 30 to 120 it gives 450 mod 360 = 90.
        const double span = sector ? std::fmod(sectorEnd - sectorStart + 360.0, 360.0) : 360.0;
        bool sawStart = false, sawEnd = false;
        for (int k = 0; k < pings.size(); ++k) {
            const Ping& p = pings.at(k);
            const packageInfo& h = p.header;
            // Frame numbers start at 0 and have no gaps, so the position in the list doubles as
            // the expected number.
            QCOMPARE(h.frameSerialNum(), quint32(k));
            QCOMPARE(h.dataWidth(), std::uint8_t(1));
            QCOMPARE(int(h.numPerRow()), channels);
            QCOMPARE(int(h.dataHeight()), bins);
            QCOMPARE(h.deviceName(), QStringLiteral("BQ7214-SIM"));
            QCOMPARE(h.trx25DDirectionAngle(), float(step));
            // One packet's share of the frame, limited to 760. Two channels therefore allow at
            // most 190 rows per packet, and 500 bins need at least 3 packets. The 300 bins of the
            // one-packet row come to 600 and fit.
            const int slice = h.rowNumPerPack() * channels * 2;
            QVERIFY(slice <= 760);
            // With the next check this pins the packet count to bins divided by rows per packet,
            // rounded up. At 380 rows, two packets would hold 760 of 800 bins, so only 3 passes.
            QVERIFY(h.rowNumPerPack() * h.packNumPerFrame() >= bins);
            QVERIFY((h.packNumPerFrame() - 1) * h.rowNumPerPack() < bins);   // no empty packet
            QCOMPARE(p.received, int(h.packNumPerFrame()));
            for (int i = 0; i < p.packetOrder.size(); ++i)
                QCOMPARE(p.packetOrder.at(i), i);
            // The resolution has to follow from the range, so that the bins together span exactly
            // maxDist.
            QCOMPARE(h.maxDist() / h.distReso(), float(bins));

            const double dir = h.direction();
            QVERIFY(dir >= 0 && dir < 360);
            if (!sector) {
                QCOMPARE(int(h.blank()) == 2, false);
                // The expected bearing is computed from k alone, so rounding errors that pile up
                // from ping to ping would show. angleDiff() lets a value just below 360 match 0.
                QVERIFY2(std::fabs(angleDiff(dir, std::fmod(k * step, 360.0))) < 1e-3, qPrintable(QString::number(dir)));
            } else {
                QCOMPARE(int(h.blank()), 2);
                // In sector mode these two header fields carry the sector's limits.
                QCOMPARE(h.doaFreq(), float(sectorStart));
                QCOMPARE(h.doaFregValue(), float(sectorEnd));
                // Degrees past the sector's start, which stays continuous across north. In the
                // sector 330 to 30, a bearing of 10 gives 40 and passes, while 329 gives 359 and
                // fails against the span of 60.
                const double rel = std::fmod(dir - sectorStart + 360.0, 360.0);
                QVERIFY2(rel <= span + 1e-3, qPrintable(QString::number(dir)));
                sawStart = sawStart || rel < 1e-3;
                sawEnd = sawEnd || std::fabs(rel - span) < 1e-3;
                if (k > 0) {
                    // The head must move on every ping and by no more than one step. That rules
                    // out jumping from the end back to the start, a move of 60 or 90 degrees here,
                    // so the sweep has to turn round at the limits.
                    const double moved = std::fabs(angleDiff(dir, pings.at(k - 1).header.direction()));
                    QVERIFY(moved > 0 && moved <= step + 1e-3);
                }
            }
        }
        if (sector)
            QVERIFY2(sawStart && sawEnd, "the head sweeps to both sector limits");
        QVERIFY(sim.standardOutput().contains(QStringLiteral("sonar-sim stream-done frames=%1").arg(frames)));
    }

    void initTestCase()
    {
        // The short work cycle makes new headers come quickly, so each row of the settings table
        // sees its change soon.
        m_sim = new SimProcess({"--work-cycle", "0.002"});
        QVERIFY2(m_sim->isReady(), qPrintable(m_sim->errorString()));
        m_link = new CommandLink;
        m_sink = new DataSink;
        QVERIFY(startStreaming(*m_link, *m_sim, *m_sink));
        // Waits for a first header of any content, so that a row which fails later points to its
        // setting and not to a stream that never started.
        QVERIFY(m_sink->waitForHeader([](const packageInfo&) { return true; }, 5000));
    }
    void cleanupTestCase()
    {
        // If initTestCase() stopped early, the pointers it did not reach are still nullptr, and
        // deleting those does nothing.
        delete m_link;
        delete m_sink;
        delete m_sim;
    }

    void commandsChangeTheReportedSettings_data()
    {
        // The rows run in order against one head, and each leaves its setting behind for the next.
        // Values of neighbouring rows for the same field differ where that matters: the sector
        // start is 20 after an earlier 10, so a stale header cannot pass.
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("expected");
        auto f = [](std::uint8_t code, const QByteArray& payload) { return frame(code, payload); };
        // The expected value goes through float as well, because 0.004 has no exact binary form
        // and the command carries the float.
        QTest::newRow("work cycle") << f(cmdproto::WorkCycle, floatBytes(0.004f)) << "workCycle" << double(0.004f);
        QTest::newRow("auto-negotiation off") << f(cmdproto::AutoNegotiation, QByteArray(1, '\1')) << "autoNegotiation" << 1.0;
        QTest::newRow("angle correction") << f(cmdproto::AngleCorrection, floatBytes(12.5f)) << "status" << 12.5;
        QTest::newRow("range") << f(cmdproto::Range, floatBytes(30.0f)) << "maxDist" << 30.0;
        // The range is divided over the head's 800 bins: 40 / 800 = 0.05 m.
        QTest::newRow("range sets resolution") << f(cmdproto::Range, floatBytes(40.0f)) << "distReso" << double(40.0f / 800);
        // A range that is too large is acknowledged and cut to the limit, not refused. This row
        // comes before the one that changes the signal mode.
        QTest::newRow("range above the mode's limit") << f(cmdproto::Range, floatBytes(1000.0f)) << "maxDist" << 150.0;
        QTest::newRow("sector mode") << f(cmdproto::ScanSector, u16(10) + u16(100)) << "blank" << 2.0;
        QTest::newRow("sector start") << f(cmdproto::ScanSector, u16(20) + u16(100)) << "doaFreq" << 20.0;
        QTest::newRow("sector end") << f(cmdproto::ScanSector, u16(20) + u16(110)) << "doaFregValue" << 110.0;
        // 0 to 360 has to be taken as the whole circle and end sector mode. The modulo used for
        // sector spans would make it a width of zero.
        QTest::newRow("full circle") << f(cmdproto::ScanSector, u16(0) + u16(360)) << "blank" << 1.0;
        QTest::newRow("rotation step") << f(cmdproto::RotationStep, floatBytes(2.5f)) << "trx25DDirectionAngle" << 2.5;
        // Same command as the row above, but read from a second field: one step value shows up in
        // both.
        QTest::newRow("angle resolution") << f(cmdproto::RotationStep, floatBytes(1.5f)) << "horAngleReso" << 1.5;
        QTest::newRow("power") << f(cmdproto::TransmitPower, QByteArray(1, '\x28')) << "power" << 40.0;
        QTest::newRow("automatic power") << f(cmdproto::TransmitPower, QByteArray(1, '\xFF')) << "power" << 255.0;
        QTest::newRow("signal mode") << f(cmdproto::SignalMode, QByteArray(1, '\6')) << "sigModel" << 6.0;
        QTest::newRow("sound speed") << f(cmdproto::SoundSpeed, floatBytes(1480.0f)) << "acousticVelocity" << 1480.0;
        // One payload holds the three curve values in the order A, B, C. Three different numbers
        // show up any swap between them.
        const QByteArray tvg = floatBytes(20.0f) + floatBytes(0.5f) + floatBytes(3.0f);
        QTest::newRow("gain curve A") << f(cmdproto::GainCurve, tvg) << "TVGA" << 20.0;
        QTest::newRow("gain curve B") << f(cmdproto::GainCurve, tvg) << "TVGB" << 0.5;
        QTest::newRow("gain curve C") << f(cmdproto::GainCurve, tvg) << "TVGC" << 3.0;
        QTest::newRow("brightness") << f(cmdproto::Brightness, QByteArray(1, '\x0C')) << "brightness" << 12.0;
        QTest::newRow("centre frequency") << f(cmdproto::CentreFrequency, floatBytes(900000.0f)) << "realFc" << 900000.0;
    }
    void commandsChangeTheReportedSettings()
    {
        QFETCH(QByteArray, command);
        QFETCH(QString, field);
        QFETCH(double, expected);
        // Maps a row's field name to the getter that reads it. Each getter converts to double, so
        // integer and float fields go through the same comparison.
        static const QHash<QString, std::function<double(const packageInfo&)>> fields{
            {"workCycle", [](const packageInfo& h) { return double(h.workCycle()); }},
            {"autoNegotiation", [](const packageInfo& h) { return double(h.autoNegotiation()); }},
            {"status", [](const packageInfo& h) { return double(h.status()); }},
            {"maxDist", [](const packageInfo& h) { return double(h.maxDist()); }},
            {"distReso", [](const packageInfo& h) { return double(h.distReso()); }},
            {"blank", [](const packageInfo& h) { return double(h.blank()); }},
            {"doaFreq", [](const packageInfo& h) { return double(h.doaFreq()); }},
            {"doaFregValue", [](const packageInfo& h) { return double(h.doaFregValue()); }},
            {"trx25DDirectionAngle", [](const packageInfo& h) { return double(h.trx25DDirectionAngle()); }},
            {"horAngleReso", [](const packageInfo& h) { return double(h.horAngleReso()); }},
            {"power", [](const packageInfo& h) { return double(h.power()); }},
            {"sigModel", [](const packageInfo& h) { return double(h.sigModel()); }},
            {"acousticVelocity", [](const packageInfo& h) { return double(h.acousticVelocity()); }},
            {"TVGA", [](const packageInfo& h) { return double(h.TVGA()); }},
            {"TVGB", [](const packageInfo& h) { return double(h.TVGB()); }},
            {"TVGC", [](const packageInfo& h) { return double(h.TVGC()); }},
            {"brightness", [](const packageInfo& h) { return double(h.brightness()); }},
            {"realFc", [](const packageInfo& h) { return double(h.realFc()); }},
        };
        // A misspelt name would otherwise yield an empty std::function, and calling that throws.
        QVERIFY(fields.contains(field));
        const auto get = fields.value(field);
        QCOMPARE(m_link->request(command, 3), cmdproto::acknowledgement());
        packageInfo seen;
        // Headers sent before the command took effect may still arrive, so the test waits for a
        // matching one and does not judge the first. Both sides are narrowed to float, the
        // precision the float fields have.
        QVERIFY2(m_sink->waitForHeader([&](const packageInfo& h) { return float(get(h)) == float(expected); }, 5000, &seen),
                 qPrintable(QStringLiteral("%1 stayed %2").arg(field).arg(get(seen))));
        // Once reported, it stays: the next headers agree.
        QVERIFY(m_sink->waitForHeader([](const packageInfo&) { return true; }, 2000, &seen));
        QCOMPARE(float(get(seen)), float(expected));
    }

    void stopStartAndDisconnect()
    {
        DataSink sink;
        SimProcess sim({"--work-cycle", "0.005"});
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        CommandLink link;
        QVERIFY(link.connectTo(sim.commandPort()));
        // Start before any destination: nothing can go out until the destination comes.
        QCOMPARE(link.request(frame(cmdproto::StartStop, QByteArray(1, '\1')), 3), cmdproto::acknowledgement());
        Datagram d;
        QVERIFY(!sink.receive(&d, 300));
        QCOMPARE(link.request(cmdproto::dataDestinationFrame("127.0.0.1", QString::number(sink.port())), 3),
                 cmdproto::acknowledgement());
        QVERIFY(sink.receive(&d, 3000));

        QCOMPARE(link.request(frame(cmdproto::StartStop, QByteArray(1, '\0')), 3), cmdproto::acknowledgement());
        // Packets already on their way when the stop was acknowledged are drained first; otherwise
        // the silence check below would trip over them.
        const QList<Datagram> tail = sink.collect(300, 3000);
        QVERIFY(!sink.receive(&d, 400));   // halted
        // The drain may have caught nothing, and last() must not be called on an empty list, so
        // the number then comes from d.
        const quint32 last = tail.isEmpty() ? d.header().frameSerialNum() : tail.last().header().frameSerialNum();

        QCOMPARE(link.request(frame(cmdproto::StartStop, QByteArray(1, '\1')), 3), cmdproto::acknowledgement());
        QVERIFY(sink.receive(&d, 3000));
        QVERIFY(d.header().frameSerialNum() > last);   // frame numbers go on counting

        link.close();   // a dropped link stops the head as well
        sink.collect(300, 3000);
        QVERIFY(!sink.receive(&d, 400));
        QVERIFY(sim.waitForEvent([](const QJsonObject& o) { return o.value("event") == "stream-stop" && o.value("reason") == "stop"; }));
        // One start when the destination arrived with the start already pending, and one after the
        // stop.
        QVERIFY(sim.events("stream-start").size() >= 2);
    }

    void dataGoesOnlyToTheCommandingPeer()
    {
        DataSink sink;
        SimProcess sim({"--work-cycle", "0.005"});
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        CommandLink link;
        QVERIFY(link.connectTo(sim.commandPort()));
        // The command link comes from loopback, so a destination on another host is not
        // acknowledged: the reply stays empty.
        QVERIFY(link.request(cmdproto::dataDestinationFrame("10.9.8.7", "5008"), 3, 400).isEmpty());
        // Start is accepted even without a valid destination and stays pending, as in
        // stopStartAndDisconnect().
        QCOMPARE(link.request(frame(cmdproto::StartStop, QByteArray(1, '\1')), 3), cmdproto::acknowledgement());
        // The refused destination was the first command sent, so its error is in the first command
        // event.
        QVERIFY(sim.events("command").first().value("error").toString().contains("refused"));
        QVERIFY(sim.events("stream-start").isEmpty());
        // Any loopback address is fine for a loopback peer.
        QCOMPARE(link.request(cmdproto::dataDestinationFrame("127.0.0.1", QString::number(sink.port())), 3),
                 cmdproto::acknowledgement());
        Datagram d;
        // No second start is sent: the pending one takes effect as soon as a valid destination is
        // set.
        QVERIFY(sink.receive(&d, 3000));
    }

    void sceneShowsWhereTheTargetsAre()
    {
        // One revolution at 0.9 degrees per ping.
        DataSink sink;
        // 400 pings of 0.9 degrees make exactly 360, so each bearing is visited once. meanEcho()
        // finds three pings for 45 degrees: 44.1, 45 and 45.9.
        SimProcess sim({"--stream-to", sink.target(), "--flood", "400", "--rate", "20000", "--step", "0.9"});
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        const QList<Ping> pings = reassemble(collectRun(sim, sink));
        QCOMPARE(pings.size(), 400);

        // The target cluster sits at 45 degrees, 18 to 24 m; its mirror images are empty seabed.
        const double target = meanEcho(pings, 45, 21);
        // 315 is 45 mirrored left to right, 135 is front to back and 225 is the half turn. A wrong
        // sign or offset in the bearing would move the cluster to one of them.
        for (double mirror : {315.0, 135.0, 225.0})
            QVERIFY2(target > 2.5 * meanEcho(pings, mirror, 21),
                     qPrintable(QStringLiteral("45 deg: %1, %2 deg: %3").arg(target).arg(mirror).arg(meanEcho(pings, mirror, 21))));
        // The lone target at 200 degrees, 30 m, and not at 160.
        QVERIFY(meanEcho(pings, 200, 30) > 2.5 * meanEcho(pings, 160, 30));
        // Near the head the water is dark; the seabed starts a few metres out.
        QVERIFY(meanEcho(pings, 90, 1.8, 0.3) * 3 < meanEcho(pings, 90, 8, 1));
    }

    void echoesFollowRangePowerAndChannels()
    {
        {
            // At 25 m range the target at 21 m moves out to bin 672 of 800.
            DataSink sink;
            // 20 pings of 0.5 degrees cover 9.5 of the sector's 10 degrees, enough to pass 45
            // wherever the sweep begins.
            SimProcess sim({"--stream-to", sink.target(), "--flood", "20", "--rate", "20000", "--range", "25",
                            "--step", "0.5", "--sector", "40:50"});
            QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
            const QList<Ping> pings = reassemble(collectRun(sim, sink));
            QVERIFY(!pings.isEmpty());
            QCOMPARE(pings.first().header.distReso(), 25.0f / 800);
            // The cluster starts at 18 m, so 15 m on the same bearing is open seabed and serves as
            // the reference from the same pings.
            QVERIFY(meanEcho(pings, 45, 21) > 2.5 * meanEcho(pings, 45, 15));
        }
        {
            // An angle correction of 90 degrees turns the world: the cluster now shows at 135.
            DataSink sink;
            SimProcess sim({"--stream-to", sink.target(), "--flood", "20", "--rate", "20000", "--angle-correction", "90",
                            "--step", "1", "--sector", "125:145"});
            QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
            const QList<Ping> pings = reassemble(collectRun(sim, sink));
            QVERIFY(!pings.isEmpty());
            // The header's status field reports the angle correction in degrees.
            QCOMPARE(pings.first().header.status(), 90.0f);
            QVERIFY(meanEcho(pings, 135, 21) > 2.5 * meanEcho(pings, 135, 15));
        }
        {
            // Transmitter off: only receiver noise is left.
            DataSink sink;
            SimProcess sim({"--stream-to", sink.target(), "--flood", "40", "--rate", "20000", "--power", "0",
                            "--sector", "30:60", "--step", "1"});
            QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
            const QList<Ping> pings = reassemble(collectRun(sim, sink));
            QVERIFY(!pings.isEmpty());
            // With no echo there is nothing to form a ratio with, so this check uses a fixed
            // ceiling.
            QVERIFY(meanEcho(pings, 45, 21) < 3000);
        }
        {
            // The second transducer looks the other way: at 225 degrees it sees the cluster at 45.
            DataSink sink;
            SimProcess sim({"--stream-to", sink.target(), "--flood", "40", "--rate", "20000", "--channels", "2",
                            "--sector", "210:240", "--step", "1"});
            QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
            const QList<Ping> pings = reassemble(collectRun(sim, sink));
            QVERIFY(!pings.isEmpty());
            // Both means come from the same pings and range. Channel 1 looks at 225 - 180 = 45
            // degrees and sees the cluster, while channel 0 sees the empty seabed at 225.
            QVERIFY(meanEcho(pings, 225, 21, 0.5, 1) > 2.5 * meanEcho(pings, 225, 21, 0.5, 0));
        }
    }

    void faultsDoWhatTheySay_data()
    {
        // The second column only selects the branch of checks in faultsDoWhatTheySay(); the head
        // sees nothing but the arguments.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("fault");
        QTest::newRow("loss") << QStringList{"--loss", "0.3", "--seed", "7"} << "loss";
        QTest::newRow("duplicates") << QStringList{"--duplicate", "0.3"} << "duplicate";
        QTest::newRow("reordering") << QStringList{"--reorder", "0.5"} << "reorder";
        QTest::newRow("short datagrams") << QStringList{"--short-every", "4", "--short-length", "300"} << "short";
        QTest::newRow("long datagrams") << QStringList{"--long-every", "5", "--long-length", "1100"} << "long";
        QTest::newRow("wrong data width") << QStringList{"--bad-width-every", "3"} << "width";
        QTest::newRow("frame loses its last packet") << QStringList{"--drop-last-every", "2"} << "droplast";
        QTest::newRow("stalls") << QStringList{"--stall-every", "20", "--stall-ms", "400"} << "stall";
    }
    void faultsDoWhatTheySay()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, fault);
        // None of the rows sets the bins or the channels, so the 3 packets per frame hold for all
        // of them and a run without faults sends 180.
        const int frames = 60, perFrame = 3;   // 800 bins in 3 packets
        DataSink sink;
        SimProcess sim(args + QStringList{"--stream-to", sink.target(), "--flood", QString::number(frames), "--rate", "20000"});
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        const QList<Datagram> got = collectRun(sim, sink);
        const QList<Ping> pings = reassemble(got);
        QVERIFY(!got.isEmpty());

        QSet<QPair<quint32, int>> seen;
        int duplicates = 0;
        for (const Datagram& d : got) {
            // Frame number and packet number together identify a packet, so a second arrival of
            // the same pair is a duplicate.
            const auto key = qMakePair(d.header().frameSerialNum(), int(d.header().packSerialNum()));
            duplicates += seen.contains(key) ? 1 : 0;
            seen.insert(key);
        }
        const int all = frames * perFrame;
        if (fault == "loss") {
            // A loss of 0.3 should leave about 126 of 180 packets. The bounds, more than 90 and
            // fewer than 162, allow for chance but still catch a head that loses nothing.
            QVERIFY2(got.size() > all / 2 && got.size() < all * 9 / 10, qPrintable(QString::number(got.size())));
            QCOMPARE(duplicates, 0);
        } else if (fault == "duplicate") {
            // Duplicates come on top: every original must still arrive, and the surplus must be
            // exactly the repeated pairs.
            QCOMPARE(seen.size(), all);
            QVERIFY(duplicates > 0);
            QCOMPARE(got.size(), all + duplicates);
        } else if (fault == "reorder") {
            QCOMPARE(got.size(), all);
            int outOfOrder = 0;
            for (const Ping& p : pings) {
                // Reordering may not lose packets, and only the order within a frame may change.
                QCOMPARE(p.received, perFrame);
                for (int i = 1; i < p.packetOrder.size(); ++i)
                    outOfOrder += p.packetOrder.at(i) < p.packetOrder.at(i - 1) ? 1 : 0;
            }
            QVERIFY(outOfOrder > 0);
            for (int k = 1; k < pings.size(); ++k)   // frames themselves stay in order
                QVERIFY(pings.at(k).header.frameSerialNum() > pings.at(k - 1).header.frameSerialNum());
        } else if (fault == "short" || fault == "long") {
            QCOMPARE(got.size(), all);
            // These two faults count datagrams, not frames. With 4, the datagrams at index 3, 7,
            // 11 and so on have the odd length, whichever frame they belong to.
            const int odd = fault == "short" ? 300 : 1100, every = fault == "short" ? 4 : 5;
            for (int i = 0; i < got.size(); ++i)
                QCOMPARE(got.at(i).bytes.size(), (i + 1) % every == 0 ? odd : 1016);
        } else if (fault == "width") {
            QCOMPARE(pings.size(), frames);
            // Here whole frames are counted. Numbers start at 0, so frames 2, 5, 8 and so on
            // report width 4.
            for (const Ping& p : pings)
                QCOMPARE(int(p.header.dataWidth()), (p.header.frameSerialNum() + 1) % 3 == 0 ? 4 : 1);
        } else if (fault == "droplast") {
            QCOMPARE(pings.size(), frames);
            for (const Ping& p : pings) {
                // Frames 1, 3, 5 and so on arrive without packet 2 and so count 2 received
                // packets. The last packet must be the missing one, not just any.
                const bool dropped = (p.header.frameSerialNum() + 1) % 2 == 0;
                QCOMPARE(p.received, dropped ? perFrame - 1 : perFrame);
                QCOMPARE(p.packetOrder.contains(perFrame - 1), !dropped);
            }
        } else if (fault == "stall") {
            QCOMPARE(got.size(), all);
            // After frames 20 and 40 the head pauses; the next packet comes at least that much later.
            for (int frame : {20, 40}) {
                // Index 60 is the first packet of frame number 20 and index 59 the last one before
                // the pause. This works only because the full count was checked just above.
                const int i = frame * perFrame;
                // The limit lies 50 ms below the 400 ms stall, to allow for jitter in the arrival
                // times.
                QVERIFY2(got.at(i).atMs - got.at(i - 1).atMs >= 350,
                         qPrintable(QStringLiteral("gap %1 ms").arg(got.at(i).atMs - got.at(i - 1).atMs)));
            }
        } else {
            // Makes a new table row without a matching branch fail instead of passing unchecked.
            QFAIL("unknown fault");
        }
    }

    void pacing()
    {
        {
            // Real time: a 0.25 s work cycle gives at most a handful of pings a second.
            DataSink sink;
            // 300 bins fit in one packet, so counting datagrams counts pings.
            SimProcess sim({"--stream-to", sink.target(), "--work-cycle", "0.25", "--bins", "300"});
            QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
            Datagram d;
            QVERIFY(sink.receive(&d, 3000));
            const QList<Datagram> second = sink.collect(1100, 1000);
            // A 0.25 s cycle gives 4 pings a second; 6 leaves room for the edges of the window but
            // not for an unpaced stream.
            QVERIFY2(second.size() <= 6, qPrintable(QString::number(second.size())));
        }
        {
            // --rate spreads 300 packets over at least a second at 250 per second.
            DataSink sink;
            SimProcess sim({"--stream-to", sink.target(), "--flood", "100", "--rate", "250"});
            QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
            const QList<Datagram> got = collectRun(sim, sink);
            QCOMPARE(got.size(), 300);
            // 300 packets have 299 gaps of 4 ms, nearly 1.2 s, so 1 s leaves some slack.
            QVERIFY(got.last().atMs - got.first().atMs >= 1000);
        }
    }
};

// Processes and sockets need only a QCoreApplication, so the test runs without a display. The moc
// output is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSimStream)
#include "test_sim_stream.moc"
