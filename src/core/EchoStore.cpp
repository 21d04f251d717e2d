/*
 * Keeps the latest row for each bearing slot in a table built once at its full slot count. put()
 * finds the slot, overwrites the row's geometry and hands back its buffer to fill;
 * rowsOldestFirst() lists the occupied slots by sequence number. The pointers lead into the table
 * itself, so a later put() or clear() changes what they show.
 */
#include "EchoStore.h"

#include <algorithm>
#include <cmath>

EchoStore::EchoStore() : m_rows(kSlots), m_used(kSlots, false) {}

void EchoStore::clear()
{
    // The memory goes too: a new run may stream far fewer bins.
    for (Row& r : m_rows)
        std::vector<std::uint16_t>().swap(r.samples);
    std::fill(m_used.begin(), m_used.end(), false);
}

int EchoStore::slotOf(double direction)
{
    if (!std::isfinite(direction))
        return -1;
    double a = std::fmod(direction, 360.0);
    if (a < 0.0)
        a += 360.0;
    // Rounds to the nearest slot centre, and the modulo folds the top edge back: 359.95 / 0.225 is
    // about 1599.8, which rounds to 1600 and becomes slot 0.
    const long s = std::lround(a / kSlotDegrees);
    return int(((s % kSlots) + kSlots) % kSlots);
}

EchoStore::Row* EchoStore::put(double direction, double halfWidth, double maxDist, double distReso, std::size_t bins)
{
    const int slot = slotOf(direction);
    if (slot < 0)
        return nullptr;
    Row& r = m_rows[std::size_t(slot)];
    r.direction = direction;
    r.halfWidth = halfWidth;
    r.maxDist = maxDist;
    r.distReso = distReso;
    r.sequence = m_next++;
    const std::size_t n = std::min(bins, kMaxBins);
    // The slack spares rows of varying length a reallocation on each ping: for 1000 bins, a
    // capacity up to 3024 is kept.
    if (r.samples.capacity() > 2 * n + 1024)
        std::vector<std::uint16_t>().swap(r.samples);   // far shorter rows now: give the rest back
    r.samples.resize(n);   // the caller writes every sample
    m_used[std::size_t(slot)] = true;
    return &r;
}

std::vector<const EchoStore::Row*> EchoStore::rowsOldestFirst() const
{
    std::vector<const Row*> rows;
    rows.reserve(kSlots);
    for (int s = 0; s < kSlots; ++s)
        if (m_used[std::size_t(s)])
            rows.push_back(&m_rows[std::size_t(s)]);
    std::sort(rows.begin(), rows.end(), [](const Row* a, const Row* b) { return a->sequence < b->sequence; });
    return rows;
}

int EchoStore::rowCount() const
{
    return int(std::count(m_used.begin(), m_used.end(), true));
}

std::size_t EchoStore::sampleBytes() const
{
    std::size_t n = 0;
    for (const Row& r : m_rows)
        n += r.samples.capacity() * sizeof(std::uint16_t);
    return n;
}
