// SearchDev's bookkeeping with the real timers and sockets: the found-device
// list and its publication, automatic connection in the Lite mode, connecting
// by address (listed, unlisted, unanswered) and the search-thread requests.
// Replies are handed to f_recvDevPack as the worker would.
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "CmdDialog.h"
#include "RefusingPort.h"
#include "CommandProtocol.h"
#include "DiscoveryReply.h"
#include "FakeHead.h"
#include "InformationCenter.h"
#include "SearchDev.h"
#include "UdpSerchDev.h"
#include "UdpSink.h"

namespace {

QByteArray replyFor(const QByteArray& name, float range0 = 120.0f, std::uint8_t kind = 0xA0)
{
    DiscoveryReply r;
    r.setKind(kind);
    r.setName(name);
    r.setWorkModeCount(2);
    r.setWorkModeFlag(0, 1);
    r.setWorkModeFlag(1, 1);
    r.setBrightnessBase(12);
    r.setMaxRange(0, range0);
    r.setMaxRange(1, 40.0f);
    return r.toByteArray();
}

} // namespace

class TestSearchDev : public QObject {
    Q_OBJECT

private:
    // One model, one command object and one SearchDev whose requests go to
    // a sink on loopback, with 127.0.0.1 as the only host address.
    struct Rig {
        InformationCenter* info = new InformationCenter;
        CmdDialog* cmd = new CmdDialog;
        UdpSink sink;
        QStringList hostAddrs{QStringLiteral("127.0.0.1")};
        std::unique_ptr<SearchDev> search;

        Rig()
        {
            search = std::make_unique<SearchDev>(info, cmd, nullptr, sink.port(), QStringLiteral("127.0.0.1"));
            search->setHostAddressProvider([this] { return hostAddrs; });
        }
        ~Rig()
        {
            search.reset();
            delete cmd;
            delete info;
        }
        void startSearch()
        {
            emit info->sigCreateSearchThread(true);
            emit info->sigSearching(true);
        }
        void reply(const QByteArray& data, const QString& devIp)
        {
            search->f_recvDevPack(data, devIp, QStringLiteral("127.0.0.1"));
        }
    };


private slots:
    void cleanup() { CmdDialog::setCommandPortForTesting(cmdproto::kCommandPort); }

    void sortingIsNumericAndIgnoresCase()
    {
        QStringList entries{QStringLiteral("BQ7214-10"), QStringLiteral("bq7214-2"), QStringLiteral("BQ7214-2"),
                            QStringLiteral("BQ7214-1")};
        SearchDev::sortEntries(entries);
        // Names equal but for case keep their order.
        QCOMPARE(entries, (QStringList{QStringLiteral("BQ7214-1"), QStringLiteral("bq7214-2"),
                                       QStringLiteral("BQ7214-2"), QStringLiteral("BQ7214-10")}));
    }

    void foundDevicesArePublishedSortedAndFiltered()
    {
        Rig rig;
        rig.startSearch();
        QVERIFY(rig.search->searcher()->isRunning());
        rig.reply(replyFor("BQ7214-10"), QStringLiteral("127.0.0.20"));
        rig.reply(replyFor("BQ7214-2"), QStringLiteral("127.0.0.30"));
        rig.reply(replyFor("Sonar7216"), QStringLiteral("127.0.0.10"));
        rig.reply(replyFor("sonar7216"), QStringLiteral("127.0.0.9"));
        rig.reply(replyFor("OtherHead"), QStringLiteral("127.0.0.40"));
        // A second reply from a listed address in the same cycle changes nothing.
        rig.reply(replyFor("Renamed7214", 1.0f), QStringLiteral("127.0.0.20"));
        // Accepted by kind 0x00 + "BQ" as well.
        rig.reply(replyFor("BQ7214-3", 1.0f, 0x00), QStringLiteral("127.0.0.50"));
        QCOMPARE(rig.search->foundDevices().size(), 6);
        QCOMPARE(rig.search->foundDevices().at(0).record.name(), QStringLiteral("BQ7214-10"));
        QCOMPARE(rig.search->foundDevices().at(0).record.maxRange(0), 120.0f);

        const QStringList pro{QStringLiteral("BQ7214-2\n127.0.0.30"), QStringLiteral("BQ7214-3\n127.0.0.50"),
                              QStringLiteral("BQ7214-10\n127.0.0.20"), QStringLiteral("sonar7216\n127.0.0.9"),
                              QStringLiteral("Sonar7216\n127.0.0.10")};
        QTRY_COMPARE_WITH_TIMEOUT(rig.info->searchedNameAndIp(), pro, 1500);

        // Plus lists every head.
        rig.info->setM_userStatus(InformationCenter::UserStatus::Plus);
        QTRY_VERIFY_WITH_TIMEOUT(rig.info->searchedNameAndIp().contains(QStringLiteral("OtherHead\n127.0.0.40")), 1500);
        QCOMPARE(rig.info->searchedNameAndIp().size(), 6);

        // Every 2 s a new cycle starts: heads must answer again to stay listed.
        QTRY_VERIFY_WITH_TIMEOUT(rig.info->searchedNameAndIp().isEmpty(), 3000);
        QVERIFY(rig.sink.drain().size() >= 2);   // the first request and the rebroadcast

        // Ending the search thread empties the list at once; late replies do nothing.
        rig.reply(replyFor("BQ7214-1"), QStringLiteral("127.0.0.60"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.info->searchedNameAndIp().size(), 1, 1500);
        emit rig.info->sigCreateSearchThread(false);
        QVERIFY(rig.info->searchedNameAndIp().isEmpty());
        QVERIFY(!rig.search->searcher()->isRunning());
        rig.reply(replyFor("BQ7214-1"), QStringLiteral("127.0.0.60"));
        QVERIFY(rig.search->foundDevices().isEmpty());
    }

    void armedTimersStopAfterTheSearchEnds()
    {
        Rig rig;
        rig.startSearch();
        rig.sink.drain();
        emit rig.info->sigCreateSearchThread(false);
        // Searching was cleared, so the pending rebroadcast sends nothing and
        // stops both timers; the list stays empty.
        QTest::qWait(2300);
        QCOMPARE(rig.sink.drain().size(), 0);
        rig.info->setSearchedNameAndIp({QStringLiteral("x")});
        QTest::qWait(700);
        QCOMPARE(rig.info->searchedNameAndIp(), QStringList{QStringLiteral("x")});
    }

    // Loopback only: one tip, no box; opening the dialog again says nothing
    // more until a network has been there in between.
    void noNetworkTipOnce()
    {
        Rig rig;
        QSignalSpy boxes(rig.info, &InformationCenter::sigTipsDialog);
        QSignalSpy tips(rig.info, &InformationCenter::sigTipsCMD);
        emit rig.info->sigCreateSearchThread(true);
        QCOMPARE(tips.size(), 1);
        QCOMPARE(tips.at(0).at(0).toString(), QStringLiteral("无网络"));
        emit rig.info->sigSearching(true);
        emit rig.info->sigCreateSearchThread(false);
        emit rig.info->sigCreateSearchThread(true);
        QCOMPARE(tips.size(), 1);
        QCOMPARE(boxes.size(), 0);

        rig.sink.drain();
        rig.hostAddrs = {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"), QStringLiteral("192.0.2.1")};
        emit rig.info->sigCreateSearchThread(true);
        QCOMPARE(tips.size(), 1);
        // 192.0.2.1 is not ours: that bind fails, the others still get sockets.
        QCOMPARE(rig.search->searcher()->interfaceAddresses(),
                 (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}));
        emit rig.info->sigSearching(true);
        const auto requests = rig.sink.drain();
        QCOMPARE(requests.size(), 2);
        for (const auto& r : requests)
            QCOMPARE(r.first, discoveryRequest());

        // The network gone again: told again, once.
        rig.hostAddrs = {QStringLiteral("127.0.0.1")};
        emit rig.info->sigCreateSearchThread(true);
        emit rig.info->sigCreateSearchThread(true);
        QCOMPARE(tips.size(), 2);
        QCOMPARE(boxes.size(), 0);
    }

    void liteModeTriesEachHeadOncePerCycle()
    {
        Rig rig;
        RefusingPort refusing;
        CmdDialog::setCommandPortForTesting(refusing.port);
        rig.info->setM_userStatus(InformationCenter::UserStatus::Lite);
        QSignalSpy failed(rig.info, &InformationCenter::sigTryConnectFailed);
        rig.startSearch();
        QVERIFY(rig.search->autoConnectFlag());
        rig.reply(replyFor("BQ7214-1"), QStringLiteral("127.0.0.1"));
        rig.reply(replyFor("BQ7214-1"), QStringLiteral("127.0.0.1"));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(rig.search->triedAddresses(), QStringList{QStringLiteral("127.0.0.1")});
        // No list is published in this mode.
        QTest::qWait(600);
        QVERIFY(rig.info->searchedNameAndIp().isEmpty());
        // The next cycle offers it again, once.
        QTRY_VERIFY_WITH_TIMEOUT(rig.search->triedAddresses().isEmpty(), 2500);
        rig.reply(replyFor("BQ7214-1"), QStringLiteral("127.0.0.1"));
        rig.reply(replyFor("BQ7214-1"), QStringLiteral("127.0.0.1"));
        QCOMPARE(failed.size(), 2);

        // A head that accepts is connected to, and the search ends.
        FakeHead head({}, "127.0.0.2");
        CmdDialog::setCommandPortForTesting(head.port());
        rig.reply(replyFor("BQ7214-7", 75.0f), QStringLiteral("127.0.0.2"));
        QVERIFY(rig.cmd->connectOrNot());
        QCOMPARE(rig.info->dstIp(), QStringLiteral("127.0.0.2"));
        QVERIFY(rig.info->connectOK());
        QVERIFY(!rig.search->autoConnectFlag());
        QVERIFY(!rig.search->searcher()->isRunning());
    }

    void connectingToAListedHead()
    {
        Rig rig;
        FakeHead head;
        CmdDialog::setCommandPortForTesting(head.port());
        QSignalSpy status(rig.info, &InformationCenter::connectStatusChanged);
        rig.startSearch();
        rig.reply(replyFor("BQ7214-5", 88.0f), QStringLiteral("127.0.0.1"));
        rig.sink.drain();

        emit rig.info->sigConnecting(true, QStringLiteral("127.0.0.1"));
        QVERIFY(rig.cmd->connectOrNot());
        QVERIFY(head.waitFor([&] { return head.connections() == 1; }));
        QCOMPARE(rig.sink.drain().size(), 0);   // nothing was sent to find it
        QCOMPARE(rig.info->deviceName(), QStringLiteral("BQ7214-5"));
        QCOMPARE(rig.info->maxRange(), 88.0f);
        QCOMPARE(rig.info->hostIp(), QStringLiteral("127.0.0.1"));
        QCOMPARE(rig.info->dstIp(), QStringLiteral("127.0.0.1"));
        QVERIFY(rig.info->f_connnectStatusIsConnected(rig.info->m_connectStatus()));
        QVERIFY(status.size() >= 1);
        QVERIFY(rig.info->connectOK());
        QVERIFY(!rig.search->searchingFlag() && !rig.search->connectingFlag() && !rig.search->searchThreadFlag());
        QVERIFY(rig.search->foundDevices().isEmpty());
        QVERIFY(!rig.search->searcher()->isRunning());
        // The success stopped the connect time-out.
        QSignalSpy failed(rig.info, &InformationCenter::sigTryConnectFailed);
        QTest::qWait(2300);
        QCOMPARE(failed.size(), 0);

        // Connecting anew while connected closes the old connection first.
        QSignalSpy tips(rig.info, &InformationCenter::sigTipsDialog);
        FakeHead second({}, "127.0.0.3");
        CmdDialog::setCommandPortForTesting(second.port());
        rig.hostAddrs << QStringLiteral("127.0.0.2");   // no "no network" tip this time
        rig.startSearch();
        rig.reply(replyFor("BQ7214-6"), QStringLiteral("127.0.0.3"));
        emit rig.info->sigConnecting(true, QStringLiteral("127.0.0.3"));
        QVERIFY(head.waitFor([&] { return head.peerClosed(); }));
        QCOMPARE(head.received(), QByteArray::fromHex("434D440600"));
        QCOMPARE(tips.size(), 1);
        QCOMPARE(tips.at(0).at(1).toString(), QStringLiteral("断开并重新建立连接"));
        QVERIFY(second.waitFor([&] { return second.connections() == 1; }));
        QCOMPARE(rig.info->dstIp(), QStringLiteral("127.0.0.3"));
    }

    void unlistedHeadThatNeverAnswers()
    {
        Rig rig;
        QSignalSpy failed(rig.info, &InformationCenter::sigTryConnectFailed);
        QSignalSpy cmdTips(rig.info, &InformationCenter::sigTipsCMD);
        QSignalSpy tips(rig.info, &InformationCenter::sigTipsDialog);
        emit rig.info->sigCreateSearchThread(true);
        tips.clear();
        cmdTips.clear();
        emit rig.info->sigConnecting(true, QStringLiteral("127.0.0.1"));
        QVERIFY(rig.search->connectingFlag());
        const auto sent = rig.sink.drain();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).first, discoveryRequest());

        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 3000);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("127.0.0.1"));
        // Nothing listens on the command port either: the reason says so.
        QCOMPARE(cmdTips.size(), 1);
        const QString tip = cmdTips.at(0).at(0).toString();
        QVERIFY2(tip.startsWith(QStringLiteral("连接失败：127.0.0.1")) && tip.contains(QStringLiteral("拒绝了连接")),
                 qPrintable(tip));
        QCOMPARE(tips.size(), 1);
        QCOMPARE(tips.at(0).at(0).toString(), QStringLiteral("提示"));
        QVERIFY(tips.at(0).at(1).toString().startsWith(QStringLiteral("连接失败：127.0.0.1\n")));
        QVERIFY(!rig.search->connectingFlag());
        QVERIFY(rig.search->targetAddress().isEmpty());

        // A reply after the time-out connects nothing.
        FakeHead head;
        CmdDialog::setCommandPortForTesting(head.port());
        rig.reply(replyFor("BQ7214-1"), QStringLiteral("127.0.0.1"));
        QVERIFY(!rig.cmd->connectOrNot());
    }

    void cancellingAConnectAttempt()
    {
        Rig rig;
        QSignalSpy failed(rig.info, &InformationCenter::sigTryConnectFailed);
        emit rig.info->sigCreateSearchThread(true);
        rig.info->setConnectOK(true);
        emit rig.info->sigConnecting(true, QStringLiteral("127.0.0.1"));
        emit rig.info->sigConnecting(false, QStringLiteral("127.0.0.1"));
        QVERIFY(!rig.search->connectingFlag());
        QVERIFY(!rig.info->connectOK());
        QTest::qWait(2300);
        QCOMPARE(failed.size(), 0);
    }

    // The worker waits for replies without the sockets' lock: parked at its
    // wait, every GUI-side call that takes the lock passes, even one that
    // replaces the sockets it is waiting on; after that, the new sockets
    // carry the replies. (The 10 s waits below only catch a hang.)
    void guiCallsPassWhileTheWorkerWaits()
    {
        net::SocketHandle head = net::udpSocket();
        net::bindTo(head, net::Endpoint::fromText(QStringLiteral("127.0.0.1"), 0));
        net::Endpoint headAt;
        net::localEndpoint(head, &headAt);
        auto closeHead = qScopeGuard([&head] { net::closeSocket(head); });

        UdpSerchDev dev(nullptr, headAt.port, QStringLiteral("127.0.0.1"));
        // Queued into this thread, as SearchDev takes them.
        QList<QPair<QByteArray, QString>> replies;
        QObject receiver;
        connect(&dev, &UdpSerchDev::sigDeviceData, &receiver,
                [&replies](QByteArray data, QString, QString host) { replies.append(qMakePair(data, host)); });
        std::mutex m;
        std::condition_variable cv;
        bool park = true;
        bool parked = false;
        dev.setBeforeWaitHookForTesting([&] {
            std::unique_lock<std::mutex> l(m);
            if (!park)
                return;
            parked = true;
            cv.notify_all();
            cv.wait(l, [&] { return !park; });
        });
        auto unpark = [&] {
            std::lock_guard<std::mutex> l(m);
            park = false;
            cv.notify_all();
        };
        dev.openInterfaceSockets({QStringLiteral("127.0.0.1")});
        dev.start();
        auto stop = qScopeGuard([&] {
            unpark();
            dev.stop();
        });
        {
            std::unique_lock<std::mutex> l(m);
            QVERIFY(cv.wait_for(l, std::chrono::seconds(10), [&] { return parked; }));
        }

        // The GUI thread's part, on a thread of its own so that a lock held
        // by the parked worker shows as a call that never returns.
        bool done = false;
        QStringList before;
        QStringList after;
        std::thread gui([&] {
            before = dev.interfaceAddresses();
            dev.openInterfaceSockets({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")});
            after = dev.interfaceAddresses();
            dev.sendSearch(false, QString());
            std::lock_guard<std::mutex> l(m);
            done = true;
            cv.notify_all();
        });
        bool passed = false;
        {
            std::unique_lock<std::mutex> l(m);
            passed = cv.wait_for(l, std::chrono::seconds(10), [&] { return done; });
        }
        unpark();
        gui.join();
        QVERIFY2(passed, "a GUI-side call waited for the worker's wait");
        QCOMPARE(before, QStringList{QStringLiteral("127.0.0.1")});
        QCOMPARE(after, (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}));

        // Both new sockets sent the request; each gets its reply.
        const QByteArray reply = replyFor("BQ7214-9");
        QStringList answered;
        for (int k = 0; k < 2; ++k) {
            char buf[256];
            net::Endpoint from;
            net::setReceiveTimeout(head, 10000);
            const int n = net::receiveFrom(head, buf, sizeof buf, &from);
            QVERIFY(n > 0);
            QCOMPARE(QByteArray(buf, n), discoveryRequest());
            answered << from.addressText();
            net::sendTo(head, reply.constData(), int(reply.size()), from);
        }
        QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 2, 10000);
        QStringList hosts{replies.at(0).second, replies.at(1).second};
        hosts.sort();
        answered.sort();
        QCOMPARE(hosts, answered);
        QCOMPARE(replies.at(0).first, reply);
    }

    void unparsableAddressSendsNothing()
    {
        Rig rig;
        emit rig.info->sigCreateSearchThread(true);
        rig.sink.drain();
        emit rig.info->sigConnecting(true, QStringLiteral("999.1.1"));
        QCOMPARE(rig.sink.drain().size(), 0);
    }
};

QTEST_MAIN(TestSearchDev)
#include "test_search_dev.moc"
