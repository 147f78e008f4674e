#pragma once
// Synthetic float sequences of Gaussian spots on a noisy background for the quantum-dot
// tracker: spot s lies at (x, y) of frame f, with intensity height * exp(-d^2 / (2 sigma^2))
// at the pixel index (i, j) at distance d (pixel indexes as coordinates).

#include "sequence/core/SeqImageOnDisk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

struct QdotSpotAt {
    int64_t frame;
    double x, y;
};

struct QdotImage : SeqImageOnDisk {
    QdotImage(int w, int h, int frames, const std::vector<QdotSpotAt>& spots, double noiseSigma = 5,
              double height = 1000, double sigma = 1.0, double base = 100, uint32_t seed = 7)
    {
        std::mt19937 gen(seed);
        std::normal_distribution<double> noise(0, noiseSigma);
        auto fill = [&](SeqImageOnDisk* img) -> statusT {
            for (int f = 0; f < frames; ++f) {
                auto* p = static_cast<float*>(img->rawDataPtr(f, 0, 0));
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        double v = base + (noiseSigma > 0 ? noise(gen) : 0);
                        for (const QdotSpotAt& s : spots)
                            if (s.frame == f) {
                                const double d2 = (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y);
                                v += height * std::exp(-d2 / (2 * sigma * sigma));
                            }
                        p[y * w + x] = float(v);
                    }
            }
            return 0;
        };
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 6, w, h, 1, frames, 1, fill, nullptr, 0), 0);
    }
};
