// sonar-export: exports recordings for analysis as NetCDF-4, NumPy .npz, CSV
// or pictures (see --help and the README).
//
// Exit codes: 0 something was exported, 1 nothing could be (not a recording,
// unreadable, empty selection, output in the way), 2 a malformed command line.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "Console.h"
#include "SonarVersion.h"
#include "Exporter.h"

namespace {

// Handed to console::onStopRequest in main and read by the progress callback. Atomic because the
// write can come from outside main's own flow of control, in the middle of an export.
std::atomic<bool> g_stop{false};
// Set once exportRecordings has returned, on failure as on success, and before the closing message
// is written.
std::atomic<bool> g_finished{false};

// Adds the line end itself, so callers pass text without one. Progress output bypasses this
// function because it must stay on one line.
void err(const QString& s)
{
    console::write(stderr, (s + QLatin1Char('\n')).toStdString());
}

// Asks about stderr, not stdout, because the progress line goes to stderr; with stderr redirected
// to a log, its carriage returns would only clutter the file.
bool stderrIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// Returns the exit code for a malformed command line, so main can leave with "return usage(...)"
// at the point where a check fails.
int usage(const QString& why)
{
    err(QStringLiteral("sonar-export: %1").arg(why));
    err(QStringLiteral("Try 'sonar-export --help'."));
    return 2;
}

bool parseSeconds(const QString& text, double* value)
{
    bool ok = false;
    *value = text.toDouble(&ok);   // C locale: '.' whatever the system's
    return ok && std::isfinite(*value) && *value >= 0.0;
}

// Shown above the option list by --help. It restates rules the code carries out, such as the exit
// codes and format choice, so change both together. Keep it within Latin-1, since main converts it
// with fromLatin1.
const char* kDescription =
    "Exports sonar recordings (.DB files) for analysis: NetCDF-4 (.nc), NumPy (.npz), CSV (.csv)\n"
    "or pictures (png, into a folder).\n"
    "\n"
    "Several files are one dataset in time order (a recording split at 500 MiB, or files given\n"
    "in any order). The format follows OUT's suffix (.nc, .npz, .csv; a name without a suffix is\n"
    "a folder of pictures) unless --format names it.\n"
    "\n"
    "Every format has the same names, per ping:\n"
    "  time              float64  s since 1970-01-01 00:00:00 UTC (record time stamp)\n"
    "  frame             uint32   frame serial number\n"
    "  bearing           float32  degrees as the head reports it, head-relative: no mounting\n"
    "                             offset and no heading applied (channel 1 looks along it + 180)\n"
    "  bin_count         uint32   range bins of the ping\n"
    "  range_resolution  float32  m per bin; bin i lies at i x range_resolution\n"
    "  max_range         float32  m\n"
    "  sound_speed       float32  m/s\n"
    "  gain              uint8    gain (brightness)\n"
    "  step              float32  degrees between pings\n"
    "  frequency         float32  centre frequency as the head reports it\n"
    "  heading           float64  degrees true of the vehicle, from the .nav beside the recording,\n"
    "                             along the shorter arc between fixes\n"
    "  latitude          float64  degrees north (WGS 84), from the .nav, linear in time\n"
    "  longitude         float64  degrees east (WGS 84), from the .nav, linear in time\n"
    "  (heading, latitude and longitude are NaN, empty in CSV, with no fix within 2 s of the ping)\n"
    "  echo              uint16 [ping, channel, bin]; bins at or past bin_count hold 65535\n"
    "NetCDF: dimensions ping (unlimited), channel, bin; CF-1.8 attributes, echo compressed.\n"
    "NumPy: one array per name. CSV: one line per ping and channel: time_utc, time, frame,\n"
    "channel, bearing (of that channel), heading, latitude, longitude, range_resolution,\n"
    "bin_count, b0 ... (empty past\n"
    "bin_count); '.' as decimal point, UTF-8. Pictures: the viewer's picture after each full\n"
    "turn or sector pass, named by its last frame, listed in frames.csv.\n"
    "\n"
    "True bearing of a ping: heading + heading_offset + bearing. The mounting offset given by\n"
    "--heading-offset is kept as the NetCDF global attribute heading_offset and as the NumPy\n"
    "array heading_offset; it is never added to bearing or heading.\n"
    "\n"
    "Invalid records and time gaps are reported on standard error and skipped. The export is\n"
    "written beside OUT and renamed when complete: a failed or cancelled export leaves nothing\n"
    "under OUT's name. An existing OUT is replaced only with --force.\n"
    "\n"
    "Exit code: 0 exported, 1 nothing could be exported (the reason on one line), 2 malformed\n"
    "command line.";

} // namespace

// Works in three stages: parse, check every option into one ExportOptions, then hand that to
// exportRecordings with two callbacks. All command line checks come before the export call, so a
// usage error returns 2 without any export having begun.
int main(int argc, char** argv)
{
    // Must exist before app.arguments() is used. No event loop is started; the export runs inside
    // main.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sonar-export"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SONAR_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    parser.addHelpOption();
    // Declared by hand, so there is only the long form and no -v. The parser merely records it;
    // the output is produced further down.
    parser.addOption(QCommandLineOption(QStringLiteral("version"), QStringLiteral("Show the version and exit.")));
    const QCommandLineOption outOpt(QStringList{"o", "output"}, QStringLiteral("Output file, or folder for pictures."), QStringLiteral("OUT"));
    const QCommandLineOption formatOpt(QStringLiteral("format"), QStringLiteral("netcdf, npz, csv or png (default: from OUT's suffix)."), QStringLiteral("FORMAT"));
    const QCommandLineOption fromOpt(QStringLiteral("from"), QStringLiteral("Start, in seconds from the first ping of the dataset."), QStringLiteral("SECONDS"));
    const QCommandLineOption toOpt(QStringLiteral("to"), QStringLiteral("End, in seconds from the first ping of the dataset (included)."), QStringLiteral("SECONDS"));
    const QCommandLineOption bearingsOpt(QStringLiteral("bearings"),
                                         QStringLiteral("Keep pings whose bearing lies in the clockwise span FROM:TO in degrees (350:10 wraps through 0)."),
                                         QStringLiteral("FROM:TO"));
    const QCommandLineOption channelsOpt(QStringLiteral("channels"), QStringLiteral("0, 1 or all (default all)."), QStringLiteral("CHANNELS"));
    const QCommandLineOption sizeOpt(QStringLiteral("size"), QStringLiteral("Picture side in pixels (default 800)."), QStringLiteral("PIXELS"));
    const QCommandLineOption forceOpt(QStringLiteral("force"), QStringLiteral("Replace an existing OUT."));
    const QCommandLineOption offsetOpt(QStringLiteral("heading-offset"),
                                       QStringLiteral("The head's zero against the vehicle's bow, degrees clockwise, kept in the file's attributes (default 0)."),
                                       QStringLiteral("DEG"));
    const QCommandLineOption quietOpt(QStringList{"q", "quiet"}, QStringLiteral("No progress line and no summary; problems are still reported."));
    // An option missing from this list is unknown to the parser: typing it would be an error and
    // isSet would never find it. A new option needs its entry here too.
    for (const QCommandLineOption& o : {outOpt, formatOpt, fromOpt, toOpt, bearingsOpt, channelsOpt, sizeOpt, offsetOpt, forceOpt, quietOpt})
        parser.addOption(o);
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Recordings to export."), QStringLiteral("FILE.DB..."));

    // parse() rather than process(), which would print its own error and exit with 1 instead of 2.
    // The price is that --version and --help must be handled by hand below.
    if (!parser.parse(app.arguments()))
        return usage(parser.errorText());
    // Tested before the checks for inputs and output, so that --version and --help work with no
    // recording named. If both are given, --version wins.
    if (parser.isSet(QStringLiteral("version"))) {
        console::write(stdout, "sonar-export " SONAR_VERSION "\n");
        return 0;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        // trimmed() drops whatever blank space ends the help text, so exactly one newline follows
        // it.
        console::write(stdout, (parser.helpText().trimmed() + QLatin1Char('\n')).toStdString());
        return 0;
    }

    sonarexport::ExportOptions options;
    options.inputs = parser.positionalArguments();
    if (options.inputs.isEmpty())
        return usage(QStringLiteral("no recording given"));
    // An empty value, as in -o "", counts as no output.
    if (!parser.isSet(outOpt) || parser.value(outOpt).isEmpty())
        return usage(QStringLiteral("no output given (-o OUT)"));
    options.output = parser.value(outOpt);
    // An explicit --format wins and the suffix is then not looked at: "-o data.csv --format npz"
    // selects npz.
    if (parser.isSet(formatOpt)) {
        if (!sonarexport::formatFromWord(parser.value(formatOpt), &options.format))
            return usage(QStringLiteral("unknown format '%1' (netcdf, npz, csv or png)").arg(parser.value(formatOpt)));
    } else if (!sonarexport::formatForName(options.output, &options.format)) {
        return usage(QStringLiteral("cannot tell the format from '%1': name it .nc, .npz or .csv, or give --format")
                         .arg(options.output));
    }
    // A reference, so the assignments below fill options.selection itself.
    sonarexport::Selection& sel = options.selection;
    if (parser.isSet(fromOpt)) {
        // The flag tells "--from 0" apart from no --from at all. Setting it before the value is
        // checked does no harm, as a bad value ends the program.
        sel.hasFrom = true;
        if (!parseSeconds(parser.value(fromOpt), &sel.from))
            return usage(QStringLiteral("--from needs seconds (0 or more), not '%1'").arg(parser.value(fromOpt)));
    }
    if (parser.isSet(toOpt)) {
        sel.hasTo = true;
        if (!parseSeconds(parser.value(toOpt), &sel.to))
            return usage(QStringLiteral("--to needs seconds (0 or more), not '%1'").arg(parser.value(toOpt)));
    }
    // Equal bounds are allowed, because --to is included in the span.
    if (sel.hasFrom && sel.hasTo && sel.to < sel.from)
        return usage(QStringLiteral("--to lies before --from"));
    if (parser.isSet(bearingsOpt)) {
        const QStringList ends = parser.value(bearingsOpt).split(QLatin1Char(':'));
        // Both stay false unless there are exactly two parts, so "10" and "1:2:3" are refused by
        // the same test as unreadable numbers.
        bool okFrom = false, okTo = false;
        if (ends.size() == 2) {
            sel.bearingFrom = ends[0].toDouble(&okFrom);
            sel.bearingTo = ends[1].toDouble(&okTo);
        }
        // FROM may be larger than TO: 350:10 is the span through 0, so there is no order check
        // like the one for --from and --to. Negative ends such as -10:10 are passed on as typed.
        if (!okFrom || !okTo || std::fabs(sel.bearingFrom) > 360.0 || std::fabs(sel.bearingTo) > 360.0)
            return usage(QStringLiteral("--bearings needs FROM:TO in degrees (-360 to 360), not '%1'").arg(parser.value(bearingsOpt)));
        sel.hasBearings = true;
    }
    if (parser.isSet(channelsOpt)) {
        // Compared as text, so "01" is refused. "all" assigns nothing and leaves sel.channel at
        // its default.
        const QString c = parser.value(channelsOpt);
        if (c == QLatin1String("0"))
            sel.channel = 0;
        else if (c == QLatin1String("1"))
            sel.channel = 1;
        else if (c != QLatin1String("all"))
            return usage(QStringLiteral("--channels takes 0, 1 or all, not '%1'").arg(c));
    }
    if (parser.isSet(sizeOpt)) {
        bool ok = false;
        options.pictureSize = parser.value(sizeOpt).toInt(&ok);
        // The size is checked whatever the format. toInt wants a whole number, so "800.5" and
        // "800px" fail through ok.
        if (!ok || options.pictureSize < sonarexport::kMinPictureSize || options.pictureSize > sonarexport::kMaxPictureSize)
            return usage(QStringLiteral("--size takes %1 to %2 pixels, not '%3'")
                             .arg(sonarexport::kMinPictureSize)
                             .arg(sonarexport::kMaxPictureSize)
                             .arg(parser.value(sizeOpt)));
    }
    if (parser.isSet(offsetOpt)) {
        bool ok = false;
        options.headingOffset = parser.value(offsetOpt).toDouble(&ok);
        // isfinite is needed for NaN, which the range test alone would let through, since
        // comparing NaN with 360 is false.
        if (!ok || !std::isfinite(options.headingOffset) || std::fabs(options.headingOffset) > 360.0)
            return usage(QStringLiteral("--heading-offset takes degrees (-360 to 360), not '%1'").arg(parser.value(offsetOpt)));
    }
    options.force = parser.isSet(forceOpt);
    options.commandLine = app.arguments().join(QLatin1Char(' '));
    const bool quiet = parser.isSet(quietOpt);
    // --quiet hides progress even on a terminal.
    const bool showProgress = !quiet && stderrIsTerminal();

    // Registered before the export starts, so a stop request can reach it from the beginning. Both
    // flags live as long as the process, so the pointers stay valid.
    console::onStopRequest(&g_stop, &g_finished);
    // Starts one second in the past so that the first call already passes the 200 ms test below.
    auto lastShown = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    // -1 matches no real percentage, so 0% counts as a change; it also means that nothing has been
    // shown yet.
    int lastPercent = -1;
    // Captures main's locals by reference, which holds because they outlive the exportRecordings
    // call.
    const auto progress = [&](double share) {
        if (showProgress) {
            const int percent = int(share * 100.0);
            const auto now = std::chrono::steady_clock::now();
            // A change that comes too soon is not recorded, so a later call can still show it:
            // with 41 shown, 42 after 120 ms is dropped and lastPercent stays 41, so the next call
            // past 200 ms prints the current figure.
            if (percent != lastPercent && now - lastShown > std::chrono::milliseconds(200)) {
                lastShown = now;
                lastPercent = percent;
                // The carriage return overwrites the previous figure, and padding to three places
                // keeps the line the same length from 0 to 100.
                console::write(stderr, QStringLiteral("\rsonar-export: %1%").arg(percent, 3).toStdString());
            }
        }
        // True to carry on, false once a stop was requested. It is outside the showProgress test
        // so that cancelling also works with --quiet or a redirected stderr.
        return !g_stop.load();
    };
    // Does not look at quiet, since problems are reported even then.
    const auto notice = [](const QString& line) { err(QStringLiteral("sonar-export: %1").arg(line)); };

    const sonarexport::ExportResult r = sonarexport::exportRecordings(options, progress, notice);
    // Wipes the progress line, 18 characters long at 100% or less, with 20 spaces and returns to
    // the first column, so the next message starts on a clean line. Skipped when nothing was
    // drawn.
    if (showProgress && lastPercent >= 0)
        console::write(stderr, "\r                    \r");
    g_finished = true;
    // Done is the only status that leads to exit code 0; every other one prints its message, even
    // with --quiet.
    if (r.status != sonarexport::ExportResult::Done) {
        err(QStringLiteral("sonar-export: %1").arg(r.message));
        return 1;
    }
    // The summary goes to stderr as well; stdout is used by main only for --version and --help.
    if (!quiet) {
        if (options.format == sonarexport::Format::Png)
            err(QStringLiteral("sonar-export: %1 pictures of %2 pings in %3").arg(r.pictures).arg(r.pings).arg(options.output));
        else
            err(QStringLiteral("sonar-export: %1 pings, %2 channel(s), %3 bins to %4")
                    .arg(r.pings)
                    .arg(r.channels)
                    .arg(r.bins)
                    .arg(options.output));
    }
    return 0;
}
