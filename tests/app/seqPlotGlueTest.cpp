// The time-course plots wired into the program: the shared analysis settings are the owner of
// preference record 2207 (written from them, read into them), and a plot window names the image
// window of its sequence.
#include "acquisition/BioImageDialog.h"
#include "sequence/plots/view/SeqFilePlotWindow.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/plots/SeqPlotAnalyze.h"
#include "sequence/plots/SparseImagePlot.h"
#include "sequence/plots/view/SparsePlotWindows.h"
#include "app/seqImageWindowHooks.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "app/prefs/prefRecords.h"
#include "app/seqPlotGlue.h"
#include "fcs/CorrelationParam.h"
#include "fcs/view/CorrelationUIonline.h"
#include "fcs/view/CorrelationWindow.h"
#include "platform/gui/WindowNS.h"
#include "tests/sequence/plots/sparseImageFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

TEST(SeqPlotGlue, analysisSettingsAreRecord2207)
{
    installSeqPlotGlue();
    const SeqPlotAnalyzeParam saved = seqPlotAnalyzeParam();
    PrefRecordRegistry& reg = PrefRecordRegistry::shared();
    ASSERT_TRUE(reg.hasRegisteredOwner(prefrec::kTypeRecord, 2207));
    const prefrec::RecordEntry* entry = prefrec::recordEntry(prefrec::kTypeRecord, 2207);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->size, int(kSeqPlotAnalyzeRecordSize));

    seqPlotAnalyzeParam().baselineRange[1] = 25.0;
    seqPlotAnalyzeParam().slopeOn = true;
    std::vector<uint8_t> block(size_t(entry->size), 0);
    ASSERT_TRUE(reg.owner(prefrec::kTypeRecord, 2207)->fillPrefRecord(prefrec::kTypeRecord, 2207, block));
    std::vector<uint8_t> expected(block.size(), 0);
    writeAnalyzeParamRecord(seqPlotAnalyzeParam(), expected.data());
    EXPECT_EQ(block, expected);

    seqPlotAnalyzeParam() = SeqPlotAnalyzeParam();
    reg.owner(prefrec::kTypeRecord, 2207)->takePrefRecord(prefrec::kTypeRecord, 2207, block);
    EXPECT_EQ(seqPlotAnalyzeParam().baselineRange[1], 25.0);
    EXPECT_TRUE(seqPlotAnalyzeParam().slopeOn);
    // A sequence without an image window has none to name.
    ASSERT_TRUE(bool(SeqPlotWindowT::hooks().imageWindow));
    EXPECT_EQ(SeqPlotWindowT::hooks().imageWindow(nullptr), nullptr);
    seqPlotAnalyzeParam() = saved;
}

// The image window layer gives the sparse-pixel and file plots their own windows through the
// plot-window makers every plot kind uses.
TEST(SeqPlotGlue, sparseAndFilePlotsGetTheirWindows)
{
    installSeqImageWindowHooks();
    SeqImageOffline img(1);
    SparseImagePlot sparse(&img);
    SeqFilePlot file;
    const SeqPlotWindowMaker makeSparse = seqPlotWindowMaker(SparseImagePlot::kKind);
    const SeqPlotWindowMaker makeFile = seqPlotWindowMaker(SeqFilePlot::kKind);
    ASSERT_TRUE(makeSparse);
    ASSERT_TRUE(makeFile);
    std::unique_ptr<SeqPlotWindowT> a = makeSparse(&sparse, &img);
    std::unique_ptr<SeqPlotWindowT> b = makeFile(&file, &img);
    EXPECT_NE(dynamic_cast<SparseImagePlotWindow*>(a.get()), nullptr);
    EXPECT_NE(dynamic_cast<SeqFilePlotWindow*>(b.get()), nullptr);
    EXPECT_EQ(b->plot(), &file);
    a.reset();
    b.reset();
    SeqImage::hooks() = SeqImage::Hooks();
}

// An image with the correlation bit: the sparse-pixel plot's window that the program makes opens
// the correlation window of the pixel courses, and below it the fit panel and browser of their
// curves (a row a pixel, copies of the plot's curves); it goes with the plot's window.
TEST(SeqPlotGlue, sparsePlotsCorrelationWindowBringsTheFitsWindowOfItsCurves)
{
    // The correlation window writes its panel, the fit range of these curves' lags included, into
    // the global settings every later analysis starts from: they are given back at the end, or an
    // A/D record's correlation run after this test fits only over these lags and fails.
    struct KeepCorrelationSettings {
        const CorrelationParam saved = correlationParam();
        ~KeepCorrelationSettings() { correlationParam() = saved; }
    } keepSettings;
    installSeqImageWindowHooks();
    sparsefix::KernelSparseImage img(2, 1, 40);
    for (int64_t i = 0; i < 40; ++i) {
        img.set(i, 0, 0, float(10 + i % 3));
        img.set(i, 0, 1, float(5 + i % 2));
    }
    img.stored.sparseParam |= 0x20;
    SparseImagePlot sparse(&img);
    const SeqPlotWindowMaker make = seqPlotWindowMaker(SparseImagePlot::kKind);
    ASSERT_TRUE(make);
    std::unique_ptr<SeqPlotWindowT> made = make(&sparse, &img);
    auto* win = dynamic_cast<SparseImagePlotWindow*>(made.get());
    ASSERT_NE(win, nullptr);
    ASSERT_EQ(win->openWindow(true), 0);
    qv::CorrelationUIonline* cw = win->correlationWindowOpen();
    ASSERT_NE(cw, nullptr);
    qv::LiveCorrelationCurvesWindow* fits = cw->curvesWindow();
    ASSERT_NE(fits, nullptr);
    ASSERT_NE(fits->window(), nullptr);
    EXPECT_EQ(fits->window()->parentWindowNS(), cw->window());
    const qv::Correlation& curves = sparse.correlation().curves;
    ASSERT_EQ(curves.points.size(), 2u);
    ASSERT_EQ(fits->doc->points.size(), 2u);
    for (size_t p = 0; p < 2; ++p) {
        EXPECT_FALSE(curves.points[p]->units.at(0)->g.empty());
        EXPECT_EQ(fits->doc->points[p]->units.at(0)->g, curves.points[p]->units[0]->g);
        EXPECT_EQ(fits->sourcePointIndex(int64_t(p)), int64_t(p));
    }
    EXPECT_EQ(fits->browser.root->children().size(), 2);
    // It is the curves' browser: the curve chosen there is the one the plot shows, and the
    // spike-timing mode of the correlation window is its mode too.
    listT<unsigned long> second(0, 1);
    second.resize(1, false);
    *second.elementAt(0) = fits->browser.root->children().at(1)->itemID();
    fits->browser.selectItems(second, 1);
    EXPECT_EQ(sparse.correlation().selectedRows, std::vector<int32_t>{1});
    EXPECT_FALSE(sparse.isUnitShown(0, 0));
    EXPECT_TRUE(sparse.isUnitShown(1, 0));
    cw->setInt(qv::CorrelationUIonline::kTagMode, CorrelationSeqPlot::kModeSpikeTiming);
    EXPECT_TRUE(fits->isSpikeModeOn());
    made.reset();
    EXPECT_TRUE(qv::ExtractedCorrelationWindow::openWindows().empty());
    SeqImage::hooks() = SeqImage::Hooks();
}

// A camera sequence's points: with F2 values (a two-wavelength run) the plot shows the ratio
// by the image's ratio settings; with the camera's rescaling switch on a point outside the value
// range shown refits the range to the values shown, with it off the range stays.
TEST(SeqPlotGlue, cameraFilePlotShowsF2AndRescalesWithItsSwitch)
{
    installSeqImageWindowHooks();
    for (const bool rescale : {true, false}) {
        SCOPED_TRACE(rescale);
        BioImageDialog::SeqImageT camera;
        camera.stored.firstF2 = true;   // F2 frames: two wavelengths
        camera.ratio.ratioMode = 4;     // F1 / F2
        camera.isFilePlotAutoGain = rescale;
        const auto& sink = BioImageDialog::SeqImageT::filePlotSink();
        ASSERT_TRUE(sink);
        ASSERT_EQ(sink(camera, 100.0, {5.0f}, {6.0f}), 0);
        SeqImagePlotEntry* entry = camera.filePlot();
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->openWindow(false), 0);
        SeqFilePlot* plot = nullptr;
        for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(&camera))
            if (auto* f = dynamic_cast<SeqFilePlotWindow*>(w))
                plot = f->filePlot();
        ASSERT_NE(plot, nullptr);
        EXPECT_TRUE(plot->holdsSecondChannel());
        EXPECT_TRUE(plot->showsRatio());
        EXPECT_FLOAT_EQ(plot->value(0, 0, 0), 5.0f / 6.0f);
        plot->setYRange(0, 10);
        ASSERT_EQ(sink(camera, 101.0, {7.0f}, {8.0f}), 0);   // inside: the range stays
        EXPECT_EQ(plot->yRange(), (std::pair<double, double>{0, 10}));
        ASSERT_EQ(sink(camera, 102.0, {40.0f}, {2.0f}), 0);   // a ratio of 20
        if (rescale)
            EXPECT_EQ(plot->yRange(), (std::pair<double, double>{double(5.0f / 6.0f), 20}));
        else
            EXPECT_EQ(plot->yRange(), (std::pair<double, double>{0, 10}));
        entry->closeWindow();
        camera.releasePlots();
    }
    BioImageDialog::SeqImageT::filePlotSink() = nullptr;
    SeqImage::hooks() = SeqImage::Hooks();
}

// A camera run's point reaches its image's file plot: times from the first point's record time
// in ms, the ROI values of both channels (zeros without F2), the window's plot showing them.
TEST(SeqPlotGlue, cameraRunPointsJoinTheImagesFilePlot)
{
    installSeqImageWindowHooks();
    SeqImageOffline img(1);
    const auto& sink = BioImageDialog::SeqImageT::filePlotSink();
    ASSERT_TRUE(sink);
    EXPECT_EQ(sink(img, 1000.0, {5.0f, 6.0f}, {}), 0);
    EXPECT_EQ(sink(img, 1002.0, {7.0f, 8.0f}, {1.0f, 2.0f}), 0);
    SeqImagePlotEntry* entry = img.filePlot();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->hasData());
    ASSERT_EQ(entry->openWindow(false), 0);
    SeqFilePlot* plot = nullptr;
    for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(&img))
        if (auto* f = dynamic_cast<SeqFilePlotWindow*>(w))
            plot = f->filePlot();
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->points.size(), 2u);
    EXPECT_DOUBLE_EQ(plot->baseTime, 1000.0);
    EXPECT_DOUBLE_EQ(plot->points[0].timeMs, 0.0);
    EXPECT_DOUBLE_EQ(plot->points[1].timeMs, 2000.0);
    EXPECT_EQ(plot->roiCount, 2);
    EXPECT_FLOAT_EQ(plot->points[0].raw1[1], 6.0f);
    EXPECT_FLOAT_EQ(plot->points[0].raw2[0], 0.0f);
    EXPECT_FLOAT_EQ(plot->points[1].raw1[0], 7.0f);
    EXPECT_FLOAT_EQ(plot->points[1].raw2[1], 2.0f);
    entry->closeWindow();
    img.releasePlots();
    BioImageDialog::SeqImageT::filePlotSink() = nullptr;
    SeqImage::hooks() = SeqImage::Hooks();
}
