#pragma once
// Films left unfinished by a crash are mended at the next start. While a
// film is written, a note in the settings names it (with its picture size,
// rate, the recording it is made from and the writing process); a clean
// close removes the note. Notes of processes that are gone belong to films a
// crash cut off: the next start rebuilds their index (see FilmRepair.h) and
// says so in the tip list. The encoder and the muxer still held the last
// seconds of pictures when the process died, but the recording beside the
// film lost nothing: the film is then completed from it, in the recorder's
// style, up to the recording's last whole frame.
#include <QList>
#include <QString>
#include <functional>

struct PictureSettings;

namespace filmrecovery {

// Notes are kept only where the program asks for them (the viewer does), so
// tools and tests that write films leave the settings alone.
void setJournalEnabled(bool enabled);
bool journalEnabled();

// From the thread that writes the film; `recording` is the .DB file the
// film is made from (empty: none to complete it from).
void noteOpen(const QString& film, int width, int height, double fps, const QString& recording = QString());
void noteClosed(const QString& film);

struct Outcome {
    QString film;
    bool repaired = false;
    qint64 frames = 0;          // pictures the repair kept
    QString error;              // why the repair kept nothing
    QString recording;          // the film's recording, when noted
    bool completed = false;     // pictures were added from the recording
    qint64 added = 0;
    qint64 total = 0;           // pictures in the film at the end
    QString completionError;
};

struct Hooks {
    // Before a film is completed from its recording (which takes a while).
    std::function<void(const QString& film)> completing;
    // Asked now and then: false stops a completion; its note stays for the
    // next start.
    std::function<bool()> keepGoing;
};

// Mends every noted film whose writer is gone, completes it from its
// recording and drops its note (blocking: reads each film and recording
// once). Films of running processes are left alone.
QList<Outcome> repairUnfinished(const Hooks& hooks = Hooks());
// Mends one film, if it lacks its index; the encoder makes the reference
// description for `width` x `height` at `fps` beside it.
Outcome repairFilm(const QString& film, int width, int height, double fps);
// Adds to the film (mended or not) what it lacks of its recording's
// pictures, drawn as the recorder draws them; when it holds no picture at
// all (or none can be read), the whole film is made anew. Fills the
// completion fields of `outcome`; false when stopped by `keepGoing`.
bool completeFilm(Outcome* outcome, const std::function<bool()>& keepGoing = std::function<bool()>());

// The settings the completing pictures are drawn with (the viewer gives its
// own at start-up; by default the model's defaults).
void setPictureSettings(const PictureSettings& settings);

} // namespace filmrecovery
