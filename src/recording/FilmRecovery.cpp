/*
 * Keeps a journal in the settings of the films being written and, at a later start, finishes those
 * whose writing process is gone. noteOpen and noteClosed add and remove a film's note;
 * repairUnfinished collects the notes left over, has repairFilm rebuild a missing index and then
 * completeFilm draw the pictures the film still lacks from its recording. It drops a note after
 * these steps, so an interrupted run is taken up again at the next start. One mutex guards the
 * notes, another the picture settings, which must be set before the completion that is to use
 * them.
 */
#include "FilmRecovery.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

#include "DbToMp4.h"
#include "FilmRepair.h"
#include "Mp4Film.h"
#include "RecordingIndex.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

namespace filmrecovery {
namespace {

std::atomic<bool> g_enabled{false};
// Held over the whole read, change and write of the list, so that two threads do not overwrite
// each other's notes. It is not recursive: nothing may call putNote or dropNote while holding it.
std::mutex g_journalMutex;
const QString kKey = QStringLiteral("recording/unfinishedFilms");

// One note: "pid|width|height|fps|db=<recording>|path", the recording
// percent-encoded and the film's path last (it may hold "|"). Notes of older
// versions lack the recording.
struct Note {
    qint64 pid = 0;
    int width = 0;
    int height = 0;
    double fps = 0;
    QString film;
    QString recording;
};

const QLatin1String kRecordingTag("db=");

QString encode(const Note& n)
{
    const QString recording = kRecordingTag + QString::fromLatin1(QUrl::toPercentEncoding(n.recording));
    // Both paths go in with one call: a further arg() would take the "%3" of an encoded "%3A", or
    // one in the film's name, for a place marker.
    return QStringLiteral("%1|%2|%3|%4|%5|%6").arg(n.pid).arg(n.width).arg(n.height).arg(n.fps).arg(recording, n.film);
}

// Reads notes with and without a recording. "7|720|576|25|db=%2Fr%2Fa.DB|/r/a|b.mp4" splits into
// seven parts; without the tagged one, those from index 4 on, "/r/a" and "b.mp4", are joined again
// to "/r/a|b.mp4". On false, *n may be partly filled.
bool decode(const QString& text, Note* n)
{
    QStringList parts = text.split(QLatin1Char('|'));
    if (parts.size() < 5)
        return false;
    n->pid = parts[0].toLongLong();
    n->width = parts[1].toInt();
    n->height = parts[2].toInt();
    n->fps = parts[3].toDouble();
    // A film's path is absolute, so it never starts with the tag.
    if (parts.size() >= 6 && parts[4].startsWith(kRecordingTag)) {
        n->recording = QUrl::fromPercentEncoding(parts[4].mid(kRecordingTag.size()).toLatin1());
        parts.removeAt(4);
    }
    n->film = parts.mid(4).join(QLatin1Char('|'));
    return !n->film.isEmpty() && n->width > 0 && n->height > 0 && n->fps > 0;
}

std::mutex g_settingsMutex;
PictureSettings g_pictureSettings;

qint64 ownPid()
{
    return QCoreApplication::applicationPid();
}

bool processAlive(qint64 pid)
{
    if (pid <= 0 || pid == ownPid())
        return false;   // a note under our own number is left from an earlier process
#ifdef _WIN32
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h)
        return false;
    // A process handle is signalled once the process has ended, so a zero wait that times out
    // means it still runs. Opening it proves less: an ended process can be opened while someone
    // holds a handle to it.
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
#else
    // Signal 0 is not delivered, it only checks the process. EPERM means that it exists but
    // belongs to another user, so it counts as running.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

void edit(const std::function<void(QStringList&)>& change)
{
    std::lock_guard<std::mutex> lock(g_journalMutex);
    QSettings settings;
    QStringList notes = settings.value(kKey).toStringList();
    change(notes);
    if (notes.isEmpty())
        settings.remove(kKey);
    else
        settings.setValue(kKey, notes);
    // The list must reach the store before this returns: a note is kept for the case that the
    // process gets no later chance to write it.
    settings.sync();
}

// A note that cannot be decoded matches no film, so dropNote and putNote leave it in the list.
bool sameFilm(const QString& note, const QString& film)
{
    Note n;
    return decode(note, &n) && n.film == film;
}

void dropNote(const QString& film)
{
    const QString path = QFileInfo(film).absoluteFilePath();
    edit([&](QStringList& notes) {
        notes.erase(std::remove_if(notes.begin(), notes.end(), [&](const QString& s) { return sameFilm(s, path); }),
                    notes.end());
    });
}

// An older note for the same film goes first, so the newest process number, size and rate count.
// n.film has to be absolute already, because sameFilm compares plain text.
void putNote(const Note& n)
{
    edit([&](QStringList& notes) {
        notes.erase(std::remove_if(notes.begin(), notes.end(), [&](const QString& s) { return sameFilm(s, n.film); }),
                    notes.end());
        notes << encode(n);
    });
}

// "run.mp4" with "joined" gives ".run.mp4.joined.mp4". The name stays in the film's own directory,
// so that replaceFile can rename it over the film without crossing file systems.
QString hiddenBeside(const QString& film, const char* what)
{
    const QFileInfo fi(film);
    return fi.dir().filePath(QStringLiteral(".%1.%2.mp4").arg(fi.fileName(), QLatin1String(what)));
}

bool replaceFile(const QString& from, const QString& to, QString* error)
{
    std::error_code ec;
    std::filesystem::rename(recording::toFsPath(from), recording::toFsPath(to), ec);
    if (ec)
        *error = QStringLiteral("cannot replace the film: ") + QString::fromStdString(ec.message());
    return !ec;
}

} // namespace

void setJournalEnabled(bool enabled)
{
    g_enabled.store(enabled);
}

bool journalEnabled()
{
    return g_enabled.load();
}

void noteOpen(const QString& film, int width, int height, double fps, const QString& recording)
{
    if (!journalEnabled())
        return;
    Note n;
    n.pid = ownPid();
    n.width = width;
    n.height = height;
    n.fps = fps;
    n.film = QFileInfo(film).absoluteFilePath();
    if (!recording.isEmpty())
        n.recording = QFileInfo(recording).absoluteFilePath();
    putNote(n);
}

void setPictureSettings(const PictureSettings& settings)
{
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_pictureSettings = settings;
}

void noteClosed(const QString& film)
{
    if (!journalEnabled() || film.isEmpty())
        return;
    dropNote(film);
}

// Mends the film in place. An outcome with neither `repaired` nor `error` set means that the index
// was there and nothing had to be done.
Outcome repairFilm(const QString& film, int width, int height, double fps)
{
    Outcome out;
    out.film = film;
    const std::filesystem::path path = recording::toFsPath(film);
    switch (filmrepair::inspect(path)) {
    case filmrepair::State::Finished:
        return out;
    case filmrepair::State::Unreadable:
        out.error = QStringLiteral("cannot read");
        return out;
    case filmrepair::State::NotAFilm:
        out.error = QStringLiteral("no pictures in it");
        return out;
    case filmrepair::State::Unfinished:
        break;
    }
    // A one-picture film of the same size and rate from the same encoder
    // carries the description the unfinished film lost.
    const QString reference = QFileInfo(film).dir().filePath(QStringLiteral(".%1.reference.mp4").arg(QFileInfo(film).fileName()));
    std::vector<unsigned char> stsd;
    {
        Mp4Writer writer(Mp4Writer::Mode::Inline);
        if (writer.open(reference, width, height, fps)) {
            QImage picture(writer.frameWidth(), writer.frameHeight(), QImage::Format_RGB32);
            picture.fill(mp4::kBackground);
            writer.write(picture);
            // Closing comes before reading: sampleDescription takes the description from the index
            // of a finished film.
            writer.close();
            stsd = filmrepair::sampleDescription(recording::toFsPath(reference));
        }
    }
    QFile::remove(reference);
    if (stsd.empty()) {
        out.error = QStringLiteral("the encoder made no reference film");
        return out;
    }
    const filmrepair::Result r = filmrepair::repair(path, stsd, width + (width & 1), height + (height & 1), fps);
    out.repaired = r.ok;
    out.frames = r.frames;
    out.error = QString::fromStdString(r.error);
    return out;
}

// Returns false only when `keepGoing` stopped the drawing. Failures return true with
// completionError set, so the caller drops the note instead of trying again at each start. The
// film itself is changed only by the rename at the end.
bool completeFilm(Outcome* o, const std::function<bool()>& keepGoing)
{
    const QString& film = o->film;
    // What the film holds: its pictures are kept and only the rest is
    // drawn; a film with none (or none that can be read) is made anew.
    const std::filesystem::path filmPath = recording::toFsPath(film);
    qint64 kept = 0;
    // pictureCount gives -1 when it finds no count; the max turns that into 0, and the whole film
    // is drawn anew.
    if (QFileInfo::exists(film) && filmrepair::inspect(filmPath) == filmrepair::State::Finished)
        kept = std::max<qint64>(0, filmrepair::pictureCount(filmPath));

    const QString tail = hiddenBeside(film, "completion");
    const QString joined = hiddenBeside(film, "joined");
    QFile::remove(tail);
    QFile::remove(joined);

    DbToMp4 conversion(Mp4Writer::Mode::Threaded);
    PictureSettings settings;
    {
        // Copied under the lock and captured by value, so one conversion keeps the same settings
        // to its end even if setPictureSettings is called meanwhile.
        std::lock_guard<std::mutex> lock(g_settingsMutex);
        settings = g_pictureSettings;
    }
    conversion.setSettingsSource([settings] { return settings; });
    conversion.setRecorderFilmStyle(kept);
    conversion.setOutputPath(tail);
    if (!conversion.start(QStringList{o->recording})) {
        o->completionError = QStringLiteral("cannot read the recording");
        return true;
    }
    const DbToMp4::State state = conversion.runToEnd(keepGoing);
    if (state == DbToMp4::State::Aborted) {
        QFile::remove(tail);
        return false;
    }
    if (state != DbToMp4::State::Finished) {
        QFile::remove(tail);
        o->completionError = QStringLiteral("cannot write the film");
        return true;
    }
    const qint64 added = conversion.videoFrames();
    // Holds for the ways out where nothing is added or the replacing fails; success overwrites it
    // with kept + added.
    o->total = kept;
    if (added == 0) {
        QFile::remove(tail);
        return true;   // it held everything
    }
    if (kept == 0) {
        if (!replaceFile(tail, film, &o->completionError)) {
            QFile::remove(tail);
            return true;
        }
    } else {
        // Pictures copied, not encoded again: the joined film replaces the
        // film only once it is whole, so a crash now loses nothing.
        const filmrepair::Result r = filmrepair::join(filmPath, recording::toFsPath(tail), recording::toFsPath(joined),
                                                      SectorRenderer::kWidth, SectorRenderer::kHeight, mp4::kFps);
        QFile::remove(tail);
        if (!r.ok) {
            QFile::remove(joined);
            o->completionError = QString::fromStdString(r.error);
            return true;
        }
        if (!replaceFile(joined, film, &o->completionError)) {
            QFile::remove(joined);
            return true;
        }
    }
    o->completed = true;
    o->added = added;
    o->total = kept + added;
    return true;
}

QList<Outcome> repairUnfinished(const Hooks& hooks)
{
    // The notes are copied out first, because putNote and dropNote below lock the same mutex, and
    // drawing a film takes too long to hold it.
    QList<Note> pending;
    {
        std::lock_guard<std::mutex> lock(g_journalMutex);
        QSettings settings;
        for (const QString& s : settings.value(kKey).toStringList()) {
            Note n;
            if (decode(s, &n) && !processAlive(n.pid))
                pending << n;
        }
    }
    QList<Outcome> outcomes;
    for (Note n : pending) {
        if (hooks.keepGoing && !hooks.keepGoing())
            break;
        Outcome o;
        o.film = n.film;
        o.recording = n.recording;
        // A film that is gone is not mended, but it can still be made anew from its recording
        // below.
        if (QFileInfo::exists(n.film)) {
            const Outcome r = repairFilm(n.film, n.width, n.height, n.fps);
            o.repaired = r.repaired;
            o.frames = r.frames;
            o.error = r.error;
            qDebug().noquote() << "录制中断的影片：" << n.film << (o.repaired ? "已修复" : "未修复") << o.frames << o.error;
        }
        // The recorder's films only: another size or rate cannot be joined.
        const bool completable = !n.recording.isEmpty() && QFileInfo(n.recording).isFile()
                                 && n.width == SectorRenderer::kWidth && n.height == SectorRenderer::kHeight
                                 && n.fps == mp4::kFps;
        if (completable) {
            // This process's now, so that a second viewer started meanwhile
            // leaves it alone; after a crash here the next start does it again.
            n.pid = ownPid();
            putNote(n);
            if (hooks.completing)
                hooks.completing(n.film);
            if (!completeFilm(&o, hooks.keepGoing)) {
                qDebug().noquote() << "影片补全已中止：" << n.film;
                // Leaving the loop here skips dropNote, so this note and those not reached yet
                // stay for the next start.
                break;
            }
            qDebug().noquote() << "录制中断的影片：" << n.film << (o.completed ? "已补全" : "未补全") << o.added
                               << o.total << o.completionError;
        }
        // A film that needed nothing is not reported, though its note is dropped as well.
        if (o.repaired || !o.error.isEmpty() || o.completed || !o.completionError.isEmpty())
            outcomes << o;
        // Reached after failures too: a film gets one full attempt, and only an interrupted one is
        // repeated.
        dropNote(n.film);
    }
    return outcomes;
}

} // namespace filmrecovery
