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

#include <QStringList>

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

// The first run offered PSF widths of 0 and 0 iterations, which cannot run: it offers a PSF of one
// pixel and one slice in the units it shows, and ten iterations; what the user set is offered
// again after.
TEST_F(Deconvolution3DDialogTest, RegressionTheFirstRunOffersValuesThatRun)
{
    struct Case {
        float pixelUm, zUm;
        int binning;
        const char *sigma, *sigmaZ;
    } cases[] = {{0, 0, 1, "1", "1"}, {0.2f, 0.5f, 1, "0.2", "0.5"}, {0.1f, 0, 2, "0.2", "1"}};
    for (const Case& c : cases) {
        auto img = deconvDialogImage(BioImage::kPixelU16, c.pixelUm, c.zUm, 3);
        img->binning = vec2<int>(c.binning, c.binning);
        QString shown[3];
        EXPECT_EQ(deconvolution3DclarityWith(*img,
                                             [&](dialogT& d) {
                                                 for (int k = 0; k < 3; ++k)
                                                     shown[k] = d.getString(3 + k);
                                                 return int64_t(2);
                                             }),
                  257);
        EXPECT_EQ(shown[0], QString::fromLatin1(c.sigma)) << c.pixelUm;
        EXPECT_EQ(shown[1], QString::fromLatin1(c.sigmaZ)) << c.zUm;
        EXPECT_EQ(shown[2], QStringLiteral("10"));
        // in pixels: one pixel and one slice
        double px = 0, pz = 0;
        deconvolutionWidthsInPixels(*img, shown[0].toDouble(), shown[1].toDouble(), &px, &pz);
        EXPECT_NEAR(px, 1.0, 1e-6) << c.pixelUm;
        EXPECT_NEAR(pz, 1.0, 1e-6) << c.zUm;
    }
    Pref("DialogDeconvolution3Dclarity_sigma").setValue(QVariant(2.5f));
    Pref("DialogDeconvolution3Dclarity_iter").setValue(QVariant(4));
    const DeconvolutionOffer kept = deconvolutionOffer(*deconvDialogImage(BioImage::kPixelU16, 0, 0, 3));
    EXPECT_DOUBLE_EQ(kept.sigma, 2.5);
    EXPECT_DOUBLE_EQ(kept.sigmaZ, 1.0);
    EXPECT_EQ(kept.iterations, 4);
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
    // Widths of 0, and no iteration, are refused, not turned into a NaN or black image.
    for (const char* typed : {"0 1 10", "1 0 10", "1 1 0"}) {
        const QStringList v = QString::fromLatin1(typed).split(QLatin1Char(' '));
        EXPECT_EQ(deconvolution3DclarityWith(*raw,
                                             [&](dialogT& d) {
                                                 for (int k = 0; k < 3; ++k)
                                                     d.setString(3 + k, v[k]);
                                                 return int64_t(1);
                                             }),
                  266)
            << typed;
    }
    EXPECT_TRUE(spy.opened.empty());
    clear();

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
