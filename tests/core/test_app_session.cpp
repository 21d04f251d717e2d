// A whole operator session against the simulated head, through the real UI
// document and wiring: connect by address, data destination, start, pictures
// and headers reaching the window, disconnect. Runs in a private network
// namespace so the production ports (9001, 5007, 5008) are free to use.
#include <QtTest>

#include <QQuickWindow>

#include "CmdDialog.h"
#include "InformationCenter.h"
#include "IsolatedSettings.h"
#include "MainWindow.h"
#include "NetNamespace.h"
#include "PacketRing.h"
#include "ShowImage.h"
#include "SimProcess.h"
#include "Startup.h"

namespace {
bool isUniform(const QImage& img)
{
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); y += 7)
        for (int x = 0; x < img.width(); x += 7)
            if (img.pixel(x, y) != first)
                return false;
    return true;
}
} // namespace

class TestAppSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registerApplicationTypes(); }

    void connectStartShowDisconnect()
    {
        SONAR_RUN_IN_NET_NAMESPACE(QStringLiteral("connectStartShowDisconnect"));

        SimProcess sim(SimProcess::onViewerPorts({QStringLiteral("--work-cycle"), QStringLiteral("0.005")}));
        QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));

        SonarApplication app;
        QVERIFY(app.load());
        auto* info = app.root()->findChild<InformationCenter*>(QStringLiteral("c_cppInformationCenter"));
        auto* cmd = app.root()->findChild<CmdDialog*>(QStringLiteral("c_cppCmdDialog"));
        auto* image = app.root()->findChild<ShowImage*>(QStringLiteral("c_cppShowImage"));
        QVERIFY(info && cmd && image);
        QTRY_COMPARE(info->hostUdpPort(), QStringLiteral("5008"));

        // Connect by address, as the connection dialog does.
        emit info->sigCreateSearchThread(true);
        emit info->sigConnecting(true, QStringLiteral("127.0.0.1"));
        QTRY_VERIFY_WITH_TIMEOUT(info->f_connnectStatusIsConnected(info->m_connectStatus()), 10000);
        QCOMPARE(info->deviceName(), sim.name());
        QCOMPARE(info->hostIp(), QStringLiteral("127.0.0.1"));

        // The new receiver reported its port and the head was told where to stream: 127.0.0.1, port 5008.
        QVERIFY(sim.waitForEvent([](const QJsonObject& e) {
            return e.value(QStringLiteral("hex")).toString() == QStringLiteral("43 4D 44 00 01 00 00 7F 90 13");
        }, 5000));

        // Start through the command property, as the start button does.
        info->setStr_cmd(QStringLiteral("0x06接0x01"));
        QCOMPARE(info->str_cmd(), QStringLiteral(" "));
        QVERIFY(sim.waitForEvent([](const QJsonObject& e) {
            return e.value(QStringLiteral("hex")).toString() == QStringLiteral("43 4D 44 06 01");
        }, 5000));

        QTRY_VERIFY_WITH_TIMEOUT(info->frameSerialNum() > 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!isUniform(image->pixmap().toImage()), 30000);
        QCOMPARE(info->deviceName(), sim.name());
        QVERIFY(info->maxDist() > 1.0f);
        QCOMPARE(app.mainWindow()->ring()->lost(PacketRing::Processing), 0u);

        cmd->disconnected();
        QVERIFY(sim.waitForEvent([](const QJsonObject& e) {
            return e.value(QStringLiteral("hex")).toString() == QStringLiteral("43 4D 44 06 00");
        }, 5000));
    }
};

QTEST_MAIN(TestAppSession)
#include "test_app_session.moc"
