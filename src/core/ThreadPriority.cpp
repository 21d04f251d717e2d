#include "ThreadPriority.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

int requestedNice(ThreadRole role)
{
    // Moderate: a few times the weight of a normal thread, not a real-time class.
    return role == ThreadRole::Receiver ? -10 : -5;
}

bool raiseThreadPriority(ThreadRole role)
{
#ifdef _WIN32
    const int priority = role == ThreadRole::Receiver ? THREAD_PRIORITY_HIGHEST : THREAD_PRIORITY_ABOVE_NORMAL;
    return SetThreadPriority(GetCurrentThread(), priority) != 0;
#elif defined(__linux__)
    // On Linux a thread is a task of its own: its nice value is its own.
    const id_t tid = id_t(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, tid, requestedNice(role)) == 0;
#else
    (void)role;
    return false;
#endif
}
