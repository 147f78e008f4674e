#pragma once
// The display modes of an image (codes 0 to 18): which channels each plane shows, how many planes
// a mode has, which of the image's ten display records (raw channels 1 to 5, then ratio channels
// 1 to 5) is in force, and how many channels a mode needs. Pure rules over the channel count
// and the ratio settings, shared by frame rendering, the side panel and the sequence display.

#include <QString>

#include <cstdint>
#include <utility>

class BioImageRatio;

namespace dispModes {

enum : int {
    kRaw = 0, kF1 = 1, kF2 = 2, kRatio = 3, kMask = 4, kMerge = 5, kRatioF2 = 6, kF3 = 7, kRGB = 8,
    kRatioF3F4 = 9, kRatioF3 = 10, kRatioF4 = 11, kF4 = 12, kRatioIntensity = 13, kRatioIntensityF2 = 14,
    kRatioIntensityF3F4 = 15, kRatioIntensityF3 = 16, kRatioIntensityF4 = 17, kF5 = 18,
};

// Record indexes: raw channel k is k, ratio channel k is 5 + k.
constexpr int kRawRecord = 0;
constexpr int kRatioRecord = 5;

// The channels a mode needs (0: none by this rule); `countRgb` also counts RGB as needing 3, as
// changing the channel count does.
int channelsNeeded(int mode, bool countRgb);
// False when the mode needs more channels than the image has; true for every other code.
bool isAvailable(int mode, int64_t channels);
// 3, 6, 9, 10, 11, and with `withIntensity` 13 to 17.
bool isRatio(int mode, bool withIntensity);
bool isRatioIntensity(int mode);
// (first, second) channel of plane `plane`, 0-based, -1 for none.
std::pair<int, int> channels(int mode, int plane, int64_t channelCount, const BioImageRatio& ratio);
// Planes shown for a regular frame of the image.
int planeCount(int mode, int64_t channelCount, const BioImageRatio& ratio);
// Index 0 to 9 of the display record for channel `channel` in the mode; -1 for Mask and codes
// above 18.
int recordIndex(int channel, int mode, int64_t channelCount, const BioImageRatio& ratio);
// The display-mode menu title.
QString menuTitle(int mode, const BioImageRatio& ratio);

} // namespace dispModes
