// The Gaussian-PSF deconvolution dialog: units and calibrations, the preferences it keeps, the
// refusal of zero widths and the result window.
#include "analysis/view/Deconvolution3DDialog.h"
#include "analysis/Deconvolution3DWorker.h"
#include "sequence/core/SeqImageOffline.h"
#include "ui/dialogT.h"
#include "tests/sequence/core/imageWindowSpy.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

const char* const kDeconvTestKeys[] = {"DialogDeconvolution3Dclarity_sigma", "DialogDeconvolution3Dclarity_sigmaZ",
                                       "DialogDeconvolution3Dclarity_iter", "DialogDeconvolution3Dclarity_fpdata"};

class Deconvolution3DDialogTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        for (const char* k : kDeconvTestKeys)
            Pref(k).setValue(QVariant());
    }
};

std::unique_ptr<SeqImageOffline> deconvDialogImage(int pixelType, float pixelUm, float zUm, int zCount)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), pixelType, 8, 8, 1, 1, zCount,
                                 [&](SeqImageOnDisk* s) {
                                     for (int z = 0; z < zCount; ++z)
                                         std::memset(s->rawDataPtr(0, 0, z), 30, 64 * SeqImageOnDisk::bytesPerPixel(pixelType));
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    img->pixelSizeUm = pixelUm;
    img->stored.zIntervalUm = zUm;
    img->timeStamps.assign(1, 0);
    return img;
}

} // namespace

TEST(Deconvolution3DWidths, MicrometresBecomePixelsAndSlices)
{
    auto img = deconvDialogImage(BioImage::kPixelU8, 0.1f, 0.5f, 3);
    img->binning = vec2<int>(2, 2);
    double px = 0, pz = 0;
    deconvolutionWidthsInPixels(*img, 0.4, 1.0, &px, &pz);
    EXPECT_NEAR(px, 2.0, 1e-6);
    EXPECT_NEAR(pz, 2.0, 1e-6);
    // Uncalibrated: the widths are pixels and slices as typed.
    auto raw = deconvDialogImage(BioImage::kPixelU8, 0, 0, 3);
    deconvolutionWidthsInPixels(*raw, 1.5, 2.5, &px, &pz);
    EXPECT_DOUBLE_EQ(px, 1.5);
    EXPECT_DOUBLE_EQ(pz, 2.5);
}

TEST_F(Deconvolution3DDialogTest, LabelsCancelZeroWidthsAndOk)
{
    ImageWindowSpy spy;
    auto raw = deconvDialogImage(BioImage::kPixelS16, 0, 0, 3);
    QString unit, pixel;
    EXPECT_EQ(deconvolution3DclarityWith(*raw,
                                         [&](dialogT& d) {
                                             unit = d.getString(8);
                                             pixel = d.getString(20);
                                             return int64_t(2);
                                         }),
              257);
    EXPECT_EQ(unit, QStringLiteral("[pixel]"));
    EXPECT_EQ(pixel, QStringLiteral("-"));
    // The first run's widths of 0 are refused, not turned into a NaN image.
    EXPECT_EQ(deconvolution3DclarityWith(*raw, [](dialogT&) { return int64_t(1); }), 266);
    EXPECT_TRUE(spy.opened.empty());

    auto cal = deconvDialogImage(BioImage::kPixelS16, 0.2f, 0.5f, 3);
    SeqImageOnDisk* result = nullptr;
    const statusT st = deconvolution3DclarityWith(*cal,
                                                  [&](dialogT& d) {
                                                      unit = d.getString(9);
                                                      d.setString(3, QStringLiteral("0.3"));
                                                      d.setString(4, QStringLiteral("0.8"));
                                                      d.setString(5, QStringLiteral("2"));
                                                      return int64_t(1);
                                                  },
                                                  &result);
    std::unique_ptr<SeqImageOnDisk> kept(result);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(unit, QStringLiteral("[µm]"));
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(spy.opened.size(), 1u);
    EXPECT_EQ(result->windowTitle, "deconvolved");
    EXPECT_EQ(result->pixelType, BioImage::kPixelU16); // signed 16-bit stored unsigned
    EXPECT_EQ(result->zCount, 3);
    EXPECT_NEAR(Pref("DialogDeconvolution3Dclarity_sigma").floatValue(0), 0.3f, 1e-6);
    EXPECT_EQ(Pref("DialogDeconvolution3Dclarity_iter").intValue(0), 2);
    // The run goes on in the background: the window is there at once, its pixels come later.
    ASSERT_TRUE(qvRunMainQueueUntil([] { return deconvolutionRunsActive() == 0; },
                                    dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC)));
    // A flat stack stays near flat inside (the margins take some of the edge flux).
    const auto* px = static_cast<const uint16_t*>(result->rawDataPtr(0, 0, 1));
    ASSERT_NE(px, nullptr);
    EXPECT_GT(px[27], 0);
}
