// Flood driver for the live data path (not a test).
//
// The simulated head synthesises its scene per ping, which on this machine
// tops out well below the rates to test, so the driver first captures a
// stream of the simulated head (its largest pings: 119 packets per frame) and
// then replays that capture, looping, from a separate sender process paced at
// the set packet rates, to the live receiver on loopback. Per rate it reports
// whether every packet reached the ring and the processing loop, the pictures
// drawn and the CPU this process (receiver + processing) used; for the same
// rates it measures a plain receiver that only counts datagrams. The recorder
// reads the same ring as a second reader, writing a recording (and its film)
// into a temporary folder, as it does while the operator records.
//
// --busy N keeps N threads of normal priority spinning beside the pipeline
// for every trial: an operator's PC is never quiet. A probe thread that naps
// 1 ms reports the longest it was kept from running, the pause the ring and
// the socket's buffer must absorb.
//
//   datapath_flood [--busy N] [seconds-per-trial] [rate ...]
//   datapath_flood --send PORT RATE PACKETS CAPTURE   (sender mode, used internally)
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <functional>
#include <thread>
#include <vector>

#include "FileSave.h"
#include "FloodOptions.h"
#include "Globals.h"
#include "InformationCenter.h"
#include "PacketRing.h"
#include "Processing.h"
#include "SocketLayer.h"
#include "UdpReceiver.h"

namespace {

constexpr int kPacketLength = 1016;
constexpr int kPacketsPerFrame = 119;   // 22,528 bins x 2 channels x 2 bytes = 90,112 bytes
constexpr int kCaptureFrames = 120;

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

struct Receiver {
    net::SocketHandle s = net::udpSocket();
    quint16 port = 0;
    explicit Receiver(quint16 from)
    {
        net::setReceiveBufferSize(s, UdpReceiver::kReceiveBufferBytes);
        net::setReceiveTimeout(s, UdpReceiver::kReceiveTimeoutMs);
        for (quint32 p = from; p < 65535u && !port; ++p)
            if (net::bindTo(s, net::Endpoint::fromText("127.0.0.1", quint16(p))))
                port = quint16(p);
    }
    ~Receiver() { net::closeSocket(s); }
};

// Captures kCaptureFrames of the simulated head's largest pings.
bool capture(const QString& file)
{
    Receiver rx(23000);
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(SONAR_SIM_PATH,
              {"--bind", "127.0.0.1", "--discovery-port", "0", "--command-port", "0", "--stream-to",
               QString("127.0.0.1:%1").arg(rx.port), "--flood", QString::number(kCaptureFrames), "--rate", "5000",
               "--bins", "22528", "--channels", "2", "--work-cycle", "0.005", "--step", "0.9",
               "--exit-when-done", "--exit-with-parent", "--duration", "120"});
    if (!sim.waitForStarted(10000))
        return false;
    QByteArray all;
    std::vector<char> buf(kPacketLength);
    const long long want = (long long)kCaptureFrames * kPacketsPerFrame;
    const double end = now() + 60;
    while (all.size() / kPacketLength < want && now() < end) {
        bool truncated = false;
        const int n = net::receiveFrom(rx.s, buf.data(), kPacketLength, nullptr, &truncated);
        if (n == kPacketLength && !truncated)
            all.append(buf.data(), kPacketLength);
    }
    sim.waitForFinished(10000);
    QFile f(file);
    if (all.size() / kPacketLength != want || !f.open(QIODevice::WriteOnly))
        return false;
    f.write(all);
    return true;
}

// Sender mode: PACKETS datagrams from the looping capture, paced in 1 ms steps.
int sendMode(quint16 port, int rate, long long packets, const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray cap = f.readAll();
    const long long count = cap.size() / kPacketLength;
    net::SocketHandle s = net::udpSocket();
    const auto to = net::Endpoint::fromText("127.0.0.1", port);
    const double t0 = now();
    long long sent = 0;
    while (sent < packets) {
        const long long due = std::min(packets, (long long)((now() - t0) * rate) + 1);
        while (sent < due) {
            const char* p = cap.constData() + (sent % count) * kPacketLength;
            if (net::sendTo(s, p, kPacketLength, to) == kPacketLength)
                ++sent;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    std::printf("%lld %.6f\n", sent, now() - t0);
    net::closeSocket(s);
    return 0;
}

// Threads that keep the cores busy, and a probe of how long a thread that
// naps is kept waiting for a core meanwhile.
class Load {
public:
    explicit Load(int spinners)
    {
        for (int i = 0; i < spinners; ++i)
            m_threads.emplace_back([this] {
                volatile unsigned long x = 0;
                while (m_run.load(std::memory_order_relaxed))
                    x = x + 1;
            });
        m_threads.emplace_back([this] {
            while (m_run.load(std::memory_order_relaxed)) {
                const double t0 = now();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const double late = now() - t0 - 0.001;
                if (late > m_worstPause.load())
                    m_worstPause.store(late);
            }
        });
    }
    ~Load()
    {
        m_run = false;
        for (std::thread& t : m_threads)
            t.join();
    }
    // CPU the load's own threads used, to take out of the process's figure.
    double cpuSeconds()
    {
        double total = 0;
        for (std::thread& t : m_threads) {
            clockid_t id;
            timespec ts{};
            if (pthread_getcpuclockid(t.native_handle(), &id) == 0 && clock_gettime(id, &ts) == 0)
                total += double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
        }
        return total;
    }
    // The longest a 1 ms nap overran since the last call, in milliseconds.
    double takeWorstPauseMs() { return 1000.0 * m_worstPause.exchange(0.0); }

private:
    std::atomic<bool> m_run{true};
    std::atomic<double> m_worstPause{0.0};
    std::vector<std::thread> m_threads;
};

struct SendRun {
    long long packets = 0;
    double seconds = 0;
};

SendRun runSender(quint16 port, int rate, long long packets, const QString& file)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(),
            {"--send", QString::number(port), QString::number(rate), QString::number(packets), file});
    SendRun r;
    if (!p.waitForStarted(10000))
        return r;
    // Block here: a polling wait would take CPU from the path being measured.
    p.waitForFinished(-1);
    const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(' ');
    if (out.size() == 2) {
        r.packets = out[0].toLongLong();
        r.seconds = out[1].toDouble();
    }
    return r;
}

void settle(const std::function<bool()>& done, double maxSeconds)
{
    const double end = now() + maxSeconds;
    while (!done() && now() < end)
        QThread::msleep(5);
    QThread::msleep(200);
    QCoreApplication::processEvents();   // the model's queued updates
}

bool pipelineTrial(int rate, double seconds, const QString& file, Load& load)
{
    const long long frames = (long long)(rate * seconds) / kPacketsPerFrame;
    const long long packets = frames * kPacketsPerFrame;
    PacketRing* ring = new PacketRing(kPacketLength, kRingSlotCount);
    InformationCenter* info = new InformationCenter;
    auto* proc = new Processing(ring, info);
    QTemporaryDir recordingDir;
    auto* recorder = new FileSave(ring, info);
    const bool recording = recorder->beginRecording(recordingDir.filePath("flood.DB"));
    if (recording)
        recorder->start();
    else
        std::fprintf(stderr, "the recorder could not open its file in %s\n", qPrintable(recordingDir.path()));
    // Pictures drawn by the worker (the display takes only the newest of them).
    std::atomic<long long> pictures{0};
    auto* rx = new UdpReceiver(ring, "127.0.0.1", nullptr, 21000);
    std::atomic<int> port{0};
    QObject::connect(rx, &UdpReceiver::sig_rSonarDataPort, rx, [&port](QString p) { port = p.toInt(); },
                     Qt::DirectConnection);
    proc->start();
    rx->start();
    while (port.load() == 0)
        QThread::msleep(5);

    load.takeWorstPauseMs();
    const double cpu0 = cpuSeconds() - load.cpuSeconds();
    const SendRun send = runSender(quint16(port.load()), rate, packets, file);
    settle([&] {
        return ring->written() >= quint64(send.packets) && ring->pending(PacketRing::Processing) == 0
               && (!recording || ring->pending(PacketRing::Recorder) == 0);
    }, 5);
    const double cpu = cpuSeconds() - load.cpuSeconds() - cpu0;
    const double worstPause = load.takeWorstPauseMs();
    const quint64 written = ring->written();
    const quint64 lost = proc->lostPackets();
    const int perImage = proc->framesPerImage();
    rx->stop();
    proc->stop();
    recorder->stop();
    pictures = (long long)proc->picturesPresented();
    const quint64 recorderLost = recorder->lostPackets();
    const quint64 filmLost = recorder->filmLostPackets();
    const long long recorded = recorder->recordedPackets();

    // The first batch carries a new scan range and is not drawn.
    const long long picturesDue = frames / perImage - 1;
    const bool allFrames = pictures.load() >= picturesDue;
    const bool recorderWhole = recording && recorderLost == 0 && recorded == (long long)written;
    const bool lossless =
        flood::lossless(packets, send.packets, (long long)written) && lost == 0 && allFrames && recorderWhole;
    std::printf("pipeline %7d pps: sent %8lld in %5.2f s (%7.0f pps), ring %8llu, lost by processing %5llu, "
                "by the recorder %5llu (recorded %8lld), by its film %5llu, pictures %4lld of %lld due (x%d), cpu %5.1f%% of one core, "
                "longest pause %5.1f ms  %s\n",
                rate, send.packets, send.seconds, send.packets / send.seconds, (unsigned long long)written,
                (unsigned long long)lost, (unsigned long long)recorderLost, recorded, (unsigned long long)filmLost, pictures.load(), picturesDue,
                perImage, 100.0 * cpu / send.seconds, worstPause, lossless ? "LOSSLESS" : "LOSS");
    std::fflush(stdout);
    delete recorder;
    delete rx;
    delete proc;
    delete info;
    delete ring;
    return lossless;
}

bool plainTrial(int rate, double seconds, const QString& file, Load& load)
{
    const long long packets = (long long)(rate * seconds) / kPacketsPerFrame * kPacketsPerFrame;
    Receiver rx(22000);
    std::atomic<bool> run{true};
    std::atomic<long long> count{0};
    std::thread t([&] {
        char buf[kPacketLength];
        while (run.load())
            if (net::receiveFrom(rx.s, buf, sizeof buf) >= 0)
                count.fetch_add(1, std::memory_order_relaxed);
    });
    load.takeWorstPauseMs();
    const double cpu0 = cpuSeconds() - load.cpuSeconds();
    const SendRun send = runSender(rx.port, rate, packets, file);
    settle([&] { return count.load() >= send.packets; }, 2);
    const double cpu = cpuSeconds() - load.cpuSeconds() - cpu0;
    run = false;
    t.join();
    const bool lossless = flood::lossless(packets, send.packets, count.load());
    std::printf("plain    %7d pps: sent %8lld in %5.2f s (%7.0f pps), counted %8lld, cpu %5.1f%% of one core  %s\n",
                rate, send.packets, send.seconds, send.packets / send.seconds, count.load(),
                100.0 * cpu / send.seconds, lossless ? "LOSSLESS" : "LOSS");
    std::fflush(stdout);
    return lossless;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    net::initialize();
    const QStringList a = app.arguments();
    if (a.size() == 6 && a[1] == "--send")
        return sendMode(quint16(a[2].toUInt()), a[3].toInt(), a[4].toLongLong(), a[5]);

    qRegisterMetaType<QvForwardSDK::packageInfo>("packageInfo");
    const flood::Options options = flood::parse(a.mid(1));
    if (options.help) {
        std::fputs(flood::kUsage, stdout);
        return 0;
    }
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "datapath_flood: %s\n%s", qPrintable(options.error), flood::kUsage);
        return 2;
    }
    const double seconds = options.seconds;
    const QList<int> rates = options.rates;
    QTemporaryDir dir;
    const QString file = dir.filePath("capture.bin");
    if (!capture(file)) {
        std::fprintf(stderr, "could not capture the simulated head's stream\n");
        return 1;
    }
    Load load(options.busyThreads);
    if (options.busyThreads)
        std::printf("%d threads spin beside every trial\n", options.busyThreads);
    int bestPipeline = 0, bestPlain = 0;
    for (int rate : rates) {
        if (pipelineTrial(rate, seconds, file, load))
            bestPipeline = rate;
        if (plainTrial(rate, seconds, file, load))
            bestPlain = rate;
    }
    std::printf("highest lossless rate: pipeline %d pps, plain receiver %d pps, ratio %.2f\n", bestPipeline,
                bestPlain, bestPlain ? double(bestPipeline) / bestPlain : 0.0);
    return 0;
}
