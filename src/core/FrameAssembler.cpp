/*
 * Copies each packet's slice into the current buffer at packet number times slice length, and
 * finishes the frame on its last packet or when another frame's packet arrives. swap() then closes
 * the gaps, updates the loss counters and turns to the other buffer. Reading a completed frame
 * therefore goes to the buffer that is not current.
 */
#include "FrameAssembler.h"

#include <algorithm>
#include <cstring>

#include "Globals.h"
#include "PackageInfo.h"

namespace {
struct HeaderFields {
    std::uint16_t numPerRow, rowNumPerPack, packSerialNum, packNumPerFrame;
    std::uint32_t frameSerialNum;
    std::uint8_t dataWidth;
};

// Reads up to byte 23 of the header. An all-zero header gives packNumPerFrame 0, which push()
// takes as the mark of an empty buffer.
HeaderFields fieldsOf(const unsigned char* h)
{
    HeaderFields f;
    f.dataWidth = h[1];
    f.numPerRow = le::read<std::uint16_t>(h, 8);
    f.rowNumPerPack = le::read<std::uint16_t>(h, 12);
    f.packSerialNum = le::read<std::uint16_t>(h, 16);
    f.packNumPerFrame = le::read<std::uint16_t>(h, 18);
    f.frameSerialNum = le::read<std::uint32_t>(h, 20);
    return f;
}
} // namespace

// With the default length this is 1016 x 120 = 121,920 bytes. The constructor sizes the buffers
// from it, so g_packetLength must be settled before an assembler is built.
std::size_t FrameAssembler::maxFrameBytes()
{
    return static_cast<std::size_t>(g_packetLength) * kFramePackets;
}

FrameAssembler::FrameAssembler()
{
    for (Buffer& b : m_buffers) {
        b.header.assign(kHeaderSize, 0);
        b.data.assign(maxFrameBytes(), 0);
    }
}

int FrameAssembler::push(const char* recordChars)
{
    const auto* record = reinterpret_cast<const unsigned char*>(recordChars);
    const HeaderFields h = fieldsOf(record);
    const int bytesPerSample = QvForwardSDK::packageInfo::bytesPerSample(h.dataWidth);
    if (bytesPerSample == 0)
        return Invalid;
    // For example, 2 rows of 190 samples at 2 bytes make a 760-byte slice, and packet 3 then
    // starts at byte 2280.
    const std::size_t sliceLength = std::size_t(h.numPerRow) * std::size_t(bytesPerSample) * h.rowNumPerPack;
    const std::size_t offset = std::size_t(h.packSerialNum) * sliceLength;
    const std::size_t payload = std::min<std::size_t>(kPayloadSize, g_packetLength > kHeaderSize ? g_packetLength - kHeaderSize : 0);
    // The first test keeps the read inside the record, the second keeps the write inside the data
    // buffer; both come before anything is stored.
    if (sliceLength > payload || offset + sliceLength > maxFrameBytes())
        return Invalid;

    Buffer& cur = m_buffers[m_current];
    const HeaderFields stored = fieldsOf(cur.header.data());
    if (stored.packNumPerFrame == 0) {
        store(cur, record, offset, sliceLength);
        if (h.packNumPerFrame == 1) {
            swap();
            return Completed;
        }
        return Stored;
    }
    if (h.packSerialNum == stored.packNumPerFrame - 1) {
        // Last packet of the frame: completes it whatever its frame number.
        store(cur, record, offset, sliceLength);
        swap();
        return Completed;
    }
    if (h.frameSerialNum == stored.frameSerialNum) {
        store(cur, record, offset, sliceLength);
        return Stored;
    }
    // The previous frame lost its end: finish it as it is and start the new one.
    swap();
    // The buffer has to be looked up again, because `cur` still names the one swap() has just
    // finished.
    store(m_buffers[m_current], record, offset, sliceLength);
    return Completed;
}

void FrameAssembler::store(Buffer& b, const unsigned char* record, std::size_t offset, std::size_t length)
{
    // Each packet overwrites the header, so the frame ends up with that of the packet stored last.
    std::memcpy(b.header.data(), record, kHeaderSize);
    ++b.packets;
    if (length) {
        // Clears only a gap left by absent slices: with 760 bytes filled and a slice at 2280, that
        // is bytes 760 to 2279, as far as `dirty` reaches. A slice that starts below `filled`
        // clears nothing.
        zeroBetween(b, b.filled, offset);
        std::memcpy(b.data.data() + offset, record + kHeaderSize, length);
        b.filled = std::max(b.filled, offset + length);
        b.dirty = std::max(b.dirty, offset + length);
    }
}

void FrameAssembler::zeroBetween(Buffer& b, std::size_t from, std::size_t to)
{
    to = std::min(to, b.dirty);
    if (from < to)
        std::memset(b.data.data() + from, 0, to - from);
}

void FrameAssembler::swap()
{
    Buffer& done = m_buffers[m_current];
    // What the frame's header says it holds and no slice wrote reads as zero.
    zeroBetween(done, done.filled, frameBytesFor(done.header.data()));
    const std::uint32_t announced = fieldsOf(done.header.data()).packNumPerFrame;
    if (done.packets < announced)
        m_missingPackets += announced - done.packets;
    const std::uint32_t serial = fieldsOf(done.header.data()).frameSerialNum;
    if (done.packets > 0) {
        // The skipped frames' own packet counts are unknown, so this frame's count stands in: 2
        // frames at 40 packets add 80.
        if (m_haveLastFrame)
            m_skippedPackets += std::uint64_t(framesSkipped(m_lastFrameSerial, serial)) * std::max<std::uint32_t>(announced, 1);
        m_haveLastFrame = true;
        m_lastFrameSerial = serial;
    }
    m_current ^= 1;
    Buffer& next = m_buffers[m_current];
    std::fill(next.header.begin(), next.header.end(), 0);
    // `dirty` is left alone, since the older frame's bytes are still in the buffer and may need
    // clearing later.
    next.filled = 0;
    next.packets = 0;
}

std::uint32_t FrameAssembler::framesSkipped(std::uint32_t last, std::uint32_t next)
{
    // From 0xFFFFFFFF to 1 the step is 2, so one frame was skipped; a repeated number or the
    // direct successor gives 0.
    const std::uint32_t step = next - last;   // modulo 2^32: a counter that wraps keeps counting
    return step >= 2 && step <= kMostSkippedFrames ? step - 1 : 0;
}

std::uint64_t FrameAssembler::takeSkippedPackets()
{
    const std::uint64_t n = m_skippedPackets;
    m_skippedPackets = 0;
    return n;
}

std::uint64_t FrameAssembler::takeMissingPackets()
{
    const std::uint64_t n = m_missingPackets;
    m_missingPackets = 0;
    return n;
}

std::size_t FrameAssembler::frameBytesFor(const unsigned char* header)
{
    const HeaderFields h = fieldsOf(header);
    const int bytesPerSample = QvForwardSDK::packageInfo::bytesPerSample(h.dataWidth);
    // Multiplied in 64 bits before the cap, because the three 16-bit fields alone can need 48
    // bits.
    const std::uint64_t n = std::uint64_t(h.packNumPerFrame) * h.rowNumPerPack * h.numPerRow * std::uint64_t(bytesPerSample);
    return static_cast<std::size_t>(std::min<std::uint64_t>(n, maxFrameBytes()));
}

std::size_t FrameAssembler::completedFrameBytes() const
{
    return frameBytesFor(m_buffers[m_current ^ 1].header.data());
}

std::size_t FrameAssembler::takeFrame(void* headerOut, void* dataOut) const
{
    const Buffer& done = m_buffers[m_current ^ 1];
    const std::size_t n = frameBytesFor(done.header.data());
    if (headerOut)
        std::memcpy(headerOut, done.header.data(), kHeaderSize);
    if (dataOut && n)
        std::memcpy(dataOut, done.data.data(), n);
    return n;
}
