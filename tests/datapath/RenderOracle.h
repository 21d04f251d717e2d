#pragma once
// Straightforward per-pixel version of the sonar drawing rule: for every pixel,
// search the pings in batch order. Slow on purpose; the shipped renderer must
// produce exactly the same pixels.
#include <QImage>
#include <cstdint>
#include <vector>

#include "SectorRenderer.h"

namespace oracle {

// Tables in table order: table row i is picture row side - 1 - i.
struct Tables {
    int side = 800;
    double half = 400.0;   // pixels from the centre to the range
    std::vector<double> bearing = std::vector<double>(800 * 800, 0.0);
    std::vector<double> range = std::vector<double>(800 * 800, 0.0);
};

// For the whole 800 x 800 picture unless a view says otherwise: each pixel
// centre is taken to the point of the whole picture it shows.
void buildTables(Tables& t, double start, double stop, const PictureView& view = PictureView());

// acc is in picture order (row 0 at the top).
void paint(const Tables& t, const PingView* pings, int n, std::vector<std::uint16_t>& acc,
           bool channel1Gain = true);

QImage picture(const std::vector<std::uint16_t>& acc, const PictureSettings& s);

// The picture of stored echo rows, each row a wedge of its own, oldest
// first: per pixel, its bearing and range, then the newest row whose wedge
// holds it.
void paintRows(const Tables& t, const std::vector<const EchoStore::Row*>& rows, std::vector<std::uint16_t>& acc);

} // namespace oracle
