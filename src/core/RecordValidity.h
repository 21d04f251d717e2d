#pragma once
// Which records a recording may hold, and which time stamps are believable.
// Plain C++ on the raw 256-byte header, so the index, the player and the
// tools judge a file the same way without Qt.
#include <cstdint>

#include "ByteOrder.h"
#include "PackageInfo.h"

namespace recording {

// 2000-01-01 and 2100-01-01 UTC in ms: a recorder's wall clock lies between.
constexpr std::int64_t kPlausibleTimeFirst = 946684800000LL;
constexpr std::int64_t kPlausibleTimeLast = 4102444800000LL;

inline bool plausibleTime(std::int64_t msecsSinceEpoch)
{
    return msecsSinceEpoch >= kPlausibleTimeFirst && msecsSinceEpoch < kPlausibleTimeLast;
}

// A header the frame assembler takes (known sample width, a slice that fits
// the payload and the frame area) that also names its place in a frame
// (packet index below a non-zero packet count). Random bytes, zeroed blocks
// and other files almost never pass; every packet a head sends does.
inline bool validRecord(const unsigned char* h)
{
    const int bps = QvForwardSDK::packageInfo::bytesPerSample(h[1]);
    if (bps == 0)
        return false;
    const std::int64_t slice = std::int64_t(le::read<std::uint16_t>(h, 8)) * bps * le::read<std::uint16_t>(h, 12);
    const int packSerial = le::read<std::uint16_t>(h, 16);
    const int packCount = le::read<std::uint16_t>(h, 18);
    constexpr std::int64_t kPayload = 1016 - 256;
    constexpr std::int64_t kFrameArea = 1016 * 120;
    return slice <= kPayload && std::int64_t(packSerial) * slice + slice <= kFrameArea && packCount > 0
           && packSerial < packCount;
}

inline bool validRecord(const char* record)
{
    return validRecord(reinterpret_cast<const unsigned char*>(record));
}

} // namespace recording
