// Labelling connected regions of a byte volume, checked on hand-made volumes and against a plain
// breadth-first labelling of random volumes.

#include "image/core/ParticleAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <random>
#include <vector>

namespace {

void shape(ParticleAnalysis& pa, int w, int h, int d, const std::vector<int>& values)
{
    ASSERT_EQ(pa.volume.setShape(w, h, d, true), 0);
    for (size_t i = 0; i < values.size(); ++i)
        pa.volume.data()[i] = uint8_t(values[i]);
}

// Seeds (first voxel in z, y, x order) and sizes of the 6-connected regions of `value`.
std::vector<std::vector<int>> referenceRegions(const std::vector<int>& v, int W, int H, int D, int value)
{
    std::vector<int> seen(v.size(), 0);
    std::vector<std::vector<int>> out;
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const size_t i = size_t((z * H + y) * W + x);
                if (v[i] != value || seen[i])
                    continue;
                int n = 0;
                std::deque<std::array<int, 3>> q{{x, y, z}};
                seen[i] = 1;
                while (!q.empty()) {
                    const auto [a, b, c] = q.front();
                    q.pop_front();
                    ++n;
                    const int d[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
                    for (const auto& o : d) {
                        const int p = a + o[0], r = b + o[1], s = c + o[2];
                        if (p < 0 || r < 0 || s < 0 || p >= W || r >= H || s >= D)
                            continue;
                        const size_t j = size_t((s * H + r) * W + p);
                        if (v[j] == value && !seen[j]) {
                            seen[j] = 1;
                            q.push_back({p, r, s});
                        }
                    }
                }
                out.push_back({x, y, z, n});
            }
    return out;
}

std::vector<std::vector<int>> records(const ParticleAnalysis& pa)
{
    std::vector<std::vector<int>> out;
    for (const ParticleAnalysis::Record& r : pa.particles)
        out.push_back({r.x, r.y, r.z, r.count});
    return out;
}

} // namespace

TEST(ParticleLabelling, HandMadeVolumes)
{
    struct Case {
        const char* what;
        int w, h, d;
        std::vector<int> values;
        std::vector<std::vector<int>> particles;
    };
    const Case cases[] = {
        {"full 3x3", 3, 3, 1, std::vector<int>(9, 1), {{0, 0, 0, 9}}},
        {"diagonal neighbours are apart", 2, 2, 1, {1, 0, 0, 1}, {{0, 0, 0, 1}, {1, 1, 0, 1}}},
        {"stacked in z are one", 1, 1, 2, {1, 1}, {{0, 0, 0, 2}}},
        {"other values are walls", 5, 1, 1, {1, 1, 3, 1, 0}, {{0, 0, 0, 2}, {3, 0, 0, 1}}},
        {"nothing to label", 2, 1, 1, {0, 0}, {}},
    };
    for (const Case& c : cases) {
        ParticleAnalysis pa;
        shape(pa, c.w, c.h, c.d, c.values);
        ASSERT_EQ(pa.labelParticles(1, 2), 0) << c.what;
        EXPECT_EQ(records(pa), c.particles) << c.what;
        EXPECT_EQ(std::count(pa.volume.data(), pa.volume.data() + pa.volume.count(), 1), 0) << c.what;
        EXPECT_EQ(pa.width, c.w);
        EXPECT_EQ(pa.depth, c.d);
    }
}

TEST(ParticleLabelling, RandomVolumesMatchABreadthFirstLabelling)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 20; ++round) {
        const int W = 1 + int(rng() % 23), H = 1 + int(rng() % 17), D = 1 + int(rng() % 4);
        std::bernoulli_distribution on(0.2 + 0.05 * (round % 10));
        std::vector<int> v(size_t(W * H * D));
        for (int& x : v)
            x = on(rng) ? 1 : 0;
        ParticleAnalysis pa;
        shape(pa, W, H, D, v);
        ASSERT_EQ(pa.labelParticles(1, 2), 0);
        EXPECT_EQ(records(pa), referenceRegions(v, W, H, D, 1)) << W << "x" << H << "x" << D;
        pa.sortBySize();
        for (size_t k = 1; k < pa.particles.size(); ++k)
            EXPECT_GE(pa.particles[k - 1].count, pa.particles[k].count);
    }
}

TEST(ParticleLabelling, FillsListTheirVoxelsInOrderAndStartFromAnySeed)
{
    ParticleAnalysis pa;
    shape(pa, 3, 2, 2, {1, 1, 0,  //
                        0, 1, 0,  //
                        0, 1, 1,  //
                        1, 0, 0});
    std::vector<ParticleAnalysis::Record> voxels;
    uint32_t n = 0;
    ASSERT_EQ(pa.floodFill(2, 0, 1, &n, 1, 7, &voxels), 0);
    EXPECT_EQ(n, 5u);
    std::vector<std::vector<int>> got;
    for (const auto& r : voxels)
        got.push_back({r.x, r.y, r.z});
    EXPECT_EQ(got, (std::vector<std::vector<int>>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {2, 0, 1}}));
    // A seed that is not the old value still fills its old neighbours; an isolated one fills none.
    ASSERT_EQ(pa.floodFill(1, 1, 1, &n, 1, 9, nullptr), 0);
    EXPECT_EQ(n, 1u);   // (0, 1, 1)
    EXPECT_EQ(*pa.volume.at(0, 1, 1), 9);
    ASSERT_EQ(pa.floodFill(2, 1, 1, &n, 1, 9, nullptr), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(pa.floodFill(3, 0, 0, &n, 1, 9, nullptr), 256);   // outside the volume
}

// Regression: a fill whose new value equals the old one never ends (every voxel stays "old").
TEST(ParticleLabelling, EqualOldAndNewValuesAreRefused)
{
    ParticleAnalysis pa;
    shape(pa, 4, 4, 1, std::vector<int>(16, 1));
    uint32_t n = 99;
    EXPECT_EQ(pa.floodFill(0, 0, 0, &n, 1, 1, nullptr), 256);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(pa.labelParticles(1, 1), 256);
    EXPECT_TRUE(pa.particles.empty());
}

TEST(ParticleLabelling, ARegionOfAMillionVoxelsNeedsNoRecursion)
{
    // A serpentine path through a 1000 x 1000 plane makes the walk about half a million deep.
    const int W = 1000, H = 1000;
    ParticleAnalysis pa;
    ASSERT_EQ(pa.volume.setShape(W, H, 1, true), 0);
    int64_t path = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool on = y % 2 == 0 || (y % 4 == 1 ? x == W - 1 : x == 0);
            pa.volume.data()[y * W + x] = on;
            path += on;
        }
    ASSERT_EQ(pa.labelParticles(1, 2), 0);
    ASSERT_EQ(pa.particles.size(), 1u);
    EXPECT_EQ(pa.particles[0].count, path);
}
