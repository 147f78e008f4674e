// Whether the last ROI is the background travels with a stored image parameter record applied
// over an image's own frames (a parameter file, a derived image, a stack's settings saved into its
// first segment): it is a setting, not part of the frame layout the image keeps.
#include <gtest/gtest.h>

#include "sequence/core/BioImageParam.h"
#include "sequence/core/SeqImageOnDisk.h"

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
