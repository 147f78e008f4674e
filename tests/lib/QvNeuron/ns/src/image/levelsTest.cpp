// Brightness/contrast, gamma, noise and dynamic range, with the inputs that used to read or
// divide out of range.

#include "lib/QvNeuron/ns/src/image/nspixels-levels.h"

#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct LevelsTest : NsLibraryTest {
    NsImage image{};
    void TearDown() override
    {
        ns_image_destruct(&image);
        NsLibraryTest::TearDown();
    }
    // An 8-bit ramp 0..255 in one row.
    void ramp8()
    {
        make(&image, NS_PIXEL_LUM_U8, 256, 1, 1);
        auto* p = static_cast<uint8_t*>(ns_image_pixels(&image));
        for (int i = 0; i < 256; ++i)
            p[i] = uint8_t(i);
    }
    uint8_t at(int i) const { return static_cast<const uint8_t*>(ns_image_pixels(&image))[i]; }
};

} // namespace

TEST_F(LevelsTest, brightnessAndContrastCurves)
{
    ramp8();
    ASSERT_EQ(ns_image_brightness_contrast(&image, nullptr, 0.0, 0.0, nullptr, nullptr), 0u);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(at(i), i);
    ASSERT_EQ(ns_image_brightness_contrast(&image, nullptr, 0.5, 0.0, nullptr, nullptr), 0u);
    EXPECT_EQ(at(0), 128);
    EXPECT_EQ(at(255), 255);
    ns_image_destruct(&image);
    ramp8();
    ASSERT_EQ(ns_image_brightness_contrast(&image, nullptr, 0.0, 1.0, nullptr, nullptr), 0u);
    EXPECT_EQ(at(122), 0);
    EXPECT_EQ(at(127), 77);
    EXPECT_EQ(at(128), 178);
    EXPECT_EQ(at(133), 255);
    ns_image_destruct(&image);
    ramp8();
    ASSERT_EQ(ns_image_brightness_contrast(&image, nullptr, 0.0, 0.5, nullptr, nullptr), 0u);
    EXPECT_EQ(at(64), 32);
    EXPECT_EQ(at(192), 224);
    ns_image_destruct(&image);
    ramp8();
    ASSERT_EQ(ns_image_brightness_contrast(&image, nullptr, -0.5, 0.0, nullptr, nullptr), 0u);
    EXPECT_EQ(at(255), 128);
    EXPECT_EQ(at(128), 64);
    ns_image_destruct(&image);
    ramp8();
    ASSERT_EQ(ns_image_brightness_contrast(&image, nullptr, 0.0, -1.0, nullptr, nullptr), 0u);
    EXPECT_EQ(at(0), 128);
    EXPECT_EQ(at(255), 128);
}

TEST_F(LevelsTest, alphaIsLeftAndFloatIsRefused)
{
    make(&image, NS_PIXEL_RGBA_U8_U8_U8_U8, 1, 1, 1);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&image));
    p[0] = 0;
    p[1] = 0;
    p[2] = 0;
    p[3] = 9;
    ASSERT_EQ(ns_image_brightness_contrast(&image, nullptr, 0.5, 0.0, nullptr, nullptr), 0u);
    EXPECT_EQ(p[0], 128);
    EXPECT_EQ(p[2], 128);
    EXPECT_EQ(p[3], 9);
    ns_image_destruct(&image);
    make(&image, NS_PIXEL_LUM_F32, 1, 1, 1);
    EXPECT_EQ(ns_image_gamma_correct(&image, nullptr, 2.0, nullptr, nullptr), ns_error_make(81, 1));
}

// A 12-bit word of 4096 or more has no table entry: it is taken as full scale.
TEST_F(LevelsTest, twelveBitWordsAboveFullScaleStayInsideTheTable)
{
    make(&image, NS_PIXEL_LUM_U12, 3, 1, 1);
    auto* p = static_cast<uint16_t*>(ns_image_pixels(&image));
    p[0] = 4095;
    p[1] = 5000;
    p[2] = 65535;
    ASSERT_EQ(ns_image_gamma_correct(&image, nullptr, 2.0, nullptr, nullptr), 0u);
    EXPECT_EQ(p[0], 4095u);
    EXPECT_EQ(p[1], 4095u);
    EXPECT_EQ(p[2], 4095u);
}

// Gamma of 0 or below has no curve; it is refused and the image kept.
TEST_F(LevelsTest, gammaCurveAndNonPositiveGamma)
{
    ramp8();
    EXPECT_EQ(ns_image_gamma_correct(&image, nullptr, 0.0, nullptr, nullptr), ns_error_make(28, 2));
    EXPECT_EQ(ns_image_gamma_correct(&image, nullptr, -1.0, nullptr, nullptr), ns_error_make(28, 2));
    EXPECT_EQ(at(64), 64);
    ASSERT_EQ(ns_image_gamma_correct(&image, nullptr, 2.0, nullptr, nullptr), 0u);
    EXPECT_EQ(at(64), 128);
    EXPECT_EQ(at(255), 255);
}

TEST_F(LevelsTest, noiseStaysInRangeAndReportsTheRatio)
{
    make(&image, NS_PIXEL_LUM_U8, 64, 64, 2);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&image));
    for (uint64_t i = 0; i < 64 * 64 * 2; ++i)
        p[i] = i % 2 ? 0 : 255;
    ns_random_seed(5);
    double snr = 0;
    ASSERT_EQ(ns_image_noise(&image, nullptr, 30.0, 4, 127.5, &snr, nullptr, nullptr), 0u);
    EXPECT_TRUE(std::isfinite(snr));
    EXPECT_GT(snr, 10.0);
    int changed = 0;
    for (uint64_t i = 0; i < 64 * 64 * 2; ++i)
        changed += p[i] != (i % 2 ? 0 : 255);
    EXPECT_GT(changed, 1000);
    std::vector<uint8_t> before(p, p + 64 * 64 * 2);
    ASSERT_EQ(ns_image_noise(&image, nullptr, 0.0, 1, 127.5, &snr, nullptr, nullptr), 0u);
    EXPECT_EQ(std::memcmp(before.data(), p, before.size()), 0);
    EXPECT_TRUE(std::isinf(snr));
}

// Zero iterations would scale the noise by sqrt(12 / 0): refused.
TEST_F(LevelsTest, noiseWithoutDrawsIsRefused)
{
    make(&image, NS_PIXEL_LUM_U8, 4, 4, 1);
    std::memset(ns_image_pixels(&image), 100, 16);
    double snr = -1;
    EXPECT_EQ(ns_image_noise(&image, nullptr, 30.0, 0, 100.0, &snr, nullptr, nullptr), ns_error_make(28, 2));
    EXPECT_EQ(snr, -1.0);
    EXPECT_EQ(static_cast<uint8_t*>(ns_image_pixels(&image))[5], 100);
}

TEST_F(LevelsTest, dynamicRangeStretchesInvertsAndFills)
{
    make(&image, NS_PIXEL_LUM_U8, 4, 1, 1);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&image));
    const uint8_t in[4] = {50, 100, 125, 200};
    std::memcpy(p, in, 4);
    ASSERT_EQ(ns_image_dynamic_range(&image, nullptr, 0.0f, 255.0f, nullptr, nullptr), 0u);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{0, 85, 128, 255}));
    ns_image_destruct(&image);
    ramp8();
    ASSERT_EQ(ns_image_dynamic_range(&image, nullptr, 255.0f, 0.0f, nullptr, nullptr), 0u);
    EXPECT_EQ(at(0), 255);
    EXPECT_EQ(at(1), 254);
    EXPECT_EQ(at(255), 0);
    ns_image_destruct(&image);
    make(&image, NS_PIXEL_LUM_F32, 2, 1, 1);
    auto* f = static_cast<float*>(ns_image_pixels(&image));
    f[0] = 10.0f;
    f[1] = 20.0f;
    ASSERT_EQ(ns_image_dynamic_range(&image, nullptr, 0.0f, 1.0f, nullptr, nullptr), 0u);
    EXPECT_FLOAT_EQ(f[0], 0.5f);
    EXPECT_FLOAT_EQ(f[1], 1.5f);
}

// A flat region has no range to stretch; its values go to the low end, and results beyond the
// channel are held inside it.
TEST_F(LevelsTest, flatRegionsAndWideTargetsStayInsideTheChannel)
{
    make(&image, NS_PIXEL_LUM_U8, 3, 1, 1);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&image));
    std::memset(p, 77, 3);
    ASSERT_EQ(ns_image_dynamic_range(&image, nullptr, 10.0f, 200.0f, nullptr, nullptr), 0u);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 3), (std::vector<uint8_t>{10, 10, 10}));
    const uint8_t in[3] = {0, 128, 255};
    std::memcpy(p, in, 3);
    ASSERT_EQ(ns_image_dynamic_range(&image, nullptr, -100.0f, 400.0f, nullptr, nullptr), 0u);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[2], 255);
}

// The stretch in single precision, v × scale + offset + 0.5 in that order, against numpy's float32
// arithmetic on the same pixels: [12, 25, 68, 101, 148, 195, 222, 240], [0, 4197, 32176, 65535]
// and [-0.5, 0.23770493, 1.6639345, 2.5, 0.1590164, 0.7885246, 2.047541, -0.077049196].
TEST_F(LevelsTest, dynamicRangeIsTheSinglePrecisionLinearMap)
{
    make(&image, NS_PIXEL_LUM_U8, 8, 1, 1);
    const uint8_t in8[8] = {3, 17, 64, 99, 150, 201, 230, 250};
    std::memcpy(ns_image_pixels(&image), in8, 8);
    ASSERT_EQ(ns_image_dynamic_range(&image, nullptr, 12.0f, 240.0f, nullptr, nullptr), 0u);
    const auto* p = static_cast<const uint8_t*>(ns_image_pixels(&image));
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), (std::vector<uint8_t>{12, 25, 68, 101, 148, 195, 222, 240}));
    ns_image_destruct(&image);
    make(&image, NS_PIXEL_LUM_U16, 2, 2, 1);
    const uint16_t in16[4] = {100, 4000, 30000, 61000};
    std::memcpy(ns_image_pixels(&image), in16, sizeof in16);
    ASSERT_EQ(ns_image_dynamic_range(&image, nullptr, 0.0f, 65535.0f, nullptr, nullptr), 0u);
    const auto* w = static_cast<const uint16_t*>(ns_image_pixels(&image));
    EXPECT_EQ(std::vector<uint16_t>(w, w + 4), (std::vector<uint16_t>{0, 4197, 32176, 65535}));
    ns_image_destruct(&image);
    make(&image, NS_PIXEL_LUM_F32, 4, 1, 2);
    const float inF[8] = {-3.25f, 0.5f, 7.75f, 12.0f, 0.1f, 3.3f, 9.7f, -1.1f};
    std::memcpy(ns_image_pixels(&image), inF, sizeof inF);
    ASSERT_EQ(ns_image_dynamic_range(&image, nullptr, -1.0f, 2.0f, nullptr, nullptr), 0u);
    const auto* f = static_cast<const float*>(ns_image_pixels(&image));
    EXPECT_EQ(f[0], -0.5f);
    EXPECT_EQ(f[1], 0.23770493f);
    EXPECT_EQ(f[2], 1.6639345f);
    EXPECT_EQ(f[3], 2.5f);
    EXPECT_EQ(f[4], 0.1590164f);
    EXPECT_EQ(f[5], 0.7885246f);
    EXPECT_EQ(f[6], 2.047541f); // 2.0475411 had the product and sum been taken in double
    EXPECT_EQ(f[7], -0.077049196f);
}

namespace {

struct LevelsProgress {
    std::vector<float> percents;
    std::vector<std::string> titles;
};

bool levelsNeverCancelled(void*) { return false; }
void levelsUpdate(void* user, float percent) { static_cast<LevelsProgress*>(user)->percents.push_back(percent); }
void levelsTitle(void* user, const char* title) { static_cast<LevelsProgress*>(user)->titles.emplace_back(title); }

} // namespace

// A 12-bit volume spanning 0 to 4095 fills the 16-bit words, as the 16-bit variant would; a region
// of no slices changes nothing and reports 0 % then 100 %.
TEST_F(LevelsTest, twelveBitsFillTheWordsAndAnEmptyRegionOnlyReports)
{
    make(&image, NS_PIXEL_LUM_U12, 4, 1, 1);
    auto* w = static_cast<uint16_t*>(ns_image_pixels(&image));
    const uint16_t in[4] = {0, 1000, 2048, 4095};
    std::memcpy(w, in, sizeof in);
    ASSERT_EQ(ns_image_dynamic_range(&image, nullptr, 0.0f, 65535.0f, nullptr, nullptr), 0u);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[3], 65535);
    EXPECT_EQ(w[1], uint16_t(float(1000) * (65535.0f / 4095.0f) + 0.5f));
    std::memcpy(w, in, sizeof in);
    LevelsProgress seen;
    NsProgress progress;
    ns_progress_construct(&progress, levelsNeverCancelled, levelsUpdate, levelsTitle, nullptr, &seen);
    const NsPixelRegion none{0, 0, 0, 4, 1, 0};
    ASSERT_EQ(ns_image_dynamic_range(&image, &none, 0.0f, 65535.0f, &progress, nullptr), 0u);
    EXPECT_EQ(std::vector<uint16_t>(w, w + 4), std::vector<uint16_t>(in, in + 4));
    EXPECT_EQ(seen.titles, std::vector<std::string>{"Dynamic Range"});
    EXPECT_EQ(seen.percents, (std::vector<float>{0.0f, 100.0f}));
}

// Each voxel's noise is the sum of the next draws of the library's generator, centred and scaled
// to a spread of level / 3, held so the value stays inside the channel; the ratio is the signal
// energy about the given average over the energy of the noise actually added.
TEST_F(LevelsTest, noiseIsTheGeneratorsDrawsVoxelByVoxel)
{
    make(&image, NS_PIXEL_LUM_U16, 16, 8, 2);
    auto* w = static_cast<uint16_t*>(ns_image_pixels(&image));
    const uint64_t count = 16 * 8 * 2;
    std::vector<uint16_t> in(count);
    for (uint64_t i = 0; i < count; ++i)
        in[i] = uint16_t(i % 3 == 0 ? 40 : i % 3 == 1 ? 65500 : 20000 + 37 * i);
    std::memcpy(w, in.data(), count * 2);
    const double level = 3000.0, average = 20000.0;
    const int draws = 3;
    ns_random_seed(11);
    double snr = 0;
    ASSERT_EQ(ns_image_noise(&image, nullptr, level, draws, average, &snr, nullptr, nullptr), 0u);
    ns_random_seed(11);
    double signal = 0, noise = 0;
    int low = 0, high = 0;
    for (uint64_t i = 0; i < count; ++i) {
        double g = 0;
        for (int k = 0; k < draws; ++k)
            g += double(ns_random());
        const double v = in[i];
        double n = (g - draws / 2.0) * std::sqrt(12.0 / draws) * level / 3.0;
        if (v + n < 0) {
            n = -v;
            ++low;
        } else if (v + n > 65535) {
            n = 65535 - v;
            ++high;
        }
        signal += (v - average) * (v - average);
        noise += n * n;
        ASSERT_EQ(w[i], uint16_t(std::trunc(v + n + 0.5))) << "voxel " << i;
    }
    EXPECT_GT(low, 10); // the clamps were reached at both ends
    EXPECT_GT(high, 10);
    EXPECT_DOUBLE_EQ(snr, 10.0 * std::log10(signal / noise));
}

namespace {

struct NoiseMoments {
    double mean = 0, variance = 0, largest = 0;
};

NoiseMoments noiseMoments(const uint16_t* after, const std::vector<uint16_t>& before)
{
    NoiseMoments m;
    for (size_t i = 0; i < before.size(); ++i)
        m.mean += double(after[i]) - before[i];
    m.mean /= double(before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        const double d = double(after[i]) - before[i];
        m.variance += (d - m.mean) * (d - m.mean);
        m.largest = std::max(m.largest, std::fabs(d));
    }
    m.variance /= double(before.size() - 1);
    return m;
}

} // namespace

// Away from the clamps the added noise has mean 0 and variance (level / 3)² (plus the rounding's
// 1/12) for any number of draws; one draw is uniform, within ±level / √3. The ratio of a pattern
// 1000 either side of the average is 10·log10(1000² / (level / 3)²).
TEST_F(LevelsTest, noiseHasTheMeanAndVarianceOfItsLevel)
{
    const uint64_t side = 128, count = side * side;
    const double level = 600.0, sigma = level / 3.0;
    for (const int draws : {1, 4, 12}) {
        make(&image, NS_PIXEL_LUM_U16, side, side, 1);
        auto* w = static_cast<uint16_t*>(ns_image_pixels(&image));
        std::vector<uint16_t> before(count);
        for (uint64_t i = 0; i < count; ++i)
            before[i] = uint16_t((i + i / side) % 2 ? 31000 : 29000);
        std::memcpy(w, before.data(), count * 2);
        ns_random_seed(uint32_t(3 + draws));
        double snr = 0;
        ASSERT_EQ(ns_image_noise(&image, nullptr, level, uint64_t(draws), 30000.0, &snr, nullptr, nullptr), 0u);
        const NoiseMoments m = noiseMoments(w, before);
        const double expected = sigma * sigma + 1.0 / 12.0;
        EXPECT_LT(std::fabs(m.mean), 5.0 * sigma / std::sqrt(double(count))) << draws << " draws";
        EXPECT_NEAR(m.variance, expected, 0.06 * expected) << draws << " draws";
        EXPECT_NEAR(snr, 10.0 * std::log10(1000.0 * 1000.0 / (sigma * sigma)), 0.3) << draws << " draws";
        if (draws == 1) {
            EXPECT_LE(m.largest, level / std::sqrt(3.0) + 0.5);
            EXPECT_GT(m.largest, 0.98 * level / std::sqrt(3.0));
        }
        ns_image_destruct(&image);
    }
}

// The clamp is the storage's: 12-bit words rise past 4095, 1-bit values stay 0 or 1, 8-bit zeros
// never go below 0, and the alpha of a luminance-alpha image keeps its values.
TEST_F(LevelsTest, noiseStaysInsideEachStorageAndLeavesAlpha)
{
    make(&image, NS_PIXEL_LUM_U12, 32, 32, 1);
    auto* w = static_cast<uint16_t*>(ns_image_pixels(&image));
    for (int i = 0; i < 32 * 32; ++i)
        w[i] = 4090;
    double snr = 0;
    ns_random_seed(2);
    ASSERT_EQ(ns_image_noise(&image, nullptr, 300.0, 4, 4090.0, &snr, nullptr, nullptr), 0u);
    EXPECT_GT(*std::max_element(w, w + 32 * 32), 4095);
    ns_image_destruct(&image);

    make(&image, NS_PIXEL_LUM_U1, 64, 4, 1);
    auto* bits = static_cast<uint8_t*>(ns_image_pixels(&image));
    const uint64_t bitBytes = ns_pixel_buffer_size(NS_PIXEL_LUM_U1, 64, 4, 1, ns_image_row_align(&image));
    std::memset(bits, 0x5A, bitBytes);
    ASSERT_EQ(ns_image_noise(&image, nullptr, 3.0, 4, 0.5, &snr, nullptr, nullptr), 0u);
    const uint64_t rowBytes = ns_pixel_buffer_row_size(NS_PIXEL_LUM_U1, 64, ns_image_row_align(&image));
    int ones = 0;
    for (uint64_t y = 0; y < 4; ++y)
        for (uint64_t x = 0; x < 64; ++x) {
            const uint32_t v = ns_pixel_channel_getter(NS_PIXEL_LUM_U1, 0)(bits + y * rowBytes, x);
            ASSERT_LE(v, 1u);
            ones += int(v);
        }
    EXPECT_GT(ones, 0);
    EXPECT_LT(ones, 256);
    ns_image_destruct(&image);

    make(&image, NS_PIXEL_LUM_U8, 32, 32, 1);
    std::memset(ns_image_pixels(&image), 0, 32 * 32);
    ASSERT_EQ(ns_image_noise(&image, nullptr, 90.0, 4, 0.0, &snr, nullptr, nullptr), 0u);
    const auto* b = static_cast<const uint8_t*>(ns_image_pixels(&image));
    EXPECT_GT(*std::max_element(b, b + 32 * 32), 0); // raised where the noise was positive, 0 elsewhere
    ns_image_destruct(&image);

    make(&image, NS_PIXEL_LUM_ALPHA_U8_U8, 32, 32, 1);
    auto* la = static_cast<uint8_t*>(ns_image_pixels(&image));
    for (int i = 0; i < 32 * 32; ++i) {
        la[2 * i] = 128;
        la[2 * i + 1] = uint8_t(i);
    }
    ASSERT_EQ(ns_image_noise(&image, nullptr, 60.0, 4, 128.0, &snr, nullptr, nullptr), 0u);
    int changed = 0;
    for (int i = 0; i < 32 * 32; ++i) {
        changed += la[2 * i] != 128;
        ASSERT_EQ(la[2 * i + 1], uint8_t(i)) << "alpha of pixel " << i;
    }
    EXPECT_GT(changed, 500);
}
