#include "FilmRecovery.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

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
std::mutex g_journalMutex;
const QString kKey = QStringLiteral("recording/unfinishedFilms");

// One note: "pid|width|height|fps|path" (the path last, it may hold "|").
struct Note {
    qint64 pid = 0;
    int width = 0;
    int height = 0;
    double fps = 0;
    QString film;
};

QString encode(const Note& n)
{
    return QStringLiteral("%1|%2|%3|%4|%5").arg(n.pid).arg(n.width).arg(n.height).arg(n.fps).arg(n.film);
}

bool decode(const QString& text, Note* n)
{
    const QStringList parts = text.split(QLatin1Char('|'));
    if (parts.size() < 5)
        return false;
    n->pid = parts[0].toLongLong();
    n->width = parts[1].toInt();
    n->height = parts[2].toInt();
    n->fps = parts[3].toDouble();
    n->film = parts.mid(4).join(QLatin1Char('|'));
    return !n->film.isEmpty() && n->width > 0 && n->height > 0 && n->fps > 0;
}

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
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
#else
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
    settings.sync();
}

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

} // namespace

void setJournalEnabled(bool enabled)
{
    g_enabled.store(enabled);
}

bool journalEnabled()
{
    return g_enabled.load();
}

void noteOpen(const QString& film, int width, int height, double fps)
{
    if (!journalEnabled())
        return;
    Note n;
    n.pid = ownPid();
    n.width = width;
    n.height = height;
    n.fps = fps;
    n.film = QFileInfo(film).absoluteFilePath();
    edit([&](QStringList& notes) {
        notes.erase(std::remove_if(notes.begin(), notes.end(), [&](const QString& s) { return sameFilm(s, n.film); }),
                    notes.end());
        notes << encode(n);
    });
}

void noteClosed(const QString& film)
{
    if (!journalEnabled() || film.isEmpty())
        return;
    dropNote(film);
}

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

QList<Outcome> repairUnfinished()
{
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
    for (const Note& n : pending) {
        if (QFileInfo::exists(n.film)) {
            const Outcome o = repairFilm(n.film, n.width, n.height, n.fps);
            if (o.repaired || !o.error.isEmpty())
                outcomes << o;
            qDebug().noquote() << "录制中断的影片：" << n.film << (o.repaired ? "已修复" : "未修复") << o.frames << o.error;
        }
        dropNote(n.film);
    }
    return outcomes;
}

} // namespace filmrecovery
