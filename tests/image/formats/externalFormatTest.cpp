// The foreign-format reader base: regular frame time stamps, the description texts and the
// frame layout's count of extra frames.

#include "image/formats/BioImageExternalFormat.h"
#include "image/formats/Fura2Exp.h"

#include <gtest/gtest.h>

namespace {

// A reader that sets nothing of its own.
class PlainReader : public BioImageExternalFormat {};

std::vector<uint32_t> stampsAfterPreparing(int64_t frames, int64_t interval, bool useLapse, int32_t recorded = 0)
{
    PlainReader r;
    r.resetImageArea(rectT<int>(0, 0, 4, 3), rectT<int>(0, 0, 4, 3), vec2<int>(1, 1));
    r.setFrameCount(frames);
    r.stored.intervalUnit = recorded;
    if (interval > 0)
        r.setLapseInterval(interval);
    r.setUseLapseInterval(useLapse);
    EXPECT_EQ(r.clearData(), 0);
    EXPECT_EQ(r.data.count(), int64_t(12 * frames));   // 8-bit pixels at construction
    return r.timeStamps;
}

} // namespace

TEST(ExternalFormatBase, multiFrameSequencesGetRegularStamps)
{
    EXPECT_EQ(stampsAfterPreparing(3, 5, true), (std::vector<uint32_t>{0, 5, 10}));
    EXPECT_EQ(stampsAfterPreparing(4, 40, true), (std::vector<uint32_t>{0, 40, 80, 120}));
    // Regression: without a lapse interval the stamps were one tick apart whatever the file
    // recorded; they follow the recorded frame interval, and only with none are they 1 apart.
    EXPECT_EQ(stampsAfterPreparing(4, 0, true, 40), (std::vector<uint32_t>{0, 40, 80, 120}));
    EXPECT_EQ(stampsAfterPreparing(3, 5, true, 40), (std::vector<uint32_t>{0, 5, 10}));
    EXPECT_EQ(stampsAfterPreparing(3, 0, true), (std::vector<uint32_t>{0, 1, 2}));
    // One frame keeps what the inherited preparation left (none); with the flag off nothing
    // is written.
    EXPECT_TRUE(stampsAfterPreparing(1, 5, true).empty());
    EXPECT_TRUE(stampsAfterPreparing(3, 5, false).empty());
}

TEST(ExternalFormatBase, stampsGiveFrameTimesInTheImagesUnit)
{
    PlainReader r;
    r.resetImageArea(rectT<int>(0, 0, 2, 2), rectT<int>(0, 0, 2, 2), vec2<int>(1, 1));
    r.setFrameCount(3);
    r.lapseInterval = 25;   // stored, not set by the user
    r.timeUnitMs = 2.0;
    ASSERT_EQ(r.clearData(), 0);
    EXPECT_DOUBLE_EQ(r.frameTimeSec(2), 100.0);
}

TEST(ExternalFormatBase, readerWithoutTextsShowsEmptyTextsAndNoCameraParts)
{
    PlainReader r;
    BioImage* image = &r;
    EXPECT_EQ(image->formatName(), "");
    EXPECT_FALSE(image->formatName().isNull());
    EXPECT_EQ(r.cameraSettingsText(false, ", "), "");
    EXPECT_FALSE(r.showsBinning());
    EXPECT_FALSE(r.showsSubRegions());
    EXPECT_FALSE(r.isElopFormatFile_);
    r.formatNameText = "TIFF format Nikon";
    r.descriptionText = "gain 4";
    EXPECT_EQ(image->formatName(), "TIFF format Nikon");
    EXPECT_EQ(r.cameraSettingsText(false, ", "), "gain 4");
}

TEST(FrameLayout, extraFramesCountFlagsAndLeadingF2)
{
    struct Case {
        uint32_t flags;
        int chanN;
        bool leadingF2;
        int64_t extra;
    };
    const Case cases[] = {
        {0, 2, false, 0},     {0x1, 2, false, 1},  {0x2, 2, false, 0},  {0x4, 2, false, 1},
        {0x8, 2, false, 1},   {0x10, 2, false, 1}, {0x1D, 2, false, 4}, {0, 1, true, 1},
        {0, 2, true, 0},      {0x4, 1, true, 2},
    };
    for (const Case& c : cases) {
        Fura2Exp layout;
        layout.layoutFlags = c.flags;
        layout.chanN = c.chanN;
        layout.leadingF2 = c.leadingF2;
        EXPECT_EQ(Fura2Exp::extraFrameN(layout), c.extra) << c.flags << " " << c.chanN << " " << c.leadingF2;
    }
}
