#include <QApplication>
#include <QTimer>
#include <QDebug>

#include <cstdio>

#include "Startup.h"

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // --help and --version need no display; Qt's own options are checked by
    // QApplication, which takes them out before the strict pass.
    StartupOptions options = parseStartupOptions(arguments, true);
    if (options.exitNow) {
        std::fputs(options.output.toLocal8Bit().constData(), options.exitCode == 0 ? stdout : stderr);
        return options.exitCode;
    }

    prepareProcess();
    QApplication app(argc, argv);
    options = parseStartupOptions(QCoreApplication::arguments());
    if (options.exitNow) {
        std::fputs(options.output.toLocal8Bit().constData(), stderr);
        return options.exitCode;
    }
    registerApplicationTypes();
    SonarApplication sonar;
    if (!sonar.load())
        return 1;
    // After the first turn of the event loop, so the window is up and the
    // workers are running when the connection or the playback starts.
    QTimer::singleShot(0, &app, [&sonar, &options]() {
        if (!options.connectAddress.isEmpty() && !sonar.connectAtStart(options.connectAddress))
            qWarning().noquote() << "cannot connect at start:" << options.connectAddress;
        if (!options.playFile.isEmpty() && !sonar.playAtStart(options.playFile))
            qWarning().noquote() << "cannot play at start:" << options.playFile;
        sonar.repairUnfinishedFilms();
    });
    return QApplication::exec();
}
