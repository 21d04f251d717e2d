/*
 * Keeps a few choices in QSettings between runs: whether to connect at start, the last two folders
 * and the window's place. Values are read from the settings on each call and no copy is held in
 * the object. watch() feeds the folder notes from the model's signals, and saveWindow() writes
 * what restoreWindow() later fits to the present screens through placeOnScreens(). The default
 * QSettings object relies on the application's organisation and name being set beforehand.
 */
#include "SessionPlace.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWindow>
#include <algorithm>

#include "InformationCenter.h"
#include "RecentHeads.h"

namespace {
// These keys are the stored format: after a rename, values kept under the old name are no longer
// found.
const QString kConnectLast = QStringLiteral("Session/connectLastAtStart");
const QString kRecordingFolder = QStringLiteral("Session/recordingFolder");
const QString kPlaybackFolder = QStringLiteral("Session/playbackFolder");
const QString kGeometry = QStringLiteral("Session/windowGeometry");
const QString kMaximised = QStringLiteral("Session/windowMaximised");

QString folderOf(const QString& file)
{
    const QUrl url(file);
    const QString path = url.isLocalFile() ? url.toLocalFile() : file;
    if (path.isEmpty())
        return QString();
    return QFileInfo(path).absolutePath();
}

qint64 area(const QRect& r)
{
    // Widened before multiplying, so large rectangles cannot overflow an int. An empty
    // intersection counts as 0.
    return r.isValid() ? qint64(r.width()) * r.height() : 0;
}
} // namespace

SessionPlace::SessionPlace(QObject* parent)
    : QObject(parent)
{
}

bool SessionPlace::connectLastAtStart() const
{
    return QSettings().value(kConnectLast, false).toBool();
}

void SessionPlace::setConnectLastAtStart(bool on)
{
    if (on == connectLastAtStart())
        return;
    QSettings().setValue(kConnectLast, on);
    emit connectLastAtStartChanged();
}

QUrl SessionPlace::recordingFolder() const
{
    const QString f = QSettings().value(kRecordingFolder).toString();
    return f.isEmpty() ? QUrl() : QUrl::fromLocalFile(f);
}

QUrl SessionPlace::playbackFolder() const
{
    const QString f = QSettings().value(kPlaybackFolder).toString();
    return f.isEmpty() ? QUrl() : QUrl::fromLocalFile(f);
}

void SessionPlace::noteRecording(const QString& file)
{
    // An empty name gives no folder, and the one stored before stays.
    const QString folder = folderOf(file);
    if (!folder.isEmpty())
        QSettings().setValue(kRecordingFolder, folder);
}

void SessionPlace::notePlayback(const QString& file)
{
    const QString folder = folderOf(file);
    if (!folder.isEmpty())
        QSettings().setValue(kPlaybackFolder, folder);
}

void SessionPlace::watch(InformationCenter* info)
{
    connect(info, &InformationCenter::sigSaveFile, this, &SessionPlace::noteRecording);
    connect(info, &InformationCenter::sigReadFile, this, &SessionPlace::notePlayback);
}

QString SessionPlace::startAddress(const QString& commandLine, const RecentHeads* recent) const
{
    if (!commandLine.isEmpty())
        return commandLine;
    if (!connectLastAtStart() || !recent || recent->list().isEmpty())
        return QString();
    return recent->list().first().address;
}

QRect SessionPlace::placeOnScreens(const QRect& saved, const QList<QRect>& available)
{
    if (!saved.isValid() || available.isEmpty())
        return QRect();
    QRect screen = available.first();
    qint64 best = 0;
    for (const QRect& s : available) {
        const qint64 a = area(s.intersected(saved));
        // Strictly greater, so of two screens with equal shares the earlier one is kept.
        if (a > best) {
            best = a;
            screen = s;
        }
    }
    const int w = std::min(saved.width(), screen.width());
    const int h = std::min(saved.height(), screen.height());
    // w and h are no larger than the screen, so the upper bound never falls below the lower one,
    // as std::clamp requires. On a 1920 by 1040 screen at 0,0 a window of 800 by 600 saved at
    // 1800,100 lands at 1120,100.
    const int x = std::clamp(saved.x(), screen.left(), screen.left() + screen.width() - w);
    const int y = std::clamp(saved.y(), screen.top(), screen.top() + screen.height() - h);
    return QRect(x, y, w, h);
}

void SessionPlace::saveWindow(const QWindow* window) const
{
    if (!window)
        return;
    QSettings settings;
    const bool maximised = window->windowStates() & Qt::WindowMaximized;
    settings.setValue(kMaximised, maximised);
    // A maximised window keeps the place it had before, for when it is restored.
    if (!maximised && window->windowStates() == Qt::WindowNoState)
        settings.setValue(kGeometry, window->geometry());
}

void SessionPlace::restoreWindow(QWindow* window) const
{
    if (!window)
        return;
    QSettings settings;
    QList<QRect> screens;
    for (const QScreen* s : QGuiApplication::screens())
        screens << s->availableGeometry();
    // With nothing kept yet toRect() gives an invalid rectangle, and the window's geometry is left
    // alone.
    QRect place = placeOnScreens(settings.value(kGeometry).toRect(), screens);
    if (place.isValid()) {
        // Never below the window's own minimum.
        place.setSize(place.size().expandedTo(window->minimumSize()));
        window->setGeometry(place);
    }
    if (settings.value(kMaximised, false).toBool())
        window->setWindowStates(Qt::WindowMaximized);
}
