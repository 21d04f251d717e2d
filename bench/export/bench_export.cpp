// Speed and memory of sonar-export against a plain sequential read of the
// same recording, in the same run.
//
//   bench_export [--minutes N] [--dir FOLDER] [--keep]
//
// Writes a typical recording (50 pings/s, 2,280 bins, one channel; 10
// minutes unless --minutes says otherwise), reads it once plainly (1 MiB
// blocks, every record's header looked at), then runs the real sonar-export
// to NetCDF, NPZ, CSV and pictures, and prints for each: wall time, times
// faster than real time, time against the plain read, peak resident memory
// of the process and the output size. Targets: NetCDF and NPZ under 6 s for
// 10 minutes (100 x real time), CSV 20 x real time, peak RSS under 200 MiB.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PackageInfo.h"
#include "RecordValidity.h"
#include "RecordingIndex.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPingsPerSecond = 50;
constexpr int kBins = 2280;
constexpr int kRowsPerPacket = 380;                      // 760 payload bytes
// The division must come out even: bins past the last full packet would not be written. The
// ten-minute default gives 30,000 pings of 6 packets, so 180,000 records.
constexpr int kPackets = kBins / kRowsPerPacket;         // 6

// Echoes like a real sweep: speckle that fades with range, a bottom return
// and a few targets, different from ping to ping.
bool writeRecording(const QString& path, int minutes)
{
    // The generator's seed is fixed, so equal lengths give the same echoes in each run. On a short
    // write it closes the file and returns false, leaving the partial file in place.
    std::FILE* f = recording::openFile(path, "wb");
    if (!f)
        return false;
    std::mt19937 rng(7);
    std::vector<std::uint16_t> echo(kBins);
    std::vector<char> rec(recording::kRecordSize);
    const int pings = minutes * 60 * kPingsPerSecond;
    const std::int64_t start = 1767225600000;
    for (int i = 0; i < pings; ++i) {
        // At 0.9 degrees a ping the head needs 400 pings, or 8 s of recording, for a turn.
        const float bearing = std::fmod(0.9f * float(i), 360.0f);
        for (int t = 0; t < kBins; ++t) {
            const double fade = 6000.0 * std::exp(-double(t) / 500.0);
            // The factor runs from 0.5 to just under 1.5, so bin 0 lies between 3000 and about
            // 9000, while at bin 1000 the fade is down to about 812.
            double v = fade * (0.5 + double(rng() % 1000) / 1000.0);
            if (t > 1800 && t < 1830)
                v += 20000.0 + double(rng() % 4000);
            // Holds for 20 pings out of each 140, which puts an 18 degree wide target at every 126
            // degrees of travel.
            if ((i / 20) % 7 == 0 && t > 600 && t < 610)
                v += 30000.0;
            // Converting a double beyond 65535 to 16 bits is undefined, so the cap comes before
            // the cast. Present levels stay below it; it matters once an amplitude is raised.
            echo[std::size_t(t)] = std::uint16_t(std::min(65535.0, v));
        }
        for (int k = 0; k < kPackets; ++k) {
            packageInfo h;
            h.set_dataWidth(1);
            h.set_numPerRow(1);
            h.set_rowNumPerPack(kRowsPerPacket);
            h.set_packSerialNum(std::uint16_t(k));
            h.set_packNumPerFrame(kPackets);
            h.set_frameSerialNum(std::uint32_t(i + 1));
            h.set_deviceName("RS7214-A", 8);
            // The height is that of the whole ping, 2280, and is the same in all six packets; the
            // rows per packet above give the share of one.
            h.set_dataHeight(kBins);
            h.set_maxDist(50.0f);
            h.set_distReso(50.0f / kBins);
            // Folds 0..360 into -180..180: 270 becomes -90, while exactly 180 stays.
            h.set_direction(bearing > 180.0f ? bearing - 360.0f : bearing);
            h.set_horAngleReso(0.9f);
            h.set_trx25DDirectionAngle(0.9f);
            h.set_acousticVelocity(1500.0f);
            h.set_realFc(750000.0f);
            h.set_workCycle(0.02f);
            // Pings lie 20 ms apart, matching the work cycle of 0.02 s, and the packets of one
            // ping share a time. Widening i before the multiplication keeps long recordings from
            // overflowing an int.
            h.set_recordTime(start + std::int64_t(i) * 1000 / kPingsPerSecond);
            std::memcpy(rec.data(), h.bytes.data(), packageInfo::kSize);
            // The offset counts samples and the length counts bytes: packet 2 starts at bin 760
            // and copies 760 bytes.
            std::memcpy(rec.data() + packageInfo::kSize, echo.data() + k * kRowsPerPacket, kRowsPerPacket * 2);
            if (std::fwrite(rec.data(), 1, rec.size(), f) != rec.size()) {
                std::fclose(f);
                return false;
            }
        }
    }
    // Buffered data may reach the disk only here, so a full disk can first show in the result of
    // fclose.
    return std::fclose(f) == 0;
}

double plainRead(const QString& path, std::int64_t* validRecords)
{
    const auto t0 = Clock::now();
    std::FILE* f = recording::openFile(path, "rb");
    // A whole number of records, so none straddles two full blocks. An incomplete record at the
    // end of the file is not counted.
    std::vector<char> block(std::size_t(recording::kRecordSize) * 1032);
    std::int64_t valid = 0;
    std::size_t got;
    while (f && (got = std::fread(block.data(), 1, block.size(), f)) > 0)
        for (std::size_t r = 0; r + recording::kRecordSize <= got; r += recording::kRecordSize)
            valid += recording::validRecord(block.data() + r);
    if (f)
        std::fclose(f);
    *validRecords = valid;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Outcome {
    int status = -1;
    double seconds = 0.0;
    double rssMiB = 0.0;
};

Outcome runTool(const std::vector<std::string>& args)
{
    // execv wants writable, null-terminated pointers. They point into `tool` and `copy`, which
    // must therefore neither change nor go away before the child has started.
    std::vector<char*> argv;
    std::string tool = SONAR_EXPORT_PATH;
    argv.push_back(tool.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Outcome o;
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(tool.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the parent's buffered output and exit handlers,
        // which the child inherited; 127 then shows up as a failed run.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // Waiting with wait4 gives the usage of this one child; RUSAGE_CHILDREN would report the
    // largest peak of all children so far, hiding a smaller one after it.
    wait4(pid, &status, 0, &usage);
    o.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // An end by signal has no exit code and becomes -1, which also counts as failed.
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.rssMiB = double(usage.ru_maxrss) / 1024.0;   // KiB on Linux
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int minutes = 10;
    QString folder;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Without a value behind it the option falls through to the usage text. Zero, negative or
        // non-numeric values become 1 minute.
        if (a == "--minutes" && i + 1 < argc)
            minutes = std::max(1, std::atoi(argv[++i]));
        else if (a == "--dir" && i + 1 < argc)
            folder = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--keep")
            keep = true;
        else {
            std::fprintf(stderr, "usage: bench_export [--minutes N] [--dir FOLDER] [--keep]\n");
            return 2;
        }
    }
    QTemporaryDir scratch((folder.isEmpty() ? QDir::tempPath() : folder) + "/bench_export-XXXXXX");
    // Unless kept, the folder goes when `scratch` is destroyed, on the early return below too.
    scratch.setAutoRemove(!keep);
    const QString db = scratch.filePath(QStringLiteral("typical.DB"));
    std::printf("recording: %d min, %d pings/s, %d bins, one channel\n", minutes, kPingsPerSecond, kBins);
    if (!writeRecording(db, minutes)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(db));
        return 1;
    }
    const double realTime = minutes * 60.0;
    const double size = double(QFileInfo(db).size());
    std::printf("file: %.1f MiB in %s\n", size / 1048576.0, qPrintable(db));

    std::int64_t valid = 0;
    plainRead(db, &valid);   // warms the cache the same for everyone
    const double plain = plainRead(db, &valid);
    std::printf("\n%-10s %8s %10s %10s %9s %10s\n", "what", "seconds", "x realtime", "x plain", "RSS MiB", "out MiB");
    std::printf("%-10s %8.3f %10.0f %10s %9s %10s\n", "plain read", plain, realTime / plain, "1", "-", "-");
    struct Target {
        const char* name;
        const char* out;
        // Recording time over wall time: 100 allows 6 s for 10 minutes but 0.6 s for one. With 0
        // the speed check passes at any pace, leaving pictures bound by exit status and memory.
        double minRealTime;
    };
    int failures = 0;
    for (const Target& t : {Target{"netcdf", "out.nc", 100}, Target{"npz", "out.npz", 100}, Target{"csv", "out.csv", 20},
                            Target{"png", "pictures", 0}}) {
        const QString out = scratch.filePath(QString::fromLatin1(t.out));
        const Outcome o = runTool({db.toStdString(), "-o", out.toStdString(), "--format", t.name, "--quiet", "--force"});
        std::int64_t outBytes = 0;
        if (QFileInfo(out).isDir()) {
            for (const QFileInfo& e : QDir(out).entryInfoList(QDir::Files))
                outBytes += e.size();
        } else {
            outBytes = QFileInfo(out).size();
        }
        const bool ok = o.status == 0 && realTime / o.seconds >= t.minRealTime && o.rssMiB < 200.0;
        failures += ok ? 0 : 1;
        std::printf("%-10s %8.3f %10.0f %10.1f %9.1f %10.1f%s\n", t.name, o.seconds, realTime / o.seconds, o.seconds / plain,
                    o.rssMiB, double(outBytes) / 1048576.0, ok ? "" : (o.status != 0 ? "  FAILED" : "  BELOW TARGET"));
        // Removing each output before the next run keeps the disk space needed down to the
        // recording plus one export.
        if (!keep)
            QFileInfo(out).isDir() ? QDir(out).removeRecursively() : QFile::remove(out);
    }
    std::printf("\ntargets: netcdf and npz >= 100 x real time, csv >= 20 x, RSS < 200 MiB\n");
    return failures ? 1 : 0;
}
