/*
 * Turns a list of recordings into one MP4 by pulling fixed-size records through an assembler, a
 * renderer and a writer. start() checks the files and sets up the buffers, after which step() is
 * called until the state leaves Running, by the caller or by runToEnd(). Each completed frame goes
 * either into a batch that yields one picture or, in recorder style, straight to the renderer. The
 * video is opened when the first picture is due, so a run that yields none opens no video. Errors
 * deep in the drawing code come back through m_state, which the loops test.
 */
#include "DbToMp4.h"

#include <QDebug>
#include <QFileInfo>
#include <climits>
#include <cmath>

#include "FrameAssembler.h"
#include "ModelCodes.h"
#include "RecordingIndex.h"

namespace {
// A conversion never replaces a film that is already there (the one recorded
// beside the file, for example): it takes "name (2).mp4", "name (3).mp4", ...
QString freeVideoName(const QString& name)
{
    if (!QFileInfo(name).isFile())
        return name;
    const QString stem = name.endsWith(QLatin1String(".mp4")) ? name.left(name.size() - 4) : name;
    for (int n = 2;; ++n) {
        const QString candidate = stem + QStringLiteral(" (%1).mp4").arg(n);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}
} // namespace

DbToMp4::DbToMp4(Mp4Writer::Mode mode)
    : m_writer(mode)
{
}

DbToMp4::~DbToMp4()
{
    closeInput();
    m_writer.close();
}

int DbToMp4::framesPerImageFor(float workCycle)
{
    const double x = std::round(1.0 / static_cast<double>(workCycle) / 10.0);
    // The range test comes before the cast because converting an infinite, NaN or oversized double
    // to int is undefined. A cycle of 0 gives infinity, becomes INT_MIN here and ends as 1 below.
    int v = (std::isfinite(x) && x <= INT_MAX && x >= INT_MIN) ? static_cast<int>(x) : INT_MIN;
    // The cap keeps a batch within the kMaxBatch slots that start() allocates. A cycle of 0.02
    // gives 50 / 10 = 5 frames; 0.004 gives 25, cut to 20.
    if (v > kMaxBatch)
        v = kMaxBatch;
    if (v < 2)
        v = 1;
    return v;
}

double DbToMp4::ratio() const
{
    // Sizes are taken once in start(), so a file that grows afterwards could push the share past 1
    // without the clamp.
    if (m_total > 0)
        return std::min(1.0, static_cast<double>(m_processed) / static_cast<double>(m_total));
    return m_state == State::Finished ? 1.0 : 0.0;
}

void DbToMp4::closeInput()
{
    if (m_input) {
        std::fclose(m_input);
        m_input = nullptr;
    }
}

bool DbToMp4::start(const QStringList& paths)
{
    closeInput();
    m_writer.close();
    m_state = State::Idle;
    m_failure = Failure::None;
    m_failedPath.clear();
    m_files = paths;
    m_pending.clear();
    m_current.clear();
    m_output.clear();
    m_total = 0;
    m_processed = 0;
    m_framesRead = 0;
    m_framesDropped = 0;
    m_batch = 0;
    m_skipped = 0;
    m_sinceImage = 0;
    // The remembered scan range starts at 0/0, so a first batch with any other range only records
    // its range in drawBatch() and is not drawn.
    m_lastStart = 0.0f;
    m_lastStop = 0.0f;

    if (paths.isEmpty()) {
        qWarning() << "DB 文件列表为空，无法转换";
        fail(Failure::EmptyList, QString());
        return false;
    }
    // Every file is checked before anything is written, so a bad entry
    // costs no half-made video.
    for (const QString& path : paths) {
        std::FILE* f = recording::openFile(path, "rb");
        // On some platforms opening a directory for reading succeeds, hence the separate test.
        if (!f || QFileInfo(path).isDir()) {
            if (f)
                std::fclose(f);
            qWarning() << "打开 DB 文件失败:" << path;
            fail(Failure::FileUnopenable, path);
            return false;
        }
        std::fclose(f);
        m_total += QFileInfo(path).size();
    }

    // A new assembler drops any half-built frame of an earlier run, while the renderer is kept and
    // only cleared.
    m_assembler = std::make_unique<FrameAssembler>();
    if (!m_renderer)
        m_renderer = std::make_unique<SectorRenderer>();
    else
        m_renderer->clear();
    m_headers.assign(kMaxBatch, packageInfo());
    m_data.assign(kMaxBatch, std::vector<unsigned char>(FrameAssembler::maxFrameBytes(), 0));
    m_dataBytes.assign(kMaxBatch, 0);
    // This size also bounds step(): a request for 1000 records is cut to 256.
    m_block.resize(static_cast<std::size_t>(recording::kRecordSize) * 256);

    m_output = m_outputOverride.isEmpty() ? freeVideoName(recording::mp4NameFor(paths.first())) : m_outputOverride;
    m_pending = paths;
    if (!openNext())
        return false;
    m_state = State::Running;
    return true;
}

bool DbToMp4::openNext()
{
    // The assembler and the batch are not reset here, so frames from the end of one file can share
    // a picture with frames from the next. m_pending must not be empty.
    closeInput();
    m_current = m_pending.takeFirst();
    m_input = recording::openFile(m_current, "rb");
    if (!m_input) {
        qWarning() << "打开 DB 文件失败:" << m_current;
        fail(Failure::FileUnopenable, m_current);
        return false;
    }
    return true;
}

DbToMp4::State DbToMp4::step(int records)
{
    if (m_state != State::Running)
        return m_state;
    const int size = recording::kRecordSize;
    records = std::max(1, std::min(records, static_cast<int>(m_block.size() / size)));
    const std::size_t want = static_cast<std::size_t>(records) * size;
    const std::size_t got = std::fread(m_block.data(), 1, want, m_input);
    const std::size_t whole = got / size;
    // The state is tested per record because frameStep() can fail when the video does not open,
    // which also closes m_input.
    for (std::size_t r = 0; r < whole && m_state == State::Running; ++r) {
        m_processed += size;
        // Records the assembler rejects (a damaged file) are skipped.
        if (m_assembler->push(m_block.data() + r * size) == FrameAssembler::Completed)
            frameStep();
    }
    // A full read says nothing about the end of the file. If the length is an exact multiple of
    // the request, the next call reads 0 bytes and ends the file then.
    if (m_state != State::Running || got == want)
        return m_state;

    // End of this file (a cut-off last record counts as read).
    m_processed += static_cast<std::int64_t>(got - whole * size);
    closeInput();
    if (!m_pending.isEmpty()) {
        // The result can be ignored: on failure openNext() has already set the Failed state
        // returned below.
        openNext();
        return m_state;
    }
    finish();
    return m_state;
}

DbToMp4::State DbToMp4::runToEnd(const std::function<bool()>& keepGoing)
{
    while (m_state == State::Running) {
        // Asked between steps, so a stop takes effect after at most one block of records.
        if (keepGoing && !keepGoing()) {
            abort();
            break;
        }
        step();
    }
    return m_state;
}

void DbToMp4::setRecorderFilmStyle(std::int64_t skipPictures)
{
    // start() does not reset this style or the skip count, so both stay in force for later runs.
    m_recorderStyle = true;
    m_skipPictures = std::max<std::int64_t>(0, skipPictures);
}

bool DbToMp4::openWriter()
{
    if (m_writer.isOpen())
        return true;
    const int w = SectorRenderer::kWidth;
    const int h = SectorRenderer::kHeight;
    if (!m_writer.open(m_output, w, h)) {
        qDebug() << "打开 MP4 容器失败" << m_output << "width =" << w << "height=" << h << "fps   =" << 30;
        fail(Failure::VideoUnopenable, m_output);
        return false;
    }
    qDebug() << "MP4 编码器创建成功:" << "width =" << w << "height=" << h << "fps   =" << 30;
    return true;
}

void DbToMp4::recorderFrameStep()
{
    packageInfo& header = m_headers[0];
    m_dataBytes[0] = m_assembler->takeFrame(header.bytes.data(), m_data[0].data());
    ++m_framesRead;
    m_renderer->ensureTablesFor(header);
    PingView ping;
    ping.header = &header;
    ping.data = m_data[0].data();
    ping.dataBytes = m_dataBytes[0];
    PaintOptions options;
    options.channel1Gain = false;
    m_renderer->paint(&ping, 1, options);
    // The limit comes from the current frame's header, so a changed cycle counts at once. Slot 0
    // is reused for each frame, as nothing is batched in this style.
    if (++m_sinceImage < Mp4Film::framesPerImageFor(header.workCycle()))
        return;
    m_sinceImage = 0;
    // Skipping comes after painting, so the accumulation image has already taken in the frames of
    // the skipped pictures.
    if (m_skipped < m_skipPictures) {
        ++m_skipped;
        return;
    }
    if (!openWriter())
        return;
    PictureSettings s = m_settings ? m_settings() : PictureSettings();
    s.applyPlaybackGain = false;
    double span = 360.0;
    if (header.blank() == 2) {
        span = static_cast<double>(header.doaFregValue()) - static_cast<double>(header.doaFreq());
        if (span < 0.0)
            span += 360.0;
    }
    m_colours.update(s);
    m_writer.writeEchoes(m_renderer->accumulation(), m_colours, false, false, span);
    if (m_progress && m_total > 0)
        m_progress(ratio());
}

void DbToMp4::frameStep()
{
    if (m_recorderStyle) {
        recorderFrameStep();
        return;
    }
    const int k = m_batch;
    // The frame is taken before the filter runs, since the filter needs its header. A refused
    // frame leaves m_batch unchanged and the next one overwrites its slot.
    m_dataBytes[k] = m_assembler->takeFrame(m_headers[k].bytes.data(), m_data[k].data());
    ++m_framesRead;
    // A batch is admitted or refused by its first frame's device.
    const bool accepted = m_filter ? m_filter(m_headers[0]) : nameHasAcceptedModelCode(m_headers[0].deviceName());
    if (!accepted) {
        ++m_framesDropped;
        return;
    }
    const int perImage = framesPerImageFor(m_headers[0].workCycle());
    ++m_batch;
    if (m_batch >= perImage) {
        m_batch = 0;
        drawBatch(perImage);
    }
}

void DbToMp4::drawBatch(int n)
{
    const packageInfo& first = m_headers[0];
    // A new scan range starts a new picture; the batch that shows it is not drawn.
    if (first.doaFreq() != m_lastStart || first.doaFregValue() != m_lastStop) {
        m_renderer->clear();
        m_batch = 0;
        // Remembering the range lets the next batch with the same limits through to be drawn.
        m_lastStart = first.doaFreq();
        m_lastStop = first.doaFregValue();
        return;
    }
    m_renderer->ensureTablesFor(first);
    PingView pings[kMaxBatch];
    for (int j = 0; j < n; ++j) {
        pings[j].header = &m_headers[j];
        pings[j].data = m_data[j].data();
        pings[j].dataBytes = m_dataBytes[j];
    }
    m_renderer->paint(pings, n);

    PictureSettings s = m_settings ? m_settings() : PictureSettings();
    s.applyPlaybackGain = false;
    const packageInfo& last = m_headers[n - 1];
    double span = 360.0;
    const bool sector = last.blank() == 2;
    if (sector) {
        span = static_cast<double>(last.doaFregValue()) - static_cast<double>(last.doaFreq());
        // A sector across north gives a negative difference: from 300 to 60 is -240, plus 360
        // makes 120 degrees.
        if (span < 0.0)
            span += 360.0;
        // Cleared before both the colour update and the write, so neither sees a mirror setting
        // for a sector.
        s.mirrorHor = false;
        s.mirrorVec = false;
    }
    if (!openWriter())
        return;
    // Coloured and masked straight from the accumulation image into the
    // encoder's frame: the same pixels as the renderer's picture, one pass.
    m_colours.update(s);
    m_writer.writeEchoes(m_renderer->accumulation(), m_colours, s.mirrorHor, s.mirrorVec, span);
    if (sector && m_sectorPicture)
        m_sectorPicture();
    if (m_progress && m_total > 0)
        m_progress(ratio());
}

void DbToMp4::finish()
{
    // Frames still waiting in an unfilled batch are not drawn.
    closeInput();
    m_writer.close();
    m_state = State::Finished;
}

void DbToMp4::fail(Failure f, const QString& path)
{
    closeInput();
    m_writer.close();
    m_failure = f;
    m_failedPath = path;
    m_state = State::Failed;
}

void DbToMp4::abort()
{
    // Leaves a finished or failed run's result as it is.
    if (m_state != State::Running)
        return;
    closeInput();
    m_writer.close();
    m_state = State::Aborted;
}
