/*
 * Runs one export at a time on a worker thread and reports back to the thread that owns the
 * object. start() checks the arguments and launches the worker, which turns the frame marks into
 * time limits and calls exportRecordings(). Progress and result come back as queued calls, so the
 * worker itself touches neither m_running nor m_progress; the atomic m_cancel carries the wish to
 * stop the other way. done() joins the worker before it emits finished(), so a handler may start
 * the next export.
 */
#include "ExportJob.h"

#include <QFileInfo>
#include <limits>

#include "Exporter.h"
#include "RecordingIndex.h"

namespace sonarexport {

namespace {

// Time stamp of the first record of index frame k, in ms.
bool frameTime(const QString& path, const recording::RecordingIndex& index, int k, std::int64_t* ms)
{
    std::FILE* f = recording::openFile(path, "rb");
    if (!f)
        return false;
    char header[recording::kHeaderSize];
    // k must lie inside the index; start() compares it with the last frame first.
    const bool ok = recording::seekFile(f, index.frameOffsets()[std::size_t(k)])
                    && std::fread(header, 1, sizeof header, f) == sizeof header;
    std::fclose(f);
    if (ok)
        *ms = recording::recordTime(header);
    return ok;
}

} // namespace

ExportJob::ExportJob(QObject* parent)
    : QObject(parent)
{
}

ExportJob::~ExportJob()
{
    // Destroying a joinable std::thread ends the program, so the worker is told to stop and waited
    // for. It sees the flag at its next progress call.
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool ExportJob::netcdfAvailable() const
{
    return sonarexport::netcdfAvailable();
}

QString ExportJob::localPath(const QString& url) const
{
    return recording::localPathFromUrl(url);
}

QUrl ExportJob::fileUrl(const QString& path, bool folderOnly) const
{
    const QString local = recording::localPathFromUrl(path);
    return QUrl::fromLocalFile(folderOnly ? QFileInfo(local).absolutePath() : local);
}

bool ExportJob::start(const QString& recordingUrl, const QString& outputUrl, const QString& formatText, int fromFrame,
                      int toFrame, bool replace)
{
    // Refused without finished(), which a listener would take for the end of the running job.
    if (m_running)
        return false;
    ExportOptions options;
    const QString input = recording::localPathFromUrl(recordingUrl);
    options.output = recording::localPathFromUrl(outputUrl);
    if (input.isEmpty() || options.output.isEmpty() || QFileInfo(options.output).isRelative()
        || !formatFromWord(formatText, &options.format)) {
        emit finished(false, false, options.output, QStringLiteral("no recording or no output"));
        return false;
    }
    options.inputs = {input};
    options.force = replace;
    options.headingOffset = m_headingOffset;
    options.commandLine = QStringLiteral("rova-sonar export %1").arg(input);
    if (m_thread.joinable())
        m_thread.join();
    m_cancel = false;
    // Must be set before setProgress(), which ignores calls while no job runs.
    m_running = true;
    emit runningChanged();
    setProgress(0.0);

    m_thread = std::thread([this, options, fromFrame, toFrame]() mutable {
        // The marks are frames of the player's index: their time stamps bound the export.
        if (fromFrame >= 0 || toFrame >= 0) {
            recording::RecordingIndex index;
            if (index.build(options.inputs.first())) {
                const int last = index.frameCount() - 1;
                std::int64_t ms = 0;
                // Frame 0 needs no lower limit, and a mark beyond the last frame sets none.
                if (fromFrame > 0 && fromFrame <= last && frameTime(options.inputs.first(), index, fromFrame, &ms)) {
                    options.selection.hasFromMs = true;
                    options.selection.fromMs = ms;
                }
                // The limit lies one millisecond before the next frame begins, so that the whole
                // of toFrame is kept: if the next one starts at 5000 ms, toMs is 4999. The last
                // frame needs no limit.
                if (toFrame >= 0 && toFrame < last && frameTime(options.inputs.first(), index, toFrame + 1, &ms)) {
                    options.selection.hasToMs = true;
                    options.selection.toMs = ms - 1;
                }
            }
        }
        const ExportResult r = exportRecordings(options, [this](double share) {
            QMetaObject::invokeMethod(this, [this, share]() { setProgress(share); }, Qt::QueuedConnection);
            return !m_cancel.load();
        });
        const bool ok = r.status == ExportResult::Done;
        const bool cancelled = r.status == ExportResult::Cancelled;
        const QString output = options.output;
        const QString message = r.message;
        QMetaObject::invokeMethod(this, [this, ok, cancelled, output, message]() { done(ok, cancelled, output, message); },
                                  Qt::QueuedConnection);
    });
    return true;
}

void ExportJob::cancel()
{
    m_cancel = true;
}

void ExportJob::setProgress(double p)
{
    if (!m_running || p == m_progress)
        return;
    m_progress = p;
    emit progressChanged();
}

void ExportJob::done(bool ok, bool cancelled, const QString& output, const QString& message)
{
    // Queueing this call was the worker's last act, so the join hardly waits.
    if (m_thread.joinable())
        m_thread.join();
    m_running = false;
    emit runningChanged();
    emit finished(ok, cancelled, output, message);
}

} // namespace sonarexport
