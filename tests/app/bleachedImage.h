#pragma once
// A bleaching sequence: `width` x 4 pixels of 16 bits, 20 frames 100 ms apart, pixel i of
// frame f holding (1000 + 10 i)(1 - 0.01 f) rounded.

#include "sequence/core/SeqImageOnDisk.h"

#include <gtest/gtest.h>

#include <cmath>

inline void fillBleachedFrames(SeqImageOnDisk& image, int width)
{
    ASSERT_EQ(image.setupNewImage(vec2<int>(1, 1), 2, width, 4, 1, 20, 1,
                                  [width](SeqImageOnDisk* im) -> statusT {
                                      for (int64_t f = 0; f < 20; ++f) {
                                          auto* d = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
                                          for (int i = 0; i < width * 4; ++i)
                                              d[i] = uint16_t(std::lround((1000 + 10 * i) * (1 - 0.01 * double(f))));
                                      }
                                      return 0;
                                  },
                                  nullptr, 0),
              0);
    image.timeStamps.clear();
    for (int64_t f = 0; f < 20; ++f)
        image.timeStamps.push_back(uint32_t(100 * f));
}
