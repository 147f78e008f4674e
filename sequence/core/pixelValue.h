#pragma once
// One stored pixel as a double, by the image's pixel-type code (1 unsigned and 7 signed bytes,
// 3 signed and 2/4/5 unsigned 16 bits, 6 float); 0 for other codes. Read with memcpy, so the
// plane need not be aligned.

#include <cmath>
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

// A limit (a threshold, a display bound) as the pixel type compares it with stored pixels:
// integer types truncated toward zero (unsigned ones first raised to 0) and kept by value, not
// cut to the element's width, so a bound beyond the type's range stays beyond every stored value
// (300 on an 8-bit image stays 300, not 44); float rounded to float; other codes keep the value.
inline double limitAsStoredElement(double v, int pixelType)
{
    switch (pixelType) {
    case 1:
    case 2:
    case 4:
    case 5: return v > 0 ? std::trunc(v) : 0.0;
    case 3:
    case 7: return std::trunc(v);
    case 6: return double(float(v));
    default: return v;
    }
}
