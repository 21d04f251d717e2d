// A flood of garbage on the NMEA port, as a broken device or a hostile sender
// makes it: datagrams of broken sentences are sent on loopback as fast as
// the sender can, with a good heading now and then, while the navigation
// centre listens. Reports what was sent, counted and dropped by the kernel,
// the receiving thread's processor time, the GUI thread's longest pause
// between 10 ms ticks (the flood must not reach it), and the parser alone
// over the same lines against a plain std::string split reference.
//
//   nmea_flood [seconds (5)]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUdpSocket>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <ctime>

#include "NavState.h"
#include "NavigationCenter.h"
#include "NmeaParser.h"
#include "SocketLayer.h"

namespace {
double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

const std::vector<std::string>& garbage()
{
    static const std::vector<std::string> g = {
        "$GPHDT,123.4,T*00",
        "$GPGGA,120000,5954.0000,N,010",
        std::string("$GP\x01\x02\xff\xfe binary", 17),
        "$GPHDT," + std::string(1000, '7') + ",T",
        "$GPHDT,400.0,T*0E",
        "$GPRMC,,,,,,,,,,,",
    };
    return g;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    net::initialize();

    NavigationCenter nav(nullptr, false);
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    const int port = probe.localPort();
    probe.close();
    nav.setUdpPort(port);
    while (!nav.udpListening())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    std::atomic<bool> sending{true};
    std::atomic<long long> sent{0};
    std::thread sender([&] {
        net::SocketHandle s = net::udpSocket();
        const net::Endpoint to = net::Endpoint::fromString("127.0.0.1", std::uint16_t(port));
        long long n = 0;
        const std::string good = "$GPHDT,90.0,T*0C";
        while (sending.load()) {
            const std::string& line = (n % 1000 == 0) ? good : garbage()[std::size_t(n) % garbage().size()];
            net::sendTo(s, line.data(), int(line.size()), to);
            ++n;
        }
        sent = n;
        net::closeSocket(s);
    });

    // The GUI thread's pulse.
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestGap = 0;
    long ticks = 0;
    QTimer pulse;
    pulse.setInterval(10);
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.elapsed());
        sinceTick.restart();
        ++ticks;
    });
    pulse.start();
    const double cpu0 = processCpuSeconds();
    QTimer::singleShot(int(seconds * 1000), &app, [&] { sending = false; });
    QTimer::singleShot(int(seconds * 1000) + 500, &app, &QCoreApplication::quit);
    QCoreApplication::exec();
    sender.join();
    const double cpu = processCpuSeconds() - cpu0;
    nav.refresh();

    std::printf("flood for %.1f s on loopback port %d\n", seconds, port);
    std::printf("  datagrams sent        %lld (%.0f per s)\n", sent.load(), double(sent.load()) / seconds);
    std::printf("  lines received        %lld (rest dropped by the kernel's buffer)\n", nav.receivedSentences());
    std::printf("  rejected              %lld\n", nav.rejectedSentences());
    std::printf("  heading known         %s (%.1f)\n", nav.hasHeading() ? "yes" : "no", nav.heading());
    std::printf("  process CPU           %.2f s (sender, receiver and GUI together)\n", cpu);
    std::printf("  GUI thread            %ld ticks of 10 ms, longest gap %lld ms\n", ticks, longestGap);

    // The parser alone over the flood's lines.
    std::vector<std::string> lines;
    for (int i = 0; i < 200000; ++i)
        lines.push_back(i % 7 == 0 ? std::string("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47")
                                   : garbage()[std::size_t(i) % garbage().size()]);
    NmeaParser parser;
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string& l : lines)
        parser.parse(l);
    const double parseNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count()
                           / double(lines.size());
    // Reference: a plain split into a vector of strings, as a first version would.
    std::size_t fields = 0;
    t0 = std::chrono::steady_clock::now();
    for (const std::string& l : lines) {
        std::vector<std::string> f;
        std::stringstream in(l);
        std::string item;
        while (std::getline(in, item, ','))
            f.push_back(item);
        fields += f.size();
    }
    const double splitNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count()
                           / double(lines.size());
    std::printf("  parser                %.0f ns a line; reference split alone %.0f ns a line (%zu fields)\n", parseNs,
                splitNs, fields);
    return 0;
}
