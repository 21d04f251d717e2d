#pragma once
// The window's export: one export at a time in a thread of its own, so the
// window and the live view keep working. The playback control starts it with
// the recording being played, the output the operator chose and the span
// between its two marks on the frame slider (frame numbers of the player's
// index), shows `progress`, and may cancel it. The main document gets it as
// its property exportJob (SonarApplication::installExportJob); a window
// without it has no export button.
#include <QObject>
#include <QString>
#include <QUrl>
#include <atomic>
#include <thread>

namespace sonarexport {

class ExportJob : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool netcdfAvailable READ netcdfAvailable CONSTANT)
    // The head's mounting offset (degrees) written into the export's
    // attributes; the window keeps it equal to the one in use.
    Q_PROPERTY(double headingOffset MEMBER m_headingOffset NOTIFY headingOffsetChanged)
public:
    explicit ExportJob(QObject* parent = nullptr);
    ~ExportJob() override;

    bool running() const { return m_running; }
    double progress() const { return m_progress; }
    bool netcdfAvailable() const;

    // Exports `recording` (a path or file:// URL) to `output` in `format`
    // (netcdf, npz, csv, png), frames `fromFrame` to `toFrame` of the
    // recording's index (-1: from the start / to the end). `replace`: the
    // operator agreed to replace an existing file. False when a job runs
    // already or the arguments are unusable (finished() then says why).
    Q_INVOKABLE bool start(const QString& recording, const QString& output, const QString& format, int fromFrame,
                           int toFrame, bool replace);
    Q_INVOKABLE void cancel();
    // The local path of a file:// URL (paths pass unchanged).
    Q_INVOKABLE QString localPath(const QString& url) const;
    // A file:// URL for a local path; of the folder that holds it with `folderOnly`.
    Q_INVOKABLE QUrl fileUrl(const QString& path, bool folderOnly = false) const;

signals:
    void runningChanged();
    void headingOffsetChanged();
    void progressChanged();
    // ok: the export is in place under `output`; otherwise `message` says
    // why not (empty when cancelled).
    void finished(bool ok, bool cancelled, const QString& output, const QString& message);

private:
    void done(bool ok, bool cancelled, const QString& output, const QString& message);
    void setProgress(double p);

    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    bool m_running = false;
    double m_progress = 0.0;
    double m_headingOffset = 0.0;
};

} // namespace sonarexport
