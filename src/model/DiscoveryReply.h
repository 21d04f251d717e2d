#pragma once
// The two discovery datagrams: the 12-byte request the host sends to UDP 9001
// and the head's reply, whose first 896 bytes form the DiscoveryReply record.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ByteOrder.h"

constexpr std::uint16_t kDiscoveryPort = 9001;
constexpr std::size_t kDiscoveryReadSize = 1024;   // at most this much of a reply datagram is read

// "BQSearching" followed by one zero byte.
inline QByteArray discoveryRequest()
{
    return QByteArray("BQSearching", 12);
}

inline bool isDiscoveryRequest(const char* data, std::size_t length)
{
    return length == 12 && std::memcmp(data, "BQSearching", 12) == 0;
}

// A datagram is a reply when byte 0 is 0xA0, or bytes 0..2 are 00 'B' 'Q'.
inline bool isDiscoveryReply(const char* data, std::size_t length)
{
    if (length >= 1 && static_cast<unsigned char>(data[0]) == 0xA0)
        return true;
    return length >= 3 && data[0] == 0 && data[1] == 'B' && data[2] == 'Q';
}

struct DiscoveryReply {
    static constexpr std::size_t kSize = 896;
    static constexpr std::size_t kNameOffset = 1;
    static constexpr std::size_t kNameSize = 15;
    static constexpr std::size_t kWorkModeCountOffset = 28;
    static constexpr std::size_t kBrightnessBaseOffset = 29;
    static constexpr std::size_t kModeFlagsOffset = 30;
    static constexpr std::size_t kModeBlocksOffset = 128;
    static constexpr std::size_t kModeBlockSize = 96;
    static constexpr std::size_t kModeMaxRangeOffset = 56;
    static constexpr int kMaxModes = 8;

    std::array<unsigned char, kSize> bytes{};

    // Copies the received bytes; a shorter reply reads as zero-filled.
    static DiscoveryReply fromDatagram(const void* data, std::size_t length)
    {
        DiscoveryReply r;
        const std::size_t n = length < kSize ? length : kSize;
        if (data && n)
            std::memcpy(r.bytes.data(), data, n);
        return r;
    }

    std::uint8_t kind() const { return bytes[0]; }
    void setKind(std::uint8_t k) { bytes[0] = k; }

    // Up to the first zero, at most 15 characters (a full field has no terminator).
    QString name() const
    {
        std::size_t n = 0;
        while (n < kNameSize && bytes[kNameOffset + n] != 0)
            ++n;
        return QString::fromLatin1(reinterpret_cast<const char*>(bytes.data() + kNameOffset), static_cast<int>(n));
    }
    void setName(const QByteArray& name)
    {
        std::memset(bytes.data() + kNameOffset, 0, kNameSize);
        std::memcpy(bytes.data() + kNameOffset, name.constData(),
                    std::min<std::size_t>(kNameSize, static_cast<std::size_t>(name.size())));
    }

    std::uint8_t workModeCount() const { return bytes[kWorkModeCountOffset]; }
    void setWorkModeCount(std::uint8_t n) { bytes[kWorkModeCountOffset] = n; }

    std::uint8_t brightnessBase() const { return bytes[kBrightnessBaseOffset]; }
    void setBrightnessBase(std::uint8_t b) { bytes[kBrightnessBaseOffset] = b; }

    // Flag of work mode k (0..97); nonzero means supported.
    std::uint8_t workModeFlag(int k) const
    {
        return (k >= 0 && k < 98) ? bytes[kModeFlagsOffset + static_cast<std::size_t>(k)] : 0;
    }
    void setWorkModeFlag(int k, std::uint8_t f)
    {
        if (k >= 0 && k < 98)
            bytes[kModeFlagsOffset + static_cast<std::size_t>(k)] = f;
    }

    // Largest range of work mode k (0..7): float32 at 184 + 96 * k; 0 outside.
    float maxRange(int k) const
    {
        if (k < 0 || k >= kMaxModes)
            return 0.0f;
        return le::read<float>(bytes.data(), maxRangeOffset(k));
    }
    void setMaxRange(int k, float range)
    {
        if (k >= 0 && k < kMaxModes)
            le::write<float>(bytes.data(), maxRangeOffset(k), range);
    }
    static std::size_t maxRangeOffset(int k)
    {
        return kModeBlocksOffset + kModeBlockSize * static_cast<std::size_t>(k) + kModeMaxRangeOffset;
    }

    QByteArray toByteArray() const
    {
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(kSize));
    }
};
