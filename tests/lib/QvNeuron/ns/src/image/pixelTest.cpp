// Pixel types, conversions, channel accessors and buffer sizes.

#include "lib/QvNeuron/ns/src/image/nspixels.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

NsPixel pixelOf(uint32_t type, std::initializer_list<uint8_t> bytes)
{
    NsPixel p;
    ns_pixel_init(&p, type);
    int i = 0;
    for (uint8_t b : bytes)
        p.value[i++] = b;
    return p;
}

NsPixel pixel16(uint32_t type, uint16_t v)
{
    NsPixel p;
    ns_pixel_init(&p, type);
    std::memcpy(p.value, &v, 2);
    return p;
}

NsPixel pixelF(float f)
{
    NsPixel p;
    ns_pixel_init(&p, NS_PIXEL_LUM_F32);
    std::memcpy(p.value, &f, 4);
    return p;
}

NsPixel convertTo(const NsPixel& p, uint32_t to, bool mask = false)
{
    NsPixel out;
    (mask ? ns_pixel_mask_palette_converter(p.type, to) : ns_pixel_converter(p.type, to))(&p, &out);
    return out;
}

uint16_t value16(const NsPixel& p)
{
    uint16_t v;
    std::memcpy(&v, p.value, 2);
    return v;
}

float valueF(const NsPixel& p)
{
    float v;
    std::memcpy(&v, p.value, 4);
    return v;
}

} // namespace

TEST(NsPixelTypes, textsBitsAndChannelOrder)
{
    EXPECT_STREQ(ns_pixel_type_to_string(NS_PIXEL_LUM_U12), "12-bit luminance NS_PIXEL_LUM_U12");
    EXPECT_STREQ(ns_pixel_format_type_to_string(9), "Commission Internationale de l'Eclairage XYZ");
    EXPECT_EQ(ns_pixel_format_type_to_string(0), nullptr);
    EXPECT_STREQ(ns_pixel_channel_type_to_string(2), "float");
    EXPECT_EQ(ns_pixel_channel_type_to_string(3), nullptr);
    EXPECT_EQ(ns_pixel_bits(NS_PIXEL_LUM_U12), 16u);
    EXPECT_EQ(ns_pixel_significant_bits(NS_PIXEL_LUM_U12), 12u);
    EXPECT_EQ(ns_pixel_bits(NS_PIXEL_BGRA_U8_U8_U8_U8), 32u);
    EXPECT_EQ(ns_pixel_bits(0), 0u);
    NsPixelInfo info;
    ns_pixel_info(&info, NS_PIXEL_BGR_U8_U8_U8);
    std::vector<uint64_t> ids;
    for (const NsPixelChannel* c = info.first; c; c = c->next)
        ids.push_back(c->id);
    EXPECT_EQ(ids, (std::vector<uint64_t>{2, 1, 0}));
    EXPECT_STREQ(info.channels[0].name, "red");
    ns_pixel_info(&info, NS_PIXEL_LUM_ALPHA_U8_U8);
    EXPECT_STREQ(info.channels[3].name, "alpha");
    EXPECT_STREQ(info.channels[0].name, "luminance");
}

TEST(NsPixelTypes, rowSizesFollowTheAlignment)
{
    EXPECT_EQ(ns_pixel_buffer_row_size(NS_PIXEL_LUM_U1, 9, 1), 2u);
    EXPECT_EQ(ns_pixel_buffer_row_size(NS_PIXEL_LUM_U1, 9, 4), 4u);
    EXPECT_EQ(ns_pixel_buffer_row_size(NS_PIXEL_RGB_U8_U8_U8, 5, 4), 16u);
    EXPECT_EQ(ns_pixel_buffer_size(NS_PIXEL_LUM_U16, 10, 3, 2, 1), 120u);
}

// Types outside the table and products that do not fit are refused instead of indexing past the
// tables or wrapping.
TEST(NsPixelTypes, outOfRangeTypesAndOverflowingSizesAreRefused)
{
    uint64_t size = 0;
    EXPECT_FALSE(ns_pixel_buffer_size_checked(11, 4, 4, 4, 1, &size));
    EXPECT_FALSE(ns_pixel_buffer_size_checked(0, 4, 4, 4, 1, &size));
    EXPECT_FALSE(ns_pixel_buffer_size_checked(NS_PIXEL_LUM_U16, 1ull << 40, 1ull << 20, 1ull << 10, 1, &size));
    EXPECT_FALSE(ns_pixel_buffer_size_checked(NS_PIXEL_LUM_U8, 4, 4, 4, 3, &size));
    EXPECT_TRUE(ns_pixel_buffer_size_checked(NS_PIXEL_LUM_U16, 1024, 1024, 200, 1, &size));
    EXPECT_EQ(size, 1024ull * 1024 * 200 * 2);
    EXPECT_EQ(ns_pixel_converter(11, 2), nullptr);
    EXPECT_EQ(ns_pixel_value_reader(200), nullptr);
    EXPECT_EQ(ns_pixel_type_to_string(42), nullptr);
}

TEST(NsPixelConversion, luminanceShiftsAndScales)
{
    EXPECT_EQ(convertTo(pixelOf(NS_PIXEL_LUM_U8, {127}), NS_PIXEL_LUM_U1).value[0], 0);
    EXPECT_EQ(convertTo(pixelOf(NS_PIXEL_LUM_U8, {128}), NS_PIXEL_LUM_U1).value[0], 1);
    EXPECT_EQ(convertTo(pixel16(NS_PIXEL_LUM_U16, 32767), NS_PIXEL_LUM_U1).value[0], 0);
    EXPECT_EQ(convertTo(pixel16(NS_PIXEL_LUM_U16, 32768), NS_PIXEL_LUM_U1).value[0], 1);
    EXPECT_EQ(convertTo(pixel16(NS_PIXEL_LUM_U12, 4095), NS_PIXEL_LUM_U8).value[0], 255);
    EXPECT_EQ(convertTo(pixel16(NS_PIXEL_LUM_U12, 15), NS_PIXEL_LUM_U8).value[0], 0);
    EXPECT_EQ(value16(convertTo(pixelOf(NS_PIXEL_LUM_U8, {255}), NS_PIXEL_LUM_U12)), 4080u);
    EXPECT_EQ(value16(convertTo(pixelOf(NS_PIXEL_LUM_U1, {1}), NS_PIXEL_LUM_U12)), 4095u);
    EXPECT_EQ(valueF(convertTo(pixelOf(NS_PIXEL_LUM_U1, {1}), NS_PIXEL_LUM_F32)), 1.0f);
    EXPECT_EQ(convertTo(pixelOf(NS_PIXEL_LUM_U1, {1}), NS_PIXEL_LUM_U8).value[0], 255);
    const NsPixel same = convertTo(pixel16(NS_PIXEL_LUM_U16, 1234), NS_PIXEL_LUM_U16);
    EXPECT_EQ(value16(same), 1234u);
}

TEST(NsPixelConversion, maskPaletteKeepsOnlyZeroAndFullScale)
{
    const struct {
        uint32_t type;
        uint16_t in;
        uint8_t out;
    } cases[] = {{NS_PIXEL_LUM_U12, 0, 0},      {NS_PIXEL_LUM_U12, 15, 1},     {NS_PIXEL_LUM_U12, 16, 1},
                 {NS_PIXEL_LUM_U12, 4094, 254}, {NS_PIXEL_LUM_U12, 4095, 255}, {NS_PIXEL_LUM_U16, 255, 1},
                 {NS_PIXEL_LUM_U16, 256, 1},    {NS_PIXEL_LUM_U16, 65534, 254}, {NS_PIXEL_LUM_U16, 65535, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(convertTo(pixel16(c.type, c.in), NS_PIXEL_LUM_U8, true).value[0], c.out) << c.in;
}

// Float luminance beyond an integer type's range saturates and NaN becomes 0.
TEST(NsPixelConversion, floatToIntegerSaturatesAndNanIsZero)
{
    EXPECT_EQ(convertTo(pixelF(300.7f), NS_PIXEL_LUM_U8).value[0], 255);
    EXPECT_EQ(convertTo(pixelF(-1.5f), NS_PIXEL_LUM_U8).value[0], 0);
    EXPECT_EQ(convertTo(pixelF(12.9f), NS_PIXEL_LUM_U8).value[0], 12);
    EXPECT_EQ(value16(convertTo(pixelF(70000.0f), NS_PIXEL_LUM_U16)), 65535u);
    EXPECT_EQ(value16(convertTo(pixelF(5000.0f), NS_PIXEL_LUM_U12)), 4095u);
    EXPECT_EQ(value16(convertTo(pixelF(70000.0f), NS_PIXEL_LUM_U12)), 4095u);
    // A 1-bit pixel is set from 128 up, as from an 8-bit one.
    EXPECT_EQ(convertTo(pixelF(127.9f), NS_PIXEL_LUM_U1).value[0], 0);
    EXPECT_EQ(convertTo(pixelF(128.0f), NS_PIXEL_LUM_U1).value[0], 1);
    EXPECT_EQ(convertTo(pixelF(300.7f), NS_PIXEL_LUM_U1).value[0], 1);
    EXPECT_EQ(convertTo(pixelF(-1.5f), NS_PIXEL_LUM_U1).value[0], 0);
    EXPECT_EQ(value16(convertTo(pixelF(std::numeric_limits<float>::quiet_NaN()), NS_PIXEL_LUM_U16)), 0u);
    EXPECT_EQ(convertTo(pixelF(std::numeric_limits<float>::infinity()), NS_PIXEL_RGB_U8_U8_U8).value[1], 255);
}

// 12-bit words with bits above the twelfth are taken as full scale, never as larger values.
TEST(NsPixelConversion, twelveBitValuesAboveFullScaleAreClamped)
{
    EXPECT_EQ(convertTo(pixel16(NS_PIXEL_LUM_U12, 65535), NS_PIXEL_LUM_U8).value[0], 255);
    EXPECT_EQ(value16(convertTo(pixel16(NS_PIXEL_LUM_U12, 8000), NS_PIXEL_LUM_U16)), 65520u);
}

TEST(NsPixelConversion, colourLuminanceAndChannelMoves)
{
    EXPECT_EQ(convertTo(pixelOf(NS_PIXEL_RGB_U8_U8_U8, {1, 1, 1}), NS_PIXEL_LUM_U8).value[0], 1);
    EXPECT_EQ(convertTo(pixelOf(NS_PIXEL_RGB_U8_U8_U8, {0, 0, 1}), NS_PIXEL_LUM_U8).value[0], 0);
    EXPECT_EQ(convertTo(pixelOf(NS_PIXEL_RGB_U8_U8_U8, {255, 255, 255}), NS_PIXEL_LUM_U8).value[0], 255);
    // BGR reads red from byte 2.
    EXPECT_EQ(convertTo(pixelOf(NS_PIXEL_BGR_U8_U8_U8, {0, 0, 100}), NS_PIXEL_LUM_U8).value[0], 30);
    const NsPixel bgr = pixelOf(NS_PIXEL_BGR_U8_U8_U8, {10, 20, 30});
    const NsPixel rgb = convertTo(bgr, NS_PIXEL_RGB_U8_U8_U8);
    EXPECT_EQ(rgb.value[0], 30);
    const NsPixel back = convertTo(rgb, NS_PIXEL_BGR_U8_U8_U8);
    EXPECT_EQ(std::memcmp(back.value, bgr.value, 3), 0);
    const NsPixel la = convertTo(pixelOf(NS_PIXEL_RGBA_U8_U8_U8_U8, {0, 0, 0, 77}), NS_PIXEL_LUM_ALPHA_U8_U8);
    EXPECT_EQ(la.value[1], 77);
    const NsPixel bgra = convertTo(pixelOf(NS_PIXEL_RGB_U8_U8_U8, {1, 2, 3}), NS_PIXEL_BGRA_U8_U8_U8_U8);
    EXPECT_EQ(bgra.value[0], 3);
    EXPECT_EQ(bgra.value[3], 255);
    const NsPixel grey = convertTo(pixelOf(NS_PIXEL_LUM_ALPHA_U8_U8, {9, 40}), NS_PIXEL_RGBA_U8_U8_U8_U8);
    EXPECT_EQ(grey.value[2], 9);
    EXPECT_EQ(grey.value[3], 40);
}

TEST(NsPixelChannels, accessorsByChannelId)
{
    uint8_t row[8] = {0x10, 0x20, 0x30, 0x40, 0, 0, 0, 0};
    EXPECT_EQ(ns_pixel_channel_getter(NS_PIXEL_BGRA_U8_U8_U8_U8, NS_PIXEL_CHANNEL_RED)(row, 0), 0x30u);
    EXPECT_EQ(ns_pixel_channel_getter(NS_PIXEL_BGRA_U8_U8_U8_U8, NS_PIXEL_CHANNEL_ALPHA)(row, 0), 0x40u);
    EXPECT_EQ(ns_pixel_channel_getter(NS_PIXEL_LUM_ALPHA_U8_U8, NS_PIXEL_CHANNEL_ALPHA)(row, 1), 0x40u);
    EXPECT_EQ(ns_pixel_channel_getter(NS_PIXEL_RGB_U8_U8_U8, NS_PIXEL_CHANNEL_ALPHA), nullptr);
    EXPECT_EQ(ns_pixel_channel_getter(NS_PIXEL_LUM_U8, NS_PIXEL_CHANNEL_GREEN), nullptr);
    ns_pixel_channel_setter_f(NS_PIXEL_LUM_U8, 0)(row, 4, 300.0f);
    EXPECT_EQ(row[4], 255);
    ns_pixel_channel_setter(NS_PIXEL_LUM_U8, 0)(row, 4, 300);
    EXPECT_EQ(row[4], 44);

    uint8_t bits[2] = {0, 0};
    ns_pixel_channel_setter_f(NS_PIXEL_LUM_U1, 0)(bits, 9, 0.5f);
    EXPECT_EQ(bits[1], 0);
    ns_pixel_channel_setter_f(NS_PIXEL_LUM_U1, 0)(bits, 9, -1.0f);
    EXPECT_EQ(bits[1], 2);
    NsPixel p;
    ns_pixel_init(&p, NS_PIXEL_LUM_U1);
    ns_pixel_set_channel_f(&p, 0, 0.5f);
    EXPECT_EQ(p.value[0], 1);
    ns_pixel_set_channel_f(&p, 0, -1.0f);
    EXPECT_EQ(p.value[0], 0);
}

TEST(NsPixelChannels, rowsReadAndWriteThroughConversion)
{
    uint16_t row12[3] = {0, 4095, 160};
    NsPixel p;
    ns_pixel_init(&p, NS_PIXEL_LUM_U8);
    ns_pixel_read(&p, NS_PIXEL_LUM_U12, row12, 2);
    EXPECT_EQ(p.value[0], 10);
    ns_pixel_init(&p, NS_PIXEL_LUM_U12);
    ns_pixel_read(&p, NS_PIXEL_LUM_U12, row12, 2);
    EXPECT_EQ(value16(p), 160u);
    uint8_t bits[2] = {0xFF, 0};
    NsPixel off = pixelOf(NS_PIXEL_LUM_U8, {0});
    ns_pixel_write(&off, NS_PIXEL_LUM_U1, bits, 3);
    EXPECT_EQ(bits[0], 0xF7);
    uint8_t lum = 0;
    NsPixel rgb = pixelOf(NS_PIXEL_RGB_U8_U8_U8, {255, 255, 255});
    EXPECT_EQ(*ns_pixel_get_lum_u8(&rgb, &lum), 255);
    uint8_t slot;
    NsPixel target;
    ns_pixel_init(&target, NS_PIXEL_LUM_U16);
    ns_pixel_set_lum_u8(&target, ns_pixel_lum_u8_value(&slot, 2));
    EXPECT_EQ(value16(target), 512u);
    EXPECT_EQ(target.type, uint32_t(NS_PIXEL_LUM_U16));
}

TEST(NsPixelRegions, wholeVolumeAndVerification)
{
    NsPixelRegion storage;
    const NsPixelRegion* r = ns_pixel_region_or_whole(nullptr, &storage, 7, 8, 9);
    EXPECT_EQ(r->x + r->y + r->z, 0u);
    EXPECT_EQ(r->width, 7u);
    EXPECT_EQ(r->length, 9u);
    const NsPixelRegion inside = {1, 1, 1, 6, 7, 8};
    EXPECT_TRUE(ns_pixel_region_verify(&inside, 7, 8, 9));
    const NsPixelRegion wrapping = {1, 0, 0, UINT64_MAX, 1, 1};
    EXPECT_FALSE(ns_pixel_region_verify(&wrapping, 7, 8, 9));
    NsPixelLut lut;
    ASSERT_EQ(ns_pixel_lut_construct(&lut, &ns_pixel_info_of(NS_PIXEL_LUM_U12)->channels[0]), 0u);
    EXPECT_EQ(lut.count, 4096u);
    ns_pixel_lut_destruct(&lut);
}

// A region past the volume's edge is reported in the Log window with the sum its readers know;
// the overflow-proof test once printed its own expression instead.
TEST(NsPixelRegions, verifyReportsTheEdgeSums)
{
    const struct {
        NsPixelRegion region;
        const char* text;
    } cases[] = {{{2, 0, 0, 6, 1, 1}, "region->x + region->width <= width"},
                 {{0, 3, 0, 1, 6, 1}, "region->y + region->height <= height"},
                 {{0, 0, 4, 1, 1, 6}, "region->z + region->length <= length"},
                 {{7, 0, 0, 0, 1, 1}, "region->x < width"}};
    for (const auto& c : cases) {
        NsPrintCapture out;
        EXPECT_FALSE(ns_pixel_region_verify(&c.region, 7, 8, 9));
        EXPECT_NE(out.text.find(std::string("ns_verify( '") + c.text + "' ) failed at "), std::string::npos) << out.text;
    }
}
