#pragma once
// The particle benchmarks' cube: n³ values, x fastest, holding `particles` blurred spheres of
// radius 1.5 … 4 voxels at seeded places, each a Gaussian of peak 1 (where two meet the larger
// value holds).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

inline std::vector<float> blurredParticleField(int n, int particles)
{
    std::vector<float> field(size_t(n) * size_t(n) * size_t(n), 0.0f);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> pos(8, float(n - 8)), radius(1.5f, 4.0f);
    for (int p = 0; p < particles; ++p) {
        const float cx = pos(rng), cy = pos(rng), cz = pos(rng), r = radius(rng);
        const int R = int(std::ceil(2 * r));
        for (int z = int(cz) - R; z <= int(cz) + R; ++z)
            for (int y = int(cy) - R; y <= int(cy) + R; ++y)
                for (int x = int(cx) - R; x <= int(cx) + R; ++x) {
                    const float d2 = (float(x) - cx) * (float(x) - cx) + (float(y) - cy) * (float(y) - cy) +
                                     (float(z) - cz) * (float(z) - cz);
                    float& v = field[(size_t(z) * size_t(n) + size_t(y)) * size_t(n) + size_t(x)];
                    v = std::max(v, std::exp(-d2 / (2 * r * r / 2.0f)));
                }
    }
    return field;
}
