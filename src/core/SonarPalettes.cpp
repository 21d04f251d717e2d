/*
 * Expands six short lists of colour breakpoints into full ramps and serves them by palette index.
 * The first valid lookup fills all of them at once; later lookups read the same unchanging arrays,
 * so a pointer handed out stays good. colour() goes through table() and adds the check on the
 * level, which direct users of table() must make themselves.
 */
#include "SonarPalettes.h"

#include <array>
#include <cmath>
#include <initializer_list>

namespace SonarPalettes {
namespace {

struct Stop {
    int index;
    unsigned rgb;
};

using Palette = std::array<Rgb, kLevels>;

constexpr Rgb opaque(int r, int g, int b)
{
    return 0xff000000u | (Rgb(r & 0xff) << 16) | (Rgb(g & 0xff) << 8) | Rgb(b & 0xff);
}

// Per-channel linear interpolation between breakpoints.
Palette interpolate(std::initializer_list<Stop> stops)
{
    Palette p{};
    const Stop* s = stops.begin();
    const Stop* end = stops.end();
    // The stops must ascend, stay inside 0..kLevels-1 and not be an empty list, where a + 1 would
    // step past the end.
    for (const Stop* a = s; a + 1 != end; ++a) {
        const Stop* b = a + 1;
        for (int i = a->index; i <= b->index; ++i) {
            // Level 171 of orange lies a third of the way from stop 0 to stop 513: red 2 + 240 / 3
            // = 82, green 53, blue 2, so 0xff523502. Equal indices would divide by zero, hence the
            // 0.0.
            const double f = b->index == a->index ? 0.0 : double(i - a->index) / double(b->index - a->index);
            int c[3];
            for (int ch = 0; ch < 3; ++ch) {
                const int shift = 16 - 8 * ch;
                const int ca = int((a->rgb >> shift) & 0xff);
                const int cb = int((b->rgb >> shift) & 0xff);
                c[ch] = int(std::lround(ca + (cb - ca) * f));
            }
            p[std::size_t(i)] = opaque(c[0], c[1], c[2]);
        }
    }
    return p;
}

struct Tables {
    std::array<Palette, kCount> palettes;
    Tables()
        : palettes{{
              // orange
              interpolate({{0, 0x020100}, {513, 0xf29d06}, {646, 0xfff3cd}, {1023, 0xffffff}}),
              // red
              interpolate({{0, 0x140301}, {501, 0xd92412}, {891, 0xd2c31a}, {1023, 0xf9e619}}),
              // green
              interpolate({{0, 0x010900}, {122, 0x103f02}, {482, 0xadc506}, {693, 0xf3fa63}, {1023, 0xfefffd}}),
              // blue
              interpolate({{0, 0x00061a}, {192, 0x002576}, {301, 0x004ea2}, {542, 0x06c4e8}, {728, 0x63faff},
                           {1023, 0xf5ffff}}),
              // blue-yellow
              interpolate({{0, 0x000004}, {184, 0x000698}, {314, 0x0050eb}, {379, 0x0184fd}, {475, 0x44b4b9},
                           {551, 0x7fcf7e}, {552, 0x77cf7e}, {555, 0x2ed07c}, {556, 0x26d07b}, {560, 0x86d277},
                           {718, 0xffff02}, {1023, 0xfffff9}}),
              // black-red-green
              interpolate({{0, 0x001030}, {169, 0x072848}, {285, 0x254650}, {861, 0xbcd74a}, {991, 0xf7f830},
                           {1017, 0xfeff30}, {1018, 0xfee32b}, {1021, 0xff2106}, {1022, 0xff0000},
                           {1023, 0xff0000}}),
          }}
    {
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

} // namespace

const Rgb* table(int index)
{
    // Checked while still signed: as a size_t, -1 would become a huge subscript.
    if (index < 0 || index >= kCount)
        return nullptr;
    return tables().palettes[std::size_t(index)].data();
}

Rgb colour(int index, int level)
{
    const Rgb* t = table(index);
    if (!t || level < 0 || level >= kLevels)
        return opaque(0, 0, 0);
    return t[level];
}

} // namespace SonarPalettes
