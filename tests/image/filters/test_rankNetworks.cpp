// The median networks checked on every input of zeros and ones, which proves them for all
// inputs: 64 inputs at a time, one per bit, with AND as the minimum and OR as the maximum.
#include "image/filters/rankNetworks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

// Bit b of lane i is bit i of input number base + b.
std::uint64_t inputBit(std::uint64_t base, int i)
{
    std::uint64_t v = 0;
    for (int b = 0; b < 64; ++b)
        v |= ((base + std::uint64_t(b)) >> i & 1) << b;
    return v;
}

TEST(RankNetworks, MedianOf25OnEveryZeroOneInput)
{
    // Bits 0-5 of the input number vary within a word, so their patterns are fixed words; the
    // upper bits are the same across the word.
    std::uint64_t low[6];
    for (int i = 0; i < 6; ++i)
        low[i] = inputBit(0, i);
    int failures = 0;
    for (std::uint64_t base = 0; base < (std::uint64_t(1) << 25) && failures < 5; base += 64) {
        std::uint64_t v[25];
        for (int i = 0; i < 25; ++i)
            v[i] = i < 6 ? low[i] : ((base >> i & 1) ? ~std::uint64_t(0) : 0);
        for (int d = 0; d < 5; ++d)
            for (const qvkernel::Exchange& e : qvkernel::kSortFive) {
                std::uint64_t& a = v[e.a * 5 + d];
                std::uint64_t& b = v[e.b * 5 + d];
                const std::uint64_t lo = a & b;
                b = a | b;
                a = lo;
            }
        for (const qvkernel::Exchange& e : qvkernel::kMedianOfSortedColumns) {
            const std::uint64_t lo = v[e.a] & v[e.b], hi = v[e.a] | v[e.b];
            v[e.a] = lo;
            v[e.b] = hi;
        }
        const int upperOnes = std::popcount(base >> 6);
        std::uint64_t expected = 0;
        for (int b = 0; b < 64; ++b)
            if (std::popcount(std::uint64_t(b)) + upperOnes >= 13)
                expected |= std::uint64_t(1) << b;
        if (v[qvkernel::kMedianOf25Wire] != expected) {
            ADD_FAILURE() << "wrong median for inputs " << base << " + bit";
            ++failures;
        }
    }
}

TEST(RankNetworks, MedianOf9AndCutWindowsOnEveryZeroOneInput)
{
    for (unsigned bits = 0; bits < 512; ++bits) {
        std::uint8_t v[9];
        for (int i = 0; i < 9; ++i)
            v[i] = std::uint8_t(bits >> i & 1);
        ASSERT_EQ(qvkernel::medianOf9(v), std::popcount(bits) >= 5 ? 1 : 0) << bits;
    }
    // Element n/2 of every cut window size, on values 0 … n − 1 in reverse order.
    for (int n = 1; n <= 25; ++n) {
        std::int16_t v[25];
        for (int i = 0; i < n; ++i)
            v[i] = std::int16_t(n - 1 - i);
        EXPECT_EQ(int(qvkernel::medianOfPart<std::int16_t, 25>(v, n)), n / 2) << n;
        if (n <= 9) {
            EXPECT_EQ(int(qvkernel::medianOfPart<std::int16_t, 9>(v, n)), n / 2) << n;
        }
    }
}

} // namespace
