#include "view3d/view/channelColours.h"

#include "image/core/ColorLut.h"
#include "sequence/core/SeqImageOnDisk.h"

QList<QRgb> channelColourTable(SeqImageOnDisk* image, int channel)
{
    QList<QRgb> table(256);
    const int c = channel;
    ColorLutRef lut = image && c >= 0 && c < 10 ? ColorLut::lutOfIndex(int16_t(image->dispLut[c].lutID), image) : nullptr;
    if (lut && lut->rgbs().count() >= 256) {
        for (int i = 0; i < 256; ++i) {
            const ColorLut::Entry e = lut->rgbU16(i);
            table[i] = qRgb(e.x >> 8, e.y >> 8, e.z >> 8);
        }
    } else {
        for (int i = 0; i < 256; ++i)
            table[i] = qRgb(i, i, i);
    }
    return table;
}
