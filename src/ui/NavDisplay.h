#pragma once
// What the window shows of the vehicle's heading and position, and which way
// up it draws the picture.
//
// Reads the shared navigation state a few times a second (navState()); the
// sources write it. North-up is what the operator chose (kept between runs);
// it is in force only while the heading is fresh, and falls back to head-up,
// told once, until the heading returns. The mounting (heading offset, upside
// down) is kept with the operator's settings too.
//
// The clock that ages the fixes is a parameter: the wall clock live, the
// time of the ping shown in playback (its fixes are replayed in ping time),
// a controlled one in tests.
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include "NavState.h"
#include "Orientation.h"

class NavDisplay : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool northUp READ northUp WRITE setNorthUp NOTIFY northUpChanged)
    // North-up in force: chosen, and the heading fresh.
    Q_PROPERTY(bool northUpActive READ northUpActive NOTIFY stateChanged)
    Q_PROPERTY(double headingOffset READ headingOffset WRITE setHeadingOffset NOTIFY mountingChanged)
    Q_PROPERTY(bool upsideDown READ upsideDown WRITE setUpsideDown NOTIFY mountingChanged)

    Q_PROPERTY(bool headingFresh READ headingFresh NOTIFY stateChanged)
    Q_PROPERTY(bool positionFresh READ positionFresh NOTIFY stateChanged)
    // A heading or position was heard since the last reset, or north-up is
    // wanted: their lines (or warnings) belong in the status panel then.
    Q_PROPERTY(bool headingExpected READ headingExpected NOTIFY stateChanged)
    Q_PROPERTY(bool positionExpected READ positionExpected NOTIFY stateChanged)
    Q_PROPERTY(QString headingText READ headingText NOTIFY stateChanged)
    // Latitude and longitude on two lines, with the age.
    Q_PROPERTY(QString positionText READ positionText NOTIFY stateChanged)
    // Where north lies as a bearing of the head (0 = the head's zero,
    // clockwise), for the head-up north arrow; meaningful while headingFresh.
    Q_PROPERTY(double northHeadBearing READ northHeadBearing NOTIFY stateChanged)
    // Counts the readings: bindings that call the functions below depend on it.
    Q_PROPERTY(int revision READ revision NOTIFY stateChanged)
public:
    static constexpr int kPollMs = 250;

    explicit NavDisplay(QObject* parent = nullptr);

    bool northUp() const { return m_northUp; }
    void setNorthUp(bool on);
    bool northUpActive() const { return m_gate.northUp(); }
    double headingOffset() const { return m_mounting.headingOffset; }
    void setHeadingOffset(double degrees);
    bool upsideDown() const { return m_mounting.upsideDown; }
    void setUpsideDown(bool on);
    const Mounting& mounting() const { return m_mounting; }

    bool headingFresh() const { return m_nav.headingFresh(m_now); }
    bool positionFresh() const { return m_nav.positionFresh(m_now); }
    bool headingExpected() const { return m_nav.hasHeading || m_northUp; }
    bool positionExpected() const { return m_nav.hasPosition; }
    QString headingText() const;
    QString positionText() const;
    double northHeadBearing() const;
    int revision() const { return m_revision; }

    // The true bearing of a bearing read off the picture (the head's own in
    // head-up, already true in north-up); NaN without a fresh heading.
    Q_INVOKABLE double trueBearingOf(double shownBearing) const;
    // The readout's navigation line for a point at `range` metres and a
    // bearing read off the picture: true bearing and position, as far as
    // they are known; empty without a fresh heading.
    Q_INVOKABLE QString pointText(double range, double shownBearing) const;
    // "true bearing" text for the ruler's line; empty without a fresh heading.
    Q_INVOKABLE QString bearingText(double shownBearing) const;

    // The clock fixes are aged by (ms since 1970 UTC).
    void setClock(std::function<qint64()> now);

public slots:
    // Reads the state again (the timer does, every kPollMs).
    void refresh();

signals:
    void northUpChanged();
    void mountingChanged();
    void stateChanged();
    // North-up wanted and mounting together, for the picture's worker.
    void orientationChanged(bool northUp, const Mounting& mounting);
    // Told once per change: north-up lost to a stale heading, or back.
    void tip(const QString& sourceForm);

private:
    static QString degreesText(double v, int decimals);
    static QString latLonText(double latitude, double longitude);
    QString ageText(qint64 atMs) const;

    bool m_northUp = false;
    Mounting m_mounting;
    NorthUpGate m_gate;
    NavState::Snapshot m_nav;
    qint64 m_now = 0;
    int m_revision = 0;
    std::function<qint64()> m_clock;
    QTimer m_timer;
};

Q_DECLARE_METATYPE(Mounting)
