// The cluster analysis window on a real sequence: "cluster analysis..." opens it, a second choice
// brings the same window forward, fewer than two channels disable the item, and the histogram,
// belt chart and scatter plot take the samples and the trained clusters.

#include "sequence/measure/view/SeqImageClusterAnalysisWindow.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "sequence/core/SeqRoiBlink.h"
#include "plot/graphAxis.h"
#include "core/pref.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Two channels, 8 x 6: the left half bright (100, 50), the right half dim (10, 5), so the pixel
// samples make two clusters of 24.
void makeClusterImage(SeqImageOffline& img, int channels)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 8, 6, channels, 1, 1,
                                [channels](SeqImageOnDisk* im) -> statusT {
                                    for (int c = 0; c < channels; ++c) {
                                        auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, c, 0));
                                        for (int i = 0; i < 48; ++i)
                                            p[i] = uint16_t((i % 8 < 4 ? 100 : 10) / (c + 1) + i % 2);
                                    }
                                    return 0;
                                },
                                nullptr, 0),
              0);
}

void resetClusterPrefs()
{
    Pref(QStringLiteral("ClusterAnalysis_gmmMethod")).setValue(0);
    Pref(QStringLiteral("ClusterAnalysisGmm")).setValue(false);
    Pref(QStringLiteral("ClusterAnalysisTragetRoiOrPix")).setValue(0);
    Pref(QStringLiteral("ClusterAnalysisPixelBin")).setValue(1);
    Pref(QStringLiteral("ClusterAnalysis_gmmSeedMode")).setValue(3);
    Pref(QStringLiteral("ClusterAnalysis_gmmClursterN")).setValue(2);
    for (const char* k : {"ClusterAnalysisGmmTargetCh1", "ClusterAnalysisGmmTargetCh2", "ClusterAnalysisGmmTargetCh3"})
        Pref(QString::fromLatin1(k)).setValue(false);
}

TEST(SeqImageClusterAnalysisWindow, optionItemOpensThenBringsForward)
{
    resetClusterPrefs();
    SeqImageOffline img;
    makeClusterImage(img, 2);
    SeqOptionItemState st;
    ASSERT_TRUE(seqOptionMenuValidate(&img, 4086, &st, nullptr));
    EXPECT_TRUE(st.enabled);

    int made = 0;
    SeqOptionMenuHost host;
    host.createOrActivateClusterAnalysis = [&]() -> statusT {
        ++made;
        return createOrActivateClusterAnalysis(&img, QStringLiteral("cells.tif"), nullptr) ? 0 : kErrGeneral;
    };
    EXPECT_EQ(seqOptionMenuDo(&img, 4086, host), 0);
    SeqImageClusterAnalysisWindow* w = clusterAnalysisOf(&img);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("cells.tif"));
    w->hide();
    EXPECT_EQ(seqOptionMenuDo(&img, 4086, host), 0);
    EXPECT_EQ(clusterAnalysisOf(&img), w) << "the second choice brings the same window forward";
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(made, 2);

    // Two channels: one scatter plot, channel 1 against channel 2; channel 3's box disabled.
    EXPECT_FALSE(w->scatterView(0)->isHidden());
    EXPECT_TRUE(w->scatterView(1)->isHidden());
    EXPECT_TRUE(w->scatterView(2)->isHidden());
    EXPECT_EQ(w->channels(0), vec2<int>(0, 1));
    EXPECT_FALSE(w->targetBox(2)->isEnabled());
    // The x pop-up's "no channel" hides the plot; a channel shows it again, and the pair is kept.
    w->xAxisMenu(0)->setCurrentIndex(0);
    EXPECT_TRUE(w->scatterView(0)->isHidden());
    EXPECT_EQ(Pref(QStringLiteral("SeqImageCulsterAnalysisScatterPlot0_chan_x")).intValue(0), -1);
    w->xAxisMenu(0)->setCurrentIndex(1);
    EXPECT_FALSE(w->scatterView(0)->isHidden());
    EXPECT_EQ(Pref(QStringLiteral("SeqImageCulsterAnalysisScatterPlot0_chan_x")).intValue(-5), 0);
    closeClusterAnalysis(&img);
    EXPECT_EQ(clusterAnalysisOf(&img), nullptr);
}

// Regression: closing the window destroyed it, so the next "cluster analysis..." made a new one
// whose ranges were the display range again and which had no trained model. Closed, it is only
// hidden: the item shows it again as it was, until its image window goes.
TEST(SeqImageClusterAnalysisWindow, regressionClosedWindowComesBackAsItWas)
{
    resetClusterPrefs();
    SeqImageOffline img;
    makeClusterImage(img, 2);
    SeqOptionMenuHost host;
    host.createOrActivateClusterAnalysis = [&]() -> statusT {
        return createOrActivateClusterAnalysis(&img, QStringLiteral("cells.tif"), nullptr) ? 0 : kErrGeneral;
    };
    ASSERT_EQ(seqOptionMenuDo(&img, 4086, host), 0);
    SeqImageClusterAnalysisWindow* w = clusterAnalysisOf(&img);
    ASSERT_NE(w, nullptr);
    // A typed range start (the model off, so it applies at once) and a trained model.
    w->rangeFromField(0)->setText(QStringLiteral("7"));
    w->controlChanged(w->rangeFromField(0));
    w->targetBox(0)->setChecked(true);
    w->targetBox(1)->setChecked(true);
    w->gmmSwitch()->setChecked(true);
    w->updateButton()->click();
    ASSERT_TRUE(w->scatterView(0)->loadData());
    ASSERT_TRUE(w->model().gmmAvail());

    // The title bar's close box, and whatever the closing leaves for later.
    EXPECT_TRUE(w->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(clusterAnalysisOf(&img), w) << "the closed window is kept";
    EXPECT_FALSE(w->isVisible());

    ASSERT_EQ(seqOptionMenuDo(&img, 4086, host), 0);
    EXPECT_EQ(clusterAnalysisOf(&img), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->rangeFromField(0)->text(), QStringLiteral("7"));
    EXPECT_EQ(w->model().range[0].x, 7.0);
    EXPECT_TRUE(w->model().gmmAvail());
    EXPECT_EQ(w->model().gmm()->count, (std::vector<unsigned>{24, 24}));
    closeClusterAnalysis(&img);
    EXPECT_EQ(clusterAnalysisOf(&img), nullptr);
}

TEST(SeqImageClusterAnalysisWindow, oneChannelDisablesTheItem)
{
    SeqImageOffline img;
    makeClusterImage(img, 1);
    SeqOptionItemState st;
    ASSERT_TRUE(seqOptionMenuValidate(&img, 4086, &st, nullptr));
    EXPECT_FALSE(st.enabled);
    EXPECT_EQ(createOrActivateClusterAnalysis(&img, QString(), nullptr), nullptr);
    EXPECT_EQ(clusterAnalysisOf(&img), nullptr);
}

TEST(SeqImageClusterAnalysisWindow, modelWaitsForUpdateThenColoursTheClusters)
{
    resetClusterPrefs();
    SeqImageOffline img;
    makeClusterImage(img, 2);
    img.file.setURL(QUrl::fromLocalFile(QStringLiteral("/data/cells.tif")));
    SeqImageClusterAnalysisWindow* w = createOrActivateClusterAnalysis(&img, QStringLiteral("cells.tif"), nullptr);
    ASSERT_NE(w, nullptr);

    // Without a model: the histograms count all 48 samples, the scatter plot one set.
    ASSERT_TRUE(w->histogramView()->loadData());
    EXPECT_EQ(w->model().n(), 48);
    ASSERT_TRUE(w->scatterView(0)->loadData());
    auto* scatter = static_cast<graph::PlotXY<double, double>*>(w->scatterView(0)->graph()->plots.elementAt(0));
    EXPECT_EQ(scatter->yData.count(), 1);

    // A new window has no model to keep: the stored "keep existing" became "static spread".
    auto* seeds = qobject_cast<QStandardItemModel*>(w->seedMenu()->model());
    ASSERT_NE(seeds, nullptr);
    EXPECT_FALSE(seeds->item(1)->isEnabled());

    // With the model on, a change only enables "update"; the press trains.
    w->targetBox(0)->setChecked(true);
    w->targetBox(1)->setChecked(true);
    w->gmmSwitch()->setChecked(true);
    EXPECT_TRUE(w->updateButton()->isEnabled());
    EXPECT_FALSE(w->model().settings.gmm);
    w->updateButton()->click();
    EXPECT_FALSE(w->updateButton()->isEnabled());
    EXPECT_TRUE(w->model().settings.gmm);
    EXPECT_TRUE(Pref(QStringLiteral("ClusterAnalysisGmm")).getBool(false));
    ASSERT_TRUE(w->scatterView(0)->loadData());
    ASSERT_TRUE(w->model().gmmAvail());
    EXPECT_EQ(w->model().gmm()->count, (std::vector<unsigned>{24, 24}));
    EXPECT_TRUE(seeds->item(1)->isEnabled());
    EXPECT_EQ(scatter->yData.count(), 2);
    auto* belt = static_cast<graph::PlotBelt*>(w->beltView()->graph()->plots.elementAt(0));
    ASSERT_EQ(belt->values.count(), 2);
    EXPECT_EQ(belt->values.data()[0], 24.0);
    EXPECT_TRUE(w->csvOfGraphView(w->histogramView())->startsWith(QStringLiteral("cells.tif\nch0\tback: ")));

    // The hit test finds each cluster at one of its own samples, drawn through the axes.
    w->resize(720, 720);
    w->show();
    for (int c = 0; c < 2; ++c) {
        const float x = w->model().classified()[0][size_t(c)][0], y = w->model().classified()[1][size_t(c)][0];
        const vec2<double> at(scatter->xAxis->pixelOf(x), scatter->yAxis->pixelOf(y));
        EXPECT_EQ(w->testCluster(0, at), c) << "at " << at.x << ", " << at.y;
    }
    EXPECT_EQ(w->testCluster(0, vec2<double>(-1e6, -1e6)), -1);

    // Pixel mode marks the bin under the image window's mouse: bin 1 on an 8-wide image, the
    // mouse at (5, 3) is sample 5 + 8 x 3; leaving the image removes the mark.
    EXPECT_EQ(w->markerSample(), -1);
    w->mouseMovedInBioImage(0, 0, 0, vec2<double>(5.7, 3.2));
    EXPECT_EQ(w->markerSample(), 29);
    w->scatterView(0)->grab();
    w->mouseMovedInBioImage(-1, -1, -1, vec2<double>(0, 0));
    EXPECT_EQ(w->markerSample(), -1);

    // A click puts the cluster drawn first on top; its colour goes with it; twice is back.
    const std::vector<graph::Color> colours = scatter->colors;
    const double firstY = scatter->yData.elementAt(0)->data()[0];
    w->rotateGmmOrder();
    EXPECT_EQ(scatter->yData.elementAt(1)->data()[0], firstY);
    EXPECT_EQ(scatter->colors[1].r, colours[0].r);
    EXPECT_EQ(scatter->colors[0].r, colours[1].r);
    w->rotateGmmOrder();
    EXPECT_EQ(scatter->yData.elementAt(0)->data()[0], firstY);
    EXPECT_EQ(scatter->colors[0].r, colours[0].r);

    // The scatter plot's menu: "log of all clusters" first; it copies the log.
    QMenu menu;
    menu.addAction(QStringLiteral("other"));
    w->graphViewAddMenuItem(w->scatterView(0), &menu);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions().first()->text(), QStringLiteral("log of all clusters"));
    menu.actions().first()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), w->model().log());
    EXPECT_TRUE(w->model().log().contains(QStringLiteral("\n1\t1\t24\t")));
    closeClusterAnalysis(&img);
}

// Regression: the belt chart drew its axes (lines and tick labels) around the belt. Without a
// model it draws nothing at all; with one, every pixel of the view lies on the background or on
// a cluster's colour.
TEST(SeqImageClusterAnalysisWindow, regressionBeltChartDrawsNoAxes)
{
    resetClusterPrefs();
    SeqImageOffline img;
    makeClusterImage(img, 2);
    SeqImageClusterAnalysisWindow* w = createOrActivateClusterAnalysis(&img, QStringLiteral("cells.tif"), nullptr);
    ASSERT_NE(w, nullptr);
    w->resize(720, 720);
    w->show();
    const auto foreign = [](const QImage& shot, const std::vector<QRgb>& allowed) {
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += std::find(allowed.begin(), allowed.end(), shot.pixel(x, y) | 0xff000000u) == allowed.end();
        return n;
    };
    const QImage empty = w->beltView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(empty.isNull());
    const QRgb background = empty.pixel(0, 0) | 0xff000000u;
    EXPECT_EQ(foreign(empty, {background}), 0) << "an empty belt chart draws nothing";

    w->targetBox(0)->setChecked(true);
    w->targetBox(1)->setChecked(true);
    w->gmmSwitch()->setChecked(true);
    w->updateButton()->click();
    ASSERT_TRUE(w->scatterView(0)->loadData());
    ASSERT_TRUE(w->model().gmmAvail());
    auto* belt = static_cast<graph::PlotBelt*>(w->beltView()->graph()->plots.elementAt(0));
    ASSERT_EQ(belt->values.count(), 2);
    const QImage drawn = w->beltView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<QRgb> allowed{background};
    for (size_t k = 0; k < 2; ++k) {
        const graph::Color& c = belt->colors[k];
        allowed.push_back(qRgb(qRound(c.r * 255), qRound(c.g * 255), qRound(c.b * 255)));
    }
    // Edge pixels of a segment blend its colour with the background.
    const int off = foreign(drawn, allowed);
    EXPECT_LE(off, 2 * drawn.height() + 4) << "pixels neither background nor a cluster's colour";
    EXPECT_GT(drawn.width() * drawn.height() - foreign(drawn, {background}), 0) << "the belt is drawn";
    closeClusterAnalysis(&img);
}

// Regression: the histogram table began with the image window's title, which names a series of
// files by its data ID and an image made in the program (that has no file) by whatever it was
// called: the table begins with the name of the image's file, and with an empty line without one.
TEST(SeqImageClusterAnalysisWindow, regressionTheHistogramTableBeginsWithTheFilesName)
{
    resetClusterPrefs();
    const struct {
        QString title, path, firstLine;
    } cases[] = {
        {QStringLiteral("ser0000001"), QStringLiteral("/data/day 3/run.dts"), QStringLiteral("run.dts")},
        {QStringLiteral("cells.tif"), QStringLiteral("/data/cells.tif"), QStringLiteral("cells.tif")},
        {QStringLiteral("ratio of cells"), QString(), QString()},
    };
    for (const auto& c : cases) {
        SeqImageOffline img;
        makeClusterImage(img, 2);
        if (!c.path.isEmpty())
            img.file.setURL(QUrl::fromLocalFile(c.path));
        SeqImageClusterAnalysisWindow* w = createOrActivateClusterAnalysis(&img, c.title, nullptr);
        ASSERT_NE(w, nullptr);
        const std::optional<QString> csv = w->csvOfGraphView(w->histogramView());
        ASSERT_TRUE(csv.has_value());
        EXPECT_TRUE(csv->startsWith(c.firstLine + QStringLiteral("\nch0\tback: "))) << c.title.toStdString() << ": "
                                                                                    << csv->left(40).toStdString();
        closeClusterAnalysis(&img);
    }
}

// The background mode is kept between windows; switching it, typing a second peak or a fixed
// background changes no model (they only shape the histograms and the log), and the log keeps
// subtracting the fixed background whichever mode is chosen.
TEST(SeqImageClusterAnalysisWindow, backgroundModeIsKeptAndRetrainsNothing)
{
    resetClusterPrefs();
    Pref(QStringLiteral("ClusterAnalysisBackFixed")).setValue(true);
    SeqImageOffline img;
    makeClusterImage(img, 2);
    {
        SeqImageClusterAnalysisWindow w(&img, QStringLiteral("cells.tif"));
        EXPECT_EQ(w.backModeGroup()->checkedId(), 0) << "stored YES shows the fixed-background row";
        w.targetBox(0)->setChecked(true);
        w.targetBox(1)->setChecked(true);
        ASSERT_TRUE(w.histogramView()->loadData());
        ASSERT_TRUE(w.scatterView(0)->loadData());
        ASSERT_FALSE(w.model().gmmNeedsCalc);

        w.backModeGroup()->button(1)->setChecked(true);
        EXPECT_FALSE(Pref(QStringLiteral("ClusterAnalysisBackFixed")).getBool(true));
        EXPECT_FALSE(w.model().settings.backFixed);
        w.secondPeakField(1)->setText(QStringLiteral("42.5"));
        emit w.secondPeakField(1)->textEdited(QStringLiteral("42.5"));
        EXPECT_EQ(w.model().secPeak[1], 42.5);
        w.fixedBackField(0)->setText(QStringLiteral("3"));
        emit w.fixedBackField(0)->textEdited(QStringLiteral("3"));
        EXPECT_EQ(w.model().back[0], 3.0f);
        EXPECT_FALSE(w.model().gmmNeedsCalc) << "background controls do not retrain";

        // A change of sample kind does retrain.
        w.expandField()->setText(QStringLiteral("1.5"));
        emit w.expandField()->textEdited(QStringLiteral("1.5"));
        EXPECT_TRUE(w.model().gmmNeedsCalc);
        EXPECT_TRUE(w.model().needsCalcBase);
    }
    SeqImageClusterAnalysisWindow again(&img, QStringLiteral("cells.tif"));
    EXPECT_EQ(again.backModeGroup()->checkedId(), 1) << "the second-peak row comes back";
}

// Two channels: channel 3's title, colour well, background, second peak and range are off;
// channel 2's are on.
TEST(SeqImageClusterAnalysisWindow, channelRowsFollowTheChannelCount)
{
    resetClusterPrefs();
    SeqImageOffline img;
    makeClusterImage(img, 2);
    SeqImageClusterAnalysisWindow w(&img, QStringLiteral("cells.tif"));
    for (int c = 0; c < 3; ++c) {
        const bool on = c < 2;
        EXPECT_EQ(w.channelTitle(c)->isEnabled(), on) << c;
        EXPECT_EQ(w.colourWell(c)->isEnabled(), on) << c;
        EXPECT_EQ(w.fixedBackField(c)->isEnabled(), on) << c;
        EXPECT_EQ(w.secondPeakField(c)->isEnabled(), on) << c;
        EXPECT_EQ(w.rangeFromField(c)->isEnabled(), on) << c;
    }
    EXPECT_EQ(w.channelTitle(1)->text(), QStringLiteral("ch2"));
    EXPECT_TRUE(w.expandField()->isEnabled());
}

// The colour wells colour the histograms and, without a model, the scatter plot's samples
// (drawn in channel 1's colour); a trained model colours by cluster instead.
TEST(SeqImageClusterAnalysisWindow, colourWellsColourHistogramsAndUnclusteredSamples)
{
    resetClusterPrefs();
    SeqImageOffline img;
    makeClusterImage(img, 2);
    SeqImageClusterAnalysisWindow w(&img, QStringLiteral("cells.tif"));
    const QColor orange(255, 128, 0), teal(0, 128, 128);
    w.setChannelColour(0, orange);
    w.setChannelColour(1, teal);
    EXPECT_EQ(w.channelColour(1), teal);
    ASSERT_TRUE(w.histogramView()->loadData());
    const auto& hist = w.histogramView()->graph()->plots;
    ASSERT_EQ(hist.count(), 2);
    EXPECT_DOUBLE_EQ(hist.elementAt(0)->colors.at(0).r, 1.0);
    EXPECT_NEAR(hist.elementAt(0)->colors.at(0).g, 128 / 255.0, 1e-6);
    EXPECT_NEAR(hist.elementAt(1)->colors.at(0).b, 128 / 255.0, 1e-6);
    EXPECT_DOUBLE_EQ(hist.elementAt(1)->colors.at(0).r, 0.0);

    ASSERT_TRUE(w.scatterView(0)->loadData());
    auto* scatter = static_cast<graph::PlotXY<double, double>*>(w.scatterView(0)->graph()->plots.elementAt(0));
    ASSERT_EQ(scatter->yData.count(), 1);
    ASSERT_GE(scatter->colors.size(), 1u);
    EXPECT_DOUBLE_EQ(scatter->colors[0].r, 1.0);
    EXPECT_NEAR(scatter->colors[0].g, 128 / 255.0, 1e-6);

    w.targetBox(0)->setChecked(true);
    w.targetBox(1)->setChecked(true);
    w.gmmSwitch()->setChecked(true);
    w.updateButton()->click();
    ASSERT_TRUE(w.scatterView(0)->loadData());
    ASSERT_TRUE(w.model().gmmAvail());
    EXPECT_EQ(scatter->yData.count(), 2);
    EXPECT_FALSE(scatter->colors[0].r == 1.0 && scatter->colors[0].b == 0.0 &&
                 std::fabs(scatter->colors[0].g - 128 / 255.0) < 1e-6)
        << "clusters take the cluster colours";
}

// ROI mode: the sequence's blink step (its 31035 tick) reaches the window as 31057 and redraws
// the scatter plots; the marker (the selected ROI's sample) is gone in the ROI's blink phase
// and back in the other. Pixel mode ignores the blink.
TEST(SeqImageClusterAnalysisWindow, markerBlinksWithTheSelectedRoi)
{
    resetClusterPrefs();
    Pref(QStringLiteral("ClusterAnalysisTragetRoiOrPix")).setValue(1);
    SeqImageOffline img;
    makeClusterImage(img, 2);
    const rectT<double> a(0, 0, 4, 6), b(4, 0, 4, 6);
    ASSERT_EQ(roiSetAddRect(&img, &a, -1), 0);
    ASSERT_EQ(roiSetAddRect(&img, &b, -1), 0);
    img.activeRoi = 1;
    SeqImageClusterAnalysisWindow* w = createOrActivateClusterAnalysis(&img, QStringLiteral("cells.tif"), nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(w->model().isTargetPixel());
    ASSERT_TRUE(w->scatterView(0)->loadData());
    ASSERT_EQ(w->model().n(), 2);
    EXPECT_FLOAT_EQ(w->model().mean()[0][1], 10.5f) << "ROI 2 covers the dim half";

    // The clock turns by hand here: its scheduler keeps nothing.
    SeqRoiBlinkClock& clock = SeqRoiBlinkClock::shared();
    clock.install([](double, std::function<void()>) {}, {});
    if (clock.phase())
        clock.step();
    EXPECT_EQ(w->markerSample(), 1);
    clock.step();
    ASSERT_TRUE(clock.phase());
    EXPECT_EQ(w->markerSample(), -1) << "hidden with the ROI";
    clock.step();
    EXPECT_EQ(w->markerSample(), 1);

    const int before = w->scatterRedraws();
    EXPECT_EQ(img.doMenuCommand(31035, 0, 0, nullptr), 0);
    EXPECT_EQ(w->scatterRedraws(), before + 1) << "the tick reached the window";
    EXPECT_EQ(w->message(31057), 0);
    EXPECT_EQ(w->scatterRedraws(), before + 2);

    // Pixel mode: the blink leaves the plots alone (the marker follows the mouse instead).
    w->model().settings.targetRoiOrPix = 0;
    EXPECT_EQ(w->message(31057), 0);
    EXPECT_EQ(w->scatterRedraws(), before + 2);
    EXPECT_EQ(w->message(31058), kErrNotSupported);
    clock.install({}, {});
    closeClusterAnalysis(&img);
}

// Regression: with bins of 3 on the 8-wide image the last two columns belong to no bin, yet the
// marker took x / b + (w / b)(y / b) and marked the first bin of the next row; with a mask the
// dropped bins shifted every later sample. The marker now names the sample of the bin itself.
TEST(SeqImageClusterAnalysisWindow, regressionMarkerOfAnUnusedColumnOrMaskedBinMarksNothing)
{
    resetClusterPrefs();
    Pref(QStringLiteral("ClusterAnalysisPixelBin")).setValue(3);
    SeqImageOffline img;
    makeClusterImage(img, 2);
    SeqImageClusterAnalysisWindow w(&img, QStringLiteral("cells.tif"));
    ASSERT_TRUE(w.histogramView()->loadData());
    ASSERT_EQ(w.model().n(), 4) << "2 x 2 bins of 3";
    w.mouseMovedInBioImage(0, 0, 0, vec2<double>(7, 1));
    EXPECT_EQ(w.markerSample(), -1) << "column 7 lies in no bin";
    w.mouseMovedInBioImage(0, 0, 0, vec2<double>(4, 4));
    EXPECT_EQ(w.markerSample(), 3);
    w.mouseMovedInBioImage(0, 0, 1, vec2<double>(4, 4));
    EXPECT_EQ(w.markerSample(), -1) << "the samples are sub-region 0's";

    // A masked pixel in the first bin drops it: the last bin is sample 2 now, the first none.
    ASSERT_EQ(img.mask.allocatePlanes(), 0);
    std::vector<uint8_t> masked(48, 0);
    masked[1 * 8 + 1] = 1;
    img.mask.setPlaneFromBytes(masked.data(), 0);
    w.model().calcBase();
    ASSERT_EQ(w.model().n(), 3);
    w.mouseMovedInBioImage(0, 0, 0, vec2<double>(4, 4));
    EXPECT_EQ(w.markerSample(), 2);
    // Columns 3, 4, 5 of rows 3 to 5 hold 101, 10, 11.
    EXPECT_FLOAT_EQ(w.model().mean()[0][2], 122.f / 3) << "the marked sample is the bin under the mouse";
    w.mouseMovedInBioImage(0, 0, 0, vec2<double>(0, 0));
    EXPECT_EQ(w.markerSample(), -1);
    Pref(QStringLiteral("ClusterAnalysisPixelBin")).setValue(1);
}

// Regression: "keep existing" stayed offered after the method menu was switched to the other
// covariance kind (the model on, waiting for "update"), though no model of that kind had been
// trained to keep; it follows the kind the menu shows.
TEST(SeqImageClusterAnalysisWindow, regressionKeepExistingFollowsTheCovarianceShown)
{
    resetClusterPrefs();
    SeqImageOffline img;
    makeClusterImage(img, 2);
    SeqImageClusterAnalysisWindow w(&img, QStringLiteral("cells.tif"));
    auto* seeds = qobject_cast<QStandardItemModel*>(w.seedMenu()->model());
    ASSERT_NE(seeds, nullptr);
    w.targetBox(0)->setChecked(true);
    w.targetBox(1)->setChecked(true);
    w.gmmSwitch()->setChecked(true);
    w.updateButton()->click();
    ASSERT_TRUE(w.scatterView(0)->loadData());
    ASSERT_TRUE(w.model().gmmAvail());
    ASSERT_EQ(w.methodMenu()->currentIndex(), 0);
    EXPECT_TRUE(seeds->item(1)->isEnabled()) << "a full model to keep";

    const struct {
        int method;
        bool offered;
    } shown[] = {{1, false}, {0, true}, {1, false}};
    for (const auto& row : shown) {
        w.methodMenu()->setCurrentIndex(row.method);
        EXPECT_TRUE(w.updateButton()->isEnabled());
        EXPECT_EQ(seeds->item(1)->isEnabled(), row.offered) << "method " << row.method;
    }
    // Trained diagonal, both kinds have a model to keep.
    w.updateButton()->click();
    ASSERT_TRUE(w.scatterView(0)->loadData());
    ASSERT_TRUE(w.model().gmmAvail());
    EXPECT_TRUE(seeds->item(1)->isEnabled());
    w.methodMenu()->setCurrentIndex(0);
    EXPECT_TRUE(seeds->item(1)->isEnabled());
}

// Regression: a scatter plot whose stored pair names no channel opens shown and empty, and it
// stayed so through every later change of a setting; a change hides it, as choosing "-" in its
// axis menu does, while the plots of two channels stay.
TEST(SeqImageClusterAnalysisWindow, regressionAPlotOfNoChannelHidesAtTheNextChange)
{
    resetClusterPrefs();
    Pref(QStringLiteral("SeqImageCulsterAnalysisScatterPlot1_chan_x")).setValue(-1);
    Pref(QStringLiteral("SeqImageCulsterAnalysisScatterPlot1_chan_y")).setValue(2);
    SeqImageOffline img;
    makeClusterImage(img, 3);
    {
        SeqImageClusterAnalysisWindow w(&img, QStringLiteral("cells.tif"));
        EXPECT_EQ(w.channels(1), vec2<int>(-1, 2));
        for (int k = 0; k < 3; ++k)
            EXPECT_FALSE(w.scatterView(k)->isHidden()) << "view " << k << " at set-up";
        EXPECT_FALSE(w.scatterView(1)->loadData()) << "no data for a pair without a channel";

        const struct {
            QLineEdit* field;
            const char* text;
        } typed[] = {{w.histBinsField(), "12"}, {w.expandField(), "1.5"}};
        for (const auto& t : typed) {
            w.scatterView(1)->show();
            t.field->setText(QString::fromLatin1(t.text));
            emit t.field->textEdited(t.field->text());
            EXPECT_TRUE(w.scatterView(1)->isHidden()) << t.text;
            EXPECT_FALSE(w.scatterView(0)->isHidden()) << t.text;
            EXPECT_FALSE(w.scatterView(2)->isHidden()) << t.text;
        }
        // Its axis menu brings it back with a channel.
        w.xAxisMenu(1)->setCurrentIndex(2);
        EXPECT_FALSE(w.scatterView(1)->isHidden());
        EXPECT_TRUE(w.scatterView(1)->loadData());
    }
    for (const char* k : {"SeqImageCulsterAnalysisScatterPlot1_chan_x", "SeqImageCulsterAnalysisScatterPlot1_chan_y"})
        Pref(QString::fromLatin1(k)).setValue(0);
}

// Regression: a window opened with the model on and "keep existing" stored showed "static
// spread" but trained its first model with "keep existing", which had no model to keep, so no
// clusters came; the first training takes the seed shown.
TEST(SeqImageClusterAnalysisWindow, regressionAWindowOpenedWithTheModelOnTrainsWithTheSeedShown)
{
    resetClusterPrefs();
    Pref(QStringLiteral("ClusterAnalysisGmm")).setValue(true);
    Pref(QStringLiteral("ClusterAnalysis_gmmSeedMode")).setValue(1);
    for (const char* k : {"ClusterAnalysisGmmTargetCh1", "ClusterAnalysisGmmTargetCh2"})
        Pref(QString::fromLatin1(k)).setValue(true);
    SeqImageOffline img;
    makeClusterImage(img, 2);
    {
        SeqImageClusterAnalysisWindow w(&img, QStringLiteral("cells.tif"));
        EXPECT_EQ(w.seedMenu()->currentText(), QStringLiteral("static spread"));
        EXPECT_EQ(w.model().settings.gmmSeedMode, 3);
        ASSERT_TRUE(w.scatterView(0)->loadData());
        ASSERT_TRUE(w.model().gmmAvail()) << "the first model is trained";
        EXPECT_EQ(w.model().gmm()->count, (std::vector<unsigned>{24, 24}));
        auto* scatter = static_cast<graph::PlotXY<double, double>*>(w.scatterView(0)->graph()->plots.elementAt(0));
        EXPECT_EQ(scatter->yData.count(), 2);
    }
    EXPECT_EQ(Pref(QStringLiteral("ClusterAnalysis_gmmSeedMode")).intValue(0), 1) << "nothing stored by opening";
    resetClusterPrefs();
}

// Line widths set on the graphs are kept: a new window draws its histograms and scatter plots
// with them, and a width set on one scatter plot goes to the other two.
TEST(SeqImageClusterAnalysisWindow, lineWidthsLastSetComeBack)
{
    resetClusterPrefs();
    SeqImageOffline img;
    makeClusterImage(img, 3);
    {
        SeqImageClusterAnalysisWindow w(&img, QStringLiteral("cells.tif"));
        w.graphViewLineWidthChanged(w.histogramView(), 3.0);
        w.graphViewLineWidthChanged(w.scatterView(1), 4.5);
        for (int k : {0, 2}) {
            auto* plot = static_cast<graph::PlotXY<double, double>*>(w.scatterView(k)->graph()->plots.elementAt(0));
            EXPECT_EQ(plot->lineWidth, 4.5) << k;
        }
    }
    EXPECT_EQ(Pref(QStringLiteral("ClusterAnalysis_histoLineWidth")).doubleValue(0), 3.0);
    SeqImageClusterAnalysisWindow again(&img, QStringLiteral("cells.tif"));
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(again.histogramView()->graph()->plots.elementAt(c)->lineWidth, 3.0) << c;
    for (int k = 0; k < 3; ++k) {
        auto* plot = static_cast<graph::PlotXY<double, double>*>(again.scatterView(k)->graph()->plots.elementAt(0));
        EXPECT_EQ(plot->lineWidth, 4.5) << k;
    }
    Pref(QStringLiteral("ClusterAnalysis_histoLineWidth")).setValue(1.0);
    Pref(QStringLiteral("ClusterAnalysis_dotplotLineWidth")).setValue(2.0);
}

} // namespace
