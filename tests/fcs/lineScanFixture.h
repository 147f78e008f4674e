#pragma once
// A synthetic line scan for the scanning-FCS tests: lines of `perLine` samples, bright spots
// along the line (Gaussian, width given as twice its variance), the fluctuating ones scaled by a
// brightness that drifts from line to line (an exponentially correlated walk over
// `driftLines` lines), everything bleaching with the time constant `bleachSamples`, and
// seeded uniform noise of amplitude `noise` on every sample.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

struct LineScanSpot {
    int position;
    double amplitude;
    double twoVariance;
    double fluctuation;   // the drift's share of the spot's brightness
};

inline std::vector<int16_t> lineScanSamples(size_t count, int perLine, const std::vector<LineScanSpot>& spots,
                                            double background, double driftLines, double bleachSamples,
                                            double noise, uint32_t seed)
{
    std::vector<int16_t> x(count);
    double level = 0;
    auto uniform = [&] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1 << 24) - 0.5;
    };
    for (size_t i = 0; i < x.size(); ++i) {
        const int pos = int(i % size_t(perLine));
        if (pos == 0)
            level = level * std::exp(-1.0 / driftLines) + uniform();
        double v = background;
        for (const LineScanSpot& s : spots)
            v += s.amplitude * (1.0 + s.fluctuation * level) *
                 std::exp(-double((pos - s.position) * (pos - s.position)) / s.twoVariance);
        x[i] = int16_t(std::lround(v * std::exp(-double(i) / bleachSamples) + noise * uniform()));
    }
    return x;
}
