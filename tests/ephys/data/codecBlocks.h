#pragma once
// Fixed blocks of 16-bit values for the codec's tests and benchmark: made from a seeded
// generator of our own (not the standard distributions, whose output may differ between
// libraries), so the same block comes out on every machine.

#include <cmath>
#include <cstdint>
#include <vector>

namespace codecBlocks {

struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return uint32_t(s >> 32);
    }
};

// A recorded sweep's look: a sine of `amplitude` counts with a period of 2,000 samples,
// an offset, and noise (sum of four uniform draws, about +-noise).
inline std::vector<int16_t> noisySine(int64_t n, double amplitude, int noise, uint64_t seed)
{
    Rng rng(seed);
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        int r = 0;
        for (int k = 0; k < 4; ++k)
            r += int(rng.next() % unsigned(noise + 1)) - noise / 2;
        const double x = 150.0 + amplitude * std::sin(6.283185307179586 * double(i) / 2000.0) + r / 2;
        v[static_cast<size_t>(i)] = int16_t(std::lround(x));
    }
    return v;
}

// Every 16-bit value equally likely.
inline std::vector<int16_t> uniform(int64_t n, uint64_t seed)
{
    Rng rng(seed);
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (auto& x : v)
        x = int16_t(uint16_t(rng.next() >> 16));
    return v;
}

// Every 16-bit value once, in a scrambled order.
inline std::vector<int16_t> allValues()
{
    std::vector<int16_t> v;
    for (int i = 0; i < 65536; ++i)
        v.push_back(int16_t(uint16_t(i * 40503u)));
    return v;
}

// Counts 1, 1, 2, 3, 5, ... (Fibonacci) for `symbols` values, shuffled: the most skewed code
// tree, whose deepest codes are `symbols` - 1 bits long.
inline std::vector<int16_t> fibonacci(int symbols, uint64_t seed)
{
    std::vector<int16_t> v;
    uint64_t a = 1, b = 1;
    for (int s = 0; s < symbols; ++s) {
        for (uint64_t i = 0; i < a; ++i)
            v.push_back(int16_t(s * 37 - 400));
        const uint64_t c = a + b;
        a = b;
        b = c;
    }
    Rng rng(seed);
    for (size_t i = v.size(); i > 1; --i)
        std::swap(v[i - 1], v[rng.next() % i]);
    return v;
}

// Damage as a disk or a transfer does it: 1 to 8 bits flipped at random places.
inline void flipSomeBits(std::vector<uint16_t>& words, Rng& rng)
{
    const int flips = 1 + int(rng.next() % 8);
    for (int f = 0; f < flips; ++f)
        words[rng.next() % words.size()] ^= uint16_t(1u << (rng.next() % 16));
}

} // namespace codecBlocks
