#pragma once
// Reading side of playback: the open recording, its frame index, and the
// rules of the player (rate table, brightness gain, where a jump's pre-roll
// starts). The processing loop drives it; this class draws nothing itself.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#ifdef QT_CORE_LIB
#include <QString>
#endif

#include "RecordingIndex.h"

class RecordingPlayer {
public:
    RecordingPlayer() = default;
    ~RecordingPlayer();
    RecordingPlayer(const RecordingPlayer&) = delete;
    RecordingPlayer& operator=(const RecordingPlayer&) = delete;

    // Indexes the recording (headers only) and opens it for reading from its start.
    bool open(const std::filesystem::path& path, std::string* error);
    void close();
    bool isOpen() const { return m_file != nullptr; }
    const std::filesystem::path& filePath() const { return m_path; }
#ifdef QT_CORE_LIB
    bool open(const QString& path, QString* error = nullptr);
    QString path() const { return recording::fromFsPath(m_path); }
#endif

    const recording::RecordingIndex& index() const { return m_index; }
    int frameCount() const { return m_index.frameCount(); }
    bool validFrame(int k) const { return k >= 0 && k < frameCount(); }
    std::int64_t frameOffset(int k) const { return m_index.frameOffsets()[static_cast<std::size_t>(k)]; }

    // One whole record; false at the end of the file (a cut-off last record
    // included) or on a read error.
    bool read(char* record);
    // Clears the end-of-file state and goes to `offset`.
    bool seekTo(std::int64_t offset);
    bool seekFrame(int k) { return validFrame(k) && seekTo(frameOffset(k)); }

    // Full-circle jump to `target`: the first frame of the half turn that
    // ends at it, or -1 when the recording holds no such half turn before it
    // (target 0, or within the first half turn).
    int preRollStart(int target) const;

    // Delay in ms after every 10 frames for a playback rate (0.25, 0.5, 1,
    // 2, 4); -1 for any other rate.
    static int delayForRate(double rate);
    // Brightness gain for a slider offset against the brightness the head
    // recorded: a factor of sqrt(2) per step.
    static double gainFor(int offset, int recordedBrightness);

private:
    std::FILE* m_file = nullptr;
    std::filesystem::path m_path;
    recording::RecordingIndex m_index;
};
