#pragma once
// A full frame the tests can recognise: 6 x 4 unsigned 16-bit pixels, pixel i holding base + i.

#include <gtest/gtest.h>

#include "acquisition/BioImageDialog.h"

#include <cstring>

inline void takeRampFrame(BioImageDialog::FullImageT& f, uint16_t base)
{
    ASSERT_EQ(f.setGeometry(6, 4, BioImage::kPixelU16, 1, 1, 1), 0);
    ASSERT_EQ(f.clearData(), 0);
    uint8_t* px = f.planeBytesAt(0, 0, 0);
    for (int i = 0; i < 24; ++i) {
        const uint16_t v = uint16_t(base + i);
        std::memcpy(px + 2 * i, &v, 2);
    }
    f.dataLoaded = true;
}
