#include "SectorRenderer.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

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

SectorRenderer::SectorRenderer()
    : m_bearing(kPixels, 0.0), m_range(kPixels, 0.0), m_acc(kPixels, 0)
{
    buildPolarTables(0.0, 0.0);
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

    for (int y = 0; y < kHeight; ++y) {
        const double dy = kCentreRow - y;
        for (int x = 0; x < kWidth; ++x) {
            const double dx = x - kCentreCol;
            const double e = std::atan2(dx, dy) * 180.0 / kPi;
            const double r = std::sqrt(dx * dx + dy * dy);
            const std::size_t i = std::size_t(y) * kWidth + std::size_t(x);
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
    // Bucket sort by bearing: buckets of 0.01 degree hold a handful of pixels
    // each, which are then put in order among themselves.
    constexpr int kBuckets = 36000;
    auto bucketOf = [](double bearing) {
        const int b = int((bearing + 180.0) * (kBuckets / 360.0));
        return b < 0 ? 0 : (b >= kBuckets ? kBuckets - 1 : b);
    };
    std::vector<std::uint32_t> start(kBuckets + 1, 0);
    for (std::uint32_t i = 0; i < std::uint32_t(kPixels); ++i)
        if (m_range[i] < kOutside)
            ++start[std::size_t(bucketOf(m_bearing[i])) + 1];
    for (int b = 0; b < kBuckets; ++b)
        start[std::size_t(b) + 1] += start[std::size_t(b)];
    const std::size_t count = start[kBuckets];
    std::vector<std::uint32_t> sorted(count, 0);
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::uint32_t i = 0; i < std::uint32_t(kPixels); ++i)
        if (m_range[i] < kOutside)
            sorted[fill[std::size_t(bucketOf(m_bearing[i]))]++] = i;
    const double* bearing = m_bearing.data();
    for (int b = 0; b < kBuckets; ++b)
        std::sort(sorted.begin() + start[std::size_t(b)], sorted.begin() + start[std::size_t(b) + 1],
                  [bearing](std::uint32_t l, std::uint32_t r) { return bearing[l] < bearing[r]; });
    // The corners, past the radius, come last in an index of their own: most
    // pings reach no further than the radius, and a wedge towards a corner
    // then need not visit them.
    m_sortedPixel.clear();
    m_sortedPixel.reserve(count);
    for (const bool corner : {false, true}) {
        for (const std::uint32_t i : sorted)
            if ((m_range[i] > kCornerFrom) == corner)
                m_sortedPixel.push_back(i);
        if (!corner)
            m_innerCount = m_sortedPixel.size();
    }
    m_sortedBearing.resize(count);
    m_sortedRange.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        m_sortedBearing[k] = m_bearing[m_sortedPixel[k]];
        m_sortedRange[k] = m_range[m_sortedPixel[k]];
    }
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

    const double* bearings = m_sortedBearing.data();
    const double* ranges = m_sortedRange.data();
    const std::uint32_t* pixels = m_sortedPixel.data();
    const std::size_t count = m_sortedBearing.size();
    const std::size_t inner = m_innerCount;
    std::uint16_t* acc = m_acc.data();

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
            const double maxDist = p.header->maxDist();
            const double height = double(p.header->dataHeight());
            // Range bin of a pixel: maxDist * r / 400 / R, rounded. The product
            // with one factor is within 1e-6 of that quotient (for bins below
            // 1e9), so it decides every pixel not that close to a half bin;
            // those few take the quotient itself, and the pixels stay exact.
            const double perPixel = maxDist / 400.0 / R;
            // Whether any corner pixel can be in range (false also for NaN).
            const bool corners = !(maxDist * kCornerFrom / 400.0 / R >= height + 1.0);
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
                            } else if (!roundedBin(maxDist * ranges[i] / 400.0 / R, height, &t)) {
                                continue;
                            }
                        } else if (!roundedBin(maxDist * ranges[i] / 400.0 / R, height, &t)) {
                            continue;
                        }
                        const std::uint16_t s = sampleAt(p, t * K + ch);
                        acc[pixels[i]] = (ch == 1 && options.channel1Gain) ? clampU16(double(s) * G) : s;
                    }
                    if (i > begin)
                        markChanged(begin, i);
                }
            }
        }
    }
    return true;
}

void SectorRenderer::markChanged(std::size_t begin, std::size_t end)
{
    if (m_allChanged)
        return;
    // Once the wedges add up to much of the picture, colouring all of it is as cheap.
    m_changedPixels += end - begin;
    if (m_changedPixels > std::size_t(kPixels) / 2) {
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
    const QRgb* palette = SonarPalettes::table(s.switchColor);
    const bool gamma = !gammaIsOne(s.targetGamma);
    const bool gain = s.applyPlaybackGain && std::fabs(s.playbackGain - 1.0) >= 0.001;
    for (std::uint32_t v = 0; v < 65536; ++v) {
        std::uint16_t x = std::uint16_t(v);
        if (gamma)
            x = applyGamma(x, s.targetGamma);
        if (gain)
            x = applyGain(x, s.playbackGain);
        const int lv = level(x, s.scale, s.offest);
        m_lookup[v] = palette ? (palette[lv] | 0xff000000u) : qRgb(0, 0, 0);
    }
    m_lookupSettings = s;
    m_lookupValid = true;
}

QImage SectorRenderer::picture(const PictureSettings& s)
{
    const bool lookupChanged = !m_lookupValid || !m_lookupSettings.sameLookup(s);
    if (lookupChanged)
        rebuildLookup(s);
    const QRgb* lut = m_lookup.data();
    const std::uint16_t* acc = m_acc.data();
    QRgb* colour = m_colour.data();

    // The colour picture is kept between batches; only the pixels of the
    // wedges painted since the last picture are coloured again, unless
    // something changed the whole picture.
    if (lookupChanged || m_allChanged || !m_colourValid || s.mirrorHor != m_colourHor || s.mirrorVec != m_colourVec) {
        for (int y = 0; y < kHeight; ++y) {
            const std::uint16_t* src = acc + std::size_t(y) * kWidth;
            QRgb* dst = colour + std::size_t(s.mirrorVec ? kHeight - 1 - y : y) * kWidth;
            if (s.mirrorHor) {
                for (int x = 0; x < kWidth; ++x)
                    dst[kWidth - 1 - x] = lut[src[x]];
            } else {
                for (int x = 0; x < kWidth; ++x)
                    dst[x] = lut[src[x]];
            }
        }
        m_colourValid = true;
        m_colourHor = s.mirrorHor;
        m_colourVec = s.mirrorVec;
    } else {
        const std::uint32_t* pixels = m_sortedPixel.data();
        for (const auto& range : m_changed) {
            for (std::uint32_t k = range.first; k < range.second; ++k) {
                const std::uint32_t p = pixels[k];
                std::uint32_t x = p % kWidth;
                std::uint32_t y = p / kWidth;
                if (s.mirrorHor)
                    x = kWidth - 1 - x;
                if (s.mirrorVec)
                    y = kHeight - 1 - y;
                colour[y * kWidth + x] = lut[acc[p]];
            }
        }
    }
    m_changed.clear();
    m_changedPixels = 0;
    m_allChanged = false;

    // A picture of its own: it crosses threads and outlives the next batch.
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    if (img.isNull())
        return img;
    if (img.bytesPerLine() == kWidth * qsizetype(sizeof(QRgb))) {
        std::memcpy(img.bits(), colour, std::size_t(kPixels) * sizeof(QRgb));
    } else {
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(img.scanLine(y), colour + std::size_t(y) * kWidth, kWidth * sizeof(QRgb));
    }
    return img;
}
