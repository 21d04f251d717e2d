// What a returning operator finds again: the heads connected before, kept
// across a restart in a temporary settings location, listed in the
// connection dialog and connected with one click even when the head no
// longer answers discovery. Runs the real document against the simulated
// head in a private network namespace.
#include <QtTest>

#include <QQuickItem>
#include <cstring>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>

#include "CmdDialog.h"
#include "DiscoveryReply.h"
#include "HeadSetup.h"
#include "InformationCenter.h"
#include "MainWindow.h"
#include "NavDisplay.h"
#include "IsolatedSettings.h"
#include "NetNamespace.h"
#include "RecentHeads.h"
#include "SessionPlace.h"
#include "SearchDev.h"
#include "LanguageSet.h"
#include "NetworkCheck.h"
#include "SimProcess.h"
#include "Startup.h"

namespace {

QByteArray recordNamed(const char* name)
{
    DiscoveryReply r;
    r.setKind(0xA0);
    r.setName(name);
    return r.toByteArray();
}

QStringList addresses(const RecentHeads& heads)
{
    QStringList out;
    for (const RecentHeads::Entry& e : heads.list())
        out << e.address;
    return out;
}

InformationCenter* modelOf(SonarApplication& app)
{
    return app.root()->findChild<InformationCenter*>(QStringLiteral("c_cppInformationCenter"));
}

// Rows the dialog's recent list shows.
int shownRecentRows(SonarApplication& app)
{
    auto* list = app.root()->findChild<QObject*>(QStringLiteral("c_recentList"));
    return list ? list->property("count").toInt() : -1;
}

// Connects through the model as the dialog does and waits for the head.
bool connectTo(SonarApplication& app, const QString& address)
{
    InformationCenter* info = modelOf(app);
    emit info->sigCreateSearchThread(true);
    emit info->sigConnecting(true, address);
    return QTest::qWaitFor([&] { return info->f_connnectStatusIsConnected(info->m_connectStatus()); }, 10000);
}

QString statusRangeText(SonarApplication& app)
{
    auto* line = app.root()->findChild<QObject*>(QStringLiteral("c_statusRange"));
    return line ? line->property("text").toString() : QStringLiteral("(no range line)");
}

// Range commands the head received.
int rangeCommands(const SimProcess& sim)
{
    int n = 0;
    for (const QString& hex : sim.commandHex())
        n += hex.startsWith(QStringLiteral("43 4D 44 09")) ? 1 : 0;
    return n;
}

QStringList headArgs(const char* name, const char* address)
{
    return SimProcess::onViewerPorts({QStringLiteral("--name"), QString::fromLatin1(name), QStringLiteral("--bind"),
                                      QString::fromLatin1(address), QStringLiteral("--range"), QStringLiteral("50")});
}

// Items of this name under `item`, list delegates included (a delegate's
// parent is its view's content item, not an object the document declared).
void collectItems(QQuickItem* item, const QString& name, QList<QQuickItem*>& out)
{
    if (item->objectName() == name)
        out << item;
    for (QQuickItem* child : item->childItems())
        collectItems(child, name, out);
}

} // namespace

class TestKeptSetup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registerApplicationTypes(); }
    void init() { QSettings().clear(); }

    // Newest first, one entry per address, at most eight, removable, and
    // read back the same by a new instance.
    void recentListRules()
    {
        const QDateTime t0 = QDateTime::fromString(QStringLiteral("2026-03-01T08:00:00Z"), Qt::ISODate);
        {
            RecentHeads heads;
            QVERIFY(heads.list().isEmpty());
            for (int i = 1; i <= 10; ++i)
                heads.noteConnected(QStringLiteral("BQ7214-%1").arg(i), QStringLiteral("10.0.0.%1").arg(i),
                                    recordNamed("BQ"), t0.addSecs(i));
            // Connected again: moves to the top with its new name and time.
            heads.noteConnected(QStringLiteral("Renamed"), QStringLiteral("10.0.0.5"), recordNamed("Renamed"),
                                t0.addSecs(100));
            QCOMPARE(addresses(heads), (QStringList{"10.0.0.5", "10.0.0.10", "10.0.0.9", "10.0.0.8", "10.0.0.7",
                                                    "10.0.0.6", "10.0.0.4", "10.0.0.3"}));
            heads.remove(QStringLiteral("10.0.0.9"));
            heads.remove(QStringLiteral("10.0.0.99"));   // unknown: nothing changes
            QCOMPARE(heads.list().size(), 7);
        }
        RecentHeads again;
        QCOMPARE(addresses(again), (QStringList{"10.0.0.5", "10.0.0.10", "10.0.0.8", "10.0.0.7", "10.0.0.6",
                                                "10.0.0.4", "10.0.0.3"}));
        const auto top = again.find(QStringLiteral("10.0.0.5"));
        QVERIFY(top);
        QCOMPARE(top->name, QStringLiteral("Renamed"));
        QCOMPARE(top->lastConnected, t0.addSecs(100));
        QCOMPARE(DiscoveryReply::fromDatagram(top->record.constData(), top->record.size()).name(),
                 QStringLiteral("Renamed"));
        QCOMPARE(again.entries().first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Renamed"));
    }

    // A head connected through the dialog is listed after a restart, and a
    // click on it connects although the head no longer answers discovery.
    void recentHeadAcrossRestart()
    {
        SONAR_RUN_IN_NET_NAMESPACE(QStringLiteral("recentHeadAcrossRestart"));
        {
            SimProcess sim(SimProcess::onViewerPorts({QStringLiteral("--name"), QStringLiteral("BQ7214-DOCK")}));
            QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
            SonarApplication app;
            QVERIFY(app.load());
            QCOMPARE(shownRecentRows(app), 0);
            InformationCenter* info = modelOf(app);
            emit info->sigCreateSearchThread(true);
            emit info->sigConnecting(true, QStringLiteral("127.0.0.1"));
            QTRY_VERIFY_WITH_TIMEOUT(info->f_connnectStatusIsConnected(info->m_connectStatus()), 10000);
            QCOMPARE(addresses(*app.recentHeads()), QStringList{"127.0.0.1"});
            QCOMPARE(shownRecentRows(app), 1);
        }

        // The head is back without answering discovery (say, broadcasts are blocked).
        SimProcess sim(SimProcess::onViewerPorts({QStringLiteral("--name"), QStringLiteral("BQ7214-DOCK"),
                                                  QStringLiteral("--no-discovery-reply")}));
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
        SonarApplication app;
        QVERIFY(app.load());
        QCOMPARE(shownRecentRows(app), 1);
        const RecentHeads::Entry kept = app.recentHeads()->list().first();
        QCOMPARE(kept.name, QStringLiteral("BQ7214-DOCK"));
        QCOMPARE(kept.address, QStringLiteral("127.0.0.1"));

        QObject* dialog = app.root()->findChild<QObject*>(QStringLiteral("c_connectToSonar"));
        QObject* recent = app.root()->findChild<QObject*>(QStringLiteral("c_recentHeads"));
        QVERIFY(dialog && recent);
        dialog->setProperty("visible", true);
        QVERIFY(QMetaObject::invokeMethod(recent, "chosen", Q_ARG(QString, kept.address)));
        InformationCenter* info = modelOf(app);
        QTRY_VERIFY_WITH_TIMEOUT(info->f_connnectStatusIsConnected(info->m_connectStatus()), 10000);
        QCOMPARE(info->deviceName(), QStringLiteral("BQ7214-DOCK"));
        QCOMPARE(info->dstIp(), QStringLiteral("127.0.0.1"));

        // Forgotten in the dialog: gone now and after the next start.
        app.recentHeads()->remove(kept.address);
        QCOMPARE(shownRecentRows(app), 0);
        QVERIFY(RecentHeads().list().isEmpty());
    }

    // The connection dialog marks a found head outside this PC's subnets,
    // in words of the language in use, and leaves one inside unmarked.
    void dialogMarksUnreachableHeads()
    {
        for (const char* lang : {"zh_CN", "en_US"}) {
            SonarApplication app;
            QVERIFY(app.load());
            app.languageSet()->setLanguage(QString::fromLatin1(lang));
            InformationCenter* info = modelOf(app);
            info->setM_userStatus(InformationCenter::UserStatus::Plus);   // lists every head found
            SearchDev* search = app.mainWindow()->searchDev();
            search->setNetworkProvider([] {
                netcheck::LocalNetwork n;
                n.interfaceName = QStringLiteral("eth0");
                n.address = 0xC0A80114;   // 192.168.1.20/24
                n.prefixLength = 24;
                return QList<netcheck::LocalNetwork>{n};
            });
            emit info->sigCreateSearchThread(true);
            emit info->sigSearching(true);
            app.root()->findChild<QObject*>(QStringLiteral("c_connectToSonar"))->setProperty("visible", true);
            DiscoveryReply r;
            r.setKind(0xA0);
            r.setName("BQ7214-7");
            search->f_recvDevPack(r.toByteArray(), QStringLiteral("192.168.2.100"), QStringLiteral("192.168.1.20"));
            r.setName("BQ7214-3");
            search->f_recvDevPack(r.toByteArray(), QStringLiteral("192.168.1.103"), QStringLiteral("192.168.1.20"));
            QTRY_COMPARE(info->searchedNameAndIp().size(), 2);

            QMap<QString, QQuickItem*> marks;
            const auto findMarks = [&] {
                QList<QQuickItem*> found;
                collectItems(qobject_cast<QQuickWindow*>(app.root())->contentItem(), QStringLiteral("c_reachMark"), found);
                marks.clear();
                for (QQuickItem* o : found)
                    marks.insert(o->property("address").toString(), o);
                return marks.size();
            };
            QTRY_COMPARE(findMarks(), 2);
            QVERIFY(!marks.value(QStringLiteral("192.168.1.103"))->property("visible").toBool());
            QObject* far = marks.value(QStringLiteral("192.168.2.100"));
            QVERIFY(far->property("visible").toBool());
            QStringList texts;
            for (QObject* t : far->findChildren<QObject*>())
                texts << t->property("text").toString();
            const QString shown = texts.join(QLatin1Char('|'));
            const QString expected = QString::fromLatin1(lang) == QLatin1String("en_US")
                                         ? QStringLiteral("Not reachable from this PC")
                                         : QStringLiteral("从本机不可达");
            QVERIFY2(shown.contains(expected) && shown.contains(QStringLiteral("192.168.1.200")), qPrintable(shown));
            app.languageSet()->setLanguage(QStringLiteral("zh_CN"));
        }
    }

    // The kept window place, moved and shrunk as little as needed onto the
    // screens there are now.
    void windowPlaceOnScreens()
    {
        const QRect laptop(0, 0, 1920, 1080);
        const QRect dock(1920, 0, 1280, 1024);
        const struct {
            QRect saved;
            QList<QRect> screens;
            QRect expected;
        } rows[] = {
            {{100, 100, 1200, 800}, {laptop}, {100, 100, 1200, 800}},
            // Undocked: the window was on the screen that is gone.
            {{2500, 200, 1200, 800}, {laptop}, {720, 200, 1200, 800}},
            {{-3000, -50, 1200, 800}, {laptop}, {0, 0, 1200, 800}},
            {{0, 0, 3000, 2000}, {laptop}, {0, 0, 1920, 1080}},
            {{2000, 100, 1000, 700}, {laptop, dock}, {2000, 100, 1000, 700}},
            // Mostly on the second screen: pulled whole onto it.
            {{1800, 0, 1200, 800}, {laptop, dock}, {1920, 0, 1200, 800}},
            {{}, {laptop}, {}},
        };
        for (const auto& row : rows)
            QCOMPARE(SessionPlace::placeOnScreens(row.saved, row.screens), row.expected);
    }

    // Window place and size, maximised state, the record and playback
    // folders, and the head to connect to at start come back after a restart.
    void sessionComesBack()
    {
        const QRect place(40, 30, 1050, 720);
        const QString recordings = QDir::tempPath() + QStringLiteral("/kept-recordings");
        const QString playback = QDir::tempPath() + QStringLiteral("/kept-playback");
        {
            SonarApplication app;
            QVERIFY(app.load());
            QCOMPARE(app.startAddress(QString()), QString());   // off by default
            auto* window = qobject_cast<QWindow*>(app.root());
            QVERIFY(window);
            window->setGeometry(place);
            app.session()->noteRecording(QUrl::fromLocalFile(recordings + QStringLiteral("/run.DB")).toString());
            app.session()->notePlayback(playback + QStringLiteral("/old.DB"));
            app.recentHeads()->noteConnected(QStringLiteral("BQ7214-1"), QStringLiteral("10.1.1.1"), recordNamed("BQ"));
            app.session()->setConnectLastAtStart(true);
        }
        {
            SonarApplication app;
            QVERIFY(app.load());
            auto* window = qobject_cast<QWindow*>(app.root());
            QTRY_COMPARE(window->geometry(), place);
            QCOMPARE(app.root()->findChild<QObject*>(QStringLiteral("c_functionBtn"))->property("m_recordingFolder").toUrl(),
                     QUrl::fromLocalFile(recordings));
            QCOMPARE(app.root()->findChild<QObject*>(QStringLiteral("c_openDialog"))->property("currentFolder").toUrl(),
                     QUrl::fromLocalFile(playback));
            // --connect wins over the kept choice.
            QCOMPARE(app.startAddress(QString()), QStringLiteral("10.1.1.1"));
            QCOMPARE(app.startAddress(QStringLiteral("192.168.1.9")), QStringLiteral("192.168.1.9"));
            window->setWindowStates(Qt::WindowMaximized);
        }
        // Kept far off every screen (a screen since gone): back on one.
        QSettings().setValue(QStringLiteral("Session/windowGeometry"), QRect(5000, 4000, 1050, 720));
        SonarApplication app;
        QVERIFY(app.load());
        auto* window = qobject_cast<QWindow*>(app.root());
        QVERIFY(window->windowStates() & Qt::WindowMaximized);
        window->setWindowStates(Qt::WindowNoState);
        const QRect screen = window->screen()->availableGeometry();
        QTRY_VERIFY2(screen.contains(window->geometry().topLeft()),
                     qPrintable(QStringLiteral("%1,%2 not on the screen").arg(window->x()).arg(window->y())));
    }

    // Display settings come back on connecting to the same head, not to
    // another; the head's own settings are remembered, a difference is
    // offered for restoring and sent only when the operator restores it, or
    // by itself once "restore my settings when connecting" is on.
    void settingsKeptPerHead()
    {
        SONAR_RUN_IN_NET_NAMESPACE(QStringLiteral("settingsKeptPerHead"), 240000);
        {
            SimProcess a(headArgs("BQ7214-A", "127.0.0.1"));
            QVERIFY2(a.isReady(), qPrintable(a.errorString()));
            SonarApplication app;
            QVERIFY(app.load());
            InformationCenter* info = modelOf(app);
            QVERIFY(connectTo(app, QStringLiteral("127.0.0.1")));
            // Never seen: no distance is made up before the head streams.
            QCOMPARE(statusRangeText(app), QStringLiteral("量程：—"));
            info->setSwitchColor(3);
            info->setTargetGamma(0.7);
            info->setIsMirrorHor(true);
            NavDisplay* nav = app.mainWindow()->navDisplay();
            QVERIFY(nav);
            nav->setHeadingOffset(30.0);
            nav->setUpsideDown(true);
            info->setStr_cmd(QStringLiteral("0x06接0x01"));
            QTRY_VERIFY_WITH_TIMEOUT(info->headSettingsKnown(), 10000);
            QCOMPARE(info->maxDist(), 50.0f);
            // 20 m, as the range row sends it.
            info->setStr_cmd(QStringLiteral("0x09接0x00接0x00接0xa0接0x41"));
            QTRY_COMPARE_WITH_TIMEOUT(info->maxDist(), 20.0f, 10000);
            QVERIFY(!app.mainWindow()->headSetup()->restoreOffered());
        }
        {
            // Another head: none of the first head's display settings.
            SimProcess b(headArgs("BQ7214-B", "127.0.0.2"));
            QVERIFY2(b.isReady(), qPrintable(b.errorString()));
            SonarApplication app;
            QVERIFY(app.load());
            InformationCenter* info = modelOf(app);
            const int palette = info->switchColor();
            const bool mirrored = info->isMirrorHor();
            QVERIFY(palette != 3 && !mirrored);
            QVERIFY(connectTo(app, QStringLiteral("127.0.0.2")));
            QCOMPARE(info->switchColor(), palette);
            QCOMPARE(info->isMirrorHor(), mirrored);
            // This head hangs straight.
            app.mainWindow()->navDisplay()->setHeadingOffset(0.0);
            app.mainWindow()->navDisplay()->setUpsideDown(false);
        }

        // The first head restarted and is back at 50 m.
        SimProcess a(headArgs("BQ7214-A", "127.0.0.1"));
        QVERIFY2(a.isReady(), qPrintable(a.errorString()));
        {
            SonarApplication app;
            QVERIFY(app.load());
            InformationCenter* info = modelOf(app);
            HeadSetup* setup = app.mainWindow()->headSetup();
            QVERIFY(connectTo(app, QStringLiteral("127.0.0.1")));
            QCOMPARE(info->switchColor(), 3);
            QCOMPARE(info->targetGamma(), 0.7);
            QVERIFY(info->isMirrorHor());
            // Its mounting, not the last head's.
            QCOMPARE(app.mainWindow()->navDisplay()->headingOffset(), 30.0);
            QVERIFY(app.mainWindow()->navDisplay()->upsideDown());
            // Remembered, and marked as such, until the head streams.
            QCOMPARE(statusRangeText(app), QStringLiteral("量程：20m（上次）"));
            info->setStr_cmd(QStringLiteral("0x06接0x01"));
            QTRY_VERIFY_WITH_TIMEOUT(setup->restoreOffered(), 10000);
            QCOMPARE(info->maxDist(), 50.0f);
            QVERIFY2(setup->offerText().contains(QStringLiteral("量程 50 → 20")), qPrintable(setup->offerText()));
            QTest::qWait(500);
            QCOMPARE(rangeCommands(a), 0);   // nothing sent without the operator
            auto* tip = app.root()->findChild<QObject*>(QStringLiteral("c_restoreTip"));
            QVERIFY(tip && tip->property("visible").toBool());

            setup->restore();
            QTRY_COMPARE_WITH_TIMEOUT(rangeCommands(a), 1, 5000);
            QTRY_COMPARE_WITH_TIMEOUT(info->maxDist(), 20.0f, 10000);
            QVERIFY(!setup->restoreOffered());
            QVERIFY(!tip->property("visible").toBool());
            setup->setRestoreOnConnect(true);
        }
        a.stop();

        // Automatic from now on: the restarted head gets its range back unasked.
        SimProcess again(headArgs("BQ7214-A", "127.0.0.1"));
        QVERIFY2(again.isReady(), qPrintable(again.errorString()));
        SonarApplication app;
        QVERIFY(app.load());
        InformationCenter* info = modelOf(app);
        QVERIFY(app.mainWindow()->headSetup()->restoreOnConnect());
        QVERIFY(connectTo(app, QStringLiteral("127.0.0.1")));
        info->setStr_cmd(QStringLiteral("0x06接0x01"));
        QTRY_COMPARE_WITH_TIMEOUT(rangeCommands(again), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(info->maxDist(), 20.0f, 10000);
        QVERIFY(!app.mainWindow()->headSetup()->restoreOffered());
        app.mainWindow()->headSetup()->setRestoreOnConnect(false);
        app.root()->findChild<CmdDialog*>(QStringLiteral("c_cppCmdDialog"))->disconnected();
        info->f_setConnectStatusNone();
        info->setConnectOK(false);
        again.stop();

        // Set before starting: the range row shows the remembered 20 m and
        // a step sends the next range up from it, an absolute value.
        SimProcess last(headArgs("BQ7214-A", "127.0.0.1"));
        QVERIFY2(last.isReady(), qPrintable(last.errorString()));
        QVERIFY(connectTo(app, QStringLiteral("127.0.0.1")));
        QObject* row = app.root()->findChild<QObject*>(QStringLiteral("c_maxDistSlider"));
        QVERIFY(row);
        QTRY_COMPARE(row->property("m_valueText").toString(), QStringLiteral("20（上次）"));
        QObject* stepRow = app.root()->findChild<QObject*>(QStringLiteral("c_angleResolutionSlider"));
        QVERIFY(stepRow);
        QCOMPARE(stepRow->property("m_valueText").toString(), QStringLiteral("0.9（上次）"));
        QVERIFY(QMetaObject::invokeMethod(row, "stepUp"));
        QTRY_COMPARE_WITH_TIMEOUT(rangeCommands(last), 1, 5000);
        const QString sent = last.commandHex().filter(QStringLiteral("43 4D 44 09")).first();
        const QByteArray bytes = QByteArray::fromHex(sent.mid(12).remove(QLatin1Char(' ')).toLatin1());
        float stepped = 0;
        std::memcpy(&stepped, bytes.constData(), sizeof stepped);
        QVERIFY2(stepped > 20.0f && stepped < 50.0f, qPrintable(sent));
        info->setStr_cmd(QStringLiteral("0x06接0x01"));
        QTRY_COMPARE_WITH_TIMEOUT(info->maxDist(), stepped, 10000);
        QTest::qWait(300);
        QVERIFY(!app.mainWindow()->headSetup()->restoreOffered());
    }
};

QTEST_MAIN(TestKeptSetup)
#include "test_kept_setup.moc"
