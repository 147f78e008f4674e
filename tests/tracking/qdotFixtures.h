#pragma once
// Synthetic float sequences of Gaussian spots on a noisy background for the quantum-dot
// tracker: spot s lies at (x, y) of frame f, with intensity height * exp(-d^2 / (2 sigma^2))
// at the pixel index (i, j) at distance d (pixel indexes as coordinates).

#include "sequence/core/SeqImageOnDisk.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        // Each frame's spots, in the order given: every pixel adds only its own frame's (a walk
        // over all of them for every pixel took seconds under the sanitizers).
        std::vector<std::vector<QdotSpotAt>> spotsOf(size_t(std::max(frames, 0)));
        for (const QdotSpotAt& s : spots)
            if (s.frame >= 0 && s.frame < frames)
                spotsOf[size_t(s.frame)].push_back(s);
        auto fill = [&](SeqImageOnDisk* img) -> statusT {
            for (int f = 0; f < frames; ++f) {
                auto* p = static_cast<float*>(img->rawDataPtr(f, 0, 0));
                const QdotSpotAt* own = spotsOf[size_t(f)].data();
                const size_t count = spotsOf[size_t(f)].size();
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        double v = base + (noiseSigma > 0 ? noise(gen) : 0);
                        for (size_t k = 0; k < count; ++k) {
                            const QdotSpotAt& s = own[k];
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
