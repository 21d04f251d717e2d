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
namespace cv { class VideoWriter; class Mat; }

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

    // One picture as a video frame: 24-bit BGR, scaled (smooth, aspect ratio
    // ignored) when its size differs from the frame size.
    void write(const QImage& picture);
    // The same after masking the picture to a sector (see maskToSector).
    void writeMasked(const QImage& picture, double span, QRgb colour = mp4::kBackground);

    // Encodes what is queued and closes the file.
    void close();

    // Coverage of the scan-area pie, 0..255 per pixel (antialiased edge).
    static std::vector<std::uint8_t> pieCoverage(int width, int height, double span);
    // An RGB32 picture as BGR bytes, blended with `colour` by the coverage.
    static void maskedBgr(const QImage& picture, const std::uint8_t* coverage, QRgb colour, std::uint8_t* out);

private:
    struct Frame;
    Frame* acquire();
    void submit(Frame* f);
    void encodeLoop();
    const std::uint8_t* coverage(double span);

    const Mode m_mode;
    const int m_depth;
    std::unique_ptr<cv::VideoWriter> m_writer;
    bool m_open = false;
    QString m_fileName;
    int m_width = 0;
    int m_height = 0;
    std::int64_t m_frames = 0;

    // Cached pie coverage for the last span asked for (0..255 per pixel).
    std::vector<std::uint8_t> m_coverage;
    double m_coverageSpan = -1.0;
    int m_coverageW = 0;
    int m_coverageH = 0;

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
    int framesPerImage() const { return m_framesPerImage; }
    SectorRenderer* renderer() { return m_renderer.get(); }

    // Frames per film picture from a header's cycle (seconds per frame):
    // about ten pictures a second, 1 to 20.
    static int framesPerImageFor(float workCycle);

private:
    void writeImage(int scanMode, double start, double end);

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
};
