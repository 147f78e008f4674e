// The blend modes the painter lacks, on a few pixels, against the W3C compositing formulas worked
// out independently (a separate implementation of the standard's pseudo-code in Python).

#include "image/core/blendModes.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }
} // namespace

TEST(BlendModes, CompositeCodesPickTheirModes)
{
    struct Case {
        int64_t code;
        BlendMode mode;
    };
    const Case cases[] = {{0, BlendMode::Normal},        {32, BlendMode::Overlay},     {33, BlendMode::Screen},
                          {34, BlendMode::PlusLighter},  {35, BlendMode::Normal},      {37, BlendMode::Difference},
                          {39, BlendMode::Screen},       {-12, BlendMode::Hue},        {-26, BlendMode::PlusDarker},
                          {-27, BlendMode::PlusLighter}, {-28, BlendMode::Normal},     {40, BlendMode::Normal},
                          {-15, BlendMode::Luminosity},  {-1, BlendMode::Multiply},
                          {std::numeric_limits<int64_t>::min(), BlendMode::Normal}};
    for (const Case& c : cases)
        EXPECT_EQ(blendModeOfCompositeCode(c.code), c.mode) << c.code;
    EXPECT_TRUE(isOwnBlendMode(BlendMode::Saturation));
    EXPECT_FALSE(isOwnBlendMode(BlendMode::Multiply));
}

TEST(BlendModes, NonSeparableModesFollowTheStandardFormulas)
{
    struct Case {
        BlendMode mode;
        uint32_t source, destination, expected;
    };
    const Case cases[] = {
        // Hue of pure red on grey: grey has no saturation, so grey stays.
        {BlendMode::Hue, argb(255, 255, 0, 0), argb(255, 128, 128, 128), argb(255, 128, 128, 128)},
        {BlendMode::Hue, argb(255, 0, 0, 255), argb(255, 200, 50, 50), argb(255, 78, 78, 228)},
        {BlendMode::Saturation, argb(255, 0, 255, 0), argb(255, 200, 100, 50), argb(255, 251, 84, 0)},
        {BlendMode::Color, argb(255, 0, 0, 255), argb(255, 128, 128, 128), argb(255, 112, 112, 255)},
        {BlendMode::Luminosity, argb(255, 255, 255, 255), argb(255, 255, 0, 0), argb(255, 255, 255, 255)},
        {BlendMode::Luminosity, argb(255, 20, 20, 20), argb(255, 0, 128, 255), argb(255, 0, 25, 49)},
        // A half-transparent source mixes the blend with the backdrop.
        {BlendMode::Color, argb(128, 0, 0, 128), argb(255, 128, 128, 128), argb(255, 120, 120, 192)},
        // Plus-darker of opaque pixels: max(0, s + d - 1) per component.
        {BlendMode::PlusDarker, argb(255, 200, 100, 50), argb(255, 100, 200, 250), argb(255, 45, 45, 45)},
        {BlendMode::PlusDarker, argb(255, 10, 10, 10), argb(255, 100, 200, 250), argb(255, 0, 0, 5)},
    };
    for (const Case& c : cases) {
        uint32_t d = c.destination;
        blendPixels(c.mode, &c.source, &d, 1);
        EXPECT_EQ(d, c.expected) << "mode " << int(c.mode) << std::hex << " got " << d << " want " << c.expected;
    }
}

TEST(BlendModes, ModesThePainterHasLeaveTheDestination)
{
    const uint32_t s = argb(255, 1, 2, 3);
    uint32_t d = argb(255, 9, 9, 9);
    blendPixels(BlendMode::Multiply, &s, &d, 1);
    EXPECT_EQ(d, argb(255, 9, 9, 9));
}
