/*
 * Passes packets through a circular buffer by sequence numbers that only grow, a packet's slot
 * being its number modulo the slot count. Writing goes through reserve, fill and commit, and the
 * copying writes are built on the same steps. A reader locks only its own cursor, while the writer
 * locks all three to push cursors or to publish, so holding any one of them is enough to read
 * m_written.
 */
#include "PacketRing.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

PacketRing::PacketRing(std::uint16_t slotSize, std::uint16_t slotCount)
    : m_slotSize(slotSize), m_slotCount(slotCount ? slotCount : 1)
{
    // The extra byte keeps the request above zero for a slot size of 0, where calloc may return
    // null and this would throw.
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
    // A packet longer than a slot is cut to the slot size.
    if (length >= m_slotSize) {
        writeBatch(packet, 1, m_slotSize);
        return;
    }
    // A short packet is stored with its tail cleared, like a full slot.
    std::vector<char> full(m_slotSize, 0);
    std::memcpy(full.data(), packet, length);
    writeBatch(full.data(), 1, m_slotSize);
}

void PacketRing::writeBatch(const char* packets, int count, std::size_t stride)
{
    // A burst that crosses the ring's end takes more than one round: with 10 slots and 8 packets
    // written, 5 more go as 2 into slots 8 and 9, then 3 from slot 0.
    while (count > 0) {
        int n = 0;
        char* to = reserve(count, &n);
        for (int i = 0; i < n; ++i)
            std::memcpy(to + std::size_t(i) * m_slotSize, packets + std::size_t(i) * stride, m_slotSize);
        commit(n);
        packets += std::size_t(n) * stride;
        count -= n;
    }
}

char* PacketRing::reserve(int maxCount, int* granted)
{
    const std::uint64_t seq = m_written;   // only changes on this thread
    const std::uint64_t first = seq % m_slotCount;
    // The limit of slotCount - 1 keeps firstKept below from exceeding seq. A cursor beyond
    // m_written would make the unsigned count of waiting packets wrap to a huge number.
    const std::uint64_t room = std::min<std::uint64_t>(m_slotCount - first, m_slotCount > 1 ? m_slotCount - 1 : 1);
    const int n = int(std::min<std::uint64_t>(room, std::uint64_t(std::max(maxCount, 1))));
    {
        // commit locks in this same order. The locks are dropped before the writer fills the
        // slots.
        std::lock_guard<std::mutex> lp(m_cursors[Processing].mutex);
        std::lock_guard<std::mutex> lr(m_cursors[Recorder].mutex);
        std::lock_guard<std::mutex> lf(m_cursors[Film].mutex);
        // These slots held sequences up to seq + n - slotCount, and the next
        // write takes the one after. A reader that has not consumed them yet
        // is pushed past them first, and the skipped packets are lost; nobody
        // reads a slot while it is rewritten.
        if (seq + std::uint64_t(n) >= m_slotCount) {
            // With 10 slots, seq 12 and n 3, packets 12 to 14 replace 2 to 4 and firstKept is 6. A
            // reader at 4 moves to 6 and loses 2; after the commit it is 9 behind, still less than
            // a ring.
            const std::uint64_t firstKept = seq + std::uint64_t(n) - m_slotCount + 1;
            for (Cursor& c : m_cursors) {
                if (c.read < firstKept) {
                    c.lost += firstKept - c.read;
                    c.read = firstKept;
                }
            }
        }
    }
    m_reserved = n;
    *granted = n;
    return m_buffer + first * m_slotSize;
}

void PacketRing::commit(int count)
{
    // A commit without a reserve does nothing. Committing fewer than granted does not give back
    // packets the reserve made readers skip.
    count = std::max(0, std::min(count, m_reserved));
    m_reserved = 0;
    if (count == 0)
        return;
    bool wake[kReaders];
    {
        std::lock_guard<std::mutex> lp(m_cursors[Processing].mutex);
        std::lock_guard<std::mutex> lr(m_cursors[Recorder].mutex);
        std::lock_guard<std::mutex> lf(m_cursors[Film].mutex);
        m_written += std::uint64_t(count);
        for (int r = 0; r < kReaders; ++r) {
            const Cursor& c = m_cursors[r];
            // Decided under the locks, but notified after their release, so that a woken reader
            // does not run straight into a mutex the writer still holds.
            wake[r] = c.waiting && m_written - c.read >= c.wakeAt;
        }
    }
    for (int r = 0; r < kReaders; ++r) {
        if (wake[r])
            m_cursors[r].arrived.notify_one();
    }
}

bool PacketRing::waitForData(Reader reader, int timeoutMs, int atLeast)
{
    Cursor& c = m_cursors[reader];
    std::unique_lock<std::mutex> l(c.mutex);
    // More than the ring holds could never come; a lapped reader is pushed on.
    const std::uint64_t enough = std::uint64_t(std::max(1, std::min(atLeast, m_slotCount / 2)));
    if (m_written - c.read < enough && timeoutMs > 0) {
        c.waiting = true;
        c.wakeAt = enough;
        // The wait releases the mutex while asleep, and the condition sends the reader back to
        // sleep after a spurious wake-up.
        c.arrived.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return m_written - c.read >= enough; });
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

const char* PacketRing::take(Reader reader)
{
    Cursor& c = m_cursors[reader];
    std::lock_guard<std::mutex> l(c.mutex);
    // An empty ring still yields a pointer, to the slot the next packet will use, and the cursor
    // stays; hasData tells the cases apart.
    const char* p = slot(c.read);
    if (c.read != m_written)
        ++c.read;
    return p;
}

bool PacketRing::takeInto(Reader reader, char* out)
{
    return takeInto(reader, out, 1) == 1;
}

int PacketRing::takeInto(Reader reader, char* out, int maxCount)
{
    Cursor& c = m_cursors[reader];
    std::lock_guard<std::mutex> l(c.mutex);
    const std::uint64_t waiting = m_written - c.read;
    int n = maxCount > 0 ? int(std::min<std::uint64_t>(waiting, std::uint64_t(maxCount))) : 0;
    const int taken = n;
    while (n > 0) {
        // Slots one after another up to the end of the buffer, then from its start.
        const std::uint64_t first = c.read % m_slotCount;
        const int run = int(std::min<std::uint64_t>(std::uint64_t(n), m_slotCount - first));
        std::memcpy(out, slot(c.read), std::size_t(run) * m_slotSize);
        out += std::size_t(run) * m_slotSize;
        c.read += std::uint64_t(run);
        n -= run;
    }
    return taken;
}

void PacketRing::resync(Reader reader)
{
    Cursor& c = m_cursors[reader];
    std::lock_guard<std::mutex> l(c.mutex);
    // What is skipped here is not added to the lost counter.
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

std::uint64_t PacketRing::position(Reader reader)
{
    Cursor& c = m_cursors[reader];
    std::lock_guard<std::mutex> l(c.mutex);
    return c.read;
}

std::uint64_t PacketRing::written() const
{
    // One mutex is enough, since commit holds all three while it changes the count.
    std::lock_guard<std::mutex> l(const_cast<std::mutex&>(m_cursors[Processing].mutex));
    return m_written;
}
