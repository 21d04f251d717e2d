/*
 * Wraps the system's IPv4 socket calls in free functions, with the POSIX or the Winsock branch
 * chosen at compile time. A handle starts in udpSocket, tcpSocket or acceptConnection, is turned
 * into the native type by h() on its way into a system call, and ends in closeSocket. Addresses
 * stay in host byte order until toSockaddr and fromSockaddr convert them. Failures come back as
 * return values, with the code left in errno or Winsock's last error, so read lastError before
 * making another call. A client either lets connectWithTimeout do the waiting, or calls
 * beginConnect, waits for writability itself and then calls finishConnect.
 */
#include "SocketLayer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
using socklen_t = int;
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace net {

namespace {
#ifdef _WIN32
SOCKET h(SocketHandle s) { return static_cast<SOCKET>(s); }
#else
int h(SocketHandle s) { return static_cast<int>(s); }
#endif

// Address 0 becomes the wildcard address and port 0 lets the system pick a port when the result is
// bound.
sockaddr_in toSockaddr(const Endpoint& e)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(e.address);
    a.sin_port = htons(e.port);
    return a;
}

Endpoint fromSockaddr(const sockaddr_in& a)
{
    return Endpoint{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
}
} // namespace

// Writes *out only on success, so a caller's earlier value survives invalid text.
bool Endpoint::parseAddress(const std::string& text, std::uint32_t* out)
{
    // Four decimal octets, surrounding white space allowed.
    std::size_t begin = text.find_first_not_of(" \t\r\n");
    std::size_t end = text.find_last_not_of(" \t\r\n");
    // For empty or blank text both searches give npos; leaving here keeps the loops below from
    // indexing with it.
    if (begin == std::string::npos)
        return false;
    std::uint32_t v = 0;
    int octets = 0;
    std::size_t i = begin;
    while (octets < 4) {
        std::uint32_t octet = 0;
        std::size_t digits = 0;
        while (i <= end && text[i] >= '0' && text[i] <= '9') {
            octet = octet * 10 + static_cast<std::uint32_t>(text[i] - '0');
            // Checked after each digit, so a long run of digits is refused long before the 32-bit
            // value could overflow. Leading zeros pass and stay decimal: "010" is 10.
            if (octet > 255)
                return false;
            ++i;
            ++digits;
        }
        // Refuses an empty octet, as in "1..2.3" or a text ending in a dot.
        if (digits == 0)
            return false;
        v = (v << 8) | octet;
        ++octets;
        if (octets < 4) {
            if (i > end || text[i] != '.')
                return false;
            ++i;
        }
    }
    if (i != end + 1)
        return false;
    *out = v;
    return true;
}

Endpoint Endpoint::fromString(const std::string& ip, std::uint16_t port)
{
    Endpoint e;
    e.port = port;
    if (!parseAddress(ip, &e.address))
        e.address = 0;
    return e;
}

std::string Endpoint::addressString() const
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned((address >> 24) & 0xFF), unsigned((address >> 16) & 0xFF),
                  unsigned((address >> 8) & 0xFF), unsigned(address & 0xFF));
    return text;
}

void initialize()
{
#ifdef _WIN32
    // A function-local static runs its initialiser once, even when several threads arrive
    // together, so repeated calls cost next to nothing.
    static const bool done = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)done;
#endif
}

namespace {
SocketHandle makeSocket(int type, int protocol)
{
    // Winsock refuses to create a socket before its start-up, so doing it here spares callers an
    // explicit initialize().
    initialize();
    const auto s = ::socket(AF_INET, type, protocol);
#ifdef _WIN32
    return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
#else
    if (s >= 0)
        ::fcntl(s, F_SETFD, FD_CLOEXEC);   // the simulated head and tools are started as children
    return s < 0 ? kInvalidSocket : s;
#endif
}
} // namespace

SocketHandle udpSocket()
{
    return makeSocket(SOCK_DGRAM, IPPROTO_UDP);
}

SocketHandle tcpSocket()
{
    return makeSocket(SOCK_STREAM, IPPROTO_TCP);
}

void closeSocket(SocketHandle& s)
{
    if (s == kInvalidSocket)
        return;
#ifdef _WIN32
    ::closesocket(h(s));
#else
    ::close(h(s));
#endif
    // The handle is taken by reference so that it can be cleared here. A second call then returns
    // early instead of closing a number the system may have given to another socket.
    s = kInvalidSocket;
}

bool bindTo(SocketHandle s, const Endpoint& local)
{
    const sockaddr_in a = toSockaddr(local);
    return ::bind(h(s), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

// On POSIX this has to be set before bindTo to have an effect on that bind.
bool setReuseAddress(SocketHandle s, bool on)
{
#ifdef _WIN32
    // Winsock's SO_REUSEADDR lets any other program bind the same port and
    // receive its datagrams; the sockets here never need to share a port.
    (void)s;
    (void)on;
    return true;
#else
    int v = on ? 1 : 0;
    return ::setsockopt(h(s), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&v), sizeof v) == 0;
#endif
}

bool setExclusiveAddress(SocketHandle s)
{
#ifdef _WIN32
    BOOL v = TRUE;
    return ::setsockopt(h(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&v), sizeof v) == 0;
#else
    (void)s;
    return true;
#endif
}

// Without this option the system refuses a sendTo aimed at a broadcast address.
bool setBroadcast(SocketHandle s, bool on)
{
    int v = on ? 1 : 0;
    return ::setsockopt(h(s), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&v), sizeof v) == 0;
}

// A value of 0 switches the time-out off, so receives wait without limit.
bool setReceiveTimeout(SocketHandle s, int ms)
{
#ifdef _WIN32
    DWORD v = static_cast<DWORD>(ms);
    return ::setsockopt(h(s), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&v), sizeof v) == 0;
#else
    timeval tv{};
    tv.tv_sec = ms / 1000;
    // The remainder goes into microseconds: 1500 ms becomes 1 s and 500000 us.
    tv.tv_usec = (ms % 1000) * 1000;
    return ::setsockopt(h(s), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
#endif
}

int receiveTimeout(SocketHandle s)
{
#ifdef _WIN32
    DWORD v = 0;
    int len = sizeof v;
    if (::getsockopt(h(s), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&v), &len) != 0)
        return -1;
    return static_cast<int>(v);
#else
    timeval tv{};
    socklen_t len = sizeof tv;
    if (::getsockopt(h(s), SOL_SOCKET, SO_RCVTIMEO, &tv, &len) != 0)
        return -1;
    // Reverses the split made in setReceiveTimeout: 1 s and 500000 us give 1500. The system may
    // round to its clock tick, so the value read can differ slightly from the one set.
    return static_cast<int>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
#endif
}

bool setReceiveBufferSize(SocketHandle s, int bytes)
{
    return ::setsockopt(h(s), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes) == 0;
}

int receiveBufferSize(SocketHandle s)
{
    int v = 0;
#ifdef _WIN32
    int len = sizeof v;
#else
    socklen_t len = sizeof v;
#endif
    if (::getsockopt(h(s), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&v), &len) != 0)
        return -1;
    return v;
}

bool forceReceiveBufferSize(SocketHandle s, int bytes)
{
#if defined(SO_RCVBUFFORCE)
    return ::setsockopt(h(s), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0;
#else
    (void)s;
    (void)bytes;
    return false;
#endif
}

bool setNonBlocking(SocketHandle s, bool on)
{
#ifdef _WIN32
    u_long mode = on ? 1 : 0;
    return ::ioctlsocket(h(s), FIONBIO, &mode) == 0;
#else
    // F_SETFL replaces the whole set of status flags, so the present ones are read first and only
    // O_NONBLOCK is changed.
    const int flags = ::fcntl(h(s), F_GETFL, 0);
    if (flags < 0)
        return false;
    return ::fcntl(h(s), F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
#endif
}

// After binding to port 0 this is how to learn the port the system chose.
bool localEndpoint(SocketHandle s, Endpoint* out)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(h(s), reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return false;
    *out = fromSockaddr(a);
    return true;
}

// Fails while the socket has no peer, which is why connectWithTimeout and finishConnect use it as
// their last proof that the connection stands.
bool peerEndpoint(SocketHandle s, Endpoint* out)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getpeername(h(s), reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return false;
    *out = fromSockaddr(a);
    return true;
}

namespace {
// Shared by receiveFrom, which waits, and by the batch reader's branch for systems other than
// Linux, which does not. A length above capacity goes together with *truncated being set; only
// capacity bytes are then in the buffer.
int receiveDatagram(SocketHandle s, char* buffer, int capacity, Endpoint* from, bool* truncated, bool wait)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
#ifdef _WIN32
    if (!wait) {
        // Winsock has no per-call flag: ask what is queued (0 for an empty datagram).
        u_long queued = 0;
        // With nothing queued a recvfrom on a blocking socket would hang, so the call is skipped.
        // An empty datagram at the head also reports 0 and therefore stays queued for receiveFrom.
        if (::ioctlsocket(h(s), FIONREAD, &queued) != 0 || queued == 0)
            return -1;
    }
    int n = ::recvfrom(h(s), buffer, capacity, 0, reinterpret_cast<sockaddr*>(&a), &len);
    bool trunc = false;
    if (n < 0 && WSAGetLastError() == WSAEMSGSIZE) {
        trunc = true;
        // One more than the buffer keeps the rule that a length above capacity means cut: a
        // 1500-byte buffer reports 1501.
        n = capacity + 1;   // Winsock does not tell the real length
    }
#else
    // MSG_TRUNC makes Linux report the datagram's real length, so an oversized
    // datagram is recognised instead of being silently cut to the buffer.
    const ssize_t r = ::recvfrom(h(s), buffer, static_cast<size_t>(capacity), MSG_TRUNC | (wait ? 0 : MSG_DONTWAIT),
                                 reinterpret_cast<sockaddr*>(&a), &len);
    int n = static_cast<int>(r);
    const bool trunc = r > capacity;
#endif
    if (truncated)
        *truncated = trunc;
    // On failure no sender was filled in, so the caller's endpoint is left as it was.
    if (n >= 0 && from)
        *from = fromSockaddr(a);
    return n;
}
} // namespace

int receiveFrom(SocketHandle s, char* buffer, int capacity, Endpoint* from, bool* truncated)
{
    return receiveDatagram(s, buffer, capacity, from, truncated, true);
}

// There is no separate flag for a cut datagram here: the caller compares lengths[i] with capacity.
// Entries from the returned count onwards are not filled in.
int receiveWaitingBatch(SocketHandle s, char* buffers, int capacity, int count, int* lengths, Endpoint* from)
{
#if defined(__linux__)
    // Bounds the arrays kept on the stack. A count of 100 is fetched in rounds of 64 and 36.
    constexpr int kMost = 64;
    int taken = 0;
    while (taken < count) {
        const int n = std::min(kMost, count - taken);
        mmsghdr messages[kMost];
        iovec parts[kMost];
        sockaddr_in senders[kMost];
        for (int i = 0; i < n; ++i) {
            // The offset is computed in size_t because the product of two large ints could
            // overflow.
            parts[i].iov_base = buffers + std::size_t(taken + i) * std::size_t(capacity);
            parts[i].iov_len = std::size_t(capacity);
            messages[i] = mmsghdr{};
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_name = &senders[i];
            // The kernel overwrites this with the length of the sender's address, so it has to be
            // set again for every round.
            messages[i].msg_hdr.msg_namelen = sizeof senders[i];
        }
        // MSG_TRUNC: each length is the datagram's real one, as in receiveFrom.
        const int got = ::recvmmsg(h(s), messages, static_cast<unsigned>(n), MSG_DONTWAIT | MSG_TRUNC, nullptr);
        // Both an empty queue and an error end the loop here; what earlier rounds took is still
        // returned.
        if (got <= 0)
            break;
        for (int i = 0; i < got; ++i) {
            lengths[taken + i] = static_cast<int>(messages[i].msg_len);
            if (from)
                from[taken + i] = fromSockaddr(senders[i]);
        }
        taken += got;
        // A short round means the queue ran dry, so another system call would most likely find
        // nothing.
        if (got < n)
            break;
    }
    return taken;
#else
    int taken = 0;
    for (; taken < count; ++taken) {
        bool cut = false;
        const int n = receiveDatagram(s, buffers + std::size_t(taken) * std::size_t(capacity), capacity,
                                      from ? &from[taken] : nullptr, &cut, false);
        if (n < 0)
            break;
        lengths[taken] = cut && n <= capacity ? capacity + 1 : n;
    }
    return taken;
#endif
}

// A datagram goes out whole or not at all, so unlike the stream functions this needs no loop.
int sendTo(SocketHandle s, const char* data, int length, const Endpoint& to)
{
    const sockaddr_in a = toSockaddr(to);
    return static_cast<int>(::sendto(h(s), data, length, 0, reinterpret_cast<const sockaddr*>(&a), sizeof a));
}

// On POSIX a -1 can follow a partial send, and the number of bytes already gone is not reported.
// Use sendWithin where that count matters.
int sendAll(SocketHandle s, const char* data, int length)
{
#ifdef _WIN32
    return ::send(h(s), data, length, 0);
#else
    int sent = 0;
    while (sent < length) {
        // A send may take only part of the data, hence the running offset. MSG_NOSIGNAL turns a
        // write to a closed connection into an EPIPE error instead of a SIGPIPE, whose default
        // action ends the process.
        const ssize_t r = ::send(h(s), data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Reached when the socket is non-blocking or has a send time-out and its buffer is
                // full. Each stall gets up to 1000 ms for space to appear, so a slow but living
                // peer can keep the whole call going much longer than that.
                pollfd p{h(s), POLLOUT, 0};
                if (::poll(&p, 1, 1000) > 0)
                    continue;
            }
            return -1;
        }
        sent += static_cast<int>(r);
    }
    return sent;
#endif
}

int sendWithin(SocketHandle s, const char* data, int length, int milliseconds)
{
#ifdef _WIN32
    // A blocking send under SO_SNDTIMEO would report the whole send as failed
    // when the peer stops reading, and leave the socket indeterminate after
    // the time-out; a non-blocking loop keeps the count of bytes sent.
    if (!setNonBlocking(s, true))
        return -1;
    // A fixed deadline on the steady clock: progress does not extend it, and changes to the system
    // time do not disturb it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    int sent = 0;
    bool failed = false;
    while (sent < length) {
        const int r = ::send(h(s), data + sent, length - sent, 0);
        if (r > 0) {
            sent += r;
            continue;
        }
        if (r == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) {
            failed = true;
            break;
        }
        // Checked after an attempt to send, so even a limit of 0 ms sends whatever fits at once.
        // Less than one whole millisecond left counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // The set and the time are rebuilt on each pass because select overwrites the set and the
        // time left has shrunk. Its result is not needed: the next send and deadline check decide.
        fd_set wset;
        FD_ZERO(&wset);
        FD_SET(h(s), &wset);
        timeval tv{static_cast<long>(left.count() / 1000), static_cast<long>((left.count() % 1000) * 1000)};
        ::select(0, nullptr, &wset, nullptr, &tv);
    }
    // Switching the mode back is itself a Winsock call that may replace the last error, so the
    // send's error is saved and restored around it.
    const int error = WSAGetLastError();
    setNonBlocking(s, false);
    WSASetLastError(error);
    // A failure after some bytes went out still returns their count; -1 is kept for a failure with
    // nothing sent.
    return failed && sent == 0 ? -1 : sent;
#else
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    int sent = 0;
    while (sent < length) {
        // MSG_DONTWAIT makes this one call non-blocking, so the socket's own mode never has to
        // change as it does on Windows.
        const ssize_t r = ::send(h(s), data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            sent += static_cast<int>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        // As on Windows, a failure after partial progress reports the bytes sent. With 300 of 1000
        // bytes gone the result is 300, and the error shows up on a later call.
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return sent > 0 ? sent : -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // Waits no longer than the time left. An interruption does no harm, since the loop tries
        // the send again and rechecks the deadline.
        pollfd p{h(s), POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    return sent;
#endif
}

int receive(SocketHandle s, char* buffer, int capacity)
{
    return static_cast<int>(::recv(h(s), buffer, capacity, 0));
}

int receiveWithin(SocketHandle s, char* buffer, int capacity, int milliseconds)
{
    if (!waitReadable(s, milliseconds)) {
#ifdef _WIN32
        WSASetLastError(WSAETIMEDOUT);
#else
        // A poll that runs out of time does not set errno, so it is set here for
        // lastErrorWasTimeout() to recognise.
        errno = EAGAIN;
#endif
        return -1;
    }
    return receive(s, buffer, capacity);
}

bool connectWithTimeout(SocketHandle s, const Endpoint& to, int ms)
{
    if (!setNonBlocking(s, true))
        return false;
    const sockaddr_in a = toSockaddr(to);
    const int r = ::connect(h(s), reinterpret_cast<const sockaddr*>(&a), sizeof a);
    // A result of 0 means the connection was made at once, as can happen on the local machine, and
    // there is nothing to wait for.
    if (r != 0) {
#ifdef _WIN32
        if (WSAGetLastError() != WSAEWOULDBLOCK)
            return false;
        // Winsock reports a failed connect in the except set, never in the
        // write set: without it a refused connect waits out the whole time.
        fd_set wset, eset;
        FD_ZERO(&wset);
        FD_ZERO(&eset);
        FD_SET(h(s), &wset);
        FD_SET(h(s), &eset);
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        if (::select(0, nullptr, &wset, &eset, &tv) <= 0) {
            // A select that times out sets no error of its own, so lastError() would otherwise
            // still give the earlier WSAEWOULDBLOCK.
            WSASetLastError(WSAETIMEDOUT);
            return false;
        }
        if (FD_ISSET(h(s), &eset)) {
            // The except set says only that the connect failed; the reason is kept on the socket
            // and fetched with SO_ERROR.
            int error = 0;
            int len = sizeof error;
            ::getsockopt(h(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len);
            WSASetLastError(error ? error : WSAECONNREFUSED);
            return false;
        }
#else
        if (errno != EINPROGRESS)
            return false;
        pollfd p{h(s), POLLOUT, 0};
        int pr;
        do {
            pr = ::poll(&p, 1, ms);
        } while (pr < 0 && errno == EINTR);
        if (pr <= 0)
            return false;
        int error = 0;
        socklen_t len = sizeof error;
        // A socket also turns writable when its connect fails, so writability alone proves
        // nothing. The stored error is copied into errno for lastError().
        if (::getsockopt(h(s), SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error != 0) {
            errno = error;
            return false;
        }
#endif
    }
    Endpoint peer;
    // Asks for the peer as a final check, on the immediate path as well.
    return peerEndpoint(s, &peer);
}

// Readable does not promise data: a stream closed by its peer is readable too, and the receive
// that follows then returns 0.
bool waitReadable(SocketHandle s, int ms)
{
#ifdef _WIN32
    fd_set rset;
    FD_ZERO(&rset);
    FD_SET(h(s), &rset);
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    return ::select(0, &rset, nullptr, nullptr, &tv) > 0;
#else
    // Error and hang-up conditions are reported by poll without being asked for and count as
    // readable, so the next receive reveals them.
    pollfd p{h(s), POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    return r > 0;
#endif
}

int waitReadableAny(const SocketHandle* sockets, int count, int ms, bool* readable)
{
    // Cleared first so that the marks are valid on each return path, including a time-out or an
    // error.
    for (int i = 0; i < count; ++i)
        readable[i] = false;
#ifdef _WIN32
    // An fd_set holds FD_SETSIZE sockets at most, so those beyond it are not watched.
    const int n = std::min(count, static_cast<int>(FD_SETSIZE));
    if (n <= 0) {
        // select() refuses three empty sets.
        ::Sleep(static_cast<DWORD>(std::max(0, ms)));
        return 0;
    }
    fd_set rset;
    FD_ZERO(&rset);
    for (int i = 0; i < n; ++i)
        FD_SET(h(sockets[i]), &rset);
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    const int r = ::select(0, &rset, nullptr, nullptr, &tv);
    if (r <= 0)
        return r < 0 ? -1 : 0;
    int marked = 0;
    // On return select has left only the ready sockets in the set.
    for (int i = 0; i < n; ++i)
        if (FD_ISSET(h(sockets[i]), &rset)) {
            readable[i] = true;
            ++marked;
        }
    return marked;
#else
    // A negative count is raised to 0, since converting it to size_t would ask for an enormous
    // vector. With no entries poll simply waits out the time.
    std::vector<pollfd> p(static_cast<std::size_t>(std::max(0, count)));
    for (int i = 0; i < count; ++i)
        p[static_cast<std::size_t>(i)] = pollfd{h(sockets[i]), POLLIN, 0};
    int r;
    do {
        r = ::poll(p.data(), static_cast<nfds_t>(p.size()), ms);
    } while (r < 0 && errno == EINTR);
    if (r <= 0)
        return r < 0 ? -1 : 0;
    int marked = 0;
    // POLLERR counts as readable so that the caller goes on to receive and collects the error,
    // instead of waiting again on a socket that will report it at once.
    for (int i = 0; i < count; ++i)
        if (p[static_cast<std::size_t>(i)].revents & (POLLIN | POLLERR)) {
            readable[i] = true;
            ++marked;
        }
    return marked;
#endif
}

bool listenOn(SocketHandle s, int backlog)
{
    return ::listen(h(s), backlog) == 0;
}

// The new connection has its own handle, which the caller must close separately from the listener.
// *peer is written only on success.
SocketHandle acceptConnection(SocketHandle listener, Endpoint* peer)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
#ifdef _WIN32
    const SOCKET s = ::accept(h(listener), reinterpret_cast<sockaddr*>(&a), &len);
    if (s == INVALID_SOCKET)
        return kInvalidSocket;
#else
    int s;
    // A signal can interrupt the wait for a connection; that is no failure of the listener, so the
    // call is repeated.
    do {
        s = ::accept(h(listener), reinterpret_cast<sockaddr*>(&a), &len);
    } while (s < 0 && errno == EINTR);
    if (s < 0)
        return kInvalidSocket;
    ::fcntl(s, F_SETFD, FD_CLOEXEC);
#endif
    if (peer)
        *peer = fromSockaddr(a);
    return static_cast<SocketHandle>(s);
}

bool enableKeepAlive(SocketHandle s, int idleMs, int intervalMs, int probes)
{
#ifdef _WIN32
    // Windows sends ten probes whatever is asked (Vista and later): spread
    // the same dead time over them.
    tcp_keepalive k{};
    k.onoff = 1;
    k.keepalivetime = static_cast<ULONG>(idleMs);
    // Ten probes share the time asked for: 1000 ms x 3 probes gives 300 ms apart. The floor of 100
    // ms keeps small requests from flooding the link.
    k.keepaliveinterval = static_cast<ULONG>(std::max(100, intervalMs * probes / 10));
    DWORD returned = 0;
    const bool ok = ::WSAIoctl(h(s), SIO_KEEPALIVE_VALS, &k, sizeof k, nullptr, 0, &returned, nullptr, nullptr) == 0;
    // Data that is never acknowledged (the link died while a command went out).
#ifdef TCP_MAXRT
    const DWORD maxRt = static_cast<DWORD>((idleMs + intervalMs * probes + 999) / 1000);
    ::setsockopt(h(s), IPPROTO_TCP, TCP_MAXRT, reinterpret_cast<const char*>(&maxRt), sizeof maxRt);
#endif
    // Only the keep-alive setting decides the result; the limit on retransmission is an extra
    // whose failure is ignored.
    return ok;
#else
    const int on = 1;
    // These options take whole seconds and the kernel refuses 0, so 2500 ms becomes 2 and 400 ms
    // becomes 1.
    const int idle = std::max(1, idleMs / 1000);
    const int interval = std::max(1, intervalMs / 1000);
    bool ok = ::setsockopt(h(s), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
    // The call stands before "&& ok" so that it is made even when an earlier option failed; the
    // other order would skip it.
    ok = ::setsockopt(h(s), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 && ok;
    ok = ::setsockopt(h(s), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 && ok;
    ok = ::setsockopt(h(s), IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0 && ok;
#ifdef TCP_USER_TIMEOUT
    // Keep-alive is silent while sent data waits for its acknowledgement.
    const unsigned int userTimeout = static_cast<unsigned int>(idleMs + intervalMs * probes);
    ::setsockopt(h(s), IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
#endif
    // The user time-out does not count in the result. With idleMs 5000, intervalMs 1000 and 3
    // probes it is 8000 ms, matching the time keep-alive needs to give up.
    return ok;
#endif
}

// The bytes read are thrown away, so call this only where no reply is still expected on the
// connection.
LinkState drainLink(SocketHandle s, int limit, int* discarded, int* error)
{
    char buffer[1024];
    int taken = 0;
    // Open also covers stopping at the limit. A close or reset queued behind unread data is then
    // found by a later call.
    LinkState state = LinkState::Open;
    while (taken < limit) {
#ifdef _WIN32
        fd_set rset;
        FD_ZERO(&rset);
        FD_SET(h(s), &rset);
        // A zero time makes select a mere look. The recv is made only when it will not block,
        // whichever mode the socket is in.
        timeval tv{0, 0};
        if (::select(0, &rset, nullptr, nullptr, &tv) <= 0)
            break;
        const int r = ::recv(h(s), buffer, static_cast<int>(sizeof buffer), 0);
        if (r < 0) {
            if (error)
                *error = WSAGetLastError();
            state = LinkState::Failed;
            break;
        }
#else
        const ssize_t r = ::recv(h(s), buffer, sizeof buffer, MSG_DONTWAIT);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            // Nothing more has arrived and the connection has reported no end, so the state stays
            // Open.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            if (error)
                *error = errno;
            state = LinkState::Failed;
            break;
        }
#endif
        // On a stream a read of 0 bytes is the peer's orderly close, never an empty message.
        if (r == 0) {
            state = LinkState::Closed;
            break;
        }
        taken += static_cast<int>(r);
    }
    // Reported for every outcome, so bytes that came before a close or a reset are counted as
    // well.
    if (discarded)
        *discarded = taken;
    return state;
}

// After a 0, wait for writability and then call finishConnect; for a 1 that step is not needed.
int beginConnect(SocketHandle s, const Endpoint& to)
{
    if (!setNonBlocking(s, true))
        return -1;
    const sockaddr_in a = toSockaddr(to);
    if (::connect(h(s), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
        return 1;
#ifdef _WIN32
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
#else
    return errno == EINPROGRESS ? 0 : -1;
#endif
}

bool finishConnect(SocketHandle s)
{
    int code = 0;
#ifdef _WIN32
    int len = sizeof code;
    // Reading SO_ERROR also clears it, so after a failed connect pendingError can no longer tell
    // the reason.
    if (::getsockopt(h(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &len) != 0 || code != 0)
        return false;
#else
    socklen_t len = sizeof code;
    if (::getsockopt(h(s), SOL_SOCKET, SO_ERROR, &code, &len) != 0 || code != 0)
        return false;
#endif
    Endpoint peer;
    // Covers a call made too early: the socket holds no error yet, but it has no peer either, so
    // the answer is false.
    return peerEndpoint(s, &peer);
}

int pendingError(SocketHandle s)
{
    int code = 0;
#ifdef _WIN32
    int len = sizeof code;
    // When the query itself fails, for instance on a closed handle, that error is returned, so a
    // non-zero result need not come from the connection.
    if (::getsockopt(h(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &len) != 0)
        return WSAGetLastError();
#else
    socklen_t len = sizeof code;
    if (::getsockopt(h(s), SOL_SOCKET, SO_ERROR, &code, &len) != 0)
        return errno;
#endif
    return code;
}

bool setLingerReset(SocketHandle s)
{
    linger l{};
    l.l_onoff = 1;
    // Linger switched on with a time of 0 makes close drop unsent data and send a reset; a longer
    // time would make it wait for delivery instead.
    l.l_linger = 0;
    return ::setsockopt(h(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l) == 0;
}

// Takes the platform's own codes, such as those from drainLink or pendingError. A reset or refusal
// is left out because it shows that something at the other end still answered.
bool errorMeansDeadLink(int error)
{
#ifdef _WIN32
    return error == WSAETIMEDOUT || error == WSAEHOSTUNREACH || error == WSAENETUNREACH;
#else
    return error == ETIMEDOUT || error == EHOSTUNREACH || error == ENETUNREACH;
#endif
}

// Valid only right after the call that failed, since a later system call may replace the value.
int lastError()
{
#ifdef _WIN32
    return WSAGetLastError();
#else
    return errno;
#endif
}

bool lastErrorWasTimeout()
{
#ifdef _WIN32
    // Winsock gives WSAETIMEDOUT when a receive time-out runs out and WSAEWOULDBLOCK when a
    // non-blocking socket has nothing to offer.
    return WSAGetLastError() == WSAETIMEDOUT || WSAGetLastError() == WSAEWOULDBLOCK;
#else
    // POSIX uses the same codes for an expired receive time-out and for an empty non-blocking
    // socket. ETIMEDOUT is not among them: there it means that the connection itself died, which
    // errorMeansDeadLink reports.
    return errno == EAGAIN || errno == EWOULDBLOCK;
#endif
}

} // namespace net
