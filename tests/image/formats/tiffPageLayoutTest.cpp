// What a multi-page TIFF's description says its pages are, as ImageJ and tifffile write it.
#include "image/formats/TiffPageLayout.h"

#include <gtest/gtest.h>

#include <vector>

TEST(TiffPageLayout, descriptionsPlaceThePages)
{
    struct Case {
        const char* description;
        bool known;
        int64_t channels, slices, frames;
        int64_t frameStride, sliceStride, channelStride;
        double intervalSec, spacingUm, unitUm;
        bool hyperstack;
    };
    const Case cases[] = {
        // tifffile's imagej=True with axes TCYX and its finterval.
        {"ImageJ=1.11a\nimages=40\nchannels=2\nframes=20\nhyperstack=true\nmode=grayscale\nloop=false\nfinterval=0.5",
         true, 2, 1, 20, 2, 2, 1, 0.5, 0, 0, true},
        // TZCYX with the spacing in micrometres.
        {"ImageJ=1.11a\nimages=30\nchannels=2\nslices=3\nframes=5\nhyperstack=true\nspacing=0.3\nunit=um",
         true, 2, 3, 5, 6, 2, 1, 0, 0.3, 1, true},
        // ImageJ's own spellings of the units.
        {"ImageJ=1.52p\nimages=10\nslices=10\nspacing=250\nunit=nm\n", true, 1, 10, 1, 10, 1, 1, 0, 0.25, 0.001, false},
        {"ImageJ=1.52p\nimages=10\nslices=10\nspacing=2\nunit=micron\n", true, 1, 10, 1, 10, 1, 1, 0, 2, 1, false},
        {"ImageJ=1.52p\nimages=10\nslices=10\nspacing=2\nunit=\\u00B5m\n", true, 1, 10, 1, 10, 1, 1, 0, 2, 1, false},
        {"ImageJ=1.52p\nimages=10\nslices=10\nspacing=2\nunit=pixel\n", true, 1, 10, 1, 10, 1, 1, 0, 0, 0, false},
        {"ImageJ=1.52p\nimages=8\nframes=8\nfinterval=50\ntunit=ms\n", true, 1, 1, 8, 1, 1, 1, 0.05, 0, 0, false},
        {"ImageJ=1.52p\nimages=8\nframes=8\nfinterval=2\ntunit=min\n", true, 1, 1, 8, 1, 1, 1, 120, 0, 0, false},
        // A plain ImageJ stack with no counts, and damaged counts.
        {"ImageJ=1.52p\nimages=8\n", false, 1, 1, 1, 1, 1, 1, 0, 0, 0, false},
        {"ImageJ=1.52p\nimages=8\nframes=-3\n", false, 1, 1, 1, 1, 1, 1, 0, 0, 0, false},
        {"ImageJ=1.52p\nframes=99999999999\n", false, 1, 1, 1, 1, 1, 1, 0, 0, 0, false},
        // tifffile's shaped descriptions: the axes give the order, the shape the counts.
        {R"({"axes": "TYX", "shape": [40, 96, 96]})", true, 1, 1, 40, 1, 1, 1, 0, 0, 0, false},
        {R"({"axes": "TCYX", "shape": [3, 2, 8, 8]})", true, 2, 1, 3, 2, 1, 1, 0, 0, 0, true},
        {R"({"axes": "CTYX", "shape": [2, 3, 8, 8]})", true, 2, 1, 3, 1, 1, 3, 0, 0, 0, true},
        {R"({"axes": "TZYX", "shape": [2, 3, 4, 4]})", true, 1, 3, 2, 3, 1, 1, 0, 0, 0, true},
        {R"({"axes": "QYX", "shape": [1, 4, 4]})", false, 1, 1, 1, 1, 1, 1, 0, 0, 0, false},
        {R"({"axes": "QYX", "shape": [5, 4, 4]})", false, 1, 1, 1, 1, 1, 1, 0, 0, 0, false},
        {R"({"shape": [30, 64, 64]})", false, 1, 1, 1, 1, 1, 1, 0, 0, 0, false},
        {R"({"axes": "TTYX", "shape": [2, 2, 4, 4]})", false, 1, 1, 1, 1, 1, 1, 0, 0, 0, false},
        {R"({"axes": "TYX", "shape": [0, 4, 4]})", false, 1, 1, 1, 1, 1, 1, 0, 0, 0, false},
        {"Olympus FluoView", false, 1, 1, 1, 1, 1, 1, 0, 0, 0, false},
        {"", false, 1, 1, 1, 1, 1, 1, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        const TiffPageLayout l = tiffPageLayoutOfDescription(QByteArray(c.description));
        EXPECT_EQ(l.known, c.known) << c.description;
        EXPECT_EQ(l.isHyperstack(), c.hyperstack) << c.description;
        if (!c.known)
            continue;
        EXPECT_EQ(l.channels, c.channels) << c.description;
        EXPECT_EQ(l.slices, c.slices) << c.description;
        EXPECT_EQ(l.frames, c.frames) << c.description;
        EXPECT_EQ(l.frameStride, c.frameStride) << c.description;
        EXPECT_EQ(l.sliceStride, c.sliceStride) << c.description;
        EXPECT_EQ(l.channelStride, c.channelStride) << c.description;
        EXPECT_DOUBLE_EQ(l.frameIntervalSec, c.intervalSec) << c.description;
        EXPECT_DOUBLE_EQ(l.zSpacingUm, c.spacingUm) << c.description;
        EXPECT_DOUBLE_EQ(l.unitUm, c.unitUm) << c.description;
    }
}

// Every page of a layout has one place: the pages of ImageJ's order (channel fastest, then
// slice, then frame) are met once each.
TEST(TiffPageLayout, everyPageHasOnePlace)
{
    const TiffPageLayout l = tiffPageLayoutOfDescription("ImageJ=1.11a\nimages=30\nchannels=2\nslices=3\nframes=5\n");
    ASSERT_TRUE(l.known);
    std::vector<int> met(size_t(l.pages()), 0);
    for (int64_t t = 0; t < l.frames; ++t)
        for (int64_t z = 0; z < l.slices; ++z)
            for (int64_t c = 0; c < l.channels; ++c) {
                const int64_t p = l.pageOf(t, z, c);
                ASSERT_GE(p, 0);
                ASSERT_LT(p, l.pages());
                ++met[size_t(p)];
            }
    for (int m : met)
        EXPECT_EQ(m, 1);
    EXPECT_EQ(l.pageOf(1, 2, 1), 1 * 6 + 2 * 2 + 1);
    // The text ends at its NUL.
    EXPECT_TRUE(tiffPageLayoutOfDescription(QByteArray("ImageJ=1\nframes=4\n\0slices=9", 27)).frames == 4);
    EXPECT_EQ(tiffPageLayoutOfDescription(QByteArray("ImageJ=1\nframes=4\n\0slices=9", 27)).slices, 1);
}
