#pragma once
// A small z-stack for the shining-dot windows of the program: 16 x 16, four 8-bit slices, one
// bright pixel in the middle of each.

#include "sequence/core/SeqImageOffline.h"

#include <gtest/gtest.h>

#include <memory>

inline std::unique_ptr<SeqImageOffline> smallShiningDotStack()
{
    auto img = std::make_unique<SeqImageOffline>();
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, 16, 16, 1, 1, 4,
                                 [](SeqImageOnDisk* im) -> statusT {
                                     for (int64_t z = 0; z < 4; ++z)
                                         static_cast<uint8_t*>(im->rawDataPtr(0, 0, z))[8 * 16 + 8] = 200;
                                     return 0;
                                 },
                                 nullptr, 0),
              0);
    return img;
}
