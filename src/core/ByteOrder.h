#pragma once
// Little-endian field access on raw records. Header fields sit at odd offsets,
// so every read and write goes byte by byte through memcpy, never an aligned cast.
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace le {

template <typename T>
inline T read(const unsigned char* base, std::size_t offset)
{
    static_assert(std::is_trivially_copyable<T>::value, "plain types only");
    unsigned char tmp[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
        tmp[i] = base[offset + i];          // host is little-endian on every target we build for
    T v;
    std::memcpy(&v, tmp, sizeof(T));
    return v;
}

template <typename T>
inline void write(unsigned char* base, std::size_t offset, T value)
{
    static_assert(std::is_trivially_copyable<T>::value, "plain types only");
    std::memcpy(base + offset, &value, sizeof(T));
}

static_assert(sizeof(float) == 4, "float must be IEEE-754 single precision");

} // namespace le
