#pragma once
// Straightforward per-pixel version of the sonar drawing rule: for every pixel,
// search the pings in batch order. Slow on purpose; the shipped renderer must
// produce exactly the same pixels.
#include <QImage>
#include <cstdint>
#include <vector>

#include "SectorRenderer.h"

namespace oracle {

// Tables in table order: table row i is picture row 799 - i.
struct Tables {
    std::vector<double> bearing = std::vector<double>(800 * 800, 0.0);
    std::vector<double> range = std::vector<double>(800 * 800, 0.0);
};

void buildTables(Tables& t, double start, double stop);

// acc is in picture order (row 0 at the top).
void paint(const Tables& t, const PingView* pings, int n, std::vector<std::uint16_t>& acc,
           bool channel1Gain = true);

QImage picture(const std::vector<std::uint16_t>& acc, const PictureSettings& s);

} // namespace oracle
