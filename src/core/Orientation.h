#pragma once
// How the head sits on the vehicle, and which way up the picture is drawn.
//
// A head reports bearings against its own zero, clockwise. The mounting says
// where that zero points against the bow (clockwise, degrees) and whether the
// head hangs upside down, which turns its clockwise into anticlockwise. With
// the vehicle's heading that gives every echo its true bearing.
#include <cstdint>

#include "NavState.h"

struct Mounting {
    double headingOffset = 0.0;   // degrees from the bow to the head's zero, clockwise
    bool upsideDown = false;      // bearings mirrored

    bool operator==(const Mounting& o) const
    {
        return headingOffset == o.headingOffset && upsideDown == o.upsideDown;
    }
    bool operator!=(const Mounting& o) const { return !(*this == o); }

    // Bearing from the bow of a bearing the head reports, in [0, 360).
    double fromBow(double headBearing) const;
    // True bearing of a head bearing under a heading, in [0, 360).
    double trueBearing(double heading, double headBearing) const;
    // The head bearing that points at a true bearing, in [0, 360).
    double headBearingOf(double heading, double trueBearing) const;
};

// North-up as asked, as long as the heading is fresh; head-up otherwise,
// with each change of frame reported once.
class NorthUpGate {
public:
    enum Change { Same, FellBack, Returned };
    // The frame to draw in now; `change` says whether north-up was just lost
    // to a stale heading or came back with a fresh one.
    bool update(bool wanted, const NavState::Snapshot& nav, std::int64_t nowMs, Change* change = nullptr);
    bool northUp() const { return m_northUp; }

private:
    bool m_northUp = false;
    bool m_fallenBack = false;
};
