// The Gaussian-PSF deconvolution dialog: units and calibrations, the preferences it keeps, the
// refusal of zero widths and the result window.
#include "analysis/view/Deconvolution3DDialog.h"
#include "analysis/Deconvolution3D.h"
#include "analysis/Deconvolution3DWorker.h"
#include "sequence/core/SeqImageOffline.h"
#include "ui/dialogT.h"
#include "tests/sequence/core/imageWindowSpy.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/WindowNS.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>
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

// The settings hang as a sheet on the image's window (it is that window's command), and the
// window takes the mouse again once they have gone.
TEST_F(Deconvolution3DDialogTest, RegressionTheSettingsAreASheetOnTheImageWindow)
{
    WindowNS imageWindow(QRectF(100, 100, 300, 200), WindowNS::Titled);
    imageWindow.makeKeyAndOrderFront();
    auto img = deconvDialogImage(BioImage::kPixelU8, 0, 0, 3);
    bool sheet = false;
    WindowNS* parent = nullptr;
    EXPECT_EQ(deconvolution3DclarityWith(
                  *img,
                  [&](dialogT& d) {
                      sheet = d.window()->isSheet();
                      parent = d.window()->sheetParent();
                      return int64_t(2);
                  },
                  nullptr, &imageWindow),
              257);
    EXPECT_TRUE(sheet);
    EXPECT_EQ(parent, &imageWindow);
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
}

// What the dialog offers first runs and sharpens: three bright cubes on a background, blurred by
// a Gaussian of one pixel and one slice (convolved directly here, edges held), come out of the
// offered run nearer the object than the blurred stack is.
TEST_F(Deconvolution3DDialogTest, TheOfferedValuesSharpenABlurredObject)
{
    constexpr int64_t W = 24, H = 24, Z = 10;
    std::vector<double> object(size_t(W * H * Z), 100.0);
    auto at = [](int64_t x, int64_t y, int64_t z) { return size_t((z * H + y) * W + x); };
    for (const auto& c : {std::array<int64_t, 3>{5, 6, 3}, {15, 14, 5}, {8, 17, 6}})
        for (int64_t z = c[2]; z < c[2] + 2; ++z)
            for (int64_t y = c[1]; y < c[1] + 2; ++y)
                for (int64_t x = c[0]; x < c[0] + 2; ++x)
                    object[at(x, y, z)] = 3000.0;
    // A Gaussian of sigma 1 along each axis in turn, the edge values held beyond the edges.
    std::vector<double> blurred = object;
    const double g[5] = {std::exp(-2.0), std::exp(-0.5), 1.0, std::exp(-0.5), std::exp(-2.0)};
    const double gs = g[0] + g[1] + g[2] + g[3] + g[4];
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<double> out(blurred.size());
        for (int64_t z = 0; z < Z; ++z)
            for (int64_t y = 0; y < H; ++y)
                for (int64_t x = 0; x < W; ++x) {
                    double s = 0;
                    for (int k = -2; k <= 2; ++k) {
                        int64_t p[3] = {x, y, z};
                        const int64_t n[3] = {W, H, Z};
                        p[axis] = std::clamp<int64_t>(p[axis] + k, 0, n[axis] - 1);
                        s += g[k + 2] * blurred[at(p[0], p[1], p[2])];
                    }
                    out[at(x, y, z)] = s / gs;
                }
        blurred = out;
    }
    auto img = deconvDialogImage(BioImage::kPixelFloat, 0, 0, int(Z));
    const DeconvolutionOffer offer = deconvolutionOffer(*img);
    DeconvSourcePlanes src;
    src.w = W;
    src.h = H;
    src.Z = Z;
    src.pixelType = BioImage::kPixelFloat;
    src.bytes.resize(size_t(W * H * Z) * 4);
    for (size_t i = 0; i < blurred.size(); ++i) {
        const float v = float(blurred[i]);
        std::memcpy(src.bytes.data() + 4 * i, &v, 4);
    }
    double sigmaPx = 0, sigmaZpx = 0;
    deconvolutionWidthsInPixels(*img, offer.sigma, offer.sigmaZ, &sigmaPx, &sigmaZpx);
    std::vector<float> result;
    ASSERT_EQ(deconvolvePlanes(src, sigmaPx, sigmaZpx, offer.iterations, BioImage::kPixelFloat,
                               [&](DeconvVolume& v, int) {
                                   result.resize(v.bytes.size() / 4);
                                   std::memcpy(result.data(), v.bytes.data(), v.bytes.size());
                                   return true;
                               }),
              0);
    ASSERT_EQ(result.size(), object.size());
    auto error = [&](auto value) {
        double e = 0, o = 0;
        for (size_t i = 0; i < object.size(); ++i) {
            e += (value(i) - object[i]) * (value(i) - object[i]);
            o += object[i] * object[i];
        }
        return std::sqrt(e / o);
    };
    const double before = error([&](size_t i) { return blurred[i]; });
    const double after = error([&](size_t i) { return double(result[i]); });
    EXPECT_LT(after, 0.8 * before) << "blurred " << before << ", deconvolved " << after;
    EXPECT_GT(*std::max_element(result.begin(), result.end()), *std::max_element(blurred.begin(), blurred.end()));
}
