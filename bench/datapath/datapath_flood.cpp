// Flood driver for the live data path (not a test). The simulated head sends
// N frames of 120 packets at a set packet rate to the live receiver on
// loopback; the driver reports, per rate, whether every packet reached the
// ring and the processing loop, and the CPU this process used. For the same
// rates it measures a plain receiver that only counts datagrams.
//
//   datapath_flood [seconds-per-trial] [rate ...]
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "InformationCenter.h"
#include "PacketRing.h"
#include "Processing.h"
#include "SocketLayer.h"
#include "UdpReceiver.h"

namespace {

constexpr int kPacketsPerFrame = 120;   // 22,800 bins x 2 channels x 2 bytes / 760

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct SimRun {
    long long frames = 0, packets = 0;
    double seconds = 0;
    bool ok = false;
};

SimRun runSim(quint16 port, int rate, long long frames)
{
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList args{"--bind", "127.0.0.1", "--discovery-port", "0", "--command-port", "0",
                           "--stream-to", QString("127.0.0.1:%1").arg(port), "--flood", QString::number(frames),
                           "--rate", QString::number(rate), "--bins", "22800", "--channels", "2",
                           "--work-cycle", "0.005", "--step", "0.9", "--exit-when-done", "--exit-with-parent",
                           "--duration", "300"};
    const double t0 = now();
    sim.start(SONAR_SIM_PATH, args);
    SimRun r;
    if (!sim.waitForStarted(10000))
        return r;
    while (sim.state() != QProcess::NotRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        sim.waitForFinished(20);
    }
    r.seconds = now() - t0;
    const QString out = QString::fromUtf8(sim.readAllStandardOutput());
    const auto m = QRegularExpression("stream-done frames=(\\d+) packets=(\\d+)").match(out);
    if (m.hasMatch()) {
        r.frames = m.captured(1).toLongLong();
        r.packets = m.captured(2).toLongLong();
        r.ok = true;
    }
    return r;
}

void settle(const std::function<bool()>& done, double maxSeconds)
{
    const double end = now() + maxSeconds;
    while (!done() && now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double quiet = now() + 0.3;
    while (now() < quiet)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool pipelineTrial(int rate, double seconds)
{
    const long long frames = (long long)(rate * seconds) / kPacketsPerFrame;
    PacketRing* ring = new PacketRing(1016, 5000);
    InformationCenter* info = new InformationCenter;
    auto* proc = new Processing(ring, info);
    std::atomic<long long> pictures{0};
    QObject::connect(proc, &Processing::sigUpdatePixmap, proc, [&pictures](QImage, bool) { ++pictures; },
                     Qt::DirectConnection);
    auto* rx = new UdpReceiver(ring, "127.0.0.1", nullptr, 21000);
    std::atomic<int> port{0};
    QObject::connect(rx, &UdpReceiver::sig_rSonarDataPort, rx, [&port](QString p) { port = p.toInt(); },
                     Qt::DirectConnection);
    proc->start();
    rx->start();
    while (port.load() == 0)
        QThread::msleep(5);

    const double cpu0 = cpuSeconds();
    const SimRun sim = runSim(quint16(port.load()), rate, frames);
    settle([&] { return ring->pending(PacketRing::Processing) == 0; }, 5);
    const double cpu = cpuSeconds() - cpu0;
    const quint64 received = rx->receivedDatagrams();
    const quint64 written = ring->written();
    const quint64 lost = proc->lostPackets();
    const int perImage = proc->framesPerImage();
    rx->stop();
    proc->stop();

    const bool lossless = sim.ok && received == quint64(sim.packets) && written == quint64(sim.packets) && lost == 0;
    std::printf("pipeline rate %7d pps: sent %8lld in %5.2f s (%7.0f pps), ring %8llu, processing lost %6llu, "
                "pictures %5lld (x%d frames of %lld), cpu %5.1f%% of one core  %s\n",
                rate, sim.packets, sim.seconds, sim.packets / sim.seconds, (unsigned long long)written,
                (unsigned long long)lost, pictures.load(), perImage, sim.frames,
                100.0 * cpu / sim.seconds, lossless ? "LOSSLESS" : "LOSS");
    std::fflush(stdout);
    delete rx;
    delete proc;
    delete info;
    delete ring;
    return lossless;
}

bool plainTrial(int rate, double seconds)
{
    const long long frames = (long long)(rate * seconds) / kPacketsPerFrame;
    net::SocketHandle s = net::udpSocket();
    net::setReceiveBufferSize(s, UdpReceiver::kReceiveBufferBytes);
    net::setReceiveTimeout(s, UdpReceiver::kReceiveTimeoutMs);
    quint16 port = 0;
    for (quint16 p = 22000; p < 23000 && !port; ++p)
        if (net::bindTo(s, net::Endpoint::fromText("127.0.0.1", p)))
            port = p;
    std::atomic<bool> run{true};
    std::atomic<long long> count{0};
    std::thread t([&] {
        char buf[1016];
        while (run.load())
            if (net::receiveFrom(s, buf, sizeof buf) >= 0)
                count.fetch_add(1, std::memory_order_relaxed);
    });
    const double cpu0 = cpuSeconds();
    const SimRun sim = runSim(port, rate, frames);
    settle([&] { return count.load() >= sim.packets; }, 2);
    const double cpu = cpuSeconds() - cpu0;
    run = false;
    t.join();
    net::closeSocket(s);
    const bool lossless = sim.ok && count.load() == sim.packets;
    std::printf("plain    rate %7d pps: sent %8lld in %5.2f s (%7.0f pps), counted %8lld, cpu %5.1f%% of one core  %s\n",
                rate, sim.packets, sim.seconds, sim.packets / sim.seconds, count.load(), 100.0 * cpu / sim.seconds,
                lossless ? "LOSSLESS" : "LOSS");
    std::fflush(stdout);
    return lossless;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<QvForwardSDK::packageInfo>("packageInfo");
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    net::initialize();
    double seconds = 2.0;
    QList<int> rates{24000, 48000, 96000, 144000, 192000, 240000};
    const QStringList a = app.arguments();
    if (a.size() > 1)
        seconds = a[1].toDouble();
    if (a.size() > 2) {
        rates.clear();
        for (int i = 2; i < a.size(); ++i)
            rates << a[i].toInt();
    }
    int bestPipeline = 0, bestPlain = 0;
    for (int rate : rates) {
        if (pipelineTrial(rate, seconds))
            bestPipeline = rate;
        if (plainTrial(rate, seconds))
            bestPlain = rate;
    }
    std::printf("highest lossless rate: pipeline %d pps, plain receiver %d pps, ratio %.2f\n", bestPipeline,
                bestPlain, bestPlain ? double(bestPipeline) / bestPlain : 0.0);
    return 0;
}
