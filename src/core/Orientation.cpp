/*
 * Converts bearings between head, bow and north, and decides whether a picture may be drawn
 * north-up.
 */
#include "Orientation.h"

#include "Geo.h"

double Mounting::fromBow(double headBearing) const
{
    return geo::wrapDegrees((upsideDown ? -headBearing : headBearing) + headingOffset);
}

double Mounting::trueBearing(double heading, double headBearing) const
{
    return geo::wrapDegrees(heading + fromBow(headBearing));
}

double Mounting::headBearingOf(double heading, double trueBearing) const
{
    // Takes the offset off before mirroring, the reverse of fromBow: offset 90, upside down, head
    // bearing 30 gives 60, and back.
    const double fromTheBow = trueBearing - heading - headingOffset;
    return geo::wrapDegrees(upsideDown ? -fromTheBow : fromTheBow);
}

bool NorthUpGate::update(bool wanted, const NavState::Snapshot& nav, std::int64_t nowMs, Change* change)
{
    const bool fresh = nav.headingFresh(nowMs);
    const bool northUp = wanted && fresh;
    Change c = Same;
    if (wanted && !fresh && !m_fallenBack) {
        m_fallenBack = true;
        c = FellBack;
    } else if (m_fallenBack && (northUp || !wanted)) {
        // Switching north-up off clears the latch without reporting Returned.
        m_fallenBack = false;
        c = northUp ? Returned : Same;
    }
    m_northUp = northUp;
    if (change)
        *change = c;
    return northUp;
}
