#pragma once
// Why a head cannot be reached, told in words: the outcome of a connection
// attempt to its command port, this PC's IPv4 networks, and whether a head's
// address lies in one of them, with the two ways out when it does not.
// The texts are tip source forms (TipText.h), so they follow the language.
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "SocketLayer.h"

class QSocketNotifier;

namespace netcheck {

enum class Outcome { Connected, Refused, NoAnswer, NoRoute, Failed };

// A failed connect's error code (errno, or Winsock's) as an outcome.
Outcome classifyConnectError(int error);

struct LocalNetwork {
    QString interfaceName;
    quint32 address = 0;   // host byte order
    int prefixLength = 0;

    quint32 mask() const;
    bool contains(quint32 other) const;
    // "192.168.1.20/24 (eth0)"
    QString text() const;
};

// IPv4 networks of the interfaces that are up and running, loopback left out.
QList<LocalNetwork> localNetworks();

// Loopback, or inside one of `networks`.
bool reachableFromHere(quint32 head, const QList<LocalNetwork>& networks);
// The subnet a head's address most likely sits in: 169.254/16 for a
// link-local head, its /24 otherwise (the heads' factory addresses are).
int assumedPrefix(quint32 head);
// "192.168.1.200/24": an address this PC could take beside the head.
QString addressForThisPc(quint32 head);
// A free-looking address for the head in this PC's first network (none of
// `taken`, not this PC's own, neither the network's nor its broadcast
// address); empty without a network.
QString addressForHead(const QList<LocalNetwork>& networks, const QStringList& taken);

// Tip source forms.
QString reasonSource(Outcome outcome, const QString& ip, int error = 0);
// The connect answered but discovery did not.
QString noDiscoverySource(const QString& ip);
QString networksSource(const QList<LocalNetwork>& networks);
// "Not reachable from here" with the two ways out.
QString unreachableSource(quint32 head, const QList<LocalNetwork>& networks, const QStringList& taken);

} // namespace netcheck

Q_DECLARE_METATYPE(netcheck::Outcome)

// One connection attempt to a command port, without blocking the GUI
// thread: the connection is closed at once when it stands, and the outcome
// comes with finished(). Used only after an attempt failed, to say why.
class ConnectProbe : public QObject {
    Q_OBJECT
public:
    explicit ConnectProbe(QObject* parent = nullptr);
    ~ConnectProbe() override;

    // False (and no signal) for an address that is not dotted IPv4.
    bool start(const QString& ip, quint16 port, int timeoutMs);
    void cancel();
    bool running() const { return m_socket != net::kInvalidSocket || m_immediate.isActive(); }
    // This PC's address the last connection that stood went out from.
    QString localAddress() const { return m_localAddress; }

signals:
    void finished(netcheck::Outcome outcome, int error);

private:
    void onWritable();
    void onTimeout();
    void finish(netcheck::Outcome outcome, int error);
    void noteLocalAddress(net::SocketHandle s);

    net::SocketHandle m_socket = net::kInvalidSocket;
    QSocketNotifier* m_watch = nullptr;
    QTimer m_timer;
    // An outcome known at once is still reported from the event loop.
    QTimer m_immediate;
    netcheck::Outcome m_pendingOutcome = netcheck::Outcome::Failed;
    int m_pendingError = 0;
    QString m_localAddress;
};
