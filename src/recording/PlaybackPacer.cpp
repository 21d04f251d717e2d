/*
 * Turns the stamps of recorded frames into due times on the steady clock. The first frame after a
 * restart is due at once and becomes the anchor; later ones add the stamp gap, divided by the
 * rate, to the due time before, or the nominal step where the stamps give no usable gap. The timer
 * class pairs its system calls through one flag.
 */
#include "PlaybackPacer.h"

#include "RecordValidity.h"

#ifdef _WIN32
#include <windows.h>
#include <timeapi.h>
#endif

void PlaybackPacer::setRate(double rate, double nominalFrameMs)
{
    if (rate > 0.0)
        m_rate = rate;
    if (nominalFrameMs >= 0.0)
        m_nominalFrameMs = nominalFrameMs;
    restart();
}

PlaybackPacer::Clock::time_point PlaybackPacer::due(std::int64_t stampMs, Clock::time_point now)
{
    const bool usable = recording::plausibleTime(stampMs);
    if (!m_anchored) {
        m_anchored = true;
        m_lastDue = now;
        m_lastStamp = usable ? stampMs : 0;
        return now;
    }
    double stepMs = m_nominalFrameMs;
    if (usable && m_lastStamp != 0 && stampMs >= m_lastStamp) {
        std::int64_t d = stampMs - m_lastStamp;
        if (d > kLongestPauseMs) {
            d = kLongestPauseMs;
            m_pauseShortened = true;
        }
        // At rate 2, stamps 1000 and 1100 give 50 ms; a gap of 5000 is first cut to 2000 and gives
        // 1000 ms.
        stepMs = double(d) / m_rate;
    }
    // A missing stamp ends the stretch: the next good one starts afresh
    // rather than counting the time of the stamp-less frames twice.
    m_lastStamp = usable ? stampMs : 0;
    Clock::time_point due = m_lastDue + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double, std::milli>(stepMs));
    if (due < now - kMostBehind)
        due = now;
    m_lastDue = due;
    return due;
}

void FineTimer::begin()
{
    if (m_active)
        return;
#ifdef _WIN32
    // A refused request leaves the flag false, so end() does not release what was never granted.
    m_active = timeBeginPeriod(1) == TIMERR_NOERROR;
#else
    m_active = true;
#endif
}

void FineTimer::end()
{
    if (!m_active)
        return;
#ifdef _WIN32
    timeEndPeriod(1);
#endif
    m_active = false;
}
