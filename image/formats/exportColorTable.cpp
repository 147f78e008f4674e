#include "image/formats/exportColorTable.h"

#include "image/core/ColorLut.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <algorithm>

bool exportColorTable(const SeqImageOnDisk& image, int lutId, uint16_t rgb[256][3])
{
    ColorLutRef lut = ColorLut::lutOfIndex(int16_t(lutId), &image);
    if (!lut || lut->rgbs().count() < 256)
        return false;
    for (int i = 0; i < 256; ++i) {
        const ColorLut::Entry e = lut->rgbU16(i);
        rgb[i][0] = uint16_t(e.x);
        rgb[i][1] = uint16_t(e.y);
        rgb[i][2] = uint16_t(e.z);
    }
    return true;
}

int exportChannelLutId(const SeqImageOnDisk& image, int channel)
{
    return image.lutIdOfRecord(std::clamp(channel, 0, 4));
}
