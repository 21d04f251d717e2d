// Sector rendering: the shipped renderer against the per-pixel oracle of the
// tests, same batches, same run. Each "drawBatch" is tables check + paint +
// colour picture, as the processing loop does per batch.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstring>
#include <random>
#include <vector>

#include "Packets.h"
#include "RenderOracle.h"
#include "SectorRenderer.h"

using namespace testpackets;

namespace {

// Thread CPU time: other work on a shared machine does not count against either side.
double cpuNow()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Batch {
    std::vector<Ping> pings;
    std::vector<PingView> views;
};

// n consecutive pings of a turning head: 800 range bins, 50 m, step `step`.
Batch makeBatch(int n, bool sector, float step, float firstDirection)
{
    std::mt19937 rng(7);
    Batch b;
    float dir = firstDirection;
    for (int j = 0; j < n; ++j) {
        Ping p = ping(dir, step, 50.0f, 50.0f / 800.0f, 800, 1);
        p.h.set_blank(sector ? 2 : 1);
        p.h.set_doaFreq(sector ? 30.0f : 0.0f);
        p.h.set_doaFregValue(sector ? 150.0f : 0.0f);
        for (std::size_t s = 0; s < 800; ++s)
            p.setSample(s, std::uint16_t(rng() & 0xffff));
        b.pings.push_back(p);
        dir += step;
        if (dir > 180.0f)
            dir -= 360.0f;
    }
    b.views = views(b.pings);
    return b;
}

PictureSettings settings()
{
    PictureSettings s;
    s.targetGamma = 0.8;
    s.switchColor = 3;
    return s;
}

double oracleSeconds(const Batch& b, bool sector, int repeats)
{
    oracle::Tables t;
    oracle::buildTables(t, sector ? 30.0 : 0.0, sector ? 150.0 : 0.0);
    std::vector<std::uint16_t> acc(800 * 800, 0);
    const double start = cpuNow();
    for (int i = 0; i < repeats; ++i) {
        oracle::paint(t, b.views.data(), int(b.views.size()), acc);
        QImage img = oracle::picture(acc, settings());
        benchmark::DoNotOptimize(img.constBits());
    }
    return (cpuNow() - start) / repeats;
}

void BM_DrawBatch(benchmark::State& state)
{
    const int n = int(state.range(0));
    const bool sector = state.range(1) != 0;
    const Batch b = makeBatch(n, sector, 0.9f, sector ? 40.0f : -10.0f);

    SectorRenderer r;
    r.ensureTablesFor(b.pings[0].h);
    // Same pixels as the oracle, checked once.
    {
        oracle::Tables t;
        oracle::buildTables(t, sector ? 30.0 : 0.0, sector ? 150.0 : 0.0);
        std::vector<std::uint16_t> acc(800 * 800, 0);
        oracle::paint(t, b.views.data(), n, acc);
        r.paint(b.views.data(), n);
        if (std::memcmp(acc.data(), r.accumulation(), acc.size() * 2) != 0
            || r.picture(settings()) != oracle::picture(acc, settings())) {
            state.SkipWithError("renderer and oracle differ");
            return;
        }
    }
    const double oracle = oracleSeconds(b, sector, 3);

    double spent = 0;
    std::int64_t iterations = 0;
    for (auto _ : state) {
        const double t0 = cpuNow();
        {
            r.ensureTablesFor(b.pings[0].h);
            r.paint(b.views.data(), n);
            QImage img = r.picture(settings());
            benchmark::DoNotOptimize(img.constBits());
        }
        spent += cpuNow() - t0;
        ++iterations;
    }
    state.counters["oracle_ms"] = oracle * 1e3;
    state.counters["times_faster"] = oracle / (spent / double(iterations));
}
BENCHMARK(BM_DrawBatch)
    ->ArgNames({"pings", "sector"})
    ->Args({1, 0})->Args({5, 0})->Args({20, 0})
    ->Args({1, 1})->Args({5, 1})->Args({20, 1})
    ->Unit(benchmark::kMillisecond);

// The head's fastest stream as the live display gets it: 200 pings a second
// of 22,500 bins on two channels at 0.9 degree steps, 20 pings a picture, at
// the picture size of a 1110 x 800 window, echoes kept for zooming. Each
// batch paints a new part of the turn, as in a live run.
void liveBatch(benchmark::State& state, bool northUp)
{
    constexpr int kTurn = 400;
    constexpr int kPerPicture = 20;
    constexpr std::uint32_t kBins = 22500;
    std::mt19937 rng(5);
    std::vector<Ping> pings;
    pings.reserve(kTurn);
    for (int j = 0; j < kTurn; ++j) {
        Ping p = ping(float(-180.0 + 0.9 * j), 0.9f, 50.0f, 50.0f / float(kBins), kBins, 2);
        p.data.resize(std::size_t(kBins) * 4);
        for (auto& b : p.data)
            b = static_cast<unsigned char>(rng());
        pings.push_back(p);
    }
    std::vector<PingView> all = views(pings);
    if (northUp) {
        // A vehicle turning slowly: every ping its own heading.
        for (int j = 0; j < kTurn; ++j)
            all[std::size_t(j)].bearingOffset = 37.0 + 0.05 * j;
    }
    SectorRenderer r;
    r.setKeepEchoes(true);
    PictureView view;
    view.side = int(state.range(0));
    r.setView(view);
    std::vector<QImage> shown;   // the display holds the picture before the newest
    int at = 0;
    for (auto _ : state) {
        r.paint(all.data() + at, kPerPicture);
        shown.push_back(r.picture(settings()));
        if (shown.size() > 1)
            shown.erase(shown.begin());
        at = (at + kPerPicture) % kTurn;
    }
    state.counters["pictures_per_s_of_one_core"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_LiveBatch(benchmark::State& state) { liveBatch(state, false); }
void BM_LiveBatchNorthUp(benchmark::State& state) { liveBatch(state, true); }
BENCHMARK(BM_LiveBatch)->ArgName("side")->Arg(700)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveBatchNorthUp)->ArgName("side")->Arg(700)->Unit(benchmark::kMillisecond);

// Half a turn at 0.1 degree as one batch (a goto's pre-roll).
void BM_HalfTurn(benchmark::State& state)
{
    const Batch b = makeBatch(1800, false, 0.1f, -90.0f);
    SectorRenderer r;
    for (auto _ : state) {
        r.paint(b.views.data(), 1800);
        QImage img = r.picture(settings());
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_HalfTurn)->Unit(benchmark::kMillisecond);

// Parts of a batch on their own.
void BM_PictureOnly(benchmark::State& state)
{
    SectorRenderer r;
    r.picture(settings());
    for (auto _ : state) {
        QImage img = r.picture(settings());
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_PictureOnly)->Unit(benchmark::kMillisecond);

void BM_SectorTables(benchmark::State& state)
{
    SectorRenderer r;
    double a = 10;
    for (auto _ : state) {
        r.buildPolarTables(a, a + 120);   // a new range every time
        a = a > 100 ? 10 : a + 1;
    }
}
BENCHMARK(BM_SectorTables)->Unit(benchmark::kMillisecond);

// A zoom or pan step: the kept echoes of a full turn painted again into a
// new view, then coloured. Against the per-pixel rule over the same stored
// rows (each device pixel to its bearing and bin, then the newest row whose
// wedge holds it), measured once in the same run.
//   args: pings of the turn, range bins, picture side (device pixels)
void BM_ViewStep(benchmark::State& state)
{
    const int n = int(state.range(0));
    const int bins = int(state.range(1));
    const int side = int(state.range(2));
    const float step = 360.0f / float(n);
    SectorRenderer r;
    r.setKeepEchoes(true);
    {
        std::mt19937 rng(3);
        Ping p = ping(0.0f, step, 50.0f, 50.0f / float(bins), std::uint32_t(bins), 1);
        for (int j = 0; j < n; ++j) {
            p.h.set_direction(float(-180.0 + double(step) * j));
            for (int t = 0; t < bins; ++t)
                p.setSample(std::size_t(t), std::uint16_t(rng() & 0xffff));
            const PingView v = p.view();
            r.paint(&v, 1);
        }
    }
    // Two views a pan step apart, zoomed 4 on the upper right.
    PictureView a;
    a.side = side;
    a.zoom = 4.0;
    a.centreX = 0.30;
    a.centreY = 0.25;
    PictureView b = a;
    b.centreX = 0.31;

    // The reference's best of three, so a busy moment of the machine does
    // not flatter the ratio.
    double reference = 0;
    for (int run = 0; run < 3; ++run) {
        oracle::Tables t;
        std::vector<std::uint16_t> acc(std::size_t(side) * std::size_t(side), 0);
        const auto rows = r.echoes()->rowsOldestFirst();
        const double t0 = cpuNow();
        oracle::buildTables(t, 0, 0, a);
        oracle::paintRows(t, rows, acc);
        QImage img = oracle::picture(acc, settings());
        const double spentHere = cpuNow() - t0;
        reference = run == 0 ? spentHere : std::min(reference, spentHere);
        if (run == 0) {
            r.setView(a);
            if (img != r.picture(settings())) {
                state.SkipWithError("renderer and per-pixel rule differ");
                return;
            }
        }
    }

    double spent = 0;
    std::int64_t iterations = 0;
    bool flip = false;
    for (auto _ : state) {
        const double t0 = cpuNow();
        r.setView(flip ? a : b);
        QImage img = r.picture(settings());
        benchmark::DoNotOptimize(img.constBits());
        spent += cpuNow() - t0;
        ++iterations;
        flip = !flip;
    }
    state.counters["reference_ms"] = reference * 1e3;
    state.counters["times_faster"] = reference / (spent / double(iterations));
}
BENCHMARK(BM_ViewStep)
    ->ArgNames({"pings", "bins", "side"})
    ->Args({400, 2280, 700})->Args({1600, 22528, 700})
    ->Args({400, 2280, 1400})->Args({1600, 22528, 1400})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
