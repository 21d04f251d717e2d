#include <QtTest>
#include <cmath>
#include <limits>
#include <random>

#include "Orientation.h"
#include "Packets.h"
#include "RenderOracle.h"
#include "SectorRenderer.h"
#include "SonarPalettes.h"

using namespace testpackets;

namespace {
int index(int x, int y) { return y * 800 + x; }

double bearingOf(int x, int y) { return std::atan2(x - 399.5, 399.5 - y) * 180.0 / 3.141592653589793; }
double distanceOf(int x, int y) { return std::hypot(x - 399.5, 399.5 - y); }

// Ping whose sample t is t + 1, so every painted pixel is non-zero.
Ping rampPing(float direction, std::uint16_t channels = 1)
{
    Ping p = ping(direction, 1.0f, 10.0f, 0.025f, 400, channels);
    for (std::size_t t = 0; t < 400; ++t)
        for (std::size_t c = 0; c < channels; ++c)
            p.setSample(t * channels + c, std::uint16_t((t + 1) * (c ? 100 : 1)));
    return p;
}
} // namespace

class TestSectorRenderer : public QObject {
    Q_OBJECT

private slots:
    void onePingPaintsItsWedgeUpToTheEdge()
    {
        SectorRenderer r;
        const std::vector<Ping> pings{rampPing(0.0f)};
        const auto v = views(pings);
        QVERIFY(r.paint(v.data(), 1));
        const std::uint16_t* acc = r.accumulation();
        int painted = 0;
        for (int y = 0; y < 800; ++y) {
            for (int x = 0; x < 800; ++x) {
                const double b = bearingOf(x, y);
                const long d = std::lround(distanceOf(x, y));
                const bool inWedge = b > -0.6 && b < 0.6;
                const std::uint16_t expected = (inWedge && d < 400) ? std::uint16_t(d + 1) : 0;
                if (acc[index(x, y)] != expected)
                    QFAIL(qPrintable(QString("pixel %1,%2: %3 != %4").arg(x).arg(y).arg(acc[index(x, y)]).arg(expected)));
                painted += expected != 0;
            }
        }
        QVERIFY(painted > 700);
        QCOMPARE(acc[index(399, 1)], std::uint16_t(400));   // distance 398.5: sample 399
        QCOMPARE(acc[index(399, 0)], std::uint16_t(0));     // distance 399.5 rounds to 400: not drawn
        QCOMPARE(acc[index(399, 799)], std::uint16_t(0));   // straight down is outside the wedge
    }

    void secondChannelLooksBackwardsWithGain_data()
    {
        QTest::addColumn<float>("temp1");
        QTest::addColumn<int>("blank");
        QTest::addColumn<double>("factor");   // 0: channel 1 not drawn
        QTest::newRow("gain 2") << 2.0f << 1 << 2.0;
        QTest::newRow("gain 0 means 1") << 0.0f << 1 << 1.0;
        QTest::newRow("gain limited") << 1000.0f << 1 << 1000.0;
        QTest::newRow("sector scan draws no channel 1") << 2.0f << 2 << 0.0;
    }

    void secondChannelLooksBackwardsWithGain()
    {
        QFETCH(float, temp1);
        QFETCH(int, blank);
        QFETCH(double, factor);
        SectorRenderer r;
        std::vector<Ping> pings{rampPing(10.0f, 2)};
        pings[0].h.set_temp1(temp1);
        pings[0].h.set_blank(std::uint8_t(blank));
        const auto v = views(pings);
        r.paint(v.data(), 1);
        // A pixel at distance ~100 along 10 degrees and one along -170.
        const double rad = 10.0 * 3.141592653589793 / 180.0;
        const int fx = int(std::floor(399.5 + 100 * std::sin(rad)));
        const int fy = int(std::floor(399.5 - 100 * std::cos(rad)));
        const int bx = 799 - fx, by = 799 - fy;
        const long df = std::lround(distanceOf(fx, fy));
        const long db = std::lround(distanceOf(bx, by));
        QCOMPARE(r.accumulation()[index(fx, fy)], std::uint16_t(df + 1));
        const double expected = factor == 0 ? 0 : std::min(65535.0, std::trunc((db + 1) * 100 * factor));
        QCOMPARE(double(r.accumulation()[index(bx, by)]), expected);
    }

    void wedgesWrapAtTheBack()
    {
        // 179.9 +- 0.6 reaches -179.5 on the other side of the back.
        SectorRenderer r;
        std::vector<Ping> pings{rampPing(179.9f)};
        const auto v = views(pings);
        r.paint(v.data(), 1);
        int wrong = 0, past = 0;
        for (int y = 400; y < 800; ++y)
            for (int x = 300; x < 500; ++x) {
                const double b = bearingOf(x, y);
                if (distanceOf(x, y) > 398 || std::fabs(std::fabs(b) - 179.5) < 0.01 || std::fabs(b - 179.3) < 0.01)
                    continue;   // the rim, and pixels too close to a wedge edge to call
                const bool inside = b > 179.3 || b < -179.5;
                const bool painted = r.accumulation()[index(x, y)] != 0;
                wrong += inside != painted;
                past += painted && b < 0;
            }
        QCOMPARE(wrong, 0);
        QVERIFY(past > 50);
    }

    void fullTurnLeavesNoRayUnpainted()
    {
        // One turn at the head's usual 0.9 degree step, bearings 0 to 359.1 as
        // the head reports them, batch by batch into the same picture.
        SectorRenderer r;
        for (int b = 0; b < 20; ++b) {
            std::vector<Ping> pings;
            for (int j = 0; j < 20; ++j)
                pings.push_back(rampPing(float((b * 20 + j) * 0.9)));
            const auto v = views(pings);
            QVERIFY(r.paint(v.data(), 20));
        }
        int unpainted = 0;
        for (int y = 0; y < 800; ++y)
            for (int x = 0; x < 800; ++x)
                unpainted += std::lround(distanceOf(x, y)) < 400 && r.accumulation()[index(x, y)] == 0;
        QCOMPARE(unpainted, 0);
    }

    void valuePipeline()
    {
        QVERIFY(SectorRenderer::gammaIsOne(1.0));
        QVERIFY(!SectorRenderer::gammaIsOne(1.0001));
        QCOMPARE(SectorRenderer::applyGamma(32767, 2.0), std::uint16_t(16383));
        QCOMPARE(SectorRenderer::applyGamma(0, 0.5), std::uint16_t(0));
        QCOMPARE(SectorRenderer::applyGamma(65535, 0.3), std::uint16_t(65535));
        QCOMPARE(SectorRenderer::applyGain(1000, 2.0), std::uint16_t(2000));
        QCOMPARE(SectorRenderer::applyGain(40000, 2.0), std::uint16_t(65535));
        QCOMPARE(SectorRenderer::applyGain(3, 0.5), std::uint16_t(2));   // ceil
        QCOMPARE(SectorRenderer::level(65535, 0.015, 0.0), 983);
        QCOMPARE(SectorRenderer::level(65535, 1.0, 0.0), 1023);
        QCOMPARE(SectorRenderer::level(100, 0.015, -5.0), 0);
    }

    void gammaOneKeepsValuesAndUnknownPaletteIsBlack()
    {
        SectorRenderer r;
        std::fill(r.accumulation(), r.accumulation() + SectorRenderer::kPixels, std::uint16_t(30000));
        PictureSettings s;
        s.scale = 1.0 / 64;
        s.switchColor = 2;
        const QImage one = r.picture(s);
        QCOMPARE(one.pixel(10, 10), SonarPalettes::colour(2, 468) | 0xff000000u);
        s.switchColor = 6;
        const QImage black = r.picture(s);
        QCOMPARE(black.size(), QSize(800, 800));
        for (int y = 0; y < 800; y += 7)
            for (int x = 0; x < 800; x += 7)
                QCOMPARE(black.pixel(x, y), 0xff000000u);
    }

    void palettesPassThroughBreakpoints()
    {
        struct P { int palette, index; unsigned rgb; };
        const P points[] = {{0, 0, 0x020100}, {0, 513, 0xf29d06}, {0, 1023, 0xffffff}, {1, 891, 0xd2c31a},
                            {2, 122, 0x103f02}, {3, 542, 0x06c4e8}, {4, 552, 0x77cf7e}, {4, 555, 0x2ed07c},
                            {5, 1021, 0xff2106}, {5, 1023, 0xff0000}};
        for (const P& p : points)
            QCOMPARE(SonarPalettes::colour(p.palette, p.index) & 0xffffffu, p.rgb);
        // Half-way between two breakpoints of palette 0 (0 and 513), within 6 levels per channel.
        const QRgb mid = SonarPalettes::colour(0, 256);
        QVERIFY(std::abs(qRed(mid) - (0x02 + 0xf2) / 2) <= 6);
        QVERIFY(std::abs(qGreen(mid) - (0x01 + 0x9d) / 2) <= 6);
        QCOMPARE(SonarPalettes::table(6), nullptr);
        QCOMPARE(SonarPalettes::table(-1), nullptr);
    }

    void scanLineAngles_data()
    {
        QTest::addColumn<bool>("hor");
        QTest::addColumn<bool>("vec");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("a1");
        QTest::addColumn<double>("a2");
        // direction 30: A = 30, B = -150
        QTest::newRow("plain") << false << false << 2 << 30.0 << -150.0;
        QTest::newRow("hor") << true << false << 2 << 330.0 << std::fmod(510.0, 360.0);
        QTest::newRow("vec") << false << true << 2 << 150.0 << std::fmod(690.0, 360.0);
        QTest::newRow("both") << true << true << 2 << 210.0 << 30.0;
        QTest::newRow("one channel") << false << false << 1 << 30.0 << 65535.0;
    }

    void scanLineAngles()
    {
        QFETCH(bool, hor);
        QFETCH(bool, vec);
        QFETCH(int, channels);
        QFETCH(double, a1);
        QFETCH(double, a2);
        std::vector<Ping> pings{rampPing(100.0f, std::uint16_t(channels)), rampPing(30.0f, std::uint16_t(channels))};
        const auto v = views(pings);
        const ScanLines s = SectorRenderer::scanLines(v.data(), 2, hor, vec);
        QCOMPARE(s.removeAngle, a1);
        QCOMPARE(s.removeAngle2, a2);
    }

    void sectorTablesTurnTheRangeUp()
    {
        SectorRenderer r;
        r.buildPolarTables(30.0, 90.0);   // middle 60 points up
        const int top = index(399, 100);
        QVERIFY(std::fabs(r.bearingTable()[top] - 60.0) < 0.2);
        QCOMPARE(r.rangeTable()[index(399, 700)], SectorRenderer::kOutside);
        // A wrapping range (300 to 20) has its middle, 340, up.
        r.buildPolarTables(300.0, 20.0);
        QVERIFY(std::fabs(r.bearingTable()[top] - (-20.0)) < 0.2);
        packageInfo full;
        full.set_blank(1);
        QVERIFY(r.ensureTablesFor(full));
        QVERIFY(!r.ensureTablesFor(full));   // rebuilt once, not per batch
        QCOMPARE(r.rangeTable()[index(399, 700)], std::hypot(0.5, 300.5));
    }

    // A sector runs clockwise from start to stop, whatever its width, and is
    // turned so that its middle points up.
    void sectorsShowWhole_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("stop");
        QTest::addColumn<double>("up");       // head bearing of the pixel straight up
        QTest::addColumn<double>("width");    // degrees shown
        QTest::newRow("30 to 250") << 30.0 << 250.0 << 140.0 << 220.0;
        QTest::newRow("-90 to 90") << -90.0 << 90.0 << 0.0 << 180.0;
        QTest::newRow("200 to 100 through north") << 200.0 << 100.0 << -30.0 << 260.0;
        QTest::newRow("narrow 30 to 90") << 30.0 << 90.0 << 60.0 << 60.0;
        QTest::newRow("0 to 360 is a full turn") << 0.0 << 360.0 << 0.0 << 360.0;
    }

    void sectorsShowWhole()
    {
        QFETCH(double, start);
        QFETCH(double, stop);
        QFETCH(double, up);
        QFETCH(double, width);
        SectorRenderer r;
        r.buildPolarTables(start, stop);
        QVERIFY(std::fabs(r.bearingTable()[index(399, 100)] - up) < 0.2);
        // Share of the disc that can be painted, against the sector's width.
        int disc = 0, inside = 0;
        for (int y = 0; y < 800; ++y)
            for (int x = 0; x < 800; ++x)
                if (distanceOf(x, y) < 399) {
                    ++disc;
                    inside += r.rangeTable()[index(x, y)] < SectorRenderer::kOutside;
                }
        QVERIFY2(std::fabs(double(inside) / disc - width / 360.0) < 0.005,
                 qPrintable(QString("%1 of %2 pixels inside").arg(inside).arg(disc)));
    }

    void invalidBatchesAreRejected()
    {
        SectorRenderer r;
        QTest::ignoreMessage(QtWarningMsg, "generateImagefor10: invalid params");
        QVERIFY(!r.paint(nullptr, 1));
        std::vector<Ping> pings{rampPing(0.0f)};
        auto v = views(pings);
        QTest::ignoreMessage(QtWarningMsg, "generateImagefor10: invalid params");
        QVERIFY(!r.paint(v.data(), 0));
        v.insert(v.begin(), PingView{});
        QTest::ignoreMessage(QtWarningMsg, "generateImagefor10: null frameHeadPtr at 0");
        QVERIFY(r.paint(v.data(), 2));
        QCOMPARE(r.accumulation()[index(399, 200)], std::uint16_t(201));
    }

    // The shipped renderer against the per-pixel oracle, on random batches
    // painted one after another into the same persistent picture.
    void matchesOracle_data()
    {
        QTest::addColumn<int>("seed");
        QTest::addColumn<bool>("sector");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("start");   // sector limits; NaN: random ones
        QTest::addColumn<double>("stop");
        const double any = std::nan("");
        for (int seed = 1; seed <= 4; ++seed) {
            QTest::addRow("full one channel %d", seed) << seed << false << 1 << any << any;
            QTest::addRow("full two channels %d", seed) << seed + 100 << false << 2 << any << any;
            QTest::addRow("sector one channel %d", seed) << seed + 200 << true << 1 << any << any;
            QTest::addRow("sector two channels %d", seed) << seed + 300 << true << 2 << any << any;
        }
        QTest::newRow("sector 30 to 250") << 401 << true << 1 << 30.0 << 250.0;
        QTest::newRow("sector -90 to 90") << 402 << true << 1 << -90.0 << 90.0;
    }

    void matchesOracle()
    {
        QFETCH(int, seed);
        QFETCH(bool, sector);
        QFETCH(int, channels);
        QFETCH(double, start);
        QFETCH(double, stop);
        checkAgainstOracle(seed, sector, channels, start, stop, PictureView());
    }

    // Other sizes (window sizes times screen scales), zoomed and panned
    // views: each device pixel shows what the per-pixel rule finds at the
    // point of the whole picture under it.
    void matchesOracleInOtherViews_data()
    {
        QTest::addColumn<int>("seed");
        QTest::addColumn<bool>("sector");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("side");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("centreX");
        QTest::addColumn<double>("centreY");
        QTest::newRow("700 whole") << 501 << false << 1 << 700 << 1.0 << 0.0 << 0.0;
        QTest::newRow("1400 whole, two channels") << 502 << false << 2 << 1400 << 1.0 << 0.0 << 0.0;
        QTest::newRow("sector 1050 whole") << 503 << true << 1 << 1050 << 1.0 << 0.0 << 0.0;
        QTest::newRow("zoom 3 off centre") << 504 << false << 2 << 600 << 3.0 << 0.3 << -0.4;
        QTest::newRow("zoom 16 near the edge") << 505 << false << 1 << 500 << 16.0 << -0.6 << 0.7;
        QTest::newRow("sector zoom 5") << 506 << true << 1 << 640 << 5.0 << 0.1 << 0.5;
    }

    void matchesOracleInOtherViews()
    {
        QFETCH(int, seed);
        QFETCH(bool, sector);
        QFETCH(int, channels);
        QFETCH(int, side);
        QFETCH(double, zoom);
        QFETCH(double, centreX);
        QFETCH(double, centreY);
        PictureView view;
        view.side = side;
        view.zoom = zoom;
        view.centreX = centreX;
        view.centreY = centreY;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        checkAgainstOracle(seed, sector, channels, nan, nan, view);
    }

    // A new view is painted from the kept echoes as the per-pixel rule
    // paints the stored rows, and then it is what painting the same pings
    // straight into that view gives.
    void newViewIsPaintedFromKeptEchoes()
    {
        std::mt19937 rng{11};
        std::vector<Ping> pings;
        for (int j = 0; j < 420; ++j) {   // a turn and a bit: the first bearings are painted over
            const bool two = j % 3 == 0;
            const float dir = float(-180.0 + 0.9 * (j % 400));
            Ping p = ping(dir, 0.9f, 30.0f, 30.0f / 1500.0f, 1500, two ? 2 : 1);
            p.h.set_temp1(2.0f);
            for (std::size_t t = 0; t < 1500u * (two ? 2 : 1); ++t)
                p.setSample(t, std::uint16_t(rng() & 0xffff));
            if (j % 5 == 1)   // a frame cut short, at times inside a sample: the rest reads as zero
                p.data.resize(std::size_t(rng() % p.data.size()));
            pings.push_back(p);
        }
        const auto v = views(pings);
        SectorRenderer kept;
        kept.setKeepEchoes(true);
        for (const PingView& p : v)
            QVERIFY(kept.paint(&p, 1));
        QVERIFY(kept.echoes()->rowCount() <= EchoStore::kSlots);

        PictureView zoomed;
        zoomed.side = 900;
        zoomed.zoom = 6.0;
        zoomed.centreX = 0.35;
        zoomed.centreY = -0.2;
        QVERIFY(kept.setView(zoomed));
        QVERIFY(!kept.setView(zoomed));   // the same view again changes nothing

        oracle::Tables t;
        oracle::buildTables(t, 0, 0, zoomed);
        std::vector<std::uint16_t> expected(std::size_t(900) * 900, 0);
        oracle::paintRows(t, kept.echoes()->rowsOldestFirst(), expected);
        QVERIFY(std::memcmp(expected.data(), kept.accumulation(), expected.size() * 2) == 0);

        SectorRenderer straight;
        straight.setView(zoomed);
        for (const PingView& p : v)
            straight.paint(&p, 1);
        QVERIFY(std::memcmp(straight.accumulation(), kept.accumulation(), expected.size() * 2) == 0);

        // Back to the whole picture: the same as if it had never been zoomed.
        SectorRenderer whole;
        for (const PingView& p : v)
            whole.paint(&p, 1);
        kept.setView(PictureView());
        QVERIFY(std::memcmp(whole.accumulation(), kept.accumulation(), std::size_t(SectorRenderer::kPixels) * 2) == 0);
        // Cleared, nothing is left to paint a new view from.
        kept.clear();
        kept.setView(zoomed);
        QVERIFY(std::all_of(kept.accumulation(), kept.accumulation() + kept.pixelCount(),
                            [](std::uint16_t x) { return x == 0; }));
    }

    // Kept echoes of mixed wedges (narrow and wide, short rows over long
    // ones, edges on the axes and at the back) painted into views where
    // pixels sit on the axes, at the jump at the back, or in a sector: each
    // view, and a pan step from it, is what the per-pixel rule gives.
    void keptEchoesPaintEveryView_data()
    {
        QTest::addColumn<bool>("sector");
        QTest::addColumn<int>("side");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("centreX");
        QTest::addColumn<double>("centreY");
        QTest::addColumn<bool>("sweep");   // a head's regular scan: wedges that share their edges
        QTest::newRow("odd side, whole") << false << 801 << 1.0 << 0.0 << 0.0 << false;
        QTest::newRow("at the back") << false << 640 << 6.0 << 0.02 << -0.7 << false;
        QTest::newRow("on the head") << false << 333 << 40.0 << 0.0 << 0.0 << false;
        QTest::newRow("sector whole") << true << 720 << 1.0 << 0.0 << 0.0 << false;
        QTest::newRow("sector zoomed") << true << 500 << 4.0 << -0.2 << 0.4 << false;
        QTest::newRow("sweep, zoomed at 45 degrees") << false << 700 << 4.0 << 0.3 << 0.25 << true;
        QTest::newRow("sweep, zoomed below the head") << false << 611 << 3.0 << -0.3 << -0.5 << true;
    }

    void keptEchoesPaintEveryView()
    {
        QFETCH(bool, sector);
        QFETCH(int, side);
        QFETCH(double, zoom);
        QFETCH(double, centreX);
        QFETCH(double, centreY);
        QFETCH(bool, sweep);
        std::mt19937 rng{21};
        auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
        const double start = sector ? 300.0 : 0.0;
        const double stop = sector ? 80.0 : 0.0;
        std::vector<Ping> pings;
        for (int j = 0; j < 700; ++j) {
            const int kind = j % 7;
            float dir = float(uni(-181, 181));
            if (kind == 0)
                dir = std::vector<float>{0.0f, 90.0f, 180.0f, -180.0f, -90.0f}[std::size_t(j / 7 % 5)];
            const float step = kind == 1 ? float(uni(5, 40)) : float(uni(0.1, 1.5));
            const std::uint32_t bins = kind == 2 && !sweep ? 200 : 1200;   // short rows leave older ones showing
            Ping p = sweep ? ping(float(-180.0 + 0.9 * (j % 400)), 0.9f, 40.0f, 40.0f / 1200.0f, bins)
                           : ping(dir, step, kind == 3 ? 25.0f : 40.0f, 40.0f / 1200.0f, bins);
            p.h.set_blank(sector ? 2 : 1);
            p.h.set_doaFreq(float(start));
            p.h.set_doaFregValue(float(stop));
            for (std::uint32_t t = 0; t < bins; ++t)
                p.setSample(t, std::uint16_t(1 + (rng() & 0x7fff)));
            pings.push_back(p);
        }
        SectorRenderer r;
        r.setKeepEchoes(true);
        for (const PingView& v : views(pings)) {
            r.ensureTablesFor(*v.header);
            QVERIFY(r.paint(&v, 1));
        }
        PictureView view;
        view.side = side;
        view.zoom = zoom;
        view.centreX = centreX;
        view.centreY = centreY;
        PictureView panned = view;   // a pan step, or a resize of the whole picture
        if (zoom > 1.0)
            panned.centreX += 0.01;
        else
            panned.side += 2;
        for (const PictureView& v : {view, panned}) {
            QVERIFY(r.setView(v));
            const PictureView shown = r.view();
            oracle::Tables t;
            oracle::buildTables(t, start, stop, shown);
            std::vector<std::uint16_t> expected(std::size_t(shown.side) * std::size_t(shown.side), 0);
            oracle::paintRows(t, r.echoes()->rowsOldestFirst(), expected);
            QVERIFY(std::memcmp(expected.data(), r.accumulation(), expected.size() * 2) == 0);
        }
    }

    // North-up: a ping is drawn at its true bearing, the head's bearing
    // (mirrored when the head hangs upside down) plus mounting offset plus
    // heading; sector scans too, on the whole circle. The readout's true
    // bearing (Mounting) names the same place.
    void northUpDrawsAtTrueBearing_data()
    {
        QTest::addColumn<float>("headBearing");
        QTest::addColumn<double>("heading");
        QTest::addColumn<double>("offset");
        QTest::addColumn<bool>("upsideDown");
        QTest::addColumn<bool>("sector");
        QTest::addColumn<double>("expected");   // true bearing, degrees
        QTest::newRow("30 under heading 90") << 30.0f << 90.0 << 0.0 << false << false << 120.0;
        QTest::newRow("upside down mirrors") << 30.0f << 90.0 << 0.0 << true << false << 60.0;
        QTest::newRow("mounting offset") << 30.0f << 90.0 << 45.0 << false << false << 165.0;
        QTest::newRow("upside down with offset") << 30.0f << 90.0 << 45.0 << true << false << 105.0;
        QTest::newRow("past north") << -60.0f << 100.0 << 0.0 << false << false << 40.0;
        QTest::newRow("to the back") << 170.0f << 15.0 << 0.0 << false << false << 185.0;
        QTest::newRow("sector turned out of its range") << 60.0f << 180.0 << 0.0 << false << true << 240.0;
    }

    void northUpDrawsAtTrueBearing()
    {
        QFETCH(float, headBearing);
        QFETCH(double, heading);
        QFETCH(double, offset);
        QFETCH(bool, upsideDown);
        QFETCH(bool, sector);
        QFETCH(double, expected);
        Mounting m;
        m.headingOffset = offset;
        m.upsideDown = upsideDown;
        QVERIFY(std::fabs(m.trueBearing(heading, headBearing) - expected) < 1e-9);
        QVERIFY(std::fabs(m.headBearingOf(heading, expected) - std::fmod(headBearing + 360.0, 360.0)) < 1e-9);

        std::vector<Ping> pings{rampPing(headBearing)};
        if (sector) {
            pings[0].h.set_blank(2);
            pings[0].h.set_doaFreq(30.0f);
            pings[0].h.set_doaFregValue(90.0f);
        }
        auto v = views(pings);
        v[0].bearingOffset = heading + m.headingOffset;
        v[0].mirrorBearings = m.upsideDown;
        SectorRenderer r;
        r.setFullCircle(true);
        r.ensureTablesFor(pings[0].h);
        QCOMPARE(r.tableStart(), 0.0);
        QVERIFY(r.paint(v.data(), 1));
        // The pixel 200 out along a bearing (0 up, clockwise), and the ramp
        // value its range bin holds.
        int x = 0, y = 0;
        auto at = [&](double bearing) {
            const double rad = bearing * 3.141592653589793 / 180.0;
            x = int(std::floor(399.5 + 200 * std::sin(rad)));
            y = int(std::floor(399.5 - 200 * std::cos(rad)));
            return r.accumulation()[index(x, y)];
        };
        const std::uint16_t drawn = at(expected);
        QCOMPARE(drawn, std::uint16_t(std::lround(distanceOf(x, y)) + 1));
        QCOMPARE(at(expected + 2.0), std::uint16_t(0));
        QCOMPARE(at(expected - 2.0), std::uint16_t(0));
        QCOMPARE(at(headBearing), std::uint16_t(0));
        // The beam pointer follows the ping to its true bearing.
        const ScanLines lines = SectorRenderer::scanLines(v.data(), 1, false, false);
        QVERIFY(std::fabs(std::fmod(lines.removeAngle + 360.0, 360.0) - expected) < 1e-9);
    }

    // Pings turned each by their own heading, painted batch after batch and
    // then shown in a zoomed view from the kept echoes, against the
    // per-pixel rule.
    void turnedPingsMatchOracle()
    {
        std::mt19937 rng{77};
        auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
        SectorRenderer r;
        r.setKeepEchoes(true);
        oracle::Tables t;
        oracle::buildTables(t, 0.0, 0.0);
        std::vector<std::uint16_t> expected(800 * 800, 0);
        double heading = uni(0, 360);
        for (int batch = 0; batch < 6; ++batch) {
            std::vector<Ping> pings;
            for (int j = 0; j < 12; ++j) {
                Ping p = ping(float(uni(-180, 180)), float(uni(0.3, 2.0)), 30.0f, 30.0f / 700.0f, 700,
                              std::uint16_t(1 + batch % 2));
                p.h.set_blank(batch % 3 == 2 ? 2 : 1);   // sector pings on the whole circle too
                for (std::size_t k = 0; k < 1400; ++k)
                    p.setSample(k, std::uint16_t(1 + (rng() & 0x7fff)));
                pings.push_back(p);
            }
            auto v = views(pings);
            for (PingView& pv : v) {
                heading += uni(-4, 4);   // a turning vehicle
                pv.bearingOffset = heading + 33.0;
                pv.mirrorBearings = batch % 2 == 1;
            }
            r.setFullCircle(true);
            r.ensureTablesFor(pings[0].h);
            QVERIFY(r.paint(v.data(), int(v.size())));
            oracle::paint(t, v.data(), int(v.size()), expected);
            QVERIFY2(std::memcmp(expected.data(), r.accumulation(), expected.size() * 2) == 0,
                     qPrintable(QString("batch %1").arg(batch)));
        }
        PictureView zoomed;
        zoomed.side = 600;
        zoomed.zoom = 3.0;
        zoomed.centreX = -0.3;
        zoomed.centreY = 0.2;
        QVERIFY(r.setView(zoomed));
        oracle::Tables zt;
        oracle::buildTables(zt, 0.0, 0.0, r.view());
        std::vector<std::uint16_t> fromRows(600 * 600, 0);
        oracle::paintRows(zt, r.echoes()->rowsOldestFirst(), fromRows);
        QVERIFY(std::memcmp(fromRows.data(), r.accumulation(), fromRows.size() * 2) == 0);
    }

    // Pictures are lent out of a few buffers: one still held keeps what it
    // showed while later batches are painted, and one made from a buffer
    // given back shows every wedge painted since, mirrored or not.
    void heldPicturesKeepTheirPixels()
    {
        std::mt19937 rng{31};
        SectorRenderer r;
        oracle::Tables t;
        oracle::buildTables(t, 0, 0);
        std::vector<std::uint16_t> acc(std::size_t(SectorRenderer::kPixels), 0);
        PictureSettings s;
        s.switchColor = 2;
        std::vector<std::pair<QImage, QImage>> held;   // picture, deep copy made when it came
        float sweep = 0.0f;
        for (int batch = 0; batch < 28; ++batch) {
            // Once a mirrored picture, all of it is coloured again.
            s.mirrorHor = (batch >= 7 && batch < 14) || batch >= 21;
            s.mirrorVec = batch >= 21;
            // A few pings anywhere, then a sweep of many a batch: a buffer
            // given back late has more to catch up with than pixel by pixel.
            const bool sweeping = batch >= 14;
            std::vector<Ping> pings;
            for (int j = 0; j < (sweeping ? 14 : 1 + batch % 3); ++j) {
                const double at = sweeping ? (sweep += 2.0f) : std::uniform_real_distribution<double>(-180, 180)(rng);
                Ping p = ping(float(at), 2.0f, 10.0f, 0.025f, 400);
                for (std::size_t k = 0; k < 400; ++k)
                    p.setSample(k, std::uint16_t(rng() & 0xffff));
                pings.push_back(p);
            }
            const auto v = views(pings);
            QVERIFY(r.paint(v.data(), int(v.size())));
            oracle::paint(t, v.data(), int(v.size()), acc);
            QImage img = r.picture(s);
            QVERIFY(img == oracle::picture(acc, s));
            held.emplace_back(img, img.copy());
            // Let go of some: none, the oldest, or all but the newest.
            if (batch % 4 == 1)
                held.erase(held.begin());
            else if (batch % 4 == 3)
                held.erase(held.begin(), held.end() - 1);
            for (const auto& h : held)
                QVERIFY(h.first == h.second);
        }
    }

    // The display renews only the part of the picture a batch can have
    // changed: every pixel that differs from the picture before lies in it.
    void changeBoxHoldsEveryChangedPixel_data()
    {
        QTest::addColumn<bool>("sector");
        QTest::addColumn<bool>("mirrorHor");
        QTest::addColumn<bool>("mirrorVec");
        QTest::addColumn<int>("side");
        QTest::addColumn<double>("zoom");
        QTest::newRow("full circle") << false << false << false << 800 << 1.0;
        QTest::newRow("mirrored both ways, 700") << false << true << true << 700 << 1.0;
        QTest::newRow("sector, mirrored across") << true << true << false << 800 << 1.0;
        QTest::newRow("sector upside down, zoomed") << true << false << true << 640 << 3.0;
    }

    void changeBoxHoldsEveryChangedPixel()
    {
        QFETCH(bool, sector);
        QFETCH(bool, mirrorHor);
        QFETCH(bool, mirrorVec);
        QFETCH(int, side);
        QFETCH(double, zoom);
        std::mt19937 rng{std::uint32_t(side) + std::uint32_t(zoom)};
        SectorRenderer r;
        if (sector)
            r.buildPolarTables(30.0, 250.0);
        PictureView view;
        view.side = side;
        view.zoom = zoom;
        view.centreX = zoom > 1.0 ? 0.2 : 0.0;
        r.setView(view);
        PictureSettings s;
        s.switchColor = 2;
        s.mirrorHor = mirrorHor;
        s.mirrorVec = mirrorVec;
        QImage before = r.picture(s).copy();
        int partial = 0;
        float direction = 20.0f;
        for (int batch = 0; batch < 24; ++batch) {
            std::vector<Ping> pings;
            // A sweep a few steps at a time, now and then a jump elsewhere.
            if (batch % 6 == 5)
                direction = float(std::uniform_real_distribution<double>(-180, 180)(rng));
            for (int j = 0; j < 1 + batch % 4; ++j, direction += 0.9f) {
                Ping p = ping(direction, 0.9f, 10.0f, 0.025f, 400, std::uint16_t(1 + batch % 2));
                for (std::size_t k = 0; k < 400u * (1 + batch % 2); ++k)
                    p.setSample(k, std::uint16_t(rng() & 0xffff));
                pings.push_back(p);
            }
            const auto v = views(pings);
            QVERIFY(r.paint(v.data(), int(v.size())));
            const QImage after = r.picture(s).copy();
            const SectorRenderer::Change c = r.lastChange();
            if (!c.whole) {
                ++partial;
                QRegion boxes;
                for (const SectorRenderer::Box& b : c.boxes)
                    boxes += QRect(QPoint(b.left, b.top), QPoint(b.right, b.bottom));
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x)
                        if (after.pixel(x, y) != before.pixel(x, y) && !boxes.contains(QPoint(x, y)))
                            QFAIL(qPrintable(QString("batch %1: (%2, %3) changed outside the boxes")
                                                 .arg(batch).arg(x).arg(y)));
                // A few steps of a sweep, on one channel or two, change a
                // small part of the picture.
                qint64 area = 0;
                for (const QRect& part : boxes)
                    area += qint64(part.width()) * part.height();
                if (batch % 6 != 5)
                    QVERIFY2(area < side * side / 2, qPrintable(QString("batch %1: %2 pixels").arg(batch).arg(area)));
            }
            before = after;
        }
        QVERIFY(partial >= 20);   // the first picture colours everything
    }

    // Two one-bin targets three bins apart: on the whole picture (five bins
    // a pixel) one pixel shows them; zoomed in on them, they are two.
    void zoomSeparatesTargetsAFewBinsApart()
    {
        SectorRenderer r;
        r.setKeepEchoes(true);
        std::vector<Ping> pings;
        for (int j = -3; j <= 3; ++j) {
            Ping p = ping(0.9f * j, 0.9f, 40.0f, 0.02f, 2000);
            p.setSample(1999, 0);
            p.setSample(1203, 60000);
            p.setSample(1206, 60000);
            pings.push_back(p);
        }
        const auto v = views(pings);
        QVERIFY(r.paint(v.data(), int(v.size())));

        // Runs of painted pixels up the column just right of the centre.
        auto runsUp = [](const SectorRenderer& s) {
            const int side = s.side();
            int runs = 0;
            bool in = false;
            for (int y = 0; y < side; ++y) {
                const bool lit = s.accumulation()[std::size_t(y) * std::size_t(side) + std::size_t(side / 2)] != 0;
                runs += lit && !in;
                in = lit;
            }
            return runs;
        };
        QCOMPARE(runsUp(r), 1);

        PictureView v32;
        v32.zoom = 32.0;
        v32.centreY = 1204.5 / 2000.0;
        QVERIFY(r.setView(v32));
        QCOMPARE(runsUp(r), 2);
    }

    // However hostile the headers, the kept echoes stay within the store's
    // bound; the largest frames the head sends fill it exactly.
    void keptEchoesStayBounded()
    {
        SectorRenderer r;
        r.setKeepEchoes(true);
        std::mt19937 rng{5};
        std::vector<Ping> pings;
        for (int j = 0; j < 3000; ++j) {
            Ping p = ping(float(std::uniform_real_distribution<double>(-1e6, 1e6)(rng)), 1e-6f, 40.0f, 0.02f,
                          j % 2 ? 0xffffffffu : 1000000u, 2);
            if (j % 7 == 0)
                p.h.set_direction(std::numeric_limits<float>::quiet_NaN());
            p.setSample(10, 1000);
            pings.push_back(p);
        }
        const auto v = views(pings);
        for (int j = 0; j < 3000; j += 20)
            r.paint(v.data() + j, 20);
        QVERIFY(r.echoes()->rowCount() <= EchoStore::kSlots);
        QVERIFY(r.echoes()->sampleBytes() <= EchoStore::maxSampleBytes());

        // A full turn of the finest step, 22,528 bins, both channels: 1,600
        // rows of 22,528 bins, 72,089,600 bytes.
        r.clear();
        QCOMPARE(r.echoes()->sampleBytes(), std::size_t(0));
        Ping big = ping(0.0f, 0.225f, 120.0f, 120.0f / 22528.0f, 22528, 2);
        big.setSample(22528 * 2 - 1, 1);
        for (int j = 0; j < 800; ++j) {
            big.h.set_direction(float(-180.0 + 0.225 * j));
            const PingView pv = big.view();
            r.paint(&pv, 1);
        }
        QCOMPARE(r.echoes()->rowCount(), EchoStore::kSlots);
        QCOMPARE(r.echoes()->sampleBytes(), EchoStore::maxSampleBytes());
        QCOMPARE(EchoStore::maxSampleBytes(), std::size_t(72089600));
    }

    // At twice the pixels (a 2.0 screen scale) an edge between two echo
    // levels moves one device pixel per two range bins, as the bins lie,
    // instead of two pixels per four bins of the enlarged 800 x 800 picture.
    void edgeStepsByOneDevicePixelAtScaleTwo()
    {
        PictureView two;
        two.side = 1600;
        // Pixels from the centre, up the column just right of it, to the
        // first lit one.
        auto edge = [](const SectorRenderer& s) {
            const int side = s.side();
            for (int k = 0; k < side / 2; ++k)
                if (s.accumulation()[std::size_t(side / 2 - 1 - k) * std::size_t(side) + std::size_t(side / 2)] != 0)
                    return k;
            return -1;
        };
        QList<int> at1600;
        QList<int> at800;
        for (const int edgeBin : {801, 803, 805, 807}) {
            Ping p = ping(0.0f, 1.0f, 10.0f, 10.0f / 1600.0f, 1600);
            for (int t = edgeBin; t < 1600; ++t)
                p.setSample(std::size_t(t), 100);
            const PingView pv = p.view();
            SectorRenderer fine;
            fine.setView(two);
            fine.paint(&pv, 1);
            SectorRenderer coarse;
            coarse.paint(&pv, 1);
            at1600.append(edge(fine));
            at800.append(2 * edge(coarse));   // each pixel shown two device pixels wide
        }
        QCOMPARE(at1600, (QList<int>{400, 401, 402, 403}));
        QCOMPARE(at800, (QList<int>{400, 402, 402, 404}));
    }

private:
    void checkAgainstOracle(int seed, bool sector, int channels, double start, double stop, const PictureView& view)
    {
        std::mt19937 rng{static_cast<std::uint32_t>(seed)};
        auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
        auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };

        SectorRenderer fast;
        oracle::Tables tables;
        std::vector<std::uint16_t> acc(std::size_t(view.side) * std::size_t(view.side), 0);
        if (!sector) {
            start = stop = 0;
        } else if (std::isnan(start)) {
            // Plain and wrapping ranges, narrow and wide.
            start = pick(0, 1) ? uni(0, 180) : uni(200, 350);
            stop = start + (pick(0, 1) ? uni(20, 170) : uni(190, 340));
            if (stop > 360)
                stop -= 360;
            start = float(start);
            stop = float(stop);
        }
        oracle::buildTables(tables, start, stop, view);
        fast.setView(view);

        // One look kept for every batch, so that pictures made from the
        // wedges changed since the last one are checked too.
        PictureSettings steady;
        steady.targetGamma = 0.7;
        steady.switchColor = seed % 6;   // not from rng: the batches stay as they were
        steady.mirrorHor = seed & 1;
        steady.mirrorVec = seed & 2;
        SectorRenderer steadyFast;
        steadyFast.setView(view);

        for (int batch = 0; batch < 3; ++batch) {
            const int n = std::vector<int>{1, 5, 20}[std::size_t(batch)];
            const float step = float(pick(0, 1) ? uni(0.1, 3.0) : 0.9);
            // Sweep near the back (+-180) on some batches.
            float dir = float(pick(0, 2) == 0 ? uni(170, 182) : uni(-200, 200));
            if (view.zoom > 1.0 && !sector)   // towards the part shown
                dir = float(std::atan2(view.centreX, view.centreY) * 180.0 / 3.141592653589793 + uni(-3, 1));
            if (sector) {
                // Within the scan range, in the turned frame of the sector tables.
                double span = stop - start;
                if (span < 0)
                    span += 360;
                double d = start + uni(0, span);
                dir = float(d > 180 ? d - 360 : d);
            }
            std::vector<Ping> pings;
            for (int j = 0; j < n; ++j) {
                const std::uint32_t height = std::uint32_t(pick(50, 900));
                // Range bins of roughly half to two pixels, so most of the wedge is drawn.
                const double maxDist = uni(2, 60);
                const double reso = maxDist / 400.0 * uni(0.5, 2.0) * 400.0 / height;
                Ping p = ping(dir, step, float(maxDist), float(reso), height, std::uint16_t(channels));
                p.h.set_blank(sector ? 2 : 1);
                p.h.set_doaFreq(float(start));
                p.h.set_doaFregValue(float(stop));
                p.h.set_temp1(j == 0 ? float(pick(0, 2) ? uni(0.5, 3) : 0) : 9.0f);
                // Some frames carry fewer samples than dataHeight claims.
                const std::size_t samples = std::size_t(pick(0, 3) ? height : height / 2) * channels;
                for (std::size_t s = 0; s < samples; ++s)
                    p.setSample(s, std::uint16_t(pick(0, 65535)));
                pings.push_back(p);
                dir += float(step * uni(0.5, 1.5) * (pick(0, 5) ? 1 : -1));
                if (dir > 180)
                    dir -= 360;
            }
            const auto v = views(pings);
            QVERIFY(fast.ensureTablesFor(pings[0].h) == (batch == 0 && sector));
            QVERIFY(fast.paint(v.data(), n));
            steadyFast.ensureTablesFor(pings[0].h);
            QVERIFY(steadyFast.paint(v.data(), n));
            oracle::paint(tables, v.data(), n, acc);
            if (std::memcmp(acc.data(), fast.accumulation(), acc.size() * 2) != 0) {
                int diff = 0;
                for (std::size_t i = 0; i < acc.size(); ++i)
                    diff += acc[i] != fast.accumulation()[i];
                QFAIL(qPrintable(QString("batch %1: %2 pixels differ").arg(batch).arg(diff)));
            }

            if (view.zoom == 1.0)
                QVERIFY(std::count_if(acc.begin(), acc.end(), [](std::uint16_t x) { return x != 0; }) > 100);

            PictureSettings s;
            s.targetGamma = pick(0, 1) ? 1.0 : uni(0.3, 2.5);
            s.applyPlaybackGain = pick(0, 1);
            s.playbackGain = pick(0, 1) ? std::pow(std::sqrt(2.0), pick(-3, 3)) : 1.0005;
            s.scale = pick(0, 1) ? 0.015 : uni(0.001, 0.05);
            s.offest = pick(0, 1) ? 0.0 : uni(-50, 50);
            s.switchColor = pick(0, 6);
            s.mirrorHor = pick(0, 1);
            s.mirrorVec = pick(0, 1);
            QCOMPARE(fast.picture(s), oracle::picture(acc, s));
            QCOMPARE(steadyFast.picture(steady), oracle::picture(acc, steady));
        }
        QVERIFY(std::count_if(acc.begin(), acc.end(), [](std::uint16_t x) { return x != 0; }) > 100);
    }
};

QTEST_GUILESS_MAIN(TestSectorRenderer)
#include "tst_sectorrenderer.moc"
