// Why a connect fails, told in words, and heads outside this PC's subnets.
// The failures are real ones, made inside a private network namespace: a
// loopback port nothing listens on (refused), a veth pair whose far end
// answers nobody (silent), and addresses the namespace has no route to.
#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTranslator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CmdDialog.h"
#include "CommandProtocol.h"
#include "DiscoveryReply.h"
#include "InformationCenter.h"
#include "NetNamespace.h"
#include "NetworkCheck.h"
#include "NetworkStatus.h"
#include "SearchDev.h"
#include "RefusingPort.h"
#include "SimProcess.h"
#include "TipText.h"

namespace {

// Runs `ip` with these arguments inside the namespace; the test fails on error.
bool ip(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStandardPaths::findExecutable(QStringLiteral("ip")), args);
    if (!p.waitForFinished(10000) || p.exitCode() != 0) {
        qWarning().noquote() << "ip" << args.join(QLatin1Char(' ')) << "failed:" << p.readAll();
        return false;
    }
    return true;
}

// 10.9.0.1/24 on a veth whose peer is up but has no address: nothing there
// answers ARP, so a connect to 10.9.0.5 hears nothing. 10.40/16 is an
// `unreachable` route and 10.20/16 a blackhole; anything else has no route.
bool makeTestNetwork()
{
    return ip({"link", "add", "v0", "type", "veth", "peer", "name", "v1"})
           && ip({"addr", "add", "10.9.0.1/24", "dev", "v0"}) && ip({"link", "set", "v0", "up"})
           && ip({"link", "set", "v1", "up"}) && ip({"route", "add", "unreachable", "10.40.0.0/16"})
           && ip({"route", "add", "blackhole", "10.20.0.0/16"});
}


quint32 v4(const char* dotted)
{
    std::uint32_t a = 0;
    net::Endpoint::parseAddress(std::string(dotted), &a);
    return a;
}

netcheck::LocalNetwork network(const char* address, int prefix)
{
    netcheck::LocalNetwork n;
    n.interfaceName = QStringLiteral("eth0");
    n.address = v4(address);
    n.prefixLength = prefix;
    return n;
}

struct English {
    QTranslator translator;
    English()
    {
        if (translator.load(QStringLiteral(":/languages/rova_en_US.qm")))
            QCoreApplication::installTranslator(&translator);
    }
    ~English() { QCoreApplication::removeTranslator(&translator); }
};

} // namespace

class TestNetworkCheck : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { CmdDialog::setCommandPortForTesting(cmdproto::kCommandPort); }

    // The probe's outcome for each kind of failure, and for a port that listens.
    void probeOutcomes()
    {
        SONAR_RUN_IN_NET_NAMESPACE(QStringLiteral("probeOutcomes"));
        QVERIFY(makeTestNetwork());
        RefusingPort refusing;
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        QCOMPARE(::listen(listener, 4), 0);
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        const quint16 listening = ntohs(a.sin_port);

        const struct {
            const char* address;
            quint16 port;
            netcheck::Outcome expected;
        } rows[] = {
            {"127.0.0.1", refusing.port, netcheck::Outcome::Refused},
            {"127.0.0.1", listening, netcheck::Outcome::Connected},
            {"10.9.0.5", 5007, netcheck::Outcome::NoAnswer},
            {"192.168.77.5", 5007, netcheck::Outcome::NoRoute},
            {"10.40.0.5", 5007, netcheck::Outcome::NoRoute},
            {"10.20.0.5", 5007, netcheck::Outcome::NoRoute},
        };
        for (const auto& row : rows) {
            ConnectProbe probe;
            QSignalSpy done(&probe, &ConnectProbe::finished);
            QVERIFY(probe.start(QString::fromLatin1(row.address), row.port, 700));
            QVERIFY2(done.wait(5000), row.address);
            QCOMPARE(done.size(), 1);
            QVERIFY2(done.at(0).at(0).value<netcheck::Outcome>() == row.expected,
                     qPrintable(QStringLiteral("%1:%2 gave %3").arg(QString::fromLatin1(row.address)).arg(row.port)
                                    .arg(int(done.at(0).at(0).value<netcheck::Outcome>()))));
            if (row.expected == netcheck::Outcome::Connected)
                QCOMPARE(probe.localAddress(), QStringLiteral("127.0.0.1"));
            QVERIFY(!probe.running());
        }
        ::close(listener);
        ConnectProbe probe;
        QVERIFY(!probe.start(QStringLiteral("not an address"), 5007, 700));
    }

    // A connect to an address discovery gets no answer from fails with the
    // reason and this PC's networks, in the tip line and in the box, in
    // Chinese and in English.
    void unansweredConnectSaysWhy()
    {
        SONAR_RUN_IN_NET_NAMESPACE(QStringLiteral("unansweredConnectSaysWhy"));
        QVERIFY(makeTestNetwork());
        InformationCenter* info = new InformationCenter;
        CmdDialog* cmd = new CmdDialog;
        {
            SearchDev search(info, cmd);
            QSignalSpy failed(info, &InformationCenter::sigTryConnectFailed);
            QSignalSpy tips(info, &InformationCenter::sigTipsCMD);
            QSignalSpy boxes(info, &InformationCenter::sigTipsDialog);
            emit info->sigCreateSearchThread(true);
            const struct {
                const char* address;
                const char* reason;
                const char* english;
            } rows[] = {
                {"127.0.0.1", "拒绝了连接", "refused the connection"},
                {"10.9.0.5", "在限定时间内没有应答", "No answer from 10.9.0.5 within the time"},
                {"192.168.77.5", "没有通往 192.168.77.5 的路由", "No route to 192.168.77.5"},
            };
            for (const auto& row : rows) {
                failed.clear();
                tips.clear();
                boxes.clear();
                emit info->sigConnecting(true, QString::fromLatin1(row.address));
                QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, SearchDev::kConnectTimeoutMs + 3000);
                QCOMPARE(failed.at(0).at(0).toString(), QString::fromLatin1(row.address));
                QCOMPARE(tips.size(), 1);
                const QString tip = tips.at(0).at(0).toString();
                QVERIFY2(tip.startsWith(QStringLiteral("连接失败：") + QString::fromLatin1(row.address)), qPrintable(tip));
                QVERIFY2(tip.contains(QString::fromUtf8(row.reason)), qPrintable(tip));
                QVERIFY2(tip.contains(QStringLiteral("本机IPv4地址：10.9.0.1/24 (v0)")), qPrintable(tip));
                QCOMPARE(boxes.size(), 1);
                QVERIFY(boxes.at(0).at(1).toString().contains(QString::fromUtf8(row.reason)));
                // The tip follows the language.
                English english;
                const QString shown = Tips::display(Tips::sourceOf(tip));
                QVERIFY2(shown.contains(QString::fromLatin1(row.english)), qPrintable(shown));
                QVERIFY2(shown.contains(QStringLiteral("This PC's IPv4 addresses: 10.9.0.1/24 (v0)")), qPrintable(shown));
            }
            QVERIFY(!cmd->connectOrNot());
        }
        delete cmd;
        delete info;
    }

    // Subnet arithmetic: what counts as reachable, and the two addresses
    // offered as ways out, link-local included.
    void reachAndSuggestions()
    {
        const QList<netcheck::LocalNetwork> office{network("192.168.1.20", 24)};
        const QList<netcheck::LocalNetwork> cable{network("169.254.33.7", 16)};
        QVERIFY(netcheck::reachableFromHere(v4("192.168.1.100"), office));
        QVERIFY(!netcheck::reachableFromHere(v4("192.168.2.100"), office));
        QVERIFY(netcheck::reachableFromHere(v4("127.0.0.1"), {}));
        QVERIFY(netcheck::reachableFromHere(v4("169.254.200.9"), cable));
        QVERIFY(!netcheck::reachableFromHere(v4("169.254.200.9"), office));

        QCOMPARE(netcheck::addressForThisPc(v4("192.168.2.100")), QStringLiteral("192.168.2.200/24"));
        QCOMPARE(netcheck::addressForThisPc(v4("192.168.2.200")), QStringLiteral("192.168.2.201/24"));
        QCOMPARE(netcheck::addressForThisPc(v4("169.254.9.1")), QStringLiteral("169.254.9.200/16"));

        QCOMPARE(netcheck::addressForHead(office, {}), QStringLiteral("192.168.1.200"));
        // Taken addresses are passed over; a small subnet stays inside itself
        // and never offers its network or broadcast address.
        QCOMPARE(netcheck::addressForHead(office, {QStringLiteral("192.168.1.200")}), QStringLiteral("192.168.1.201"));
        QCOMPARE(netcheck::addressForHead({network("10.0.0.1", 30)}, {}), QStringLiteral("10.0.0.2"));
        QCOMPARE(netcheck::addressForHead({network("10.0.0.2", 31)}, {}), QStringLiteral("10.0.0.3"));
        QCOMPARE(netcheck::addressForHead(cable, {}), QStringLiteral("169.254.33.200"));
        QVERIFY(netcheck::addressForHead({}, {}).isEmpty());

        const QString advice = Tips::display(netcheck::unreachableSource(v4("192.168.2.100"), office, {}));
        QVERIFY2(advice.contains(QStringLiteral("192.168.2.0/24")) && advice.contains(QStringLiteral("192.168.2.200/24"))
                     && advice.contains(QStringLiteral("192.168.1.200")),
                 qPrintable(advice));
    }

    // A head answering discovery from outside every subnet of this PC is
    // marked with its advice; one inside is not, and the state reads
    // "head found". The unreachable head sits on an address of the
    // namespace's loopback, which is no network of this PC.
    void offSubnetReplyIsMarked()
    {
        SONAR_RUN_IN_NET_NAMESPACE(QStringLiteral("offSubnetReplyIsMarked"));
        QVERIFY(makeTestNetwork());
        QVERIFY(ip({"addr", "add", "172.16.5.5/32", "dev", "lo"}));
        SimProcess far({QStringLiteral("--bind"), QStringLiteral("172.16.5.5")});
        QVERIFY2(far.isReady(), qPrintable(far.errorString()));

        InformationCenter* info = new InformationCenter;
        CmdDialog* cmd = new CmdDialog;
        {
            // The request goes to the far head's address; a head inside the
            // subnet is handed in as the worker would.
            SearchDev search(info, cmd, nullptr, far.discoveryPort(), QStringLiteral("172.16.5.5"));
            NetworkStatus* status = search.networkStatus();
            emit info->sigCreateSearchThread(true);
            emit info->sigSearching(true);
            QTRY_VERIFY_WITH_TIMEOUT(status->isUnreachable(QStringLiteral("172.16.5.5")), 5000);
            QCOMPARE(status->state(), int(NetworkStatus::HeadFound));
            const QString advice = status->adviceFor(QStringLiteral("172.16.5.5"));
            QVERIFY2(advice.contains(QStringLiteral("172.16.5.0/24")) && advice.contains(QStringLiteral("172.16.5.200/24"))
                         && advice.contains(QStringLiteral("10.9.0.200")),
                     qPrintable(advice));
            QCOMPARE(status->headAddressFor(QStringLiteral("172.16.5.5")), QStringLiteral("10.9.0.200"));

            search.f_recvDevPack(DiscoveryReply().toByteArray(), QStringLiteral("10.9.0.1"), QStringLiteral("10.9.0.1"));
            QVERIFY(!status->isUnreachable(QStringLiteral("10.9.0.1")));
            emit info->sigCreateSearchThread(false);
            QVERIFY(status->unreachable().isEmpty());
        }
        delete cmd;
        delete info;
    }

    // The state tells "no head answers" from "no interface up".
    void noHeadAnswers()
    {
        SONAR_RUN_IN_NET_NAMESPACE(QStringLiteral("noHeadAnswers"));
        InformationCenter* info = new InformationCenter;
        CmdDialog* cmd = new CmdDialog;
        {
            SearchDev search(info, cmd, nullptr, 9001, QStringLiteral("127.0.0.1"));
            emit info->sigCreateSearchThread(true);
            QCOMPARE(search.networkStatus()->state(), int(NetworkStatus::NoInterface));
            emit info->sigCreateSearchThread(false);
            QVERIFY(makeTestNetwork());
            emit info->sigCreateSearchThread(true);
            emit info->sigSearching(true);
            QTRY_COMPARE_WITH_TIMEOUT(search.networkStatus()->state(), int(NetworkStatus::NoHeadAnswers),
                                      SearchDev::kRebroadcastMs + 2000);
        }
        delete cmd;
        delete info;
    }
};

QTEST_MAIN(TestNetworkCheck)
#include "test_network_check.moc"
