#pragma once
// One stored pixel as a double, by the image's pixel-type code (1 unsigned and 7 signed bytes,
// 3 signed and 2/4/5 unsigned 16 bits, 6 float); 0 for other codes. Read with memcpy, so the
// plane need not be aligned.

#include <cstdint>
#include <cstring>

inline double storedPixelValue(const void* plane, int pixelType, int64_t index)
{
    const auto* p = static_cast<const uint8_t*>(plane);
    switch (pixelType) {
    case 1: return p[index];
    case 7: return double(int8_t(p[index]));
    case 3: { int16_t v; std::memcpy(&v, p + index * 2, 2); return v; }
    case 2:
    case 4:
    case 5: { uint16_t v; std::memcpy(&v, p + index * 2, 2); return v; }
    case 6: { float v; std::memcpy(&v, p + index * 4, 4); return v; }
    default: return 0;
    }
}

// A limit (a threshold, a display bound) as an element of the pixel type holds it, so it
// compares with stored pixels as the type does: integer types truncated toward zero and cut
// to the element's width (unsigned ones first raised to 0), float rounded to float; other
// codes keep the value.
inline double limitAsStoredElement(double v, int pixelType)
{
    switch (pixelType) {
    case 1: return double(uint8_t(int64_t(v > 0 ? v : 0.0)));
    case 2:
    case 4:
    case 5: return double(uint16_t(int64_t(v > 0 ? v : 0.0)));
    case 3: return double(int16_t(int64_t(v)));
    case 7: return double(int8_t(int64_t(v)));
    case 6: return double(float(v));
    default: return v;
    }
}
