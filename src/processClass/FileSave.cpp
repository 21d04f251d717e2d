/*
 * Records packets from a shared ring into a file on a worker thread, feeding the same packets to
 * an MP4 film when that is on. Start and stop requests arrive as signals: the start handler stops
 * any earlier run, opens the file, then launches the worker, which has the file and film to itself
 * until it ends. The worker gathers packets into a frame buffer and writes it when the frame
 * serial changes, so a new file begins only between frames. A write or open failure ends the loop,
 * and the status reset is queued back to the object's own thread.
 */
#include "FileSave.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstring>
#include <thread>

#include "Globals.h"
#include "InformationCenter.h"
#include "PacketRing.h"

namespace {
// Without an information source the film gets default-constructed settings.
PictureSettings filmSettings(InformationCenter* info)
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
} // namespace

// A split size of zero or less selects the default. Buffer sizes are fixed here from
// g_packetLength, so m_packetLength must keep matching them.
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
    m_film.setSettingsSource([this] { return filmSettings(m_info); });
    if (m_info) {
        connect(m_info, &InformationCenter::sigSaveFile, this, &FileSave::onSaveFile);
        connect(m_info, &InformationCenter::sigStopSaveFile, this, &FileSave::onStopSaveFile);
    }
}

FileSave::~FileSave()
{
    // The worker uses both the film and the file, so it has to end before either is closed.
    stop();
    m_film.end();
    closeFile();
}

bool FileSave::openFile(const QString& path)
{
    // This changes the locale of the whole process, not just of this call.
    std::setlocale(LC_ALL, ".UTF-8");
    m_file = recording::openFile(path, "wb");
    if (!m_file)
        return false;
    // Each frame goes out in one write of its own; an error shows at that write.
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    return true;
}

void FileSave::closeFile()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

bool FileSave::beginRecording(const QString& path)
{
    m_fileName = path;
    m_bytesWritten = 0;
    // Closing first keeps an earlier handle from being overwritten and leaked.
    closeFile();
    if (path.isEmpty() || !openFile(path)) {
        qDebug() << "保存文件失败";
        return false;
    }
    if (m_info && m_info->f_userStatusIsPro(m_info->m_userStatus())) {
        m_film.prepare();
        m_film.setRecordingName(path);
        qDebug() << "MP4 录制已启动";
    } else {
        m_film.setOff();
    }
    if (m_info) {
        m_info->f_setFileStatusSaving();
        emit m_info->sigTipsCMD(tr("保存数据：") + path);
    }
    return true;
}

void FileSave::onSaveFile(QString inFileName)
{
    // The worker owns the file while it runs: make sure none runs before a new file is opened.
    stop();
    const QString path = recording::localPathFromUrl(inFileName);
    if (!beginRecording(path)) {
        qDebug() << "保存文件失败" << Q_FUNC_INFO;
        if (m_info)
            emit m_info->sigTipsCMD(tr("保存文件失败：") + (path.isEmpty() ? inFileName : path));
        return;
    }
    m_recording = true;
    // Numbers the recordings so that a late failure notice can tell which one it belongs to.
    ++m_generation;
    start();
}

void FileSave::onStopSaveFile()
{
    stop();
    // After a write failure the flag may already be cleared, and the status is then left alone.
    if (m_recording) {
        m_recording = false;
        if (m_info)
            m_info->f_setFileStatusNone();
    }
    if (m_info)
        emit m_info->sigTipsCMD(tr("保存数据完成"));
}

bool FileSave::flushBuffer()
{
    if (m_buffered == 0)
        return true;
    const std::size_t bytes = static_cast<std::size_t>(m_buffered) * m_packetLength;
    // A short write counts as failure too; m_buffered then keeps its value.
    if (!m_file || std::fwrite(m_buffer.data(), 1, bytes, m_file) != bytes) {
        qWarning() << "保存文件失败，写入错误" << m_fileName << std::strerror(errno);
        return false;
    }
    m_bytesWritten += static_cast<qint64>(bytes);
    m_buffered = 0;
    return true;
}

bool FileSave::continueInNewFile()
{
    closeFile();
    m_film.closeFilm();
    ++m_continuation;
    m_fileName = recording::continuationName(m_fileName, m_continuation);
    m_film.setRecordingName(m_fileName);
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
    emit m_info->sigTipsCMD(tr("保存数据失败，录制已停止：") + reason);
    const int generation = m_generation;
    // Queued because m_recording is handled by the slots. If recording 3 fails and recording 4
    // starts before this runs, 3 != 4 and the new recording's status stays untouched.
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
    // The first packet is compared with this zeroed header; a differing serial then flushes an
    // empty buffer, which succeeds without writing.
    std::fill(m_frameHeader.begin(), m_frameHeader.end(), 0);
    m_recorded.store(0);
    m_lost.store(0);
    m_ring->resync(PacketRing::Recorder);
    m_ring->takeLost(PacketRing::Recorder);

    QString failure;
    while (running.load()) {
        if (!m_ring->takeInto(PacketRing::Recorder, m_packet.data())) {
            // Idle: nothing waiting. Sleep only now, never while packets wait.
            if (const std::uint64_t lost = m_ring->takeLost(PacketRing::Recorder))
                m_lost += lost;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        m_recorded.fetch_add(1, std::memory_order_relaxed);
        // Stamped before the film step and the copy, so both see the same record.
        recording::stampRecord(m_packet.data(), QDateTime::currentMSecsSinceEpoch());

        if (m_film.isOn())
            m_film.step(m_packet.data());

        if (recording::frameSerial(m_packet.data()) != recording::frameSerial(m_frameHeader.data())) {
            // Frame boundary: the buffered frame is whole, write it.
            if (!flushBuffer()) {
                failure = m_fileName;
                break;
            }
            // Checked only after a whole frame is out, so a file may exceed the limit: with a
            // limit of 1000 bytes and 900 written, a 300-byte frame makes 1200, and the next frame
            // opens a new file.
            if (m_bytesWritten >= m_splitSize && !continueInNewFile()) {
                failure = m_fileName;
                break;
            }
            std::memcpy(m_frameHeader.data(), m_packet.data(), m_frameHeader.size());
        }
        // A frame longer than the buffer goes out in several writes, which keeps the copy below
        // within bounds.
        if (m_buffered == kBufferPackets && !flushBuffer()) {
            failure = m_fileName;
            break;
        }
        std::memcpy(m_buffer.data() + static_cast<std::size_t>(m_buffered) * m_packetLength, m_packet.data(),
                    m_packetLength);
        ++m_buffered;
    }

    if (const std::uint64_t lost = m_ring->takeLost(PacketRing::Recorder))
        m_lost += lost;
    if (m_lost.load())
        qWarning() << "录制时丢失数据包：" << m_lost.load();

    // The frame in progress is not whole: it is not written.
    m_buffered = 0;
    m_film.end();
    closeFile();
    if (!failure.isEmpty())
        recordingFailed(failure);
}
