// The whole window against a head that goes away while it streams and the
// operator records: the cable pulled, a reset, a power cycle, a second viewer
// taking the head, and a head that stays connected but sends nothing. Each
// row checks the footer, the status panel, the tips, the recording file and
// the state after the head is back. Each runs in a private network
// namespace, on the viewer's own ports.
#include <QtTest>

#include "AppUnderStress.h"
#include "LinkKeeper.h"
#include "NetNamespace.h"
#include "SimProcess.h"
#include "SocketLayer.h"

namespace {

enum class Fault { Cut, Reset, Restart, Takeover, Silence };

// Bounds for a loaded two-core machine under the sanitizers, not speeds.
constexpr int kAtOnceMs = 3000;          // a close or reset is seen at once
constexpr int kDeadLinkMs = 9000;        // keep-alive finds a dead link within about 4 s
constexpr int kSilenceSeenMs = 6000;     // no data for 2 s is shown
constexpr int kReconnectMs = 15000;

const QString kRangeCmd = QStringLiteral("0x09接0x00接0x00接0xF0接0x41");   // 30 m
const QString kRangeHex = QStringLiteral("43 4D 44 09 00 00 F0 41");

QString itemText(QObject* root, const char* name)
{
    QObject* o = root->findChild<QObject*>(QLatin1String(name));
    return o ? o->property("text").toString() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}
bool itemVisible(QObject* root, const char* name)
{
    QObject* o = root->findChild<QObject*>(QLatin1String(name));
    return o && o->property("visible").toBool();
}
qint64 fileSize(const QString& path)
{
    return QFileInfo(path).size();
}
// Events of `kind` logged after the `after`-th event of kind "connect".
QStringList commandsAfterConnect(const SimProcess& sim, int connectIndex)
{
    QStringList out;
    int connects = 0;
    for (const QJsonObject& o : sim.events()) {
        const QString e = o.value(QStringLiteral("event")).toString();
        if (e == QLatin1String("connect"))
            ++connects;
        else if (e == QLatin1String("command") && connects > connectIndex)
            out << o.value(QStringLiteral("hex")).toString();
    }
    return out;
}

} // namespace

class TestLostHead : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registerApplicationTypes(); }

    void lostHead_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("seenWithinMs");
        QTest::addColumn<QString>("lossTip");
        QTest::newRow("cable-pulled") << int(Fault::Cut) << kDeadLinkMs << QStringLiteral("与声呐的连接已断开");
        QTest::newRow("connection-reset") << int(Fault::Reset) << kAtOnceMs << QStringLiteral("与声呐的连接已断开");
        QTest::newRow("head-restarted") << int(Fault::Restart) << kAtOnceMs << QStringLiteral("声呐关闭了连接");
        QTest::newRow("taken-by-another-viewer") << int(Fault::Takeover) << kAtOnceMs << QStringLiteral("声呐关闭了连接");
        QTest::newRow("silent-while-connected") << int(Fault::Silence) << kSilenceSeenMs << QStringLiteral("声呐没有发送数据");
    }

    void lostHead()
    {
        SONAR_RUN_IN_NET_NAMESPACE(QStringLiteral("lostHead:") + QTest::currentDataTag(), 180000);
        QFETCH(int, fault);
        QFETCH(int, seenWithinMs);
        QFETCH(QString, lossTip);
        const Fault f = static_cast<Fault>(fault);

        SimProcess sim(SimProcess::onViewerPorts({QStringLiteral("--control-stdin"), QStringLiteral("--work-cycle"),
                                                  QStringLiteral("0.02")}));
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        AppUnderStress app;
        QVERIFY(app.load());
        InformationCenter* info = app.info;
        QObject* root = app.root();
        QObject* buttons = root->findChild<QObject*>(QStringLiteral("c_functionBtn"));
        QObject* startButton = root->findChild<QObject*>(QStringLiteral("c_startSonar"));
        QVERIFY(buttons && startButton);

        QVERIFY(app.connectTo(QStringLiteral("127.0.0.1")));
        info->setStr_cmd(kRangeCmd);
        startButton->setProperty("checked", true);
        QMetaObject::invokeMethod(buttons, "f_startToggled");
        QVERIFY(AppUnderStress::spinUntil([&] { return info->frameSerialNum() > 20; }, 15000));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.DB"));
        emit info->sigSaveFile(QUrl::fromLocalFile(path).toString());
        QVERIFY(AppUnderStress::spinUntil([&] { return fileSize(path) > 100000; }, 15000));
        QCOMPARE(itemText(root, "c_fileStateText"), QStringLiteral("保存中"));

        QElapsedTimer seen;
        seen.start();
        net::SocketHandle rival = net::kInvalidSocket;
        int rivalConnects = 0;
        // The rival viewer takes the head back whenever it loses it.
        auto rivalTakes = [&] {
            if (rival != net::kInvalidSocket && net::drainLink(rival, 1 << 16) == net::LinkState::Open)
                return;
            net::closeSocket(rival);
            rival = net::tcpSocket();
            if (net::connectWithTimeout(rival, net::Endpoint::fromText(QStringLiteral("127.0.0.1"), 5007), 1000))
                ++rivalConnects;
            net::setNonBlocking(rival, true);
        };
        switch (f) {
        case Fault::Cut: QVERIFY(sim.control(QStringLiteral("cut"))); break;
        case Fault::Reset: QVERIFY(sim.control(QStringLiteral("reset"))); break;
        case Fault::Restart: QVERIFY(sim.control(QStringLiteral("restart 3000"))); break;
        case Fault::Takeover: rivalTakes(); break;
        case Fault::Silence: QVERIFY(sim.control(QStringLiteral("mute"))); break;
        }
        QVERIFY2(AppUnderStress::spinUntil([&] { return app.sawTip(lossTip); }, seenWithinMs),
                 qPrintable(app.tips().join(QLatin1Char('\n'))));

        if (f == Fault::Silence) {
            // The link stands: shown as a head that sends nothing; the recording goes on.
            QVERIFY(info->dataSilent());
            QVERIFY(itemVisible(root, "c_dataSilentText"));
            QVERIFY(itemVisible(root, "c_statusDataSilent"));
            QCOMPARE(itemText(root, "c_connectStateText"), QStringLiteral("已连接"));
            QCOMPARE(itemText(root, "c_fileStateText"), QStringLiteral("保存中"));
            const qint64 before = fileSize(path);
            AppUnderStress::spinFor(1000);
            QVERIFY(sim.control(QStringLiteral("unmute")));
            QVERIFY(AppUnderStress::spinUntil([&] { return app.sawTip(QStringLiteral("声呐数据恢复，中断了")); }, 8000));
            QVERIFY(!info->dataSilent());
            QVERIFY(!itemVisible(root, "c_dataSilentText"));
            // The frames the head numbered meanwhile count as lost, live and in the recording.
            QVERIFY(AppUnderStress::spinUntil([&] { return info->lostPackets() > 100; }, 5000));
            QVERIFY(itemText(root, "c_statusLost").contains(QString::number(info->lostPackets())));
            QVERIFY(AppUnderStress::spinUntil([&] { return app.sawTip(QStringLiteral("录制中缺少帧：")); }, 5000));
            QVERIFY(AppUnderStress::spinUntil([&] { return fileSize(path) > before; }, 5000));
            emit info->sigStopSaveFile();
            QVERIFY(app.sawTip(QStringLiteral("录制结束，共丢失数据包：")));
            return;
        }

        // One way down: footer, buttons, status panel, recording.
        QVERIFY(seen.elapsed() < seenWithinMs);
        QVERIFY(!info->connectOK());
        QCOMPARE(itemText(root, "c_connectStateText"), QStringLiteral("未连接"));
        QVERIFY(!startButton->property("checked").toBool());
        QVERIFY(!startButton->property("enabled").toBool());
        QVERIFY(!itemVisible(root, "c_statusIp"));
        QVERIFY(info->f_filestatusIsNone(info->m_fileStatus()));
        QCOMPARE(itemText(root, "c_fileStateText"), QString());
        QVERIFY2(app.sawTip(QStringLiteral("录制已停止：") + path), qPrintable(app.tips().join(QLatin1Char('\n'))));
        QVERIFY(app.sawTip(QStringLiteral("最后一帧：")));
        const qint64 recorded = fileSize(path);
        QVERIFY(recorded > 0);

        if (f == Fault::Takeover) {
            // The viewer tries a few times, then leaves the head to the other one.
            QVERIFY(AppUnderStress::spinUntil([&] {
                rivalTakes();
                return app.sawTip(QStringLiteral("不再自动重连"));
            }, 30000));
            const int viewerConnects = int(sim.events(QStringLiteral("connect")).size()) - rivalConnects;
            QVERIFY2(viewerConnects <= 1 + LinkKeeper::kMostRetakes, qPrintable(QString::number(viewerConnects)));
            AppUnderStress::spinFor(LinkKeeper::kRetryMs + 500);
            QVERIFY(!info->reconnecting());
            QVERIFY(!info->connectOK());
            QCOMPARE(int(sim.events(QStringLiteral("connect")).size()) - rivalConnects, viewerConnects);
            QCOMPARE(itemText(root, "c_connectStateText"), QStringLiteral("未连接"));
            net::closeSocket(rival);
            return;
        }

        QVERIFY(info->reconnecting());
        QVERIFY(itemVisible(root, "c_reconnectText"));
        if (f == Fault::Cut) {
            AppUnderStress::spinFor(3000);   // still out: it keeps trying
            QVERIFY(info->reconnecting());
            QVERIFY(sim.control(QStringLiteral("restore")));
        }
        QVERIFY(AppUnderStress::spinUntil([&] { return info->connectOK(); }, kReconnectMs));
        QCOMPARE(itemText(root, "c_connectStateText"), QStringLiteral("已连接"));
        QVERIFY(!itemVisible(root, "c_reconnectText"));
        QVERIFY(app.sawTip(QStringLiteral("断线时的录制已停止，不会自动重新开始")));
        // Destination, the settings in use and the start go out again; data flows.
        QVERIFY(AppUnderStress::spinUntil([&] {
            const QStringList after = commandsAfterConnect(sim, 1);
            return after.contains(kRangeHex) && after.contains(QStringLiteral("43 4D 44 06 01"));
        }, 8000));
        QVERIFY(commandsAfterConnect(sim, 1).first().startsWith(QStringLiteral("43 4D 44 00")));
        QVERIFY(startButton->property("checked").toBool());
        const quint32 frameAfter = info->frameSerialNum();
        QVERIFY(AppUnderStress::spinUntil([&] { return info->frameSerialNum() != frameAfter; }, 8000));
        QVERIFY(info->f_filestatusIsNone(info->m_fileStatus()));
        QCOMPARE(fileSize(path), recorded);
    }
};

QTEST_MAIN(TestLostHead)
#include "test_lost_head.moc"
