/*
 * Keeps one heading and one position behind a mutex: the setters check their input first, then
 * replace a fix and its time under a single lock, and readers get a copy.
 */
#include "NavState.h"

#include <cmath>

void NavState::setHeading(double degrees, bool magnetic, std::int64_t atMs)
{
    if (!std::isfinite(degrees))
        return;
    double h = std::fmod(degrees, 360.0);
    // fmod keeps the sign of its input, so -10 needs a full turn added to become 350, while 725 is
    // already 5.
    if (h < 0.0)
        h += 360.0;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.hasHeading = true;
    m_state.heading = h;
    m_state.headingMagnetic = magnetic;
    m_state.headingAtMs = atMs;
}

void NavState::setPosition(double latitude, double longitude, std::int64_t atMs)
{
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90.0
        || std::fabs(longitude) > 180.0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.hasPosition = true;
    m_state.latitude = latitude;
    m_state.longitude = longitude;
    m_state.positionAtMs = atMs;
}

void NavState::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = Snapshot();
}

NavState::Snapshot NavState::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

NavState& navState()
{
    static NavState state;
    return state;
}
