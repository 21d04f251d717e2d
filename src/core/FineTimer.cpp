/*
 * Requests a 1 ms Windows timer period and gives it back only if granted.
 */
#include "FineTimer.h"

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>   // timeBeginPeriod, from winmm
#endif

FineTimer::FineTimer()
{
#ifdef _WIN32
    m_granted = timeBeginPeriod(1) == TIMERR_NOERROR;
#endif
}

FineTimer::~FineTimer()
{
#ifdef _WIN32
    if (m_granted)
        timeEndPeriod(1);
#endif
}
