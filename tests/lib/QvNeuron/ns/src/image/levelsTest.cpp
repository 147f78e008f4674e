// Brightness/contrast, gamma, noise and dynamic range, with the inputs that used to read or
// divide out of range.

#include "lib/QvNeuron/ns/src/image/nspixels-levels.h"

#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <cmath>
#include <cstring>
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
