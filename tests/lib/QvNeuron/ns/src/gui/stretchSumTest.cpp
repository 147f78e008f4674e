// The sum plane's stretch, four lanes at a time, against the former value-by-value loops, bit for
// bit: seeded random planes of odd widths and padded rows, with zeros of both signs at the bounds,
// a flat plane, NaN and infinities.

#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

#include "tests/lib/QvNeuron/ns/src/gui/formerStretchSum.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

enum class StretchFill { Random, NegativeZeroLow, PositiveZeroLowAfterNegative, Flat, WithNaN, WithInfinity, AllNegative };

struct StretchCase {
    uint64_t width, height, align;
    StretchFill fill;
};

// The payload of each row (padding aside), as bytes.
std::vector<uint8_t> rowBytesOf(const NsImage& image, uint64_t bytesPerPixel)
{
    std::vector<uint8_t> out;
    for (uint64_t r = 0; r < image.height * image.length; ++r) {
        const uint8_t* row = image.pixels.data + r * image.row_bytes;
        out.insert(out.end(), row, row + image.width * bytesPerPixel);
    }
    return out;
}

} // namespace

TEST(StretchSum, fourLanesEqualTheFormerValueByValueLoops)
{
    ASSERT_EQ(ns_library_init(), 0u);
    const StretchCase cases[] = {
        {1, 1, 1, StretchFill::Random},          {3, 2, 1, StretchFill::Random},
        {1023, 7, 1, StretchFill::Random},       {37, 19, 4, StretchFill::Random},
        {64, 5, 16, StretchFill::Random},        {13, 11, 1, StretchFill::NegativeZeroLow},
        {13, 11, 1, StretchFill::PositiveZeroLowAfterNegative}, {29, 3, 1, StretchFill::Flat},
        {41, 6, 4, StretchFill::WithNaN},        {41, 6, 1, StretchFill::WithInfinity},
        {17, 9, 1, StretchFill::AllNegative},
    };
    uint32_t seed = 9;
    for (const StretchCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " align " << c.align << " fill " << int(c.fill));
        NsImage acc{}, display{}, eight{}, formerDisplay{}, formerEight{};
        for (NsImage* i : {&acc, &display, &eight, &formerDisplay, &formerEight})
            ns_image_construct(i);
        ASSERT_EQ(ns_image_allocate(&acc, NS_PIXEL_LUM_F32, c.width, c.height, 1, c.align), 0u);
        std::mt19937 gen(seed++);
        std::uniform_real_distribution<float> value(0.0f, 6.0e7f);
        std::vector<float*> cells;
        for (uint64_t r = 0; r < c.height; ++r)
            for (uint64_t x = 0; x < c.width; ++x)
                cells.push_back(reinterpret_cast<float*>(acc.pixels.data + r * acc.row_bytes) + x);
        for (float* f : cells) {
            switch (c.fill) {
            case StretchFill::Flat: *f = 1234.5f; break;
            case StretchFill::AllNegative: *f = -value(gen); break;
            default: *f = value(gen); break;
            }
        }
        const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
        const size_t n = cells.size();
        if (c.fill == StretchFill::NegativeZeroLow)
            *cells[n / 3] = -0.0f, *cells[n - 1] = 0.0f;
        if (c.fill == StretchFill::PositiveZeroLowAfterNegative)
            *cells[1] = -0.0f, *cells[n / 2] = 0.0f, *cells[n - 2] = -0.0f;
        if (c.fill == StretchFill::WithNaN) {
            // The bounds early, NaN after them in every lane: a NaN must never take a bound's place.
            for (size_t k = 0; k < n; k += 5)
                *cells[k] = nan;
            *cells[1] = 1.0f, *cells[2] = 7.0e7f, *cells[n - 1] = nan;
        }
        if (c.fill == StretchFill::WithInfinity)
            *cells[n / 4] = inf, *cells[n / 2] = -inf;
        ASSERT_EQ(formerStretch::stretchSum(&acc, &formerDisplay, &formerEight), 0u);
        ASSERT_EQ(workspaceStretchSum(&acc, &display, &eight), 0u);
        EXPECT_TRUE(rowBytesOf(display, 4) == rowBytesOf(formerDisplay, 4)) << "the display copy differs";
        EXPECT_TRUE(rowBytesOf(eight, 1) == rowBytesOf(formerEight, 1)) << "the 8-bit image differs";
        // A second stretch into the kept images gives the same again.
        ASSERT_EQ(workspaceStretchSum(&acc, &display, &eight), 0u);
        EXPECT_TRUE(rowBytesOf(eight, 1) == rowBytesOf(formerEight, 1)) << "the kept 8-bit image differs";
        for (NsImage* i : {&acc, &display, &eight, &formerDisplay, &formerEight})
            ns_image_destruct(i);
    }
}
