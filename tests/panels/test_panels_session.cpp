// The real main document against the simulated head, driven through the
// panels as the operator drives them: the connection dialog, the range
// slider, the settings panel; then a recording played and sought through
// the start-up path. Runs in a private network namespace.
#include <QtTest>

#include <QQuickItem>
#include <QTemporaryDir>

#include "../recording/RecordingFixture.h"
#include "InformationCenter.h"
#include "IsolatedSettings.h"
#include "NetNamespace.h"
#include "SimProcess.h"
#include "Startup.h"

namespace {
QObject* byClassPrefix(QObject* root, const char* prefix)
{
    const auto all = root->findChildren<QObject*>();
    for (QObject* o : all)
        if (QByteArray(o->metaObject()->className()).startsWith(prefix))
            return o;
    return nullptr;
}

bool hexStartsWith(const QJsonObject& e, const QString& prefix)
{
    return e.value(QStringLiteral("hex")).toString().startsWith(prefix);
}
} // namespace

class TestPanelsSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registerApplicationTypes(); }

    void connectAndSetRange()
    {
        SONAR_RUN_IN_NET_NAMESPACE(QStringLiteral("connectAndSetRange"), 240000);
        SimProcess sim(SimProcess::onViewerPorts({QStringLiteral("--work-cycle"), QStringLiteral("0.02"),
                                                  QStringLiteral("--range"), QStringLiteral("10"),
                                                  QStringLiteral("--version-text"), QStringLiteral("V7.2 <b>B</b>")}));
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));

        SonarApplication app;
        QVERIFY(app.load());
        auto* info = app.root()->findChild<InformationCenter*>(QStringLiteral("c_cppInformationCenter"));
        QObject* dialog = app.root()->findChild<QObject*>(QStringLiteral("c_connectToSonar"));
        QVERIFY(info && dialog);
        QTRY_COMPARE_WITH_TIMEOUT(info->hostUdpPort(), QStringLiteral("5008"), 10000);

        // What the connect button of the window does, then the dialog as typed into.
        emit info->sigCreateSearchThread(true);
        dialog->setProperty("visible", true);
        auto* ipEdit = dialog->property("ipEdit").value<QObject*>();
        auto* connectBtn = dialog->findChild<QObject*>(QStringLiteral("c_connectDialogConnectBtn"));
        QVERIFY(ipEdit && connectBtn);
        ipEdit->setProperty("text", QStringLiteral("127.0.0.1"));
        QVERIFY(QMetaObject::invokeMethod(connectBtn, "released"));
        QVERIFY(dialog->property("m_tryConnecting").toBool());

        QTRY_VERIFY_WITH_TIMEOUT(info->f_connnectStatusIsConnected(info->m_connectStatus()), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), 5000);
        // The head was told where to stream: 127.0.0.1, port 5008.
        QVERIFY(sim.waitForEvent([](const QJsonObject& e) {
            return hexStartsWith(e, QStringLiteral("43 4D 44 00 01 00 00 7F 90 13"));
        }, 10000));

        // Right after connecting, before the head has streamed, the model
        // still holds its start values (range 1 m): the rows that command the
        // head show a dash and a press sends nothing.
        QObject* rangeRow = byClassPrefix(app.root(), "MaxDistSlider");
        QObject* panelRow = app.root()->findChild<QObject*>(QStringLiteral("c_rangeRow"));
        QVERIFY(rangeRow && panelRow);
        QTRY_VERIFY_WITH_TIMEOUT(rangeRow->property("enabled").toBool(), 10000);
        QVERIFY(!info->headSettingsKnown());
        auto* rangeText = rangeRow->findChild<QObject*>(QStringLiteral("c_rowValueText"));
        QVERIFY(rangeText);
        QCOMPARE(rangeText->property("text").toString(), QStringLiteral("—"));
        QVERIFY(!panelRow->property("enabled").toBool());
        QVERIFY(QMetaObject::invokeMethod(rangeRow, "stepUp"));
        QVERIFY(QMetaObject::invokeMethod(byClassPrefix(app.root(), "GeneralSlider"), "stepUp"));

        // Transmission on: the first header brings the head's 10 m, and a
        // step up goes from there to 15 m.
        info->setStr_cmd(QStringLiteral("0x06接0x01"));
        QTRY_VERIFY_WITH_TIMEOUT(info->headSettingsKnown(), 15000);
        QCOMPARE(info->maxDist(), 10.0f);
        QCOMPARE(rangeText->property("text").toString(), QStringLiteral("10"));
        QVERIFY(QMetaObject::invokeMethod(rangeRow, "stepUp"));
        QVERIFY(sim.waitForEvent([](const QJsonObject& e) {
            return hexStartsWith(e, QStringLiteral("43 4D 44 09 00 00 70 41"));
        }, 10000));
        // The presses before the start sent nothing: the first range command
        // is the 15 m one, and no brightness went out at all.
        const QStringList sent = sim.commandHex();
        QStringList settings;
        for (const QString& hex : sent)
            if (hex.startsWith(QStringLiteral("43 4D 44 09")) || hex.startsWith(QStringLiteral("43 4D 44 18")))
                settings << hex;
        QCOMPARE(settings, QStringList{QStringLiteral("43 4D 44 09 00 00 70 41")});

        // The settings panel's range row: 20 m as a float.
        QVERIFY(panelRow->property("enabled").toBool());
        auto* input = panelRow->property("input").value<QObject*>();
        auto* button = panelRow->property("button").value<QObject*>();
        QVERIFY(input && button);
        input->setProperty("text", QStringLiteral("20"));
        QVERIFY(QMetaObject::invokeMethod(button, "released"));
        QVERIFY(sim.waitForEvent([](const QJsonObject& e) {
            return hexStartsWith(e, QStringLiteral("43 4D 44 09 00 00 A0 41"));
        }, 10000));

        // The version reply opens the window's own message dialog, titled.
        QObject* box = app.root()->findChild<QObject*>(QStringLiteral("c_warnMsgDialog"));
        QObject* versionBtn = app.root()->findChild<QObject*>(QStringLiteral("c_versionBtn"));
        QVERIFY(box && versionBtn);
        QVERIFY(QMetaObject::invokeMethod(versionBtn, "released"));
        QTRY_VERIFY_WITH_TIMEOUT(box->property("visible").toBool(), 10000);
        QCOMPARE(box->property("title").toString(), QStringLiteral("版本信息"));
        QCOMPARE(box->property("m_text").toString(), QStringLiteral("V7.2 <b>B</b>"));
    }

    // Started as with --connect on a machine with loopback only: connected,
    // with "no network" said once in the tips and no message box, also when
    // the connection dialog is opened again.
    void connectAtStartWithoutBoxes()
    {
        SONAR_RUN_IN_NET_NAMESPACE(QStringLiteral("connectAtStartWithoutBoxes"), 240000);
        SimProcess sim(SimProcess::onViewerPorts());
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));

        SonarApplication app;
        QVERIFY(app.load());
        auto* info = app.root()->findChild<InformationCenter*>(QStringLiteral("c_cppInformationCenter"));
        QObject* dialog = app.root()->findChild<QObject*>(QStringLiteral("c_connectToSonar"));
        QObject* box = app.root()->findChild<QObject*>(QStringLiteral("c_warnMsgDialog"));
        QVERIFY(info && dialog && box);
        QSignalSpy boxes(info, &InformationCenter::sigTipsDialog);
        QSignalSpy opened(box, SIGNAL(opened()));
        QSignalSpy tips(info, &InformationCenter::sigTipsCMD);
        QTRY_VERIFY_WITH_TIMEOUT(!info->hostUdpPort().isEmpty(), 10000);

        QVERIFY(app.connectAtStart(QStringLiteral("127.0.0.1")));
        QTRY_VERIFY_WITH_TIMEOUT(info->f_connnectStatusIsConnected(info->m_connectStatus()), 20000);
        // The operator opens the dialog again, and closes it.
        emit info->sigCreateSearchThread(true);
        dialog->setProperty("visible", true);
        QTest::qWait(500);
        dialog->setProperty("visible", false);
        QTest::qWait(200);

        int noNetwork = 0;
        for (const QList<QVariant>& t : tips)
            noNetwork += t.first().toString() == QStringLiteral("无网络") ? 1 : 0;
        QCOMPARE(noNetwork, 1);
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(opened.count(), 0);
        QVERIFY(info->f_connnectStatusIsConnected(info->m_connectStatus()));
    }

    void playAndSeek()
    {
        SONAR_RUN_IN_NET_NAMESPACE(QStringLiteral("playAndSeek"), 240000);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.DB"));
        QVERIFY(fixture::writeFile(path, fixture::recordingBytes(fixture::sweep(40))));

        SonarApplication app;
        QVERIFY(app.load());
        auto* info = app.root()->findChild<InformationCenter*>(QStringLiteral("c_cppInformationCenter"));
        QObject* control = app.root()->findChild<QObject*>(QStringLiteral("c_readFileCtl"));
        QVERIFY(info && control);

        QVERIFY(app.playAtStart(path));
        QTRY_VERIFY_WITH_TIMEOUT(control->property("visible").toBool(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(control->property("totalFrame").toReal() >= 39, 10000);

        auto* slider = control->property("frameSlider").value<QObject*>();
        QVERIFY(slider);
        QVERIFY(QMetaObject::invokeMethod(control, "f_setCurrentFrame", Q_ARG(QVariant, 0)));
        QSignalSpy frames(info, &InformationCenter::sigCurFrame);
        emit info->sigGotoFrame(30);
        QTRY_VERIFY_WITH_TIMEOUT(slider->property("value").toReal() >= 30, 10000);

        emit info->sigStopReadFile();
        QTRY_VERIFY_WITH_TIMEOUT(!control->property("visible").toBool(), 10000);
    }

    // What --play hands over: the window opens and a message box says what
    // is wrong with the file; nothing plays.
    void playProblemsReachTheWindow()
    {
        SONAR_RUN_IN_NET_NAMESPACE(QStringLiteral("playProblemsReachTheWindow"), 240000);
        QTemporaryDir dir;
        const QString garbage = dir.filePath(QStringLiteral("x.DB"));
        QVERIFY(fixture::writeFile(garbage, fixture::randomBytes(50 * 1016, 7)));

        SonarApplication app;
        QVERIFY(app.load());
        QObject* box = app.root()->findChild<QObject*>(QStringLiteral("c_warnMsgDialog"));
        QObject* control = app.root()->findChild<QObject*>(QStringLiteral("c_readFileCtl"));
        QVERIFY(box && control);
        const QList<QPair<QString, QString>> cases{
            {dir.path(), QString::fromUtf8("回放文件是文件夹")},
            {dir.filePath(QStringLiteral("missing.DB")), QString::fromUtf8("回放文件不存在")},
            {garbage, QString::fromUtf8("不是录制文件：50 个记录中有 50 个无效")},
        };
        for (const auto& c : cases) {
            QVERIFY(app.playAtStart(c.first));
            QTRY_VERIFY_WITH_TIMEOUT(box->property("visible").toBool(), 10000);
            const QString text = box->property("m_text").toString();
            QVERIFY2(text.contains(c.second) && text.contains(c.first), qPrintable(text));
            QVERIFY(!control->property("visible").toBool());
            QVERIFY(QMetaObject::invokeMethod(box, "close"));
            QTRY_VERIFY(!box->property("visible").toBool());
        }
    }
};

QTEST_MAIN(TestPanelsSession)
#include "test_panels_session.moc"
