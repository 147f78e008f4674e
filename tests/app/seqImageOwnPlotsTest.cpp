// The plots an image owns in the running program: every plot kind with a model is made with the
// image, windows plug in by kind, the tiled-plots switch travels with the stored image, the
// overlay switch is the image's, and a ratio display without a usable external F0 image shows
// the notice instead of its frame.
#include "sequence/core/view/BioImageView.h"
#include "app/BioImageWindow.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "platform/gui/WindowNS.h"
#include "tests/app/nativeImageWindow.h"
#include "app/seqImageWindowHooks.h"
#include "tests/app/seqPlotChecks.h"

#include <QCheckBox>
#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct SeqImageOwnPlotsTest : SeqPlotWindowsFixture {
    // A three-frame native image in its window; `prepare` changes it before it is written.
    template <typename F>
    BioImageWindow* openImage(const QString& name, F prepare)
    {
        SeqImageOffline seq(1);
        makeThreeFrameImage(seq);
        prepare(seq);
        BioImageWindow* w = openNativeImageInWindow(seq, dir.filePath(name));
        flushImageWindowEvents();
        return w;
    }
    BioImageWindow* openImage(const QString& name)
    {
        return openImage(name, [](SeqImageOffline&) {});
    }
};

// Counts the dark pixels of a region of a picture (the notice's letters on the light window).
int ownPlotsDarkPixels(const QImage& shot, const QRect& area)
{
    int dark = 0;
    for (int y = area.top(); y <= area.bottom() && y < shot.height(); ++y)
        for (int x = area.left(); x <= area.right() && x < shot.width(); ++x)
            dark += qGray(shot.pixel(x, y)) < 80 ? 1 : 0;
    return dark;
}

} // namespace

// Regression: the notice asked for Helvetica by its exact name, which Linux does not have, and
// fell back to the small plain font. It is written in Helvetica's stand-in at 16 points: its
// capitals stand about 11 points (15 pixels) above the baseline at (10, 31).
TEST_F(SeqImageOwnPlotsTest, TheExternalF0NoticeIsWrittenLargeInHelveticaOrItsStandIn)
{
    BioImageWindow* w = openImage("notice.dts");
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    BioImageView* view = w->imageView();
    ASSERT_NE(view, nullptr);
    view->setMagnification(3200);   // 8 x 6 pixels fill 256 x 192, where the notice is written
    view->resize(300, 220);
    img->dispMode = 3;
    img->ratio.ratioMode = 1;
    img->ratio.f0mode = 3;
    const QImage notice = view->viewport()->grab().toImage();
    ASSERT_EQ(view->lastDrawStatus(), kErrGeneral);
    int top = -1, bottom = -1;
    for (int y = 0; y < 45 && y < notice.height(); ++y)
        if (ownPlotsDarkPixels(notice, QRect(10, y, 240, 1)) > 0) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    ASSERT_GE(top, 0) << "the notice is written";
    // "External F0 image ..." has no descenders but the g: the capitals' height is the baseline
    // less the top of the ink.
    EXPECT_GE(31 - top, 13) << "ink from row " << top << " to " << bottom;
    EXPECT_LE(31 - top, 20) << "ink from row " << top << " to " << bottom;
    img->dispMode = 0;
}

TEST_F(SeqImageOwnPlotsTest, TheImageMakesEveryPlotKindWithAModelAndOnlyTheKindsWithWindowsOpen)
{
    BioImageWindow* w = openImage("kinds.dts");
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    std::vector<int32_t> kinds;
    for (const auto& p : img->plotList())
        kinds.push_back(p->kind());
    EXPECT_EQ(kinds, (std::vector<int32_t>{1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010}));
    ASSERT_NE(img->filePlot(), nullptr);
    EXPECT_EQ(img->filePlot()->kind(), 1011);
    // "all" opens every plot that has a window, the sparse-pixel plot's too; the file plot (outside
    // the list) has its window made but left closed.
    ASSERT_EQ(img->openPlots(true, true, 0, 0), 0);
    flushImageWindowEvents();
    for (const auto& p : img->plotList())
        EXPECT_TRUE(p->isOpen()) << p->kind();
    EXPECT_EQ(SeqPlotWindowT::windowsOf(img).size(), size_t(SeqImage::kSeriesCount) + 2);
    EXPECT_FALSE(img->filePlot()->isOpen());
}

TEST_F(SeqImageOwnPlotsTest, AWindowMakerOfAKindPlugsItsWindowIntoTheImagesMadeLater)
{
    const SeqPlotWindowMaker before = seqPlotWindowMaker(1010);
    setSeqPlotWindowMaker(1010, [](SeqPlotBase* plot, SeqImage* image) {
        return std::make_unique<SeqPlotWindowT>(plot, image);
    });
    BioImageWindow* w = openImage("sparse.dts");
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    ASSERT_EQ(img->openPlots(true, true, 3, 4), 0);
    flushImageWindowEvents();
    SeqPlotWindowT* sparse = seqPlotsWindowOf(img, 1010);
    ASSERT_NE(sparse, nullptr);
    EXPECT_TRUE(seqPlotsShown(sparse));
    EXPECT_EQ(img->plotOfKind(1010)->flagA, 3);
    setSeqPlotWindowMaker(1010, before);
    // The window goes with the image's plots.
    img->releasePlots();
    EXPECT_EQ(seqPlotsWindowOf(img, 1010), nullptr);
}

TEST_F(SeqImageOwnPlotsTest, TiledPlotsTravelWithTheStoredImage)
{
    for (bool tiled : {true, false}) {
        SCOPED_TRACE(tiled);
        BioImageWindow* w = openImage(tiled ? "tiled.dts" : "untiled.dts",
                                      [tiled](SeqImageOffline& s) { s.tiledPlots = tiled; });
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->image->tiledPlots, tiled);
        // The option item shows the image's switch.
        messageT run{31030, 4103, 0, nullptr};
        EXPECT_EQ(w->doCommand(&run), 0);
        EXPECT_EQ(w->image->tiledPlots, !tiled);
    }
}

TEST_F(SeqImageOwnPlotsTest, TheOverlaySwitchIsTheImagesAndADataChangeHidesItsControl)
{
    BioImageWindow* w = openImage("overlay.dts");
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    QCheckBox* box = w->overlaySwitch();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(img->showAnalysisResults) << "a new image shows its analysis results";
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    EXPECT_FALSE(img->showAnalysisResults);
    box->setChecked(true);
    EXPECT_TRUE(img->showAnalysisResults);
    box->setVisible(true);
    img->dataChanged();
    flushImageWindowEvents();
    EXPECT_TRUE(box->isHidden()) << "the results shown no longer match the data";
    EXPECT_TRUE(img->showAnalysisResults);
}

TEST_F(SeqImageOwnPlotsTest, ARatioDisplayWithoutItsExternalF0ImageShowsTheNoticeInsteadOfTheFrame)
{
    BioImageWindow* w = openImage("ratio.dts");
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    const rectT<double> r(1, 1, 4, 3);
    img->roiList.add(Roi(r));
    BioImageView* view = w->imageView();
    ASSERT_NE(view, nullptr);
    view->setMagnification(3200);   // 8 x 6 pixels fill 256 x 192
    view->resize(300, 220);
    const QImage plain = view->viewport()->grab().toImage();
    EXPECT_EQ(view->lastDrawStatus(), 0);

    img->dispMode = 3;
    img->ratio.ratioMode = 1;
    img->ratio.f0mode = 3;
    const QImage notice = view->viewport()->grab().toImage();
    EXPECT_EQ(view->lastDrawStatus(), kErrGeneral);
    EXPECT_EQ(img->externalF0Notice(), QStringLiteral("External F0 image is not Loaded!"));
    // The letters stand right of and above the point (10, 31); neither the frame nor the ROI is
    // drawn.
    EXPECT_GT(ownPlotsDarkPixels(notice, QRect(10, 10, 150, 22)), 20);
    EXPECT_EQ(ownPlotsDarkPixels(notice, QRect(10, 60, 200, 100)), 0) << "neither frame nor ROI below the text";
    EXPECT_NE(plain.pixel(100, 100), notice.pixel(100, 100)) << "the frame drawn before is gone";
    EXPECT_EQ(notice.pixel(100, 100), view->palette().color(QPalette::Window).rgb())
        << "the window's background where the frame was";

    // An F0 image of the same layout, loaded: no notice.
    SeqImageOffline f0(1);
    makeThreeFrameImage(f0);
    f0.dataLoaded = true;
    img->f0Image = &f0;
    EXPECT_TRUE(img->externalF0Notice().isEmpty());
    f0.binning = {2, 2};
    EXPECT_EQ(img->externalF0Notice(), QStringLiteral("External F0 image format Incompatible!"));
    img->f0Image = nullptr;
    img->dispMode = 0;
}
