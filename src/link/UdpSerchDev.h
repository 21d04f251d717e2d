#pragma once
// Discovery worker: sends the discovery request (broadcast, or unicast to one
// address) and passes every accepted reply to the GUI thread.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "DiscoveryReply.h"
#include "SocketLayer.h"
#include "WhileThread.h"

class UdpSerchDev : public QObject, public WhileThread {
    Q_OBJECT
public:
    static constexpr int kReceiveBufferBytes = 10485760;
    static constexpr int kReceiveTimeoutMs = 50;
    // Replies taken from one socket at one wake-up; more at once is a flood,
    // and the worker then pauses for kReceiveTimeoutMs.
    static constexpr int kRepliesPerWait = 4;

    // The port and the broadcast address are seams for tests; the application
    // keeps 9001 and 255.255.255.255.
    explicit UdpSerchDev(QObject* parent = nullptr, quint16 discoveryPort = kDiscoveryPort,
                         const QString& broadcastAddress = QStringLiteral("255.255.255.255"));
    ~UdpSerchDev() override;

    // Closes the interface sockets and opens one per host address, each bound
    // to that address with a port chosen by the system. Sockets already open
    // for exactly these addresses are kept, with the replies waiting in them.
    void openInterfaceSockets(const QStringList& hostAddrs);
    // Sends the request once on every interface socket, or on the main socket
    // when none is open.
    void sendSearch(bool unicast, const QString& address);

    // Addresses the interface sockets are bound to, in list order.
    QStringList interfaceAddresses();

    // Tests only: called on the worker thread each time it is about to wait
    // for replies, after it has let go of the sockets' lock.
    void setBeforeWaitHookForTesting(std::function<void()> hook) { m_beforeWait = std::move(hook); }

signals:
    void sigDeviceData(QByteArray inDevMsg, QString inDevIp, QString inHostIp);

protected:
    void run() override;

private:
    // A socket that is closed when its last holder lets go of it. The worker
    // waits on its own copies without the lock, so the GUI thread can replace
    // the sockets meanwhile and never waits for a receive to end.
    struct OwnedSocket {
        explicit OwnedSocket(net::SocketHandle s) : handle(s) {}
        ~OwnedSocket() { net::closeSocket(handle); }
        OwnedSocket(const OwnedSocket&) = delete;
        OwnedSocket& operator=(const OwnedSocket&) = delete;
        net::SocketHandle handle;
    };
    struct InterfaceSocket {
        std::shared_ptr<OwnedSocket> socket;
        QString address;
    };
    using SocketList = std::vector<InterfaceSocket>;

    static void configure(net::SocketHandle s);
    // Takes up to kRepliesPerWait datagrams waiting in `s`; how many it took.
    int receiveWaiting(net::SocketHandle s, const QString& localAddress);
    void closeInterfaceSockets();
    SocketList interfaceSockets();

    net::SocketHandle m_mainSocket = net::kInvalidSocket;
    SocketList m_interfaceSockets;
    net::Endpoint m_destination;        // main thread only
    // Guards m_interfaceSockets, and is only ever held to copy or swap it.
    std::mutex m_socketLock;
    quint16 m_port;
    std::uint32_t m_broadcastAddress = 0xFFFFFFFFu;
    std::function<void()> m_beforeWait;
};
