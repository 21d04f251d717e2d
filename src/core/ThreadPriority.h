#pragma once
// Raised scheduling priority for the threads that move the head's data: on a
// busy PC (another program, a virus scan, a video call) they then get a core
// back sooner after a pause, so the buffers in front of them fill less.
// Their work is bounded by the stream, so the raise cannot starve the window.
//
// Windows lets any program raise its own threads within its priority class.
// Linux lets a thread go below nice 0 only with CAP_SYS_NICE or a nice limit
// (RLIMIT_NICE, e.g. from /etc/security/limits.conf); without either, the
// thread stays at normal priority and the ring alone carries it through.
// (Plain C++: the Qt-free core uses it.)

enum class ThreadRole {
    Receiver,     // the data receiver: the kernel's buffer is all that waits for it
    Processing,   // frames and pictures
    Recorder,     // the recording file
};

// Raises the calling thread's priority for its role. True when granted.
bool raiseThreadPriority(ThreadRole role);

// The nice value asked for on Linux, for the log line that says it was refused.
int requestedNice(ThreadRole role);
