#pragma once
// Byte order of stored values. Records are packed byte runs read on machines of either byte
// order, so fields are copied in and out at their offsets, never reached through a typed
// pointer.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

// Whether this machine keeps values low byte first.
inline constexpr bool kHostLittle = std::endian::native == std::endian::little;

constexpr uint16_t swap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
constexpr uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

// Fields of foreign formats stored in one fixed byte order: big-endian (Mac records, resource
// forks) and little-endian (PC files).
constexpr uint16_t loadBe16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
constexpr uint32_t loadBe32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
constexpr uint16_t loadLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
constexpr uint32_t loadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The field of type T stored at `at`, its bytes reversed first when `swap`.
template <class T>
T loadField(const uint8_t* at, bool swap)
{
    uint8_t b[sizeof(T)];
    std::memcpy(b, at, sizeof b);
    if (swap)
        std::reverse(b, b + sizeof b);
    T v;
    std::memcpy(&v, b, sizeof v);
    return v;
}

// Stores `v` at `at`, its bytes reversed when `swap`.
template <class T>
void storeField(uint8_t* at, T v, bool swap = false)
{
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof b);
    if (swap)
        std::reverse(b, b + sizeof b);
    std::memcpy(at, b, sizeof b);
}
