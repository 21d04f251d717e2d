// Command-line options of the viewer: what they parse to, and what the real
// program prints and returns for the ones that end it at once.
#include <QtTest>

#include <QSettings>

#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>

#include "GraphicsChoice.h"
#include "InformationCenter.h"
#include "IsolatedSettings.h"
#include "LanguageSet.h"
#include "SonarVersion.h"
#include "Startup.h"

namespace {
// Checks the command line at two levels: table-driven tests call the option parser and the restart
// helper in this process, while others start the built programs and judge exit code and console
// text. Qt Test feeds the rows of a _data method to the test of the same name. The software
// fallback is covered twice, in a real viewer whose settings are kept apart by the environment
// built here, and in this process, where the graphics interface has to be chosen before a window
// loads.
QProcessEnvironment programEnvironment(const QString& configDir)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // On Unix, QSettings puts user files under XDG_CONFIG_HOME, so the started viewer neither
    // reads nor changes the configuration of whoever runs the test.
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return e;
}
} // namespace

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
        // Here a value is given but is empty, unlike the bare --connect above, where the value is
        // absent; both have to end with 2.
        QTest::newRow("empty recording name") << QStringList{"--play="} << 2 << QString();
        // The window says what is wrong with the file itself.
        QTest::newRow("missing recording") << QStringList{"--play", "/nonexistent/run.DB"} << -1 << QString();
    }
    void parse()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, connect);
        // The parser expects the program name first, as in argv, so the rows list the options
        // alone.
        const StartupOptions o = parseStartupOptions(QStringList{QStringLiteral("rova-sonar")} + args);
        QCOMPARE(o.exitNow, exitCode >= 0);
        // A row with -1 leaves o.exitCode unchecked, since -1 is a marker of this table and not a
        // code the parser returns. Rows that end the program must also bring text to print, for
        // help and errors alike.
        if (exitCode >= 0) {
            QCOMPARE(o.exitCode, exitCode);
            QVERIFY(!o.output.isEmpty());
        }
        QCOMPARE(o.connectAddress, connect);
    }

    void languageAndGraphics_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("bad");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("graphics");
        QTest::newRow("neither") << QStringList() << false << QString() << QString();
        // The short names are turned into the locale codes used by LanguageSet: zh becomes zh_CN
        // and en becomes en_US. A full code passes through unchanged, as the locale name row
        // shows.
        QTest::newRow("zh") << QStringList{"--language", "zh"} << false << "zh_CN" << QString();
        QTest::newRow("en=") << QStringList{"--language=en"} << false << "en_US" << QString();
        QTest::newRow("locale name") << QStringList{"--language", "en_US"} << false << "en_US" << QString();
        QTest::newRow("unknown language") << QStringList{"--language", "fr"} << true << QString() << QString();
        QTest::newRow("software") << QStringList{"--graphics", "software"} << false << QString() << "software";
        QTest::newRow("auto and en") << QStringList{"--graphics=auto", "--language", "en"} << false << "en_US" << "auto";
        QTest::newRow("unknown interface") << QStringList{"--graphics", "glide"} << true << QString() << QString();
        QTest::newRow("graphics without value") << QStringList{"--graphics"} << true << QString() << QString();
#ifndef Q_OS_WIN
        // The accepted interfaces depend on the platform, so this refusal is expected only off
        // Windows; a Windows build has no row for d3d11.
        QTest::newRow("d3d11 off Windows") << QStringList{"--graphics", "d3d11"} << true << QString() << QString();
#endif
    }
    void languageAndGraphics()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, bad);
        QFETCH(QString, language);
        QFETCH(QString, graphics);
        const StartupOptions o = parseStartupOptions(QStringList{QStringLiteral("rova-sonar")} + args);
        QCOMPARE(o.exitNow, bad);
        // Unlike parse(), this compares the code in both cases, so a command line that goes on
        // must leave exitCode at 0.
        QCOMPARE(o.exitCode, bad ? 2 : 0);
        QCOMPARE(o.language, language);
        QCOMPARE(o.graphics, graphics);
    }

    // Should the scene graph fail later than the check at start, the viewer
    // starts again as it was started, drawing in software.
    void restartKeepsTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("again");
        const QStringList soft{QStringLiteral("--graphics"), QStringLiteral("software")};
        QTest::newRow("bare") << QStringList() << soft;
        QTest::newRow("connect kept") << QStringList{"--connect", "10.0.0.5", "--language", "en"}
                                      << QStringList{"--connect", "10.0.0.5", "--language", "en"} + soft;
        // Both words of the old choice have to go. Dropping --graphics alone would leave d3d11
        // behind as a stray argument in the restarted command line.
        QTest::newRow("choice replaced") << QStringList{"--graphics", "d3d11", "--play", "/r/run.DB"}
                                         << QStringList{"--play", "/r/run.DB"} + soft;
        // With the equals sign the choice is one word, so the argument after it must stay: only
        // --graphics=opengl is removed, -platform xcb is kept, and the software choice is added at
        // the end.
        QTest::newRow("choice= replaced") << QStringList{"--graphics=opengl", "-platform", "xcb"}
                                          << QStringList{"-platform", "xcb"} + soft;
    }
    void restartKeepsTheCommandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, again);
        // The program name goes in but is not part of the result, which holds only the arguments
        // for the new process.
        QCOMPARE(softwareRestartArguments(QStringList{QStringLiteral("rova-sonar")} + args), again);
    }

    void qtOptionsLeftToQt()
    {
        const QStringList args{QStringLiteral("rova-sonar"), QStringLiteral("-qwindowgeometry"),
                               QStringLiteral("1400x1000"), QStringLiteral("--connect"), QStringLiteral("10.0.0.5")};
        // The second argument makes the parser let Qt's own options pass, together with their
        // values: 1400x1000 must not be taken for a stray argument. Without it, the same list is
        // refused below.
        const StartupOptions o = parseStartupOptions(args, true);
        QVERIFY(!o.exitNow);
        QCOMPARE(o.connectAddress, QStringLiteral("10.0.0.5"));
        QVERIFY(parseStartupOptions(args).exitNow);
        // Not Qt's either: refused before Qt starts.
        QVERIFY(parseStartupOptions({QStringLiteral("rova-sonar"), QStringLiteral("--bogus")}, true).exitNow);
        QVERIFY(!parseStartupOptions({QStringLiteral("rova-sonar"), QStringLiteral("--platform=offscreen")}, true).exitNow);
    }

    void playTakesAnAbsolutePath()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("run.DB")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // The path is made relative to the current folder, the base that the parser must use too.
        // The comparison below is of strings, so any ../ left in the result would fail even if it
        // led to the same file.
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
        // Neighbouring string literals are joined at compile time, so the version macros must
        // expand to literals for this row to build.
        QTest::newRow("version") << QStringList{"--version"} << 0 << "rova-sonar " SONAR_VERSION " (BenthoraScan7214 " SONAR_VERSION_SHOWN " " SONAR_RELEASE_DATE ")";
        QTest::newRow("bad address") << QStringList{"--connect", "1.2.3"} << 2 << "not an IPv4 address";
        // The Qt option in front must not hide the unknown one behind it: -platform offscreen is
        // passed over and --fast still ends the program.
        QTest::newRow("unknown option") << QStringList{"-platform", "offscreen", "--fast"} << 2 << "unknown option";
        QTest::newRow("bogus") << QStringList{"--bogus"} << 2 << "unknown option '--bogus'";
        QTest::newRow("bad language") << QStringList{"--language", "de"} << 2 << "--language takes zh or en";
        QTest::newRow("bad graphics") << QStringList{"--graphics", "glide"} << 2 << "--graphics takes auto, software";
    }
    void programExitsWithoutWindow()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QProcess p;
        // Without a runtime folder Qt would warn as it starts: these end before it does.
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        p.setProcessEnvironment(e);
        p.start(QStringLiteral(SONAR_APP_PATH), args);
        // A viewer that wrongly opened its window would keep running, so the time limit turns that
        // into a failure. It also fails if the program cannot be started.
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), exitCode);
        // The two streams are joined because the table does not say which one carries the text;
        // says needs to be only a part of it.
        const QByteArray output = p.readAllStandardOutput() + p.readAllStandardError();
        QVERIFY2(output.contains(says.toUtf8()), output.constData());
        QVERIFY2(!output.contains("XDG_RUNTIME_DIR"), output.constData());
    }

    // The viewer and every tool say the one version of the project.
    void everyProgramTellsTheVersion_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("says");
        QTest::newRow("viewer") << SONAR_APP_PATH << "rova-sonar " SONAR_VERSION " (BenthoraScan7214 " SONAR_VERSION_SHOWN " " SONAR_RELEASE_DATE ")\n";
        QTest::newRow("sim") << SONAR_SIM_PATH << "sonar-sim " SONAR_VERSION "\n";
        QTest::newRow("dbinfo") << SONAR_DBINFO_PATH << "sonar-dbinfo " SONAR_VERSION "\n";
        QTest::newRow("db2mp4") << SONAR_DB2MP4_PATH << "sonar-db2mp4 " SONAR_VERSION "\n";
        QTest::newRow("export") << SONAR_EXPORT_PATH << "sonar-export " SONAR_VERSION "\n";
    }
    void everyProgramTellsTheVersion()
    {
        QFETCH(QString, program);
        QFETCH(QString, says);
        QProcess p;
        p.start(program, {QStringLiteral("--version")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        // The whole standard output is compared, final newline included, so one extra line from a
        // program fails the test.
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), says);
    }

    // A start of the real program: nothing stray on the console, the
    // language and graphics choices kept, and an interface that cannot
    // start (no OpenGL under the offscreen platform) replaced by software
    // drawing, which the log says.
    void viewerStartKeepsChoicesAndFallsBack()
    {
        QTemporaryDir config;
        QProcess p;
        p.setProcessEnvironment(programEnvironment(config.path()));
        p.start(QStringLiteral(SONAR_APP_PATH), {QStringLiteral("--language"), QStringLiteral("en"),
                                                 QStringLiteral("--graphics"), QStringLiteral("opengl")});
        QVERIFY(p.waitForStarted());
        // QSettings builds this path from the organisation and application names, so it has to
        // change along with those set in the viewer.
        const QString settingsFile = config.filePath(QStringLiteral("YourCompany/YourApp.conf"));
        QByteArray output;
        // Each read empties the process buffers, and the macro evaluates its expression again and
        // again. Appending keeps text that arrives in pieces searchable and saves the early output
        // for the check further down.
        QTRY_VERIFY_WITH_TIMEOUT((output += p.readAllStandardError() + p.readAllStandardOutput())
                                     .contains("drawing in software"), 30000);
        QTest::qWait(1000);   // the window up, its first turn of the event loop done
        QCOMPARE(p.state(), QProcess::Running);
        // QSettings writes its changes from the event loop or when destroyed, and kill() runs no
        // destructors. The wait above is therefore what lets the choices reach the file.
        p.kill();
        QVERIFY(p.waitForFinished());
        output += p.readAllStandardError() + p.readAllStandardOutput();
        // QList( is how qDebug prints a list, so finding it means a debugging print reached the
        // console.
        QVERIFY2(!output.contains("QList("), output.constData());
        // The file is named outright because this process does not share the viewer's
        // XDG_CONFIG_HOME; default settings here would look in another folder.
        QSettings kept(settingsFile, QSettings::IniFormat);
        QCOMPARE(kept.value(QStringLiteral("Language")).toString(), QStringLiteral("en_US"));
        // The operator's choice stays; this start only fell back.
        QCOMPARE(kept.value(QStringLiteral("Graphics")).toString(), QStringLiteral("opengl"));
    }

    // In the window: the tip that says the picture is drawn in software.
    void fallbackIsToldInATip()
    {
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QSKIP("OpenGL is refused only under the offscreen platform");
        registerApplicationTypes();
        // Qt Quick takes the interface only before its scene graph starts, so this request and the
        // fallback check must both come before load().
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        QVERIFY(!graphics::fallBackIfUnusable().isEmpty());
        QCOMPARE(graphics::active(), QStringLiteral("software"));
        SonarApplication app;
        // The language is set before loading because the tip is compared with its English wording.
        app.languageSet()->setLanguage(QStringLiteral("en_US"));
        QVERIFY(app.load(SonarApplication::mainDocument(),
                         static_cast<quint16>(20000 + QCoreApplication::applicationPid() % 20000)));
        auto* info = app.root()->findChild<InformationCenter*>(QStringLiteral("c_cppInformationCenter"));
        QVERIFY(info);
        // The settings panel's graphics row reaches the application's choice.
        QObject* box = app.root()->findChild<QObject*>(QStringLiteral("c_graphicsBox"));
        QVERIFY(box);
        QVERIFY(box->property("enabled").toBool());
        QCOMPARE(box->property("count").toInt(), graphics::choices().size());
        // A spy records only what is emitted after it is made. The tip must therefore come after
        // load(), from the event loop that QTRY_VERIFY runs, and it must be the first one, as only
        // that is examined.
        QSignalSpy tips(info, &InformationCenter::sigTipsCMD);
        QTRY_VERIFY(!tips.isEmpty());
        QVERIFY2(tips.first().first().toString().startsWith(QStringLiteral("Drawing with the graphics card could not start")),
                 qPrintable(tips.first().first().toString()));
        // The reason for the fallback closes the tip, so the operator sees which interface failed
        // and why.
        QVERIFY(tips.first().first().toString().endsWith(QStringLiteral("opengl: no OpenGL context")));
    }
};

// QTEST_MAIN creates the application object before any test runs, which platformName() above
// relies on. The .moc file is included below because a class with Q_OBJECT is declared in this
// source file and not in a header.
QTEST_MAIN(TestStartupOptions)
#include "test_startup_options.moc"
