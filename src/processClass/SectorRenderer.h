#pragma once
// Persistent polar picture of a mechanically scanned sonar. Each ping paints a
// narrow wedge around its bearing into an 800 x 800 grid of 16-bit echo values;
// a colour picture is made from a copy of the grid on request.
//
// Reusable on its own: no ring, no loop, no model. The live display, playback,
// the DB-to-MP4 conversion and the recorder's film each own an instance and
// guard it themselves (it is not thread-safe).
#include <QImage>
#include <QRgb>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "PackageInfo.h"

// One ping handed to the renderer: its header and its frame data (unsigned
// 16-bit little-endian samples, `dataBytes` long). Samples past `dataBytes`
// read as zero, like slices of packets that never arrived.
struct PingView {
    const QvForwardSDK::packageInfo* header = nullptr;
    const unsigned char* data = nullptr;
    std::size_t dataBytes = 0;
};

// Display settings that turn echo values into colours.
struct PictureSettings {
    double targetGamma = 1.0;
    bool applyPlaybackGain = false;    // only while a recording is played back
    double playbackGain = 1.0;
    double scale = 0.015;
    double offest = 0.0;
    int switchColor = 0;
    bool mirrorHor = false;
    bool mirrorVec = false;

    bool sameLookup(const PictureSettings& o) const
    {
        return targetGamma == o.targetGamma && applyPlaybackGain == o.applyPlaybackGain
            && playbackGain == o.playbackGain && scale == o.scale && offest == o.offest
            && switchColor == o.switchColor;
    }
};

// Bearings of the scan line(s) that the UI draws; 65535 means no second line.
struct ScanLines {
    double removeAngle = 0.0;
    double removeAngle2 = 65535.0;
};

// How a batch is painted.
struct PaintOptions {
    bool channel1Gain = true;   // the recorder's film copies channel 1 unscaled
};

class SectorRenderer {
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 800;
    static constexpr int kPixels = kWidth * kHeight;
    static constexpr double kRadius = 400.0;
    static constexpr double kCentreCol = 399.5;
    static constexpr double kCentreRow = 399.5;
    static constexpr double kOutside = 1e8;   // range entry of pixels never painted
    static constexpr int kMaxPings = 20000;
    static constexpr double kNoSecondLine = 65535.0;

    // Full-circle tables, zero accumulation image.
    SectorRenderer();

    // (0, 0) builds the full-circle tables; anything else the sector tables,
    // turned so that the middle of the scan range points up.
    void buildPolarTables(double start, double stop);
    double tableStart() const { return m_tableStart; }
    double tableStop() const { return m_tableStop; }

    // Chooses the tables a batch needs from its first header (blank 2 = sector
    // between doaFreq and doaFregValue) and rebuilds them only when that
    // changed. Returns true when the tables were rebuilt.
    bool ensureTablesFor(const QvForwardSDK::packageInfo& firstHeader);

    void clear();
    // Writable access makes the next picture colour every pixel again.
    std::uint16_t* accumulation();
    const std::uint16_t* accumulation() const { return m_acc.data(); }

    // Paints the pings into the accumulation image. False (with a warning) when
    // the batch is unusable.
    bool paint(const PingView* pings, int n, const PaintOptions& options = PaintOptions());

    // Scan-line angles of the batch's last ping under the mirror settings.
    static ScanLines scanLines(const PingView* pings, int n, bool mirrorHor, bool mirrorVec);

    // Colour picture (Format_RGB32, 800 x 800) of the accumulation image; the
    // accumulation image itself is unchanged. Gamma, gain, level and palette
    // collapse into one lookup table rebuilt only when those settings change.
    QImage picture(const PictureSettings& settings);

    // The value pipeline for one echo value (exposed for the recorder and tests).
    static std::uint16_t applyGamma(std::uint16_t v, double gamma);
    static std::uint16_t applyGain(std::uint16_t v, double gain);
    static int level(std::uint16_t v, double scale, double offset);
    static bool gammaIsOne(double g);

    const double* bearingTable() const { return m_bearing.data(); }
    const double* rangeTable() const { return m_range.data(); }

private:
    void rebuildIndex();
    void rebuildLookup(const PictureSettings& s);
    void markChanged(std::size_t begin, std::size_t end);

    std::vector<double> m_bearing;      // per picture pixel, degrees in (-180, 180]
    std::vector<double> m_range;        // per picture pixel, pixels; kOutside = never painted
    std::vector<std::uint16_t> m_acc;   // accumulation image, picture order

    // Paintable pixels sorted by bearing, so a ping only visits its own wedge.
    std::vector<double> m_sortedBearing;
    std::vector<double> m_sortedRange;
    std::vector<std::uint32_t> m_sortedPixel;
    std::size_t m_innerCount = 0;                          // pixels up to kCornerFrom, then the corners
    static constexpr double kCornerFrom = kRadius + 0.5;   // ranges past this are corner pixels

    double m_tableStart = 0.0;
    double m_tableStop = 0.0;

    // Pixels painted since the last picture, as ranges of the sorted index.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_changed;
    std::size_t m_changedPixels = 0;
    bool m_allChanged = true;

    // The last colour picture (mirrored as it was asked for), kept so that a
    // batch recolours only its own wedges.
    std::vector<QRgb> m_colour = std::vector<QRgb>(kPixels, 0);
    bool m_colourValid = false;
    bool m_colourHor = false;
    bool m_colourVec = false;

    std::vector<QRgb> m_lookup;   // echo value -> colour
    PictureSettings m_lookupSettings;
    bool m_lookupValid = false;
};
