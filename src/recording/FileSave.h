#pragma once
// The recorder: writes the raw packet stream into ".DB" recording files while
// the user records, whole frames only, continuing in run_1.DB, run_2.DB ...
// at the split size. In user mode Pro it also makes an MP4 film of the picture.
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Mp4Film.h"
#include "RecordingIndex.h"
#include "WhileThread.h"

class PacketRing;
class InformationCenter;

class FileSave : public QObject, public WhileThread {
    Q_OBJECT
public:
    static constexpr int kBufferPackets = 5000;

    FileSave(PacketRing*& ring, InformationCenter*& info, qint64 splitSize = recording::kDefaultSplitSize,
             QObject* parent = nullptr);
    ~FileSave() override;

    // Opens the first file and prepares a recording (GUI thread, worker stopped).
    bool beginRecording(const QString& path);

    // Packets taken from the ring in the current or last recording, and
    // packets the ring dropped because the recorder fell a whole ring behind.
    std::int64_t recordedPackets() const { return m_recorded.load(); }
    std::uint64_t lostPackets() const { return m_lost.load(); }
    // Frame number of the last frame written whole, -1 before the first.
    qint64 lastFrameWritten() const { return m_lastFrame.load(); }
    // The film of the current or last recording (read only while the worker is stopped).
    const Mp4Film& film() const { return m_film; }

public slots:
    void onSaveFile(QString inFileName);
    void onStopSaveFile();

protected:
    void run() override;

private:
    bool openFile(const QString& path);
    void closeFile();
    bool flushBuffer();
    bool continueInNewFile();
    void recordingFailed(const QString& reason);

    const std::uint16_t m_packetLength;
    PacketRing*& m_ring;
    InformationCenter*& m_info;
    const qint64 m_splitSize;

    QString m_fileName;               // file being written
    QString m_firstName;              // the recording's first file; continuation names follow it
    std::FILE* m_file = nullptr;
    int m_continuation = 0;
    std::vector<char> m_buffer;       // whole frames waiting for one write
    int m_buffered = 0;
    qint64 m_bytesWritten = 0;        // into the current file
    std::vector<char> m_frameHeader;  // header of the frame being buffered
    std::vector<char> m_packet;

    Mp4Film m_film;

    bool m_recording = false;         // GUI thread: a recording was started and not yet ended
    int m_generation = 0;             // GUI thread: counts recordings started
    std::atomic<std::int64_t> m_recorded{0};
    std::atomic<std::uint64_t> m_lost{0};
    std::atomic<qint64> m_lastFrame{-1};
};
