/*
 * Computes what the simulated sonar hears from a fixed underwater scene of point targets, walls
 * and a noisy seabed around the origin. configure sets the parameters and drops the rows kept so
 * far; row computes the echoes of one bearing when first asked and keeps them if the rows are
 * short enough. ping multiplies such a row by random speckle, while clean returns a single bin
 * without it. The cache and scratch row change without a lock, so calls on one Scene must not
 * overlap.
 */
#include "Scene.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;
constexpr double kAbsorption = 0.05;        // dB per metre, one way
constexpr double kTrueSoundSpeed = 1500.0;  // the water's real sound speed
constexpr double kBeamSigma = 0.6 * kDeg;   // horizontal beam spread
// Rows up to the head's longest ping are kept once computed (the bearings a
// scan visits: at 0.9 degree steps and 22,528 bins about 18 MB), so the
// fastest streams are not held back by the scene's arithmetic after a turn.
constexpr int kMaxCachedBins = 22528;

struct PointTarget {
    double x, y, strengthDb, size;
};

struct Segment {
    double x1, y1, x2, y2, strengthDb, width, shadow;
};

PointTarget polarTarget(double bearing, double range, double db, double size)
{
    // x points east and y north, with bearings clockwise from north: bearing 90 at 10 m gives x =
    // 10, y = 0.
    return {range * std::sin(bearing * kDeg), range * std::cos(bearing * kDeg), db, size};
}

const std::vector<PointTarget>& targets()
{
    static const std::vector<PointTarget> t{
        polarTarget(43.5, 18, 8, 0.5),
        polarTarget(45.0, 21, 8, 0.5),
        polarTarget(46.5, 24, 8, 0.5),
        polarTarget(200, 30, 10, 0.6),
        polarTarget(300, 12, 2, 0.4),
        polarTarget(120, 90, 12, 1.0),
    };
    return t;
}

const std::vector<Segment>& segments()
{
    static const std::vector<Segment> s = [] {
        std::vector<Segment> v;
        v.push_back({-30, 8, -8, 38, 0, 0.35, 3});            // pipeline
        v.push_back({-70, -60, 40, -60, 2, 0.5, 200});       // quay wall
        // Wreck: a 14 x 5 m outline turned by 30 degrees around bearing 132, 30 m.
        const double cx = 30 * std::sin(132 * kDeg), cy = 30 * std::cos(132 * kDeg);
        const double c = std::cos(30 * kDeg), sn = std::sin(30 * kDeg);
        const double hx[4] = {-7, 7, 7, -7}, hy[4] = {-2.5, -2.5, 2.5, 2.5};
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) % 4;
            v.push_back({cx + hx[i] * c - hy[i] * sn, cy + hx[i] * sn + hy[i] * c,
                         cx + hx[j] * c - hy[j] * sn, cy + hx[j] * sn + hy[j] * c, -2, 0.3, 6});
        }
        return v;
    }();
    return s;
}

std::uint32_t hash2(int x, int y)
{
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u ^ static_cast<std::uint32_t>(y) * 0xd8163841u;
    h ^= h >> 13;
    h *= 0x85ebca6bu;
    h ^= h >> 16;
    return h;
}

// Smooth lattice noise in 0..1.
double valueNoise(double x, double y)
{
    // floor and not a cast picks the cell: -0.5 falls in cell -1 with fraction 0.5, where a cast
    // would give cell 0 and a negative fraction.
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const double tx = x - fx, ty = y - fy;
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    auto v = [](std::uint32_t h) { return (h & 0xFFFFFF) / double(0xFFFFFF); };
    const double a = v(hash2(ix, iy)), b = v(hash2(ix + 1, iy));
    const double c = v(hash2(ix, iy + 1)), d = v(hash2(ix + 1, iy + 1));
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Seabed backscatter in dB at a world position.
double seabedDb(double x, double y)
{
    double db = -16.0;
    db += 9.0 * (valueNoise(x / 7.0, y / 7.0) - 0.5);
    db += 5.0 * (valueNoise(x / 1.8 + 17.0, y / 1.8 + 5.0) - 0.5);
    if (x < 0 && y < 0)   // sand ripples in the lower left
        db += 2.5 * std::sin(2 * kPi * (0.8 * x + 0.6 * y) / 2.5);
    const double rx = x - 10, ry = y - 35;   // a rocky patch up and slightly right
    const double rr = rx * rx + ry * ry;
    if (rr < 36)
        db += 6.0 * (1 - rr / 36) * valueNoise(x / 0.7 + 3, y / 0.7 + 9);
    return db;
}

double smoothstep(double a, double b, double v)
{
    const double t = std::clamp((v - a) / (b - a), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

double pulseLength(std::uint8_t sigMode)
{
    switch (sigMode) {
    case 1: return 0.30;   // Cw30: long pulse, smeared echoes
    case 5: return 0.08;   // Cw10: short pulse
    case 6: return 0.08;   // Chirp: short and quieter
    default: return 0.15;  // Auto
    }
}

} // namespace

bool SceneParams::operator==(const SceneParams& o) const
{
    // Decides whether cached rows stay valid, so it must compare each parameter that computeRow
    // uses; one left out would let configure keep stale rows.
    return range == o.range && bins == o.bins && soundSpeed == o.soundSpeed && power == o.power &&
           sigMode == o.sigMode && brightness == o.brightness && tvgA == o.tvgA && tvgB == o.tvgB && tvgC == o.tvgC;
}

Scene::Scene()
{
    // Rayleigh-distributed amplitude factors with mean 1, clipped at 3.5.
    m_speckle.resize(65536);
    std::uint64_t s = 0x9E3779B97F4A7C15ull;
    const double sigma = std::sqrt(2.0 / kPi);
    for (auto& f : m_speckle) {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        const double u = ((s * 0x2545F4914F6CDD1Dull) >> 11) * (1.0 / 9007199254740992.0);
        // 1 - u lies in (0, 1], so the logarithm stays finite. The table is fixed point with 8
        // fraction bits: 1.0 becomes 256 and the clip at 3.5 becomes 896.
        const double a = std::min(3.5, sigma * std::sqrt(-2.0 * std::log(1.0 - u)));
        f = static_cast<std::uint16_t>(std::lround(a * 256));
    }
    configure(m_params);
}

void Scene::configure(const SceneParams& params)
{
    if (params == m_params && !m_rows.empty())
        return;
    m_params = params;
    // An empty row stands for one not yet computed. Above kMaxCachedBins the table itself stays
    // empty and row falls back to m_scratch, which its next call overwrites.
    m_rows.assign(params.bins <= kMaxCachedBins ? kBearingSteps : 0, {});
}

const std::vector<std::uint16_t>& Scene::row(int index)
{
    if (m_rows.empty()) {
        computeRow(index / 10.0, m_scratch);
        return m_scratch;
    }
    auto& r = m_rows[static_cast<size_t>(index)];
    if (r.empty())
        computeRow(index / 10.0, r);
    return r;
}

static int bearingIndex(double bearingDeg)
{
    // fmod keeps the sign, so -10 has to be lifted to 350. 359.97 rounds to 3600, and the
    // remainder keeps the index inside the row table.
    double b = std::fmod(bearingDeg, 360.0);
    if (b < 0)
        b += 360.0;
    return static_cast<int>(std::lround(b * 10.0)) % Scene::kBearingSteps;
}

std::uint16_t Scene::clean(double bearingDeg, int bin)
{
    const auto& r = row(bearingIndex(bearingDeg));
    return (bin >= 0 && bin < static_cast<int>(r.size())) ? r[static_cast<size_t>(bin)] : 0;
}

void Scene::ping(double bearingDeg, std::uint16_t* out, int stride, std::uint64_t& rng)
{
    const auto& r = row(bearingIndex(bearingDeg));
    // rng belongs to the caller and must not be 0, as this xorshift would stay there and begin
    // each ping at the same speckle. The top 16 bits pick the start in the 65536-entry table, and
    // the mask below wraps the walk through it.
    rng ^= rng >> 12;
    rng ^= rng << 25;
    rng ^= rng >> 27;
    std::uint32_t k = static_cast<std::uint32_t>((rng * 0x2545F4914F6CDD1Dull) >> 48);
    const std::uint16_t* sp = m_speckle.data();
    const int n = static_cast<int>(r.size());
    for (int t = 0; t < n; ++t, ++k) {
        // The shift undoes the fixed-point scale: 1000 times 512 gives 2000. The product peaks at
        // 65535 * 896, which fits in 32 bits.
        const std::uint32_t v = (static_cast<std::uint32_t>(r[static_cast<size_t>(t)]) * sp[k & 0xFFFF]) >> 8;
        out[static_cast<size_t>(t) * static_cast<size_t>(stride)] = static_cast<std::uint16_t>(v > 65535 ? 65535 : v);
    }
}

void Scene::computeRow(double bearingDeg, std::vector<std::uint16_t>& out) const
{
    const SceneParams& P = m_params;
    const int n = P.bins;
    out.assign(static_cast<size_t>(n), 0);
    const double reso = P.range / n;                       // apparent metres per bin
    // With soundSpeed at 1000 the factor is 1.5, so an object at 30 m shows up at 20 m. The
    // geometry below works in true metres.
    const double stretch = kTrueSoundSpeed / P.soundSpeed; // true metres per apparent metre
    const double ux = std::sin(bearingDeg * kDeg), uy = std::cos(bearingDeg * kDeg);

    // Where this ray meets each object.
    struct Hit { double along, perp2, sigmaR, strength, size; };
    std::vector<Hit> points;
    for (const PointTarget& t : targets()) {
        const double along = t.x * ux + t.y * uy;
        const double perp = t.x * uy - t.y * ux;
        if (along <= 0)
            continue;
        // The beam widens with range: at 90 m its spread is 0.94 m, which with a size of 1.0 gives
        // 1.37. Targets more than four such spreads off the ray are skipped.
        const double sp = std::hypot(t.size, along * kBeamSigma);
        if (std::fabs(perp) > 4 * sp)
            continue;
        // The spread along range is at least 0.6 of a bin, or a small target could fall between
        // two coarse bins and vanish.
        points.push_back({along, perp * perp / (2 * sp * sp), std::max(t.size, 0.6 * reso * stretch),
                          std::pow(10.0, t.strengthDb / 10.0), t.size});
    }
    struct SegHit { double range, sigma, strength, shadowEnd; };
    std::vector<SegHit> walls;
    for (const Segment& s : segments()) {
        // Solve origin + r*u = p1 + q*(p2 - p1) for r > 0, 0 <= q <= 1.
        const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
        const double det = dx * uy - dy * ux;
        // A ray parallel to the wall would divide by almost 0. For the quay wall at bearing 180,
        // det is -110, q is 0.64 and r is 60.
        if (std::fabs(det) < 1e-9)
            continue;
        const double q = (s.x1 * uy - s.y1 * ux) / -det;
        const double r = (s.x1 * dy - s.y1 * dx) / -det;
        if (q < 0 || q > 1 || r <= 0)
            continue;
        walls.push_back({r, std::max(s.width, 0.6 * reso * stretch), std::pow(10.0, s.strengthDb / 10.0), r + s.shadow});
    }

    // Echo intensity (linear power) per bin, before gains.
    std::vector<double> intensity(static_cast<size_t>(n));
    for (int t = 0; t < n; ++t) {
        const double r = t * reso * stretch;   // true range of this bin
        double shadow = 1.0;
        double I = 0;
        if (r < 0.8)
            I += 0.6 * (1 - r / 0.8) * (1 - r / 0.8);   // transmit ring-down
        I += std::pow(10.0, -3.4) * (1 - smoothstep(2.0, 4.0, r));   // water column
        for (const Hit& h : points) {
            const double dr = r - h.along;
            if (std::fabs(dr) < 5 * h.sigmaR)
                I += h.strength * std::exp(-h.perp2 - dr * dr / (2 * h.sigmaR * h.sigmaR));
            // Shadows darken the seabed term and not other echoes. On its axis a target lets a
            // tenth through, for 6 m plus 15% of its range: 10.5 m for one at 30 m.
            if (dr > h.size && dr < 6.0 + h.along * 0.15)
                shadow *= 1 - 0.9 * std::exp(-h.perp2 * 0.7);
        }
        for (const SegHit& w : walls) {
            const double dr = r - w.range;
            if (std::fabs(dr) < 5 * w.sigma)
                I += w.strength * std::exp(-dr * dr / (2 * w.sigma * w.sigma));
            if (dr > w.sigma && r < w.shadowEnd)
                shadow *= 0.08;
        }
        const double onset = smoothstep(2.0, 4.0, r);
        if (onset > 0)
            I += onset * shadow * std::pow(10.0, seabedDb(r * ux, r * uy) / 10.0);
        intensity[static_cast<size_t>(t)] = I;
    }

    // The transmit pulse smears every echo along range.
    const int width = std::max(1, static_cast<int>(std::lround(pulseLength(P.sigMode) / (reso * stretch))));
    // A running sum averages the last width bins, so echoes trail outward. With 0.05 m bins, mode
    // 1 spreads over 6. The first bins have fewer before them, hence the smaller divisor.
    if (width > 1) {
        std::vector<double> smooth(static_cast<size_t>(n));
        double acc = 0;
        for (int t = 0; t < n; ++t) {
            acc += intensity[static_cast<size_t>(t)];
            if (t >= width)
                acc -= intensity[static_cast<size_t>(t - width)];
            smooth[static_cast<size_t>(t)] = acc / std::min(t + 1, width);
        }
        intensity.swap(smooth);
    }

    // Gains: power and brightness, spreading and absorption loss against the
    // head's gain curve, then the receiver's noise floor.
    const double powerDb = P.power == 0 ? -1e9 : (P.power == 0xFF ? 0.0 : 20.0 * std::log10(P.power / 100.0));
    const double brightDb = 3.0103 * (static_cast<int>(P.brightness) - 8);   // sqrt(2) per step
    // The noise rises with brightness but not with power. At power 0 the clamp at -200 dB leaves
    // practically nothing else: about 825 at brightness 8 outside mode 6.
    const double noise = std::pow(10.0, ((P.sigMode == 6 ? -44.0 : -38.0) + brightDb) / 10.0);
    for (int t = 0; t < n; ++t) {
        const double rApp = t * reso;
        const double rTrue = rApp * stretch;
        // Held at 1 m or more, because the logarithm at bin 0 would be minus infinity. Loss uses
        // the true range and the gain curve the apparent one, so a wrong sound speed leaves them
        // mismatched.
        const double re = std::max(rTrue, 1.0), ra = std::max(rApp, 1.0);
        const double loss = 30.0 * std::log10(re) + 2 * kAbsorption * rTrue;
        const double tvg = P.tvgA * std::log10(ra) + P.tvgB * rApp + P.tvgC;
        const double gainDb = std::clamp(powerDb - loss + tvg + brightDb, -200.0, 60.0);
        const double I = intensity[static_cast<size_t>(t)] * std::pow(10.0, gainDb / 10.0) + noise;
        // The root turns power into amplitude, so 6.02 dB more doubles the output. A power of 1 is
        // full scale, and what lies above saturates.
        const double a = std::sqrt(I) * 65535.0;
        out[static_cast<size_t>(t)] = static_cast<std::uint16_t>(a >= 65535.0 ? 65535 : std::lround(a));
    }
}

} // namespace sim
