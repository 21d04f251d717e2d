#pragma once
// The few socket calls the application needs, POSIX here and Winsock under _WIN32.
// Free of Qt, so that the Windows branches build and run their tests without
// it; the QString forms below are thin wrappers for the Qt side.
#include <cstdint>
#include <string>
#ifdef QT_CORE_LIB
#include <QString>
#endif

namespace net {

using SocketHandle = std::int64_t;          // 64 bits wide, like a Windows SOCKET
constexpr SocketHandle kInvalidSocket = -1;

struct Endpoint {
    std::uint32_t address = 0;   // IPv4, host byte order
    std::uint16_t port = 0;

    // Dotted-quad text; invalid text gives 0.0.0.0.
    static Endpoint fromString(const std::string& ip, std::uint16_t port);
    std::string addressString() const;
    static bool parseAddress(const std::string& ip, std::uint32_t* out);

#ifdef QT_CORE_LIB
    static Endpoint fromText(const QString& ip, std::uint16_t port) { return fromString(ip.toStdString(), port); }
    QString addressText() const { return QString::fromStdString(addressString()); }
    static bool parseAddress(const QString& ip, std::uint32_t* out) { return parseAddress(ip.toStdString(), out); }
#endif
};

// Once per process (Winsock start-up; nothing on POSIX).
void initialize();

SocketHandle udpSocket();
SocketHandle tcpSocket();
void closeSocket(SocketHandle& s);   // sets s to kInvalidSocket

bool bindTo(SocketHandle s, const Endpoint& local);
// Shares a local port with other sockets (POSIX only: on Windows the option
// would let another program bind the same port and take its datagrams, so
// there it does nothing).
bool setReuseAddress(SocketHandle s, bool on);
// No other socket may bind this socket's port, whatever options it sets
// (SO_EXCLUSIVEADDRUSE on Windows; the POSIX default already refuses a second
// bind without SO_REUSEADDR on both). Call before binding.
bool setExclusiveAddress(SocketHandle s);
bool setBroadcast(SocketHandle s, bool on);
bool setReceiveTimeout(SocketHandle s, int milliseconds);
int receiveTimeout(SocketHandle s);          // milliseconds, -1 on error
bool setReceiveBufferSize(SocketHandle s, int bytes);
// The receive buffer the system really granted (Linux reports twice the
// usable size), -1 on error.
int receiveBufferSize(SocketHandle s);
// Asks for a receive buffer beyond the system's limit; only a privileged
// process gets it (Linux SO_RCVBUFFORCE). False where it is refused or unknown.
bool forceReceiveBufferSize(SocketHandle s, int bytes);
bool setNonBlocking(SocketHandle s, bool on);

bool localEndpoint(SocketHandle s, Endpoint* out);
bool peerEndpoint(SocketHandle s, Endpoint* out);

// One datagram. Returns its full length (which may exceed `capacity`: then
// only `capacity` bytes were stored and *truncated is set), or -1 on error
// or time-out.
int receiveFrom(SocketHandle s, char* buffer, int capacity, Endpoint* from = nullptr,
                bool* truncated = nullptr);
// Up to `count` datagrams that have already arrived (an empty one may be
// left for the call above): datagram i into buffers + i * capacity, its full
// length in lengths[i] (over `capacity`: cut, like receiveFrom) and its
// sender in from[i] (may be null). Never waits; returns how many were taken.
// One system call on Linux.
int receiveWaitingBatch(SocketHandle s, char* buffers, int capacity, int count, int* lengths,
                        Endpoint* from = nullptr);
int sendTo(SocketHandle s, const char* data, int length, const Endpoint& to);

// Stream send and receive; -1 on error or time-out, 0 when the peer closed.
int sendAll(SocketHandle s, const char* data, int length);
// Sends what the connection takes within `milliseconds` without ever blocking
// longer: the number of bytes sent (less than `length` when the peer stopped
// reading), or -1 when the connection failed before anything was sent.
// On Windows the socket is switched to non-blocking for the loop and back to
// blocking afterwards (Winsock cannot tell the mode it had).
int sendWithin(SocketHandle s, const char* data, int length, int milliseconds);
int receive(SocketHandle s, char* buffer, int capacity);
// Waits at most `milliseconds` for data, then receives it. -1 with
// lastErrorWasTimeout() when nothing came; 0 when the peer closed. A receive
// time-out (SO_RCVTIMEO) is never reached this way: after one, Winsock leaves
// the socket in an indeterminate state.
int receiveWithin(SocketHandle s, char* buffer, int capacity, int milliseconds);

// Non-blocking connect, waiting at most `milliseconds` for the outcome. A
// refused connection fails as soon as it is refused (lastError() then holds
// the socket's error), not at the end of the wait. The socket is left
// non-blocking.
bool connectWithTimeout(SocketHandle s, const Endpoint& to, int milliseconds);

// Waits until the socket is readable; true when it is.
bool waitReadable(SocketHandle s, int milliseconds);
// Waits at most `milliseconds` until one of `count` sockets is readable and
// marks in readable[i] which are. Returns how many are, 0 after the time,
// -1 on error. Windows takes at most 64 sockets in one wait (the rest are
// left unmarked); with no socket at all it only waits.
int waitReadableAny(const SocketHandle* sockets, int count, int milliseconds, bool* readable);

// Server side of a TCP connection (the simulated head listens for the command link).
bool listenOn(SocketHandle s, int backlog = 4);
// Takes one pending connection; kInvalidSocket when none could be taken.
SocketHandle acceptConnection(SocketHandle listener, Endpoint* peer = nullptr);

// Turns on TCP keep-alive so that a peer that went silent (cable pulled,
// head without power) is found dead about idleMs + intervalMs x probes after
// the last traffic, also while sent data waits for its acknowledgement.
bool enableKeepAlive(SocketHandle s, int idleMs, int intervalMs, int probes);

// What a look at a stream connection found, without blocking.
enum class LinkState { Open, Closed, Failed };
// Reads away whatever has arrived (up to `limit` bytes, counted in *discarded)
// and tells whether the connection still stands: Closed after the peer's
// orderly close, Failed after a reset or a dead link (*error holds the code).
LinkState drainLink(SocketHandle s, int limit, int* discarded = nullptr, int* error = nullptr);

// Starts a non-blocking connect: 1 connected at once, 0 under way (wait
// for writability, then finishConnect), -1 failed. The socket stays non-blocking.
int beginConnect(SocketHandle s, const Endpoint& to);
// A connect under way has ended (the socket turned writable): true when it stands.
bool finishConnect(SocketHandle s);
// The error a socket holds (SO_ERROR), read and cleared; 0 when none.
int pendingError(SocketHandle s);

// Makes the next close end a stream connection with a reset instead of FIN.
bool setLingerReset(SocketHandle s);

// The error a connection ends with when its peer stopped answering
// (keep-alive or retransmissions gave up), not a reset or a refusal.
bool errorMeansDeadLink(int error);

int lastError();
bool lastErrorWasTimeout();

} // namespace net
