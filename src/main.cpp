#include <QApplication>
#include <QQmlApplicationEngine>
#include <QTimer>
#include <QDebug>

#include <cstdio>

#include "Console.h"
#include "NavigationCenter.h"
#include "GraphicsChoice.h"
#include "LanguageSet.h"
#include "Startup.h"

int main(int argc, char* argv[])
{
    // In UTF-8 from the wide command line: Windows' narrow argv holds only
    // what the ANSI code page can spell, and a recording opened by a
    // double-click may have any name.
    QStringList arguments;
    for (const std::string& a : console::arguments(argc, argv))
        arguments << QString::fromStdString(a);
    // --help and --version need no display; Qt's own options are checked by
    // QApplication, which takes them out before the strict pass.
    StartupOptions options = parseStartupOptions(arguments, true);
    if (options.exitNow) {
        // On Windows the viewer is a GUI program: print into the console it was started from.
        console::attachParentConsole();
        console::write(options.exitCode == 0 ? stdout : stderr, options.output.toStdString());
        return options.exitCode;
    }

    prepareProcess(options.graphics);
    QApplication app(argc, argv);
    options = parseStartupOptions(QCoreApplication::arguments());
    if (options.exitNow) {
        console::attachParentConsole();
        console::write(stderr, options.output.toStdString());
        return options.exitCode;
    }
    const QString unusable = graphics::fallBackIfUnusable();
    if (!unusable.isEmpty())
        qWarning().noquote() << "graphics:" << unusable << "- drawing in software instead";
    registerApplicationTypes();
    SonarApplication sonar;
    if (options.nmeaUdpPort >= 0)
        sonar.navigation()->useUdpPort(options.nmeaUdpPort);
    sonar.installExportJob();
    sonar.setCommandLine(arguments);
    // Before the document, so that it shows in that language from the start.
    if (!options.language.isEmpty())
        sonar.languageSet()->setLanguage(options.language);
    if (!sonar.load())
        return 1;
    // After the first turn of the event loop, so the window is up and the
    // workers are running when the connection or the playback starts.
    QTimer::singleShot(0, &app, [&sonar, &options]() {
        const QString address = sonar.startAddress(options.connectAddress);
        if (!address.isEmpty() && !sonar.connectAtStart(address))
            qWarning().noquote() << "cannot connect at start:" << address;
        if (!options.playFile.isEmpty() && !sonar.playAtStart(options.playFile))
            qWarning().noquote() << "cannot play at start:" << options.playFile;
        sonar.repairUnfinishedFilms();
    });
    return QApplication::exec();
}
