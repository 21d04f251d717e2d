#pragma once
// Discovery worker: sends the discovery request (broadcast, or unicast to one
// address) and passes every accepted reply to the GUI thread.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <mutex>

#include "DiscoveryReply.h"
#include "SocketLayer.h"
#include "WhileThread.h"

class UdpSerchDev : public QObject, public WhileThread {
    Q_OBJECT
public:
    static constexpr int kReceiveBufferBytes = 10485760;
    static constexpr int kReceiveTimeoutMs = 50;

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

signals:
    void sigDeviceData(QByteArray inDevMsg, QString inDevIp, QString inHostIp);

protected:
    void run() override;

private:
    struct InterfaceSocket {
        net::SocketHandle handle;
        QString address;
    };
    static void configure(net::SocketHandle s);
    // One receive on `s`; true when a datagram was judged (accepted or not).
    bool receiveOne(net::SocketHandle s, const QString& localAddress);
    void closeInterfaceSockets();

    net::SocketHandle m_mainSocket = net::kInvalidSocket;
    QList<InterfaceSocket> m_interfaceSockets;
    net::Endpoint m_destination;        // main thread only
    net::Endpoint m_lastSender;         // worker only
    std::mutex m_socketLock;            // guards m_interfaceSockets
    quint16 m_port;
    std::uint32_t m_broadcastAddress = 0xFFFFFFFFu;
};
