// The whole application against a head that misbehaves: one that stops
// reading its command socket, one that floods the command connection with
// garbage, one that answers discovery thousands of times a second, names full
// of control characters, markup and invalid UTF-8, packets that claim the
// largest frames and sample widths, and range and sector changing on every
// ping. Every case shares one shape: the GUI thread keeps running its event
// loop (no gap between heartbeat ticks beyond a bound), the operator is told
// in plain text what went wrong, and the heap stays bounded. Each case runs in
// a private network namespace so the production ports are free.
#include <QtTest>

#include <sys/socket.h>

#include "AppUnderStress.h"
#include "NetNamespace.h"
#include "SimProcess.h"

namespace {

enum class Drive { DeafHead, Garbage, DiscoveryFlood, HostileName, Stream };

// Longest acceptable gap between two heartbeat ticks: one blocked command
// write (the send time-out) or register read (the receive time-out) plus
// slack for a loaded machine and a sanitizer build.
constexpr qint64 kStallBoundMs = CmdDialog::kSendTimeoutMs + 1500;
// Live heap growth allowed over the second half of a case.
constexpr qint64 kHeapGrowthBound = 24 * 1024 * 1024;

bool hasControlCharacter(const QString& s)
{
    for (QChar c : s)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

QString bigCommandText(int bytes)
{
    QStringList pieces;
    pieces.reserve(bytes);
    for (int i = 0; i < bytes; ++i)
        pieces << QStringLiteral("0x55");
    return pieces.join(QStringLiteral("接"));
}

} // namespace

class TestMisbehavingHead : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registerApplicationTypes(); }

    void misbehavingHead_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<int>("drive");
        QTest::addColumn<QString>("operatorText");   // a tip, a warning box or a log line that must appear
        QTest::addColumn<QString>("simEvent");       // proof that the head really misbehaved

        QTest::newRow("stops-reading-commands")
            << QStringList{QStringLiteral("--deaf-commands")} << int(Drive::DeafHead)
            << QStringLiteral("命令发送失败：声呐未接收命令") << QString();
        QTest::newRow("garbage-on-command-link")
            << QStringList{QStringLiteral("--command-garbage")} << int(Drive::Garbage)
            << QStringLiteral("版本信息: ") << QStringLiteral("command-garbage");
        QTest::newRow("discovery-flood")
            << QStringList{QStringLiteral("--bind"), QStringLiteral("0.0.0.0"), QStringLiteral("--discovery-flood"),
                           QStringLiteral("5000")}
            << int(Drive::DiscoveryFlood) << QString() << QStringLiteral("discovery-flood");
        // "BQ7214" LF "10.9.9.9": a line break would make the dialog connect to another address.
        QTest::newRow("name-with-line-break")
            << QStringList{QStringLiteral("--bind"), QStringLiteral("0.0.0.0"), QStringLiteral("--name-hex"),
                           QStringLiteral("4251373231340a31302e392e392e39")}
            << int(Drive::HostileName) << QString() << QString();
        // "<b>7214</b>", a control byte, 0xFF and a broken UTF-8 sequence.
        QTest::newRow("name-with-markup-and-bad-utf8")
            << QStringList{QStringLiteral("--bind"), QStringLiteral("0.0.0.0"), QStringLiteral("--name-hex"),
                           QStringLiteral("3c623e373231343c2f623e01ffc328")}
            << int(Drive::HostileName) << QString() << QString();
        QTest::newRow("largest-frames-and-widths")
            << QStringList{QStringLiteral("--hostile-headers"), QStringLiteral("--work-cycle"), QStringLiteral("0.02")}
            << int(Drive::Stream) << QStringLiteral("数据位宽错误") << QStringLiteral("stream-start");
        QTest::newRow("range-and-sector-every-ping")
            << QStringList{QStringLiteral("--wild-settings"), QStringLiteral("--work-cycle"), QStringLiteral("0.005")}
            << int(Drive::Stream) << QString() << QStringLiteral("stream-start");
    }

    void misbehavingHead()
    {
        SONAR_RUN_IN_NET_NAMESPACE(QStringLiteral("misbehavingHead:") + QTest::currentDataTag(), 240000);
        QFETCH(QStringList, simArgs);
        QFETCH(int, drive);
        QFETCH(QString, operatorText);
        QFETCH(QString, simEvent);

        SimProcess sim(SimProcess::onViewerPorts(simArgs));
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        AppUnderStress app;
        QVERIFY(app.load());
        InformationCenter* info = app.info;

        qint64 heapMark = 0;
        int pictures = 0;
        qint64 lastPicture = 0;
        auto countPictures = [&] {
            const QPixmap now = app.image->pixmap();
            if (!now.isNull() && now.cacheKey() != lastPicture) {
                ++pictures;
                lastPicture = now.cacheKey();
            }
        };
        // Keeps the case going for `ms`, marking the heap a third of the way in.
        // The heartbeat watches this phase: what the head does, not the
        // window's first set-up after connecting.
        auto run = [&](int ms, const std::function<void()>& tick) {
            AppUnderStress::spinFor(300);
            app.startHeartbeat();
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < ms) {
                if (!heapMark && t.elapsed() > ms / 3)
                    heapMark = liveHeapBytes();
                if (tick)
                    tick();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
        };

        switch (static_cast<Drive>(drive)) {
        case Drive::DeafHead: {
            QVERIFY(app.connectTo(QStringLiteral("127.0.0.1")));
            // A small send buffer on our side fills after a few commands
            // instead of after megabytes (the kernel would grow it otherwise).
            const int sendBuffer = 4096;
            QCOMPARE(::setsockopt(static_cast<int>(app.cmd->commandSocket()), SOL_SOCKET, SO_SNDBUF, &sendBuffer,
                                  sizeof sendBuffer), 0);
            // Commands keep coming, as from an operator at the panel, until the
            // link is full; every later write gives up after the send time-out.
            const QString big = bigCommandText(1000);
            int writes = 0;
            run(12000, [&] {
                ++writes;
                if (!app.sawTip(operatorText))
                    info->setStr_cmd(big);
                else
                    info->setStr_cmd(QStringLiteral("0x06接0x01"));
            });
            qInfo() << "command writes:" << writes;
            break;
        }
        case Drive::Garbage: {
            QVERIFY(app.connectTo(QStringLiteral("127.0.0.1")));
            QVERIFY(sim.waitForEvent(simEvent, 5000));
            app.cmd->getVersionInfo();
            int passes = 0;
            run(8000, [&] {
                if (++passes % 50 == 0) {
                    app.cmd->fReadFpga(QStringLiteral("1A"));
                    info->setStr_cmd(QStringLiteral("0x06接0x01"));
                }
            });
            break;
        }
        case Drive::DiscoveryFlood: {
            emit info->sigCreateSearchThread(true);
            emit info->sigSearching(true);
            QVERIFY(AppUnderStress::spinUntil([&] { return !info->searchedNameAndIp().isEmpty(); }, 10000));
            run(6000, {});
            // One head, listed once, however often it answers.
            QCOMPARE(info->searchedNameAndIp(), QStringList{sim.name() + QStringLiteral("\n127.0.0.1")});
            emit info->sigConnecting(true, QStringLiteral("127.0.0.1"));
            QVERIFY(AppUnderStress::spinUntil(
                [&] { return info->f_connnectStatusIsConnected(info->m_connectStatus()); }, 10000));
            break;
        }
        case Drive::HostileName: {
            emit info->sigCreateSearchThread(true);
            emit info->sigSearching(true);
            QVERIFY(AppUnderStress::spinUntil([&] { return !info->searchedNameAndIp().isEmpty(); }, 10000));
            run(3000, {});
            const QStringList list = info->searchedNameAndIp();
            QCOMPARE(list.size(), 1);
            // The dialog splits an entry at the line break and connects to the second part.
            const QStringList parts = list.first().split(QLatin1Char('\n'));
            QCOMPARE(parts.size(), 2);
            QCOMPARE(parts.at(1), QStringLiteral("127.0.0.1"));
            QVERIFY2(!hasControlCharacter(parts.at(0)), qPrintable(parts.at(0)));
            QVERIFY(parts.at(0).contains(QStringLiteral("7214")));
            emit info->sigConnecting(true, parts.at(1));
            QVERIFY(AppUnderStress::spinUntil(
                [&] { return info->f_connnectStatusIsConnected(info->m_connectStatus()); }, 10000));
            info->setStr_cmd(QStringLiteral("0x06接0x01"));
            QVERIFY(AppUnderStress::spinUntil([&] { return info->frameSerialNum() > 5; }, 15000));
            // Markup from the head is shown as it stands, never interpreted.
            if (parts.at(0).contains(QStringLiteral("<b>"))) {
                const QStringList rich = app.richTextItemsShowing(QStringLiteral("<b>"));
                QVERIFY2(rich.isEmpty(), qPrintable(rich.join(QStringLiteral(", "))));
            }
            break;
        }
        case Drive::Stream: {
            QVERIFY(app.connectTo(QStringLiteral("127.0.0.1")));
            info->setStr_cmd(QStringLiteral("0x06接0x01"));
            QVERIFY(sim.waitForEvent(simEvent, 5000));
            QVERIFY(AppUnderStress::spinUntil([&] { return info->frameSerialNum() > 0; }, 15000));
            run(10000, countPictures);
            // Still drawing: new pictures arrived all along.
            QVERIFY2(pictures >= 5, qPrintable(QStringLiteral("only %1 new pictures").arg(pictures)));
            break;
        }
        }

        const qint64 stall = app.longestStallMs();
        const qint64 growth = heapMark ? liveHeapBytes() - heapMark : 0;
        qInfo().noquote() << QStringLiteral("%1: longest GUI stall %2 ms, heap growth %3 KiB, %4 log lines, tips: %5")
                                 .arg(QString::fromLatin1(QTest::currentDataTag())).arg(stall).arg(growth / 1024)
                                 .arg(app.logLines()).arg(app.tips().join(QStringLiteral(" | ")));
        QVERIFY2(stall <= kStallBoundMs,
                 qPrintable(QStringLiteral("the GUI thread stood still for %1 ms; last log lines:\n%2")
                                .arg(stall).arg(app.lastLogLines(20))));
        QVERIFY2(growth <= kHeapGrowthBound, qPrintable(QStringLiteral("heap grew by %1 KiB").arg(growth / 1024)));
        if (!operatorText.isEmpty())
            QVERIFY2(app.sawTip(operatorText) || app.sawWarning(operatorText) || app.sawLog(operatorText),
                     qPrintable(QStringLiteral("nobody told the operator \"%1\"; tips: %2; warnings: %3")
                                    .arg(operatorText, app.tips().join(QStringLiteral(" | ")),
                                         app.warnings().join(QStringLiteral(" | ")))));
        if (!simEvent.isEmpty())
            QVERIFY(!sim.events(simEvent).isEmpty());
        // The window is still alive and answers: a queued call comes back.
        bool answered = false;
        QMetaObject::invokeMethod(info, [&] { answered = true; }, Qt::QueuedConnection);
        QVERIFY(AppUnderStress::spinUntil([&] { return answered; }, 5000));
    }
};

QTEST_MAIN(TestMisbehavingHead)
#include "test_misbehaving_head.moc"
