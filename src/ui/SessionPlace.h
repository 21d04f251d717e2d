#pragma once
// Where the operator left off, kept in the application's settings: the
// window's place, size and maximised state (brought back onto a screen that
// still exists), the last recording and playback folders, and the choice to
// connect to the last head at start. GUI thread only.
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QUrl>
#include <qqmlregistration.h>

class QWindow;
class InformationCenter;
class RecentHeads;

class SessionPlace : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("one per application, handed to the main document")
    // Off by default; the --connect option wins over it.
    Q_PROPERTY(bool connectLastAtStart READ connectLastAtStart WRITE setConnectLastAtStart NOTIFY connectLastAtStartChanged)

public:
    explicit SessionPlace(QObject* parent = nullptr);

    bool connectLastAtStart() const;
    void setConnectLastAtStart(bool on);

    QUrl recordingFolder() const;
    QUrl playbackFolder() const;
    // Notes the folder of a recording being made or played (a file URL or path).
    void noteRecording(const QString& file);
    void notePlayback(const QString& file);
    // Follows the model's record and playback requests.
    void watch(InformationCenter* info);

    // The head to connect to at start: the command line's, else the last
    // connected head when the option is on, else none.
    QString startAddress(const QString& commandLine, const RecentHeads* recent) const;

    // `saved` moved and shrunk as little as needed to lie whole on the
    // screen holding most of it (the first screen when none does); an
    // invalid rectangle when there is nothing to place.
    static QRect placeOnScreens(const QRect& saved, const QList<QRect>& available);

    void saveWindow(const QWindow* window) const;
    // Back where it was kept, on the screens there are now.
    void restoreWindow(QWindow* window) const;

signals:
    void connectLastAtStartChanged();
};
