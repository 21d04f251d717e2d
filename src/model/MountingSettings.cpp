/*
 * Keeps the mounting as two settings values: a missing offset loads as zero and a missing flag as
 * false, and the offset is checked and wrapped on loading, while saving stores it as given.
 */
#include "MountingSettings.h"

#include <QSettings>
#include <cmath>

#include "Geo.h"

namespace {
const char* const kOffsetKey = "mounting/headingOffset";
const char* const kUpsideDownKey = "mounting/upsideDown";
} // namespace

Mounting loadMounting()
{
    QSettings settings;
    Mounting m;
    bool ok = false;
    const double offset = settings.value(QLatin1String(kOffsetKey), 0.0).toDouble(&ok);
    // A hand-edited file may hold anything: a bad offset counts as none.
    m.headingOffset = ok && std::isfinite(offset) ? geo::wrapDegrees(offset) : 0.0;
    m.upsideDown = settings.value(QLatin1String(kUpsideDownKey), false).toBool();
    return m;
}

void saveMounting(const Mounting& m)
{
    QSettings settings;
    settings.setValue(QLatin1String(kOffsetKey), m.headingOffset);
    settings.setValue(QLatin1String(kUpsideDownKey), m.upsideDown);
}
