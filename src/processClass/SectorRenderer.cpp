#include "SectorRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

namespace {
constexpr double kPi = 3.141592653589793;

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

double normalised(double a)
{
    if (a < -180.0)
        a += 360.0;
    else if (a > 180.0)
        a -= 360.0;
    return a;
}
} // namespace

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
    : m_bearing(kPixels, 0.0), m_range(kPixels, 0.0), m_acc(kPixels, 0)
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
    m_bearing.assign(m_pixels, 0.0);
    m_range.assign(m_pixels, 0.0);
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
                m_range[i] = kOutside;
            }
        }
    }
    rebuildIndex();
}

void SectorRenderer::rebuildIndex()
{
    m_allChanged = true;   // recorded changes are positions in the old index
    m_changed.clear();
    m_changedPixels = 0;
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
}

bool SectorRenderer::ensureTablesFor(const QvForwardSDK::packageInfo& h)
{
    if (h.blank() == 2) {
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
            const double A = p.header->direction();
            const double dir = normalised(ch == 0 ? A : A + 180.0);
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
    const double A = p.header->direction();
    const double dir = normalised(ch == 0 ? A : A + 180.0);
    if (!(dir - w < dir + w))
        return;
    // Bins the ping has, as far as the store keeps them.
    const double height = double(p.header->dataHeight());
    const std::size_t bins = height > double(EchoStore::kMaxBins) ? EchoStore::kMaxBins : std::size_t(height);
    EchoStore::Row* row = m_echoes->put(dir, w, double(p.header->maxDist()), R, bins);
    if (!row)
        return;
    std::uint16_t* out = row->samples.data();
    for (std::size_t t = 0; t < row->samples.size(); ++t) {
        const std::uint16_t s = sampleAt(p, std::uint64_t(t) * K + ch);
        out[t] = gain != 1.0 ? clampU16(double(s) * gain) : s;
    }
}

void SectorRenderer::repaintFromEchoes()
{
    if (!m_echoes)
        return;
    for (const EchoStore::Row* row : m_echoes->rowsOldestFirst()) {
        const std::uint16_t* samples = row->samples.data();
        paintWedge(row->direction - row->halfWidth, row->direction + row->halfWidth, row->maxDist, row->distReso,
                   double(row->samples.size()), [samples](std::uint64_t t) { return samples[t]; });
    }
    m_allChanged = true;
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
    // Range bin of a pixel: maxDist * r / half / R, rounded. The product
    // with one factor is within 1e-6 of that quotient (for bins below
    // 1e9), so it decides every pixel not that close to a half bin;
    // those few take the quotient itself, and the pixels stay exact.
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
            std::size_t i = begin;
            for (; i < end && bearings[i] < to; ++i) {
                std::uint64_t t;
                const double x = ranges[i] * perPixel;
                if (x >= 0.0 && x < 1e9) {
                    const std::uint64_t whole = std::uint64_t(x);
                    const double fraction = x - double(whole);
                    if (std::fabs(fraction - 0.5) > 1e-6) {
                        t = whole + (fraction > 0.5 ? 1 : 0);
                        if (!(double(t) < height))
                            continue;
                    } else if (!roundedBin(maxDist * ranges[i] / half / R, height, &t)) {
                        continue;
                    }
                } else if (!roundedBin(maxDist * ranges[i] / half / R, height, &t)) {
                    continue;
                }
                acc[pixels[i]] = sample(t);
            }
            if (i > begin)
                markChanged(begin, i);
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
    const double raw = pings[last].header->direction();
    const double A = normalised(raw);
    const double B = normalised(raw + 180.0);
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
    } else {
        const std::uint32_t* pixels = m_sortedPixel.data();
        const std::uint32_t w = std::uint32_t(side);
        for (const auto& range : m_changed) {
            for (std::uint32_t k = range.first; k < range.second; ++k) {
                const std::uint32_t p = pixels[k];
                std::uint32_t x = p % w;
                std::uint32_t y = p / w;
                if (s.mirrorHor)
                    x = w - 1 - x;
                if (s.mirrorVec)
                    y = w - 1 - y;
                colour[y * w + x] = lut[acc[p]];
            }
        }
    }
    m_changed.clear();
    m_changedPixels = 0;
    m_allChanged = false;
    return colour;
}

#ifdef QT_CORE_LIB
QImage SectorRenderer::picture(const PictureSettings& s)
{
    const std::uint32_t* colours = colour(s);
    const int side = m_view.side;
    // A picture of its own: it crosses threads and outlives the next batch.
    QImage img(side, side, QImage::Format_RGB32);
    if (img.isNull())
        return img;
    const std::size_t rowBytes = std::size_t(side) * sizeof(std::uint32_t);
    if (std::size_t(img.bytesPerLine()) == rowBytes) {
        std::memcpy(img.bits(), colours, m_pixels * sizeof(std::uint32_t));
    } else {
        for (int y = 0; y < side; ++y)
            std::memcpy(img.scanLine(y), colours + std::size_t(y) * std::size_t(side), rowBytes);
    }
    return img;
}
#endif
