// The simulated head's discovery and command sides, driven over loopback.
#include "SimProcess.h"
#include "SimTestUtil.h"

#include "DiscoveryReply.h"
#include "ModelCodes.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

using namespace simtest;

class TestSimProtocol : public QObject {
    Q_OBJECT

private:
    // Sends `request` to the discovery port and returns the first reply (empty after `ms`).
    static QByteArray discover(quint16 port, const QByteArray& request, int ms = 2000)
    {
        net::SocketHandle s = net::udpSocket();
        net::bindTo(s, net::Endpoint::fromText(QStringLiteral("127.0.0.1"), 0));
        net::sendTo(s, request.constData(), static_cast<int>(request.size()),
                    net::Endpoint::fromText(QStringLiteral("127.0.0.1"), port));
        QByteArray out;
        if (net::waitReadable(s, ms)) {
            char buf[2048];
            const int n = net::receiveFrom(s, buf, sizeof buf);
            if (n >= 0)
                out = QByteArray(buf, n);
        }
        net::closeSocket(s);
        return out;
    }

private slots:
    void discoveryReplyDescribesTheHead()
    {
        SimProcess sim;
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        QCOMPARE(sim.name(), QStringLiteral("BQ7214-SIM"));

        const QByteArray reply = discover(sim.discoveryPort(), discoveryRequest());
        QCOMPARE(reply.size(), 896);
        QVERIFY(isDiscoveryReply(reply.constData(), static_cast<std::size_t>(reply.size())));
        const DiscoveryReply r = DiscoveryReply::fromDatagram(reply.constData(), static_cast<std::size_t>(reply.size()));
        QCOMPARE(r.kind(), std::uint8_t(0xA0));
        QCOMPARE(r.name(), QStringLiteral("BQ7214-SIM"));
        QVERIFY(nameHasAcceptedModelCode(r.name()));
        QCOMPARE(r.workModeCount(), std::uint8_t(3));
        QCOMPARE(r.brightnessBase(), std::uint8_t(16));
        for (int k = 0; k < 3; ++k)
            QVERIFY(r.workModeFlag(k) != 0);
        QCOMPARE(r.maxRange(0), 150.0f);
        QCOMPARE(r.maxRange(1), 60.0f);
        QCOMPARE(r.maxRange(2), 300.0f);

        QVERIFY(sim.waitForEvent(QStringLiteral("discovery")));
        const QJsonObject e = sim.events(QStringLiteral("discovery")).first();
        QCOMPARE(e.value(QStringLiteral("hex")).toString(), QStringLiteral("42 51 53 65 61 72 63 68 69 6E 67 00"));
    }
};

QTEST_GUILESS_MAIN(TestSimProtocol)
#include "test_sim_protocol.moc"
