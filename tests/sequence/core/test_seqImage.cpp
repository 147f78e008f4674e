#include <gtest/gtest.h>

#include "SeqImage.h"

TEST(SeqImageCore, FrameSelectionGoesThroughTheImage)
{
    SeqImage seq;
    BioImage& image = seq;
    EXPECT_EQ(image.selectFrame(4, true), 0);
    EXPECT_EQ(seq.currentFrame, 4);
    EXPECT_EQ(seq.deformCorrect.owner, static_cast<BioImage*>(&seq));
}
