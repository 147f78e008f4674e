#pragma once
// A small z-stack for the 3-D views and a count of what they drew of it.

#include "sequence/core/SeqImageOffline.h"

#include <QImage>

#include <gtest/gtest.h>

namespace view3dtest {

// 32 x 32, five z slices of 16 bits: a bright square from `from` to `to` (exclusive) in x and y
// in the middle of each slice, black around it.
inline void makeStack(SeqImageOffline& img, int from, int to)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 32, 32, 1, 1, 5,
                                [from, to](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t z = 0; z < 5; ++z) {
                                        auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, 0, z));
                                        for (int y = from; y < to; ++y)
                                            for (int x = from; x < to; ++x)
                                                p[y * 32 + x] = 4000;
                                    }
                                    return 0;
                                },
                                nullptr, 0),
              0);
}

// 32 x 32, one plane and five frames of 16 bits: the square 8 … 23 in x and y in every frame,
// brightest (8000) in the middle frame, about 2000 in the others.
inline void makeTimeStack(SeqImageOffline& img)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 32, 32, 1, 5, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t f = 0; f < 5; ++f) {
                                        auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
                                        for (int y = 8; y < 24; ++y)
                                            for (int x = 8; x < 24; ++x)
                                                p[y * 32 + x] = uint16_t(f == 2 ? 8000 : 2000 + 100 * f);
                                    }
                                    return 0;
                                },
                                nullptr, 0),
              0);
}

// Pixels brighter than the background.
inline int litPixels(const QImage& im)
{
    int n = 0;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x)
            if (qGray(im.pixel(x, y)) > 20)
                ++n;
    return n;
}

} // namespace view3dtest
