#include "SectorRenderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#ifdef QT_CORE_LIB
#include <QDebug>
#else
#include <iostream>
#include <sstream>
namespace {
// Without Qt the few warnings go to stderr, one line each, spaced like Qt's.
struct WarningLine {
    std::ostringstream line;
    template <class T>
    WarningLine& operator<<(const T& v)
    {
        if (line.tellp() > 0)
            line << ' ';
        line << v;
        return *this;
    }
    ~WarningLine() { std::cerr << line.str() << '\n'; }
};
} // namespace
#define qWarning() WarningLine()
#endif

#include "SonarPalettes.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define SONAR_SSE2 1
#endif

namespace {
constexpr double kPi = 3.141592653589793;

// Samples 0..count-1 of channel `ch` of a frame whose samples come as pairs
// of little-endian 16-bit values (two channels), into `out`. The kept echoes
// are written once and read only when the view changes, so the copy bypasses
// the cache.
void copyChannelOfTwo(std::uint16_t* out, const unsigned char* frame, std::size_t frameBytes, unsigned ch,
                      std::size_t count)
{
    std::size_t t = 0;
#ifdef SONAR_SSE2
    if ((reinterpret_cast<std::uintptr_t>(out) & 15) == 0) {
        // Eight pairs a step, each whole in the frame.
        const std::size_t pairs = std::min(count, frameBytes / 4);
        for (; t + 8 <= pairs; t += 8) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + t * 4));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + t * 4 + 16));
            // The channel's half of each pair, sign-extended, so that the
            // saturating pack gives back the same 16 bits.
            if (ch == 0) {
                a = _mm_slli_epi32(a, 16);
                b = _mm_slli_epi32(b, 16);
            }
            a = _mm_srai_epi32(a, 16);
            b = _mm_srai_epi32(b, 16);
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + t), _mm_packs_epi32(a, b));
        }
        _mm_sfence();
    }
#endif
    for (; t < count; ++t)
        out[t] = le::read<std::uint16_t>(frame, t * 4 + ch * 2);
}

std::uint16_t clampU16(double x)
{
    if (!(x > 0.0))
        return 0;   // also NaN
    if (x >= 65535.0)
        return 65535;
    return static_cast<std::uint16_t>(x);
}

std::uint16_t sampleAt(const PingView& p, std::uint64_t index)
{
    const std::uint64_t byte = index * 2;
    if (byte + 2 > p.dataBytes)
        return 0;
    return le::read<std::uint16_t>(p.data, static_cast<std::size_t>(byte));
}

// Range bin round(x) (half away from zero) when 0 <= round(x) < height.
// Same result as std::round, without the library call in the inner loop.
inline bool roundedBin(double x, double height, std::uint64_t* bin)
{
    if (!(x > -0.5))
        return false;                 // rounds below zero, or NaN
    if (x < 0.0)
        x = 0.0;                      // rounds to (negative) zero
    if (!(x < 9007199254740992.0))
        return false;                 // far past any frame
    const std::uint64_t whole = static_cast<std::uint64_t>(x);
    const std::uint64_t t = whole + ((x - double(whole)) >= 0.5 ? 1 : 0);
    if (!(double(t) < height))
        return false;
    *bin = t;
    return true;
}

// Range bin of a pixel at r: maxDist * r / half / R, rounded, when below
// height. The product with one factor (perPixel) is within 1e-6 of that
// quotient (for bins below 1e9), so it decides every pixel not that close to
// a half bin; those few take the quotient itself, and the pixels stay exact.
inline bool binOf(double r, double perPixel, double maxDist, double half, double R, double height, std::uint64_t* bin)
{
    const double x = r * perPixel;
    if (x >= 0.0 && x < 1e9) {
        const std::uint64_t whole = std::uint64_t(x);
        const double fraction = x - double(whole);
        if (std::fabs(fraction - 0.5) > 1e-6) {
            const std::uint64_t t = whole + (fraction > 0.5 ? 1 : 0);
            if (!(double(t) < height))
                return false;
            *bin = t;
            return true;
        }
    }
    return roundedBin(maxDist * r / half / R, height, bin);
}

// atan(k / kAtanSteps) for k = 0 .. kAtanSteps: read between two entries,
// atan is off by at most step^2 / 8 * max|atan''| < 5e-9 radians.
constexpr int kAtanSteps = 4096;
const std::vector<double>& atanSteps()
{
    static const std::vector<double> table = [] {
        std::vector<double> t(kAtanSteps + 2);
        for (int k = 0; k <= kAtanSteps + 1; ++k)
            t[std::size_t(k)] = std::atan(double(k) / kAtanSteps);
        return t;
    }();
    return table;
}

// Well above the estimate's own error (3e-7 degrees): a bearing this far
// from every wedge edge is on the same side of each as the exact one.
constexpr double kBearingError = 1e-5;

// Estimate of atan2(dx, dy) in degrees, within kBearingError; false on the
// axes (and for non-numbers), where only the exact value settles the sign.
inline bool nearBearing(double dx, double dy, double* degrees)
{
    const double ax = std::fabs(dx);
    const double ay = std::fabs(dy);
    if (!(ax > 0.0 && ay > 0.0 && ax < 1e300 && ay < 1e300))
        return false;
    const bool steep = ax > ay;
    const double t = steep ? ay / ax : ax / ay;   // in (0, 1]
    const double at = t * kAtanSteps;
    const int k = int(at);
    const double* table = atanSteps().data();
    double a = table[k] + (table[k + 1] - table[k]) * (at - double(k));
    if (steep)
        a = kPi / 2.0 - a;
    if (dy < 0.0)
        a = kPi - a;
    if (dx < 0.0)
        a = -a;
    *degrees = a * (180.0 / kPi);
    return true;
}

// Into [0, 360); NaN stays NaN.
double turnAngle(double a)
{
    if (a >= 0.0 && a < 360.0)
        return a;
    double r = std::fmod(a, 360.0);
    if (r < 0.0)
        r += 360.0;
    return r >= 360.0 ? 0.0 : r;
}

// Calls f(pixel, shown) for the pixels of ranges of the sorted index: the
// pixel's place in the accumulation image and in the picture, which is
// mirrored as asked.
template <class Ranges, class F>
void forEachPixelOf(const Ranges& ranges, const std::uint32_t* pixels, std::uint32_t side, bool mirrorHor,
                    bool mirrorVec, F f)
{
    for (const auto& range : ranges) {
        if (!mirrorHor && !mirrorVec) {
            for (std::uint32_t k = range.first; k < range.second; ++k)
                f(pixels[k], pixels[k]);
            continue;
        }
        for (std::uint32_t k = range.first; k < range.second; ++k) {
            const std::uint32_t p = pixels[k];
            std::uint32_t x = p % side;
            std::uint32_t y = p / side;
            if (mirrorHor)
                x = side - 1 - x;
            if (mirrorVec)
                y = side - 1 - y;
            f(p, y * side + x);
        }
    }
}

std::int64_t areaOf(const SectorRenderer::Box& b)
{
    return std::int64_t(b.right - b.left + 1) * std::int64_t(b.bottom - b.top + 1);
}

double normalised(double a)
{
    if (a < -180.0)
        a += 360.0;
    else if (a > 180.0)
        a -= 360.0;
    return a;
}
} // namespace

double PingView::drawnBearing(unsigned channel) const
{
    const double A = header ? double(header->direction()) : 0.0;
    const double base = channel == 0 ? A : A + 180.0;
    if (bearingOffset == 0.0 && !mirrorBearings)
        return normalised(base);
    const double turned = turnAngle((mirrorBearings ? -base : base) + bearingOffset);
    return turned > 180.0 ? turned - 360.0 : turned;
}

PictureView PictureView::bounded() const
{
    PictureView v = *this;
    if (!(v.side >= kMinSide))
        v.side = kMinSide;
    if (v.side > kMaxSide)
        v.side = kMaxSide;
    if (!(v.zoom >= 1.0) || !std::isfinite(v.zoom))
        v.zoom = 1.0;
    // The view stays on the picture: its edges at most at the picture's.
    const double reach = 1.0 - 1.0 / v.zoom;
    auto clampCentre = [reach](double c) { return std::isfinite(c) ? std::max(-reach, std::min(reach, c)) : 0.0; };
    v.centreX = clampCentre(v.centreX);
    v.centreY = clampCentre(v.centreY);
    if (v.zoom == 1.0)
        v.centreX = v.centreY = 0.0;
    return v;
}

SectorRenderer::SectorRenderer()
    : m_acc(kPixels, 0)
{
    buildPolarTables(0.0, 0.0);
}

bool SectorRenderer::setView(const PictureView& requested)
{
    const PictureView v = requested.bounded();
    if (v == m_view)
        return false;
    m_view = v;
    m_pixels = std::size_t(v.side) * std::size_t(v.side);
    m_half = v.side / 2.0;
    m_acc.assign(m_pixels, 0);
    m_colour.assign(m_pixels, 0);
    m_colourValid = false;
    buildPolarTables(m_tableStart, m_tableStop);
    repaintFromEchoes();
    return true;
}

void SectorRenderer::setKeepEchoes(bool keep)
{
    if (keep && !m_echoes)
        m_echoes = std::make_unique<EchoStore>();
    else if (!keep)
        m_echoes.reset();
}

void SectorRenderer::buildPolarTables(double a, double b)
{
    m_tableStart = a;
    m_tableStop = b;
    m_tablesValid = false;
    m_indexValid = false;
    m_allChanged = true;   // recorded changes are positions in the old index
    m_changed.clear();
    m_changedPixels = 0;
}

void SectorRenderer::ensureTables() const
{
    if (m_tablesValid)
        return;
    m_tablesValid = true;
    m_bearing.resize(m_pixels);
    m_range.resize(m_pixels);
    double a = m_tableStart;
    double b = m_tableStop;
    const bool full = (a == 0.0 && b == 0.0);
    // The sector runs clockwise from start to stop. It wraps when it passes
    // through 0/360, whatever its width (30 to 250 does not, -90 to 90 does);
    // limits that differ by whole turns (0 to 360) make a full turn, north up.
    const double start = a;
    const double stop = b;
    a = turnAngle(start);
    b = turnAngle(stop);
    const bool fullTurn = a == b && start != stop;
    const bool wraps = b < a || fullTurn;
    double m = fullTurn ? 0.0 : a + b;
    if (wraps && !fullTurn)
        m -= 360.0;

    // Pixel centres in whole-picture pixels from the head; at the whole view
    // of 800 x 800 exactly x - 399.5 and 399.5 - y.
    const int side = m_view.side;
    const double mid = (side - 1) / 2.0;
    const double zoom = m_view.zoom;
    const double shiftX = m_view.centreX * m_half;
    const double shiftY = m_view.centreY * m_half;
    for (int y = 0; y < side; ++y) {
        const double dy = (mid - y) / zoom + shiftY;
        for (int x = 0; x < side; ++x) {
            const double dx = (x - mid) / zoom + shiftX;
            const double e = std::atan2(dx, dy) * 180.0 / kPi;
            const double r = std::sqrt(dx * dx + dy * dy);
            const std::size_t i = std::size_t(y) * std::size_t(side) + std::size_t(x);
            if (full) {
                m_bearing[i] = e;
                m_range[i] = r;
                continue;
            }
            double f = m / 2.0 + (e < 0.0 ? e + 360.0 : e);
            if (f < 0.0)
                f += 360.0;
            if (f > 360.0)
                f -= 360.0;
            const bool inside = wraps ? (f >= a || f <= b) : (a <= f && f <= b);
            if (inside) {
                m_bearing[i] = f > 180.0 ? f - 360.0 : f;
                m_range[i] = r;
            } else {
                m_bearing[i] = 0.0;
                m_range[i] = kOutside;
            }
        }
    }
}

void SectorRenderer::ensureIndex()
{
    if (m_indexValid)
        return;
    ensureTables();
    rebuildIndex();
    m_indexValid = true;
}

void SectorRenderer::rebuildIndex()
{
    const std::uint32_t pixels = std::uint32_t(m_pixels);
    const double cornerLimit = cornerFrom();
    // Bucket sort by bearing over the bearings the view holds (a zoomed view
    // may hold only a few degrees): a few pixels per bucket, then put in
    // order among themselves. The entries carry their bearing and range, so
    // the sorting and the split below read memory in order.
    double lowest = 180.0;
    double highest = -180.0;
    std::size_t count = 0;
    std::size_t inner = 0;
    for (std::uint32_t i = 0; i < pixels; ++i) {
        if (m_range[i] < kOutside) {
            ++count;
            inner += m_range[i] <= cornerLimit;
            lowest = std::min(lowest, m_bearing[i]);
            highest = std::max(highest, m_bearing[i]);
        }
    }
    const int buckets = int(std::max<std::size_t>(1024, count / 4));
    const double perDegree = highest > lowest ? buckets / (highest - lowest) : 0.0;
    auto bucketOf = [=](double bearing) {
        const double x = (bearing - lowest) * perDegree;
        const int b = x > 0.0 ? int(x) : 0;
        return b >= buckets ? buckets - 1 : b;
    };
    struct Entry {
        double bearing;
        double range;
        std::uint32_t pixel;
    };
    std::vector<std::uint32_t> start(std::size_t(buckets) + 1, 0);
    for (std::uint32_t i = 0; i < pixels; ++i)
        if (m_range[i] < kOutside)
            ++start[std::size_t(bucketOf(m_bearing[i])) + 1];
    for (int b = 0; b < buckets; ++b)
        start[std::size_t(b) + 1] += start[std::size_t(b)];
    std::vector<Entry> sorted(count);
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::uint32_t i = 0; i < pixels; ++i)
            if (m_range[i] < kOutside)
                sorted[fill[std::size_t(bucketOf(m_bearing[i]))]++] = Entry{m_bearing[i], m_range[i], i};
    }
    for (int b = 0; b < buckets; ++b) {
        Entry* first = sorted.data() + start[std::size_t(b)];
        Entry* last = sorted.data() + start[std::size_t(b) + 1];
        for (Entry* it = first + (first < last ? 1 : 0); it < last; ++it) {
            const Entry v = *it;
            Entry* hole = it;
            while (hole > first && (hole - 1)->bearing > v.bearing) {
                *hole = *(hole - 1);
                --hole;
            }
            *hole = v;
        }
    }
    // The corners, past the radius, come last in an index of their own: most
    // pings reach no further than the radius, and a wedge towards a corner
    // then need not visit them.
    m_sortedPixel.resize(count);
    m_sortedBearing.resize(count);
    m_sortedRange.resize(count);
    std::size_t in = 0;
    std::size_t out = inner;
    for (const Entry& e : sorted) {
        const std::size_t k = e.range <= cornerLimit ? in++ : out++;
        m_sortedPixel[k] = e.pixel;
        m_sortedBearing[k] = e.bearing;
        m_sortedRange[k] = e.range;
    }
    m_innerCount = inner;
    const std::uint32_t side = std::uint32_t(m_view.side);
    m_runBoxes.assign((count + kBoxRun - 1) / kBoxRun, RunBox{0xffff, 0xffff, 0, 0});
    for (std::size_t k = 0; k < count; ++k) {
        RunBox& b = m_runBoxes[k / kBoxRun];
        const auto x = std::uint16_t(m_sortedPixel[k] % side);
        const auto y = std::uint16_t(m_sortedPixel[k] / side);
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
    }
}

bool SectorRenderer::ensureTablesFor(const QvForwardSDK::packageInfo& h)
{
    if (h.blank() == 2 && !m_fullCircle) {
        const double s = h.doaFreq();
        const double e = h.doaFregValue();
        if (s != m_tableStart || e != m_tableStop) {
            buildPolarTables(s, e);
            return true;
        }
        return false;
    }
    if (m_tableStart != 0.0 || m_tableStop != 0.0) {
        buildPolarTables(0.0, 0.0);
        return true;
    }
    return false;
}

void SectorRenderer::clear()
{
    std::fill(m_acc.begin(), m_acc.end(), std::uint16_t(0));
    m_allChanged = true;
    if (m_echoes)
        m_echoes->clear();
}

std::uint16_t* SectorRenderer::accumulation()
{
    // The caller may write anywhere: the next picture is coloured whole.
    m_allChanged = true;
    return m_acc.data();
}

bool SectorRenderer::paint(const PingView* pings, int n, const PaintOptions& options)
{
    if (!pings || n < 1) {
        qWarning() << "generateImagefor10: invalid params";
        return false;
    }
    if (n > kMaxPings) {
        qWarning() << "generateImagefor10: num too large, truncating" << n << "->" << kMaxPings;
        n = kMaxPings;
    }
    int first = -1;
    int last = -1;
    for (int j = 0; j < n; ++j) {
        if (!pings[j].header) {
            qWarning() << "generateImagefor10: null frameHeadPtr at" << j;
            continue;
        }
        if (!pings[j].data)
            continue;
        if (first < 0)
            first = j;
        last = j;
    }
    if (first < 0)
        return false;
    ensureIndex();

    const double R = pings[last].header->distReso();
    const unsigned K = pings[last].header->numPerRow();
    const float temp1 = pings[first].header->temp1();
    const double G = temp1 == 0.0f ? 1.0 : double(temp1);
    const bool secondChannel = K == 2 && pings[first].header->blank() != 2;

    // Pings are painted last to first, so where wedges overlap the earliest
    // ping with a sample in range is what remains; channel 1 goes after
    // channel 0 and so wins where both reach a pixel.
    for (unsigned ch = 0; ch < (secondChannel ? 2u : 1u); ++ch) {
        for (int j = n - 1; j >= 0; --j) {
            const PingView& p = pings[j];
            if (!p.header || !p.data)
                continue;
            const double dir = p.drawnBearing(ch);
            const double w = 0.6 * double(p.header->trx25DDirectionAngle());
            const double lo = dir - w;
            const double hi = dir + w;
            if (!(lo < hi))
                continue;
            const double height = double(p.header->dataHeight());
            const bool gain = ch == 1 && options.channel1Gain;
            paintWedge(lo, hi, double(p.header->maxDist()), R, height, [&](std::uint64_t t) {
                const std::uint16_t s = sampleAt(p, t * K + ch);
                return gain ? clampU16(double(s) * G) : s;
            });
        }
    }
    if (m_echoes) {
        // Kept in the order they came, channel by channel, newest last.
        for (int j = 0; j < n; ++j) {
            const PingView& p = pings[j];
            if (!p.header || !p.data)
                continue;
            for (unsigned ch = 0; ch < (secondChannel ? 2u : 1u); ++ch)
                keepEchoes(p, ch, K, (ch == 1 && options.channel1Gain) ? G : 1.0, R,
                           0.6 * double(p.header->trx25DDirectionAngle()));
        }
    }
    return true;
}

void SectorRenderer::keepEchoes(const PingView& p, unsigned ch, unsigned K, double gain, double R, double w)
{
    const double dir = p.drawnBearing(ch);
    if (!(dir - w < dir + w))
        return;
    // Bins the ping has, as far as the store keeps them.
    const double height = double(p.header->dataHeight());
    const std::size_t bins = height > double(EchoStore::kMaxBins) ? EchoStore::kMaxBins : std::size_t(height);
    EchoStore::Row* row = m_echoes->put(dir, w, double(p.header->maxDist()), R, bins);
    if (!row)
        return;
    std::uint16_t* out = row->samples.data();
    const std::size_t n = row->samples.size();
    if (K == 0) {
        for (std::size_t t = 0; t < n; ++t)
            out[t] = gain != 1.0 ? clampU16(double(sampleAt(p, ch)) * gain) : sampleAt(p, ch);
        return;
    }
    // Samples the frame holds (those past its data read as zero), read
    // without a bounds check each.
    const std::uint64_t whole = p.dataBytes / 2;
    const std::size_t held = whole > ch ? std::size_t(std::min<std::uint64_t>(n, (whole - ch + K - 1) / K)) : 0;
    const unsigned char* in = p.data + std::size_t(ch) * 2;
    const std::size_t step = std::size_t(K) * 2;
    if (gain == 1.0 && K == 2) {
        copyChannelOfTwo(out, p.data, std::size_t(p.dataBytes), ch, held);
    } else if (gain == 1.0) {
        for (std::size_t t = 0; t < held; ++t)
            out[t] = le::read<std::uint16_t>(in, t * step);
    } else {
        for (std::size_t t = 0; t < held; ++t)
            out[t] = clampU16(double(le::read<std::uint16_t>(in, t * step)) * gain);
    }
    std::fill(out + held, out + n, std::uint16_t(0));
}

void SectorRenderer::repaintFromEchoes()
{
    m_allChanged = true;
    if (!m_echoes)
        return;
    const std::vector<const EchoStore::Row*> rows = m_echoes->rowsOldestFirst();
    if (rows.empty())
        return;

    // Every device pixel is visited once, in picture order, and takes the
    // newest row whose wedge holds its bearing and whose bins reach it: the
    // same as painting the rows oldest first, without a bearing-sorted index.
    // The wedge edges cut the turn into spans; within a span the rows that
    // hold it are fixed, so each span keeps its rows newest first.
    struct RowInfo {
        const std::uint16_t* samples;
        double height;
        double maxDist;
        double R;
        double perPixel;
    };
    struct Wedge {
        double from;
        double to;
        int row;
    };
    const double half = m_half;
    std::vector<RowInfo> info;
    std::vector<Wedge> wedges;
    std::vector<double> edges;
    info.reserve(rows.size());
    for (const EchoStore::Row* row : rows) {
        const int k = int(info.size());
        info.push_back(RowInfo{row->samples.data(), double(row->samples.size()), row->maxDist, row->distReso,
                               row->maxDist / half / row->distReso});
        const double lo = row->direction - row->halfWidth;
        const double hi = row->direction + row->halfWidth;
        if (!(lo < hi))
            continue;
        for (const double turn : {-360.0, 0.0, 360.0}) {
            const double from = lo + turn;
            const double to = hi + turn;
            if (!(from < 180.0 && to > -180.0))
                continue;
            wedges.push_back(Wedge{from, to, k});
            edges.push_back(from);
            edges.push_back(to);
        }
    }
    const double inf = std::numeric_limits<double>::infinity();
    edges.push_back(-inf);
    edges.push_back(inf);
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    // Span i is (edges[i], edges[i + 1]); its rows are holders[start[i] .. start[i + 1]).
    const std::size_t spans = edges.size() - 1;
    std::vector<std::uint32_t> start(spans + 1, 0);
    auto edgeIndex = [&edges](double x) {
        return std::size_t(std::lower_bound(edges.begin(), edges.end(), x) - edges.begin());
    };
    for (const Wedge& w : wedges)
        for (std::size_t i = edgeIndex(w.from), e = edgeIndex(w.to); i < e; ++i)
            ++start[i + 1];
    for (std::size_t i = 0; i < spans; ++i)
        start[i + 1] += start[i];
    std::vector<int> holders(start[spans]);
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (auto w = wedges.rbegin(); w != wedges.rend(); ++w)   // newest first
            for (std::size_t i = edgeIndex(w->from), e = edgeIndex(w->to); i < e; ++i)
                holders[fill[i]++] = w->row;
    }

    std::uint16_t* acc = m_acc.data();
    auto valueOf = [&](const RowInfo& ri, double r, std::uint16_t* out) {
        std::uint64_t t;
        if (!binOf(r, ri.perPixel, ri.maxDist, half, ri.R, ri.height, &t))
            return false;
        *out = ri.samples[t];
        return true;
    };
    auto paintSpan = [&](std::size_t span, double r, std::size_t pixel) {
        for (std::uint32_t c = start[span]; c < start[span + 1]; ++c)
            if (valueOf(info[std::size_t(holders[c])], r, acc + pixel))
                return;
    };
    // A bearing known exactly: on an edge, only the wedges that hold it
    // strictly inside count, as a row-by-row test would find.
    auto paintExact = [&](double bearing, double r, std::size_t pixel) {
        const std::size_t i = std::size_t(std::upper_bound(edges.begin(), edges.end(), bearing) - edges.begin()) - 1;
        if (edges[i] != bearing) {
            paintSpan(i, r, pixel);
            return;
        }
        for (int k = int(info.size()) - 1; k >= 0; --k) {
            const EchoStore::Row& row = *rows[std::size_t(k)];
            bool inside = false;
            for (const double turn : {-360.0, 0.0, 360.0})
                inside = inside
                    || ((row.direction - row.halfWidth) + turn < bearing && bearing < (row.direction + row.halfWidth) + turn);
            if (inside && valueOf(info[std::size_t(k)], r, acc + pixel))
                return;
        }
    };

    if (m_tableStart != 0.0 || m_tableStop != 0.0) {
        // A sector turns and cuts the bearings: take them from its tables.
        ensureTables();
        for (std::size_t p = 0; p < m_pixels; ++p)
            if (m_range[p] < kOutside)
                paintExact(m_bearing[p], m_range[p], p);
        return;
    }

    // The full circle: bearings come from a close estimate, and only pixels
    // whose estimate lies near an edge take the exact atan2.
    constexpr int kBuckets = 8192;
    std::vector<std::uint32_t> bucketSpan(kBuckets);
    for (int b = 0; b < kBuckets; ++b) {
        const double at = -180.0 + 360.0 * b / kBuckets;
        bucketSpan[std::size_t(b)] =
            std::uint32_t(std::upper_bound(edges.begin(), edges.end(), at) - edges.begin()) - 1;
    }
    const int side = m_view.side;
    const double mid = (side - 1) / 2.0;
    const double zoom = m_view.zoom;
    const double shiftX = m_view.centreX * m_half;
    const double shiftY = m_view.centreY * m_half;
    const double* edge = edges.data();
    std::vector<double> edgeTan(edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i)
        edgeTan[i] = std::tan(edges[i] * (kPi / 180.0));
    // dx does not depend on the row: worked out once per column.
    std::vector<double> columnDx(std::size_t(side) + 1);
    std::vector<double> columnDx2(std::size_t(side) + 1);
    for (int x = 0; x < side; ++x) {
        columnDx[std::size_t(x)] = (x - mid) / zoom + shiftX;
        columnDx2[std::size_t(x)] = columnDx[std::size_t(x)] * columnDx[std::size_t(x)];
    }
    auto dxAt = [&columnDx](int x) { return columnDx[std::size_t(x)]; };
    // The span a pixel's estimate puts it in, when the estimate is clear of
    // that span's edges; -1 otherwise.
    auto clearOf = [&](std::size_t i, double estimate) {
        return edge[i] < estimate - kBearingError && estimate + kBearingError < edge[i + 1];
    };
    auto spanOf = [&](double dx, double dy) -> long {
        double estimate;
        if (!nearBearing(dx, dy, &estimate))
            return -1;
        int b = int((estimate + 180.0) * (kBuckets / 360.0));
        b = b < 0 ? 0 : (b >= kBuckets ? kBuckets - 1 : b);
        std::size_t i = bucketSpan[std::size_t(b)];
        while (edge[i + 1] <= estimate)
            ++i;
        return clearOf(i, estimate) ? long(i) : -1;
    };
    // Whether a pixel's estimate lies clear inside a given span.
    auto inSpan = [&](long span, double dx, double dy) {
        double estimate;
        return span >= 0 && std::size_t(span) < spans && nearBearing(dx, dy, &estimate)
            && clearOf(std::size_t(span), estimate);
    };
    // Where each pixel of the row reads its sample, gathered after the whole
    // row is worked out: on long rows nearly every read misses the cache, and
    // in one plain loop the reads overlap instead of waiting in turn.
    std::vector<const std::uint16_t*> source(std::size_t(side), nullptr);
    // The last column left of the head (dx does not depend on the row).
    int lastLeft = -1;
    while (lastLeft + 1 < side && dxAt(lastLeft + 1) < 0.0)
        ++lastLeft;
    for (int y = 0; y < side; ++y) {
        const double dy = (mid - y) / zoom + shiftY;
        std::uint16_t* rowAcc = acc + std::size_t(y) * std::size_t(side);
        const std::uint16_t** rowSource = source.data();
        std::fill(source.begin(), source.end(), nullptr);
        // Along a row the bearing runs one way (up with dx above the head;
        // down below it, on each side of it), so a run that leaves a span
        // nearly always starts the next one in the neighbouring span.
        const long onward = dy > 0.0 ? 1 : -1;
        long next = -1;
        int x = 0;
        while (x < side) {
            const double dx = dxAt(x);
            const long span = inSpan(next, dx, dy) ? next : spanOf(dx, dy);
            if (span < 0) {
                const std::size_t p = std::size_t(y) * std::size_t(side) + std::size_t(x);
                paintExact(std::atan2(dx, dy) * 180.0 / kPi, std::sqrt(dx * dx + dy * dy), p);
                next = -1;
                ++x;
                continue;
            }
            // The pixels up to where the row meets the span's far edge share
            // the span. The tangent only guesses that pixel; the last one of
            // the run is checked like any other, and both ends inside the
            // span put every pixel between them inside too.
            int end = x;
            const double exitEdge = dy > 0.0 ? edge[span + 1] : edge[span];
            const bool reachable = dy > 0.0 ? (exitEdge > -90.0 && exitEdge < 90.0)
                                            : (dx < 0.0 ? (exitEdge > -180.0 && exitEdge < -90.0)
                                                        : (exitEdge > 90.0 && exitEdge < 180.0));
            double guess = side - 1;
            if (reachable) {
                const double crossing = mid + zoom * (dy * edgeTan[dy > 0.0 ? span + 1 : span] - shiftX);
                guess = std::min(guess, std::floor(crossing));
            }
            if (dy < 0.0 && dx < 0.0)
                guess = std::min(guess, double(lastLeft));   // the bearing jumps from -180 to 180 there
            // The pixel just before the crossing, or failing that (a rounding
            // the other way, a pixel on the edge) the one before it.
            for (int tries = 0; tries < 2 && guess > double(x); ++tries, guess -= 1.0) {
                const int last = int(guess);
                if (inSpan(span, dxAt(last), dy)) {
                    end = last;
                    break;
                }
            }
            next = span + onward;
            const std::uint32_t from = start[std::size_t(span)];
            const std::uint32_t to = start[std::size_t(span) + 1];
            if (from == to) {
                x = end + 1;
                continue;
            }
            // The newest row of the span nearly always reaches the pixel;
            // older ones are asked only where it does not.
            const RowInfo newest = info[std::size_t(holders[from])];
            const double dy2 = dy * dy;
            for (; x <= end; ++x) {
                const double r = std::sqrt(columnDx2[std::size_t(x)] + dy2);
                std::uint64_t t;
                if (binOf(r, newest.perPixel, newest.maxDist, half, newest.R, newest.height, &t)) {
                    rowSource[x] = newest.samples + t;
                    continue;
                }
                for (std::uint32_t c = from + 1; c < to; ++c)
                    if (valueOf(info[std::size_t(holders[c])], r, rowAcc + x))
                        break;
            }
        }
        for (int k = 0; k < side; ++k)
            if (rowSource[k])
                rowAcc[k] = *rowSource[k];
    }
}

template <class Sample>
void SectorRenderer::paintWedge(double lo, double hi, double maxDist, double R, double height, Sample sample)
{
    const double* bearings = m_sortedBearing.data();
    const double* ranges = m_sortedRange.data();
    const std::uint32_t* pixels = m_sortedPixel.data();
    const std::size_t count = m_sortedBearing.size();
    const std::size_t inner = m_innerCount;
    std::uint16_t* acc = m_acc.data();
    const double half = m_half;
    const double perPixel = maxDist / half / R;
    // Whether any corner pixel can be in range (false also for NaN).
    const bool corners = !(maxDist * cornerFrom() / half / R >= height + 1.0);
    // A wedge that reaches past +-180 goes on at the other side, so
    // the bearings just past the back are painted too.
    for (const double turn : {-360.0, 0.0, 360.0}) {
        const double from = lo + turn;
        const double to = hi + turn;
        if (!(from < 180.0 && to > -180.0))
            continue;
        for (int part = 0; part < (corners ? 2 : 1); ++part) {
            const std::size_t first = part == 0 ? 0 : inner;
            const std::size_t end = part == 0 ? inner : count;
            const std::size_t begin =
                std::size_t(std::upper_bound(bearings + first, bearings + end, from) - bearings);
            std::size_t stop = begin;
            while (stop < end && bearings[stop] < to)
                ++stop;
            // The wedge's pixels come in bearing order, so their bins jump
            // about the ping: the bins of a chunk are worked out first and
            // its samples read in a loop of their own, where the reads
            // (often cache misses) overlap.
            constexpr std::size_t kChunk = 64;
            constexpr std::uint64_t kNoBin = ~std::uint64_t(0);
            std::uint64_t bins[kChunk];
            for (std::size_t i = begin; i < stop; i += kChunk) {
                const std::size_t n = std::min(kChunk, stop - i);
                for (std::size_t k = 0; k < n; ++k) {
                    std::uint64_t t;
                    bins[k] = binOf(ranges[i + k], perPixel, maxDist, half, R, height, &t) ? t : kNoBin;
                }
                for (std::size_t k = 0; k < n; ++k)
                    if (bins[k] != kNoBin)
                        acc[pixels[i + k]] = sample(bins[k]);
            }
            if (stop > begin)
                markChanged(begin, stop);
        }
    }
}

void SectorRenderer::markChanged(std::size_t begin, std::size_t end)
{
    if (m_allChanged)
        return;
    // Once the wedges add up to much of the picture, colouring all of it is as cheap.
    m_changedPixels += end - begin;
    if (m_changedPixels > m_pixels / 2) {
        m_allChanged = true;
        m_changed.clear();
        m_changedPixels = 0;
        return;
    }
    m_changed.emplace_back(std::uint32_t(begin), std::uint32_t(end));
}

ScanLines SectorRenderer::scanLines(const PingView* pings, int n, bool mirrorHor, bool mirrorVec)
{
    ScanLines out;
    if (!pings || n < 1)
        return out;
    n = std::min(n, kMaxPings);
    int first = -1;
    int last = -1;
    for (int j = 0; j < n; ++j) {
        if (!pings[j].header)
            continue;
        if (first < 0)
            first = j;
        last = j;
    }
    if (last < 0)
        return out;
    const double A = pings[last].drawnBearing(0);
    const double B = pings[last].drawnBearing(1);
    if (!mirrorHor && !mirrorVec) {
        out.removeAngle = A;
        out.removeAngle2 = B;
    } else if (mirrorHor && !mirrorVec) {
        out.removeAngle = std::fmod(360.0 - A, 360.0);
        out.removeAngle2 = std::fmod(360.0 - B, 360.0);
    } else if (!mirrorHor && mirrorVec) {
        out.removeAngle = std::fmod(180.0 - A + 360.0, 360.0);
        out.removeAngle2 = std::fmod(180.0 - B + 360.0, 360.0);
    } else {
        out.removeAngle = std::fmod(A + 180.0, 360.0);
        out.removeAngle2 = std::fmod(B + 180.0, 360.0);
    }
    if (pings[first].header->numPerRow() != 2)
        out.removeAngle2 = kNoSecondLine;
    return out;
}

bool SectorRenderer::gammaIsOne(double g)
{
    return std::fabs(g - 1.0) * 1000000000000.0 <= std::min(std::fabs(g), 1.0);
}

std::uint16_t SectorRenderer::applyGamma(std::uint16_t v, double g)
{
    if (v == 0)
        return 0;
    return clampU16(std::round(std::pow((v + 1e-10) / 65535.0, g) * 65535.0));
}

std::uint16_t SectorRenderer::applyGain(std::uint16_t v, double gain)
{
    return clampU16(std::ceil(v * gain));
}

int SectorRenderer::level(std::uint16_t v, double scale, double offset)
{
    const double x = v * scale + offset;
    if (!(x > 0.0))
        return 0;
    if (x >= 1023.0)
        return 1023;
    return int(x);
}

void SectorRenderer::rebuildLookup(const PictureSettings& s)
{
    m_lookup.resize(65536);
    const std::uint32_t* palette = SonarPalettes::table(s.switchColor);
    const bool gamma = !gammaIsOne(s.targetGamma);
    const bool gain = s.applyPlaybackGain && std::fabs(s.playbackGain - 1.0) >= 0.001;
    for (std::uint32_t v = 0; v < 65536; ++v) {
        std::uint16_t x = std::uint16_t(v);
        if (gamma)
            x = applyGamma(x, s.targetGamma);
        if (gain)
            x = applyGain(x, s.playbackGain);
        const int lv = level(x, s.scale, s.offest);
        m_lookup[v] = palette ? (palette[lv] | 0xff000000u) : 0xff000000u;
    }
    m_lookupSettings = s;
    m_lookupValid = true;
}

const std::uint32_t* SectorRenderer::colour(const PictureSettings& s)
{
    const bool lookupChanged = !m_lookupValid || !m_lookupSettings.sameLookup(s);
    if (lookupChanged)
        rebuildLookup(s);
    const std::uint32_t* lut = m_lookup.data();
    const std::uint16_t* acc = m_acc.data();
    std::uint32_t* colour = m_colour.data();
    const std::size_t side = std::size_t(m_view.side);

    // The colour picture is kept between batches; only the pixels of the
    // wedges painted since the last picture are coloured again, unless
    // something changed the whole picture.
    if (lookupChanged || m_allChanged || !m_colourValid || s.mirrorHor != m_colourHor || s.mirrorVec != m_colourVec) {
        for (std::size_t y = 0; y < side; ++y) {
            const std::uint16_t* src = acc + y * side;
            std::uint32_t* dst = colour + (s.mirrorVec ? side - 1 - y : y) * side;
            if (s.mirrorHor) {
                for (std::size_t x = 0; x < side; ++x)
                    dst[side - 1 - x] = lut[src[x]];
            } else {
                for (std::size_t x = 0; x < side; ++x)
                    dst[x] = lut[src[x]];
            }
        }
        m_colourValid = true;
        m_colourHor = s.mirrorHor;
        m_colourVec = s.mirrorVec;
        m_lastChange = Change();
        noteColoured();
    } else {
        noteChange(s.mirrorHor, s.mirrorVec);
        noteColoured();
        forEachPixelOf(m_changed, m_sortedPixel.data(), std::uint32_t(side), s.mirrorHor, s.mirrorVec,
                       [&](std::uint32_t p, std::uint32_t shown) { colour[shown] = lut[acc[p]]; });
    }
    m_changed.clear();
    m_changedPixels = 0;
    m_allChanged = false;
    return colour;
}

void SectorRenderer::noteChange(bool mirrorHor, bool mirrorVec)
{
    static_assert(PictureView::kMaxSide <= 0xffff, "run boxes hold 16-bit pixel positions");
    Change& c = m_lastChange;
    c.whole = false;
    c.boxes.clear();
    if (m_runBoxes.empty())
        return;
    // The boxes of the runs the wedges touched, each merged into a box that
    // grows by no more than its own area: the runs of a sweep make one box,
    // those of a second channel (on the far side of the head) another.
    auto united = [](const Box& a, const Box& b) {
        return Box{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                   std::max(a.bottom, b.bottom)};
    };
    for (const auto& range : m_changed) {
        if (range.second <= range.first)
            continue;
        const std::size_t last = std::min<std::size_t>((range.second - 1) / kBoxRun, m_runBoxes.size() - 1);
        for (std::size_t r = range.first / kBoxRun; r <= last; ++r) {
            const RunBox& run = m_runBoxes[r];
            const Box b{run.left, run.top, run.right, run.bottom};
            Box* best = nullptr;
            std::int64_t bestGrowth = 0;
            for (Box& a : c.boxes) {
                const std::int64_t growth = areaOf(united(a, b)) - areaOf(a);
                if (!best || growth < bestGrowth) {
                    best = &a;
                    bestGrowth = growth;
                }
            }
            if (!best || (bestGrowth > areaOf(b) && c.boxes.size() < kMostBoxes))
                c.boxes.push_back(b);
            else
                *best = united(*best, b);
        }
    }
    const int edge = m_view.side - 1;
    for (Box& b : c.boxes) {
        if (mirrorHor)
            b = Box{edge - b.right, b.top, edge - b.left, b.bottom};
        if (mirrorVec)
            b = Box{b.left, edge - b.bottom, b.right, edge - b.top};
    }
}

struct SectorRenderer::PictureBuffer {
    std::vector<std::uint32_t> pixels;
    std::atomic<bool> lent{false};   // some picture still shows these pixels
    bool whole = true;               // pending does not cover what changed
    std::vector<Box> pending;        // as the picture shows them
    std::size_t pendingArea = 0;
};

void SectorRenderer::noteColoured()
{
    // Boxes are copied row by row at the speed of a straight copy, so they
    // pay until, overlapping, they add up to about the whole picture.
    constexpr std::size_t kMostPending = 256;
    const Change& c = m_lastChange;
    for (const auto& b : m_pictureBuffers) {
        if (b->whole)
            continue;
        if (!c.whole) {
            for (const Box& box : c.boxes) {
                b->pending.push_back(box);
                b->pendingArea += std::size_t(areaOf(box));
            }
        }
        if (c.whole || b->pendingArea > m_pixels * 3 / 4 || b->pending.size() > kMostPending) {
            b->whole = true;
            b->pending.clear();
            b->pendingArea = 0;
        }
    }
}

#ifdef QT_CORE_LIB
QImage SectorRenderer::picture(const PictureSettings& s)
{
    const std::uint32_t* colours = colour(s);
    const int side = m_view.side;
    const std::size_t w = std::size_t(side);
    // A buffer no picture shows any more is brought up to date and lent
    // again; the pictures that cross threads and outlive the next batch keep
    // theirs untouched. The display keeps only the newest, so a few suffice.
    std::shared_ptr<PictureBuffer> buffer;
    for (const auto& b : m_pictureBuffers) {
        if (!b->lent.load(std::memory_order_acquire)) {
            buffer = b;
            break;
        }
    }
    if (!buffer && m_pictureBuffers.size() < 3) {
        buffer = std::make_shared<PictureBuffer>();
        m_pictureBuffers.push_back(buffer);
    }
    if (!buffer) {
        // All lent: a picture of its own.
        QImage img(side, side, QImage::Format_RGB32);
        if (img.isNull())
            return img;
        for (int y = 0; y < side; ++y)
            std::memcpy(img.scanLine(y), colours + std::size_t(y) * w, w * sizeof(std::uint32_t));
        return img;
    }
    if (buffer->pixels.size() != m_pixels) {
        std::vector<std::uint32_t>(m_pixels).swap(buffer->pixels);
        buffer->whole = true;
    }
    std::uint32_t* dst = buffer->pixels.data();
    if (buffer->whole) {
        std::memcpy(dst, colours, m_pixels * sizeof(std::uint32_t));
    } else {
        for (const Box& b : buffer->pending) {
            const std::size_t n = std::size_t(b.right - b.left + 1) * sizeof(std::uint32_t);
            for (int y = b.top; y <= b.bottom; ++y) {
                const std::size_t at = std::size_t(y) * w + std::size_t(b.left);
                std::memcpy(dst + at, colours + at, n);
            }
        }
    }
    buffer->pending.clear();
    buffer->pendingArea = 0;
    buffer->whole = false;
    buffer->lent.store(true, std::memory_order_relaxed);
    // The picture's last copy gives the buffer back, on whichever thread.
    auto* holder = new std::shared_ptr<PictureBuffer>(buffer);
    QImage img(reinterpret_cast<uchar*>(dst), side, side, int(w * sizeof(std::uint32_t)), QImage::Format_RGB32,
               [](void* info) {
                   auto* h = static_cast<std::shared_ptr<PictureBuffer>*>(info);
                   (*h)->lent.store(false, std::memory_order_release);
                   delete h;
               },
               holder);
    if (img.isNull()) {
        delete holder;
        buffer->lent.store(false, std::memory_order_relaxed);
        buffer->whole = true;
    }
    return img;
}
#endif
