#include "image/core/displayModes.h"

#include "image/core/BioImageRatio.h"

namespace dispModes {

namespace {

// Each channel is a ratio of its own (against its F0) in ratio modes 1 to 3; otherwise the
// ratio is of two channels.
bool perChannel(const BioImageRatio& r) { return r.ratioMode >= 1 && r.ratioMode <= 3; }

bool f3f4(int64_t channels, const BioImageRatio& r)
{
    return channels >= 4 && (r.calcF3F4 == 1 || r.calcF3F4 == 2);
}

std::pair<int, int> f3f4Pair(const BioImageRatio& r) { return r.calcF3F4 == 1 ? std::pair(2, 3) : std::pair(3, 2); }

} // namespace

int channelsNeeded(int mode, bool countRgb)
{
    switch (mode) {
    case kF2: case kMerge: case kRatioF2: case kRatioIntensityF2: return 2;
    case kF3: case kRatioF3: case kRatioIntensityF3: return 3;
    case kRatioF3F4: case kRatioF4: case kF4: case kRatioIntensityF3F4: case kRatioIntensityF4: return 4;
    case kF5: return 5;
    case kRGB: return countRgb ? 3 : 0;
    default: return 0;
    }
}

bool isAvailable(int mode, int64_t channels) { return channels >= channelsNeeded(mode, false); }

bool isRatio(int mode, bool withIntensity)
{
    if (mode == kRatio || mode == kRatioF2 || mode == kRatioF3F4 || mode == kRatioF3 || mode == kRatioF4)
        return true;
    return withIntensity && isRatioIntensity(mode);
}

bool isRatioIntensity(int mode) { return mode >= kRatioIntensity && mode <= kRatioIntensityF4; }

std::pair<int, int> channels(int mode, int plane, int64_t channelCount, const BioImageRatio& ratio)
{
    switch (mode) {
    case kRaw: case kMerge: case kRGB: return {plane, -1};
    case kF1: return {0, -1};
    case kF2: case kRatioF2: case kRatioIntensityF2: return {1, -1};
    case kF3: case kRatioF3: case kRatioIntensityF3: return {2, -1};
    case kF4: case kRatioF4: case kRatioIntensityF4: return {3, -1};
    case kF5: return {4, -1};
    case kRatioF3F4: case kRatioIntensityF3F4: return f3f4Pair(ratio);
    case kRatioIntensity: return {plane, -1};
    case kRatio:
        if (perChannel(ratio) || channelCount < 2)
            return {plane, -1};
        if (plane == 0)
            return ratio.ratioMode == 4 ? std::pair(0, 1) : std::pair(1, 0);
        if (plane == 1)
            return f3f4(channelCount, ratio) ? f3f4Pair(ratio) : std::pair(2, -1);
        return {plane + 1, -1};
    default: return {-1, -1};
    }
}

int planeCount(int mode, int64_t channelCount, const BioImageRatio& ratio)
{
    if (channelCount < 2)
        return 1;
    switch (mode) {
    case kRaw: case kMerge: return int(channelCount);
    case kRatio:
        if (perChannel(ratio))
            return int(channelCount);
        if (f3f4(channelCount, ratio))
            return 2;
        return channelCount >= 3 && ratio.calcF3ratio ? 2 : 1;
    default: return 1;
    }
}

int recordIndex(int channel, int mode, int64_t channelCount, const BioImageRatio& ratio)
{
    switch (mode) {
    case kRaw: case kMerge: case kRGB: return kRawRecord + channel;
    case kF1: return kRawRecord;
    case kF2: return kRawRecord + 1;
    case kF3: return kRawRecord + 2;
    case kF4: return kRawRecord + 3;
    case kF5: return kRawRecord + 4;
    case kRatioF2: case kRatioIntensityF2: return kRatioRecord + 1;
    case kRatioF3F4: case kRatioF3: case kRatioIntensityF3F4: case kRatioIntensityF3: return kRatioRecord + 2;
    case kRatioF4: case kRatioIntensityF4: return kRatioRecord + 3;
    case kRatio: case kRatioIntensity:
        if (channelCount < 2)
            return kRatioRecord;
        if (perChannel(ratio))
            return kRatioRecord + channel;
        if (channel == 1 && (f3f4(channelCount, ratio) || (channelCount >= 3 && ratio.calcF3ratio)))
            return kRatioRecord + 2;
        return kRatioRecord;
    default: return -1;
    }
}

QString menuTitle(int mode, const BioImageRatio& ratio)
{
    const QString f3f4Text = ratio.calcF3F4 == 1 ? QStringLiteral("F3/F4") : QStringLiteral("F4/F3");
    switch (mode) {
    case kRaw: return QStringLiteral("Raw");
    case kF1: return QStringLiteral("F1");
    case kF2: return QStringLiteral("F2");
    case kRatio: return QStringLiteral("Ratio");
    case kMask: return QStringLiteral("Mask");
    case kMerge: return QStringLiteral("Merge");
    case kRatioF2: return QStringLiteral("Ratio F2");
    case kF3: return QStringLiteral("F3 (ext1)");
    case kRGB: return QStringLiteral("RGB");
    case kRatioF3F4: return QStringLiteral("Ratio ") + f3f4Text;
    case kRatioF3: return QStringLiteral("Ratio F3");
    case kRatioF4: return QStringLiteral("Ratio F4");
    case kF4: return QStringLiteral("F4 (ext2)");
    case kRatioIntensity: return QStringLiteral("Ratio-Intensity");
    case kRatioIntensityF2: return QStringLiteral("Ratio-Intensity F2");
    case kRatioIntensityF3F4: return QStringLiteral("Ratio-Intensity ") + f3f4Text;
    case kRatioIntensityF3: return QStringLiteral("Ratio-Intensity F3");
    case kRatioIntensityF4: return QStringLiteral("Ratio-Intensity F4");
    case kF5: return QStringLiteral("F5");
    default: return QString();
    }
}

} // namespace dispModes
