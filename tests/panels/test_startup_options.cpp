// Command-line options of the viewer: what they parse to, and what the real
// program prints and returns for the ones that end it at once.
#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>

#include "Startup.h"

class TestStartupOptions : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");   // -1: the program goes on
        QTest::addColumn<QString>("connect");

        QTest::newRow("nothing") << QStringList() << -1 << QString();
        QTest::newRow("connect") << QStringList{"--connect", "10.0.0.5"} << -1 << "10.0.0.5";
        QTest::newRow("connect=") << QStringList{"--connect=192.168.1.100"} << -1 << "192.168.1.100";
        QTest::newRow("help") << QStringList{"--help"} << 0 << QString();
        QTest::newRow("version") << QStringList{"-v"} << 0 << QString();
        QTest::newRow("octet too large") << QStringList{"--connect", "999.1.1.1"} << 2 << QString();
        QTest::newRow("not an address") << QStringList{"--connect", "sonar.local"} << 2 << QString();
        QTest::newRow("missing value") << QStringList{"--connect"} << 2 << QString();
        QTest::newRow("unknown option") << QStringList{"--fast"} << 2 << QString();
        QTest::newRow("empty recording name") << QStringList{"--play="} << 2 << QString();
        // The window says what is wrong with the file itself.
        QTest::newRow("missing recording") << QStringList{"--play", "/nonexistent/run.DB"} << -1 << QString();
    }
    void parse()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, connect);
        const StartupOptions o = parseStartupOptions(QStringList{QStringLiteral("rova-sonar")} + args);
        QCOMPARE(o.exitNow, exitCode >= 0);
        if (exitCode >= 0) {
            QCOMPARE(o.exitCode, exitCode);
            QVERIFY(!o.output.isEmpty());
        }
        QCOMPARE(o.connectAddress, connect);
    }

    void qtOptionsLeftToQt()
    {
        const QStringList args{QStringLiteral("rova-sonar"), QStringLiteral("-qwindowgeometry"),
                               QStringLiteral("1400x1000"), QStringLiteral("--connect"), QStringLiteral("10.0.0.5")};
        const StartupOptions o = parseStartupOptions(args, true);
        QVERIFY(!o.exitNow);
        QCOMPARE(o.connectAddress, QStringLiteral("10.0.0.5"));
        QVERIFY(parseStartupOptions(args).exitNow);
    }

    void playTakesAnAbsolutePath()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("run.DB")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QString relative = QDir::current().relativeFilePath(f.fileName());
        const StartupOptions o = parseStartupOptions({QStringLiteral("rova-sonar"), QStringLiteral("--play"), relative});
        QVERIFY(!o.exitNow);
        QCOMPARE(o.playFile, QFileInfo(f.fileName()).absoluteFilePath());
    }

    void programExitsWithoutWindow_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--connect ADDRESS";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "V5.10";
        QTest::newRow("bad address") << QStringList{"--connect", "1.2.3"} << 2 << "not an IPv4 address";
        QTest::newRow("unknown option") << QStringList{"-platform", "offscreen", "--fast"} << 2 << "unknown option";
    }
    void programExitsWithoutWindow()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QProcess p;
        p.start(QStringLiteral(SONAR_APP_PATH), args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), exitCode);
        QVERIFY2((p.readAllStandardOutput() + p.readAllStandardError()).contains(says.toUtf8()), qPrintable(says));
    }
};

QTEST_MAIN(TestStartupOptions)
#include "test_startup_options.moc"
