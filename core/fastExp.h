// Fast exponentials for the fit models and acquisition statistics: fastExp
// (single precision, relative error about 1e-7) and fastExpd (double, a few
// units in the last place), both on lookup tables of 2^(i/N).
//
// The tables live in zero-initialised static storage and are filled by
// buildFastExpTables. Every compilation unit that includes this header carries
// a guarded initialiser (fastExpTablesReady) that runs before that unit's own
// later static objects, so the tables are complete before main and before any
// static initialiser that includes this header uses them.
#pragma once

#include <cstdint>
#include <cstring>

struct alignas(16) FastExpTable {
    alignas(16) float minimum[8];
    alignas(16) float maximum[8];
    alignas(16) float a[8];
    alignas(16) float b[8];
    alignas(16) float one[8];
    alignas(16) uint32_t exponentBias[8];
    alignas(16) uint32_t indexMask[8];
    alignas(16) uint32_t absMask[8];
    alignas(16) uint32_t table[1024]; // fraction bits of the float 2^(i/1024)
};

struct alignas(16) FastExpdTable {
    alignas(16) double c1[2];
    alignas(16) double c2[2];
    alignas(16) double c3[2];
    alignas(16) uint64_t table[2048]; // fraction bits of the double 2^(i/2048)
    double a;                         // 2048 / ln 2
    double ra;                        // 1 / a
};

extern FastExpTable fastExpTable;
extern FastExpdTable fastExpdTable;
extern bool fastExpTableBuilt;
extern bool fastExpdTableBuilt;

// Fills both tables once; later calls (from any thread) return at once.
bool buildFastExpTables();

inline const bool fastExpTablesReady = buildFastExpTables();

inline float fastExp(float x)
{
    const FastExpTable& T = fastExpTable;
    if (x > T.maximum[0])
        x = T.maximum[0];
    else if (x < T.minimum[0])
        x = T.minimum[0];
    // Adding 1.5 * 2^23 rounds x*a to the nearest integer in the low mantissa
    // bits (|x*a| <= 130001 is far below 2^22).
    float shifted = x * T.a[0] + 12582912.0f;
    uint32_t sbits;
    std::memcpy(&sbits, &shifted, 4);
    const int32_t r = static_cast<int32_t>(sbits - 0x4B400000u);
    const float t = x - static_cast<float>(r) * T.b[0];
    const uint32_t bits = (static_cast<uint32_t>((r + static_cast<int32_t>(T.exponentBias[0])) >> 10) << 23) |
                          T.table[static_cast<uint32_t>(r) & T.indexMask[0]];
    float p;
    std::memcpy(&p, &bits, 4);
    return (T.one[0] + t) * p;
}

inline double fastExpd(double x)
{
    const FastExpdTable& T = fastExpdTable;
    if (x <= -708.3964185322641)
        return 0.0;
    if (x >= 709.782712893384)
        return __builtin_huge_val();
    const double magic = 6755399441055744.0; // 1.5 * 2^52
    const double d = T.a * x + magic;
    const double t = (d - magic) * T.ra - x;
    uint64_t u;
    std::memcpy(&u, &d, 8);
    // The exponent sum may carry past bit 11; the shift drops that carry, which
    // is what wraps negative powers to their biased field.
    const uint64_t bits = ((((u & 0x7ff800u) >> 11) + 1023u) << 52) | T.table[u & 2047u];
    double p;
    std::memcpy(&p, &bits, 8);
    const double y = (T.c3[0] - t) * (t * t) * T.c2[0] - t + T.c1[0];
    return y * p;
}
