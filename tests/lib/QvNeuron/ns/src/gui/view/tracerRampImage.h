#pragma once
// The tracer view tests' image: a 64 x 48 16-bit grey ramp along x (100, 110, ... 730), one
// frame, one channel, one slice, without a window.

#include "sequence/core/SeqImageOffline.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>

// A pixel size of 0 or less keeps the image's own.
inline std::unique_ptr<SeqImageOffline> makeTracerRampImage(const QString& title, float pixelSize = 0.0f)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    if (pixelSize > 0)
        img->pixelSizeUm = pixelSize;
    const statusT st = img->setupNewImage(vec2<int>(1, 1), 2, 64, 48, 1, 1, 1,
                                          [](SeqImageOnDisk* im) -> statusT {
                                              auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
                                              for (int i = 0; i < 64 * 48; ++i)
                                                  p[i] = uint16_t(100 + (i % 64) * 10);
                                              return 0;
                                          },
                                          nullptr, 0);
    EXPECT_EQ(st, 0);
    img->windowTitle = title;
    return img;
}
