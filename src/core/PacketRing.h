#pragma once
// Fixed ring of raw sonar packets: one writer (the UDP data receiver) and
// independent readers (processing, the recorder, and the recorder's film).
// The writer never waits for a reader to make room; a reader reading in place
// holds it up only briefly.
//
// The ring is the buffer that carries a reader through a pause (the system
// giving its core to another program, a picture that takes long to draw), so
// it is sized for the longest pause seen on a busy machine, not for the
// average. A reader with nothing to do sleeps in waitForData until the writer
// has put a few packets in, or a short time has passed.
//
// Lapping: a reader that falls a whole ring behind would see its cursor equal
// the write position and silently lose 5000 packets. The ring therefore counts
// writes and each reader's reads; when the writer is about to overwrite a slot
// a reader has not read yet, that reader's cursor is pushed forward past it and
// the skipped packets are added to its lost counter. So the slot a reader is
// copying out is never rewritten while the reader is less than a ring behind,
// and every loss is known.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

class PacketRing {
public:
    // The film is the recorder's: its pictures are drawn on a thread of their
    // own, so that drawing them never holds up the recording of packets.
    enum Reader { Processing = 0, Recorder = 1, Film = 2 };
    static constexpr int kReaders = 3;

    PacketRing(std::uint16_t slotSize, std::uint16_t slotCount);
    ~PacketRing();
    PacketRing(const PacketRing&) = delete;
    PacketRing& operator=(const PacketRing&) = delete;

    // Writer thread only; length is always slotSize.
    void write(const char* packet, std::uint16_t length);
    // The same for `count` packets of slotSize bytes each, `stride` bytes
    // apart, with one round of locking: a fast stream arrives in bursts.
    void writeBatch(const char* packets, int count, std::size_t stride);

    // The same without a copy: up to maxCount slots one after another (fewer
    // at the ring's end, at least one) for the writer to fill in place, then
    // hand over with commit(count), count <= granted, filled from the first.
    // Readers are pushed past what the slots held, as for a write, and none
    // reads them before the commit.
    char* reserve(int maxCount, int* granted);
    void commit(int count);

    bool hasData(Reader reader);
    // Slot at the reader's cursor; the cursor moves on. Copy slotSize bytes out at once.
    const char* take(Reader reader);
    // Same, copying into `out` (slotSize bytes) under the reader's lock, so the
    // copy cannot race the writer even right at the lap boundary. Returns false when empty.
    bool takeInto(Reader reader, char* out);
    // Up to maxCount packets at once into `out` (maxCount slots one after
    // another), with one round of locking; returns how many.
    int takeInto(Reader reader, char* out, int maxCount);
    // Up to maxCount packets handed to f(const char* packet) in place, under
    // the reader's lock: the writer waits meanwhile, so f must be quick and
    // must not call the ring. f returns false to stop after the packet it
    // was given. Returns how many were handed over.
    template <class F>
    int consume(Reader reader, int maxCount, F&& f)
    {
        Cursor& c = m_cursors[reader];
        std::lock_guard<std::mutex> l(c.mutex);
        int n = 0;
        while (n < maxCount && c.read != m_written) {
            const char* p = slot(c.read++);
            ++n;
            if (!f(p))
                break;
        }
        return n;
    }
    // Returns at once when at least `atLeast` packets wait for this reader,
    // else waits until they do, at most timeoutMs. True when any packet
    // waits. Lets a reader sleep between bursts instead of polling: the
    // writer wakes it only while it waits, and only once enough have come, so
    // a fast stream costs a wake-up per few dozen packets, not per packet.
    bool waitForData(Reader reader, int timeoutMs, int atLeast = 1);
    // Discard everything unread for this reader.
    void resync(Reader reader);

    // Packets this reader lost because the writer overtook it; read and reset.
    std::uint64_t takeLost(Reader reader);
    std::uint64_t lost(Reader reader);
    // Number of packets waiting for this reader.
    std::uint64_t pending(Reader reader);
    // Packets this reader has consumed or skipped since the ring was made:
    // where it stands in the stream.
    std::uint64_t position(Reader reader);

    std::uint16_t slotSize() const { return m_slotSize; }
    std::uint16_t slotCount() const { return m_slotCount; }
    std::uint64_t written() const;

private:
    struct Cursor {
        std::mutex mutex;
        std::uint64_t read = 0;   // total packets consumed (or skipped) by this reader
        std::uint64_t lost = 0;   // packets skipped since the last takeLost
        bool waiting = false;     // in waitForData
        std::uint64_t wakeAt = 0; // packets waiting that end the wait
        std::condition_variable arrived;
    };

    const char* slot(std::uint64_t sequence) const
    {
        return m_buffer + (sequence % m_slotCount) * m_slotSize;
    }

    const std::uint16_t m_slotSize;
    const std::uint16_t m_slotCount;
    char* m_buffer;
    std::uint64_t m_written = 0;   // total packets written; guarded by every cursor mutex
    int m_reserved = 0;            // writer thread only
    Cursor m_cursors[kReaders];
};
