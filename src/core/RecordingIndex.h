#pragma once
// The ".DB" recording: a plain sequence of 1016-byte records, each one data
// packet as received with the host time stamp in bytes 196 to 203. This file
// holds the one definition of that record, of the continuation-file names,
// and the header-only scan that indexes a recording for playback and for the
// recording tools.
//
// The reading side is free of Qt (paths as std::filesystem::path), so that
// the Windows build runs its tests without Qt; the QString forms are thin
// wrappers for the application.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#ifdef QT_CORE_LIB
#include <QString>
#endif

namespace recording {

constexpr int kRecordSize = 1016;                 // the packet length of the system
constexpr int kHeaderSize = 256;
constexpr int kTimeStampOffset = 196;             // int64, ms since 1970-01-01 UTC, little-endian
constexpr int kFrameSerialOffset = 20;            // uint32; a change marks a new frame
constexpr std::int64_t kDefaultSplitSize = 524288000;   // 500 MiB: continue in a new file at a frame boundary
constexpr int kMaxFrameBytes = 1016 * 120;        // frame area of the assembler
constexpr int kPayloadSize = kRecordSize - kHeaderSize;

// Time stamp field of a record.
void stampRecord(char* record, std::int64_t msecsSinceEpoch);
std::int64_t recordTime(const char* record);
std::uint32_t frameSerial(const char* record);

#ifdef QT_CORE_LIB
using Text = QString;
#else
using Text = std::string;
#endif

#ifdef QT_CORE_LIB
// Name of continuation file `number` (1, 2, ...) after `current`:
// run.DB -> run_1.DB -> run_2.DB; a_b.DB -> a_b_1.DB -> a_b_2.DB.
QString continuationName(const QString& current, int number);

// MP4 name beside a recording: run.DB -> run.mp4. A name that does not end in
// ".DB" gets ".mp4" appended, so the video never takes the recording's name.
QString mp4NameFor(const QString& dbName);

// A file name from the UI (file:///... URL) as a local path. Plain paths
// pass unchanged; an URL of another scheme gives an empty string.
QString localPathFromUrl(const QString& urlOrPath);
#endif

// Opens a file ("rb" or "wb"; binary, other readers and writers allowed, so
// a recording can be played while it is written). On Windows through the
// wide API with the long-path prefix, so any name and length opens whatever
// the ANSI code page. Null on failure.
std::FILE* openFile(const std::filesystem::path& path, const char* mode);
// 64-bit seek and size of an open file (recordings pass 2 GiB).
bool seekFile(std::FILE* file, std::int64_t offset);
std::int64_t fileSize(std::FILE* file);   // -1 on error

#ifdef QT_CORE_LIB
// A path from Qt as the system spells it: UTF-16 on Windows, UTF-8 elsewhere.
std::filesystem::path toFsPath(const QString& path);
QString fromFsPath(const std::filesystem::path& path);
std::FILE* openFile(const QString& path, const char* mode);
#endif

// A stretch of more than kGapMs between the time stamps of two valid records
// that follow each other: the recorder got nothing then.
struct TimeGap {
    std::int64_t offset = 0;    // of the record after the gap
    std::int64_t from = 0;      // time stamps before and after it
    std::int64_t to = 0;
};

// What a scan of a recording found; filled by RecordingIndex::build. Frames,
// times, names, scan modes and ranges come from valid records only (see
// RecordValidity.h); the others are only counted.
struct RecordingSummary {
    static constexpr std::int64_t kGapMs = 1000;
    static constexpr std::size_t kGapsListed = 1000;   // more are counted, not kept
    std::int64_t fileSize = 0;
    std::int64_t records = 0;            // whole records
    std::int64_t trailingBytes = 0;      // bytes after the last whole record (a cut-off file)
    std::int64_t frames = 0;             // runs of records with the same frame number
    std::int64_t incompleteFrames = 0;   // frames lacking some of their packets
    std::int64_t validRecords = 0;
    std::int64_t invalidRecords = 0;     // whole records that are not valid
    std::int64_t firstInvalidOffset = -1;
    std::int64_t firstTime = 0;          // first and last plausible time stamp
    std::int64_t lastTime = 0;
    std::int64_t timeStepsBack = 0;      // records whose time stamp is earlier than the one before
    std::int64_t timeGapCount = 0;       // gaps longer than kGapMs
    std::vector<TimeGap> timeGaps;       // the first kGapsListed of them
    Text deviceName;                     // of the first valid record, as stored (may hold any bytes)
    std::int64_t sectorFrames = 0;       // frames recorded in sector scan (blank == 2)
    std::int64_t fullCircleFrames = 0;
    float sectorStart = 0.0f;            // limits of the first sector frame
    float sectorStop = 0.0f;
    bool sectorChanges = false;          // other sector limits seen later
    float minRange = 0.0f;               // maxDist over the frames
    float maxRange = 0.0f;

    bool damaged() const { return trailingBytes != 0 || invalidRecords != 0 || validRecords == 0; }
    // Too little of it is valid to be a recording at all: no valid record, or
    // more invalid records than valid ones. Damaged recordings below that
    // play their valid frames.
    bool notARecording() const { return validRecords == 0 || invalidRecords > validRecords; }
};

// Header-only index of one recording: the byte offset and bearing of every
// frame's first record. Reads the file in large sequential blocks and looks
// only at the headers, so a 500 MiB recording indexes in a fraction of a second.
class RecordingIndex {
public:
    // Scans `path`. Returns false (with a reason in *error) when the file
    // cannot be opened or read; a damaged file still builds what it can.
    bool build(const std::filesystem::path& path, std::string* error);
#ifdef QT_CORE_LIB
    bool build(const QString& path, QString* error = nullptr);
#endif
    void clear();

    const std::vector<std::int64_t>& frameOffsets() const { return m_offsets; }
    const std::vector<float>& frameBearings() const { return m_bearings; }
    int frameCount() const { return static_cast<int>(m_offsets.size()); }
    const RecordingSummary& summary() const { return m_summary; }

    // Frame in the index that record offset `offset` belongs to (-1 before the first).
    int frameAt(std::int64_t offset) const;

private:
    std::vector<std::int64_t> m_offsets;
    std::vector<float> m_bearings;
    RecordingSummary m_summary;
};

} // namespace recording
