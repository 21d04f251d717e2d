// sonar-db2mp4: converts ".DB" recordings into one MP4 video, with the same
// conversion code as the viewer (800 x 800, 30 frames per second, mp4v).
//
// Exit codes: 0 video written, 1 usage error, 2 an input file is missing,
// unreadable or damaged, 3 the video cannot be created, 4 nothing to show
// (no frame of an accepted head), 130 interrupted.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <atomic>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
// The Windows C runtime spells these two calls with a leading underscore; the macros let main use
// the POSIX names on every platform.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "Console.h"
#include "SonarVersion.h"
#include "DbToMp4.h"
#include "RecordingIndex.h"
#include "VideoEncoderModule.h"

namespace {

// Handed to console::onStopRequest and polled by the callback main gives to runToEnd, so a stop
// request ends the conversion through its normal return path. It is atomic because Windows runs
// console control handlers on a thread of their own.
std::atomic<bool> g_interrupted{false};
// Carries the opposite message: main sets it once the conversion needs no more time, and whoever
// waits for the film may then let the process go.
std::atomic<bool> g_filmClosed{false};

// UTF-8 throughout, so paths print whole in a Windows console too.
void err(const QString& s)
{
    console::write(stderr, (s + QLatin1Char('\n')).toStdString());
}

bool g_verbose = false;

// Qt calls this for every log message once main has installed it. Without --verbose even warnings
// are dropped; a fatal message still prints, because Qt ends the program after it and the user
// would otherwise see no reason.
void messages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // The conversion's own log lines are for the viewer's log; here only on request.
    if (g_verbose || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

// Redraws one line on stderr. show may be called as often as the conversion likes, since it writes
// only when the whole percentage changes; done must follow the last show so that later messages
// start on a fresh line.
class ProgressBar {
public:
    explicit ProgressBar(bool enabled) : m_enabled(enabled) {}
    void show(double ratio)
    {
        if (!m_enabled)
            return;
        // Both conversions cut off the fraction: a ratio of 0.506 gives 50 percent and 20 of 40
        // cells, and 0.999 still shows 99. The full 100 therefore needs a ratio of 1.0.
        const int percent = static_cast<int>(ratio * 100.0);
        if (percent == m_last)
            return;
        m_last = percent;
        constexpr int kWidth = 40;
        const int filled = static_cast<int>(ratio * kWidth);
        QByteArray bar(kWidth, ' ');
        // The second bound keeps the writes inside the 40 characters should the ratio exceed 1.
        for (int i = 0; i < filled && i < kWidth; ++i)
            bar[i] = '#';
        // The carriage return goes back to the line start without a new line. Fixed widths for bar
        // and number make each text cover the one before it.
        std::fprintf(stderr, "\r[%s] %3d%%", bar.constData(), percent);
        std::fflush(stderr);
    }
    void done()
    {
        // A last value of -1 means that nothing was drawn, so no stray empty line is printed.
        if (m_enabled && m_last >= 0)
            std::fputc('\n', stderr);
    }

private:
    bool m_enabled;
    int m_last = -1;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sonar-db2mp4"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SONAR_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Converts sonar recordings (.DB files) into one MP4 video (800 x 800, 30 frames per second,\n"
        "FourCC mp4v), named after the first file (run.DB -> run.mp4) unless --output is given.\n"
        "Give a recording and its continuation files (run.DB run_1.DB ...) in order for one video.\n"
        "Exit code: 0 video written, 1 usage error, 2 input missing or damaged, 3 video cannot be\n"
        "created, 4 nothing to show, 130 interrupted."));
    parser.addHelpOption();
    parser.addOption(QCommandLineOption(QStringLiteral("version"), QStringLiteral("Show the version and exit.")));
    const QCommandLineOption output(QStringList{"o", "output"}, QStringLiteral("Video file to write."), QStringLiteral("file"));
    const QCommandLineOption palette(QStringLiteral("palette"), QStringLiteral("Colour table 0 to 5 (default 0)."), QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption gamma(QStringLiteral("gamma"), QStringLiteral("Display gamma (default 1)."), QStringLiteral("g"), QStringLiteral("1"));
    const QCommandLineOption allDevices(QStringLiteral("all-devices"), QStringLiteral("Draw frames of every head, not only of the accepted models."));
    const QCommandLineOption force(QStringLiteral("force"), QStringLiteral("Convert the readable part of damaged files instead of refusing them."));
    const QCommandLineOption quiet(QStringList{"q", "quiet"}, QStringLiteral("No progress bar."));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Show the conversion's log lines."));
    parser.addOptions({output, palette, gamma, allDevices, force, quiet, verbose});
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Recordings to convert, in order."), QStringLiteral("FILE..."));
    // parse only reports errors, whereas process would print and exit by itself. That leaves the
    // exit codes and the output through console::write to main, which is also why version and help
    // are handled by hand below.
    if (!parser.parse(app.arguments())) {
        err(QStringLiteral("sonar-db2mp4: %1").arg(parser.errorText()));
        err(QStringLiteral("Try 'sonar-db2mp4 --help'."));
        return 1;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        console::write(stdout, "sonar-db2mp4 " SONAR_VERSION "\n");
        return 0;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        console::write(stdout, parser.helpText().toStdString());
        return 0;
    }
    // Set before the handler is installed, so the handler never works with the default in place of
    // the user's choice.
    g_verbose = parser.isSet(verbose);
    qInstallMessageHandler(messages);

    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        err(QStringLiteral("sonar-db2mp4: no file given. Try 'sonar-db2mp4 --help'."));
        return 1;
    }
    bool ok = false;
    const int paletteIndex = parser.value(palette).toInt(&ok);
    // The ok flag is needed besides the range: toInt returns 0 for text such as "abc", which would
    // pass as a valid palette.
    if (!ok || paletteIndex < 0 || paletteIndex > 5) {
        err(QStringLiteral("sonar-db2mp4: --palette must be 0 to 5"));
        return 1;
    }
    const double gammaValue = parser.value(gamma).toDouble(&ok);
    // Written as a negation so that NaN is refused too, as every comparison with NaN is false.
    // Accepted values lie above 0 and go up to and including 100, which also shuts out infinity.
    if (!ok || !(gammaValue > 0.0) || gammaValue > 100.0) {
        err(QStringLiteral("sonar-db2mp4: --gamma must be a number above 0"));
        return 1;
    }

    // Check every input before anything is written.
    for (const QString& f : files) {
        recording::RecordingIndex index;
        QString error;
        // isFile comes first and short-circuits, so for a directory or a missing path build is not
        // called and error stays empty; the message then falls back to "not a file".
        if (!QFileInfo(f).isFile() || !index.build(f, &error)) {
            err(QStringLiteral("sonar-db2mp4: %1: cannot read: %2").arg(f, error.isEmpty() ? QStringLiteral("not a file") : error));
            return 2;
        }
        const recording::RecordingSummary& s = index.summary();
        if (s.damaged()) {
            // Only one cause is named, in this order: no whole record, then leftover bytes, then
            // invalid headers. A file that is both cut off and holds invalid records is reported
            // as cut off.
            QString what = s.records == 0 ? QStringLiteral("no whole record")
                         : s.trailingBytes ? QStringLiteral("cut off (%1 bytes after the last whole record)").arg(s.trailingBytes)
                                           : QStringLiteral("%1 records with an invalid header").arg(s.invalidRecords);
            // --force cannot help a file without a single whole record, so that one is refused
            // regardless and the hint about --force is left out.
            if (!parser.isSet(force) || s.records == 0) {
                err(QStringLiteral("sonar-db2mp4: %1: damaged: %2%3")
                        .arg(f, what, s.records ? QStringLiteral(" (--force converts the readable part)") : QString()));
                return 2;
            }
            err(QStringLiteral("sonar-db2mp4: %1: damaged: %2; converting the readable part").arg(f, what));
        }
    }

    DbToMp4 conversion;
    PictureSettings settings;
    settings.switchColor = paletteIndex;
    settings.targetGamma = gammaValue;
    // The lambda holds its own copy of the settings, so each request during the run gets the same
    // palette and gamma.
    conversion.setSettingsSource([settings] { return settings; });
    if (parser.isSet(allDevices))
        conversion.setFrameFilter([](const packageInfo&) { return true; });
    if (parser.isSet(output))
        conversion.setOutputPath(parser.value(output));
    // The bar needs a terminal on stderr; redirected to a file, the carriage returns would pile up
    // as one long line.
    ProgressBar bar(!parser.isSet(quiet) && isatty(fileno(stderr)));
    // The handler keeps a reference to bar, which must stay alive for as long as the conversion
    // can report progress.
    conversion.setProgressHandler([&bar](double r) { bar.show(r); });

    // Ctrl+C, Ctrl+Break and closing the console window all end the film
    // properly; on a closed window the process lives until it is closed.
    console::onStopRequest(&g_interrupted, &g_filmClosed);
    // Sets the flag on every return from here on, including the one taken when start fails.
    // Without it, a closing console could go on waiting for a film that will never be finished.
    struct FilmClosed {
        ~FilmClosed() { g_filmClosed.store(true); }
    } filmClosed;
    if (!conversion.start(files)) {
        err(QStringLiteral("sonar-db2mp4: %1: cannot open").arg(conversion.failedPath()));
        return 2;
    }
    // The callback answers whether to go on: it turns false once a stop was requested, and the run
    // then comes back as Aborted.
    const DbToMp4::State state = conversion.runToEnd([] { return !g_interrupted.load(); });
    // Set here rather than left to the guard, so the messages below do not hold up a closing
    // console.
    g_filmClosed.store(true);
    // The last reported ratio may lie below 1. An aborted or failed run keeps the percentage it
    // really reached.
    if (state == DbToMp4::State::Finished)
        bar.show(1.0);
    bar.done();

    switch (state) {
    case DbToMp4::State::Aborted:
        err(QStringLiteral("sonar-db2mp4: interrupted; %1 frames written to %2").arg(conversion.videoFrames()).arg(conversion.outputPath()));
        return 130;
    case DbToMp4::State::Failed:
        if (conversion.failure() == DbToMp4::Failure::VideoUnopenable) {
            QString why;
            // Asking for the encoder again separates two causes behind the same exit code: a null
            // result means the module did not load, and why tells the reason; otherwise the output
            // path is at fault.
            if (!videomodule::encoderApi(&why))
                err(QStringLiteral("sonar-db2mp4: cannot load the MP4 encoder module (%1)").arg(why));
            else
                err(QStringLiteral("sonar-db2mp4: %1: cannot create the video").arg(conversion.failedPath()));
            return 3;
        }
        // Any other failure is treated as an input that could not be opened, with the same code 2
        // as a failed start.
        err(QStringLiteral("sonar-db2mp4: %1: cannot open").arg(conversion.failedPath()));
        return 2;
    default:
        break;
    }
    // The run finished, yet no frame was drawn. With 120 frames read and 120 dropped, for example,
    // the message points to the head filter as the cause.
    if (conversion.videoFrames() == 0) {
        err(QStringLiteral("sonar-db2mp4: nothing to show: %1 frames read, %2 of heads outside the accepted models "
                           "(--all-devices draws them)")
                .arg(conversion.framesRead())
                .arg(conversion.framesDropped()));
        return 4;
    }
    console::write(stdout, QStringLiteral("%1: %2 frames\n").arg(conversion.outputPath()).arg(conversion.videoFrames()).toStdString());
    return 0;
}
