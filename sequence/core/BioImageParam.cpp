#include "sequence/core/BioImageParam.h"

#include <array>
#include <bit>

namespace {

// The five tables of the conversion, built once.
struct HalfTables {
    std::array<uint16_t, 512> base{};
    std::array<uint8_t, 512> shift{};
    std::array<uint32_t, 2048> mantissa{};
    std::array<uint32_t, 64> exponent{};
    std::array<uint16_t, 64> offset{};

    HalfTables()
    {
        for (int i = 0; i < 256; ++i) {
            const int e = i - 127;
            if (e < -24) {  // too small: zero
                base[i | 0x000] = 0x0000;
                base[i | 0x100] = 0x8000;
                shift[i | 0x000] = 24;
                shift[i | 0x100] = 24;
            } else if (e < -14) {  // half denormals
                base[i | 0x000] = uint16_t(0x0400 >> (-e - 14));
                base[i | 0x100] = uint16_t((0x0400 >> (-e - 14)) | 0x8000);
                shift[i | 0x000] = uint8_t(-e - 1);
                shift[i | 0x100] = uint8_t(-e - 1);
            } else if (e <= 15) {  // normal numbers
                base[i | 0x000] = uint16_t((e + 15) << 10);
                base[i | 0x100] = uint16_t(((e + 15) << 10) | 0x8000);
                shift[i | 0x000] = 13;
                shift[i | 0x100] = 13;
            } else if (e < 128) {  // overflow: infinity
                base[i | 0x000] = 0x7C00;
                base[i | 0x100] = 0xFC00;
                shift[i | 0x000] = 24;
                shift[i | 0x100] = 24;
            } else {  // infinity and NaN keep their mantissa's top bits
                base[i | 0x000] = 0x7C00;
                base[i | 0x100] = 0xFC00;
                shift[i | 0x000] = 13;
                shift[i | 0x100] = 13;
            }
        }
        mantissa[0] = 0;
        for (uint32_t i = 1; i < 1024; ++i) {  // denormals, normalised
            uint32_t m = i << 13, e = 0;
            while (!(m & 0x00800000u)) {
                e -= 0x00800000u;
                m <<= 1;
            }
            m &= ~0x00800000u;
            e += 0x38800000u;
            mantissa[i] = m | e;
        }
        for (uint32_t i = 1024; i < 2048; ++i)
            mantissa[i] = 0x38000000u + ((i - 1024) << 13);
        exponent[0] = 0;
        for (uint32_t i = 1; i < 31; ++i)
            exponent[i] = i << 23;
        exponent[31] = 0x47800000u;
        exponent[32] = 0x80000000u;
        for (uint32_t i = 33; i < 63; ++i)
            exponent[i] = 0x80000000u + ((i - 32) << 23);
        exponent[63] = 0xC7800000u;
        for (int i = 0; i < 64; ++i)
            offset[i] = (i == 0 || i == 32) ? 0 : 1024;
    }
};

const HalfTables& tables()
{
    static const HalfTables t;
    return t;
}

}  // namespace

uint16_t floatToHalf(float f)
{
    const HalfTables& t = tables();
    const uint32_t b = std::bit_cast<uint32_t>(f);
    const uint32_t i = (b >> 23) & 0x1ff;
    uint16_t h = uint16_t(t.base[i] + ((b & 0x007fffffu) >> t.shift[i]));
    // A NaN whose top mantissa bits are all zero would turn into infinity: keep it a NaN.
    if ((b & 0x7f800000u) == 0x7f800000u && (b & 0x007fffffu) && !(h & 0x03ff))
        h |= 0x0200;
    return h;
}

float halfToFloat(uint16_t h)
{
    const HalfTables& t = tables();
    const uint32_t b = t.mantissa[t.offset[h >> 10] + (h & 0x3ff)] + t.exponent[h >> 10];
    return std::bit_cast<float>(b);
}

bool BioImageParamView::littleEndianFor(bool native)
{
    return native ? std::endian::native == std::endian::little : false;
}

uint16_t BioImageParamView::u16(size_t at) const
{
    const uint8_t* b = p_ + at;
    return le_ ? uint16_t(b[0] | (b[1] << 8)) : uint16_t((b[0] << 8) | b[1]);
}

uint32_t BioImageParamView::u32(size_t at) const
{
    const uint8_t* b = p_ + at;
    return le_ ? uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24)
               : (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

float BioImageParamView::f32(size_t at) const { return std::bit_cast<float>(u32(at)); }

void BioImageParamView::setU16(size_t at, uint16_t v)
{
    uint8_t* b = p_ + at;
    if (le_) {
        b[0] = uint8_t(v);
        b[1] = uint8_t(v >> 8);
    } else {
        b[0] = uint8_t(v >> 8);
        b[1] = uint8_t(v);
    }
}

void BioImageParamView::setU32(size_t at, uint32_t v)
{
    uint8_t* b = p_ + at;
    if (le_) {
        for (int i = 0; i < 4; ++i)
            b[i] = uint8_t(v >> (8 * i));
    } else {
        for (int i = 0; i < 4; ++i)
            b[i] = uint8_t(v >> (24 - 8 * i));
    }
}

void BioImageParamView::setF32(size_t at, float v) { setU32(at, std::bit_cast<uint32_t>(v)); }
