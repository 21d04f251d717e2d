// sonar-sim: a simulated sonar head for the viewer's tests, demo and benchmarks.
#include "EventLog.h"
#include "HeadState.h"
#include "Servers.h"
#include "SimOptions.h"
#include "Streamer.h"
#include "NmeaSender.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <poll.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>

namespace {

QString endpointText(const net::Endpoint& e)
{
    return QStringLiteral("%1:%2").arg(e.addressText()).arg(e.port);
}

} // namespace

// Sockets are opened and the destination is set before the worker threads start, so a failed open
// can return 1 with no thread to join. After that the main thread only waits for a reason to stop,
// then shuts the workers down.
int main(int argc, char** argv)
{
    // Termination signals are taken synchronously by the main thread (sigtimedwait);
    // every thread started later inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Without this, writing to a connection or pipe whose other end has closed would kill the
    // process; ignored, the write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sonar-sim"));

    sim::Options options;
    int exitCode = 0;
    if (!sim::parseOptions(QCoreApplication::arguments(), &options, &exitCode))
        return exitCode;

#ifdef __linux__
    if (options.exitWithParent) {
        // The kernel sends SIGTERM when the parent dies. That signal is blocked here, so it stays
        // pending until the loop below takes it and exits in the normal way.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A parent that died before the prctl call triggers no signal. The orphan has then been
        // handed to process 1, which this test detects.
        if (getppid() == 1)
            return 0;   // the parent is gone already
    }
#endif

    net::initialize();
    sim::EventLog log;
    QString error;
    if (!options.logPath.isEmpty() && !log.open(options.logPath, &error)) {
        std::fprintf(stderr, "sonar-sim: %s\n", qPrintable(error));
        return 1;
    }

    sim::HeadState state(options, log);
    auto discovery = std::make_unique<sim::DiscoveryServer>(options, state, log);
    auto commands = std::make_unique<sim::CommandServer>(options, state, log);
    auto streamer = std::make_unique<sim::Streamer>(options, state, log);
    // The tests run left to right and stop at the first failure, so error describes the socket
    // that failed.
    if (!discovery->open(&error) || !commands->open(&error) || !streamer->open(&error)) {
        std::fprintf(stderr, "sonar-sim: %s\n", qPrintable(error));
        return 1;
    }

    std::unique_ptr<sim::NmeaSender> nmea;
    if (options.nmeaTo) {
        nmea = std::make_unique<sim::NmeaSender>(options.nmeaAddress, options.nmeaPort, options.nmeaRate,
                                                 options.nmeaGarbage);
        if (!nmea->open(&error)) {
            std::fprintf(stderr, "sonar-sim: %s\n", qPrintable(error));
            return 1;
        }
    }

    // Set on the streaming thread and read by the main loop, hence atomic.
    std::atomic<bool> runDone{false};
    // Assigned before the streamer starts, because the streaming thread calls it. It captures
    // locals of main by reference, which is sound as long as the streamer is joined before main
    // returns.
    streamer->onRunDone = [&](long long frames, long long packets) {
        std::printf("sonar-sim stream-done frames=%lld packets=%lld\n", frames, packets);
        std::fflush(stdout);
        if (options.exitWhenDone)
            runDone = true;
    };

    if (options.streamTo)
        state.autostart(net::Endpoint::fromText(options.streamAddress, static_cast<std::uint16_t>(options.streamPort)));

    discovery->start();
    commands->start();
    streamer->start();
    if (nmea)
        nmea->start();

    const QString ready = QStringLiteral("sonar-sim ready discovery=%1 command=%2 name=%3")
                              .arg(endpointText(discovery->local()), endpointText(commands->local()), options.name);
    log.write(QStringLiteral("ready"), {{QStringLiteral("discovery"), endpointText(discovery->local())},
                                         {QStringLiteral("command"), endpointText(commands->local())},
                                         {QStringLiteral("name"), options.name}});
    // Printed once the sockets are open and the workers started, so a program that launched the
    // simulator can wait for this line. The flush matters because stdout to a pipe is buffered in
    // blocks.
    std::printf("%s\n", qPrintable(ready));
    std::fflush(stdout);
    log.say(QStringLiteral("listening: discovery UDP %1, commands TCP %2%3")
                .arg(endpointText(discovery->local()), endpointText(commands->local()),
                     options.refuseCommand ? QStringLiteral(" (refusing connections)") : QString()));

    // Link faults on command, one a line (--control-stdin).
    bool controlOpen = options.controlStdin;
    QByteArray controlText;
    // Runs one line of control text. Extra blanks are collapsed, and value() gives an empty word
    // where one is missing: "restart 500" passes 500, a bare "restart" passes 0. An unknown word
    // is logged with known=false and does nothing else; a blank line is not even logged.
    auto control = [&](const QByteArray& line) {
        const QList<QByteArray> words = line.simplified().split(' ');
        const QByteArray what = words.value(0);
        bool known = true;
        if (what == "cut")
            state.requestLinkAction(sim::HeadState::CutLink);
        else if (what == "restore")
            state.requestLinkAction(sim::HeadState::RestoreLink);
        else if (what == "reset")
            state.requestLinkAction(sim::HeadState::ResetLink);
        else if (what == "restart")
            state.requestLinkAction(sim::HeadState::RestartHead, words.value(1).toInt());
        else if (what == "mute")
            state.setMuted(true);
        else if (what == "unmute")
            state.setMuted(false);
        else
            known = what.isEmpty() ? true : false;
        if (!what.isEmpty())
            log.write(QStringLiteral("control"), {{QStringLiteral("line"), QString::fromUtf8(line.trimmed())},
                                                   {QStringLiteral("known"), known}});
    };

    const auto started = std::chrono::steady_clock::now();
    const char* why = "signal";
    for (;;) {
        // 100 ms, in nanoseconds. This bounds how late the loop notices runDone or the end of the
        // duration.
        timespec wait{0, 100 * 1000 * 1000};
        if (controlOpen) {
            pollfd p{0, POLLIN, 0};
            // While the control input is open, the 100 ms are spent waiting here and the signal
            // wait below becomes a mere check. A stop signal arriving meanwhile stays pending, so
            // it is picked up at the end of this pass.
            if (::poll(&p, 1, 100) > 0) {
                char buffer[512];
                const ssize_t n = ::read(0, buffer, sizeof buffer);
                // End of input or a read error ends the control channel but not the simulator;
                // later passes wait in sigtimedwait again.
                if (n <= 0)
                    controlOpen = false;
                else
                    controlText.append(buffer, static_cast<int>(n));
                int end;
                // A read may end in the middle of a line, so the rest is kept for the next one:
                // "cut\nres" runs "cut" and leaves "res" waiting for "tore\n".
                while ((end = controlText.indexOf('\n')) >= 0) {
                    control(controlText.left(end));
                    controlText.remove(0, end + 1);
                }
            }
            wait = timespec{0, 0};
        }
        // Returns the signal number, or -1 when the wait ran out, in which case the other reasons
        // to stop are checked.
        const int sig = sigtimedwait(&stopSignals, nullptr, &wait);
        if (sig > 0) {
            why = sig == SIGINT ? "SIGINT" : (sig == SIGTERM ? "SIGTERM" : "SIGHUP");
            break;
        }
        if (runDone) {
            why = "stream done";
            break;
        }
        // A duration of 0 or less means no time limit.
        if (options.duration > 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >= options.duration) {
            why = "duration reached";
            break;
        }
    }

    // The quit request has to come before the joins, which block until each thread has ended.
    state.requestQuit();
    if (nmea)
        nmea->stop();
    streamer->join();
    commands->join();
    discovery->join();
    // Written after the joins, so it follows whatever those threads logged on their way out.
    log.write(QStringLiteral("exit"), {{QStringLiteral("reason"), QLatin1String(why)}});
    log.say(QStringLiteral("exiting (%1)").arg(QLatin1String(why)));
    return 0;
}
