// The measured-PSF deconvolution dialog: the candidates offered, the slice block it reads and
// remembers, and the result window.
#include "analysis/Deconvolution3DPsf.h"
#include "analysis/view/Deconvolution3DPsfDialog.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/roi/Roi.h"
#include "ui/dialogT.h"
#include "tests/sequence/core/imageWindowSpy.h"

#include <QComboBox>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<SeqImageOffline> psfDialogStack(int zCount, bool spot)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 16, 16, 1, 1, zCount,
                                 [&](SeqImageOnDisk* s) {
                                     for (int z = 0; z < zCount; ++z) {
                                         auto* p = static_cast<uint16_t*>(s->rawDataPtr(0, 0, z));
                                         for (int i = 0; i < 256; ++i) {
                                             const double r2 = (i % 16 - 8) * (i % 16 - 8) + (i / 16 - 8) * (i / 16 - 8) +
                                                               (z - zCount / 2) * (z - zCount / 2);
                                             p[i] = uint16_t(spot ? 1000 * std::exp(-r2 / 4) : 100 + (i * 7 + z) % 50);
                                         }
                                     }
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    img->curDispRecord->dispMin = 0;
    img->timeStamps.assign(1, 0);
    return img;
}

class Deconvolution3DPsfDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        deconvPsfSliceCount() = -1;
        deconvPsfRegularizationK() = 0.01;
    }
    void TearDown() override { SetUp(); }
};

} // namespace

TEST_F(Deconvolution3DPsfDialogTest, WithoutAStackBesideTheImageNothingIsOffered)
{
    auto img = psfDialogStack(10, false);
    auto flat = psfDialogStack(1, true);
    int waits = 0;
    auto pass = [&](dialogT&) { ++waits; return int64_t(1); };
    EXPECT_EQ(deconvolution3DWithPsfWith(*img, {{"self", img.get()}, {"one slice", flat.get()}}, pass), 266);
    EXPECT_EQ(errorMessageStore(), "No PSF image opened!");
    EXPECT_EQ(waits, 0);
    img->stored.sparsePixN = 2;
    EXPECT_EQ(deconvolution3DWithPsfWith(*img, {}, pass), 270);
}

// Ten slices: the count first shows 8; first slice 10 starts at index 8 with 2 slices, which
// the next opening shows; the result has one float frame per slice, titled "deconvoluted".
TEST_F(Deconvolution3DPsfDialogTest, SliceBlockIsLimitedAndRemembered)
{
    ImageWindowSpy spy;
    auto img = psfDialogStack(10, false);
    auto bead = psfDialogStack(5, true);
    QString shownCount, shownRange, title;
    int items = 0;
    SeqImageOnDisk* result = nullptr;
    const statusT st = deconvolution3DWithPsfWith(*img, {{"bead", bead.get()}},
                                                  [&](dialogT& d) {
                                                      shownCount = d.getString(6);
                                                      shownRange = d.getString(9);
                                                      title = d.getString(10);
                                                      items = qobject_cast<QComboBox*>(d.viewWithTag(8))->count();
                                                      d.setString(4, QStringLiteral("10"));
                                                      d.setString(6, QStringLiteral("5"));
                                                      return int64_t(1);
                                                  },
                                                  &result);
    std::unique_ptr<SeqImageOnDisk> kept(result);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(shownCount, QStringLiteral("8"));
    EXPECT_EQ(shownRange, QStringLiteral("(1..10)"));
    EXPECT_EQ(title, QStringLiteral("bead"));
    EXPECT_EQ(items, 1);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->windowTitle, "deconvoluted");
    EXPECT_EQ(result->pixelType, BioImage::kPixelFloat);
    EXPECT_EQ(result->frameCount, 2);
    EXPECT_EQ(deconvPsfSliceCount(), 2);
    const auto* px = static_cast<const float*>(result->rawDataPtr(1, 0, 0));
    ASSERT_NE(px, nullptr);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(std::isfinite(px[i]) && px[i] >= 0) << i;
    // Cancel keeps the remembered values.
    EXPECT_EQ(deconvolution3DWithPsfWith(*img, {{"bead", bead.get()}},
                                         [&](dialogT& d) {
                                             shownCount = d.getString(6);
                                             d.setString(6, QStringLiteral("3"));
                                             return int64_t(2);
                                         }),
              257);
    EXPECT_EQ(shownCount, QStringLiteral("2"));
    EXPECT_EQ(deconvPsfSliceCount(), 2);
}

// The first channel's pixels are deconvolved, so the first channel's lower display limit comes
// off them, whichever channel the window shows. With a PSF of one bright voxel at its centre the
// filter (K = 0) gives the image back: the result is each pixel less that limit.
TEST_F(Deconvolution3DPsfDialogTest, displayMinimumWasThatOfTheShownChannel)
{
    ImageWindowSpy spy;
    const int w = 8, h = 8, Z = 2;
    auto img = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, w, h, 2, 1, Z,
                                 [&](SeqImageOnDisk* s) {
                                     for (int c = 0; c < 2; ++c)
                                         for (int z = 0; z < Z; ++z) {
                                             auto* p = static_cast<uint16_t*>(s->rawDataPtr(0, c, z));
                                             for (int i = 0; i < w * h; ++i)
                                                 p[i] = uint16_t(c == 0 ? 100 + 3 * i + 50 * z : 5000);
                                         }
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    img->pixelSizeUm = 0.1f;
    img->dispLut[0].dispMin = 20;
    img->dispLut[1].dispMin = 90;
    img->curDispRecord = &img->dispLut[1];  // the window shows the second channel
    img->timeStamps.assign(1, 0);

    auto bead = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(bead->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, w, h, 1, 1, Z,
                                  [&](SeqImageOnDisk* s) {
                                      auto* p = static_cast<uint16_t*>(s->rawDataPtr(0, 0, Z / 2));
                                      p[(h / 2) * w + w / 2] = 1000;
                                      return statusT(0);
                                  },
                                  nullptr, 0),
              0);
    bead->pixelSizeUm = 0.1f;
    bead->dispLut[0].dispMin = 0;
    bead->curDispRecord = &bead->dispLut[0];
    bead->timeStamps.assign(1, 0);

    SeqImageOnDisk* result = nullptr;
    ASSERT_EQ(deconvolution3DWithPsfRun(*img, *bead, 0, Z, 0.0, &result), 0);
    std::unique_ptr<SeqImageOnDisk> kept(result);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->frameCount, Z);
    for (int z = 0; z < Z; ++z) {
        const auto* px = static_cast<const float*>(result->rawDataPtr(z, 0, 0));
        ASSERT_NE(px, nullptr);
        for (int i = 0; i < w * h; ++i)
            ASSERT_NEAR(px[i], float(100 + 3 * i + 50 * z - 20), 0.02) << "slice " << z << " pixel " << i;
    }
}

// A ROI in the second of two camera sub-regions is deconvolved from that sub-region's pixels.
// The located offset and row length are those of the ROI's own sub-region, and were applied to
// the first sub-region's pixels. A PSF of one bright voxel at its centre with K = 0 gives the
// ROI's pixels back, so the result shows which pixels were read.
TEST_F(Deconvolution3DPsfDialogTest, roiInALaterSubregionReadsItsOwnPixels)
{
    ImageWindowSpy spy;
    // Sub-region 0 is 2 × 2 (pixel i of slice z holds 100 + i + 20z), sub-region 1 is 6 × 2 at
    // x = 2 (pixel i holds 500 + i + 20z); the frame is 8 × 2, with 2 slices.
    const int Z = 2;
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 8, 2, 1, 1, Z, nullptr, nullptr, 0), 0);
    img.subRects = {rectT<int>(0, 0, 2, 2), rectT<int>(2, 0, 6, 2)};
    ASSERT_EQ(img.clearData(), 0);
    img.setDataLoaded(true);
    ASSERT_EQ(img.subregionCount(), 2);
    for (int z = 0; z < Z; ++z) {
        auto* px = static_cast<uint16_t*>(img.rawDataPtr(0, 0, z));
        ASSERT_NE(px, nullptr);
        for (int i = 0; i < 4; ++i)
            px[i] = uint16_t(100 + i + 20 * z);
        for (int i = 0; i < 12; ++i)
            px[4 + i] = uint16_t(500 + i + 20 * z);
    }
    img.pixelSizeUm = 0.1f;
    img.dispLut[0].dispMin = 0;
    img.curDispRecord = &img.dispLut[0];
    img.timeStamps.assign(1, 0);
    const struct {
        rectT<double> roi;
        int w, h;
        std::vector<float> expected; // slice 0 row by row; slice 1 is 20 higher
    } cases[] = {
        {rectT<double>(1, 0, 1, 2), 1, 2, {101, 103}},                          // sub-region 0, column 1
        {rectT<double>(4, 0, 4, 2), 4, 2, {502, 503, 504, 505, 508, 509, 510, 511}}, // sub-region 1, columns 2 … 5
    };
    for (const auto& c : cases) {
        while (img.roiList.count() > 0)
            img.roiList.deleteAt(0);
        ASSERT_NE(img.roiList.add(Roi(c.roi)), nullptr);
        SeqImageOffline bead(1);
        ASSERT_EQ(bead.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, c.w, c.h, 1, 1, Z,
                                     [&](SeqImageOnDisk* s) {
                                         auto* p = static_cast<uint16_t*>(s->rawDataPtr(0, 0, Z / 2));
                                         p[(c.h / 2) * c.w + c.w / 2] = 1000;
                                         return statusT(0);
                                     },
                                     nullptr, 0),
                  0);
        bead.pixelSizeUm = 0.1f;
        bead.dispLut[0].dispMin = 0;
        bead.curDispRecord = &bead.dispLut[0];
        bead.timeStamps.assign(1, 0);
        SeqImageOnDisk* result = nullptr;
        ASSERT_EQ(deconvolution3DWithPsfRun(img, bead, 0, Z, 0.0, &result), 0) << c.roi.o.x;
        std::unique_ptr<SeqImageOnDisk> kept(result);
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result->frameCount, Z);
        ASSERT_EQ(result->pixelsPerFrame(), int64_t(c.expected.size())) << c.roi.o.x;
        for (int z = 0; z < Z; ++z) {
            const auto* px = static_cast<const float*>(result->rawDataPtr(z, 0, 0));
            ASSERT_NE(px, nullptr);
            for (size_t i = 0; i < c.expected.size(); ++i)
                EXPECT_NEAR(px[i], c.expected[i] + 20 * z, 0.05)
                    << "ROI at x " << c.roi.o.x << ", slice " << z << ", pixel " << i;
        }
    }
}
