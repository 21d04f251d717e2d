/*
 * A ring of fixed-size slots that carries packets from one writing thread to two readers,
 * Processing and Recorder. Packets are numbered by an ever-growing sequence, and each reader has
 * its own cursor, mutex and wake-up condition. The writer does not wait for a slow reader: it
 * moves that reader's cursor forward and counts the skipped packets as lost.
 */
#include "PacketRing.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

PacketRing::PacketRing(std::uint16_t slotSize, std::uint16_t slotCount)
    : m_slotSize(slotSize), m_slotCount(slotCount ? slotCount : 1)
{
    // The extra byte keeps the allocation from being empty when slotSize is 0.
    const std::size_t bytes = static_cast<std::size_t>(m_slotSize) * m_slotCount + 1;
    m_buffer = static_cast<char*>(std::calloc(bytes, 1));
    if (!m_buffer)
        throw std::bad_alloc();
}

PacketRing::~PacketRing()
{
    std::free(m_buffer);
}

void PacketRing::write(const char* packet, std::uint16_t length)
{
    // The slot for sequence m_written was freed of unread packets by the
    // previous write (below), so the copy needs no lock; m_written only
    // changes on this thread.
    const std::uint64_t seq = m_written;
    // A packet longer than a slot is cut to the slot size.
    std::memcpy(const_cast<char*>(slot(seq)), packet, length < m_slotSize ? length : m_slotSize);

    bool wake[2];
    {
        // Each reader checks m_written under its own mutex, so changing it takes both. The other
        // methods lock just one, so this pair cannot deadlock with them.
        std::lock_guard<std::mutex> lp(m_cursors[Processing].mutex);
        std::lock_guard<std::mutex> lr(m_cursors[Recorder].mutex);
        m_written = seq + 1;
        // The next write overwrites sequence m_written - slotCount. A reader that
        // has not consumed it yet is pushed past it, and the skipped packets are lost.
        if (m_written >= m_slotCount) {
            // With 4 slots, the write that makes m_written 4 gives firstKept 1: the next packet,
            // number 4, reuses the slot of packet 0. A reader still at 0 moves to 1 and loses one
            // packet.
            const std::uint64_t firstKept = m_written - m_slotCount + 1;
            for (Cursor& c : m_cursors) {
                if (c.read < firstKept) {
                    c.lost += firstKept - c.read;
                    c.read = firstKept;
                }
            }
        }
        wake[Processing] = m_cursors[Processing].waiting;
        wake[Recorder] = m_cursors[Recorder].waiting;
    }
    // Notified after the locks are released, so a woken reader does not run straight into a held
    // mutex.
    for (int r = 0; r < 2; ++r) {
        if (wake[r])
            m_cursors[r].arrived.notify_one();
    }
}

// A timeout of 0 or less just checks. The predicate guards against spurious wake-ups; false means
// nothing arrived in time.
bool PacketRing::waitForData(Reader reader, int timeoutMs)
{
    Cursor& c = m_cursors[reader];
    std::unique_lock<std::mutex> l(c.mutex);
    if (c.read == m_written && timeoutMs > 0) {
        c.waiting = true;
        c.arrived.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return c.read != m_written; });
        c.waiting = false;
    }
    return c.read != m_written;
}

bool PacketRing::hasData(Reader reader)
{
    Cursor& c = m_cursors[reader];
    std::lock_guard<std::mutex> l(c.mutex);
    return c.read != m_written;
}

// Returns a pointer into the ring, valid until the writer comes round to that slot again. With
// nothing unread the cursor stays put, so check for data first.
const char* PacketRing::take(Reader reader)
{
    Cursor& c = m_cursors[reader];
    std::lock_guard<std::mutex> l(c.mutex);
    const char* p = slot(c.read);
    if (c.read != m_written)
        ++c.read;
    return p;
}

bool PacketRing::takeInto(Reader reader, char* out)
{
    Cursor& c = m_cursors[reader];
    std::lock_guard<std::mutex> l(c.mutex);
    if (c.read == m_written)
        return false;
    // Copies a whole slot, so out needs room for m_slotSize bytes. The held lock keeps write()
    // from releasing this slot during the copy.
    std::memcpy(out, slot(c.read), m_slotSize);
    ++c.read;
    return true;
}

void PacketRing::resync(Reader reader)
{
    Cursor& c = m_cursors[reader];
    std::lock_guard<std::mutex> l(c.mutex);
    // Unread packets are skipped on purpose here and not added to lost.
    c.read = m_written;
}

std::uint64_t PacketRing::takeLost(Reader reader)
{
    Cursor& c = m_cursors[reader];
    std::lock_guard<std::mutex> l(c.mutex);
    const std::uint64_t n = c.lost;
    c.lost = 0;
    return n;
}

std::uint64_t PacketRing::lost(Reader reader)
{
    Cursor& c = m_cursors[reader];
    std::lock_guard<std::mutex> l(c.mutex);
    return c.lost;
}

std::uint64_t PacketRing::pending(Reader reader)
{
    Cursor& c = m_cursors[reader];
    std::lock_guard<std::mutex> l(c.mutex);
    return m_written - c.read;
}

std::uint64_t PacketRing::written() const
{
    // Either mutex would do, since write() holds both when it changes m_written.
    std::lock_guard<std::mutex> l(const_cast<std::mutex&>(m_cursors[Processing].mutex));
    return m_written;
}
