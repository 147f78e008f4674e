#pragma once
// A full frame of 8 x 4 16-bit pixels in two channels for the side panel's range tests: channel 1
// holds the values `first` gives for pixels 0 to 31, channel 2 every pixel 40; both channels
// shown over dispMin to dispMax with a colour table over 0 to 255.

#include "acquisition/BioImageDialog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

inline void fillTwoChannelFrame(BioImageDialog::FullImageT& f, const std::function<uint16_t(int)>& first,
                                double dispMin, double dispMax)
{
    ASSERT_EQ(f.setGeometry(8, 4, BioImage::kPixelU16, 2, 1, 1), 0);
    ASSERT_EQ(f.clearData(), 0);
    auto* one = reinterpret_cast<uint16_t*>(f.planeBytesAt(0, 0, 0));
    auto* two = reinterpret_cast<uint16_t*>(f.planeBytesAt(0, 1, 0));
    for (int i = 0; i < 32; ++i) {
        one[i] = first(i);
        two[i] = 40;
    }
    for (int c = 0; c < 2; ++c) {
        DispLutRecord& r = f.channelRecord(c);
        r.dispMin = dispMin;
        r.dispMax = dispMax;
        r.lutMin = 0;
        r.lutMax = 255;
    }
    f.dataLoaded = true;
}
