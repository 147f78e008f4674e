// The lifetime display of a photon-counting image as the user reaches it: the image written by
// the scanner with its photon arrival times, opened in its window, the ratio dialog's
// "lifetime" choice, the side panel's "Ratio" display mode and its block-length field; each
// shown value against an independent fit of the same photons.
#include "platform/gui/ApplicationNS.h"
#include "app/BioImageWindow.h"
#include "app/measureGlue.h"
#include "analysis/FlimHist.h"
#include "analysis/FlimImage.h"
#include "core/pref.h"
#include "image/core/displayModes.h"
#include "image/formats/NativeImageFile.h"
#include "image/tools/BioImageUtilDlg.h"
#include "image/tools/BioImageUtilDlgFlim.h"
#include "ratio/view/RatioCaParamDialog.h"
#include "sequence/core/SeqImageOffline.h"
#include "ui/messageT.h"
#include "tests/analysis/flimTestData.h"
#include "tests/app/lifetimeImageFile.h"
#include "tests/app/nativeImageWindow.h"
#include "tests/app/whenDialogUp.h"
#include "tests/app/openWindows.h"
#include "tests/support/pythonPeer.h"

#include <QComboBox>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace {


struct LifetimeDisplayTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        installImageFileReaders();
        installMeasureGlue();
        BioImageWindow::install();
        savedBlock = flimFrameBlockLength();
        savedMethod = flimFitMethod();
        flimFitMethod() = 1;
        // The fit range typed in the side panel is kept for the images opened next.
        savedFitMin = Pref(QStringLiteral("FlimFitRangeMin")).value();
        savedFitMax = Pref(QStringLiteral("FlimFitRangeMax")).value();
    }
    void TearDown() override
    {
        flimFrameBlockLength() = savedBlock;
        flimFitMethod() = savedMethod;
        Pref(QStringLiteral("FlimFitRangeMin")).setValue(savedFitMin);
        Pref(QStringLiteral("FlimFitRangeMax")).setValue(savedFitMax);
        BioImageUtilDlg::shared().attach(nullptr);
        closeAllTestWindows();
        flushImageWindowEvents();
        ImageBase::setWindowHooks({});
    }
    static BioImageUtilDlg& panel() { return BioImageUtilDlg::shared(); }
    static void choose(int64_t popUpTag, int64_t itemTag)
    {
        auto* c = qobject_cast<QComboBox*>(panel().viewWithTag(popUpTag));
        ASSERT_NE(c, nullptr);
        const int i = c->findData(QVariant::fromValue<int64_t>(itemTag));
        ASSERT_GE(i, 0) << itemTag;
        c->setCurrentIndex(i);
        Q_EMIT c->activated(i);
    }
    static void type(int64_t tag, int value)
    {
        panel().setInt(tag, value);
        EXPECT_TRUE(panel().action(tag)) << tag;
    }
    int32_t savedBlock = 1, savedMethod = 1;
    QVariant savedFitMin, savedFitMax;
    QTemporaryDir dir;
};

// What the display shows of frame 0 in the current mode, as floats.
std::vector<float> shownValues(SeqImageOnDisk* img)
{
    heapT<float> buf;
    const void* data = nullptr;
    int type = 0;
    EXPECT_EQ(img->getDispModeFrame(&data, &type, buf, 0, 0), 0);
    EXPECT_EQ(type, 6);
    if (!data)
        return {};
    const auto* v = static_cast<const float*>(data);
    return std::vector<float>(v, v + kLtW * kLtH);
}

// Each line "first last width count0 count1 ...": the decay a e^(k x), x in ns from the first
// bin, fitted by scipy's curve_fit from the program's start values; one lifetime a line.
const char* kLtPeer = R"(
import sys, numpy as np
from scipy.optimize import curve_fit
for line in sys.stdin:
    v = line.split()
    if not v: continue
    a, b, w = int(v[0]), int(v[1]), float(v[2])
    y = np.array([float(s) for s in v[3:]])[a:b + 1]
    x = np.arange(len(y)) * w
    try:
        p, _ = curve_fit(lambda x, A, k: A * np.exp(k * x), x, y, p0=[y[0], -1.0 / (w * 100.0)], maxfev=20000)
        print('%.17g' % (-1.0 / p[1]))
    except Exception as e:
        print('0')
        print(e, file=sys.stderr)
)";

// The peer's lifetime of every b x b block of the shown frame, block by block row after row.
std::vector<double> peerBlockLifetimes(SeqImageOnDisk* img, FlimImage* flim, int b)
{
    std::ostringstream in;
    in.precision(17);
    for (int y0 = 0; y0 < kLtH; y0 += b)
        for (int x0 = 0; x0 < kLtW; x0 += b) {
            FlimHist h;
            EXPECT_EQ(flim->histogramOfPixelBlock(*img, y0 * kLtW + x0, h, b, x0, y0, kLtW, kLtH), 0);
            // The window the program fits: from the fit start after the peak on.
            h.fitLifetime(flim->fitLow(), flim->fitHigh(), flim->binWidthNs());
            in << h.fitFirstBin << ' ' << h.fitLastBin << ' ' << flim->binWidthNs();
            for (uint32_t c : h.bins)
                in << ' ' << c;
            in << '\n';
        }
    std::string out;
    EXPECT_TRUE(runPythonScript(kLtPeer, in.str(), "", &out));
    std::vector<double> taus;
    std::istringstream read(out);
    for (double t; read >> t;)
        taus.push_back(t);
    return taus;
}

} // namespace

// The whole path: the file's scanner record gives the bin width; "lifetime" in the ratio dialog
// and "Ratio" in the side panel show a lifetime per pixel; the block-length field pools blocks;
// a new fit start is fitted anew instead of answering the former range's lifetimes.
TEST_F(LifetimeDisplayTest, TheRatioModeShowsTheFittedLifetimeOfEveryBlock)
{
    BioImageWindow* w = openLifetimeImage(dir.filePath(QStringLiteral("flim.dts")));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    FlimImage* flim = flimDataOf(img);
    ASSERT_NE(flim, nullptr);
    EXPECT_DOUBLE_EQ(flim->binWidthNs(), 50.0 / (2 * 4096.0)) << "from the AOD-2P record's TAC range and gain";
    w->activate(true);
    ASSERT_EQ(panel().currentImage(), static_cast<BioImage*>(img));

    whenModalDialogUp<RatioCaParamDialog>([](RatioCaParamDialog* d) {
        d->click(100);   // lifetime
        d->click(1);
    });
    messageT ratioItem{31030, 4037, 0, nullptr};
    EXPECT_EQ(w->doCommand(&ratioItem), 0);
    ASSERT_EQ(img->ratio.ratioMode, 6);
    type(304, 1);
    choose(15, dispModes::kRatio);
    ASSERT_EQ(img->getDispMode(), dispModes::kRatio);

    // Single pixels: each its own fit (300 photons over 4,096 bins fit poorly, so only that
    // they are fitted apart is checked); the pixel without photons shows 0.
    const std::vector<float> single = shownValues(img);
    ASSERT_EQ(single.size(), size_t(kLtW * kLtH));
    EXPECT_EQ(single[3 * kLtW + 3], 0.0f);
    EXPECT_GT(std::count_if(single.begin(), single.end(), [&](float v) { return v != single[1]; }), kLtW * kLtH / 2);

    // Blocks of 4 x 4 from the side panel's field: one value a block, as the peer fits it.
    type(304, 4);
    const std::vector<float> blocks = shownValues(img);
    const std::vector<double> peer4 = peerBlockLifetimes(img, flim, 4);
    ASSERT_EQ(peer4.size(), size_t((kLtW / 4) * (kLtH / 4)));
    for (int y = 0; y < kLtH; ++y)
        for (int x = 0; x < kLtW; ++x) {
            const double expected = peer4[size_t((y / 4) * (kLtW / 4) + x / 4)];
            EXPECT_NEAR(blocks[size_t(y * kLtW + x)], expected, 1e-3 * expected) << x << ", " << y;
            EXPECT_NEAR(blocks[size_t(y * kLtW + x)], x < 8 ? 2.0 : 4.0, x < 8 ? 0.3 : 0.6) << "the decay put in";
        }

    // A later fit start from the side panel: the shown lifetimes follow the new range. (The
    // program's fit stops within 0.1 % of scipy's.)
    type(306, 600);
    ASSERT_EQ(flim->fitLow(), 600);
    const std::vector<float> late = shownValues(img);
    const std::vector<double> peerLate = peerBlockLifetimes(img, flim, 4);
    ASSERT_EQ(peerLate.size(), peer4.size());
    EXPECT_NE(late[0], blocks[0]);
    EXPECT_NEAR(late[0], peerLate[0], 1e-3 * peerLate[0]);
}

// Without lifetime data the lifetime choice is not taken and nothing shows lifetimes.
TEST_F(LifetimeDisplayTest, AnImageWithoutPhotonsKeepsItsRatioMode)
{
    SeqImageOffline seq(1);
    ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, kLtW, kLtH, 1, 1, 1, nullptr, nullptr, 0), 0);
    BioImageWindow* w = openNativeImageInWindow(seq, dir.filePath(QStringLiteral("plain.dts")));
    ASSERT_NE(w, nullptr);
    whenModalDialogUp<RatioCaParamDialog>([](RatioCaParamDialog* d) {
        d->click(100);
        d->click(1);
    });
    messageT ratioItem{31030, 4037, 0, nullptr};
    EXPECT_EQ(w->doCommand(&ratioItem), 0);
    EXPECT_NE(w->image->ratio.ratioMode, 6);
    w->image->ratio.ratioMode = 6;   // as a stored record may carry it
    heapT<float> out;
    EXPECT_EQ(w->image->renderDisplayBuffer(dispModes::kRatio, 0, 0, 0, out, nullptr, nullptr), 256);
}
