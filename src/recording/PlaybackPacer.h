#pragma once
// When each frame of a recording is due on screen. Playback follows the
// records' own time stamps on a steady-clock schedule: every due time is
// reckoned from the one before it, not from when the frame happened to be
// shown, so sleeping late now and then does not add up over a recording.
// Plain C++, so the schedule can be checked on its own and on every platform.
#include <chrono>
#include <cstdint>

class PlaybackPacer {
public:
    using Clock = std::chrono::steady_clock;
    // Longer pauses in a recording are played as this long (recording time).
    static constexpr std::int64_t kLongestPauseMs = 2000;
    // Falling further behind than this (a picture that took long to draw)
    // starts a new schedule instead of rushing through frames to catch up.
    static constexpr std::chrono::milliseconds kMostBehind{250};

    // `rate`: 0.25 to 4, recording time per playing time. `nominalFrameMs`:
    // the pace of a frame whose time stamp cannot be used.
    void setRate(double rate, double nominalFrameMs);
    double rate() const { return m_rate; }
    // The next frame starts a new schedule (opening, a jump, the loop back
    // to the start, a pause or a new rate).
    void restart() { m_anchored = false; }

    // The time the frame with time stamp `stampMs` is due. Stamps that are
    // missing, implausible or earlier than the one before fall back to the
    // nominal pace for that frame.
    Clock::time_point due(std::int64_t stampMs, Clock::time_point now);

    // True once after a pause was shortened.
    bool takePauseShortened()
    {
        const bool s = m_pauseShortened;
        m_pauseShortened = false;
        return s;
    }

private:
    double m_rate = 1.0;
    double m_nominalFrameMs = 2.0;
    bool m_anchored = false;
    Clock::time_point m_lastDue;
    std::int64_t m_lastStamp = 0;   // 0: none to reckon from
    bool m_pauseShortened = false;
};

// Asks the system for a 1 ms timer while a recording plays: Windows' default
// 15.6 ms tick would make every sleep of the schedule up to 15 ms late. A
// no-op elsewhere. Begin and end may be called any number of times.
class FineTimer {
public:
    FineTimer() = default;
    ~FineTimer() { end(); }
    FineTimer(const FineTimer&) = delete;
    FineTimer& operator=(const FineTimer&) = delete;
    void begin();
    void end();
    bool active() const { return m_active; }

private:
    bool m_active = false;
};
