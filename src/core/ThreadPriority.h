#pragma once
// Raised scheduling priority for the data receiver: the kernel's socket
// buffer is all that waits for it, and its work per datagram is tiny, so on
// a busy PC (another program, a virus scan, a video call) it should get a
// core back first. Processing and the recorder stay at normal priority: the
// packet ring carries them through a pause, and raised above the window's
// thread they left it behind on a busy PC (its queue of pictures grew).
//
// Windows lets any program raise its own threads within its priority class.
// Linux lets a thread go below nice 0 only with CAP_SYS_NICE or a nice limit
// (RLIMIT_NICE, e.g. from /etc/security/limits.d); without either the thread
// stays at normal priority. (Plain C++: the Qt-free core uses it.)

// Raises the calling thread's priority. True when granted.
bool raiseThreadPriority();

// Lowers it, for work that should give way when the PC is busy (the
// recorder's film: drawing it must never take a core from the packets).
// Always allowed; threads the caller starts afterwards inherit it on Linux.
bool lowerThreadPriority();

// The nice values asked for on Linux (the first for the log line that says it was refused).
constexpr int kRaisedNice = -10;
constexpr int kLoweredNice = 5;
