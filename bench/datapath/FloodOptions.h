#pragma once
// Command line and verdict of the flood driver, apart from the driver so that
// the tests can hold them to their word: bad arguments are refused, and a
// trial that sent nothing proves nothing.
#include <QList>
#include <QString>
#include <QStringList>
#include <cmath>

namespace flood {

constexpr const char* kUsage = "usage: datapath_flood [--busy N] [seconds-per-trial [packets-per-second ...]]\n"
                               "  --busy N           N threads of normal priority spin beside the pipeline, as\n"
                               "                     another program keeps an operator's PC busy (default 0)\n"
                               "  seconds-per-trial  a number above 0 (default 2)\n"
                               "  packets-per-second whole numbers above 0 (default 24000 48000 96000 144000 192000)\n";

struct Options {
    double seconds = 2.0;
    QList<int> rates{24000, 48000, 96000, 144000, 192000};
    int busyThreads = 0;
    bool help = false;
    QString error;   // set when the arguments are refused
};

inline Options parsePositional(Options o, const QStringList& args);

// `args` without the program name.
inline Options parse(const QStringList& args)
{
    Options o;
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        o.help = true;
        return o;
    }
    QStringList rest;
    bool ok = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] != QLatin1String("--busy")) {
            rest << args[i];
            continue;
        }
        o.busyThreads = i + 1 < args.size() ? args[i + 1].toInt(&ok) : 0;
        if (i + 1 >= args.size() || !ok || o.busyThreads < 0 || o.busyThreads > 64) {
            o.error = QStringLiteral("--busy takes a number of threads from 0 to 64");
            return o;
        }
        ++i;
    }
    return parsePositional(o, rest);
}

inline Options parsePositional(Options o, const QStringList& args)
{
    if (args.isEmpty())
        return o;
    bool ok = false;
    o.seconds = args[0].toDouble(&ok);
    if (!ok || !std::isfinite(o.seconds) || o.seconds <= 0) {
        o.error = QStringLiteral("seconds-per-trial must be a number above 0, not \"%1\"").arg(args[0]);
        return o;
    }
    if (args.size() > 1)
        o.rates.clear();
    for (int i = 1; i < args.size(); ++i) {
        const int rate = args[i].toInt(&ok);
        if (!ok || rate <= 0) {
            o.error = QStringLiteral("a rate must be a whole number above 0, not \"%1\"").arg(args[i]);
            return o;
        }
        o.rates << rate;
    }
    return o;
}

// A trial is lossless only when it meant to send something, sent all of it,
// and all of it arrived.
inline bool lossless(long long planned, long long sent, long long arrived)
{
    return planned > 0 && sent == planned && arrived == planned;
}

} // namespace flood
