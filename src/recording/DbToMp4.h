#pragma once
// Conversion of one or more recordings into one MP4 video, step by step so
// that the processing loop can interleave it with live data, and in one go
// for the command-line tool. Frames are rebuilt, batched and painted as in
// live display; each picture is masked to the scan area and written at 30
// frames per second, 800 x 800, FourCC mp4v.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "Mp4Film.h"
#include "PackageInfo.h"
#include "SectorRenderer.h"

class FrameAssembler;

class DbToMp4 {
public:
    enum class State { Idle, Running, Finished, Failed, Aborted };
    enum class Failure { None, EmptyList, FileUnopenable, VideoUnopenable };
    static constexpr int kMaxBatch = 20;

    explicit DbToMp4(Mp4Writer::Mode mode = Mp4Writer::Mode::Threaded);
    ~DbToMp4();
    DbToMp4(const DbToMp4&) = delete;
    DbToMp4& operator=(const DbToMp4&) = delete;

    // Display settings, read for every picture (default: the model's defaults).
    void setSettingsSource(std::function<PictureSettings()> source) { m_settings = std::move(source); }
    // Which batches are drawn, judged by their first frame's header (default:
    // heads whose name holds one of the accepted model codes).
    void setFrameFilter(std::function<bool(const packageInfo&)> filter) { m_filter = std::move(filter); }
    // Called after every picture written, with the share of input bytes read so far.
    void setProgressHandler(std::function<void(double)> handler) { m_progress = std::move(handler); }
    // Called when a sector-scan picture is written: those are never mirrored.
    void setSectorPictureHandler(std::function<void()> handler) { m_sectorPicture = std::move(handler); }

    // Video file to write instead of the name made from the first recording.
    void setOutputPath(const QString& path) { m_outputOverride = path; }

    // Pictures as the recorder's film draws them (see Mp4Film), to complete
    // such a film: every frame painted as it completes, a picture after every
    // framesPerImage frames, never mirrored, no fresh picture for a new
    // sector, every head's frames. The first `skipPictures` pictures are
    // painted but not written (the film holds them already). Before start().
    void setRecorderFilmStyle(std::int64_t skipPictures);
    std::int64_t picturesSkipped() const { return m_skipped; }

    // Checks that every file opens and opens the first. The video is named
    // after the first file (run.DB -> run.mp4). False with failure() set when
    // the list is empty or a file cannot be opened; nothing is written then.
    bool start(const QStringList& paths);
    // Reads up to `records` records, drawing and writing what they complete.
    State step(int records = 256);
    // Runs step() until the conversion ends; `keepGoing` may stop it early (abort).
    State runToEnd(const std::function<bool()>& keepGoing = std::function<bool()>());
    // Ends the conversion now; the video so far is closed and kept.
    void abort();

    State state() const { return m_state; }
    Failure failure() const { return m_failure; }
    QString failedPath() const { return m_failedPath; }
    QString outputPath() const { return m_output; }
    QStringList files() const { return m_files; }
    double ratio() const;
    std::int64_t totalBytes() const { return m_total; }
    std::int64_t processedBytes() const { return m_processed; }
    std::int64_t videoFrames() const { return m_writer.framesWritten(); }
    std::int64_t framesRead() const { return m_framesRead; }
    std::int64_t framesDropped() const { return m_framesDropped; }

    // Frames per picture from the cycle of a batch's first frame: about ten
    // pictures per second of recording, 1 to 20.
    static int framesPerImageFor(float workCycle);

private:
    bool openNext();
    void closeInput();
    void frameStep();
    void recorderFrameStep();
    bool openWriter();
    void drawBatch(int n);
    void finish();
    void fail(Failure f, const QString& path);

    std::function<PictureSettings()> m_settings;
    std::function<bool(const packageInfo&)> m_filter;
    std::function<void(double)> m_progress;
    std::function<void()> m_sectorPicture;

    State m_state = State::Idle;
    Failure m_failure = Failure::None;
    QString m_failedPath;
    QStringList m_files;
    QStringList m_pending;
    QString m_current;
    QString m_output;
    QString m_outputOverride;
    std::FILE* m_input = nullptr;
    std::int64_t m_total = 0;
    std::int64_t m_processed = 0;
    std::int64_t m_framesRead = 0;
    std::int64_t m_framesDropped = 0;

    std::unique_ptr<FrameAssembler> m_assembler;
    std::unique_ptr<SectorRenderer> m_renderer;
    Mp4Writer m_writer;
    EchoColours m_colours;
    std::vector<char> m_block;
    std::vector<packageInfo> m_headers;
    std::vector<std::vector<unsigned char>> m_data;
    std::vector<std::size_t> m_dataBytes;
    int m_batch = 0;
    bool m_recorderStyle = false;
    std::int64_t m_skipPictures = 0;
    std::int64_t m_skipped = 0;
    int m_sinceImage = 0;
    float m_lastStart = 0.0f;
    float m_lastStop = 0.0f;
};
