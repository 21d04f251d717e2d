#pragma once
// MP4 output of sonar pictures: the video writer shared by the DB-to-MP4
// conversion and the recorder's film, the sector mask, and the film itself.
#include <QImage>
#include <QRgb>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "SectorRenderer.h"

class FrameAssembler;
struct SonarVideoEncoderApi;

namespace mp4 {
constexpr double kFps = 30.0;
// Background outside the scan area, "#001d41".
constexpr QRgb kBackground = 0xff001d41u;
} // namespace mp4

// The scan area of a picture: a pie of radius min(width, height) / 2 around
// the centre, `span` degrees wide and centred on "up"; 360 or more is the
// full circle. Everything else becomes `colour`. This is the painter-based
// form; Mp4Writer::writeMasked gives the same picture in one pass.
QImage maskToSector(const QImage& picture, double span, QRgb colour = mp4::kBackground);

// Colours of echo values as BGR bytes: gamma, playback gain, level and
// palette exactly as SectorRenderer::picture applies them, in one table that
// is rebuilt only when those settings change.
class EchoColours {
public:
    void update(const PictureSettings& settings);
    const std::uint8_t* bgr() const { return m_bgr.data(); }

private:
    std::vector<std::uint8_t> m_bgr;   // 65536 x 3
    PictureSettings m_settings;
    bool m_valid = false;
};

// The mask of maskToSector prepared once per span for many pictures: each
// row as segments wholly inside the pie, wholly outside, or on its edge.
class SectorMask {
public:
    static SectorMask build(int width, int height, double span);
    bool fits(int width, int height, double span) const
    {
        return width == m_width && height == m_height && span == m_span;
    }
    // An RGB32 picture of the mask's size as BGR bytes (3 per pixel, rows
    // packed): the picture inside the pie, `colour` outside, blended on the edge.
    void apply(const QImage& picture, QRgb colour, std::uint8_t* bgr) const;
    // The same straight from echo values (width x height, row by row), as
    // SectorRenderer::picture with the given mirroring would colour them:
    // one pass, and pixels outside the pie are never coloured at all.
    void applyEchoes(const std::uint16_t* echoes, const EchoColours& colours, bool mirrorHor, bool mirrorVec,
                     QRgb colour, std::uint8_t* bgr) const;
    const std::vector<std::uint8_t>& coverage() const { return m_coverage; }

private:
    enum Kind : std::uint8_t { Inside, Outside, Edge };
    struct Segment {
        std::uint16_t y;
        std::uint16_t x0;
        std::uint16_t x1;   // one past the last pixel
        Kind kind;
    };
    int m_width = 0;
    int m_height = 0;
    double m_span = -1.0;
    std::vector<std::uint8_t> m_coverage;   // 0..255 per pixel
    std::vector<Segment> m_segments;        // row by row, covering every pixel
};

// Writes pictures into an MP4 file (FourCC mp4v, 30 frames per second,
// colour). Encoding runs on a thread of its own, so the caller only converts
// the picture and queues it: rendering and encoding overlap.
class Mp4Writer {
public:
    enum class Mode { Threaded, Inline };
    explicit Mp4Writer(Mode mode = Mode::Threaded, int queueDepth = 3);
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // Opens `path` for frames of width x height, each rounded up to even.
    bool open(const QString& path, int width, int height, double fps = mp4::kFps);
    bool isOpen() const { return m_open; }
    QString fileName() const { return m_fileName; }
    int frameWidth() const { return m_width; }
    int frameHeight() const { return m_height; }
    std::int64_t framesWritten() const { return m_frames; }

    // True when a picture can be queued at once (the encoder is not behind).
    bool canTakeFrame();

    // One picture as a video frame: 24-bit BGR, scaled (smooth, aspect ratio
    // ignored) when its size differs from the frame size.
    void write(const QImage& picture);
    // The same after masking the picture to a sector (see maskToSector).
    void writeMasked(const QImage& picture, double span, QRgb colour = mp4::kBackground);
    // The picture of an accumulation image (frame-sized echo values),
    // coloured and masked in one pass: what writeMasked would write for
    // SectorRenderer::picture, without making the picture first.
    void writeEchoes(const std::uint16_t* echoes, const EchoColours& colours, bool mirrorHor, bool mirrorVec,
                     double span, QRgb colour = mp4::kBackground);

    // Encodes what is queued and closes the file.
    void close();

private:
    struct Frame;
    Frame* acquire();
    void submit(Frame* f);
    void encodeLoop();

    const Mode m_mode;
    const int m_depth;
    const SonarVideoEncoderApi* m_api = nullptr;   // the encoder module's
    void* m_handle = nullptr;                      // while open
    bool m_open = false;
    QString m_fileName;
    int m_width = 0;
    int m_height = 0;
    std::int64_t m_frames = 0;

    SectorMask m_mask;   // for the last span asked for

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::unique_ptr<Frame>> m_frameStore;
    std::vector<Frame*> m_free;
    std::deque<Frame*> m_queue;
    bool m_quit = false;
    std::thread m_encoder;
};

// The recorder's film: its own frame assembler, polar tables and
// accumulation image; every completed frame is drawn, every framesPerImage-th
// picture goes into the film named after the current recording file.
class Mp4Film {
public:
    using SettingsSource = std::function<PictureSettings()>;
    // Pictures that may wait for the encoder (1.9 MB each) before the film
    // starts leaving pictures out.
    static constexpr int kFilmQueue = 8;

    explicit Mp4Film(SettingsSource settings = SettingsSource());
    ~Mp4Film();
    void setSettingsSource(SettingsSource settings) { m_settings = std::move(settings); }

    // Before a recording whose film is on (GUI thread, before the worker runs).
    void prepare();
    bool isOn() const { return m_on; }
    void setOff() { m_on = false; }

    // Name of the ".DB" file being written; the next film opened is named after it.
    void setRecordingName(const QString& dbName) { m_dbName = dbName; }

    // One packet of the recording (worker thread).
    void step(const char* record);
    // The recording went on in a new file: this film ends, the next picture opens a new one.
    void closeFilm();
    // The recording ended.
    void end();

    QString filmName() const { return m_writer.fileName(); }
    std::int64_t imagesWritten() const { return m_totalImages; }
    // Pictures left out because the encoder was behind.
    std::int64_t imagesSkipped() const { return m_skippedImages; }
    int framesPerImage() const { return m_framesPerImage; }
    SectorRenderer* renderer() { return m_renderer.get(); }

    // Frames per film picture from a header's cycle (seconds per frame):
    // about ten pictures a second, 1 to 20.
    static int framesPerImageFor(float workCycle);

private:
    void writeImage(int scanMode, double start, double end);
    void closeWriter();
    EchoColours m_colours;

    SettingsSource m_settings;
    bool m_on = false;
    QString m_dbName;
    std::unique_ptr<FrameAssembler> m_assembler;
    std::unique_ptr<SectorRenderer> m_renderer;   // kept from one recording to the next
    Mp4Writer m_writer;
    std::vector<unsigned char> m_header;
    std::vector<unsigned char> m_data;
    int m_imagesSinceFilmFrame = 0;
    int m_framesPerImage = 1;
    std::int64_t m_totalImages = 0;
    std::int64_t m_skippedImages = 0;
};
