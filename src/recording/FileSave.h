#pragma once
// The recorder: writes the raw packet stream into ".DB" recording files while
// the user records, whole frames only, continuing in run_1.DB, run_2.DB ...
// at the split size. In user mode Pro it also makes an MP4 film of the picture,
// drawn on a thread of its own that reads the same packets: drawing takes far
// longer than writing, and must never hold up the recording.
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "Mp4Film.h"
#include "RecordingIndex.h"
#include "WhileThread.h"

class PacketRing;
class InformationCenter;

// The settings of the recorder's film pictures, from the model (GUI thread).
PictureSettings filmPictureSettings(InformationCenter* info);

class FileSave : public QObject, public WhileThread {
    Q_OBJECT
public:
    static constexpr int kBufferPackets = 5000;
    // Idle: wait for this many packets in the ring, at most kIdleWaitMs.
    static constexpr int kIdleWaitMs = 20;
    static constexpr int kWakeAtPackets = 96;
    // Packets the film may still draw after the recording has ended
    // (a quarter of a second of the fastest stream).
    static constexpr int kFilmCatchUpPackets = 6000;
    // The .nav beside the recording is written and flushed this often, so a
    // crash loses at most the last second of sentences.
    static constexpr int kNavFlushMs = 250;

    FileSave(PacketRing*& ring, InformationCenter*& info, qint64 splitSize = recording::kDefaultSplitSize,
             QObject* parent = nullptr);
    ~FileSave() override;

    // Opens the first file and prepares a recording (GUI thread, worker stopped).
    bool beginRecording(const QString& path);

    // The recorder's thread, and the film's beside it when the film is on.
    // stop() returns once the film has drawn every packet the recorder wrote.
    void start() override;
    void stop() override;

    // Packets taken from the ring in the current or last recording, and
    // packets the ring dropped because the recorder fell a whole ring behind.
    std::int64_t recordedPackets() const { return m_recorded.load(); }
    std::uint64_t lostPackets() const { return m_lost.load(); }
    // Packets the film missed because its thread fell a whole ring behind
    // (the recording itself is not touched by that).
    std::uint64_t filmLostPackets() const { return m_filmLost.load(); }
    // Frame number of the last frame written whole, -1 before the first.
    qint64 lastFrameWritten() const { return m_lastFrame.load(); }
    // Navigation sentences written beside the recording (read while the worker is stopped).
    std::uint64_t navLinesWritten() const { return m_navLines; }
    // The film of the current or last recording (read only while the worker is stopped).
    const Mp4Film& film() const { return m_film; }

public slots:
    void onSaveFile(QString inFileName);
    void onStopSaveFile();

protected:
    void run() override;
    // Film thread, before it draws what it took from the ring (a seam for
    // tests that slow the film down).
    virtual void beforeFilmStep() {}

private:
    bool openFile(const QString& path);
    void closeFile();
    bool flushBuffer();
    bool continueInNewFile();
    void recordingFailed(const QString& reason);
    void filmLoop();
    // Recorder thread: the recording goes on in `dbName` from frame `firstFrame`.
    void postFilmSwitch(const QString& dbName, std::uint32_t firstFrame);
    void stopFilm();
    // Recorder thread: the sentences received since the last call go into the
    // .nav beside the file being written, at most every kNavFlushMs unless `now`.
    void writeNav(bool now);
    void closeNav();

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
    std::FILE* m_navFile = nullptr;   // .nav of m_fileName, opened with its first sentence
    QString m_navName;
    std::int64_t m_navLastWriteMs = 0;
    std::uint64_t m_navLines = 0;     // sentences written in the current or last recording

    Mp4Film m_film;                   // used by the film thread while it runs
    std::thread m_filmThread;
    // Where in the stream the film stops: the recorder's last packet once it has ended.
    std::atomic<std::uint64_t> m_filmStopAt{0};
    std::atomic<std::uint64_t> m_filmLost{0};
    std::atomic<bool> m_filmSwitchPending{false};
    std::mutex m_filmSwitchMutex;
    QString m_filmSwitchName;
    std::uint32_t m_filmSwitchFrame = 0;

    bool m_recording = false;         // GUI thread: a recording was started and not yet ended
    int m_generation = 0;             // GUI thread: counts recordings started
    std::atomic<std::int64_t> m_recorded{0};
    std::atomic<std::uint64_t> m_lost{0};
    std::atomic<qint64> m_lastFrame{-1};
};
