// The camera panel window and the correlation of a run of selected pixels: a sparse-pixel run
// with the correlation bit opens the correlation window of its stream, which the run feeds while
// the window correlates; the sequence binning fields 11 and 12 and the segment series control.
#include <gtest/gtest.h>

#include "acquisition/view/BioImageDialogWindow.h"
#include "fcs/Correlation.h"
#include "fcs/view/CorrelationUIonline.h"
#include "fcs/view/CorrelationWindow.h"
#include "acquisition/SimulatedCamera.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/MyTextEditWindow.h"
#include "ui/wincNS.h"
#include "ui/messageT.h"
#include "app/prefs/prefRecords.h"
#include "platform/dispatch/qvDispatch.h"
#include "fcs/scanningFcs.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>

namespace {

class CameraCorrelationWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        installCameraPanelWindows();
        p0 = std::make_unique<BioImageDialog>(0);
        p1 = std::make_unique<BioImageDialog>(1);
        p0->seqImage.setBackEnd(&cam);
        p0->seqImage.backupFolder = dir.path();
        p0->seqImageURL = QUrl::fromLocalFile(dir.filePath("pixels.dts"));
        p0->bringToFront(BioImageDialog::Part::Panel);
    }
    void TearDown() override
    {
        p0->seqImage.isSegmentsAutoRun = false;
        qvRunMainQueueUntil([&] { return p0->status == 0; }, dispatch_time(DISPATCH_TIME_NOW, int64_t(20) * NSEC_PER_SEC));
        p1.reset();
        p0.reset();
        BioImageDialog::windowFactory() = nullptr;
        BioImageDialog::confirmAutoSaveDialog() = nullptr;
        PrefRecordRegistry::shared().reset();
    }
    BioImageDialogWindows* sides() const { return static_cast<BioImageDialogWindows*>(p0->window()); }

    // A run of P selected pixels over N frames, one channel, 16-bit.
    void setupPixels(int64_t P, int64_t N)
    {
        BioImageDialog::SeqImageT& s = p0->seqImage;
        ASSERT_EQ(s.setGeometry(int32_t(P), 1, 2, 1, N, 1), 0);
        s.stored.sparsePixN = uint32_t(P);
        s.requestedFrameN = N;
        s.setExposureCount(1);
        s.setFrameIntervalCount(2);
        s.correlation->sampleIntervalMs = 2.0;
        s.correlation->corr.points.assign(size_t(P), qv::scanfcs::LagPoint{});
        for (auto& pt : s.correlation->corr.points) {
            pt.channelUnits.resize(1);
            pt.channelUnits[0].setup(0, {1, 2, 4});
        }
    }
    bool runToEnd()
    {
        const int before = p0->seqImage.runsEnded;
        if (p0->seqAcquisitionStart(false) != 0)
            return false;
        return qvRunMainQueueUntil([&] { return p0->seqImage.runsEnded > before && p0->status == 0; },
                                   dispatch_time(DISPATCH_TIME_NOW, int64_t(20) * NSEC_PER_SEC));
    }

    QTemporaryDir dir;
    SimulatedCamera cam;
    std::unique_ptr<BioImageDialog> p0, p1;
};

// With the correlation bit the run opens the window set to correlate; the correlation worker
// feeds every frame to the window's stream and the window redraws from it.
TEST_F(CameraCorrelationWindow, SparsePixelRunWithTheCorrelationBitOpensTheWindow)
{
    constexpr int64_t P = 3, N = 40;
    setupPixels(P, N);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.stored.sparseParam |= BioImageDialog::SeqImageT::kSparseCorrelationBit;
    ASSERT_TRUE(runToEnd());
    qv::CorrelationUIonline* w = sides()->correlationWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isCorrelationOn());
    EXPECT_TRUE(s.correlationOn);
    EXPECT_EQ(&w->stream(), s.correlation.get());
    EXPECT_EQ(w->window()->title(), "CCD sequence correlation");
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return s.displayedCount == N; },
                                    dispatch_time(DISPATCH_TIME_NOW, int64_t(10) * NSEC_PER_SEC)));
    EXPECT_GE(w->plotRebuilds(), 1);
    for (int64_t p = 0; p < P; ++p)
        EXPECT_EQ(s.correlation->corr.points[size_t(p)].channelUnits[0].sampleCount, N) << p;

    // Switched off by the user, the next run sets the same window to correlate again.
    w->setInt(qv::CorrelationUIonline::kTagMode, 1);
    EXPECT_FALSE(s.correlationOn);
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(sides()->correlationWindow(), w);
    EXPECT_TRUE(s.correlationOn);

    // Closed, the run's hook and switch are cleared; the next run opens a new window.
    w->requestClose();
    EXPECT_FALSE(s.correlationOn);
    EXPECT_FALSE(bool(s.correlationPlotsChanged));
    EXPECT_EQ(sides()->correlationWindow(), nullptr);
    ASSERT_TRUE(runToEnd());
    EXPECT_NE(sides()->correlationWindow(), nullptr);
    // The panel goes with its correlation window open: the window goes first (no stream left
    // behind for it to draw).
    p0.reset();
    p0 = std::make_unique<BioImageDialog>(0);
}

// Below the run's correlation window hangs the fit panel and browser of its curves: once the run
// has ended (and the stream rested) they are the stream's curves, a row a pixel; the curves window
// goes with the correlation window, and the next run's window brings it back when it was closed.
TEST_F(CameraCorrelationWindow, TheRunsCurvesReachTheFitsWindowBelowIt)
{
    constexpr int64_t P = 3, N = 200;
    setupPixels(P, N);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.stored.sparseParam |= BioImageDialog::SeqImageT::kSparseCorrelationBit;
    ASSERT_TRUE(runToEnd());
    qv::CorrelationUIonline* w = sides()->correlationWindow();
    ASSERT_NE(w, nullptr);
    qv::LiveCorrelationCurvesWindow* fits = w->curvesWindow();
    ASSERT_NE(fits, nullptr);
    ASSERT_NE(fits->window(), nullptr);
    EXPECT_EQ(fits->window()->parentWindowNS(), w->window());
    EXPECT_EQ(fits->window()->title(), "CCD sequence correlation fits");
    auto allCopied = [&] {
        if (s.displayedCount != N || fits->doc->points.size() != size_t(P))
            return false;
        for (const auto& pt : fits->doc->points)
            if (pt->units.empty() || pt->units[0]->sampleCount != uint64_t(N))
                return false;
        return true;
    };
    ASSERT_TRUE(qvRunMainQueueUntil(allCopied, dispatch_time(DISPATCH_TIME_NOW, int64_t(10) * NSEC_PER_SEC)));
    for (int64_t p = 0; p < P; ++p) {
        const qv::scanfcs::LagUnit& want = s.correlation->corr.points[size_t(p)].channelUnits[0];
        const qv::corr::FcsUnit& got = *fits->doc->points[size_t(p)]->units[0];
        ASSERT_EQ(got.g.size(), want.corrValues.size());
        for (size_t i = 0; i < got.g.size(); ++i) {
            EXPECT_EQ(got.g[i], want.corrValues[i]) << p << " lag " << i;
            EXPECT_DOUBLE_EQ(got.tau[i], 2.0 * want.lagChannels[i].lag);
        }
    }
    EXPECT_EQ(fits->browser.root->children().size(), P);

    // Closed by its close box, the next run's window brings it back.
    fits->requestClose();
    qvDrainMainQueue();
    EXPECT_EQ(w->curvesWindow(), nullptr);
    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(sides()->correlationWindow(), w);
    EXPECT_NE(w->curvesWindow(), nullptr);
    w->requestClose();
    EXPECT_TRUE(qv::ExtractedCorrelationWindow::openWindows().empty());
}

// A run whose stream nobody laid out lays it out itself: a point per selected pixel, the lags the
// plots' correlation takes up to a tenth of the run, a frame interval (2 ms) apart; every frame
// reaches each pixel's curve, as one batch of all its samples gives it.
TEST_F(CameraCorrelationWindow, ARunLaysItsStreamOutForItsPixels)
{
    constexpr int64_t P = 3, N = 200;
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(int32_t(P), 1, 2, 1, N, 1), 0);
    s.stored.sparsePixN = uint32_t(P);
    s.requestedFrameN = N;
    s.setExposureCount(1);
    s.setFrameIntervalCount(2);
    s.stored.sparseParam |= BioImageDialog::SeqImageT::kSparseCorrelationBit;
    ASSERT_TRUE(s.correlation->corr.points.empty());
    ASSERT_TRUE(runToEnd());
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return s.displayedCount == N; },
                                    dispatch_time(DISPATCH_TIME_NOW, int64_t(10) * NSEC_PER_SEC)));
    const std::vector<int32_t> lags = qv::Correlation::lagGrid(2.0, N * 2.0 / 10);
    ASSERT_EQ(s.correlation->pointCount(), P);
    EXPECT_DOUBLE_EQ(s.correlation->sampleIntervalMs, 2.0);
    const auto* data = reinterpret_cast<const uint16_t*>(s.planeBytesAt(0, 0, 0));
    for (int64_t p = 0; p < P; ++p) {
        const qv::scanfcs::LagUnit& got = s.correlation->corr.points[size_t(p)].channelUnits[0];
        EXPECT_EQ(got.sampleCount, N) << p;
        qv::scanfcs::LagUnit direct;
        direct.setup(0, lags);
        qv::scanfcs::correlateUnit<uint16_t>(direct, data + p, nullptr, N, P);
        ASSERT_EQ(got.corrValues.size(), direct.corrValues.size());
        for (size_t k = 0; k < lags.size(); ++k)
            EXPECT_NEAR(got.corrValues[k], direct.corrValues[k], 1e-12) << p << " lag " << lags[k];
    }
}

// With the way to the image's sparse-pixel plot installed, the run correlates into that plot's
// correlation part: its window shows that stream, and the plot's correlation window is told to
// redraw after each step as the panel's is.
TEST_F(CameraCorrelationWindow, ARunFeedsThePlotsCorrelationWhenThereIsOne)
{
    constexpr int64_t P = 2, N = 40;
    setupPixels(P, N);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.stored.sparseParam |= BioImageDialog::SeqImageT::kSparseCorrelationBit;
    qv::scanfcs::ScanningFcsStream plotStream;
    std::function<void()> plotRedraw;
    int plotRedraws = 0;
    plotRedraw = [&] { ++plotRedraws; };
    BioImageDialog::SeqImageT::plotCorrelation() = [&](BioImageDialog::SeqImageT& image) {
        BioImageDialog::SeqImageT::PlotCorrelation pc;
        if (&image == &p0->seqImage) {
            pc.stream = &plotStream;
            pc.plotsChanged = &plotRedraw;
        }
        return pc;
    };
    const bool ran = runToEnd() && qvRunMainQueueUntil([&] { return s.displayedCount == N; },
                                                       dispatch_time(DISPATCH_TIME_NOW, int64_t(10) * NSEC_PER_SEC));
    qv::CorrelationUIonline* w = sides()->correlationWindow();
    const bool onPlotStream = w && &w->stream() == &plotStream;
    BioImageDialog::SeqImageT::plotCorrelation() = nullptr;
    ASSERT_TRUE(ran);
    EXPECT_TRUE(onPlotStream);
    ASSERT_EQ(plotStream.pointCount(), P);
    for (int64_t p = 0; p < P; ++p)
        EXPECT_EQ(plotStream.corr.points[size_t(p)].channelUnits[0].sampleCount, N) << p;
    EXPECT_GE(plotRedraws, 1);
    // The image's own stream was left alone.
    EXPECT_EQ(s.correlation->corr.points[0].channelUnits[0].sampleCount, 0);
}

// Without the bit, or without selected pixels, no window opens and the run does not correlate.
TEST_F(CameraCorrelationWindow, RunsWithoutTheBitOrWithoutPixelsOpenNoWindow)
{
    setupPixels(2, 10);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(sides()->correlationWindow(), nullptr);
    EXPECT_FALSE(s.correlationOn);

    s.stored.sparseParam |= BioImageDialog::SeqImageT::kSparseCorrelationBit;
    ASSERT_EQ(s.setGeometry(8, 4, 2, 1, 10, 1), 0);
    s.stored.sparsePixN = 0;
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(sides()->correlationWindow(), nullptr);
    EXPECT_FALSE(s.correlationOn);
}

// Fields 11 and 12 set the sequence binning (both while x and y are tied) and show it; a line
// scan hides them; a value below 1 is binning 1.
TEST_F(CameraCorrelationWindow, BinningFieldsSetAndShowTheSequenceBinning)
{
    BioImageDialogWindowT* w = sides()->panelWindow();
    BioImageDialog::SeqImageT& s = p0->seqImage;
    auto* fx = qobject_cast<QLineEdit*>(w->viewWithTag(11));
    auto* fy = qobject_cast<QLineEdit*>(w->viewWithTag(12));
    ASSERT_NE(fx, nullptr);
    ASSERT_NE(fy, nullptr);
    struct Case {
        bool tied;
        int tag;
        QString typed;
        int32_t wantX, wantY;
    };
    const Case cases[] = {
        {false, 11, "2", 2, 1},
        {false, 12, "4", 2, 4},
        {true, 11, "3", 3, 3},
        {true, 12, "0", 1, 1},
    };
    for (const Case& c : cases) {
        p0->isBinXEqBinY = c.tied;
        w->setString(c.tag, c.typed);
        EXPECT_TRUE(w->action(c.tag));
        EXPECT_EQ(s.binningX, c.wantX) << c.typed.toStdString();
        EXPECT_EQ(s.binningY, c.wantY) << c.typed.toStdString();
        EXPECT_EQ(fx->text(), QString::number(c.wantX));
        EXPECT_EQ(fy->text(), QString::number(c.wantY));
    }
    // The frame count field sets the run's frames and shows them.
    w->setString(17, "9");
    EXPECT_TRUE(w->action(17));
    EXPECT_EQ(s.requestedFrameN, 9);
    EXPECT_EQ(qobject_cast<QLineEdit*>(w->viewWithTag(17))->text(), "9");
    // Locked while a sequence runs.
    p0->status = 0x0900;
    w->setString(11, "5");
    w->action(11);
    EXPECT_EQ(s.binningX, 1);
    p0->status = 0;
    s.lineScanMode = true;
    w->updateControls();
    EXPECT_TRUE(fx->isHidden());
    EXPECT_TRUE(fy->isHidden());
    s.lineScanMode = false;
}

// The segment box (39) starts a series that the window's idle timer runs by itself.
TEST_F(CameraCorrelationWindow, SegmentBoxStartsASeriesTheIdleTimerRuns)
{
    BioImageDialogWindowT* w = sides()->panelWindow();
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(8, 4, 2, 1, 2, 1), 0);
    s.requestedFrameN = 2;
    s.setExposureCount(1);
    s.setFrameIntervalCount(2);
    // The segment settings through their controls: a sequence per segment, saved, one second
    // apart; the auto-save box is greyed until segments are sequences.
    w->updateControls();
    EXPECT_FALSE(w->viewWithTag(39)->isEnabled());
    EXPECT_FALSE(w->viewWithTag(49)->isEnabled());
    qobject_cast<QCheckBox*>(w->viewWithTag(70))->setChecked(true);
    EXPECT_TRUE(w->action(70));
    EXPECT_TRUE(s.isSegmentsSeq);
    ASSERT_TRUE(w->viewWithTag(49)->isEnabled());
    qobject_cast<QCheckBox*>(w->viewWithTag(49))->setChecked(true);
    EXPECT_TRUE(w->action(49));
    EXPECT_TRUE(s.isSegmentsAutoSave);
    w->setString(8, "1");
    EXPECT_TRUE(w->action(8));
    EXPECT_EQ(s.segmentsIntervalMsec, 1000);
    ASSERT_TRUE(w->viewWithTag(39)->isEnabled());
    EXPECT_TRUE(w->action(39));
    EXPECT_TRUE(s.isSegmentsAutoRun);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return s.runsEnded >= 2; },
                                    dispatch_time(DISPATCH_TIME_NOW, int64_t(20) * NSEC_PER_SEC)));
    EXPECT_EQ(qobject_cast<QLabel*>(w->viewWithTag(110))->text(), "2");
    EXPECT_TRUE(w->action(39));
    EXPECT_FALSE(s.isSegmentsAutoRun);
    w->updateControls();
    EXPECT_FALSE(qobject_cast<QCheckBox*>(w->viewWithTag(39))->isChecked());
}

// The count rates a correlated run writes as it ends are read there: the Log comes in front of
// the camera's windows (shown first when it was hidden), with the rates of the run's pixels.
TEST_F(CameraCorrelationWindow, CountRateReportBringsTheLogToTheFront)
{
    MyTextEditWindow log;
    ASSERT_EQ(log.openWindow(rectT<double>(40, 40, 300, 200), QStringLiteral("Log"), true), 0);
    setLogWindowSource([&log] { return &log; });
    QStringList logged;
    setLogAppender([&](const QString& t) { logged << t; });
    constexpr int64_t P = 2, N = 20;
    setupPixels(P, N);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.stored.sparseParam |= BioImageDialog::SeqImageT::kSparseCorrelationBit;
    for (const bool hidden : {false, true}) {
        log.window()->show();
        if (hidden)
            log.window()->hide();
        logged.clear();
        ASSERT_TRUE(runToEnd()) << hidden;
        // The run's other lines (its start) go to the Log as well: the report is the one in kHz.
        const auto report = [&logged] {
            for (const QString& t : logged)
                if (t.endsWith("\t[kHz]"))
                    return t;
            return QString();
        };
        ASSERT_TRUE(qvRunMainQueueUntil([&] { return !report().isEmpty(); },
                                        dispatch_time(DISPATCH_TIME_NOW, int64_t(10) * NSEC_PER_SEC)))
            << hidden;
        // The report is written and the Log raised in one turn of the main thread.
        EXPECT_EQ(report(), p0->seqCountRateText()) << hidden;
        EXPECT_TRUE(report().startsWith("[1]\t") && report().contains("\t[2]\t")) << report().toStdString();
        EXPECT_TRUE(log.window()->isVisibleNS()) << hidden;
        EXPECT_EQ(NSApp()->keyWindow(), log.window()) << hidden;
        EXPECT_EQ(NSApp()->windows().value(0), log.window()) << hidden;
    }
    setLogAppender(nullptr);
    setLogWindowSource(nullptr);
}

// The stop command (31005) to the panel window ends a run that waits between its frames at once.
TEST_F(CameraCorrelationWindow, StopCommandEndsAWaitingRun)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(8, 4, 2, 1, 50, 1), 0);
    s.requestedFrameN = 50;
    s.setExposureCount(1);
    s.setFrameIntervalCount(2000);   // 2 s between frames
    const int before = s.runsEnded;
    ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return s.frameCount >= 1; },
                                    dispatch_time(DISPATCH_TIME_NOW, int64_t(10) * NSEC_PER_SEC)));
    const double t0 = BioImageOnline::now();
    messageT m;
    m.code = 31005;
    sides()->panelWindow()->doCommand(&m);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return s.runsEnded > before && p0->status == 0; },
                                    dispatch_time(DISPATCH_TIME_NOW, int64_t(10) * NSEC_PER_SEC)));
    EXPECT_LT(BioImageOnline::now() - t0, 1.5);
    EXPECT_LT(s.frameCount, 50);
    EXPECT_EQ(s.runStatus, 0);   // a stop between frames keeps the run
}

} // namespace
