#include "FileSave.h"
#include "TipText.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "FrameAssembler.h"
#include "Globals.h"
#include "InformationCenter.h"
#include "NavFile.h"
#include "PacketRing.h"
#include "ThreadPriority.h"
#include "VideoEncoderModule.h"

PictureSettings filmPictureSettings(InformationCenter* info)
{
    PictureSettings s;
    if (!info)
        return s;
    s.targetGamma = info->targetGamma();
    s.scale = info->scale();
    s.offest = info->offest();
    s.switchColor = info->switchColor();
    return s;
}

namespace {

// Cuts the file back to `size` bytes, so a frame that could not be written
// whole leaves nothing of itself behind.
void truncateTo(std::FILE* f, qint64 size)
{
    std::fflush(f);
#ifdef _WIN32
    (void)_chsize_s(_fileno(f), size);
#else
    (void)ftruncate(fileno(f), off_t(size));
#endif
}
} // namespace

FileSave::FileSave(PacketRing*& ring, InformationCenter*& info, qint64 splitSize, QObject* parent)
    : QObject(parent),
      m_packetLength(g_packetLength),
      m_ring(ring),
      m_info(info),
      m_splitSize(splitSize > 0 ? splitSize : recording::kDefaultSplitSize),
      m_buffer(static_cast<std::size_t>(kBufferPackets) * g_packetLength),
      m_frameHeader(recording::kHeaderSize, 0),
      m_packet(g_packetLength, 0)
{
    m_film.setSettingsSource([this] { return filmPictureSettings(m_info); });
    if (m_info) {
        connect(m_info, &InformationCenter::sigSaveFile, this, &FileSave::onSaveFile);
        connect(m_info, &InformationCenter::sigStopSaveFile, this, &FileSave::onStopSaveFile);
    }
}

FileSave::~FileSave()
{
    stop();
    m_film.end();
    closeFile();
}

bool FileSave::openFile(const QString& path)
{
    m_file = recording::openFile(path, "wb");
    if (!m_file)
        return false;
    // A .nav left by an older recording of this name is not this one's.
    m_navName = recording::fromFsPath(navfile::navPathFor(recording::toFsPath(path)));
    if (QFileInfo::exists(m_navName))
        QFile::remove(m_navName);
    // Each frame goes out in one write of its own; an error shows at that write.
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    return true;
}

void FileSave::closeFile()
{
    closeNav();
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

bool FileSave::beginRecording(const QString& path)
{
    m_fileName = path;
    m_firstName = path;
    m_bytesWritten = 0;
    closeFile();
    if (path.isEmpty() || !openFile(path)) {
        qDebug() << "保存文件失败";
        return false;
    }
    // Sentences received from here on belong to this recording.
    nmeaTap().setListening(true);
    m_navLines = 0;
    m_navLastWriteMs = 0;
    if (m_info && m_info->f_userStatusIsPro(m_info->m_userStatus())) {
        m_film.prepare();
        m_film.setRecordingName(path);
        qDebug() << "MP4 录制已启动";
    } else {
        m_film.setOff();
    }
    if (m_info) {
        m_info->f_setFileStatusSaving();
        m_info->f_addTip(Tips::source("FileSave", "保存数据：") + path);
    }
    return true;
}

void FileSave::start()
{
    const bool film = m_ring && m_film.isOn() && !m_filmThread.joinable();
    if (film) {
        // Set before the recorder runs: a recorder that fails at once ends the film at once.
        m_filmStopAt.store(UINT64_MAX);
        m_filmLost.store(0);
        m_filmSwitchPending.store(false);
        m_ring->resync(PacketRing::Film);
        m_ring->takeLost(PacketRing::Film);
    }
    WhileThread::start();
    if (film)
        m_filmThread = std::thread([this] { filmLoop(); });
}

void FileSave::stop()
{
    WhileThread::stop();
    stopFilm();
}

void FileSave::stopFilm()
{
    if (!m_filmThread.joinable())
        return;
    // The recorder has ended and said where (see run()); the film draws up to there.
    m_filmThread.join();
}

void FileSave::postFilmSwitch(const QString& dbName, std::uint32_t firstFrame)
{
    if (!m_filmThread.joinable()) {
        m_film.setRecordingName(dbName);
        return;
    }
    std::lock_guard<std::mutex> lock(m_filmSwitchMutex);
    m_filmSwitchName = dbName;
    m_filmSwitchFrame = firstFrame;
    m_filmSwitchPending.store(true, std::memory_order_release);
}

void FileSave::filmLoop()
{
    constexpr int kAtOnce = 32;
    std::vector<char> packets(std::size_t(kAtOnce) * m_packetLength);
    std::uint64_t lostLogged = 0;
    // The film gives way to the packets when the PC is busy; its encoder
    // thread, started from here, inherits that on Linux.
    lowerThreadPriority();
    // The film's tables and the encoder module, before its first picture
    // needs them: loading them then would leave the film behind from the start.
    if (SectorRenderer* r = m_film.renderer())
        r->prepare();
    videomodule::encoderApi();
    // Once the recording has ended, the film catches up on a little at most:
    // the window waits for it (a new recording cannot begin before), so a
    // film far behind leaves out what it could not draw in time.
    bool caughtUpChecked = false;
    for (;;) {
        const std::uint64_t stopAt = m_filmStopAt.load();
        const std::uint64_t at = m_ring->position(PacketRing::Film);
        if (at >= stopAt)
            break;
        if (stopAt != UINT64_MAX && !caughtUpChecked) {
            caughtUpChecked = true;
            if (stopAt - at > std::uint64_t(kFilmCatchUpPackets)) {
                const std::uint64_t skip = stopAt - at - std::uint64_t(kFilmCatchUpPackets);
                for (std::uint64_t left = skip; left > 0;) {
                    const int n = m_ring->takeInto(PacketRing::Film, packets.data(),
                                                   int(std::min<std::uint64_t>(kAtOnce, left)));
                    if (n == 0)
                        break;
                    left -= std::uint64_t(n);
                }
                m_filmLost.fetch_add(skip);
                qWarning() << "录制结束时影片落后，未画入影片的数据包:" << skip;
                continue;
            }
        }
        const int want = int(std::min<std::uint64_t>(kAtOnce, stopAt - at));
        // Copied out: drawing a picture takes milliseconds, far too long to
        // hold the ring's writer (a reader reading in place does).
        const int n = m_ring->takeInto(PacketRing::Film, packets.data(), want);
        if (n == 0) {
            m_ring->waitForData(PacketRing::Film, kIdleWaitMs, kWakeAtPackets);
            continue;
        }
        beforeFilmStep();
        for (int i = 0; i < n; ++i) {
            const char* p = packets.data() + std::size_t(i) * m_packetLength;
            if (m_filmSwitchPending.load(std::memory_order_acquire)) {
                std::lock_guard<std::mutex> lock(m_filmSwitchMutex);
                // From the new file's first frame on, pictures go into its film.
                if (std::int32_t(recording::frameSerial(p) - m_filmSwitchFrame) >= 0) {
                    m_film.closeFilm();
                    m_film.setRecordingName(m_filmSwitchName);
                    m_filmSwitchPending.store(false);
                }
            }
            m_film.step(p);
        }
        if (const std::uint64_t lost = m_ring->takeLost(PacketRing::Film)) {
            m_filmLost.fetch_add(lost);
            if (lostLogged++ == 0)
                qWarning() << "录制影片的绘制落后，影片中缺少数据包:" << lost;
        }
    }
    m_film.end();
}

void FileSave::onSaveFile(QString inFileName)
{
    // The worker owns the file while it runs: make sure none runs before a new file is opened.
    stop();
    const QString path = recording::localPathFromUrl(inFileName);
    if (!beginRecording(path)) {
        qDebug() << "保存文件失败" << Q_FUNC_INFO;
        if (m_info)
            m_info->f_addTip(Tips::source("FileSave", "保存文件失败：") + (path.isEmpty() ? inFileName : path));
        return;
    }
    m_recording = true;
    ++m_generation;
    start();
}

void FileSave::onStopSaveFile()
{
    stop();
    const bool wasRecording = m_recording;
    if (m_recording) {
        m_recording = false;
        if (m_info)
            m_info->f_setFileStatusNone();
    }
    if (!m_info)
        return;
    // Where the recording ends, for whoever looks for the rest of the run.
    if (wasRecording) {
        const qint64 last = m_lastFrame.load();
        m_info->f_addTip(Tips::source("FileSave", "录制已停止：") + m_fileName + QStringLiteral("  ")
                         + (last < 0 ? Tips::source("FileSave", "没有完整的帧")
                                     : Tips::source("FileSave", "最后一帧：") + QString::number(last)));
    }
    m_info->f_addTip(Tips::source("FileSave", "保存数据完成"));
    // Last, so that it is what the operator sees.
    if (wasRecording && m_lost.load())
        m_info->f_addTip(Tips::source("FileSave", "录制结束，共丢失数据包：") + QString::number(m_lost.load()));
}

bool FileSave::flushBuffer()
{
    if (m_buffered == 0)
        return true;
    const std::size_t bytes = static_cast<std::size_t>(m_buffered) * m_packetLength;
    if (!m_file || std::fwrite(m_buffer.data(), 1, bytes, m_file) != bytes) {
        qWarning() << "保存文件失败，写入错误" << m_fileName << std::strerror(errno);
        if (m_file)
            truncateTo(m_file, m_bytesWritten);
        return false;
    }
    m_bytesWritten += static_cast<qint64>(bytes);
    m_buffered = 0;
    return true;
}

void FileSave::writeNav(bool now)
{
    const std::int64_t t = QDateTime::currentMSecsSinceEpoch();
    if (!now && t - m_navLastWriteMs < kNavFlushMs)
        return;
    m_navLastWriteMs = t;
    const std::vector<navfile::Line> lines = nmeaTap().take();
    if (lines.empty())
        return;
    if (!m_navFile && !m_navName.isEmpty()) {
        m_navFile = recording::openFile(m_navName, "ab");
        if (!m_navFile)
            qWarning() << "无法写入导航文件" << m_navName << std::strerror(errno);
    }
    if (!m_navFile)
        return;
    std::string text;
    text.reserve(lines.size() * 48);
    for (const navfile::Line& l : lines) {
        text += std::to_string(l.ms);
        text += ' ';
        text += l.text;
        text += '\n';
    }
    if (std::fwrite(text.data(), 1, text.size(), m_navFile) != text.size() || std::fflush(m_navFile) != 0)
        qWarning() << "写入导航文件失败" << m_navName << std::strerror(errno);
    m_navLines += lines.size();
}

void FileSave::closeNav()
{
    if (m_navFile) {
        std::fclose(m_navFile);
        m_navFile = nullptr;
    }
}

bool FileSave::continueInNewFile()
{
    // Sentences received so far belong with the file just finished.
    writeNav(true);
    closeFile();
    // Names are numbered from the first file's; a name already there is an
    // older recording (nothing links the files), so take the next free one.
    const QString first = recording::continuationName(m_firstName, 1);
    bool skipped = false;
    for (;;) {
        ++m_continuation;
        m_fileName = m_continuation == 1 ? first : recording::continuationName(first, m_continuation);
        if (!QFileInfo::exists(m_fileName))
            break;
        qDebug() << "续存文件已存在，不覆盖：" << m_fileName;
        skipped = true;
    }
    if (skipped && m_info)
        m_info->f_addTip(Tips::source("FileSave", "续存文件名已被占用，数据改存到：") + m_fileName);
    postFilmSwitch(m_fileName, recording::frameSerial(m_packet.data()));
    m_bytesWritten = 0;
    if (!openFile(m_fileName)) {
        qDebug() << "保存文件失败，无法创建新文件" << m_fileName;
        return false;
    }
    return true;
}

void FileSave::recordingFailed(const QString& reason)
{
    // Recording into nothing helps nobody: end the recording and say so.
    running.store(false);
    if (!m_info)
        return;
    m_info->f_addTip(Tips::source("FileSave", "保存数据失败，录制已停止：") + reason);
    const int generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == m_generation && m_recording) {
                m_recording = false;
                m_info->f_setFileStatusNone();
            }
        },
        Qt::QueuedConnection);
}

void FileSave::run()
{
    m_continuation = 0;
    m_bytesWritten = 0;
    m_buffered = 0;
    std::fill(m_frameHeader.begin(), m_frameHeader.end(), 0);
    m_recorded.store(0);
    m_lost.store(0);
    m_lastFrame.store(-1);
    bool haveFrame = false;
    std::uint32_t lastSerial = 0;
    m_ring->resync(PacketRing::Recorder);
    m_ring->takeLost(PacketRing::Recorder);

    QString failure;
    std::uint32_t sinceLossCheck = 0;
    std::uint64_t ringLossUnmatched = 0;   // ring losses a frame-number gap has not shown yet
    auto countLoss = [this, &ringLossUnmatched] {
        const std::uint64_t lost = m_ring->takeLost(PacketRing::Recorder);
        if (!lost)
            return;
        ringLossUnmatched += lost;
        // The operator hears of it once, when it begins; the total comes at the end.
        if (m_lost.fetch_add(lost) == 0 && m_info)
            m_info->f_addTip(Tips::source("FileSave", "录制时丢失数据包：") + QString::number(lost));
    };
    while (running.load()) {
        if (!m_ring->takeInto(PacketRing::Recorder, m_packet.data())) {
            // Idle: nothing waiting. Sleep only now, never while packets wait,
            // until a few dozen have come or a moment has passed.
            countLoss();
            writeNav(false);
            m_ring->waitForData(PacketRing::Recorder, kIdleWaitMs, kWakeAtPackets);
            continue;
        }
        // A recorder that never idles falls behind for good: look now and then.
        if (++sinceLossCheck == 1024) {
            sinceLossCheck = 0;
            countLoss();
        }
        m_recorded.fetch_add(1, std::memory_order_relaxed);
        recording::stampRecord(m_packet.data(), QDateTime::currentMSecsSinceEpoch());

        if (recording::frameSerial(m_packet.data()) != recording::frameSerial(m_frameHeader.data())) {
            // Frame boundary: the buffered frame is whole, write it.
            const bool wholeFrame = m_buffered > 0;
            if (!flushBuffer()) {
                failure = m_fileName;
                break;
            }
            if (wholeFrame)
                m_lastFrame.store(recording::frameSerial(m_frameHeader.data()));
            // Frames the head numbered but that never came are lost as much
            // as packets the ring dropped: a gap is counted, not hidden.
            const std::uint32_t serial = recording::frameSerial(m_packet.data());
            if (haveFrame) {
                const std::uint32_t skipped = FrameAssembler::framesSkipped(lastSerial, serial);
                if (skipped) {
                    const std::uint16_t perFrame = static_cast<std::uint16_t>(
                        static_cast<unsigned char>(m_packet[18]) | (static_cast<unsigned char>(m_packet[19]) << 8));
                    std::uint64_t packets = std::uint64_t(skipped) * std::max<std::uint16_t>(perFrame, 1);
                    // Frames the ring dropped (this recorder fell behind) are counted already.
                    countLoss();
                    const std::uint64_t matched = std::min(packets, ringLossUnmatched);
                    ringLossUnmatched -= matched;
                    packets -= matched;
                    m_lost.fetch_add(packets);
                    if (packets && m_info)
                        m_info->f_addTip(Tips::source("FileSave", "录制中缺少帧：") + QString::number(lastSerial + 1)
                                         + QStringLiteral(" - ") + QString::number(serial - 1)
                                         + Tips::source("FileSave", "，丢失数据包：") + QString::number(packets));
                }
            }
            haveFrame = true;
            lastSerial = serial;
            writeNav(false);
            if (m_bytesWritten >= m_splitSize && !continueInNewFile()) {
                failure = m_fileName;
                break;
            }
            std::memcpy(m_frameHeader.data(), m_packet.data(), m_frameHeader.size());
        }
        if (m_buffered == kBufferPackets && !flushBuffer()) {
            failure = m_fileName;
            break;
        }
        std::memcpy(m_buffer.data() + static_cast<std::size_t>(m_buffered) * m_packetLength, m_packet.data(),
                    m_packetLength);
        ++m_buffered;
    }

    countLoss();
    if (m_lost.load())
        qWarning() << "录制时丢失数据包：" << m_lost.load();

    // The frame in progress is not whole: it is not written.
    m_buffered = 0;
    writeNav(true);
    nmeaTap().setListening(false);
    closeFile();
    // The film ends where the recording ended: what the recorder took and the
    // film has not drawn yet is drawn first.
    m_filmStopAt.store(m_ring->position(PacketRing::Recorder));
    if (!failure.isEmpty())
        recordingFailed(failure);
}
