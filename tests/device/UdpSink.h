#pragma once
// A UDP socket on 127.0.0.1 with a system-chosen port that nobody answers
// from: discovery requests sent to it are recorded, never replied to.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include "SocketLayer.h"

class UdpSink {
public:
    UdpSink()
    {
        m_socket = net::udpSocket();
        net::bindTo(m_socket, net::Endpoint::fromText(QStringLiteral("127.0.0.1"), 0));
        net::setReceiveTimeout(m_socket, 20);
        net::Endpoint local;
        net::localEndpoint(m_socket, &local);
        m_port = local.port;
    }
    ~UdpSink() { net::closeSocket(m_socket); }
    UdpSink(const UdpSink&) = delete;
    UdpSink& operator=(const UdpSink&) = delete;

    quint16 port() const { return m_port; }

    // Everything that arrived so far: (datagram, sender address).
    QList<QPair<QByteArray, QString>> drain()
    {
        QList<QPair<QByteArray, QString>> out;
        char buf[2048];
        for (;;) {
            net::Endpoint from;
            const int n = net::receiveFrom(m_socket, buf, sizeof buf, &from);
            if (n < 0)
                break;
            out.append(qMakePair(QByteArray(buf, n), from.addressText()));
        }
        return out;
    }

private:
    net::SocketHandle m_socket = net::kInvalidSocket;
    quint16 m_port = 0;
};
