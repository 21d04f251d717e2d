/*
 * Turns a connect error or a head's address into a tip the operator can act on, and makes the
 * non-blocking connect that supplies the error. The address helpers are arithmetic on host-order
 * 32-bit values: localNetworks() takes a snapshot of the interfaces, reachableFromHere() compares
 * the head with it, and unreachableSource() joins the proposed addresses into one advice.
 * ConnectProbe::start() either learns the outcome at once or waits on a socket notifier and a
 * timer. Both ways end in finish(), whose zero-interval timer emits finished() later, so a caller
 * never gets the signal from inside start().
 */
#include "NetworkCheck.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QSocketNotifier>

#include "TipText.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#endif

namespace netcheck {

namespace {
constexpr quint32 kLoopbackNet = 0x7F000000u;   // 127/8
constexpr quint32 kLinkLocalNet = 0xA9FE0000u;  // 169.254/16

QString dotted(quint32 a)
{
    return QHostAddress(a).toString();
}

quint32 maskOf(int prefix)
{
    // Prefix 0 would shift a 32-bit value by 32 and a prefix above 32 by a negative count, both
    // undefined in C++, so the ends are answered first. Prefix 24 shifts by 8 and gives
    // 0xFFFFFF00.
    if (prefix <= 0)
        return 0;
    if (prefix >= 32)
        return 0xFFFFFFFFu;
    return 0xFFFFFFFFu << (32 - prefix);
}
} // namespace

Outcome classifyConnectError(int error)
{
#ifdef _WIN32
    switch (error) {
    case WSAECONNREFUSED:
        return Outcome::Refused;
    case WSAETIMEDOUT:
    // This code and the next mean that a non-blocking connect has not finished yet, which counts
    // as no answer, like a timeout.
    case WSAEWOULDBLOCK:
    case WSAEINPROGRESS:
        return Outcome::NoAnswer;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAEADDRNOTAVAIL:
    case WSAEACCES:
        return Outcome::NoRoute;
    default:
        return Outcome::Failed;
    }
#else
    switch (error) {
    case ECONNREFUSED:
        return Outcome::Refused;
    case ETIMEDOUT:
    case EINPROGRESS:
    case EAGAIN:
        return Outcome::NoAnswer;
    case ENETUNREACH:
    case EHOSTUNREACH:
    // A blackhole route refuses the connect with EINVAL, a prohibit route
    // with EACCES or EPERM: the PC has no way there either.
    case EINVAL:
    case EACCES:
    case EPERM:
    case EADDRNOTAVAIL:
        return Outcome::NoRoute;
    default:
        return Outcome::Failed;
    }
#endif
}

quint32 LocalNetwork::mask() const
{
    return maskOf(prefixLength);
}

bool LocalNetwork::contains(quint32 other) const
{
    return (other & mask()) == (address & mask());
}

QString LocalNetwork::text() const
{
    QString t = dotted(address) + QLatin1Char('/') + QString::number(prefixLength);
    if (!interfaceName.isEmpty())
        t += QStringLiteral(" (") + interfaceName + QLatin1Char(')');
    return t;
}

QList<LocalNetwork> localNetworks()
{
    QList<LocalNetwork> out;
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        const auto flags = nic.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : nic.addressEntries()) {
            if (e.ip().protocol() != QAbstractSocket::IPv4Protocol || e.ip().isLoopback())
                continue;
            LocalNetwork n;
            n.interfaceName = nic.humanReadableName();
            n.address = e.ip().toIPv4Address();
            // Qt gives a negative prefix when it does not know the netmask. Passed on, it would
            // become mask 0, and this network would contain every address, so every head would
            // look reachable.
            n.prefixLength = e.prefixLength() >= 0 ? e.prefixLength() : 24;
            out << n;
        }
    }
    return out;
}

bool reachableFromHere(quint32 head, const QList<LocalNetwork>& networks)
{
    // localNetworks() leaves loopback out, so a head simulated on this machine needs its own test;
    // any 127.x.x.x address passes.
    if ((head & maskOf(8)) == kLoopbackNet)
        return true;
    for (const LocalNetwork& n : networks)
        if (n.contains(head))
            return true;
    return false;
}

int assumedPrefix(quint32 head)
{
    return (head & maskOf(16)) == kLinkLocalNet ? 16 : 24;
}

QString addressForThisPc(quint32 head)
{
    const int prefix = assumedPrefix(head);
    const quint32 net = head & maskOf(prefix);
    // .200 of the head's last /24: far from the factory addresses and the
    // low ones routers and DHCP servers hand out.
    quint32 mine = (head & 0xFFFFFF00u) | 200u;
    if (mine == head)
        mine = (head & 0xFFFFFF00u) | 201u;
    if ((mine & maskOf(prefix)) != net)
        mine = net | 200u;
    return dotted(mine) + QLatin1Char('/') + QString::number(prefix);
}

QString addressForHead(const QList<LocalNetwork>& networks, const QStringList& taken)
{
    if (networks.isEmpty())
        return QString();
    // The proposal comes from the first network only, but this PC's addresses on all the given
    // networks are excluded below.
    const LocalNetwork& n = networks.first();
    const quint32 mask = n.mask();
    const quint32 net = n.address & mask;
    const quint32 broadcast = net | ~mask;
    QList<quint32> used;
    for (const LocalNetwork& other : networks)
        used << other.address;
    for (const QString& t : taken) {
        QHostAddress a;
        // Entries that are not IPv4 addresses are skipped, not treated as an error.
        if (a.setAddress(t) && a.protocol() == QAbstractSocket::IPv4Protocol)
            used << a.toIPv4Address();
    }
    // From .200 of this PC's own /24 upwards, then downwards: the same
    // reasoning as for the PC's address beside the head.
    const quint32 start = (n.address & 0xFFFFFF00u) | 200u;
    for (int step = 0; step < 512; ++step) {
        // Steps 0 to 54 give .200 to .254, step 55 gives .199 and step 254 gives .0. Later steps
        // run on into the /24 below, which can only help when the prefix is shorter than 24.
        const qint64 offset = step < 55 ? step : -(step - 54);
        const quint32 c = static_cast<quint32>(qint64(start) + offset);
        // A /31 point-to-point link has no network or broadcast address.
        const bool reserved = n.prefixLength < 31 && (c == net || c == broadcast);
        if ((c & mask) != net || reserved || used.contains(c))
            continue;
        return dotted(c);
    }
    return QString();
}

QString reasonSource(Outcome outcome, const QString& ip, int error)
{
    switch (outcome) {
    // A port that answers is still reported as a failure here: what is missing is the reply to
    // discovery.
    case Outcome::Connected:
        return noDiscoverySource(ip);
    case Outcome::Refused:
        return Tips::source("NetworkCheck", "%1 拒绝了连接：那里没有程序在监听，地址是否写错？", {ip});
    case Outcome::NoAnswer:
        return Tips::source("NetworkCheck", "%1 在限定时间内没有应答：声呐可能未上电、地址不可达，或被防火墙拦住", {ip});
    case Outcome::NoRoute:
        return Tips::source("NetworkCheck", "没有通往 %1 的路由：本机在该子网没有网络", {ip});
    // Leaves the switch for the general text below, the only reason that shows the raw error code.
    case Outcome::Failed:
        break;
    }
    return Tips::source("NetworkCheck", "连接 %1 失败（错误 %2）", {ip, QString::number(error)});
}

QString noDiscoverySource(const QString& ip)
{
    return Tips::source("NetworkCheck", "%1 的命令端口有应答，但声呐没有回复搜索：防火墙可能拦住了UDP", {ip});
}

QString networksSource(const QList<LocalNetwork>& networks)
{
    if (networks.isEmpty())
        return Tips::source("NetworkCheck", "本机没有已连接的IPv4网络");
    QStringList parts;
    for (const LocalNetwork& n : networks)
        parts << n.text();
    return Tips::source("NetworkCheck", "本机IPv4地址：%1", {parts.join(QStringLiteral(", "))});
}

QString unreachableSource(quint32 head, const QList<LocalNetwork>& networks, const QStringList& taken)
{
    const int prefix = assumedPrefix(head);
    const QString subnet = dotted(head & maskOf(prefix)) + QLatin1Char('/') + QString::number(prefix);
    const QString forHead = addressForHead(networks, taken);
    // Empty when this PC has no network or none of the candidates is free; then only the advice to
    // change the PC's address is left.
    if (forHead.isEmpty())
        return Tips::source("NetworkCheck", "从本机不可达：请给本机一个 %1 网段的地址（例如 %2）",
                            {subnet, addressForThisPc(head)});
    return Tips::source("NetworkCheck",
                        "从本机不可达：请给本机一个 %1 网段的地址（例如 %2），或把声呐的固定IP设到本机网段（例如 %3）",
                        {subnet, addressForThisPc(head), forHead});
}

} // namespace netcheck

ConnectProbe::ConnectProbe(QObject* parent)
    : QObject(parent)
{
    // Lets finished() carry the outcome through a queued connection.
    qRegisterMetaType<netcheck::Outcome>("netcheck::Outcome");
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ConnectProbe::onTimeout);
    m_immediate.setSingleShot(true);
    m_immediate.setInterval(0);
    connect(&m_immediate, &QTimer::timeout, this, [this] { emit finished(m_pendingOutcome, m_pendingError); });
}

ConnectProbe::~ConnectProbe()
{
    cancel();
}

bool ConnectProbe::start(const QString& ip, quint16 port, int timeoutMs)
{
    // A second start() drops the attempt still running, without a signal for it, even if the new
    // address then turns out to be invalid.
    cancel();
    m_localAddress.clear();
    std::uint32_t address = 0;
    if (!net::Endpoint::parseAddress(ip, &address))
        return false;
    net::SocketHandle s = net::tcpSocket();
    if (s == net::kInvalidSocket) {
        finish(netcheck::Outcome::Failed, net::lastError());
        return true;
    }
    const int r = net::beginConnect(s, net::Endpoint{address, port});
    // Positive means the connection already stands, negative that it failed at once, and zero that
    // it is pending and the notifier has to tell.
    if (r != 0) {
        // The error is fetched before closeSocket(), since a further socket call may overwrite it;
        // the local address can only be asked while the socket is open.
        const int error = r < 0 ? net::lastError() : 0;
        if (r > 0)
            noteLocalAddress(s);
        net::closeSocket(s);
        finish(r > 0 ? netcheck::Outcome::Connected : netcheck::classifyConnectError(error), error);
        return true;
    }
    m_socket = s;
    m_watch = new QSocketNotifier(static_cast<qintptr>(s), QSocketNotifier::Write, this);
    connect(m_watch, &QSocketNotifier::activated, this, &ConnectProbe::onWritable);
    m_timer.start(timeoutMs);
    return true;
}

void ConnectProbe::cancel()
{
    m_timer.stop();
    m_immediate.stop();
    // The notifier goes before the socket is closed; otherwise it would watch a dead handle, whose
    // number the system may give to another socket.
    delete m_watch;
    m_watch = nullptr;
    net::closeSocket(m_socket);
}

void ConnectProbe::onWritable()
{
    // Becoming writable only says that the connect has ended. The pending error tells how, and it
    // must be read before cancel() closes the socket.
    const int error = net::pendingError(m_socket);
    if (error == 0)
        noteLocalAddress(m_socket);
    cancel();
    finish(error == 0 ? netcheck::Outcome::Connected : netcheck::classifyConnectError(error), error);
}

void ConnectProbe::noteLocalAddress(net::SocketHandle s)
{
    net::Endpoint local;
    if (net::localEndpoint(s, &local))
        m_localAddress = local.addressText();
}

void ConnectProbe::onTimeout()
{
    // cancel() must come before finish(), here and in onWritable(): it stops the same m_immediate
    // timer that finish() starts, so the other order would lose the outcome.
    cancel();
    finish(netcheck::Outcome::NoAnswer, 0);
}

void ConnectProbe::finish(netcheck::Outcome outcome, int error)
{
    m_pendingOutcome = outcome;
    m_pendingError = error;
    m_immediate.start();
}
