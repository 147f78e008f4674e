#pragma once
// Fura2Exp: the frame layout of a ratio (two-wavelength) sequence: which stored frames are
// extra frames around the regular ones, and the F2 frames of one-wavelength recordings.

#include <cstdint>

struct Fura2Exp {
    // Layout flag bits: bit 0, bit 2 (the first stored frame is a leading extra frame), bit 3
    // (the last stored frame is an extra frame) and bit 4 each mark one leading extra frame.
    uint32_t layoutFlags = 0;
    int32_t chanN = 2;          // channels of the layout
    bool leadingF2 = false;     // one-wavelength: a leading F2 frame
    bool trailingF2 = false;    // one-wavelength: a trailing F2 frame

    bool flag(int bit) const { return (layoutFlags >> bit) & 1u; }
    void setFlag(int bit, bool on)
    {
        if (on)
            layoutFlags |= 1u << bit;
        else
            layoutFlags &= ~(1u << bit);
    }

    // The number of leading extra frames of the data: one for each of the layout flag bits
    // 0, 2, 3 and 4 that is set, plus one for a leading F2 frame of a one-channel layout.
    static int64_t extraFrameN(const Fura2Exp& layout);
    // The data frames of `planes` stored planes: less one for each of the layout flag bits 0, 2,
    // 3 and 4 that is set and, with one channel, less one for each stored F2 frame; never below 0.
    static int64_t dataFrameN(const Fura2Exp& layout, int64_t planes);
};
