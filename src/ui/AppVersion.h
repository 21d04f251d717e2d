#pragma once
// The viewer's own version for the window: "V5.10" and the release date, as
// the footer shows them (from the one version in the top CMakeLists.txt).
#include <QObject>
#include <QString>
#include <qqmlregistration.h>

class AppVersion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString shown READ shown CONSTANT)
    Q_PROPERTY(QString releaseDate READ releaseDate CONSTANT)
    Q_PROPERTY(QString full READ full CONSTANT)
public:
    using QObject::QObject;
    static QString shown();         // "V5.10"
    static QString releaseDate();   // "20260610"
    static QString full();          // "5.10.0"
};
