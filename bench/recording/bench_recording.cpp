// Speed of the recording side:
//  - BM_Recorder: packets per second through ring and recorder into a file,
//    paced like a UDP stream (bursts each millisecond); "lost" must stay 0.
//    Rate 0 floods the ring as fast as memcpy allows: the recorder's ceiling.
//  - BM_ConversionVsEncoder: video frames per second of a whole conversion
//    (set-up included, "setup_ms") against cv::VideoWriter alone writing the
//    same 800 x 800 pictures, rendered beforehand, in the same run (counter
//    "ratio", target >= 0.8).
//  - BM_IndexBuild: header-only index of a 256 MiB recording from a warm
//    cache (counter "s_per_GiB").
#include <benchmark/benchmark.h>

#include "RecordingFixture.h"

#include "DbToMp4.h"
#include "FileSave.h"
#include "FrameAssembler.h"
#include "Globals.h"
#include "InformationCenter.h"
#include "Mp4Film.h"
#include "PacketRing.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

using Clock = std::chrono::steady_clock;

namespace {

QTemporaryDir& scratch()
{
    static QTemporaryDir dir(QDir::tempPath() + "/bench_recording-XXXXXX");
    return dir;
}

// Frames with echoes that change from ping to ping, like a real sweep.
QByteArray speckledFrames(int frames, int packets, float workCycle, std::uint32_t seed = 1)
{
    QByteArray out;
    out.reserve(frames * packets * recording::kRecordSize);
    std::uint32_t rng = seed;
    fixture::FrameSpec f;
    f.packets = packets;
    f.workCycle = workCycle;
    for (int i = 0; i < frames; ++i) {
        f.serial = std::uint32_t(i + 1);
        f.direction = float(std::fmod(i * 1.2, 360.0));
        f.step = 1.2f;
        for (int k = 0; k < packets; ++k) {
            QByteArray p = fixture::packet(f, k);
            auto* s = reinterpret_cast<unsigned char*>(p.data()) + 256;
            for (int j = 0; j < 380; ++j) {
                rng = rng * 1664525u + 1013904223u;
                const int bin = (k * 380 + j) * 2 / packets;
                int v = 6000 + int(rng >> 20) * 4 + (bin > 400 && bin < 460 ? 30000 : 0)
                        + ((i / 40) % 3 == 0 && bin > 200 && bin < 230 ? 20000 : 0);
                le::write<std::uint16_t>(s, std::size_t(j) * 2, std::uint16_t(std::min(v, 65535)));
            }
            out += p;
        }
    }
    return out;
}

void BM_Recorder(benchmark::State& state)
{
    const int rate = int(state.range(0));
    const bool pro = state.range(1) != 0;
    const int perFrame = int(state.range(2));
    // Pings of perFrame packets whose cycle matches the rate (the film thins
    // its pictures by the cycle); 40 packets at 24000/s is the head's fastest
    // stream. Short pings at that rate overload the film, which must then
    // leave pictures out rather than lose packets.
    const float cycle = rate > 0 ? float(perFrame) / float(rate) : 0.005f;
    const QByteArray frames = speckledFrames(200, perFrame, perFrame >= 40 ? cycle : 0.005f);
    const int total = frames.size() / recording::kRecordSize;

    for (auto _ : state) {
        PacketRing* ring = new PacketRing(kSonarPacketLength, kRingSlotCount);
        InformationCenter* info = new InformationCenter;
        info->setM_userStatus(pro ? InformationCenter::UserStatus::Pro : InformationCenter::UserStatus::Lite);
        FileSave* rec = new FileSave(ring, info);
        const QString path = scratch().filePath("rec.DB");
        ring->write(frames.constData(), recording::kRecordSize);
        emit info->sigSaveFile(QUrl::fromLocalFile(path).toString());
        while (ring->pending(PacketRing::Recorder) != 0)
            std::this_thread::sleep_for(std::chrono::microseconds(100));

        const double seconds = 1.0;
        const auto start = Clock::now();
        std::int64_t sent = 0;
        int next = 0;
        if (rate == 0) {
            const std::int64_t packets = 400000;
            for (; sent < packets; ++sent) {
                ring->write(frames.constData() + std::size_t(next) * recording::kRecordSize, recording::kRecordSize);
                next = (next + 1) % total;
            }
        } else {
            // Bursts once a millisecond, as datagrams arrive from the kernel.
            const int perMs = rate / 1000;
            for (int ms = 0; ms < int(seconds * 1000); ++ms) {
                for (int i = 0; i < perMs; ++i, ++sent) {
                    ring->write(frames.constData() + std::size_t(next) * recording::kRecordSize, recording::kRecordSize);
                    next = (next + 1) % total;
                }
                std::this_thread::sleep_until(start + std::chrono::milliseconds(ms + 1));
            }
        }
        const auto sentAt = Clock::now();
        while (ring->pending(PacketRing::Recorder) != 0)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double sendTime = std::chrono::duration<double>(sentAt - start).count();
        emit info->sigStopSaveFile();
        state.SetIterationTime(elapsed);
        state.counters["offered_pps"] = double(sent) / sendTime;
        state.counters["recorded_pps"] = double(rec->recordedPackets()) / elapsed;
        state.counters["lost"] = double(rec->lostPackets());
        state.counters["film_images"] = double(rec->film().imagesWritten());
        state.counters["film_skipped"] = double(rec->film().imagesSkipped());
        delete rec;
        delete info;
        delete ring;
    }
}
BENCHMARK(BM_Recorder)
    ->ArgNames({"pps", "pro", "ppf"})
    ->Args({24000, 0, 40})
    ->Args({24000, 1, 40})
    ->Args({48000, 1, 40})
    ->Args({24000, 1, 8})
    ->Args({100000, 0, 40})
    ->Args({200000, 0, 40})
    ->Args({0, 0, 40})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_ConversionVsEncoder(benchmark::State& state)
{
    const int pictures = int(state.range(0));
    const QString db = scratch().filePath("conv.DB");
    fixture::writeFile(db, speckledFrames(pictures, 2, 0.1f));   // one picture per frame

    // The very pictures the conversion writes, rendered and masked
    // beforehand, for the encoder alone (1.9 MB each).
    std::vector<cv::Mat> prepared;
    {
        SectorRenderer renderer;
        FrameAssembler assembler;
        const QByteArray bytes = fixture::readFile(db);
        std::vector<unsigned char> data(FrameAssembler::maxFrameBytes());
        packageInfo header;
        const SectorMask mask = SectorMask::build(800, 800, 360.0);
        for (int off = 0; off < bytes.size(); off += recording::kRecordSize) {
            if (assembler.push(bytes.constData() + off) != FrameAssembler::Completed)
                continue;
            const std::size_t n = assembler.takeFrame(header.bytes.data(), data.data());
            PingView ping{&header, data.data(), n};
            renderer.paint(&ping, 1);
            const QImage pic = renderer.picture(PictureSettings());
            cv::Mat m(800, 800, CV_8UC3);
            mask.apply(pic, mp4::kBackground, m.data);
            prepared.push_back(m);
        }
    }

    for (auto _ : state) {
        const auto t0 = Clock::now();
        DbToMp4 conversion;
        conversion.setOutputPath(scratch().filePath("conv.mp4"));
        conversion.start({db});
        const double setup = std::chrono::duration<double>(Clock::now() - t0).count();
        conversion.runToEnd();
        const double conv = std::chrono::duration<double>(Clock::now() - t0).count();
        const double convFrames = double(conversion.videoFrames());

        const auto t1 = Clock::now();
        {
            cv::VideoWriter w(scratch().filePath("enc.mp4").toStdString(), cv::CAP_FFMPEG,
                              cv::VideoWriter::fourcc('m', 'p', '4', 'v'), 30.0, cv::Size(800, 800), true);
            for (std::int64_t i = 0; i < conversion.videoFrames(); ++i)
                w.write(prepared[std::size_t(i) % prepared.size()]);
        }
        const double enc = std::chrono::duration<double>(Clock::now() - t1).count();
        state.SetIterationTime(conv);
        state.counters["frames"] = convFrames;
        state.counters["setup_ms"] = setup * 1000.0;
        state.counters["conversion_fps"] = convFrames / conv;
        state.counters["encoder_fps"] = convFrames / enc;
        state.counters["ratio"] = (convFrames / conv) / (convFrames / enc);
    }
}
BENCHMARK(BM_ConversionVsEncoder)->Arg(300)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_IndexBuild(benchmark::State& state)
{
    const qint64 bytes = state.range(0) << 20;
    const QString path = scratch().filePath("index.DB");
    {
        const QByteArray block = speckledFrames(1000, 8, 0.02f);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // Frame numbers must change from block to block for the index to see frames.
        for (qint64 written = 0, n = 0; written < bytes; written += block.size(), ++n) {
            QByteArray b = block;
            for (int off = 0; off < b.size(); off += recording::kRecordSize)
                le::write<std::uint32_t>(reinterpret_cast<unsigned char*>(b.data()) + off, 20,
                                         std::uint32_t(n * 1000 + off / (8 * recording::kRecordSize)));
            f.write(b);
        }
    }
    recording::RecordingIndex warm;
    warm.build(path);   // bring the file into the page cache
    const double size = double(QFileInfo(path).size());
    for (auto _ : state) {
        recording::RecordingIndex index;
        const auto t0 = Clock::now();
        index.build(path);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(s);
        state.counters["frames"] = double(index.frameCount());
        state.counters["s_per_GiB"] = s / (size / double(1 << 30));
    }
    QFile::remove(path);
}
BENCHMARK(BM_IndexBuild)->Arg(256)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
