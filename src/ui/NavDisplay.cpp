/*
 * Polls the shared navigation state on a timer and turns it into the values, texts and bearings
 * the window's bindings read. refresh() is the hub: it takes one snapshot and one clock reading,
 * lets the gate decide between north-up and head-up, and emits stateChanged, so the getters work
 * from the same moment until the next refresh. The orientation setters store a changed choice,
 * announce it, then call refresh() so that the gate follows at once rather than at the next tick.
 */
#include "NavDisplay.h"

#include <QDateTime>
#include <QSettings>
#include <cmath>

#include "Geo.h"
#include "MountingSettings.h"
#include "TipText.h"

namespace {
const char* const kNorthUpKey = "display/northUp";
} // namespace

NavDisplay::NavDisplay(QObject* parent)
    : QObject(parent)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // orientationChanged passes a Mounting, and a queued connection to another thread can only
    // carry a registered type.
    qRegisterMetaType<Mounting>("Mounting");
    m_northUp = QSettings().value(QLatin1String(kNorthUpKey), false).toBool();
    m_mounting = loadMounting();
    connect(&m_timer, &QTimer::timeout, this, &NavDisplay::refresh);
    m_timer.start(kPollMs);
    // Fills the snapshot before a binding can read it. The constructor emits no
    // orientationChanged, so a listener has to fetch the restored choice through northUp() and
    // mounting().
    refresh();
}

void NavDisplay::setNorthUp(bool on)
{
    if (on == m_northUp)
        return;
    m_northUp = on;
    QSettings().setValue(QLatin1String(kNorthUpKey), on);
    emit northUpChanged();
    emit orientationChanged(m_northUp, m_mounting);
    refresh();
}

void NavDisplay::setHeadingOffset(double degrees)
{
    if (!std::isfinite(degrees))
        return;   // keeps the offset that was good
    const double wrapped = geo::wrapDegrees(degrees);
    // Compared after wrapping, so the same angle written another way is neither saved nor
    // announced again.
    if (wrapped == m_mounting.headingOffset)
        return;
    m_mounting.headingOffset = wrapped;
    saveMounting(m_mounting);
    emit mountingChanged();
    emit orientationChanged(m_northUp, m_mounting);
    refresh();
}

void NavDisplay::setUpsideDown(bool on)
{
    if (on == m_mounting.upsideDown)
        return;
    m_mounting.upsideDown = on;
    saveMounting(m_mounting);
    emit mountingChanged();
    emit orientationChanged(m_northUp, m_mounting);
    refresh();
}

void NavDisplay::setClock(std::function<qint64()> now)
{
    if (now)
        m_clock = std::move(now);
    refresh();
}

void NavDisplay::refresh()
{
    m_nav = navState().snapshot();
    m_now = m_clock();
    NorthUpGate::Change change = NorthUpGate::Same;
    m_gate.update(m_northUp, m_nav, m_now, &change);
    if (change == NorthUpGate::FellBack)
        emit tip(Tips::source("NavDisplay", "无航向：正北朝上暂改为船首朝上，航向恢复后自动切回"));
    else if (change == NorthUpGate::Returned)
        emit tip(Tips::source("NavDisplay", "航向已恢复：正北朝上"));
    // Only has to differ from the value before; starting over keeps the int from overflowing.
    m_revision = m_revision == 1000000 ? 0 : m_revision + 1;
    emit stateChanged();
}

QString NavDisplay::degreesText(double v, int decimals)
{
    return QString::number(v, 'f', decimals) + QChar(0x00B0);
}

QString NavDisplay::latLonText(double latitude, double longitude)
{
    // The sign becomes the letter: -33.5 and 151.25 give 33.500000°S 151.250000°E. positionText()
    // breaks the line at the single space.
    return degreesText(std::fabs(latitude), 6) + (latitude < 0.0 ? QLatin1Char('S') : QLatin1Char('N'))
        + QLatin1Char(' ') + degreesText(std::fabs(longitude), 6)
        + (longitude < 0.0 ? QLatin1Char('W') : QLatin1Char('E'));
}

QString NavDisplay::ageText(qint64 atMs) const
{
    // A fix stamped later than the clock counts as age 0. With m_now at 10000 and a fix at 8700
    // the text shows 1.3 seconds.
    const double seconds = std::max<qint64>(0, m_now - atMs) / 1000.0;
    return tr("（%1 秒）").arg(QString::number(seconds, 'f', 1));
}

QString NavDisplay::headingText() const
{
    if (!m_nav.hasHeading)
        return QString();
    QString text = degreesText(m_nav.heading, 1);
    if (m_nav.headingMagnetic)
        text += tr("（磁）");
    return text + ageText(m_nav.headingAtMs);
}

QString NavDisplay::positionText() const
{
    if (!m_nav.hasPosition)
        return QString();
    // Latitude, then longitude with the age on a line of its own: the
    // status panel is narrow.
    return latLonText(m_nav.latitude, m_nav.longitude).replace(QLatin1Char(' '), QLatin1Char('\n'))
        + ageText(m_nav.positionAtMs);
}

double NavDisplay::northHeadBearing() const
{
    return m_nav.hasHeading ? m_mounting.headBearingOf(m_nav.heading, 0.0) : 0.0;
}

double NavDisplay::trueBearingOf(double shownBearing) const
{
    // NaN stands for unknown: bearingText() turns it into an empty string, on which pointText()
    // stops.
    if (!headingFresh() || !std::isfinite(shownBearing))
        return std::nan("");
    if (northUpActive())
        return geo::wrapDegrees(shownBearing);
    return m_mounting.trueBearing(m_nav.heading, shownBearing);
}

QString NavDisplay::bearingText(double shownBearing) const
{
    const double t = trueBearingOf(shownBearing);
    if (!std::isfinite(t))
        return QString();
    return tr("真方位 %1").arg(degreesText(t, 1));
}

QString NavDisplay::pointText(double range, double shownBearing) const
{
    const QString bearing = bearingText(shownBearing);
    if (bearing.isEmpty())
        return QString();
    if (!positionFresh() || !std::isfinite(range))
        return bearing;
    const geo::LatLon p = geo::offsetPosition(m_nav.latitude, m_nav.longitude, trueBearingOf(shownBearing), range);
    return bearing + QStringLiteral("  ") + latLonText(p.latitude, p.longitude);
}
