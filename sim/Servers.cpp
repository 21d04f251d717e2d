/*
 * Runs the network side of the simulated head: one server answers UDP discovery datagrams, the
 * other a TCP command connection. Each is used in the order open(), start(), join(): open() binds
 * on the caller's thread and reports errors, start() launches a thread for run(), and join()
 * returns once that loop has seen m_state.quitting(). Both loops wait only briefly at a time, so
 * quitting and link actions are noticed without a wake-up. The servers meet in HeadState: the
 * command thread sets its link-down flag, and the discovery thread reads it to stay silent during
 * a cut or restart.
 */
#include "Servers.h"

#include "CommandProtocol.h"
#include "DiscoveryReply.h"

#include <QJsonObject>

#ifdef __linux__
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace sim {

namespace {
QString endpointText(const net::Endpoint& e)
{
    return QStringLiteral("%1:%2").arg(e.addressText()).arg(e.port);
}
constexpr int kPollMs = 100;
} // namespace

// ---------------------------------------------------------------- discovery

DiscoveryServer::DiscoveryServer(const Options& options, HeadState& state, EventLog& log)
    : m_options(options), m_state(state), m_log(log)
{
}

DiscoveryServer::~DiscoveryServer()
{
    // The threads use m_socket, so they must have ended before it is closed. Destroying a started
    // server blocks here until the head state quits.
    join();
    net::closeSocket(m_socket);
}

bool DiscoveryServer::open(QString* error)
{
    m_socket = net::udpSocket();
    if (m_socket == net::kInvalidSocket) {
        *error = QStringLiteral("cannot create the discovery socket");
        return false;
    }
    net::setReuseAddress(m_socket, true);
    net::setBroadcast(m_socket, true);
    const net::Endpoint at = net::Endpoint::fromText(m_options.bindAddress, static_cast<std::uint16_t>(m_options.discoveryPort));
    // With port 0 the system picks the port, so the endpoint is read back for local().
    if (!net::bindTo(m_socket, at) || !net::localEndpoint(m_socket, &m_local)) {
        *error = QStringLiteral("cannot bind UDP %1 for discovery (in use?)").arg(endpointText(at));
        return false;
    }
    // Without a time-out receiveFrom() could block until the next datagram, and join() would wait
    // with it.
    net::setReceiveTimeout(m_socket, kPollMs);
    return true;
}

void DiscoveryServer::start()
{
    m_thread = std::thread([this] { run(); });
}

void DiscoveryServer::join()
{
    // m_thread goes first because run() creates m_floodThread; once it has ended, nobody else
    // assigns m_floodThread while it is tested and joined.
    if (m_thread.joinable())
        m_thread.join();
    if (m_floodThread.joinable())
        m_floodThread.join();
}

// Runs on m_floodThread until the head quits. What is owed follows from the total time elapsed, so
// late wake-ups do not lower the average: at 1000 replies per second, 12 are due after 0.012 s,
// and if 5 have gone out the inner loop sends 7.
void DiscoveryServer::flood()
{
    using clock = std::chrono::steady_clock;
    const QByteArray answer = reply();
    const auto start = clock::now();
    long long sent = 0;
    while (!m_state.quitting()) {
        net::Endpoint to;
        {
            // Copied under the lock once per round, so the sends do not hold it and a later
            // requester takes over the flood.
            std::lock_guard<std::mutex> lock(m_floodMutex);
            to = m_floodTarget;
        }
        // Catch up with the rate in small bursts, then wait a little.
        const double due = std::chrono::duration<double>(clock::now() - start).count() * m_options.discoveryFlood;
        while (sent < static_cast<long long>(due) && !m_state.quitting()) {
            // A failed send is counted too, so an unreachable target builds up no backlog.
            net::sendTo(m_socket, answer.constData(), static_cast<int>(answer.size()), to);
            ++sent;
        }
        m_state.waitUntil(clock::now() + std::chrono::milliseconds(5));
    }
    m_log.write(QStringLiteral("discovery-flood-end"), {{QStringLiteral("sent"), static_cast<double>(sent)}});
}

// Depends on m_options alone, so run() and flood() each build it once and resend the same bytes.
// With ranges 150, 60 and 300 the count is 3, and slots 0 to 2 get flag 1 and their range.
QByteArray DiscoveryServer::reply() const
{
    DiscoveryReply r;
    r.setKind(m_options.replyKind);
    r.setName(m_options.nameBytes);
    r.setWorkModeCount(static_cast<std::uint8_t>(m_options.modeRanges.size()));
    r.setBrightnessBase(m_options.brightnessBase);
    for (size_t k = 0; k < m_options.modeRanges.size(); ++k) {
        r.setWorkModeFlag(static_cast<int>(k), 1);
        r.setMaxRange(static_cast<int>(k), m_options.modeRanges[k]);
    }
    return r.toByteArray();
}

void DiscoveryServer::run()
{
    const QByteArray answer = reply();
    char buffer[2048];
    while (!m_state.quitting()) {
        net::Endpoint from;
        bool truncated = false;
        const int n = net::receiveFrom(m_socket, buffer, sizeof buffer, &from, &truncated);
        if (n < 0)
            continue;   // time-out: look at the quit flag again
        // Bounds the length by the buffer, so the hex dump of an ignored datagram stays inside it
        // even if n is the full length of a truncated one.
        const int kept = std::min<int>(n, sizeof buffer);
        // A datagram too long for the buffer is not taken for a request, even if its start looks
        // like one.
        if (!truncated && isDiscoveryRequest(buffer, static_cast<std::size_t>(n))) {
            const bool answered = !m_options.noDiscoveryReply && !m_state.linkDown();
            m_log.write(QStringLiteral("discovery"), {{QStringLiteral("from"), endpointText(from)},
                                                       {QStringLiteral("hex"), cmdproto::hexPairs(QByteArray(buffer, n))},
                                                       {QStringLiteral("answered"), answered}});
            m_log.say(QStringLiteral("discovery request from %1%2").arg(endpointText(from),
                                                                         answered ? QString() : QStringLiteral(" (not answered)")));
            if (answered)
                net::sendTo(m_socket, answer.constData(), static_cast<int>(answer.size()), from);
            if (answered && m_options.discoveryFlood > 0) {
                // The target is stored before the thread exists, so the first round of flood()
                // already finds a requester.
                std::lock_guard<std::mutex> lock(m_floodMutex);
                m_floodTarget = from;
                // False from the first flood on: later requests only redirect the running thread.
                if (!m_floodThread.joinable()) {
                    m_log.write(QStringLiteral("discovery-flood"), {{QStringLiteral("to"), endpointText(from)},
                                                                     {QStringLiteral("rate"), m_options.discoveryFlood}});
                    m_floodThread = std::thread([this] { flood(); });
                }
            }
        } else {
            m_log.write(QStringLiteral("discovery-ignored"),
                        {{QStringLiteral("from"), endpointText(from)},
                         {QStringLiteral("length"), n},
                         {QStringLiteral("hex"), cmdproto::hexPairs(QByteArray(buffer, std::min(kept, 64)))}});
            m_log.say(QStringLiteral("ignored a %1-byte datagram from %2 on the discovery port").arg(n).arg(endpointText(from)));
        }
    }
}

// ---------------------------------------------------------------- commands

CommandServer::CommandServer(const Options& options, HeadState& state, EventLog& log)
    : m_options(options), m_state(state), m_log(log)
{
}

CommandServer::~CommandServer()
{
    // run() closes the client on its way out but leaves the listener open; that is closed here,
    // after the thread using it has ended.
    join();
    net::closeSocket(m_client);
    net::closeSocket(m_listener);
}

bool CommandServer::open(QString* error)
{
    m_listener = net::tcpSocket();
    if (m_listener == net::kInvalidSocket) {
        *error = QStringLiteral("cannot create the command socket");
        return false;
    }
    net::setReuseAddress(m_listener, true);
    const net::Endpoint at = net::Endpoint::fromText(m_options.bindAddress, static_cast<std::uint16_t>(m_options.commandPort));
    if (!net::bindTo(m_listener, at) || !net::localEndpoint(m_listener, &m_local)) {
        *error = QStringLiteral("cannot bind TCP %1 for commands (in use?)").arg(endpointText(at));
        return false;
    }
    // Refusing: the port stays bound (so it is ours) but nobody listens, so
    // every connection attempt is refused at once.
    // A deaf head's connection fills up after a few kilobytes (accepted sockets inherit this).
    if (m_options.deafCommands)
        net::setReceiveBufferSize(m_listener, 4096);
    if (!m_options.refuseCommand && !net::listenOn(m_listener, 4)) {
        *error = QStringLiteral("cannot listen on TCP %1").arg(endpointText(m_local));
        return false;
    }
    return true;
}

void CommandServer::start()
{
    m_thread = std::thread([this] { run(); });
}

void CommandServer::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

// The common end of a connection; only a cut in linkFaults() goes another way. Without a client it
// does nothing, so callers need not check. run() and serve() test m_client right afterwards and
// rely on closeSocket() leaving it invalid.
void CommandServer::closeClient(const char* reason)
{
    if (m_client == net::kInvalidSocket)
        return;
    net::closeSocket(m_client);
    m_log.write(QStringLiteral("disconnect"), {{QStringLiteral("peer"), endpointText(m_peer)},
                                                {QStringLiteral("reason"), QLatin1String(reason)}});
    m_log.say(QStringLiteral("command connection from %1 closed (%2)").arg(endpointText(m_peer), QLatin1String(reason)));
    m_state.connectionClosed();
}

// Binds m_local rather than the configured port, so a head whose port was chosen freely comes back
// where its clients expect it.
bool CommandServer::reopenListener()
{
    m_listener = net::tcpSocket();
    net::setReuseAddress(m_listener, true);
    if (m_listener == net::kInvalidSocket || !net::bindTo(m_listener, m_local) || !net::listenOn(m_listener, 4)) {
        m_log.say(QStringLiteral("cannot listen on TCP %1 again").arg(endpointText(m_local)));
        net::closeSocket(m_listener);
        return false;
    }
    return true;
}

void CommandServer::closeListener()
{
    net::closeSocket(m_listener);
}

// Called at the top of each round of run(), so the sockets are opened and closed on the command
// thread and need no lock. It takes at most one action per call; the restart timer after the
// switch is checked every time.
void CommandServer::linkFaults()
{
    int restartMs = 0;
    const HeadState::LinkAction action = m_state.takeLinkAction(&restartMs);
    switch (action) {
    case HeadState::NoAction:
        break;
    case HeadState::CutLink:
        // The cable is pulled: the connection goes without FIN or reset
        // (repair mode closes silently), nothing answers any more, and a
        // later packet of the viewer's finds no socket here.
        m_state.setLinkDown(true);
        closeListener();
        if (m_client != net::kInvalidSocket) {
#ifdef __linux__
            const int on = 1;
            if (::setsockopt(static_cast<int>(m_client), IPPROTO_TCP, TCP_REPAIR, &on, sizeof on) != 0)
                m_log.say(QStringLiteral("cut: TCP_REPAIR refused (needs CAP_NET_ADMIN); the close sends FIN"));
#endif
            net::closeSocket(m_client);
            m_log.write(QStringLiteral("disconnect"), {{QStringLiteral("peer"), endpointText(m_peer)},
                                                        {QStringLiteral("reason"), QStringLiteral("cut")}});
        }
        m_log.write(QStringLiteral("link-cut"), {});
        break;
    case HeadState::RestoreLink:
        // A restore without a cut before it keeps the open listener and its client.
        if (m_listener == net::kInvalidSocket)
            reopenListener();
        // Cancels a restart still waiting, so the timer below does not open a second listener.
        m_restarting = false;
        m_state.setLinkDown(false);
        m_log.write(QStringLiteral("link-restored"), {});
        break;
    case HeadState::ResetLink:
        if (m_client != net::kInvalidSocket) {
            // Makes the close send a reset instead of FIN, so it has to come before closeClient().
            net::setLingerReset(m_client);
            closeClient("reset");
        }
        break;
    case HeadState::RestartHead:
        // Client and listener go first, then the link is marked down, which also silences
        // discovery. With restartMs 3000, m_upAt lies 3 s ahead, and the first round after that
        // reopens the port.
        closeClient("restart");
        closeListener();
        m_state.setLinkDown(true);
        m_state.restart();
        m_restarting = true;
        m_upAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(restartMs);
        m_log.write(QStringLiteral("restart"), {{QStringLiteral("ms"), restartMs}});
        break;
    }
    if (m_restarting && std::chrono::steady_clock::now() >= m_upAt) {
        m_restarting = false;
        // Reopened before the link is marked up, so that a client led here by a discovery reply
        // finds the port listening.
        reopenListener();
        m_state.setLinkDown(false);
        m_log.write(QStringLiteral("restarted"), {});
    }
}

// Each round handles link actions, then the current client, then a new connection. With a client
// the wait is up to 20 ms on it and none on the listener; without one it is up to 100 ms on the
// listener.
void CommandServer::run()
{
    while (!m_state.quitting()) {
        linkFaults();
        // No listener during a cut or restart: short sleeps keep linkFaults() running, which ends
        // either state.
        if (m_listener == net::kInvalidSocket) {
            m_state.waitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
            continue;
        }
        if (m_options.refuseCommand) {
            m_state.waitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(kPollMs));
            continue;
        }
        if (m_client != net::kInvalidSocket && m_options.commandGarbage)
            sendGarbage();
        if (m_client != net::kInvalidSocket && m_options.deafCommands) {
            // Never reads: whatever the client sends piles up until its sends block.
            m_state.waitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
        } else if (m_client != net::kInvalidSocket) {
            if (net::waitReadable(m_client, 20))
                serve();
        }
        // One connection at a time; a new one replaces the old (a client
        // that reconnects has dropped its old link already).
        if (net::waitReadable(m_listener, m_client == net::kInvalidSocket ? kPollMs : 0)) {
            net::Endpoint peer;
            const net::SocketHandle s = net::acceptConnection(m_listener, &peer);
            if (s == net::kInvalidSocket)
                continue;
            // The new connection is logged before the old one is closed: a
            // client that sees its link end may already count who took it.
            m_log.write(QStringLiteral("connect"), {{QStringLiteral("peer"), endpointText(peer)}});
            // What the old client sent is read away first, so that it sees an
            // orderly close and not a reset.
            if (m_client != net::kInvalidSocket)
                net::drainLink(m_client, 1 << 20);
            // Has to precede the change of m_peer, because it logs the old peer.
            closeClient("replaced by a new connection");
            m_client = s;
            m_peer = peer;
            // Count and parser belong to one connection: half a frame from the old client must not
            // be joined to the first bytes of the new one.
            m_framesOnConnection = 0;
            m_parser = cmdproto::StreamParser();
            m_log.say(QStringLiteral("command connection from %1").arg(endpointText(peer)));
        }
    }
    closeClient("exit");
}

void CommandServer::sendGarbage()
{
    // Random bytes mixed with pieces that look like replies (acknowledgements,
    // a version reply with markup and control characters, 5-byte replies), in
    // bursts as large as the connection takes without waiting.
    static const QByteArray pieces[] = {
        QByteArray("OK\n", 3), QByteArray("\x4E\x00<b>V9</b>\x1b[31m\x01\x7f\xff\xfe", 17),
        QByteArray("\xC3\x28\xA0\xA1", 4), QByteArray(5, '\xAA'), QByteArray("CMD\x06\x01", 5)};
    QByteArray burst;
    burst.reserve(16384);
    // One append adds at most 64 bytes, so the burst ends at 16063 bytes or less and never
    // outgrows the reserved 16384.
    while (burst.size() < 16000) {
        // A xorshift step. The state must not be 0, as it would stay 0; the fixed start value
        // gives the same bytes in each run.
        m_garbageRng ^= m_garbageRng << 13;
        m_garbageRng ^= m_garbageRng >> 7;
        m_garbageRng ^= m_garbageRng << 17;
        const std::uint64_t r = m_garbageRng;
        if (r % 4 == 0)
            burst.append(pieces[(r >> 8) % (sizeof pieces / sizeof pieces[0])]);
        else
            for (int i = 0; i < static_cast<int>((r >> 16) % 64) + 1; ++i)
                burst.append(static_cast<char>((r >> (i % 7 * 8)) ^ i));
    }
    // With a time limit of 0 only what fits is sent and the rest is dropped, so a client that does
    // not read cannot hold up run().
    const int n = net::sendWithin(m_client, burst.constData(), static_cast<int>(burst.size()), 0);
    if (n > 0) {
        if (m_garbageBytes == 0)
            m_log.write(QStringLiteral("command-garbage"), {{QStringLiteral("peer"), endpointText(m_peer)}});
        m_garbageBytes += n;
    }
}

// Called when the client is readable. One read may bring several frames or part of one; m_parser
// keeps the remainder for the next call.
void CommandServer::serve()
{
    char buffer[65536];
    const int n = net::receive(m_client, buffer, sizeof buffer);
    if (n <= 0) {
        closeClient(n == 0 ? "closed by peer" : "connection error");
        return;
    }
    m_parser.feed(QByteArray(buffer, n));
    // A close inside the loop ends it, so frames still in the parser then go unanswered.
    while (m_client != net::kInvalidSocket) {
        const std::optional<cmdproto::Frame> frame = m_parser.next();
        // Asked after each next(), even when no frame came, so noise ahead of an unfinished frame
        // is logged as well.
        const QByteArray noise = m_parser.skipped();
        if (!noise.isEmpty()) {
            m_log.write(QStringLiteral("command-noise"), {{QStringLiteral("hex"), cmdproto::hexPairs(noise)}});
            m_log.say(QStringLiteral("skipped %1 bytes that are no command frame").arg(noise.size()));
        }
        if (!frame)
            break;
        QString code = QStringLiteral("%1").arg(frame->code, 2, 16, QLatin1Char('0')).toUpper();
        // Logged before the reply goes out, so whoever waits for the reply finds the line.
        const HeadState::Outcome out = m_state.handle(*frame, m_peer, [&](const HeadState::Outcome& o) {
            QJsonObject entry{{QStringLiteral("code"), code},
                              {QStringLiteral("hex"), cmdproto::hexPairs(frame->raw)},
                              {QStringLiteral("applied"), o.error.isEmpty()}};
            if (!o.error.isEmpty())
                entry.insert(QStringLiteral("error"), o.error);
            if (!o.note.isEmpty())
                entry.insert(QStringLiteral("note"), o.note);
            if (!o.reply.isEmpty())
                entry.insert(QStringLiteral("reply"), cmdproto::hexPairs(o.reply));
            m_log.write(QStringLiteral("command"), entry);
        });
        m_log.say(out.error.isEmpty() ? QStringLiteral("command %1: %2").arg(code, out.note)
                                      : QStringLiteral("command %1 rejected: %2").arg(code, out.error));
        if (!out.reply.isEmpty() && net::sendAll(m_client, out.reply.constData(), static_cast<int>(out.reply.size())) < 0) {
            closeClient("send failed");
            break;
        }
        // Counted after the reply: with a limit of 3 the third frame is still answered, then the
        // connection closes. A limit of 0 turns this off.
        ++m_framesOnConnection;
        if (m_options.dropCommandAfter > 0 && m_framesOnConnection >= m_options.dropCommandAfter)
            closeClient("dropped after command frame limit (fault option)");
    }
}

} // namespace sim
