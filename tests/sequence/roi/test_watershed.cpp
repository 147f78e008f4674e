// Watershed segmentation on small planes whose lines and basins are known: flat planes, two
// peaks with a valley, one-column planes, planes with values that are not numbers, enclosed
// watershed pixels, labelling of large regions, and the plane conversion by pixel type.
#include <gtest/gtest.h>

#include "Watershed.h"

#include <cmath>
#include <functional>
#include <vector>

namespace {

matT<float> planeOf(int w, int h, const std::function<float(int, int)>& f)
{
    matT<float> m(vec2<int>(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *m.at(x, y) = f(x, y);
    return m;
}

std::vector<int> linesOf(const matT<uint8_t>& l)
{
    return std::vector<int>(l.data(), l.data() + l.count());
}

} // namespace

TEST(Watershed, FlatPlaneIsOneParticleWithoutLines)
{
    const matT<float> p = planeOf(6, 4, [](int, int) { return 3.5f; });
    ParticleSet set;
    matT<uint8_t> lines;
    ASSERT_EQ(Watershed<float>::segment(p, set, &lines), 0);
    EXPECT_EQ(linesOf(lines), std::vector<int>(24, 0));
    ASSERT_EQ(set.particles.size(), 1u);
    EXPECT_EQ(set.particles[0].count, 24);
}

TEST(Watershed, TwoPeaksSplitAlongTheValley)
{
    // Columns: peaks at x = 1 and x = 7, the valley at x = 4.
    const matT<float> p = planeOf(9, 5, [](int x, int) { return float(std::min(std::abs(x - 4), 3)) + (x > 4 ? 0.1f : 0.0f); });
    ParticleSet set;
    matT<uint8_t> lines;
    std::vector<int32_t> labels;
    ASSERT_EQ(Watershed<float>::watershedLines(p, lines, &labels), 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(*lines.at(x, y), x == 4 ? 1 : 0) << x << "," << y;
    EXPECT_EQ(labels[size_t(0)], labels[size_t(3)]);
    EXPECT_NE(labels[size_t(0)], labels[size_t(8)]);
    ASSERT_EQ(Watershed<float>::segment(p, set, nullptr), 0);
    ASSERT_EQ(set.particles.size(), 2u);
    EXPECT_EQ(set.particles[0].count, 20);
    EXPECT_EQ(set.particles[1].count, 20);
}

TEST(Watershed, OneColumnUsesOnlyUpAndDown)
{
    const float col[] = {1, 5, 2, 0, 3, 6, 2};
    const matT<float> p = planeOf(1, 7, [&](int, int y) { return col[y]; });
    matT<uint8_t> lines;
    ASSERT_EQ(Watershed<float>::watershedLines(p, lines), 0);
    EXPECT_EQ(linesOf(lines), (std::vector<int>{0, 0, 0, 1, 0, 0, 0}));
}

TEST(Watershed, ValuesThatAreNotNumbersFloodAsTheLowest)
{
    // The NaN valley separates the two peaks as the lowest level would; the sort stays total.
    const matT<float> p = planeOf(7, 3, [](int x, int) { return x == 3 ? NAN : float(3 - std::abs(x - (x < 3 ? 1 : 5))); });
    const matT<float> q = planeOf(7, 3, [](int x, int) { return x == 3 ? -1e30f : float(3 - std::abs(x - (x < 3 ? 1 : 5))); });
    matT<uint8_t> a, b;
    ASSERT_EQ(Watershed<float>::watershedLines(p, a), 0);
    ASSERT_EQ(Watershed<float>::watershedLines(q, b), 0);
    EXPECT_EQ(linesOf(a), linesOf(b));
    EXPECT_EQ(*a.at(3, 1), 1);
}

TEST(Watershed, WatershedPixelsInsideALineAreNotMarked)
{
    // Three basins meeting along thick ridges: a ridge pixel with only ridge neighbours stays 0.
    const matT<float> p = planeOf(15, 15, [](int x, int y) {
        const float d1 = std::hypot(x - 2.0f, y - 2.0f), d2 = std::hypot(x - 12.0f, y - 2.0f), d3 = std::hypot(x - 7.0f, y - 12.0f);
        return -std::min({d1, d2, d3});
    });
    matT<uint8_t> lines;
    std::vector<int32_t> labels;
    ASSERT_EQ(Watershed<float>::watershedLines(p, lines, &labels), 0);
    for (int64_t i = 0; i < 15 * 15; ++i) {
        const int64_t x = i % 15, y = i / 15;
        bool nextToBasin = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int64_t nx = x + dx, ny = y + dy;
                if ((dx || dy) && nx >= 0 && nx < 15 && ny >= 0 && ny < 15)
                    nextToBasin = nextToBasin || labels[size_t(ny * 15 + nx)] != 0;
            }
        EXPECT_EQ(lines.data()[i], labels[size_t(i)] == 0 && nextToBasin ? 1 : 0) << x << "," << y;
    }
    ParticleSet set;
    ASSERT_EQ(Watershed<float>::segment(p, set), 0);
    EXPECT_EQ(set.particles.size(), 3u);
}

TEST(Watershed, LabellingHandlesARegionLargerThanAnyFixedStack)
{
    // A serpentine region of 1,200,000 pixels: one particle, no overflow.
    ParticleSet set;
    set.width = 2000;
    set.height = 600;
    set.mask.assign(size_t(2000 * 600), 0);
    ASSERT_EQ(labelParticles(set, 0, 2), 0);
    ASSERT_EQ(set.particles.size(), 1u);
    EXPECT_EQ(set.particles[0].count, 2000 * 600);
}

TEST(Watershed, PlanesConvertByPixelType)
{
    const uint8_t u8[] = {0, 255};
    const int8_t s8[] = {-1, 127};
    const uint16_t u16[] = {65535, 7};
    const int16_t s16[] = {-300, 300};
    const float f[] = {-1.5f, NAN};
    struct Case {
        int type;
        const void* px;
        float a, b;
    };
    const Case cases[] = {{1, u8, 0, 255}, {7, s8, -1, 127}, {2, u16, 65535, 7}, {4, u16, 65535, 7},
                          {5, u16, 65535, 7}, {3, s16, -300, 300}};
    for (const Case& c : cases) {
        matT<float> m;
        ASSERT_EQ(planeAsFloat(c.type, c.px, 2, -1, m), 0);
        EXPECT_EQ(m.w_, 2);
        EXPECT_EQ(m.h_, 1);
        EXPECT_EQ(m.data()[0], c.a) << c.type;
        EXPECT_EQ(m.data()[1], c.b) << c.type;
    }
    matT<float> m;
    ASSERT_EQ(planeAsFloat(6, f, 2, 1, m), 0);
    EXPECT_EQ(m.data()[0], -1.5f);
    EXPECT_TRUE(std::isnan(m.data()[1]));
    EXPECT_EQ(planeAsFloat(9, u8, 2, 1, m), 270);
}
