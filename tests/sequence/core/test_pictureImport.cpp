// Pictures of the platform's decoder imported as images in their own colour depth and width.

#include "sequence/core/PictureBitmap.h"
#include "sequence/core/SeqImageOffline.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A meshed bitmap of w x h pixels whose sample s of pixel (x, y) holds value(x, y, s), rows
// `pad` bytes longer than the pixels.
template <class T>
PictureBitmap meshed(int w, int h, int spp, int bits, int pad, T (*value)(int, int, int))
{
    PictureBitmap b;
    b.width = w;
    b.height = h;
    b.samplesPerPixel = spp;
    b.bitsPerSample = bits;
    b.floatSamples = sizeof(T) == 4;
    b.bytesPerRow = int64_t(w) * spp * int64_t(sizeof(T)) + pad;
    b.data.assign(size_t(b.bytesPerRow) * size_t(h), 0xEE);   // padding bytes stand out
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int s = 0; s < spp; ++s) {
                const T v = value(x, y, s);
                std::memcpy(b.data.data() + y * b.bytesPerRow + (int64_t(x) * spp + s) * int64_t(sizeof(T)), &v,
                            sizeof(T));
            }
    return b;
}

uint8_t byteValue(int x, int y, int s) { return uint8_t(x + 10 * y + 50 * s); }
uint16_t wordValue(int x, int y, int s) { return uint16_t(1000 * s + 100 * y + x + 1); }
float floatValue(int x, int y, int s) { return float(s) + 0.5f * float(x) - float(y); }

template <class T>
T storedAt(SeqImageOffline& img, int channel, int x, int y)
{
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(img.rawDataPtr(0, channel, 0)) + (int64_t(y) * img.fullRect.s.x + x) * int64_t(sizeof(T)),
                sizeof(T));
    return v;
}

} // namespace

// A grey 8-bit picture of 100 x 50 pixels becomes one Raw channel of 100 x 50 with the full
// byte range; rows padded to 104 bytes still give 100 columns (the padding used to become four
// extra columns).
TEST(PictureImport, rowPaddingIsNoExtraColumns)
{
    for (int pad : {0, 4}) {
        SeqImageOffline img(1);
        ASSERT_EQ(img.importBitmap(meshed<uint8_t>(100, 50, 1, 8, pad, byteValue), false), 0);
        EXPECT_EQ(img.fullRect.s.x, 100) << pad;
        EXPECT_EQ(img.fullRect.s.y, 50);
        EXPECT_EQ(img.pixelType, 1);
        EXPECT_EQ(img.chanN, 1);
        EXPECT_EQ(img.dispMode, 0);
        EXPECT_EQ(img.dispLut[0].dispMin, 0);
        EXPECT_EQ(img.dispLut[0].dispMax, 255);
        EXPECT_EQ(storedAt<uint8_t>(img, 0, 99, 3), byteValue(99, 3, 0));
        EXPECT_EQ(storedAt<uint8_t>(img, 0, 0, 4), byteValue(0, 4, 0));
    }
}

// Depth by bits per sample, channels by samples per pixel, the samples taken from the right
// place of each pixel (alpha first or last), values kept.
TEST(PictureImport, depthAndChannelsOfEachForm)
{
    struct Case {
        const char* name;
        PictureBitmap bitmap;
        int pixelType, channels, dispMode;
    };
    PictureBitmap alphaFirst = meshed<uint8_t>(3, 2, 4, 8, 4, byteValue);
    alphaFirst.alphaFirst = true;
    const Case cases[] = {
        {"rgba8", meshed<uint8_t>(5, 3, 4, 8, 0, byteValue), 1, 3, 8},
        {"argb8", alphaFirst, 1, 3, 8},
        {"rgb8", meshed<uint8_t>(5, 3, 3, 8, 1, byteValue), 1, 3, 8},
        {"grey16", meshed<uint16_t>(3, 2, 1, 16, 2, wordValue), 2, 1, 0},
        {"rgba16", meshed<uint16_t>(3, 2, 4, 16, 0, wordValue), 2, 3, 8},
        {"grey12", meshed<uint16_t>(3, 2, 1, 12, 0, wordValue), 4, 1, 0},
        {"grey14", meshed<uint16_t>(3, 2, 1, 14, 0, wordValue), 5, 1, 0},
        {"grey10", meshed<uint16_t>(3, 2, 1, 10, 0, wordValue), 6, 1, 0},
        {"rgbaFloat", meshed<float>(3, 2, 4, 32, 0, floatValue), 6, 3, 8},
        {"greyAlpha", meshed<uint8_t>(3, 2, 2, 8, 2, byteValue), 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeqImageOffline img(1);
        ASSERT_EQ(img.importBitmap(c.bitmap, false), 0);
        EXPECT_EQ(img.pixelType, c.pixelType);
        EXPECT_EQ(img.chanN, c.channels);
        EXPECT_EQ(img.dispMode, c.dispMode);
        EXPECT_EQ(img.fullRect.s.x, c.bitmap.width);
        // Colour pictures: red, green and blue tables on channels 0, 1 and 2; grey stays grey.
        const int tables[3] = {8007, 8005, 8008};
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ(img.lutIdOfRecord(ch), c.channels >= 3 ? tables[ch] : 8000) << ch;
        const int offset = c.bitmap.alphaFirst ? 1 : 0;
        const int x = c.bitmap.width - 1, y = c.bitmap.height - 1;
        for (int ch = 0; ch < c.channels; ++ch) {
            switch (c.pixelType) {
            case 1: EXPECT_EQ(storedAt<uint8_t>(img, ch, x, y), byteValue(x, y, ch + offset)) << ch; break;
            case 6:
                if (c.bitmap.bitsPerSample == 32) {
                    EXPECT_EQ(storedAt<float>(img, ch, x, y), floatValue(x, y, ch)) << ch;
                } else {
                    EXPECT_EQ(storedAt<float>(img, ch, x, y), float(wordValue(x, y, ch))) << ch;
                }
                break;
            default: EXPECT_EQ(storedAt<uint16_t>(img, ch, x, y), wordValue(x, y, ch)) << ch; break;
            }
        }
    }
}

// Planar data: plane k becomes channel k.
TEST(PictureImport, planarPlanesBecomeChannels)
{
    PictureBitmap b;
    b.width = 4;
    b.height = 2;
    b.samplesPerPixel = 3;
    b.planar = true;
    b.bytesPerRow = 6;
    b.data.resize(3 * 2 * 6);
    for (size_t i = 0; i < b.data.size(); ++i)
        b.data[i] = uint8_t(i);
    SeqImageOffline img(1);
    ASSERT_EQ(img.importBitmap(b, false), 0);
    ASSERT_EQ(img.chanN, 3);
    EXPECT_EQ(storedAt<uint8_t>(img, 2, 3, 1), uint8_t(2 * 12 + 6 + 3));
    EXPECT_EQ(storedAt<uint8_t>(img, 1, 0, 0), uint8_t(12));
}

// A 16-bit picture, then an 8-bit one, into the same image: each time the picture's own width
// and type.
TEST(PictureImport, reimportTakesEachPicturesGeometry)
{
    SeqImageOffline img(1);
    ASSERT_EQ(img.importBitmap(meshed<uint16_t>(7, 3, 1, 16, 2, wordValue), false), 0);
    EXPECT_EQ(img.fullRect.s.x, 7);
    EXPECT_EQ(img.pixelType, 2);
    ASSERT_EQ(img.importBitmap(meshed<uint8_t>(9, 4, 4, 8, 0, byteValue), false), 0);
    EXPECT_EQ(img.fullRect.s.x, 9);
    EXPECT_EQ(img.fullRect.s.y, 4);
    EXPECT_EQ(img.pixelType, 1);
    EXPECT_EQ(storedAt<uint8_t>(img, 2, 8, 3), byteValue(8, 3, 2));
}

// Bitmaps whose sizes do not agree with their data are refused and leave the image as it was.
TEST(PictureImport, inconsistentBitmapsAreRefused)
{
    SeqImageOffline img(1);
    ASSERT_EQ(img.importBitmap(meshed<uint8_t>(5, 5, 1, 8, 0, byteValue), false), 0);
    PictureBitmap shortData = meshed<uint8_t>(4, 4, 4, 8, 0, byteValue);
    shortData.data.resize(shortData.data.size() - 1);
    PictureBitmap narrowRows = meshed<uint8_t>(4, 4, 4, 8, 0, byteValue);
    narrowRows.bytesPerRow = 15;
    PictureBitmap noBits = meshed<uint8_t>(4, 4, 1, 8, 0, byteValue);
    noBits.bitsPerSample = 40;
    PictureBitmap empty;
    PictureBitmap huge = meshed<uint8_t>(1, 1, 1, 8, 0, byteValue);
    huge.height = 1 << 30;
    for (const PictureBitmap* b : {&shortData, &narrowRows, &noBits, &empty, &huge})
        EXPECT_EQ(img.importBitmap(*b, false), 256);
    EXPECT_EQ(img.fullRect.s.x, 5);
    EXPECT_EQ(img.pixelType, 1);
}
