#include <gtest/gtest.h>

#include <limits>

#include "sequence/core/SeqImage.h"

TEST(SeqImageCore, FrameSelectionGoesThroughTheImage)
{
    SeqImage seq;
    BioImage& image = seq;
    EXPECT_EQ(image.selectFrame(4, true), 0);
    EXPECT_EQ(seq.currentFrame, 4);
    EXPECT_EQ(seq.deformCorrect.owner, static_cast<BioImage*>(&seq));
}

TEST(SeqImageCore, RoiRectanglesBeyondTheIntegerRangeSaturate)
{
    SeqImage seq;
    seq.roiList.add(Roi(rectT<double>(3e10, -3e10, NAN, 7.9)));
    const rectT<int> r = seqImageRoiRectInt(&seq, 0, 0);
    EXPECT_EQ(r.o.x, std::numeric_limits<int>::max());
    EXPECT_EQ(r.o.y, std::numeric_limits<int>::min());
    EXPECT_EQ(r.s.x, 0);
    EXPECT_EQ(r.s.y, 7);
    EXPECT_EQ(seqImageRoiRectInt(&seq, 1, 0).s, vec2<int>(0, 0));
}
