#pragma once
// Positions near a known one, on the WGS 84 ellipsoid: a point at a bearing
// and range from the head is found in the local tangent plane, with the
// meridian and prime-vertical radii of curvature at the start. Over a sonar's
// ranges (a few hundred metres) that is within millimetres of the geodesic.
namespace geo {

struct LatLon {
    double latitude = 0.0;    // degrees, north positive
    double longitude = 0.0;   // degrees, east positive, in [-180, 180)
};

// The point `rangeM` metres from (lat, lon) at `bearingDeg` degrees true.
LatLon offsetPosition(double latitude, double longitude, double bearingDeg, double rangeM);

// Into [0, 360); a non-number stays one.
double wrapDegrees(double degrees);

} // namespace geo
