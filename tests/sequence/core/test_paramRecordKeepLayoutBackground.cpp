// Whether the last ROI is the background travels with a stored image parameter record applied
// over an image's own frames (a parameter file, a derived image, a stack's settings saved into its
// first segment): it is a setting, not part of the frame layout the image keeps.
#include <gtest/gtest.h>

#include "sequence/core/BioImageParam.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <string>
#include <vector>

TEST(ParamRecordKeepLayout, TakesWhetherTheLastRoiIsTheBackground)
{
    struct Case {
        bool stored, before;
    };
    const Case cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
    for (const Case& c : cases) {
        SeqImageOnDisk source;
        ASSERT_EQ(source.setupNewImage(vec2<int>(1, 1), 2, 8, 6, 2, 3, 1, nullptr, nullptr, 0), 0);
        source.stored.frameLayoutFlags = 0x4;   // a background frame follows
        source.setBackgroundFromLastRoi(c.stored);
        std::vector<uint8_t> record(bip::kSize, 0);
        ASSERT_EQ(source.getParamRecord(record.data(), false), 0);

        SeqImageOnDisk im;
        ASSERT_EQ(im.setupNewImage(vec2<int>(1, 1), 2, 5, 5, 2, 4, 1, nullptr, nullptr, 0), 0);
        im.stored.frameLayoutFlags = 0x1;   // a dark frame leads
        im.setBackgroundFromLastRoi(c.before);
        ASSERT_EQ(im.setParamRecord(record.data(), true, false), 0);
        EXPECT_EQ(im.backgroundFromLastRoi(), c.stored) << "stored " << c.stored << ", before " << c.before;
        // The frames are the image's own.
        EXPECT_EQ(im.stored.frameLayoutFlags & ~BioImage::kBackgroundRoiLayoutBit, 0x1);
        EXPECT_EQ(im.frameCount, 4);
    }
}

// A stored record whose fixed background is on gives the image that background alone: the last
// ROI and the background frame are off, whatever the record holds of them (the displays, time
// courses and the information text each took another of the three when all were on).
TEST(ParamRecordBackground, AFixedBackgroundTurnsTheRoiAndTheFrameOff)
{
    struct Case {
        bool keepLayout, fixed, roi, frame;
        bool roiAfter, frameAfter;
    };
    const Case cases[] = {
        {false, true, true, true, false, false},  {true, true, true, true, false, false},
        {false, true, false, true, false, false}, {false, true, true, false, false, false},
        {false, false, true, true, true, true},   {true, false, true, false, true, false},
        {false, false, false, true, false, true},
    };
    for (const Case& c : cases) {
        SeqImageOnDisk source;
        ASSERT_EQ(source.setupNewImage(vec2<int>(1, 1), 2, 8, 6, 2, 3, 1, nullptr, nullptr, 0), 0);
        source.stored.fixedBackgroundOn = c.fixed;
        source.stored.backgroundValue[0] = 12;
        source.stored.backgroundSwitchB = c.frame;
        source.setBackgroundFromLastRoi(c.roi);
        std::vector<uint8_t> record(bip::kSize, 0);
        ASSERT_EQ(source.getParamRecord(record.data(), false), 0);

        SeqImageOnDisk im;
        ASSERT_EQ(im.setupNewImage(vec2<int>(1, 1), 2, 8, 6, 2, 3, 1, nullptr, nullptr, 0), 0);
        ASSERT_EQ(im.setParamRecord(record.data(), c.keepLayout, false), 0);
        const std::string what = std::string("keep ") + (c.keepLayout ? "1" : "0") + " fixed " + (c.fixed ? "1" : "0") +
                                 " roi " + (c.roi ? "1" : "0") + " frame " + (c.frame ? "1" : "0");
        EXPECT_EQ(im.stored.fixedBackgroundOn, c.fixed) << what;
        EXPECT_EQ(im.backgroundFromLastRoi(), c.roiAfter) << what;
        EXPECT_EQ(im.stored.backgroundSwitchB, c.frameAfter) << what;
        if (c.fixed) {
            EXPECT_EQ(im.stored.backgroundValue[0], 12) << what;
        }
    }
}
