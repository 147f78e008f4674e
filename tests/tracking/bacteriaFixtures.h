#pragma once
// Synthetic frames of rod-shaped cells for the bacteria tracker's tests: blurred line segments
// of a known centre, length and angle over a dim background with a little fixed noise, and
// sequences whose rods move by a known step per frame.

#include "sequence/core/SeqImageOffline.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace bacteriafix {

struct Rod {
    double x, y;        // centre, frame pixels
    double angleDeg;    // direction of the long axis
    double length = 12; // of the axis segment
};

// A fixed pseudo-random value in [0, 1) at (x, y, seed).
inline double noiseAt(int x, int y, int seed)
{
    uint32_t r = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(seed) * 83492791u;
    r = r * 1664525u + 1013904223u;
    r ^= r >> 13;
    r *= 2654435761u;
    return double(r >> 8) / double(1u << 24);
}

// The value of a rod image at (x, y): background 100 plus 1000 x a Gaussian (sigma 1.5) of the
// distance to the nearest rod axis, plus up to 20 of noise.
inline double rodValue(const std::vector<Rod>& rods, int x, int y, int seed)
{
    double v = 100.0 + 20.0 * noiseAt(x, y, seed);
    for (const Rod& r : rods) {
        const double a = r.angleDeg * M_PI / 180.0;
        const double ux = std::cos(a), uy = std::sin(a);
        const double px = x - r.x, py = y - r.y;
        double t = px * ux + py * uy;
        t = std::max(-r.length / 2, std::min(r.length / 2, t));
        const double dx = px - t * ux, dy = py - t * uy;
        v += 1000.0 * std::exp(-(dx * dx + dy * dy) / (2 * 1.5 * 1.5));
    }
    return v;
}

inline std::vector<double> rodFrame(const std::vector<Rod>& rods, int w, int h, int seed)
{
    std::vector<double> f(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f[size_t(y) * size_t(w) + size_t(x)] = rodValue(rods, x, y, seed);
    return f;
}

// A 16-bit sequence whose frame f shows the rods moved by f x step; frames listed in `table`
// (8 bytes per frame, first byte not 0) are marked as skipped.
class RodSequence : public SeqImageOffline {
public:
    RodSequence() : SeqImageOffline(1) {}
    std::vector<uint8_t> table;
    const uint8_t* frameTable(int, int64_t* entries) override
    {
        if (entries)
            *entries = int64_t(table.size() / 8);
        return table.empty() ? nullptr : table.data();
    }
    void markFrame(int64_t f)
    {
        if (table.size() < size_t(8 * (f + 1)))
            table.resize(size_t(8 * (f + 1)), 0);
        table[size_t(8 * f)] = 1;
    }
};

// Frames of w x h frame pixels; with `binning` the image pixels are that many times smaller.
inline statusT makeRodSequence(SeqImageOffline& img, int w, int h, int frames, const std::vector<Rod>& rods,
                               double stepX, double stepY, vec2<int> binning = vec2<int>(1, 1))
{
    return img.setupNewImage(binning, 2, w, h, 1, frames, 1,
                             [=](SeqImageOnDisk* im) -> statusT {
                                 for (int64_t f = 0; f < im->frameCount; ++f) {
                                     std::vector<Rod> moved = rods;
                                     for (Rod& r : moved) {
                                         r.x += double(f) * stepX;
                                         r.y += double(f) * stepY;
                                     }
                                     auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
                                     for (int y = 0; y < h; ++y)
                                         for (int x = 0; x < w; ++x)
                                             p[y * w + x] = uint16_t(std::lround(rodValue(moved, x, y, int(f))));
                                 }
                                 return 0;
                             },
                             nullptr, 0);
}

} // namespace bacteriafix
