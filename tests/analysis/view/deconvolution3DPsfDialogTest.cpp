// The measured-PSF deconvolution dialog: the candidates offered, the slice block it reads and
// remembers, and the result window.
#include "analysis/Deconvolution3DPsf.h"
#include "analysis/view/Deconvolution3DPsfDialog.h"
#include "sequence/core/SeqImageOffline.h"
#include "ui/dialogT.h"
#include "tests/sequence/core/imageWindowSpy.h"

#include <QComboBox>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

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
