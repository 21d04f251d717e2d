#pragma once
// Persistent polar picture of a mechanically scanned sonar. Each ping paints a
// narrow wedge around its bearing into a square grid of 16-bit echo values
// (800 x 800 unless a view asks for another size, zoom or pan); a colour
// picture is made from a copy of the grid on request.
//
// Reusable on its own: no ring, no loop, no model. The live display, playback,
// the DB-to-MP4 conversion and the recorder's film each own an instance and
// guard it themselves (it is not thread-safe).
//
// Free of Qt apart from the QImage form of the picture, so the picture code
// also builds in the Qt-free core.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "EchoStore.h"
#include "PackageInfo.h"
#ifdef QT_CORE_LIB
#include <QImage>
#endif

// One ping handed to the renderer: its header and its frame data (unsigned
// 16-bit little-endian samples, `dataBytes` long). Samples past `dataBytes`
// read as zero, like slices of packets that never arrived.
struct PingView {
    const QvForwardSDK::packageInfo* header = nullptr;
    const unsigned char* data = nullptr;
    std::size_t dataBytes = 0;
    // Where the ping lands on the picture: its bearings are mirrored first
    // (a head mounted upside down) and then turned clockwise by this many
    // degrees (heading and mounting offset, for a north-up picture). Each
    // ping carries its own, so a turning vehicle does not smear the picture.
    double bearingOffset = 0.0;
    bool mirrorBearings = false;

    // Bearing on the picture of the ping's channel (1 looks the other way),
    // in (-180, 180].
    double drawnBearing(unsigned channel) const;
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

// What the picture shows. The whole picture is a square whose inscribed
// circle is the range (radius `side` / 2 pixels = maxDist); a zoomed view
// shows 1/zoom of it around (centreX, centreY), given in radii of the whole
// picture from the head (x to the right, y up), at the same `side` pixels.
struct PictureView {
    static constexpr int kMinSide = 16;
    static constexpr int kMaxSide = 8192;
    int side = 800;
    double zoom = 1.0;
    double centreX = 0.0;
    double centreY = 0.0;

    bool operator==(const PictureView& o) const
    {
        return side == o.side && zoom == o.zoom && centreX == o.centreX && centreY == o.centreY;
    }
    bool operator!=(const PictureView& o) const { return !(*this == o); }
    // Sizes and zooms a picture can be made at: a side within the limits, a
    // zoom of at least 1 and a centre that keeps the view on the picture.
    PictureView bounded() const;
};

// How a batch is painted.
struct PaintOptions {
    bool channel1Gain = true;   // the recorder's film copies channel 1 unscaled
};

class SectorRenderer {
public:
    // The picture of the recorder's film, the conversion and the default view.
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

    // Another view: the tables are made for it and, when echoes are kept, the
    // picture is painted again from them; otherwise it starts empty. False
    // when the view was already the one shown.
    bool setView(const PictureView& view);
    const PictureView& view() const { return m_view; }
    int side() const { return m_view.side; }
    std::size_t pixelCount() const { return m_pixels; }

    // Keeps every painted ping's echoes (bounded, see EchoStore) so that a
    // new view shows them at once. Off by default: the film and conversion
    // never change their view.
    void setKeepEchoes(bool keep);
    const EchoStore* echoes() const { return m_echoes.get(); }
    double tableStart() const { return m_tableStart; }
    double tableStop() const { return m_tableStop; }

    // Chooses the tables a batch needs from its first header (blank 2 = sector
    // between doaFreq and doaFregValue) and rebuilds them only when that
    // changed. Returns true when the tables were rebuilt.
    bool ensureTablesFor(const QvForwardSDK::packageInfo& firstHeader);

    // Sector scans on the full-circle tables too: a north-up picture turns a
    // sector anywhere around the head. Takes effect with the next batch.
    void setFullCircle(bool on) { m_fullCircle = on; }
    bool fullCircle() const { return m_fullCircle; }

    // Builds the tables and pixel index of the current view now, which the
    // next paint would otherwise build first.
    void prepare() { ensureIndex(); }

    void clear();
    // Writable access makes the next picture colour every pixel again.
    std::uint16_t* accumulation();
    const std::uint16_t* accumulation() const { return m_acc.data(); }

    // Paints the pings into the accumulation image. False (with a warning) when
    // the batch is unusable.
    bool paint(const PingView* pings, int n, const PaintOptions& options = PaintOptions());

    // Scan-line angles of the batch's last ping under the mirror settings.
    static ScanLines scanLines(const PingView* pings, int n, bool mirrorHor, bool mirrorVec);

    // Colours the accumulation image into the colour buffer (0xffRRGGBB, side
    // x side, row by row); the accumulation image itself is unchanged. Gamma,
    // gain, level and palette collapse into one lookup table rebuilt only when
    // those settings change.
    const std::uint32_t* colour(const PictureSettings& settings);
#ifdef QT_CORE_LIB
    // The same as a picture of its own (Format_RGB32).
    QImage picture(const PictureSettings& settings);
#endif

    // Where the last colour() call (or picture) can differ from the one
    // before it, as the picture shows it: a few boxes of pixels (none when
    // nothing changed), or everything.
    struct Box {
        int left, top, right, bottom;   // inclusive
    };
    struct Change {
        bool whole = true;
        std::vector<Box> boxes;
    };
    const Change& lastChange() const { return m_lastChange; }

    // The value pipeline for one echo value (exposed for the recorder and tests).
    static std::uint16_t applyGamma(std::uint16_t v, double gamma);
    static std::uint16_t applyGain(std::uint16_t v, double gain);
    static int level(std::uint16_t v, double scale, double offset);
    static bool gammaIsOne(double g);

    // Per-pixel bearing and range of the current tables (made on first use).
    const double* bearingTable() const { ensureTables(); return m_bearing.data(); }
    const double* rangeTable() const { ensureTables(); return m_range.data(); }

private:
    template <class Sample>
    void paintWedge(double lo, double hi, double maxDist, double R, double height, Sample sample);
    void keepEchoes(const PingView& p, unsigned channel, unsigned K, double gain, double distReso, double halfWidth);
    void repaintFromEchoes();
    void ensureTables() const;
    void ensureIndex();
    void rebuildIndex();
    void rebuildLookup(const PictureSettings& s);
    void markChanged(std::size_t begin, std::size_t end);

    // Made only when a batch or a caller needs them: a view step paints from
    // the kept echoes without them.
    mutable std::vector<double> m_bearing;   // per picture pixel, degrees in (-180, 180]
    mutable std::vector<double> m_range;     // per picture pixel, pixels; kOutside = never painted
    mutable bool m_tablesValid = false;
    bool m_indexValid = false;
    std::vector<std::uint16_t> m_acc;   // accumulation image, picture order
    PictureView m_view;
    std::size_t m_pixels = kPixels;
    double m_half = kRadius;            // pixels from the centre to the range
    std::unique_ptr<EchoStore> m_echoes;

    // Paintable pixels sorted by bearing, so a ping only visits its own wedge.
    std::vector<double> m_sortedBearing;
    std::vector<double> m_sortedRange;
    std::vector<std::uint32_t> m_sortedPixel;
    std::size_t m_innerCount = 0;                          // pixels up to kCornerFrom, then the corners
    double cornerFrom() const { return m_half + 0.5; }     // ranges past this are corner pixels

    double m_tableStart = 0.0;
    double m_tableStop = 0.0;
    bool m_fullCircle = false;

    // The picture box of each run of kBoxRun entries of the sorted index: the
    // part of the picture a batch's wedges can have changed, without a
    // division per pixel.
    static constexpr std::size_t kBoxRun = 256;
    static constexpr std::size_t kMostBoxes = 16;
    struct RunBox {
        std::uint16_t left, top, right, bottom;
    };
    std::vector<RunBox> m_runBoxes;
    Change m_lastChange;
    void noteChange(bool mirrorHor, bool mirrorVec);

    // Pixels painted since the last picture, as ranges of the sorted index.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_changed;
    std::size_t m_changedPixels = 0;
    bool m_allChanged = true;

    // The last colour picture (mirrored as it was asked for), kept so that a
    // batch recolours only its own wedges.
    std::vector<std::uint32_t> m_colour = std::vector<std::uint32_t>(kPixels, 0);
    bool m_colourValid = false;
    bool m_colourHor = false;
    bool m_colourVec = false;

    // Pictures handed out are lent, not copied: each holds one of a few
    // buffers until its last copy is gone, and a buffer given back is brought
    // up to date with only the boxes coloured since it was lent.
    struct PictureBuffer;
    std::vector<std::shared_ptr<PictureBuffer>> m_pictureBuffers;
    void noteColoured();   // after m_lastChange is set

    std::vector<std::uint32_t> m_lookup;   // echo value -> colour
    PictureSettings m_lookupSettings;
    bool m_lookupValid = false;
};
