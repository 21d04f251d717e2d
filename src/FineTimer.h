#pragma once
// While one of these lives, Windows' timer runs at 1 ms: with its default
// 15.6 ms tick every short sleep lasts a whole tick, so paced work (the
// firmware chunk pause) runs at a fraction of its speed. Nothing elsewhere.
#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>   // timeBeginPeriod, from winmm
#endif

class FineTimer {
public:
#ifdef _WIN32
    FineTimer() : m_granted(timeBeginPeriod(1) == TIMERR_NOERROR) {}
    ~FineTimer()
    {
        if (m_granted)
            timeEndPeriod(1);
    }
#else
    FineTimer() {}
    ~FineTimer() {}   // user-provided: a scope guard, never an unused variable
#endif
    FineTimer(const FineTimer&) = delete;
    FineTimer& operator=(const FineTimer&) = delete;

private:
#ifdef _WIN32
    bool m_granted;
#endif
};
