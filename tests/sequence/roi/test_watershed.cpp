// Watershed segmentation on small planes whose lines and basins are known: flat planes, two
// peaks with a valley, one-column planes, planes with values that are not numbers, enclosed
// watershed pixels, labelling of large regions, and the plane conversion by pixel type.
#include <gtest/gtest.h>

#include "sequence/roi/Watershed.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <random>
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

// The flood exactly as written in the algorithm's description, with a distance per pixel: the
// reference the compact flood (no distance array) must match label for label. Same sort (highest
// first, equal values by position) and the same neighbour order.
std::vector<int32_t> referenceLabels(const matT<float>& plane)
{
    const int64_t w = plane.w_, h = plane.h_, n = w * h;
    const float* v = plane.data();
    auto key = [](float f) { return std::isnan(f) ? -INFINITY : f; };
    std::vector<int64_t> order(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        order[size_t(i)] = i;
    std::sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
        return key(v[a]) > key(v[b]) || (key(v[a]) == key(v[b]) && a < b);
    });
    std::vector<int32_t> label(static_cast<size_t>(n), -3), dist(static_cast<size_t>(n), 0);
    auto neighbours = [&](int64_t p) {
        static const int dx[8] = {1, 1, 1, -1, -1, -1, 0, 0}, dy[8] = {0, -1, 1, 0, -1, 1, -1, 1};
        std::vector<int64_t> out;
        for (int k = 0; k < 8; ++k) {
            const int64_t x = p % w + dx[k], y = p / w + dy[k];
            if (x >= 0 && x < w && y >= 0 && y < h)
                out.push_back(y * w + x);
        }
        return out;
    };
    const float hMax = key(v[order.front()]), hMin = key(v[order.back()]);
    if (!(hMax > hMin))
        return label;
    const int64_t fict = -1;
    std::deque<int64_t> fifo;
    int32_t current = 0;
    size_t c1 = 0, c2 = 0;
    for (;;) {
        const float level = key(v[order[c1]]);
        for (; c1 < order.size() && key(v[order[c1]]) == level; ++c1) {
            const int64_t p = order[c1];
            label[size_t(p)] = -2;
            for (int64_t q : neighbours(p))
                if (label[size_t(q)] >= 0) {
                    dist[size_t(p)] = 1;
                    fifo.push_back(p);
                    break;
                }
        }
        int32_t d = 1;
        fifo.push_back(fict);
        for (;;) {
            int64_t p = fifo.front();
            fifo.pop_front();
            if (p == fict) {
                if (fifo.empty())
                    break;
                fifo.push_back(fict);
                ++d;
                p = fifo.front();
                fifo.pop_front();
            }
            for (int64_t q : neighbours(p)) {
                int32_t& lp = label[size_t(p)];
                const int32_t lq = label[size_t(q)];
                if (dist[size_t(q)] <= d && lq >= 0) {
                    if (lq > 0) {
                        if (lp == -2)
                            lp = lq;
                        else if (lp != lq)
                            lp = 0;
                    } else if (lp == -2) {
                        lp = 0;
                    }
                } else if (lq == -2 && dist[size_t(q)] == 0) {
                    dist[size_t(q)] = d + 1;
                    fifo.push_back(q);
                }
            }
        }
        for (; c2 < order.size() && key(v[order[c2]]) == level; ++c2) {
            const int64_t p = order[c2];
            dist[size_t(p)] = 0;
            if (label[size_t(p)] != -2)
                continue;
            label[size_t(p)] = ++current;
            fifo.push_back(p);
            while (!fifo.empty()) {
                const int64_t r = fifo.front();
                fifo.pop_front();
                for (int64_t q : neighbours(r))
                    if (label[size_t(q)] == -2) {
                        label[size_t(q)] = current;
                        fifo.push_back(q);
                    }
            }
        }
        if (!(level > hMin) || c1 >= order.size())
            break;
    }
    return label;
}

// The line mask from labels as described: watershed pixels with a neighbour inside the plane
// that is not watershed.
std::vector<int> referenceLines(const std::vector<int32_t>& label, int w, int h)
{
    std::vector<int> out(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (label[size_t(y * w + x)] != 0)
                continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if ((dx || dy) && nx >= 0 && nx < w && ny >= 0 && ny < h && label[size_t(ny * w + nx)] != 0)
                        out[size_t(y * w + x)] = 1;
                }
        }
    return out;
}

} // namespace

TEST(Watershed, FloodMatchesTheDistanceWaveReferenceOnPlateaus)
{
    // Few distinct levels make wide plateaus, contested plateau pixels and thick ridges; smooth
    // blobs give long distance waves; NaN pixels flood last. Sizes include one row and one column.
    struct Case {
        int w, h, levels;
        bool blobs, nans;
    };
    const Case cases[] = {{1, 40, 3, false, false}, {40, 1, 3, false, false}, {17, 13, 2, false, false},
                          {31, 29, 4, false, true},  {64, 48, 6, true, false},  {96, 80, 0, true, true},
                          {50, 50, 1, false, false}};
    std::mt19937 rng(125);
    for (const Case& c : cases) {
        for (int rep = 0; rep < 4; ++rep) {
            std::uniform_int_distribution<int> lv(0, std::max(c.levels - 1, 0));
            std::uniform_real_distribution<float> pos(0, float(std::max(c.w, c.h)));
            std::vector<std::pair<float, float>> centres(6);
            for (auto& ce : centres)
                ce = {pos(rng), pos(rng)};
            const matT<float> p = planeOf(c.w, c.h, [&](int x, int y) {
                float f = c.levels > 0 ? float(lv(rng)) : 0.0f;
                if (c.blobs)
                    for (const auto& ce : centres)
                        f += std::round(8 * std::exp(-((x - ce.first) * (x - ce.first) + (y - ce.second) * (y - ce.second)) / 40.0f));
                if (c.nans && (x * 7 + y * 3) % 23 == 0)
                    f = NAN;
                return f;
            });
            matT<uint8_t> lines;
            std::vector<int32_t> labels;
            ASSERT_EQ(Watershed<float>::watershedLines(p, lines, &labels), 0);
            const std::vector<int32_t> ref = referenceLabels(p);
            EXPECT_EQ(labels, ref) << c.w << "x" << c.h << " levels " << c.levels << " rep " << rep;
            EXPECT_EQ(linesOf(lines), referenceLines(ref, c.w, c.h)) << c.w << "x" << c.h << " rep " << rep;
        }
    }
}

// The flooding order over the whole range of floats: negative and positive values, both zeros
// (one level), values below the normal range, infinities and NaN, few levels and many.
TEST(Watershed, FloodMatchesTheReferenceOverSignedAndFractionalValues)
{
    const float special[] = {-2.5f, -1.0f, -0.0f, 0.0f, 0.75f, 3.0f, 1e-40f, -1e-40f, INFINITY, -INFINITY, NAN};
    std::mt19937 rng(71);
    for (const int spread : {4, 11, 1000}) {
        std::uniform_int_distribution<int> pick(0, spread - 1);
        std::uniform_real_distribution<float> any(-1e4f, 1e4f);
        const matT<float> p = planeOf(70, 50, [&](int, int) {
            const int k = pick(rng);
            return k < 11 ? special[k] : (spread > 100 ? any(rng) : float(k) * 0.5f);
        });
        matT<uint8_t> lines;
        std::vector<int32_t> labels;
        ASSERT_EQ(Watershed<float>::watershedLines(p, lines, &labels), 0);
        EXPECT_EQ(labels, referenceLabels(p)) << "spread " << spread;
    }
}

TEST(Watershed, PlateauBetweenEqualPeaksSplitsAtItsMiddle)
{
    // Two peak columns of equal height with a plateau between them: columns 1 and 3 are reached
    // in the first wave from their own peak; the middle column meets both basins in the second
    // wave and becomes the line.
    const matT<float> p = planeOf(5, 3, [](int x, int) { return x == 0 || x == 4 ? 2.0f : 1.0f; });
    matT<uint8_t> lines;
    std::vector<int32_t> labels;
    ASSERT_EQ(Watershed<float>::watershedLines(p, lines, &labels), 0);
    EXPECT_EQ(labels, referenceLabels(p));
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(labels[size_t(y * 5 + 1)], labels[0]);
        EXPECT_EQ(labels[size_t(y * 5 + 3)], labels[4]);
        EXPECT_EQ(labels[size_t(y * 5 + 2)], 0) << y;
        EXPECT_EQ(*lines.at(2, y), 1) << y;
    }
}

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

namespace {

// Every 4-connected region of `target` in a w x h mask, in raster order of its first pixel:
// that pixel and the region's size, by a plain breadth-first flood.
std::vector<ParticleRecord> referenceRegions(std::vector<uint8_t> mask, int64_t w, int64_t h, uint8_t target, int64_t sliceRows)
{
    std::vector<ParticleRecord> out;
    for (int64_t i = 0; i < w * h; ++i) {
        if (mask[size_t(i)] != target)
            continue;
        ParticleRecord r;
        r.x = int32_t(i % w);
        r.y = int32_t((i / w) % sliceRows);
        r.z = int32_t(i / (w * sliceRows));
        std::deque<int64_t> q{i};
        mask[size_t(i)] = uint8_t(target + 1);
        while (!q.empty()) {
            const int64_t p = q.front();
            q.pop_front();
            ++r.count;
            const int64_t x = p % w, y = p / w;
            const int64_t nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k)
                if (nx[k] >= 0 && nx[k] < w && ny[k] >= 0 && ny[k] < h && mask[size_t(ny[k] * w + nx[k])] == target) {
                    mask[size_t(ny[k] * w + nx[k])] = uint8_t(target + 1);
                    q.push_back(ny[k] * w + nx[k]);
                }
        }
        out.push_back(r);
    }
    return out;
}

bool sameRecords(const std::vector<ParticleRecord>& a, const std::vector<ParticleRecord>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ParticleRecord& p, const ParticleRecord& q) {
        return p.x == q.x && p.y == q.y && p.z == q.z && p.count == q.count;
    });
}

} // namespace

// Noisy planes with hundreds of levels and many small basins, as camera frames give: the
// particles are the regions between the reference lines, largest first and equal sizes in
// raster order of their first pixel, and the mask comes back with each of them marked.
TEST(Watershed, SegmentOfNoisyPlanesMatchesTheReferenceRegions)
{
    std::mt19937 rng(404);
    for (const auto& [w, h] : {std::pair<int, int>{97, 61}, {1, 30}, {30, 1}, {128, 128}}) {
        std::uniform_int_distribution<int> noise(0, 400);
        const matT<float> p = planeOf(w, h, [&](int x, int y) {
            return float(noise(rng)) + std::round(900 * std::exp(-((x - 20) * (x - 20) + (y - 15) * (y - 15)) / 50.0f));
        });
        ParticleSet set;
        matT<uint8_t> lines;
        ASSERT_EQ(Watershed<float>::segment(p, set, &lines), 0);
        std::vector<int> refLines = referenceLines(referenceLabels(p), w, h);
        EXPECT_EQ(linesOf(lines), refLines);
        const std::vector<uint8_t> lineMask(refLines.begin(), refLines.end());
        std::vector<ParticleRecord> ref = referenceRegions(lineMask, w, h, 0, h);
        std::stable_sort(ref.begin(), ref.end(), [](const ParticleRecord& a, const ParticleRecord& b) { return a.count > b.count; });
        EXPECT_GT(ref.size(), 3u) << w << "x" << h;
        EXPECT_TRUE(sameRecords(set.particles, ref)) << w << "x" << h << ": " << set.particles.size() << " against " << ref.size();
        std::vector<uint8_t> marked = lineMask;
        std::replace(marked.begin(), marked.end(), uint8_t(0), uint8_t(2));
        EXPECT_EQ(set.mask, marked) << w << "x" << h;
    }
}

// A stack of planes labels as one tall plane (regions run on from one plane's last row into the
// next plane's first), each seed given with its plane; other mask values are left alone.
TEST(Watershed, LabellingOfAStackMatchesTheReferenceRegions)
{
    std::mt19937 rng(9);
    ParticleSet set;
    set.width = 23;
    set.height = 11;
    set.depth = 3;
    set.mask.resize(size_t(23 * 11 * 3));
    for (auto& m : set.mask)
        m = uint8_t(rng() % 3 == 0 ? 1 : rng() % 5 == 0 ? 7 : 0);
    const std::vector<uint8_t> before = set.mask;
    const std::vector<ParticleRecord> ref = referenceRegions(before, 23, 33, 0, 11);
    ASSERT_EQ(labelParticles(set, 0, 5), 0);
    EXPECT_GT(ref.size(), 20u);
    EXPECT_TRUE(sameRecords(set.particles, ref)) << set.particles.size() << " against " << ref.size();
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(set.mask[i], before[i] == 0 ? 5 : before[i]) << i;
}
