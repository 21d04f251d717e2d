// Where a point under the pointer lies on the earth, and when a north-up
// picture must fall back to head-up: the Qt-free parts the window relies on.
#include <QtTest>
#include <cmath>

#include "Geo.h"
#include "NavState.h"
#include "Orientation.h"

namespace {
constexpr double kPi = 3.141592653589793;
double rad(double d) { return d * kPi / 180.0; }

// Vincenty's inverse on WGS 84: geodesic distance (m) and initial azimuth
// (degrees) from point 1 to point 2. The reference the readout is held to.
struct Geodesic {
    double metres;
    double azimuth;
};
Geodesic vincentyInverse(double lat1, double lon1, double lat2, double lon2)
{
    const double a = 6378137.0, f = 1 / 298.257223563, b = a * (1 - f);
    double L = rad(lon2 - lon1);
    L = std::remainder(L, 2 * kPi);
    const double U1 = std::atan((1 - f) * std::tan(rad(lat1)));
    const double U2 = std::atan((1 - f) * std::tan(rad(lat2)));
    const double sinU1 = std::sin(U1), cosU1 = std::cos(U1), sinU2 = std::sin(U2), cosU2 = std::cos(U2);
    double lambda = L, sinSigma = 0, cosSigma = 0, sigma = 0, cos2Alpha = 0, cos2SigmaM = 0;
    for (int i = 0; i < 200; ++i) {
        const double sinL = std::sin(lambda), cosL = std::cos(lambda);
        sinSigma = std::sqrt(std::pow(cosU2 * sinL, 2) + std::pow(cosU1 * sinU2 - sinU1 * cosU2 * cosL, 2));
        if (sinSigma == 0)
            return {0, 0};
        cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosL;
        sigma = std::atan2(sinSigma, cosSigma);
        const double sinAlpha = cosU1 * cosU2 * sinL / sinSigma;
        cos2Alpha = 1 - sinAlpha * sinAlpha;
        cos2SigmaM = cos2Alpha != 0 ? cosSigma - 2 * sinU1 * sinU2 / cos2Alpha : 0;
        const double C = f / 16 * cos2Alpha * (4 + f * (4 - 3 * cos2Alpha));
        const double previous = lambda;
        lambda = L + (1 - C) * f * sinAlpha
                * (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
        if (std::fabs(lambda - previous) < 1e-13)
            break;
    }
    const double u2 = cos2Alpha * (a * a - b * b) / (b * b);
    const double A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)));
    const double B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)));
    const double dSigma = B * sinSigma
        * (cos2SigmaM + B / 4 * (cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)
                                 - B / 6 * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) * (-3 + 4 * cos2SigmaM * cos2SigmaM)));
    const double s = b * A * (sigma - dSigma);
    const double az = std::atan2(cosU2 * std::sin(lambda), cosU1 * sinU2 - sinU1 * cosU2 * std::cos(lambda));
    return {s, geo::wrapDegrees(az * 180 / kPi)};
}
} // namespace

class TestNavigationGeometry : public QObject {
    Q_OBJECT
private slots:
    // The point at a bearing and range, against the geodesic: the error in
    // range and the sideways error of the azimuth stay far under half a
    // metre at 10, 100 and 300 m, in every direction, from the equator to
    // high latitudes and across the date line.
    void offsetPositionAgainstGeodesic_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::newRow("equator") << 0.0 << 10.0;
        QTest::newRow("south China sea") << 22.3 << 114.2;
        QTest::newRow("north sea") << 57.5 << 3.0;
        QTest::newRow("southern ocean") << -62.0 << -58.0;
        QTest::newRow("svalbard") << 78.9 << 11.9;
        QTest::newRow("date line") << -17.8 << 179.9995;
    }

    void offsetPositionAgainstGeodesic()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        double worst = 0;
        for (const double range : {10.0, 100.0, 300.0}) {
            for (double bearing = 0; bearing < 360; bearing += 22.5) {
                const geo::LatLon p = geo::offsetPosition(lat, lon, bearing, range);
                QVERIFY(p.longitude >= -180.0 && p.longitude < 180.0);
                const Geodesic g = vincentyInverse(lat, lon, p.latitude, p.longitude);
                const double turn = std::remainder(g.azimuth - bearing, 360.0);
                const double error = std::hypot(g.metres - range, range * rad(turn));
                worst = std::max(worst, error);
                QVERIFY2(error < 0.5, qPrintable(QString("%1 m at %2: off by %3 m").arg(range).arg(bearing).arg(error)));
            }
        }
        // Far better than asked: under the readout's last digit (1e-6 degrees, 0.1 m).
        QVERIFY2(worst < 0.01, qPrintable(QString::number(worst)));
    }

    // A bearing read off a head-up picture and the place it is drawn north-up
    // undo each other, under any heading and mounting.
    void headBearingsAndTrueBearingsUndoEachOther()
    {
        for (const bool upsideDown : {false, true})
            for (const double offset : {0.0, 45.0, 359.5})
                for (const double heading : {0.0, 90.0, 271.3})
                    for (double b = -180; b < 360; b += 37.5) {
                        Mounting m;
                        m.headingOffset = offset;
                        m.upsideDown = upsideDown;
                        const double t = m.trueBearing(heading, b);
                        QVERIFY(t >= 0 && t < 360);
                        QVERIFY(std::fabs(std::remainder(m.headBearingOf(heading, t) - b, 360.0)) < 1e-9);
                    }
    }

    // North-up holds while the heading is at most two seconds old, by the
    // clock it is given; then head-up, told once, until a heading returns.
    void silenceFallsBackToHeadUpOnce()
    {
        NavState nav;
        NorthUpGate gate;
        NorthUpGate::Change change;
        const std::int64_t t0 = 1767225600000;

        // Wanted before any heading was heard: head-up, told at once.
        QVERIFY(!gate.update(true, nav.snapshot(), t0, &change));
        QCOMPARE(change, NorthUpGate::FellBack);
        QVERIFY(!gate.update(true, nav.snapshot(), t0 + 100, &change));
        QCOMPARE(change, NorthUpGate::Same);

        nav.setHeading(90.0, false, t0 + 200);
        QVERIFY(gate.update(true, nav.snapshot(), t0 + 300, &change));
        QCOMPARE(change, NorthUpGate::Returned);
        QVERIFY(gate.update(true, nav.snapshot(), t0 + 200 + NavState::kStaleMs, &change));
        QCOMPARE(change, NorthUpGate::Same);

        // One millisecond past two seconds the heading is stale.
        QVERIFY(!gate.update(true, nav.snapshot(), t0 + 201 + NavState::kStaleMs, &change));
        QCOMPARE(change, NorthUpGate::FellBack);
        for (int k = 1; k <= 5; ++k) {
            QVERIFY(!gate.update(true, nav.snapshot(), t0 + 201 + NavState::kStaleMs + 500 * k, &change));
            QCOMPARE(change, NorthUpGate::Same);
        }
        // Playback jumps back: a fix far in the future of the ping is stale too.
        QVERIFY(!gate.update(true, nav.snapshot(), t0 + 200 - NavState::kStaleMs - 1, &change));

        nav.setHeading(91.0, false, t0 + 9000);
        QVERIFY(gate.update(true, nav.snapshot(), t0 + 9100, &change));
        QCOMPARE(change, NorthUpGate::Returned);

        // Head-up asked for: nothing to fall back from, nothing told.
        QVERIFY(!gate.update(false, nav.snapshot(), t0 + 20000, &change));
        QCOMPARE(change, NorthUpGate::Same);
        QVERIFY(!gate.update(false, nav.snapshot(), t0 + 20100, &change));
        QCOMPARE(change, NorthUpGate::Same);
    }
};

QTEST_GUILESS_MAIN(TestNavigationGeometry)
#include "test_navigation_geometry.moc"
