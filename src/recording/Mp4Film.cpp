/*
 * Turns sonar records into an MP4 film and holds the sector mask and threaded writer that other
 * callers can use for ready pictures. Records gather in the assembler until a frame is complete;
 * that frame is painted into a lasting accumulation image, and at intervals the image's echo
 * values are coloured, masked to the pie and packed as BGR into a buffer. Buffers circulate
 * between the caller and the encoder thread through a free list and a queue, both guarded by one
 * mutex. prepare() must come before step(), and the film file is opened by the first picture due,
 * not by prepare().
 */
#include "Mp4Film.h"

#include <QDebug>
#include <QFile>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "FilmRecovery.h"
#include "FrameAssembler.h"
#include "RecordingIndex.h"
#include "SonarPalettes.h"
#include "VideoEncoderModule.h"

namespace {

// An odd size gains one, so 961 becomes 962, while 960 stays as it is.
int roundUpEven(int v) { return v + (v & 1); }

// The pie of the scan area, painted the same way for the mask and its coverage.
void paintPie(QPainter& p, int width, int height, double span)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    // The origin stays at the centre after the call, so a caller that goes on painting must reset
    // the transform itself.
    p.translate(width / 2, height / 2);
    const int r = std::min(width, height) / 2;
    const QRectF rect(-r, -r, 2.0 * r, 2.0 * r);
    // Qt counts pie angles in sixteenths of a degree, counterclockwise from three o'clock, which
    // puts "up" at 90 degrees. A span of 120 starts at (90 - 60) * 16 = 480 and runs for 1920,
    // that is from 30 to 150 degrees.
    if (span >= 360.0)
        p.drawPie(rect, 0, 5760);
    else
        p.drawPie(rect, static_cast<int>((90.0 - span / 2.0) * 16.0), static_cast<int>(span * 16.0));
}

} // namespace

QImage maskToSector(const QImage& picture, double span, QRgb colour)
{
    QImage out(picture.size(), QImage::Format_ARGB32_Premultiplied);
    // An empty picture gives a null image, which no painter can draw on. The null result goes back
    // to the caller, and Mp4Writer::write ignores it.
    if (out.isNull())
        return out;
    out.fill(QColor::fromRgb(colour));
    QPainter p(&out);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(colour));
    // Xor with the opaque background makes the pie transparent...
    p.setCompositionMode(QPainter::CompositionMode_Xor);
    paintPie(p, picture.width(), picture.height(), span);
    // paintPie moved the origin to the centre; without this reset the picture would be drawn
    // shifted by half its size.
    p.resetTransform();
    // ...so the picture drawn underneath shows only through it.
    p.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    p.drawImage(0, 0, picture);
    p.end();
    return out;
}

void EchoColours::update(const PictureSettings& s)
{
    // Rebuilding means 65536 lookups, so settings that would give the same table leave it alone.
    // m_valid forces the first build, when there are no earlier settings to compare with.
    if (m_valid && m_settings.sameLookup(s))
        return;
    m_bgr.resize(65536 * 3);
    const QRgb* palette = SonarPalettes::table(s.switchColor);
    const bool gamma = !SectorRenderer::gammaIsOne(s.targetGamma);
    // A gain within 0.001 of one counts as no gain: 1.0005 is skipped, 1.01 is applied.
    const bool gain = s.applyPlaybackGain && std::fabs(s.playbackGain - 1.0) >= 0.001;
    // The counter is 32 bits wide because a 16-bit one would wrap to 0 after 65535 and the loop
    // would not end.
    for (std::uint32_t v = 0; v < 65536; ++v) {
        std::uint16_t x = static_cast<std::uint16_t>(v);
        if (gamma)
            x = SectorRenderer::applyGamma(x, s.targetGamma);
        if (gain)
            x = SectorRenderer::applyGain(x, s.playbackGain);
        const QRgb c = palette ? palette[SectorRenderer::level(x, s.scale, s.offest)] : qRgb(0, 0, 0);
        m_bgr[3 * v] = static_cast<std::uint8_t>(qBlue(c));
        m_bgr[3 * v + 1] = static_cast<std::uint8_t>(qGreen(c));
        m_bgr[3 * v + 2] = static_cast<std::uint8_t>(qRed(c));
    }
    m_settings = s;
    m_valid = true;
}

// Draws a white pie on a transparent image and takes its antialiased alpha as coverage, then cuts
// each row into runs of one kind. A row with coverage 0, 0, 128, 255, 255 becomes Outside [0, 2),
// Edge [2, 3) and Inside [3, 5). Coordinates are stored in 16 bits, so width and height must not
// exceed 65535.
SectorMask SectorMask::build(int width, int height, double span)
{
    SectorMask m;
    m.m_width = width;
    m.m_height = height;
    m.m_span = span;
    m.m_coverage.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    QImage pie(width, height, QImage::Format_ARGB32_Premultiplied);
    if (pie.isNull())
        return m;
    pie.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read back below.
        QPainter p(&pie);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        paintPie(p, width, height, span);
    }
    auto kindOf = [](std::uint8_t c) { return c == 255 ? Inside : (c == 0 ? Outside : Edge); };
    for (int y = 0; y < height; ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(pie.constScanLine(y));
        std::uint8_t* cov = m.m_coverage.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x)
            cov[x] = static_cast<std::uint8_t>(qAlpha(src[x]));
        int x0 = 0;
        while (x0 < width) {
            const Kind k = kindOf(cov[x0]);
            int x1 = x0 + 1;
            while (x1 < width && kindOf(cov[x1]) == k)
                ++x1;
            m.m_segments.push_back(Segment{static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(x0),
                                           static_cast<std::uint16_t>(x1), k});
            x0 = x1;
        }
    }
    return m;
}

namespace {
// Mixes the pixel with the background by coverage `a` (0 to 255); adding 127 rounds to the nearest
// value. A pixel of 200 at coverage 128 over a background of 65 gives (25600 + 8255 + 127) / 255 =
// 133.
inline void blendInto(std::uint8_t* p, int a, std::uint8_t cb, std::uint8_t cg, std::uint8_t cr)
{
    const int na = 255 - a;
    p[0] = static_cast<std::uint8_t>((p[0] * a + cb * na + 127) / 255);
    p[1] = static_cast<std::uint8_t>((p[1] * a + cg * na + 127) / 255);
    p[2] = static_cast<std::uint8_t>((p[2] * a + cr * na + 127) / 255);
}

inline void fill(std::uint8_t* p, int n, std::uint8_t cb, std::uint8_t cg, std::uint8_t cr)
{
    for (int k = 0; k < n; ++k, p += 3) {
        p[0] = cb;
        p[1] = cg;
        p[2] = cr;
    }
}
} // namespace

void SectorMask::apply(const QImage& picture, QRgb colour, std::uint8_t* bgr) const
{
    const std::uint8_t cb = static_cast<std::uint8_t>(qBlue(colour));
    const std::uint8_t cg = static_cast<std::uint8_t>(qGreen(colour));
    const std::uint8_t cr = static_cast<std::uint8_t>(qRed(colour));
    // Segments cover whole rows without gaps, so a reused buffer needs no clearing: whatever the
    // previous frame left in it is overwritten.
    for (const Segment& s : m_segments) {
        std::uint8_t* p = bgr + (static_cast<std::size_t>(s.y) * m_width + s.x0) * 3;
        if (s.kind == Outside) {
            fill(p, s.x1 - s.x0, cb, cg, cr);
            continue;
        }
        const QRgb* src = reinterpret_cast<const QRgb*>(picture.constScanLine(s.y));
        const std::uint8_t* cov = m_coverage.data() + static_cast<std::size_t>(s.y) * m_width;
        for (int x = s.x0; x < s.x1; ++x, p += 3) {
            const QRgb c = src[x];
            p[0] = static_cast<std::uint8_t>(qBlue(c));
            p[1] = static_cast<std::uint8_t>(qGreen(c));
            p[2] = static_cast<std::uint8_t>(qRed(c));
            // Inside pixels have coverage 255, where blending would change nothing, so the
            // arithmetic is spent on the edge alone.
            if (s.kind == Edge)
                blendInto(p, cov[x], cb, cg, cr);
        }
    }
}

void SectorMask::applyEchoes(const std::uint16_t* echoes, const EchoColours& colours, bool mirrorHor,
                             bool mirrorVec, QRgb colour, std::uint8_t* bgr) const
{
    const std::uint8_t cb = static_cast<std::uint8_t>(qBlue(colour));
    const std::uint8_t cg = static_cast<std::uint8_t>(qGreen(colour));
    const std::uint8_t cr = static_cast<std::uint8_t>(qRed(colour));
    const std::uint8_t* lut = colours.bgr();
    for (const Segment& s : m_segments) {
        std::uint8_t* p = bgr + (static_cast<std::size_t>(s.y) * m_width + s.x0) * 3;
        if (s.kind == Outside) {
            fill(p, s.x1 - s.x0, cb, cg, cr);
            continue;
        }
        // Output pixel (x, y) shows the echo at the mirrored position.
        const std::uint16_t* row = echoes + static_cast<std::size_t>(mirrorVec ? m_height - 1 - s.y : s.y) * m_width;
        const std::uint8_t* cov = m_coverage.data() + static_cast<std::size_t>(s.y) * m_width;
        for (int x = s.x0; x < s.x1; ++x, p += 3) {
            // Mirroring changes just which echo is looked up; segments and coverage stay in output
            // coordinates. With a width of 960, mirrored output column 0 reads echo column 959.
            const std::uint8_t* c = lut + 3 * static_cast<std::size_t>(row[mirrorHor ? m_width - 1 - x : x]);
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            if (s.kind == Edge)
                blendInto(p, cov[x], cb, cg, cr);
        }
    }
}

// m_frameStore owns the buffers, while plain pointers to them travel from m_free to the caller,
// through m_queue to the encoder and back. A buffer has one holder at a time, which is why its
// pixels are filled and encoded without the lock.
struct Mp4Writer::Frame {
    std::vector<std::uint8_t> bgr;
};

// At least two buffers are kept, so that one can be filled while the other is being encoded.
Mp4Writer::Mp4Writer(Mode mode, int queueDepth)
    : m_mode(mode), m_depth(std::max(2, queueDepth))
{
}

Mp4Writer::~Mp4Writer()
{
    close();
}

bool Mp4Writer::open(const QString& path, int width, int height, double fps)
{
    // A film still open is finished first, which also ends its encoder thread before the buffers
    // below are replaced.
    close();
    m_width = roundUpEven(width);
    m_height = roundUpEven(height);
    m_fileName = path;
    m_frames = 0;
    QString error;
    const SonarVideoEncoderApi* api = videomodule::encoderApi(&error);
    if (!api) {
        qDebug() << "无法加载视频编码模块:" << error;
        return false;
    }
    const int fourcc = 'm' | ('p' << 8) | ('4' << 16) | ('v' << 24);
    void* handle = api->open(path.toUtf8().constData(), fourcc, fps, m_width, m_height);
    if (!handle)
        return false;
    m_api = api;
    m_handle = handle;
    m_open = true;

    const std::size_t bytes = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 3;
    m_frameStore.clear();
    m_free.clear();
    m_queue.clear();
    // Inline mode needs a single buffer, since submit() encodes it and puts it back before
    // returning.
    const int buffers = m_mode == Mode::Threaded ? m_depth : 1;
    for (int i = 0; i < buffers; ++i) {
        m_frameStore.push_back(std::make_unique<Frame>());
        m_frameStore.back()->bgr.resize(bytes);
        m_free.push_back(m_frameStore.back().get());
    }
    if (m_mode == Mode::Threaded) {
        // close() leaves this flag set; without the reset a reopened writer's thread would quit as
        // soon as it found the queue empty.
        m_quit = false;
        m_encoder = std::thread([this] { encodeLoop(); });
    }
    return true;
}

void Mp4Writer::close()
{
    if (!m_open)
        return;
    if (m_encoder.joinable()) {
        {
            // Setting the flag under the lock keeps the encoder from missing the wake-up between
            // testing its condition and going to sleep.
            std::lock_guard<std::mutex> l(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        m_encoder.join();
    }
    // The handle is closed after the join because the encoder thread writes through it until the
    // queue is drained.
    m_api->close(m_handle);
    m_handle = nullptr;
    m_open = false;
}

// A true answer stays true until the calling thread takes a buffer itself, because the encoder
// thread only adds to the free list.
bool Mp4Writer::canTakeFrame()
{
    std::lock_guard<std::mutex> l(m_mutex);
    return !m_free.empty();
}

// Blocks while no buffer is free. Whoever takes a buffer must pass it to submit(), or it is lost
// to the pool until the next open().
Mp4Writer::Frame* Mp4Writer::acquire()
{
    std::unique_lock<std::mutex> l(m_mutex);
    m_cv.wait(l, [this] { return !m_free.empty(); });
    Frame* f = m_free.back();
    m_free.pop_back();
    return f;
}

void Mp4Writer::submit(Frame* f)
{
    // Counts pictures as they are handed over, not as they are encoded, so the encoder thread has
    // no part in this counter.
    ++m_frames;
    if (m_mode == Mode::Inline) {
        m_api->write(m_handle, f->bgr.data());
        std::lock_guard<std::mutex> l(m_mutex);
        m_free.push_back(f);
        return;
    }
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_queue.push_back(f);
    }
    // acquire() and encodeLoop() wait on the same condition variable for different things, so both
    // are woken and test their own condition.
    m_cv.notify_all();
}

void Mp4Writer::encodeLoop()
{
    for (;;) {
        Frame* f = nullptr;
        {
            std::unique_lock<std::mutex> l(m_mutex);
            m_cv.wait(l, [this] { return m_quit || !m_queue.empty(); });
            if (m_queue.empty())
                return;   // quit, and everything queued is written
            f = m_queue.front();
            m_queue.pop_front();
        }
        // Encoding happens outside the lock; otherwise the caller could not queue or take a buffer
        // in the meantime.
        m_api->write(m_handle, f->bgr.data());
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_free.push_back(f);
        }
        m_cv.notify_all();
    }
}

void Mp4Writer::write(const QImage& picture)
{
    if (!m_open || picture.isNull())
        return;
    QImage img = picture;
    if (img.width() != m_width || img.height() != m_height)
        img = img.scaled(m_width, m_height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // These three formats store a pixel as one 32-bit QRgb, as the loop below reads it; others are
    // converted first.
    if (img.format() != QImage::Format_RGB32 && img.format() != QImage::Format_ARGB32_Premultiplied
        && img.format() != QImage::Format_ARGB32)
        img = img.convertToFormat(QImage::Format_RGB32);
    Frame* f = acquire();
    std::uint8_t* out = f->bgr.data();
    for (int y = 0; y < m_height; ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        std::uint8_t* dst = out + static_cast<std::size_t>(y) * m_width * 3;
        for (int x = 0; x < m_width; ++x) {
            const QRgb c = src[x];
            dst[3 * x] = static_cast<std::uint8_t>(qBlue(c));
            dst[3 * x + 1] = static_cast<std::uint8_t>(qGreen(c));
            dst[3 * x + 2] = static_cast<std::uint8_t>(qRed(c));
        }
    }
    submit(f);
}

void Mp4Writer::writeEchoes(const std::uint16_t* echoes, const EchoColours& colours, bool mirrorHor,
                            bool mirrorVec, double span, QRgb colour)
{
    if (!m_open || !echoes)
        return;
    // Building a mask is costly next to applying it, so it is kept until the frame size or span
    // changes. `echoes` must hold m_width * m_height values, and `colours` must have been updated
    // once, as its table is empty before that.
    if (!m_mask.fits(m_width, m_height, span))
        m_mask = SectorMask::build(m_width, m_height, span);
    Frame* f = acquire();
    m_mask.applyEchoes(echoes, colours, mirrorHor, mirrorVec, colour, f->bgr.data());
    submit(f);
}

void Mp4Writer::writeMasked(const QImage& picture, double span, QRgb colour)
{
    if (!m_open || picture.isNull())
        return;
    // The one-pass route reads rows directly, so it needs a frame-sized picture in a plain 32-bit
    // format. A picture 961 wide, whose frame was rounded to 962, is masked by the painter instead
    // and then scaled in write().
    if (picture.width() != m_width || picture.height() != m_height
        || (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32)) {
        write(maskToSector(picture, span, colour));
        return;
    }
    if (!m_mask.fits(m_width, m_height, span))
        m_mask = SectorMask::build(m_width, m_height, span);
    Frame* f = acquire();
    m_mask.apply(picture, colour, f->bgr.data());
    submit(f);
}

// ---------------------------------------------------------------------------

Mp4Film::Mp4Film(SettingsSource settings)
    : m_settings(std::move(settings)), m_writer(Mp4Writer::Mode::Threaded, kFilmQueue)
{
}

Mp4Film::~Mp4Film()
{
    end();
}

// A cycle of 0.02 s gives 1 / 0.2 = 5 frames per picture, and 0.001 s gives 100, capped at 20. A
// slow cycle of 0.5 s rounds to 0 and becomes 1, as do a negative cycle and a zero one, whose
// quotient is infinite.
int Mp4Film::framesPerImageFor(float workCycle)
{
    const double f = std::round(1.0 / (static_cast<double>(workCycle) * 10.0));
    if (!std::isfinite(f) || f < 1.0)
        return 1;
    if (f > 20.0)
        return 20;
    return static_cast<int>(f);
}

void Mp4Film::prepare()
{
    // A fresh assembler drops any half-gathered frame of the previous recording.
    m_assembler = std::make_unique<FrameAssembler>();
    if (!m_renderer)
        m_renderer = std::make_unique<SectorRenderer>();   // zero accumulation image
    else
        m_renderer->buildPolarTables(0.0, 0.0);
    m_header.assign(FrameAssembler::kHeaderSize, 0);
    m_data.assign(FrameAssembler::maxFrameBytes(), 0);
    m_on = true;
}

void Mp4Film::step(const char* record)
{
    if (!m_on || !m_assembler)
        return;
    if (m_assembler->push(record) != FrameAssembler::Completed)
        return;
    const std::size_t bytes = m_assembler->takeFrame(m_header.data(), m_data.data());
    const packageInfo header = packageInfo::fromRecord(m_header.data(), m_header.size());

    const int scanMode = header.blank();
    const double start = header.doaFreq();
    const double end = header.doaFregValue();
    // Tables follow the scan mode and sector; a new sector does not clear the picture.
    m_renderer->ensureTablesFor(header);

    PingView ping;
    ping.header = &header;
    ping.data = m_data.data();
    ping.dataBytes = bytes;
    PaintOptions options;
    options.channel1Gain = false;
    m_renderer->paint(&ping, 1, options);

    m_framesPerImage = framesPerImageFor(header.workCycle());
    // With 5 frames per picture, the fifth and tenth frames are written. The interval can shrink
    // between frames, hence >= and not ==. The count restarts before writeImage(), so a picture
    // left out is not retried until the next interval is over.
    if (++m_imagesSinceFilmFrame >= m_framesPerImage) {
        m_imagesSinceFilmFrame = 0;
        writeImage(scanMode, start, end);
    }
}

void Mp4Film::writeImage(int scanMode, double start, double end)
{
    // The recording comes first: when the encoder is behind, this picture is
    // left out rather than the recorder waiting and the ring overflowing.
    if (m_writer.isOpen() && !m_writer.canTakeFrame()) {
        ++m_skippedImages;
        return;
    }
    // Settings are fetched for each picture, so a new palette or scale shows from the next one on.
    // Playback gain and mirroring are switched off and never reach the film.
    PictureSettings s = m_settings ? m_settings() : PictureSettings();
    s.applyPlaybackGain = false;
    s.mirrorHor = false;
    s.mirrorVec = false;
    if (!m_writer.isOpen()) {
        // The name is fixed here, at opening, so a new recording name must be set before the first
        // picture of its film is due. If opening fails, the writer stays closed and the next due
        // picture tries again.
        const QString name = recording::mp4NameFor(m_dbName);
        if (!m_writer.open(name, SectorRenderer::kWidth, SectorRenderer::kHeight)) {
            qDebug() << "无法创建 MP4 文件:" << name;
            return;
        }
        qDebug() << "MP4 视频文件已创建:" << name << "尺寸:" << m_writer.frameWidth() << "x"
                 << m_writer.frameHeight();
        // Until it is closed, the film lacks its index: a crash now leaves a
        // note for the next start to mend it by.
        filmrecovery::noteOpen(name, m_writer.frameWidth(), m_writer.frameHeight(), mp4::kFps, m_dbName);
    }
    double span = 360.0;
    // Scan mode 2 limits the pie to the sector; other modes show the full circle. A sector across
    // zero is unwrapped: from 300 to 60 gives -240, then 120 degrees.
    if (scanMode == 2) {
        span = end - start;
        if (span < 0.0)
            span += 360.0;
    }
    m_colours.update(s);
    m_writer.writeEchoes(m_renderer->accumulation(), m_colours, false, false, span);
    ++m_totalImages;
}

// Assembler, accumulation image and interval count carry on, so the next film begins with the
// picture built up so far.
void Mp4Film::closeFilm()
{
    closeWriter();
}

void Mp4Film::closeWriter()
{
    // Read before close() clears it, so that a writer with no film open reports nothing. The note
    // is withdrawn after closing, which leaves it in place if the program dies while the film is
    // being finished.
    const bool wasOpen = m_writer.isOpen();
    m_writer.close();
    if (wasOpen)
        filmrecovery::noteClosed(m_writer.fileName());
}

// Can be called repeatedly, as the destructor does after a normal end. The renderer is kept for
// the next recording, and step() ignores records until prepare() is called again.
void Mp4Film::end()
{
    closeWriter();
    m_assembler.reset();
    m_on = false;
}
