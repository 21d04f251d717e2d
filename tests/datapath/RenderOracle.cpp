/*
 * Computes, pixel by pixel, what a sonar sector picture should contain. buildTables turns a view
 * and its sector limits into a bearing and a range for the table cells; paint and paintRows use
 * these to pick samples for a 16-bit accumulator, and picture colours the result. Tables start at
 * the bottom row and the accumulator at the top, and forEachPixel does the flip. Pixels that no
 * echo covers keep their old value, so successive calls build up one picture. Build the tables
 * before painting, and give acc side * side entries.
 */
#include "RenderOracle.h"

#include <cmath>
#include <cstring>

#include "SonarPalettes.h"

namespace oracle {

namespace {
// The angle in [0, 360).
double inTurn(double a)
{
    // fmod keeps the sign of a, so -90 stays -90 and becomes 270 by the added turn.
    double r = std::fmod(a, 360.0);
    if (r < 0)
        r += 360;
    // A tiny negative remainder plus 360 can round to exactly 360, which must become 0.
    return r >= 360 ? 0 : r;
}
} // namespace

void buildTables(Tables& t, double start, double stop, const PictureView& view)
{
    const int side = view.side;
    t.side = side;
    t.half = side / 2.0;
    t.bearing.assign(std::size_t(side) * std::size_t(side), 0.0);
    t.range.assign(std::size_t(side) * std::size_t(side), 0.0);
    // On an even side the middle falls between pixels, at 399.5 for 800, while half is 400 and
    // sets the scale of the ranges.
    const double mid = (side - 1) / 2.0;
    const bool full = start == 0 && stop == 0;
    // Clockwise from start to stop; wrapping when it passes 0/360, whatever
    // its width; a full turn (limits apart by whole turns) keeps north up.
    const double a = inTurn(start);
    const double b = inTurn(stop);
    // Limits such as 90 and 450 reduce to the same angle but differ as given, so they mean a whole
    // turn.
    const bool fullTurn = a == b && start != stop;
    const bool wraps = b < a || fullTurn;
    // m is twice the middle bearing of the sector: 30 to 90 gives 120, and 350 to 10 gives 360 -
    // 360 = 0.
    double m = a + b;
    if (fullTurn)
        m = 0;
    else if (wraps)
        m = m - 360;
    for (int i = 0; i < side; ++i) {
        const int row = side - 1 - i;   // picture row of table row i
        for (int x = 0; x < side; ++x) {
            // Undoes the zoom about the picture's middle, then adds the view's centre, a fraction
            // of half: centreX 0.5 is 200 pixels at side 800.
            const double dx = (x - mid) / view.zoom + view.centreX * t.half;
            const double dy = (mid - row) / view.zoom + view.centreY * t.half;
            // Passing dx first makes 0 point up and angles grow clockwise.
            const double e = std::atan2(dx, dy) * 180.0 / 3.141592653589793;
            const double r = std::sqrt(dx * dx + dy * dy);
            const std::size_t k = std::size_t(i) * std::size_t(side) + std::size_t(x);
            if (full) {
                t.bearing[k] = e;
                t.range[k] = r;
            } else {
                // The sector is drawn with its middle pointing up, so half of m takes a pixel back
                // to its true bearing: for 30 to 90, straight up is 60.
                double f = m / 2 + (e < 0 ? e + 360 : e);
                if (f < 0)
                    f += 360;
                if (f > 360)
                    f -= 360;
                const bool inside = wraps ? (f >= a || f <= b) : (a <= f && f <= b);
                if (inside) {
                    t.bearing[k] = f > 180 ? f - 360 : f;
                    t.range[k] = r;
                } else {
                    // This range marks a cell outside the sector, which forEachPixel skips.
                    t.range[k] = 1e8;
                }
            }
        }
    }
}

namespace {
double wrapOnce(double a)
{
    if (a < -180)
        return a + 360;
    if (a > 180)
        return a - 360;
    return a;
}

// Reads a little-endian sample. Past the end of the data it gives 0, so a short ping paints 0
// there and does not leave the old pixel.
unsigned sample(const PingView& p, unsigned long long index)
{
    if (index * 2 + 2 > p.dataBytes)
        return 0;
    return unsigned(p.data[index * 2]) | (unsigned(p.data[index * 2 + 1]) << 8);
}

// Strictly inside the wedge centre +- halfWidth, or the wedge a turn either
// way (it goes on past +-180).
bool inWedge(double centre, double halfWidth, double theta)
{
    bool inside = false;
    // A wedge from 176 to 182 also has to catch bearing -179, which its copy from -184 to -178
    // does.
    for (double turn : {-360.0, 0.0, 360.0})
        inside = inside || ((centre - halfWidth) + turn < theta && theta < (centre + halfWidth) + turn);
    return inside;
}

// Every paintable pixel of the tables: f(bearing, range, index in picture order).
template <class F>
void forEachPixel(const Tables& t, F f)
{
    const std::size_t side = std::size_t(t.side);
    for (std::size_t k = 0; k < side * side; ++k) {
        if (t.range[k] >= 1e8)
            continue;
        f(t.bearing[k], t.range[k], (side - 1 - k / side) * side + k % side);
    }
}
} // namespace

// For a pixel and channel, the first ping in batch order whose wedge and length hold it wins.
// Range step and channel count come from the last usable ping, gain and blank from the first.
void paint(const Tables& t, const PingView* pings, int n, std::vector<std::uint16_t>& acc, bool channel1Gain)
{
    const PingView* first = nullptr;
    const PingView* last = nullptr;
    for (int j = 0; j < n; ++j) {
        if (!pings[j].header || !pings[j].data)
            continue;
        if (!first)
            first = &pings[j];
        last = &pings[j];
    }
    if (!first)
        return;
    const double R = last->header->distReso();
    const unsigned K = last->header->numPerRow();
    const double G = first->header->temp1() == 0.0f ? 1.0 : double(first->header->temp1());
    const bool ch1 = K == 2 && first->header->blank() != 2;

    forEachPixel(t, [&](double theta, double r, std::size_t pixel) {
        // Channel 1 is drawn second, so it replaces channel 0 where both reach a pixel.
        for (unsigned ch = 0; ch < (ch1 ? 2u : 1u); ++ch) {
            for (int j = 0; j < n; ++j) {
                const PingView& p = pings[j];
                if (!p.header || !p.data)
                    continue;
                const double A = p.header->direction();
                const double base = ch == 0 ? A : A + 180;
                // Mirrored, then turned, then brought into (-180, 180].
                double drawn = wrapOnce(base);
                if (p.bearingOffset != 0.0 || p.mirrorBearings) {
                    drawn = std::fmod((p.mirrorBearings ? -base : base) + p.bearingOffset, 360.0);
                    if (drawn <= -180.0)
                        drawn += 360.0;
                    if (drawn > 180.0)
                        drawn -= 360.0;
                }
                // 0.6 of the step is a little over half, so neighbouring wedges overlap: a step of
                // 1.8 reaches 1.08 to either side.
                if (!inWedge(drawn, 0.6 * double(p.header->trx25DDirectionAngle()), theta))
                    continue;
                // Pixels to sample row: with maxDist 40, half 400 and R 0.05, r = 200 is a
                // distance of 20 and row 400.
                const double tt = std::round(double(p.header->maxDist()) * r / t.half / R);
                // The negated form also refuses a NaN row, as from 0 / 0.
                if (!(tt >= 0 && tt < double(p.header->dataHeight())))
                    continue;
                // Channels alternate within a row: with K = 2, row 3 of channel 1 is sample 7.
                const unsigned s = sample(p, (unsigned long long)tt * K + ch);
                if (ch == 0 || !channel1Gain) {
                    acc[pixel] = std::uint16_t(s);
                } else {
                    double v = s * G;
                    if (!(v > 0))
                        v = 0;
                    if (v > 65535)
                        v = 65535;
                    acc[pixel] = std::uint16_t(v);
                }
                break;
            }
        }
    });
}

void paintRows(const Tables& t, const std::vector<const EchoStore::Row*>& rows, std::vector<std::uint16_t>& acc)
{
    forEachPixel(t, [&](double theta, double r, std::size_t pixel) {
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            const EchoStore::Row& row = **it;
            if (!inWedge(row.direction, row.halfWidth, theta))
                continue;
            const double tt = std::round(row.maxDist * r / t.half / row.distReso);
            // A row too short for this range hands the pixel on to an older one.
            if (!(tt >= 0 && tt < double(row.samples.size())))
                continue;
            acc[pixel] = row.samples[std::size_t(tt)];
            break;
        }
    });
}

QImage picture(const std::vector<std::uint16_t>& acc, const PictureSettings& s)
{
    const int side = int(std::lround(std::sqrt(double(acc.size()))));
    QImage img(side, side, QImage::Format_RGB32);
    const double g = s.targetGamma;
    const bool gammaOne = std::fabs(g - 1) * 1e12 <= std::fmin(std::fabs(g), 1.0);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            double v = acc[std::size_t(y) * std::size_t(side) + std::size_t(x)];
            if (!gammaOne && v > 0) {
                v = std::round(std::pow((v + 1e-10) / 65535, g) * 65535);
                v = std::isnan(v) ? 0 : std::fmin(std::fmax(v, 0), 65535);
            }
            // A gain within 0.001 of 1 changes nothing. Others round up, so a sample of 1 at gain
            // 0.1 stays 1.
            if (s.applyPlaybackGain && std::fabs(s.playbackGain - 1) >= 0.001) {
                v = std::ceil(v * s.playbackGain);
                v = std::isnan(v) ? 0 : std::fmin(std::fmax(v, 0), 65535);
            }
            double lv = std::trunc(v * s.scale + s.offest);
            lv = std::isnan(lv) ? 0 : std::fmin(std::fmax(lv, 0), 1023);
            const QRgb c = (s.switchColor >= 0 && s.switchColor <= 5)
                               ? (SonarPalettes::table(s.switchColor)[int(lv)] | 0xff000000u)
                               : 0xff000000u;
            const int px = s.mirrorHor ? side - 1 - x : x;
            const int py = s.mirrorVec ? side - 1 - y : y;
            img.setPixel(px, py, c);
        }
    }
    return img;
}

} // namespace oracle
