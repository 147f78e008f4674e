// The time-course plot windows of an image in the running program: opening an image whose ROIs
// come with it, pasting ROIs into an image and the plot opening rules themselves open the plot
// windows beside a real image window, with the image's ROI means in them.
#include "platform/gui/ApplicationNS.h"
#include "sequence/core/BioImageParam.h"
#include "app/BioImageOptionMenus.h"
#include "app/BioImageWindow.h"
#include "ui/menuT.h"
#include "sequence/measure/CalcMeanRec.h"
#include "ephys/data/ElOp.h"
#include "image/formats/ImageParamFile.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImagePasteSpecial.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "platform/gui/WindowNS.h"
#include "core/fileT.h"
#include "app/model/imageDocuments.h"
#include "ui/messageT.h"
#include "tests/app/nativeImageWindow.h"
#include "app/seqImageWindowHooks.h"
#include "tests/app/seqPlotChecks.h"

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A polygon ROI inside the 8 x 6 frame (a polygon is stored in the parameter file's ROI entry).
Roi seqPlotsPolygon()
{
    listT<vec2<double>> pts;
    pts.resize(4);
    pts.data()[0] = vec2<double>(1, 1);
    pts.data()[1] = vec2<double>(6, 1);
    pts.data()[2] = vec2<double>(6, 5);
    pts.data()[3] = vec2<double>(1, 5);
    return Roi(pts, 0);
}

struct SeqImagePlotWindowsTest : SeqPlotWindowsFixture {

    // A native image of 8 x 6 unsigned 8-bit pixels, three frames of values 10, 20 and 30 at 0,
    // 0.5 and 1 s, opened in its window; with `withRoi` its parameter file holds one polygon ROI.
    BioImageWindow* openImage(const QString& name, bool withRoi)
    {
        const QString path = dir.filePath(name);
        SeqImageOffline seq(1);
        makeThreeFrameImage(seq);
        if (withRoi) {
            seq.roiList.add(seqPlotsPolygon());
            const QString params = dir.filePath(ElOp::paramFileNameFor(name, "TC01", true));
            fileT target{QUrl::fromLocalFile(params)};
            EXPECT_EQ(writeImageParamFile(seq, target), 0);
        }
        BioImageWindow* w = openNativeImageInWindow(seq, path);
        flushImageWindowEvents();
        return w;
    }
};

} // namespace

TEST_F(SeqImagePlotWindowsTest, OpeningAnImageWithStoredRoisOpensItsPlotsWithTheRoiMeans)
{
    BioImageWindow* w = openImage("cells.dts", true);
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    ASSERT_EQ(img->roiList.count(), 1) << "the ROI came with the parameter file";
    SeqPlotWindowT* raw1 = seqPlotsWindowOf(img, 1001);
    EXPECT_TRUE(seqPlotsShown(raw1));
    expectRaw1Means(raw1);
    // A plot opens exactly when its series has values: one channel has no second raw series.
    for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(img)) {
        const int series = p->plot()->kind - 1001;
        if (series < 0 || series >= SeqImage::kSeriesCount)
            continue;   // the sparse-pixel and file plots follow their own data
        EXPECT_EQ(p->isOpen(), img->series[series].arrays[0].present()) << p->plot()->kind;
    }
    SeqPlotWindowT* raw2 = seqPlotsWindowOf(img, 1002);
    ASSERT_NE(raw2, nullptr);
    EXPECT_FALSE(raw2->isOpen());
}

TEST_F(SeqImagePlotWindowsTest, OpeningAnImageWithoutRoisOpensNoPlot)
{
    BioImageWindow* w = openImage("plain.dts", false);
    ASSERT_NE(w, nullptr);
    for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(w->image))
        EXPECT_FALSE(p->isOpen()) << p->plot()->kind;
}

TEST_F(SeqImagePlotWindowsTest, OpenPlotsFollowsShowAllAndDataRules)
{
    BioImageWindow* w = openImage("rules.dts", false);
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    img->roiList.add(seqPlotsPolygon());
    ASSERT_EQ(img->roisChanged(), 0);
    w->image->tiledPlots = true;

    // Steps on one image, in order: raw1 has data, raw2 (one channel) has none.
    struct Step {
        const char* what;
        bool show, all;
        uint8_t flagA, flagB;
        bool raw1Open, raw1Shown, raw2Open;
    };
    const Step steps[] = {
        {"hidden opening of a closed plot", false, false, 1, 2, true, false, false},
        {"showing opens a hidden window", true, false, 3, 4, true, true, false},
        {"without show an open window stays shown", false, false, 5, 6, true, true, false},
        {"all opens a plot without data too", false, true, 7, 8, true, true, true},
        {"without all a plot without data closes", true, false, 9, 10, true, true, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(img->openPlots(s.show, s.all, s.flagA, s.flagB), 0);
        flushImageWindowEvents();
        SeqPlotWindowT* raw1 = seqPlotsWindowOf(img, 1001);
        SeqPlotWindowT* raw2 = seqPlotsWindowOf(img, 1002);
        ASSERT_NE(raw1, nullptr);
        ASSERT_NE(raw2, nullptr);
        EXPECT_EQ(raw1->isOpen(), s.raw1Open);
        EXPECT_EQ(seqPlotsShown(raw1), s.raw1Shown);
        EXPECT_EQ(raw2->isOpen(), s.raw2Open);
        SeqImagePlotEntry* raw1Entry = img->plotOfKind(1001);
        ASSERT_NE(raw1Entry, nullptr);
        EXPECT_EQ(raw1Entry->flagA, s.flagA);
        EXPECT_EQ(raw1Entry->flagB, s.flagB);
        EXPECT_TRUE(w->image->tiledPlots) << "the tiling switch is restored";
    }
    // The same plots each time: one window per kind (the series, the sparse-pixel and file plots).
    EXPECT_EQ(SeqPlotWindowT::windowsOf(img).size(), size_t(SeqImage::kSeriesCount) + 2);
    expectRaw1Means(seqPlotsWindowOf(img, 1001));
    // The shown plot stands beside the image window (tiled).
    SeqPlotWindowT* raw1 = seqPlotsWindowOf(img, 1001);
    EXPECT_EQ(raw1->window()->parentWindowNS(), w->window());
}

TEST_F(SeqImagePlotWindowsTest, PastingRoisIntoAnImageOpensItsPlots)
{
    BioImageWindow* source = openImage("source.dts", true);
    ASSERT_NE(source, nullptr);
    source->image->copyRoisAndParams();
    BioImageWindow* target = openImage("target.dts", false);
    ASSERT_NE(target, nullptr);
    SeqImageOnDisk* img = target->image;
    ASSERT_FALSE(seqPlotsShown(seqPlotsWindowOf(img, 1001)));

    PasteSpecialChoices& choices = pasteSpecialChoices();
    const PasteSpecialChoices before = choices;
    choices = PasteSpecialChoices();
    choices.setWord(PasteSpecialChoices::kRoiShapes, true);
    EXPECT_EQ(sendCommand(target, 30041), 0);
    flushImageWindowEvents();
    choices = before;
    copiedImageSettings().hasParam = false;

    ASSERT_EQ(img->roiList.count(), 1);
    SeqPlotWindowT* raw1 = seqPlotsWindowOf(img, 1001);
    EXPECT_TRUE(seqPlotsShown(raw1));
    expectRaw1Means(raw1);
}

TEST_F(SeqImagePlotWindowsTest, ClosingTheImageWindowTakesItsPlotsAlong)
{
    BioImageWindow* w = openImage("closing.dts", true);
    ASSERT_NE(w, nullptr);
    const SeqImage* img = w->image;
    ASSERT_EQ(w->image->openPlots(true, false, 0, 0), 0);
    ASSERT_TRUE(seqPlotsShown(seqPlotsWindowOf(img, 1001)));
    w->requestClose();
    flushImageWindowEvents();
    EXPECT_TRUE(SeqPlotWindowT::windowsOf(img).empty()) << "no plot window is left reading the document";
}

// The plots' y-axis ranges travel in the image's settings: a written record takes them from the
// plots, and the plots of an image that reads the record start with them.
TEST_F(SeqImagePlotWindowsTest, PlotRangesGoIntoTheSettingsAndComeBackToNewPlots)
{
    BioImageWindow* w = openImage("ranges.dts", true);
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    SeqPlotWindowT* raw1 = seqPlotsWindowOf(img, 1001);
    ASSERT_NE(raw1, nullptr);
    raw1->plot()->setYRange(-2.0, 75.0);
    seqPlotsWindowOf(img, 1003)->plot()->setYRange(-5.0, 250.0);
    std::vector<uint8_t> record(bip::kSize);
    ASSERT_EQ(img->getParamRecord(record.data(), true), 0);
    float raw1Range[2];
    std::memcpy(raw1Range, record.data() + bip::seqparam + 314, 8);
    EXPECT_EQ(raw1Range[0], -2.0f);
    EXPECT_EQ(raw1Range[1], 75.0f);

    SeqImageOffline fresh(1);
    ASSERT_EQ(fresh.setParamRecord(record.data(), false, true), 0);
    fresh.plotList();   // the plots are made on first use, after the record
    SeqPlotWindowT* freshRaw1 = seqPlotsWindowOf(&fresh, 1001);
    SeqPlotWindowT* freshRaw3 = seqPlotsWindowOf(&fresh, 1003);
    ASSERT_NE(freshRaw1, nullptr);
    ASSERT_NE(freshRaw3, nullptr);
    EXPECT_EQ(freshRaw1->plot()->yRange(), (std::pair<double, double>(-2.0, 75.0)));
    EXPECT_EQ(freshRaw3->plot()->yRange(), (std::pair<double, double>(-5.0, 250.0)));
    fresh.releasePlots();
}

// The image's Plots submenu lists each open plot window as "<title> to front" (tag 4104 + its
// number in the image's plot list) and then "tiled plots/T"; an item whose window is not open
// only beeps.
TEST_F(SeqImagePlotWindowsTest, PlotsSubmenuListsTheOpenPlotsAndBringsOneToTheFront)
{
    BioImageWindow* w = openImage("listed.dts", true);
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    ASSERT_EQ(img->openPlots(true, false, 0, 0), 0);
    flushImageWindowEvents();
    const auto& plots = img->plotList();
    std::vector<int64_t> openTags;
    QStringList titles;
    for (size_t i = 0; i < plots.size(); ++i)
        if (plots[i]->isOpen()) {
            openTags.push_back(4104 + int64_t(i));
            titles << plots[i]->title() + QStringLiteral(" to front");
        }
    ASSERT_FALSE(openTags.empty());
    EXPECT_FALSE(plots[0]->title().isEmpty());

    EXPECT_EQ(w->rebuildPlotsSubmenu(), int(openTags.size()));
    const QList<QAction*> items = imageLocalOptionMenu().plotsSubmenu.nsMenu->actions();
    ASSERT_EQ(items.size(), qsizetype(openTags.size() + 1));
    for (size_t i = 0; i < openTags.size(); ++i) {
        EXPECT_EQ(menuItemTag(items[qsizetype(i)]), openTags[i]);
        EXPECT_EQ(items[qsizetype(i)]->text(), titles[qsizetype(i)]);
    }
    EXPECT_EQ(menuItemTag(items.back()), 4103);

    // The listed plot comes to the front; a closed one beeps.
    const int beeps = NSApp()->beepCount();
    messageT front{31030, openTags.front(), 0, nullptr};
    EXPECT_EQ(w->doCommand(&front), 0);
    EXPECT_EQ(NSApp()->beepCount(), beeps);
    size_t closed = 0;
    while (closed < plots.size() && plots[closed]->isOpen())
        ++closed;
    ASSERT_LT(closed, plots.size());
    messageT notOpen{31030, 4104 + int64_t(closed), 0, nullptr};
    EXPECT_EQ(w->doCommand(&notOpen), 0);
    EXPECT_EQ(NSApp()->beepCount(), beeps + 1);

    // With every plot window closed nothing is listed and the "Plot" item is disabled.
    for (const auto& p : plots)
        p->closeWindow();
    flushImageWindowEvents();
    EXPECT_EQ(w->rebuildPlotsSubmenu(), 0);
    EXPECT_TRUE(imageLocalOptionMenu().plotsSubmenu.nsMenu->actions().isEmpty());
}

// Regression: the time-course curves were drawn in a fixed six-colour palette, so a curve did not
// match its ROI on the image. Each curve takes its ROI's colour.
TEST_F(SeqImagePlotWindowsTest, CurvesAreDrawnInTheirRoisColours)
{
    BioImageWindow* w = openImage("colours.dts", true);
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    img->roiColors = {RGBColor{0, 40000, 0}};   // a dark green the old palette never used
    SeqPlotWindowT* raw1 = seqPlotsWindowOf(img, 1001);
    ASSERT_TRUE(seqPlotsShown(raw1));
    raw1->plot()->setYRange(0, 40);
    raw1->invalidate(nullptr);
    flushImageWindowEvents();
    const QImage shot = raw1->window()->contentView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int green = 0, oldRed = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb c = shot.pixel(x, y);
            green += std::abs(qRed(c)) < 40 && std::abs(qGreen(c) - 156) < 40 && qBlue(c) < 40;
            oldRed += std::abs(qRed(c) - 220) < 20 && std::abs(qGreen(c) - 30) < 20 && std::abs(qBlue(c) - 30) < 20;
        }
    EXPECT_GT(green, 10) << "the curve in its ROI's green";
    EXPECT_EQ(oldRed, 0);
}
