// The ROI tracker's match with its integer products in vector lanes against the former code
// (kept in formerRoiTrackMatch.h): found flag, origin and score bit for bit, on each vector
// paths, every pixel type, one to four channels, both methods, oval and square templates of
// sizes that fill no whole vector, templates reaching past the frame, search windows cut by the
// frame, and sums too large to be exact, which must keep the former order.
#include <gtest/gtest.h>

#include "sequence/roi/RoiTrackMatch.h"
#include "tests/support/lanePath.h"
#include "tests/sequence/roi/formerRoiTrackMatch.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using lanetest::kEachLanePath;
using lanetest::LanePath;
using lanetest::Lanes;
using lanetest::laneName;

// A plane of the pixel type, rows `stride` samples apart, of values in [lo, hi] (clamped to the
// type); the target is the reference moved by (dx, dy) with noise, so the best match is clear
// but not alone.
std::vector<unsigned char> roiPlane(int pixelType, int stride, int h, double lo, double hi, std::mt19937& rng)
{
    const size_t size = pixelType == 1 || pixelType == 7 ? 1 : pixelType == 6 ? 4 : 2;
    std::vector<unsigned char> p(size * size_t(stride) * size_t(h));
    std::uniform_real_distribution<double> v(lo, hi);
    for (size_t i = 0; i < size_t(stride) * size_t(h); ++i) {
        const double x = v(rng);
        unsigned char* d = p.data() + i * size;
        switch (pixelType) {
        case 1: { const uint8_t s = uint8_t(std::clamp(x, 0.0, 255.0)); std::memcpy(d, &s, 1); break; }
        case 7: { const int8_t s = int8_t(std::clamp(x, -128.0, 127.0)); std::memcpy(d, &s, 1); break; }
        case 3: { const int16_t s = int16_t(std::clamp(x, -32768.0, 32767.0)); std::memcpy(d, &s, 2); break; }
        case 6: { const float s = float(x); std::memcpy(d, &s, 4); break; }
        default: { const uint16_t s = uint16_t(std::clamp(x, 0.0, 65535.0)); std::memcpy(d, &s, 2); break; }
        }
    }
    return p;
}

std::vector<unsigned char> roiMoved(const std::vector<unsigned char>& src, int pixelType, int stride, int h, int dx,
                                    int dy, std::mt19937& rng)
{
    const size_t size = pixelType == 1 || pixelType == 7 ? 1 : pixelType == 6 ? 4 : 2;
    std::vector<unsigned char> p = src;
    std::uniform_int_distribution<int> keep(0, 9);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < stride; ++x) {
            const int sx = x - dx, sy = y - dy;
            // One pixel in ten keeps its own value: noise on the moved copy.
            if (sx >= 0 && sy >= 0 && sx < stride && sy < h && keep(rng) != 0)
                std::memcpy(p.data() + (size_t(y) * size_t(stride) + size_t(x)) * size,
                            src.data() + (size_t(sy) * size_t(stride) + size_t(sx)) * size, size);
        }
    return p;
}

struct RoiLaneCase {
    int pixelType, channels;
    double lo, hi;
};

void compareMatches(const RoiLaneCase& c, int w, int h, const std::vector<rectT<int>>& templates,
                    const std::vector<int>& searches, uint32_t seed)
{
    std::mt19937 rng(seed);
    const int stride = w + 3;
    std::vector<std::vector<unsigned char>> ref, tgt;
    std::array<const void*, 4> rp{}, tp{};
    for (int ch = 0; ch < c.channels; ++ch) {
        ref.push_back(roiPlane(c.pixelType, stride, h, c.lo, c.hi, rng));
        tgt.push_back(roiMoved(ref.back(), c.pixelType, stride, h, 2, -3, rng));
    }
    // Channels may be left out anywhere in the four: the last ones are used.
    for (int ch = 0; ch < c.channels; ++ch) {
        rp[size_t(4 - c.channels + ch)] = ref[size_t(ch)].data();
        tp[size_t(4 - c.channels + ch)] = tgt[size_t(ch)].data();
    }
    const rectT<int> frame(4, 2, w, h);
    formerroi::RoiMatchFrames former;
    RoiMatchFrames now;
    ASSERT_EQ(former.set(c.pixelType, rp, tp, stride, frame), now.set(c.pixelType, rp, tp, stride, frame));
    for (Lanes lanes : kEachLanePath) {
        LanePath path(lanes);
        for (const rectT<int>& t : templates)
            for (int search : searches)
                for (int method : {0, 1})
                    for (bool oval : {false, true}) {
                        const formerroi::RoiMatchResult a = formerroi::roiMatchTemplate(former, t, oval, search, method);
                        const RoiMatchResult b = roiMatchTemplate(now, t, oval, search, method);
                        const auto where = [&] {
                            return ::testing::Message()
                                   << "type " << c.pixelType << " channels " << c.channels << " template " << t.o.x
                                   << "," << t.o.y << " " << t.s.x << "x" << t.s.y << " search " << search << " method "
                                   << method << (oval ? " oval" : "") << laneName(lanes);
                        };
                        ASSERT_EQ(a.found, b.found) << where();
                        ASSERT_EQ(a.origin.x, b.origin.x) << where();
                        ASSERT_EQ(a.origin.y, b.origin.y) << where();
                        ASSERT_EQ(std::memcmp(&a.score, &b.score, sizeof(double)), 0)
                            << where() << ": former " << a.score << ", now " << b.score;
                    }
    }
}

TEST(RoiMatchLanes, MatchesEqualTheFormerCodeOnEveryPixelTypeAndChannelCount)
{
    const RoiLaneCase cases[] = {
        {1, 1, 0, 255},       {7, 2, -128, 127},   {3, 1, -32768, 32767}, {3, 3, -32768, 32767},
        {2, 1, 0, 4000},      {2, 4, 0, 65535},    {4, 2, 60000, 65535},  {5, 1, 0, 65535},
        {6, 1, -1000, 5000},  {6, 3, 0, 1},        {1, 4, 250, 255}};
    // Origins inside, at and past every edge of the frame (4, 2, 61 x 47), negative sizes, and
    // sizes around the vector widths.
    const std::vector<rectT<int>> templates{
        {20, 15, 12, 10}, {10, 12, 5, 3}, {30, 20, 7, 9}, {8, 6, 32, 32}, {25, 30, 1, 6}, {22, 9, 13, 1},
        {0, 0, 9, 9},     {60, 40, 8, 11}, {2, 45, 10, 6}, {40, 28, -9, -7}, {15, 14, 17, 16}};
    uint32_t seed = 11;
    for (const RoiLaneCase& c : cases)
        compareMatches(c, 61, 47, templates, {0, 1, 3, 20}, seed++);
}

// Values near the top of the 16-bit pair products: templates one and two pixels wide whose 32-bit
// sums must be carried into the double sums after every row or two, and wider ones that must
// leave the pairs.
TEST(RoiMatchLanes, PairSumsNearTheirLimitMatchTheFormerCode)
{
    const std::vector<rectT<int>> templates{{25, 30, 1, 6}, {20, 15, 2, 9}, {30, 10, 1, 30}, {12, 12, 2, 2}, {22, 9, 3, 7},
                                            {10, 12, 5, 3}};
    const RoiLaneCase cases[] = {{2, 1, 20000, 32767}, {3, 1, -32767, 32767}, {3, 1, -32767, -20000}, {1, 4, 0, 255}};
    uint32_t seed = 77;
    for (const RoiLaneCase& c : cases)
        compareMatches(c, 61, 47, templates, {0, 2, 9}, seed++);
}

// A template of 400 x 400 pixels near the top of the 16-bit range in four channels: its product
// sums pass 2^53, so they round, and must be added in the former order.
TEST(RoiMatchLanes, SumsTooLargeToBeExactKeepTheFormerOrder)
{
    compareMatches({2, 4, 60000, 65535}, 406, 404, {{7, 5, 400, 400}}, {2}, 5);
}

} // namespace
