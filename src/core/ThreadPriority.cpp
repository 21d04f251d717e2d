#include "ThreadPriority.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

bool raiseThreadPriority()
{
#ifdef _WIN32
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST) != 0;
#elif defined(__linux__)
    // On Linux a thread is a task of its own: its nice value is its own.
    const id_t tid = id_t(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, tid, kRaisedNice) == 0;
#else
    return false;
#endif
}

bool lowerThreadPriority()
{
#ifdef _WIN32
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL) != 0;
#elif defined(__linux__)
    const id_t tid = id_t(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, tid, kLoweredNice) == 0;
#else
    return false;
#endif
}
