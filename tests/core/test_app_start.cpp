#include <QtTest>

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUdpSocket>

#include "WarningCollector.h"
#include "InformationCenter.h"
#include "IsolatedSettings.h"
#include "LanguageSet.h"
#include "MainWindow.h"
#include "ShowImage.h"
#include "Startup.h"
#include "UdpReceiver.h"

namespace {
// Tests run side by side: each picks its own range for the data port.
quint16 testDataPort()
{
    return static_cast<quint16>(20000 + (QCoreApplication::applicationPid() % 20000));
}
} // namespace

class TestAppStart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"));
        installWarningCollector();
        registerApplicationTypes();
    }

    void mainDocumentLoadsWithoutWarnings()
    {
        g_warnings.clear();
        {
            SonarApplication app;
            QVERIFY(app.load(SonarApplication::mainDocument(), testDataPort()));
            auto* window = qobject_cast<QQuickWindow*>(app.root());
            QVERIFY(window);
            QCOMPARE(window->title(), QStringLiteral("BenthoraScan7214"));
            QCOMPARE(window->width(), 1110);
            auto* info = app.root()->findChild<InformationCenter*>(QStringLiteral("c_cppInformationCenter"));
            QVERIFY(info);
            // With no sonar connected the data socket is already bound and its port shown.
            QTRY_VERIFY(info->hostUdpPort().toUInt() >= testDataPort());
            auto* image = app.root()->findChild<ShowImage*>(QStringLiteral("c_cppShowImage"));
            QVERIFY(image);
            QCOMPARE(image->pixmap().toImage().pixelColor(5, 5), QColor(QStringLiteral("#001d41")));
            QTest::qWait(200);   // let bindings and canvases run once

            // Switching the language re-translates the texts at once.
            auto* start = app.root()->findChild<QObject*>(QStringLiteral("c_startSonar"));
            QVERIFY(start);
            QQmlProperty tip(start, QStringLiteral("ToolTip.text"), qmlContext(start));
            QCOMPARE(tip.read().toString(), QStringLiteral("启动"));
            app.languageSet()->setLanguage(QStringLiteral("en_US"));
            QCOMPARE(tip.read().toString(), QStringLiteral("Start"));
            app.languageSet()->setLanguage(QStringLiteral("zh_CN"));
            QCOMPARE(tip.read().toString(), QStringLiteral("启动"));
        }
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    }

    // With every data port taken the receiver gives up and the operator is
    // told; the status then shows no port and the receiver is not running.
    void dataPortSearchFailureReachesTheTips()
    {
        // Port 65535 is the only one left to try; hold it.
        QUdpSocket blocker;
        (void)blocker.bind(QHostAddress::AnyIPv4, 65535);
        SonarApplication app;
        QVERIFY(app.load(SonarApplication::mainDocument(), 65535));
        auto* info = app.root()->findChild<InformationCenter*>(QStringLiteral("c_cppInformationCenter"));
        QSignalSpy tips(info, &InformationCenter::sigTipsCMD);
        QTRY_VERIFY(!tips.isEmpty());
        QVERIFY(tips.first().first().toString().contains(QStringLiteral("0.0.0.0")));
        QTRY_COMPARE(info->hostUdpPort(), QString());
        QVERIFY(!app.mainWindow()->receiver()->isRunning());
    }

    // After a connection the receiver is bound again, to the host address;
    // when that fails the port shown before is void.
    void failedRebindShowsNoPort()
    {
        SonarApplication app;
        QVERIFY(app.load(SonarApplication::mainDocument(), testDataPort()));
        auto* info = app.root()->findChild<InformationCenter*>(QStringLiteral("c_cppInformationCenter"));
        QTRY_VERIFY(info->hostUdpPort().toUInt() >= testDataPort());
        QSignalSpy tips(info, &InformationCenter::sigTipsCMD);
        info->setHostIp(QStringLiteral("192.0.2.77"));   // not an address of this host
        info->f_setConnectStatusConnected();
        auto bindTips = [&tips]() {
            int n = 0;
            for (const QList<QVariant>& t : tips)
                n += t.first().toString().contains(QStringLiteral("192.0.2.77")) ? 1 : 0;
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(bindTips(), 1, 20000);
        QTRY_COMPARE(info->hostUdpPort(), QString());
        QVERIFY(!app.mainWindow()->receiver()->isRunning());
    }

    void documentWithoutNamedObjectsIsRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bare.qml"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("import QtQuick\nItem { }\n");
        f.close();
        SonarApplication app;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".*")));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".*")));
        QVERIFY(!app.load(QUrl::fromLocalFile(path), testDataPort()));
        QVERIFY(!app.mainWindow());
    }

    void brokenDocumentIsRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("broken.qml"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("import QtQuick\nItem { this is not qml }\n");
        f.close();
        SonarApplication app;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".*")));
        QVERIFY(!app.load(QUrl::fromLocalFile(path), testDataPort()));
    }
};

QTEST_MAIN(TestAppStart)
#include "test_app_start.moc"
