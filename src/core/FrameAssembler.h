#pragma once
// Rebuilds complete frames (pings) from the fixed-size data packets of the
// head. Two buffers: the current one receives slices, the other holds the
// last completed frame until the next completion overwrites it.
#include <cstddef>
#include <cstdint>
#include <vector>

class FrameAssembler {
public:
    static constexpr std::size_t kHeaderSize = 256;
    static constexpr std::size_t kPayloadSize = 760;          // record bytes after the header
    static constexpr std::size_t kFramePackets = 120;
    // Largest frame accepted: packet length x 120.
    static std::size_t maxFrameBytes();

    enum Result { Invalid = -1, Stored = 0, Completed = 1 };

    FrameAssembler();

    // One record of the global packet length. Returns Invalid (nothing stored),
    // Stored, or Completed (the finished frame can be fetched with takeFrame).
    int push(const char* record);

    // Copies the completed frame's header (256 bytes) and its data into the
    // caller's buffers; the data buffer must hold completedFrameBytes() bytes
    // (never more than maxFrameBytes()). Returns the number of data bytes copied.
    std::size_t takeFrame(void* headerOut, void* dataOut) const;

    // Data length of the completed frame, from its header, capped at maxFrameBytes().
    std::size_t completedFrameBytes() const;

    // Length of a frame described by a header, capped at maxFrameBytes(); 0 for
    // an unknown sample width.
    static std::size_t frameBytesFor(const unsigned char* header);

    // Packets the frames completed since the last call were short of the
    // count their headers announce (missing slices, a lost end); the count
    // restarts at zero. Tells the operator how lossy the link is.
    std::uint64_t takeMissingPackets();
    // Packets of whole frames skipped in the numbering since the last call
    // (a gap in the stream: the link, the head, or a reader that fell a
    // whole ring behind); the count restarts at zero.
    std::uint64_t takeSkippedPackets();

    // Frames a head sent none of between two frame numbers: the numbers in
    // between when `next` is ahead of `last`. A step back or one further
    // than kMostSkippedFrames is a head that started counting anew.
    static constexpr std::uint32_t kMostSkippedFrames = 1u << 22;
    static std::uint32_t framesSkipped(std::uint32_t last, std::uint32_t next);

private:
    struct Buffer {
        std::vector<unsigned char> header;
        std::vector<unsigned char> data;
        // Bytes below `filled` hold this frame's slices or zeros; bytes at
        // and past `dirty` are zero. Between them lie an older frame's
        // bytes, zeroed only where this frame leaves a gap: a frame that
        // arrives whole clears nothing.
        std::size_t filled = 0;
        std::size_t dirty = 0;
        std::uint32_t packets = 0;
    };

    void store(Buffer& b, const unsigned char* record, std::size_t offset, std::size_t length);
    static void zeroBetween(Buffer& b, std::size_t from, std::size_t to);
    void swap();

    Buffer m_buffers[2];
    int m_current = 0;
    std::uint64_t m_missingPackets = 0;
    std::uint64_t m_skippedPackets = 0;
    bool m_haveLastFrame = false;
    std::uint32_t m_lastFrameSerial = 0;
};
