// Images derived from an image: reversed values, the F1/F2 halves and the cross-mask, checked
// pixel by pixel against the rule each follows.

#include "sequence/core/DerivedImages.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

// A w x h image of `channels` channels and `frames` frames; value(frame, channel, i) fills it.
template <class T>
std::unique_ptr<SeqImageOnDisk> derivedSource(int type, int w, int h, int channels, int frames,
                                              const std::function<T(int, int, int)>& value)
{
    auto img = std::make_unique<SeqImageOnDisk>();
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), type, w, h, channels, frames, 1,
                                 [&](SeqImageOnDisk* s) -> statusT {
                                     for (int f = 0; f < frames; ++f)
                                         for (int c = 0; c < channels; ++c) {
                                             auto* p = static_cast<T*>(s->rawDataPtr(f, c, 0));
                                             for (int i = 0; i < w * h; ++i)
                                                 p[i] = value(f, c, i);
                                         }
                                     return 0;
                                 },
                                 nullptr, 0),
              0);
    img->timeStamps.clear();
    for (int f = 0; f < frames; ++f)
        img->timeStamps.push_back(uint32_t(100 + 7 * f));
    return img;
}

template <class T>
T pixelOf(SeqImageOnDisk& img, int f, int c, int i)
{
    return static_cast<const T*>(img.rawDataPtr(f, c, 0))[i];
}

} // namespace

TEST(DerivedImages, ReversedValuesAreComplementsInTheTypesWidth)
{
    struct Case {
        int type;
        int value;
        int reversed;
    };
    const Case cases[] = {
        {BioImage::kPixelU8, 0, 255},    {BioImage::kPixelU8, 200, 55},   {BioImage::kPixelU16, 1, 65534},
        {BioImage::kPixel12Bit, 4095, 61440}, {BioImage::kPixel14Bit, 0, 65535}, {BioImage::kPixelS16, -5, 4},
        {BioImage::kPixelS16, 32767, -32768}, {BioImage::kPixelS8, 127, -128},
    };
    for (const Case& c : cases) {
        std::unique_ptr<SeqImageOnDisk> src;
        int got = 0;
        std::unique_ptr<SeqImageOnDisk> out;
        switch (c.type) {
        case BioImage::kPixelU8:
            src = derivedSource<uint8_t>(c.type, 3, 2, 1, 2, [&](int, int, int) { return uint8_t(c.value); });
            ASSERT_EQ(makeReversedImage(src.get(), out), 0);
            got = pixelOf<uint8_t>(*out, 1, 0, 5);
            break;
        case BioImage::kPixelS8:
            src = derivedSource<int8_t>(c.type, 3, 2, 1, 2, [&](int, int, int) { return int8_t(c.value); });
            ASSERT_EQ(makeReversedImage(src.get(), out), 0);
            got = pixelOf<int8_t>(*out, 1, 0, 5);
            break;
        case BioImage::kPixelS16:
            src = derivedSource<int16_t>(c.type, 3, 2, 1, 2, [&](int, int, int) { return int16_t(c.value); });
            ASSERT_EQ(makeReversedImage(src.get(), out), 0);
            got = pixelOf<int16_t>(*out, 1, 0, 5);
            break;
        default:
            src = derivedSource<uint16_t>(c.type, 3, 2, 1, 2, [&](int, int, int) { return uint16_t(c.value); });
            ASSERT_EQ(makeReversedImage(src.get(), out), 0);
            got = pixelOf<uint16_t>(*out, 1, 0, 5);
            break;
        }
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(got, c.reversed) << c.type << " " << c.value;
        EXPECT_EQ(out->timeStamps, src->timeStamps);
        EXPECT_TRUE(out->dataLoaded);
    }
    // The source is unchanged; an 8-bit range 10..200 becomes 55..245.
    auto src = derivedSource<uint8_t>(BioImage::kPixelU8, 3, 2, 1, 1, [](int, int, int i) { return uint8_t(i); });
    src->dispLut[0].dispMin = 10;
    src->dispLut[0].dispMax = 200;
    std::unique_ptr<SeqImageOnDisk> out;
    ASSERT_EQ(makeReversedImage(src.get(), out), 0);
    EXPECT_EQ(out->dispLut[0].dispMin, 55);
    EXPECT_EQ(out->dispLut[0].dispMax, 245);
    EXPECT_EQ(pixelOf<uint8_t>(*src, 0, 0, 3), 3);
    // Float images are left alone.
    auto floats = derivedSource<float>(BioImage::kPixelFloat, 3, 2, 1, 1, [](int, int, int) { return 1.5f; });
    EXPECT_EQ(makeReversedImage(floats.get(), out), 0);
    EXPECT_EQ(out, nullptr);
}

TEST(DerivedImages, F1F2SplitsEachRowIntoHalvesAndDropsAnOddLastColumn)
{
    const int w = 5, h = 3;
    auto src = derivedSource<uint16_t>(BioImage::kPixelU16, w, h, 1, 2,
                                       [](int f, int, int i) { return uint16_t(1000 * f + i); });
    std::unique_ptr<SeqImageOnDisk> out;
    ASSERT_EQ(makeF1F2Image(src.get(), out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->chanN, 2);
    EXPECT_EQ(std::abs(out->fullRect.s.x), 2);
    EXPECT_EQ(std::abs(out->fullRect.s.y), 3);
    for (int f = 0; f < 2; ++f)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 2; ++x) {
                EXPECT_EQ(pixelOf<uint16_t>(*out, f, 0, y * 2 + x), 1000 * f + y * w + x);
                EXPECT_EQ(pixelOf<uint16_t>(*out, f, 1, y * 2 + x), 1000 * f + y * w + 2 + x);
            }
    EXPECT_EQ(out->timeStamps, src->timeStamps);
    auto two = derivedSource<uint8_t>(BioImage::kPixelU8, 4, 2, 2, 1, [](int, int, int) { return uint8_t(1); });
    EXPECT_EQ(makeF1F2Image(two.get(), out), 0);
    EXPECT_EQ(out, nullptr) << "only one-channel images are divided";
}

TEST(DerivedImages, CrossMaskKeepsPixelsWhoseMaskReachesTheTruncatedThreshold)
{
    // Mask channel values -8 .. 7 (signed) or 92 .. 107 (others); the kept channel 500 + i.
    struct Case {
        int type;
        double threshold;
        bool maskIsF2;
        int firstKept;   // the first index kept (the mask rises with the index)
    };
    const Case cases[] = {
        {BioImage::kPixelU16, 100.7, true, 8},   // 100 and above: values 100 .. 107
        {BioImage::kPixelFloat, 100.7, true, 8},
        {BioImage::kPixelU8, 100.0, false, 8},
        {BioImage::kPixelS16, -5.0, true, 3},   // -5 and above
        {BioImage::kPixelU16, 1e12, true, 16},   // beyond the type: nothing kept
        {BioImage::kPixelU16, -1e12, true, 0},   // below: everything kept
    };
    for (const Case& c : cases) {
        const int maskCh = c.maskIsF2 ? 1 : 0;
        const bool signedType = c.type == BioImage::kPixelS16;
        auto val = [&](int, int ch, int i) { return ch == maskCh ? (signedType ? i - 8 : 92 + i) : 500 + i; };
        std::unique_ptr<SeqImageOnDisk> src;
        std::unique_ptr<SeqImageOnDisk> out;
        std::function<int(int)> got;
        switch (c.type) {
        case BioImage::kPixelFloat:
            src = derivedSource<float>(c.type, 4, 4, 2, 1, [&](int f, int ch, int i) { return float(val(f, ch, i)); });
            break;
        case BioImage::kPixelS16:
            src = derivedSource<int16_t>(c.type, 4, 4, 2, 1, [&](int f, int ch, int i) { return int16_t(val(f, ch, i)); });
            break;
        case BioImage::kPixelU8:
            src = derivedSource<uint8_t>(c.type, 4, 4, 2, 1,
                                         [&](int f, int ch, int i) { return uint8_t(ch == maskCh ? val(f, ch, i) : 50 + i); });
            break;
        default:
            src = derivedSource<uint16_t>(c.type, 4, 4, 2, 1, [&](int f, int ch, int i) { return uint16_t(val(f, ch, i)); });
        }
        ASSERT_EQ(makeCrossMaskImage(src.get(), c.threshold, c.maskIsF2, out), 0) << c.type;
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->chanN, 1);
        for (int i = 0; i < 16; ++i) {
            double v = 0;
            switch (c.type) {
            case BioImage::kPixelFloat: v = pixelOf<float>(*out, 0, 0, i); break;
            case BioImage::kPixelS16: v = pixelOf<int16_t>(*out, 0, 0, i); break;
            case BioImage::kPixelU8: v = pixelOf<uint8_t>(*out, 0, 0, i); break;
            default: v = pixelOf<uint16_t>(*out, 0, 0, i);
            }
            const double kept = c.type == BioImage::kPixelU8 ? 50 + i : 500 + i;
            EXPECT_EQ(v, i >= c.firstKept ? kept : 0.0) << c.type << " threshold " << c.threshold << " pixel " << i;
        }
    }
    auto one = derivedSource<uint8_t>(BioImage::kPixelU8, 4, 2, 1, 1, [](int, int, int) { return uint8_t(1); });
    std::unique_ptr<SeqImageOnDisk> out;
    EXPECT_EQ(makeCrossMaskImage(one.get(), 0, true, out), 256);
    EXPECT_EQ(out, nullptr);
}

// Regression: the projection of a mosaic dropped its tile layout and became one region the size
// of the first tile. It keeps the mosaic, and every tile is projected in its place (the tiles
// after the first were left zero).
TEST(DerivedImages, ZCompressionOfAMosaicKeepsItsTilesAndProjectsEachOne)
{
    // Two tiles of 3 x 2 side by side, two slices; pixel i of slice z holds 10 z + i + 1, except
    // pixel 8 (in the second tile), larger in the first slice.
    auto src = std::make_unique<SeqImageOnDisk>();
    ASSERT_EQ(src->setupNewImage(vec2<int>(1, 1), 1, 6, 2, 1, 1, 2, nullptr, nullptr, 0), 0);
    src->subRects = {rectT<int>(0, 0, 3, 2)};
    src->stored.tiled = true;
    src->stored.tileColumns = 2;
    src->stored.tileRows = 1;
    src->fitFrameToTiles();
    ASSERT_EQ(src->clearData(), 0);
    src->setDataLoaded(true);
    ASSERT_EQ(src->subregionCount(), 2);
    for (int z = 0; z < 2; ++z) {
        auto* p = static_cast<uint8_t*>(src->rawDataPtr(0, 0, z));
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < 12; ++i)
            p[i] = uint8_t(10 * z + i + 1);
        if (z == 0)
            p[8] = 90;
    }
    std::unique_ptr<SeqImageOnDisk> out;
    ASSERT_EQ(makeZCompressedImage(src.get(), out), 0);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->isTiledLayout());
    ASSERT_EQ(out->subregionCount(), 2);
    EXPECT_EQ(out->subregionRect(1).o.x, 3);
    ASSERT_EQ(out->planeBytes(), 12u);
    const auto* q = static_cast<const uint8_t*>(out->rawDataPtr(0, 0, 0));
    ASSERT_NE(q, nullptr);
    const std::vector<int> want = {11, 12, 13, 14, 15, 16, 17, 18, 90, 20, 21, 22};
    EXPECT_EQ(std::vector<int>(q, q + 12), want);
}

// Regression: of a frame of several camera sub-regions only the first was projected and the others
// stayed zero. Sub-regions of unequal sizes (3 x 2 at the origin, 2 x 1 and 1 x 2 further on, a
// frame they do not fill), two channels and three slices: each pixel of the result is the largest
// of its slices, a NaN never replacing a number.
TEST(DerivedImages, ZCompressionProjectsEveryCameraSubregion)
{
    constexpr int kSlices = 3, kPixels = 6 + 2 + 2;
    // Pixel i of channel c, slice z: a value whose largest slice moves with the pixel.
    auto value = [](int c, int z, int i) { return float(((i * 7 + z * 5 + c * 3) % 11) - 4) + 0.25f * float(c); };
    auto nanAt = [](int z, int i) { return (i == 7 && z == 1) || (i == 9 && z == 0); };
    SeqImageOnDisk src;
    ASSERT_EQ(src.setupNewImage(vec2<int>(1, 1), BioImage::kPixelFloat, 8, 6, 2, 1, kSlices, nullptr, nullptr, 0), 0);
    src.subRects = {rectT<int>(0, 0, 3, 2), rectT<int>(4, 0, 2, 1), rectT<int>(6, 3, 1, 2)};
    ASSERT_EQ(src.clearData(), 0);
    src.setDataLoaded(true);
    ASSERT_EQ(src.subregionCount(), 3);
    ASSERT_EQ(src.planeBytes(), size_t(kPixels) * sizeof(float));
    for (int c = 0; c < 2; ++c)
        for (int z = 0; z < kSlices; ++z) {
            auto* p = static_cast<float*>(src.rawDataPtr(0, c, z));
            ASSERT_NE(p, nullptr);
            for (int i = 0; i < kPixels; ++i)
                p[i] = nanAt(z, i) ? std::numeric_limits<float>::quiet_NaN() : value(c, z, i);
        }
    std::unique_ptr<SeqImageOnDisk> out;
    ASSERT_EQ(makeZCompressedImage(&src, out), 0);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->subregionCount(), 3);
    for (int64_t k = 0; k < 3; ++k)
        EXPECT_TRUE(out->subregionRect(k).sameAs(src.subregionRect(k))) << k;
    ASSERT_EQ(out->planeBytes(), src.planeBytes());
    for (int c = 0; c < 2; ++c) {
        const auto* q = static_cast<const float*>(out->rawDataPtr(0, c, 0));
        ASSERT_NE(q, nullptr);
        for (int i = 0; i < kPixels; ++i) {
            float want = -std::numeric_limits<float>::infinity();
            for (int z = 0; z < kSlices; ++z)
                if (!nanAt(z, i))
                    want = std::max(want, value(c, z, i));
            EXPECT_EQ(q[i], want) << "channel " << c << " pixel " << i;
        }
    }
}
