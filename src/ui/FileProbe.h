#pragma once
// Lets the UI ask whether a chosen file is already there, so that a
// recording is never replaced without the operator's word. Qt's folder
// listing cannot tell for folders whose name holds a "#".
#include <QObject>
#include <QUrl>
#include <qqmlregistration.h>

class FileProbe : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE bool exists(const QUrl& inFile) const;
    // The user's Pictures folder (made when missing), else the home folder:
    // where snapshots go when no recording folder has been chosen. Never the
    // working folder, which is the read-only install folder when the
    // program is started from a menu.
    Q_INVOKABLE QString picturesFolder() const;
};
