#pragma once
// Shared set-up of the fuzz targets: one Qt application object for the
// process, the parsers' log lines silenced (they would dominate the run time),
// and a hard stop with a message when a checked property does not hold.
#include <QCoreApplication>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void quietLog(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
        std::abort();
    }
}

inline void initQt()
{
    static int argc = 1;
    static char name[] = "sonar-fuzz";
    static char* argv[] = {name, nullptr};
    qInstallMessageHandler(quietLog);
    static QCoreApplication app(argc, argv);
}

[[noreturn]] inline void fail(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

} // namespace fuzz

#define FUZZ_CHECK(cond)                                   \
    do {                                                   \
        if (!(cond))                                       \
            fuzz::fail(#cond, __FILE__, __LINE__);         \
    } while (0)
