#pragma once
// Synthetic sequences of Gaussian spots that move by known steps, for the particle tracker's
// tests: 8-bit frames shown with the identity range (each value its own colour index).

#include "sequence/core/SeqImageOnDisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

struct Spot {
    double x0, y0, dx, dy;   // position in frame 0 and step per frame, pixels
};

// Frame f: background 10 and Gaussian spots (sigma 1.6, height 200), as bytes.
inline uint8_t spotPixel(const std::vector<Spot>& spots, int f, int x, int y)
{
    double v = 10;
    for (const Spot& s : spots) {
        const double cx = s.x0 + s.dx * f, cy = s.y0 + s.dy * f;
        const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        v += 200 * std::exp(-r2 / (2 * 1.6 * 1.6));
    }
    return uint8_t(std::min(255.0, std::round(v)));
}

struct SpotImage : SeqImageOnDisk {
    SpotImage(const std::vector<Spot>& spots, int frames, int channels = 1, int w = 64, int h = 48)
    {
        auto fill = [&](SeqImageOnDisk* img) -> statusT {
            for (int f = 0; f < frames; ++f)
                for (int c = 0; c < channels; ++c) {
                    auto* p = static_cast<uint8_t*>(img->rawDataPtr(f, c, 0));
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            p[y * w + x] = spotPixel(spots, f, x, y);
                }
            return 0;
        };
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 1, w, h, channels, frames, 1, fill, nullptr, 0), 0);
        for (int c = 0; c < 5; ++c)
            resetRecordToType(dispLut[c], 1);
        applyDispModeLut();
        EXPECT_EQ(renderFrame(-1, nullptr), 0);
    }
};
