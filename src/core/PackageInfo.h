/*
 * Turns one macro list of name, type and offset into a getter and a setter per field, working
 * straight on the byte array, so there is no decoded copy that could fall out of step with the
 * bytes. fromRecord fills the array from a packet. The device name is text, so it stays outside
 * the list and has functions of its own.
 */
#pragma once
// The 256-byte header at the start of every 1016-byte sonar data packet, kept
// as raw bytes and read field by field (little-endian, unaligned).
// Free of Qt apart from the QString/QByteArray forms of the device name.
#include <algorithm>
#include <array>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <string>
#ifdef QT_CORE_LIB
#include <QByteArray>
#include <QMetaType>
#include <QString>
#endif

#include "ByteOrder.h"

namespace QvForwardSDK {

// name, type, byte offset
#define SONAR_PACKAGE_FIELDS(X)              \
    X(packType, std::uint8_t, 0)             \
    X(dataWidth, std::uint8_t, 1)            \
    X(packTime1, std::uint32_t, 2)           \
    X(packTime2, std::uint16_t, 6)           \
    X(numPerRow, std::uint16_t, 8)           \
    X(numPerCol, std::uint16_t, 10)          \
    X(rowNumPerPack, std::uint16_t, 12)      \
    X(rowSerialNum, std::uint16_t, 14)       \
    X(packSerialNum, std::uint16_t, 16)      \
    X(packNumPerFrame, std::uint16_t, 18)    \
    X(frameSerialNum, std::uint32_t, 20)     \
    X(workMode, std::uint8_t, 47)            \
    X(acousticVelocity, float, 48)           \
    X(dataHeight, std::uint32_t, 52)         \
    X(maxDist, float, 56)                    \
    X(distReso, float, 60)                   \
    X(horAngleReso, float, 64)               \
    X(verAngleReso, float, 68)               \
    X(longitude, float, 72)                  \
    X(latitude, float, 76)                   \
    X(altitude, float, 80)                   \
    X(status, float, 84)                     \
    X(yaw, float, 88)                        \
    X(pitch, float, 92)                      \
    X(roll, float, 96)                       \
    X(speed, float, 100)                     \
    X(direction, float, 104)                 \
    X(syncModel, std::uint8_t, 108)          \
    X(workCycle, float, 109)                 \
    X(power, std::uint8_t, 113)              \
    X(sigModel, std::uint8_t, 114)           \
    X(autoNegotiation, std::uint8_t, 115)    \
    X(syncDelay, std::uint32_t, 116)         \
    X(windowFunc, std::uint8_t, 120)         \
    X(TVGA, float, 121)                      \
    X(TVGB, float, 125)                      \
    X(TVGC, float, 129)                      \
    X(brightness, std::uint8_t, 133)         \
    X(dynImprove, std::uint8_t, 134)         \
    X(blank, std::uint8_t, 135)              \
    X(press, float, 136)                     \
    X(temp1, float, 140)                     \
    X(temp2, float, 144)                     \
    X(utcTime, std::uint64_t, 148)           \
    X(realFc, float, 156)                    \
    X(gamma, float, 168)                     \
    X(doaFreq, float, 176)                   \
    X(doaFregValue, float, 180)              \
    X(doa, float, 184)                       \
    X(doaValue, float, 188)                  \
    X(trx25DDirectionAngle, float, 192)      \
    X(recordTime, std::int64_t, 196)

// Ordinary members would be padded by the compiler: packTime1 takes four bytes at offset 2 and
// workCycle four at 109, so fields are reached by offset instead.
struct packageInfo {
    static constexpr std::size_t kSize = 256;
    static constexpr std::size_t kDeviceNameOffset = 32;
    // The name fills bytes 32 to 46. workMode follows at 47, so a larger size here would run into
    // it.
    static constexpr std::size_t kDeviceNameSize = 15;
    // The same place as recordTime in the field list; the two must change together.
    static constexpr std::size_t kTimeStampOffset = 196;
    static constexpr std::size_t kPayloadSize = 760;   // bytes after the header in a 1016-byte packet

    std::array<unsigned char, kSize> bytes{};

    // Copies the header out of a record; a shorter record reads as zero-filled.
    static packageInfo fromRecord(const void* record, std::size_t length)
    {
        packageInfo h;
        // A 100-byte record fills the first 100 bytes and leaves 156 at zero; a whole 1016-byte
        // packet gives only its first 256.
        const std::size_t n = length < kSize ? length : kSize;
        if (record && n)
            std::memcpy(h.bytes.data(), record, n);
        return h;
    }

// A field has to end inside the 256 bytes, and a new one must not overlap its neighbours:
// recordTime, the last in the list, covers 196 to 203.
#define SONAR_PACKAGE_ACCESSOR(name, type, offset)                                  \
    type name() const { return le::read<type>(bytes.data(), offset); }             \
    void set_##name(type v) { le::write<type>(bytes.data(), offset, v); }
    SONAR_PACKAGE_FIELDS(SONAR_PACKAGE_ACCESSOR)
#undef SONAR_PACKAGE_ACCESSOR

    // Device name: the bytes up to the first zero byte, at most 15, read as Latin-1.
    std::string deviceNameBytes() const
    {
        std::size_t n = 0;
        // The length is tested before the byte, because a name that uses all 15 bytes has no zero
        // after it and the search would go on into workMode.
        while (n < kDeviceNameSize && bytes[kDeviceNameOffset + n] != 0)
            ++n;
        return std::string(reinterpret_cast<const char*>(bytes.data() + kDeviceNameOffset), n);
    }
    void set_deviceName(const char* name, std::size_t length)
    {
        // Clearing first keeps the tail of a longer old name from showing: "XY" written over
        // "ABCDEF" would otherwise read back as "XYCDEF".
        std::memset(bytes.data() + kDeviceNameOffset, 0, kDeviceNameSize);
        // A null name just leaves the field empty. A 20-character name is cut to 15 and stored
        // without a closing zero.
        if (name)
            std::memcpy(bytes.data() + kDeviceNameOffset, name, std::min(kDeviceNameSize, length));
    }
#ifdef QT_CORE_LIB
    QString deviceName() const
    {
        const std::string name = deviceNameBytes();
        return QString::fromLatin1(name.data(), static_cast<int>(name.size()));
    }
    void set_deviceName(const QByteArray& name)
    {
        set_deviceName(name.constData(), static_cast<std::size_t>(name.size()));
    }
#endif

    // Bytes per sample for a dataWidth code; 0 for an unknown code.
    static int bytesPerSample(std::uint8_t code)
    {
        // validRecord refuses a record when this gives 0, so a code added here also widens what
        // the index accepts as a record.
        switch (code) {
        case 0: return 1;
        case 1: case 16: case 48: return 2;
        case 2: case 17: case 49: return 4;
        case 3: case 18: case 50: return 8;
        case 19: return 16;
        default: return 0;
        }
    }
};

} // namespace QvForwardSDK

using QvForwardSDK::packageInfo;
#ifdef QT_CORE_LIB
// The macro specialises a Qt template, so it has to stand outside the namespace and use the
// qualified type name.
Q_DECLARE_METATYPE(QvForwardSDK::packageInfo)
#endif
