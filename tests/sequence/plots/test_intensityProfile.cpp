// The line intensity profile: band sampling along a line (against analytic values and scipy's
// bilinear interpolation), the profile's length and unit, the dendrite fit of the profile plot,
// and loading one curve per channel from an image.
#include "sequence/plots/IntensityProfile.h"

#include "sequence/core/SeqImageOffline.h"
#include "image/core/displayModes.h"
#include "plot/graphAxis.h"
#include "core/pref.h"
#include "tests/support/pythonPeer.h"
#include "plot/structureProfileModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

namespace {

TEST(ProfileSamples, HorizontalLineSamplesEachPixelButTheEnd)
{
    const ProfileLine line{{3, 4}, {13, 4}};
    EXPECT_EQ(profileSampleCount(line), 10);
    std::vector<double> v = profileSamples(line, 1, {0, 0}, 40, 20, [](int64_t x, int64_t y) { return double(100 * y + x); });
    ASSERT_EQ(v.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_DOUBLE_EQ(v[size_t(i)], 400.0 + 3 + i) << i;
    EXPECT_EQ(profileSampleCount({{2, 2}, {2.5, 2.9}}), 0);
    EXPECT_TRUE(profileSamples({{2, 2}, {2.5, 2.9}}, 1, {0, 0}, 10, 10, [](int64_t, int64_t) { return 1.0; }).empty());
}

TEST(ProfileSamples, BandWeightsOfWidthThreeAndFour)
{
    // Rows hold y²: a horizontal line on row 5 averages the rows its band covers.
    auto rows = [](int64_t, int64_t y) { return double(y * y); };
    const ProfileLine line{{2, 5}, {6, 5}};
    const double width3 = (16 + 25 + 36) / 3.0;
    const double width4 = (16 + 25 + 36) / 4.0 + (9 + 49) / 8.0;
    for (double v : profileSamples(line, 3, {0, 0}, 20, 20, rows))
        EXPECT_NEAR(v, width3, 1e-12);
    for (double v : profileSamples(line, 4, {0, 0}, 20, 20, rows))
        EXPECT_NEAR(v, width4, 1e-12);
}

TEST(ProfileSamples, PixelsOutsideTheFrameReadZeroAndTheFrameOriginIsTakenOff)
{
    // The frame starts at (10, 10) in the image; the line runs off its right edge.
    std::vector<double> v = profileSamples({{16, 11}, {20, 11}}, 1, {10, 10}, 8, 4, [](int64_t, int64_t) { return 7.0; });
    EXPECT_EQ(v, (std::vector<double>{7, 7, 0, 0}));
}

TEST(ProfileSamples, DiagonalLineMatchesScipyBilinearInterpolation)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    const int w = 32, h = 24;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> d(0, 4000);
    std::vector<double> img(size_t(w * h));
    for (double& p : img)
        p = d(rng);
    const ProfileLine line{{3.3, 2.7}, {27.9, 19.2}};
    std::vector<double> ours = profileSamples(line, 1, {0, 0}, w, h, [&](int64_t x, int64_t y) { return img[size_t(y * w + x)]; });
    std::ostringstream in;
    in.precision(17);
    for (double p : img)
        in << p << ' ';
    const int64_t n = profileSampleCount(line);
    std::string out;
    std::ostringstream args;
    args << "-c \"import sys,numpy as np;from scipy.ndimage import map_coordinates as m;"
         << "a=np.array(sys.stdin.read().split(),float).reshape(" << h << "," << w << ");n=" << n << ";"
         << "i=np.arange(n);x=3.3+i*(27.9-3.3)/n;y=2.7+i*(19.2-2.7)/n;"
         << "print(' '.join(repr(v) for v in m(a,[y,x],order=1)))\"";
    ASSERT_TRUE(runPython(args.str(), in.str(), &out));
    std::istringstream ref(out);
    for (int64_t i = 0; i < n; ++i) {
        double r = 0;
        ASSERT_TRUE(ref >> r);
        EXPECT_NEAR(ours[size_t(i)], r, 1e-9) << i;
    }
}

TEST(ProfileLength, UnitsAndBinning)
{
    QString unit;
    EXPECT_DOUBLE_EQ(profileLength({{0, 0}, {100, 0}}, {2, 2}, 0.5, &unit), 100.0);
    EXPECT_EQ(unit, "µm");
    EXPECT_DOUBLE_EQ(profileLength({{0, 0}, {3, 4}}, {1, 1}, 0, &unit), 5.0);
    EXPECT_EQ(unit, "pix");
}

// A profile plot holding y over the given x positions, placed on an x axis that maps its
// indices onto those positions.
struct DendriteGraph {
    graph::Graph g{nullptr};
    IntensityPlot* plot;
    explicit DendriteGraph(const std::vector<double>& y, double span)
    {
        g.deleteAllPlots();
        plot = new IntensityPlot(&g);
        g.appendPlot(plot);
        std::vector<double> copy = y;
        plot->addData(arrayT<double>(copy.data(), int64_t(copy.size())));
        graph::Axis* x = plot->xAxis;
        x->indexOrigin = 0;
        x->indexCount = int64_t(y.size()) - 1;
        x->valueOrigin = 0;
        x->valueSpan = span;
        x->setRange(0, span);
    }
};

TEST(DendriteFit, RecoversTheSectionOfASyntheticProfile)
{
    Pref("fitToAStructureModel_Rxy").setValue(0.4);
    Pref("fitToAStructureModel_S").setValue(3.0);
    Pref("fitToAStructureModel_back").setValue(20.0);
    const StructureProfileSettings st{0.4, 3.0, 20.0};
    std::vector<double> y;
    for (int i = 0; i < 41; ++i)
        y.push_back(structureProfileValue(2.5, 0.9, 4.2, i * 0.2, st));
    DendriteGraph dg(y, 8.0);
    IntensityPlot::dendriteDialog() = nullptr;
    dg.plot->setFitType(IntensityPlot::kDendriteFit);
    ASSERT_EQ(dg.plot->fitType, IntensityPlot::kDendriteFit);
    ASSERT_TRUE(dg.plot->fitDone) << dg.plot->fitText().toStdString();
    EXPECT_NEAR(dg.plot->theta, 2.5, 1e-3);
    EXPECT_NEAR(std::abs(dg.plot->R), 0.9, 1e-3);
    EXPECT_NEAR(dg.plot->y0, 4.2, 1e-4);
    EXPECT_EQ(dg.plot->fitText(), QString::asprintf("θ: %.3g, R: %.2f, y0: %.2f", dg.plot->theta, dg.plot->R, dg.plot->y0));

    heapT<double> xs;
    xs.resize(1);
    xs.data()[0] = 4.2;
    refsT<heapT<double>> curves;
    ASSERT_EQ(dg.plot->evaluateFit(0, xs, curves), 0);
    EXPECT_NEAR(curves.elementAt(0)->data()[0], y[21], 1e-3);

    // Another fit type takes the dendrite curve away.
    dg.plot->setFitType(1);
    EXPECT_FALSE(dg.plot->fitDone);
    EXPECT_FALSE(dg.plot->isFitValid(0) && dg.plot->fitType == IntensityPlot::kDendriteFit);
}

TEST(DendriteFit, DefaultPointSpreadFunctionFails)
{
    Pref("fitToAStructureModel_Rxy").setValue(QVariant());
    Pref("fitToAStructureModel_S").setValue(QVariant());
    Pref("fitToAStructureModel_back").setValue(QVariant());
    DendriteGraph dg({1, 3, 9, 3, 1}, 4.0);
    IntensityPlot::dendriteDialog() = nullptr;
    dg.plot->setFitType(IntensityPlot::kDendriteFit);
    EXPECT_EQ(dg.plot->fitText(), "fit error");
    EXPECT_EQ(Pref("fitToAStructureModel_S").doubleValue(0), 3.0);   // written with its default
}

TEST(DendriteFit, CancelledDialogKeepsTheFitTypeAndEachPlotKeepsItsOwnSettings)
{
    DendriteGraph dg({1, 3, 9, 3, 1}, 4.0);
    IntensityPlot::dendriteDialog() = [](IntensityPlot*) { return false; };
    dg.plot->setFitType(IntensityPlot::kDendriteFit);
    EXPECT_EQ(dg.plot->fitType, 0);

    Pref("fitToAStructureModel_Rxy").setValue(0.7);
    IntensityPlot::dendriteDialog() = [](IntensityPlot*) { return true; };
    dg.plot->setFitType(IntensityPlot::kDendriteFit);
    Pref("fitToAStructureModel_Rxy").setValue(1.5);
    DendriteGraph other({1, 3, 9, 3, 1}, 4.0);
    other.plot->setFitType(IntensityPlot::kDendriteFit);
    EXPECT_EQ(dg.plot->Rxy, 0.7);
    EXPECT_EQ(other.plot->Rxy, 1.5);
    IntensityPlot::dendriteDialog() = nullptr;
}

// Regression: opening the dialog copied the preferences into the plot before the dialog ran, so
// a cancelled dialog on a fitted plot took the settings another plot's dialog had left in the
// preferences, and the next refit (a dragged line) used them.
TEST(DendriteFit, RegressionCancelledDialogKeepsThePlotsOwnSettingsForTheNextRefit)
{
    Pref("fitToAStructureModel_Rxy").setValue(0.4);
    Pref("fitToAStructureModel_S").setValue(3.0);
    Pref("fitToAStructureModel_back").setValue(20.0);
    const StructureProfileSettings st{0.4, 3.0, 20.0};
    std::vector<double> y;
    for (int i = 0; i < 41; ++i)
        y.push_back(structureProfileValue(2.5, 0.9, 4.2, i * 0.2, st));
    DendriteGraph dg(y, 8.0);
    IntensityPlot::dendriteDialog() = [](IntensityPlot*) { return true; };
    dg.plot->setFitType(IntensityPlot::kDendriteFit);
    ASSERT_TRUE(dg.plot->fitDone);

    // Another channel's dialog leaves other settings in the preferences.
    Pref("fitToAStructureModel_Rxy").setValue(0.0);
    Pref("fitToAStructureModel_back").setValue(0.0);
    IntensityPlot::dendriteDialog() = [](IntensityPlot*) { return false; };
    dg.plot->setFitType(IntensityPlot::kDendriteFit);
    EXPECT_EQ(dg.plot->fitType, IntensityPlot::kDendriteFit);
    EXPECT_EQ(dg.plot->Rxy, 0.4);
    EXPECT_EQ(dg.plot->back, 20.0);
    dg.plot->fit();   // what a dragged line asks for
    EXPECT_TRUE(dg.plot->fitDone) << dg.plot->fitText().toStdString();
    EXPECT_NEAR(dg.plot->theta, 2.5, 1e-3);
    IntensityPlot::dendriteDialog() = nullptr;
}

TEST(DendriteFit, MenuItemFollowsNone)
{
    DendriteGraph dg({1, 2, 3}, 2.0);
    graph::MenuSpec menu, sub;
    dg.plot->fitMenu(&menu, &sub);
    ASSERT_GE(sub.size(), 2u);
    EXPECT_EQ(sub[0].tag, 0);
    EXPECT_EQ(sub[1].tag, IntensityPlot::kDendriteFit);
    EXPECT_EQ(sub[1].title, "dendrite shape");
    EXPECT_EQ(sub[1].action, "plotMenu:");
}

TEST(IntensityProfileLoad, OneCalibratedCurvePerChannel)
{
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 20, 10, 2, 1, 1,
                                [](SeqImageOnDisk* im) {
                                    for (int c = 0; c < 2; ++c) {
                                        auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, c, 0));
                                        for (int i = 0; i < 200; ++i)
                                            p[i] = uint16_t((c + 1) * (i % 20));
                                    }
                                    return statusT(0);
                                },
                                nullptr, 0),
              0);
    img.pixelSizeUm = 0;
    graph::Graph g(nullptr);
    ASSERT_TRUE(loadIntensityProfile(g, &img, {{2, 3}, {12, 3}}, 1));
    ASSERT_EQ(g.plots.count(), img.channelCountForMode(0, img.getDispMode()));
    auto* first = dynamic_cast<IntensityPlot*>(g.plots.elementAt(0));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->yData.count(), 1);
    EXPECT_EQ(first->yData.elementAt(0)->count(), 10);
    EXPECT_DOUBLE_EQ(first->yValue(0, 4), 6.0);
    EXPECT_EQ(first->xAxis->unit.text, "pix");
    EXPECT_DOUBLE_EQ(first->xAxis->valueSpan, 10.0);
    if (g.plots.count() >= 2) {
        EXPECT_FALSE(g.plots.elementAt(1)->yAxis->lowSide);
        EXPECT_DOUBLE_EQ(dynamic_cast<IntensityPlot*>(g.plots.elementAt(1))->yValue(0, 4), 12.0);
    }
    EXPECT_FALSE(loadIntensityProfile(g, nullptr, {{2, 3}, {12, 3}}, 1));
}

// Merge with the second of three channels switched off: the profile leaves that channel out and
// keeps two curves, the first and the third channel's, each with its pixels along the line and
// its own display range; the second curve's axis stands at the right.
TEST(IntensityProfileLoad, RegressionMergeLeavesOutAChannelSwitchedOff)
{
    constexpr int kW = 20, kH = 10;
    // Channel c's value at (x, y), distinct for every channel and column.
    auto pixel = [](int c, int x, int y) { return uint16_t(1000 * (c + 1) + 37 * x * (c + 1) + y); };
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, kW, kH, 3, 1, 1,
                                [&](SeqImageOnDisk* im) {
                                    for (int c = 0; c < 3; ++c) {
                                        auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, c, 0));
                                        for (int y = 0; y < kH; ++y)
                                            for (int x = 0; x < kW; ++x)
                                                p[y * kW + x] = pixel(c, x, y);
                                    }
                                    return statusT(0);
                                },
                                nullptr, 0),
              0);
    img.pixelSizeUm = 0;
    for (int c = 0; c < 3; ++c) {
        img.dispLut[c].dispMin = 10.0 * (c + 1);
        img.dispLut[c].dispMax = 5000.0 + 100 * c;
    }
    ASSERT_EQ(img.switchDispMode(5), 0);
    ASSERT_EQ(img.getDispMode(), 5);
    ASSERT_EQ(img.channelCountForMode(0, 5), 3);
    img.channelVisible[1] = 0;

    graph::Graph g(nullptr);
    // A horizontal line on row 4 from column 3: ten samples on the pixels of columns 3 ... 12.
    ASSERT_TRUE(loadIntensityProfile(g, &img, {{3, 4}, {13, 4}}, 1));
    ASSERT_EQ(g.plots.count(), 2);
    const int shown[2] = {0, 2};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        auto* plot = dynamic_cast<IntensityPlot*>(g.plots.elementAt(k));
        ASSERT_NE(plot, nullptr);
        ASSERT_EQ(plot->yData.count(), 1);
        ASSERT_EQ(plot->yData.elementAt(0)->count(), 10);
        for (int i = 0; i < 10; ++i)
            EXPECT_DOUBLE_EQ(plot->yValue(0, i), double(pixel(shown[k], 3 + i, 4))) << i;
        EXPECT_DOUBLE_EQ(plot->yAxis->start, img.dispLut[shown[k]].dispMin);
        EXPECT_DOUBLE_EQ(plot->yAxis->start + plot->yAxis->length, img.dispLut[shown[k]].dispMax);
    }
    EXPECT_FALSE(g.plots.elementAt(1)->yAxis->lowSide);

    // Switched on again, the channel is back as the middle curve.
    img.channelVisible[1] = 1;
    ASSERT_TRUE(loadIntensityProfile(g, &img, {{3, 4}, {13, 4}}, 1));
    ASSERT_EQ(g.plots.count(), 3);
    EXPECT_DOUBLE_EQ(dynamic_cast<IntensityPlot*>(g.plots.elementAt(1))->yValue(0, 0), double(pixel(1, 3, 4)));
    EXPECT_DOUBLE_EQ(dynamic_cast<IntensityPlot*>(g.plots.elementAt(2))->yValue(0, 9), double(pixel(2, 12, 4)));
}

} // namespace

// Regression: the fit ran on the main thread without an iteration limit (the limit 0 means none
// to the solver), so a profile that never settles hung the program. A fit stopped by the limit
// is a fit error; the same profile fits within the default limit.
TEST(DendriteFit, RegressionIterationsAreCappedOnTheMainThread)
{
    Pref("fitToAStructureModel_Rxy").setValue(0.4);
    Pref("fitToAStructureModel_S").setValue(3.0);
    Pref("fitToAStructureModel_back").setValue(20.0);
    const StructureProfileSettings st{0.4, 3.0, 20.0};
    std::vector<double> y;
    for (int i = 0; i < 41; ++i)
        y.push_back(structureProfileValue(2.5, 0.9, 4.2, i * 0.2, st));
    DendriteGraph dg(y, 8.0);
    IntensityPlot::dendriteDialog() = nullptr;
    const int saved = IntensityPlot::dendriteFitMaxIterations();
    IntensityPlot::dendriteFitMaxIterations() = 1;
    dg.plot->setFitType(IntensityPlot::kDendriteFit);
    EXPECT_FALSE(dg.plot->fitDone);
    EXPECT_EQ(dg.plot->fitText(), "fit error");
    IntensityPlot::dendriteFitMaxIterations() = saved;
    dg.plot->setFitType(1);
    dg.plot->setFitType(IntensityPlot::kDendriteFit);
    EXPECT_TRUE(dg.plot->fitDone);
}

namespace {

// In a ratio display the profile reads the ratio the display shows, not a channel's pixels: with
// channel 1 three times channel 2 at every pixel (both rising along the row), F1 / F2 reads 3
// along the whole line, and the curve's y axis takes the ratio display range.
TEST(IntensityProfileLoad, RatioDisplayProfilesTheRatioShown)
{
    constexpr int kW = 20, kH = 10;
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, kW, kH, 2, 1, 1,
                                [&](SeqImageOnDisk* im) {
                                    for (int c = 0; c < 2; ++c) {
                                        auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, c, 0));
                                        for (int y = 0; y < kH; ++y)
                                            for (int x = 0; x < kW; ++x)
                                                p[y * kW + x] = uint16_t((c == 0 ? 30 : 10) * (x + y + 1));
                                    }
                                    return statusT(0);
                                },
                                nullptr, 0),
              0);
    img.pixelSizeUm = 0;
    img.ratio.ratioMode = 4;   // F1 / F2
    ASSERT_EQ(img.setDispMode(dispModes::kRatio), 0);
    DispLutRecord* record = img.dispModeLutRecord(0, dispModes::kRatio);
    ASSERT_NE(record, nullptr);
    record->dispMin = 0.5;
    record->dispMax = 4.5;

    graph::Graph g(nullptr);
    ASSERT_TRUE(loadIntensityProfile(g, &img, {{2, 3}, {12, 3}}, 1));
    ASSERT_GE(g.plots.count(), 1);
    auto* plot = dynamic_cast<IntensityPlot*>(g.plots.elementAt(0));
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->yData.elementAt(0)->count(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(plot->yValue(0, i), 3.0, 1e-6) << i;
    EXPECT_DOUBLE_EQ(plot->yAxis->start, 0.5);
    EXPECT_DOUBLE_EQ(plot->yAxis->start + plot->yAxis->length, 4.5);
}

} // namespace
