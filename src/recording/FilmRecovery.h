#pragma once
// Films left unfinished by a crash are mended at the next start. While a
// film is written, a note in the settings names it (with its picture size,
// rate and the writing process); a clean close removes the note. Notes of
// processes that are gone belong to films a crash cut off: the next start
// rebuilds their index (see FilmRepair.h) and says so in the tip list.
#include <QList>
#include <QString>

namespace filmrecovery {

// Notes are kept only where the program asks for them (the viewer does), so
// tools and tests that write films leave the settings alone.
void setJournalEnabled(bool enabled);
bool journalEnabled();

// From the thread that writes the film.
void noteOpen(const QString& film, int width, int height, double fps);
void noteClosed(const QString& film);

struct Outcome {
    QString film;
    bool repaired = false;
    qint64 frames = 0;
    QString error;
};

// Mends every noted film whose writer is gone and drops its note (blocking:
// reads each film once). Films of running processes are left alone.
QList<Outcome> repairUnfinished();
// Mends one film, if it lacks its index; the encoder makes the reference
// description for `width` x `height` at `fps` beside it.
Outcome repairFilm(const QString& film, int width, int height, double fps);

} // namespace filmrecovery
