#pragma once
// Photon data as lifetime acquisitions store them, for tests: time channels packed as 12-bit
// samples holding 4095 − channel, two samples in three bytes, little-endian.
#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> flimPackSamples(const std::vector<int>& channels)
{
    std::vector<uint8_t> bytes((channels.size() * 12 + 7) / 8 + 2, 0);
    for (size_t s = 0; s < channels.size(); ++s) {
        const unsigned v = unsigned(4095 - channels[s]) & 0xfff;
        const size_t bit = s * 12;
        for (int b = 0; b < 12; ++b)
            if (v >> b & 1)
                bytes[(bit + size_t(b)) / 8] |= uint8_t(1u << ((bit + size_t(b)) % 8));
    }
    return bytes;
}
