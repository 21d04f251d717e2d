#include "Geo.h"

#include <cmath>

namespace geo {
namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kA = 6378137.0;                 // semi-major axis, metres
constexpr double kF = 1.0 / 298.257223563;      // flattening
constexpr double kE2 = kF * (2.0 - kF);         // first eccentricity squared
} // namespace

double wrapDegrees(double degrees)
{
    if (degrees >= 0.0 && degrees < 360.0)
        return degrees;
    double r = std::fmod(degrees, 360.0);
    if (r < 0.0)
        r += 360.0;
    return r >= 360.0 ? 0.0 : r;
}

LatLon offsetPosition(double latitude, double longitude, double bearingDeg, double rangeM)
{
    auto meridianRadius = [](double phi) {
        const double s = std::sin(phi);
        const double w = 1.0 - kE2 * s * s;
        return kA * (1.0 - kE2) / (w * std::sqrt(w));
    };
    const double phi = latitude * kPi / 180.0;
    // A straight step at a fixed bearing in the tangent plane, with the
    // radii of curvature taken half way along it (the parallel narrows on
    // the way). Radians of latitude and longitude, and the middle latitude.
    struct Step {
        double dPhi, dLambda, midPhi;
    };
    auto step = [&](double bearing) {
        const double north = rangeM * std::cos(bearing);
        const double east = rangeM * std::sin(bearing);
        const double midPhi = phi + north / meridianRadius(phi) / 2.0;
        const double ms = std::sin(midPhi);
        const double primeVertical = kA / std::sqrt(1.0 - kE2 * ms * ms);
        const double c = std::cos(midPhi);
        return Step{north / meridianRadius(midPhi), std::fabs(c) > 1e-12 ? east / (primeVertical * c) : 0.0, midPhi};
    };
    // The geodesic leaves at the bearing asked for and turns as the meridians
    // converge; the fixed bearing that reaches its end lies half that turn
    // further. Without it a step near the poles ends some centimetres aside.
    const double b = bearingDeg * kPi / 180.0;
    const Step first = step(b);
    const Step s = step(b + first.dLambda * std::sin(first.midPhi) / 2.0);
    LatLon out;
    out.latitude = latitude + s.dPhi * 180.0 / kPi;
    out.longitude = wrapDegrees(longitude + s.dLambda * 180.0 / kPi + 180.0) - 180.0;
    return out;
}

} // namespace geo
