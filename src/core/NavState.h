#pragma once
// The latest heading and position the viewer knows, from whichever source
// gives them (NMEA over UDP or serial, the head's own header fields, or a
// recording's .nav replayed in step with its pings). Sources write, the
// processing thread and the window read; both sides may run on any thread.
//
// Times are milliseconds since 1970-01-01 UTC, the clock of the records'
// time stamps, so that a replayed recording ages its fixes by ping time.
#include <cstdint>
#include <mutex>

class NavState {
public:
    // A source that has said nothing for this long is stale.
    static constexpr std::int64_t kStaleMs = 2000;

    struct Snapshot {
        bool hasHeading = false;
        double heading = 0.0;          // degrees in [0, 360), true unless magnetic
        bool headingMagnetic = false;  // magnetic with no variation known
        std::int64_t headingAtMs = 0;
        bool hasPosition = false;
        double latitude = 0.0;         // degrees, WGS 84, north positive
        double longitude = 0.0;        // degrees, WGS 84, east positive
        std::int64_t positionAtMs = 0;

        bool headingFresh(std::int64_t nowMs) const
        {
            return hasHeading && nowMs - headingAtMs <= kStaleMs && headingAtMs - nowMs <= kStaleMs;
        }
        bool positionFresh(std::int64_t nowMs) const
        {
            return hasPosition && nowMs - positionAtMs <= kStaleMs && positionAtMs - nowMs <= kStaleMs;
        }
    };

    void setHeading(double degrees, bool magnetic, std::int64_t atMs);
    void setPosition(double latitude, double longitude, std::int64_t atMs);
    // Forgets both (a new connection, the start or end of a playback).
    void clear();
    Snapshot snapshot() const;

private:
    mutable std::mutex m_mutex;
    Snapshot m_state;
};

// The one the viewer shares between its sources, processing and window.
NavState& navState();
