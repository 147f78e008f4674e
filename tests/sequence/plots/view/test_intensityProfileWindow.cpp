// The line intensity profile window offscreen: the profile of the line tool's line, the band
// width field, the marker that follows the mouse between image and graph, and closing.
#include "sequence/core/view/BioImageView.h"
#include "sequence/plots/view/IntensityProfileWindow.h"
#include "sequence/core/SeqImageOffline.h"
#include "plot/graphAxis.h"
#include "core/pref.h"
#include "platform/gui/WindowNS.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace {

std::unique_ptr<SeqImageOffline> columnsImage()
{
    auto img = std::make_unique<SeqImageOffline>();
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, 40, 30, 1, 1, 1,
                                 [](SeqImageOnDisk* im) {
                                     auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
                                     for (int i = 0; i < 40 * 30; ++i)
                                         p[i] = uint16_t(100 * (i % 40));
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    img->pixelSizeUm = 0;
    return img;
}

struct ProfileFixture : ::testing::Test {
    std::unique_ptr<SeqImageOffline> img = columnsImage();
    std::unique_ptr<BioImageView> view = std::make_unique<BioImageView>(img.get());
    std::unique_ptr<IntensityProfileWindow> win;
    void SetUp() override
    {
        view->resize(200, 150);
        win = std::make_unique<IntensityProfileWindow>(img.get(), view.get());
        win->knob()->setBinnedPos(vec2<vec2<double>>(vec2<double>(5, 10), vec2<double>(25, 10)));
    }
    graph::Graph* graph() { return win->graphView()->graph(); }
};

TEST_F(ProfileFixture, LoadsTheLineOfTheToolAndReloadsAfterAWidthChange)
{
    ASSERT_TRUE(win->graphView()->loadData());
    ASSERT_EQ(graph()->plots.count(), 1);
    auto* plot = dynamic_cast<IntensityPlot*>(graph()->plots.elementAt(0));
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->yData.elementAt(0)->count(), 20);
    EXPECT_DOUBLE_EQ(plot->yValue(0, 0), 500);
    EXPECT_DOUBLE_EQ(plot->yValue(0, 19), 2400);
    EXPECT_EQ(plot->xAxis->unit.text, "pix");

    win->setString(IntensityProfileWindow::kWidthTag, "3");
    win->action(IntensityProfileWindow::kWidthTag);
    EXPECT_DOUBLE_EQ(win->width(), 3.0);
    EXPECT_DOUBLE_EQ(win->knob()->lineWidth, 3.0);
    EXPECT_TRUE(plot->isEmpty() || graph()->plots.count() == 0);
    ASSERT_TRUE(win->graphView()->loadData());
    EXPECT_EQ(dynamic_cast<IntensityPlot*>(graph()->plots.elementAt(0))->yData.elementAt(0)->count(), 20);
}

TEST_F(ProfileFixture, MarkerFollowsTheMouseAlongTheLineOnly)
{
    ASSERT_TRUE(win->graphView()->loadData());
    graph::Plot* plot = graph()->plots.elementAt(0);
    plot->xAxis->pixelStart = 50;
    plot->xAxis->pixelLength = 200;
    plot->yAxis->pixelStart = 20;
    plot->yAxis->pixelLength = 100;

    win->mouseMovedLocal(vec2<double>(15, 10), true);
    ASSERT_TRUE(win->markerShown());
    EXPECT_NEAR(win->markerInGraph(), 150.0, 1e-9);
    const vec2<vec2<double>> s = win->knob()->scrPos();
    EXPECT_NEAR(win->markerInImage().x, (s.x.x + s.y.x) / 2, 1e-9);

    win->mouseMovedLocal(vec2<double>(30, 10), true);   // beyond the end of the line
    EXPECT_FALSE(win->markerShown());
    win->mouseMovedLocal(vec2<double>(15, 10), false);  // outside the view
    EXPECT_FALSE(win->markerShown());

    win->mouseMovedLocal(vec2<double>(15, 10), true);
    win->mouseHandlingMouseDragged(win->knob());
    EXPECT_FALSE(win->markerShown());
}

TEST_F(ProfileFixture, ClosingWhileAttachedTellsTheImageWindowAndTakesTheToolAway)
{
    int told = 0;
    win->closedWhileAttached = [&] { ++told; };
    ASSERT_EQ(view->mouseHandlingObjects.size(), 1u);
    win.reset();
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(view->mouseHandlingObjects.empty());
}

// Regression: the dendrite dialog came up as a window of its own wherever its default frame lay,
// not as a sheet on the profile window whose curve it fits.
TEST_F(ProfileFixture, RegressionDendriteDialogIsASheetOnTheProfileWindow)
{
    ASSERT_TRUE(win->graphView()->loadData());
    auto* plot = dynamic_cast<IntensityPlot*>(graph()->plots.elementAt(0));
    ASSERT_NE(plot, nullptr);
    bool sheet = false;
    WindowNS* parent = nullptr;
    EXPECT_FALSE(dendriteFitDialogWith(plot, [&](dialogT& d) {
        sheet = d.window()->isSheet();
        parent = d.window()->sheetParent();
        return int64_t(2);
    }));
    EXPECT_TRUE(sheet);
    EXPECT_EQ(parent, win->window());
}

TEST_F(ProfileFixture, WithoutAnImageNothingLoads)
{
    win->setImg(nullptr);
    EXPECT_FALSE(win->graphView()->loadData());
    EXPECT_TRUE(view->mouseHandlingObjects.empty());
}

} // namespace

namespace {

TEST(DendriteFitDialog, EditsThePreferencesAndNamesTheChannel)
{
    graph::Graph g(nullptr);
    g.deleteAllPlots();
    auto* first = new IntensityPlot(&g);
    auto* second = new IntensityPlot(&g);
    g.appendPlot(first);
    g.appendPlot(second);
    QString channelText;
    EXPECT_TRUE(dendriteFitDialogWith(second, [&](dialogT& d) {
        channelText = d.getString(20);
        d.setString(11, "0.35");
        d.setString(12, "2.5");
        return int64_t(1);
    }));
    EXPECT_EQ(channelText, "for chan 2");
    EXPECT_DOUBLE_EQ(Pref("fitToAStructureModel_Rxy").doubleValue(0), 0.35);
    EXPECT_DOUBLE_EQ(Pref("fitToAStructureModel_S").doubleValue(0), 2.5);
    EXPECT_FALSE(dendriteFitDialogWith(first, [](dialogT& d) {
        d.setString(11, "9");
        return int64_t(2);
    }));
    EXPECT_DOUBLE_EQ(Pref("fitToAStructureModel_Rxy").doubleValue(0), 0.35);
}

} // namespace

namespace {

// The image view can go before the profile window (the window is deleted later on the main
// queue): the window must not reach for the view any more.
TEST(ProfileWindowLifetime, ViewGoneFirst)
{
    auto img = columnsImage();
    auto view = std::make_unique<BioImageView>(img.get());
    auto win = std::make_unique<IntensityProfileWindow>(img.get(), view.get());
    view.reset();
    EXPECT_EQ(win->knob()->view(), nullptr);
    win->setWidth(2);
    win.reset();
}

} // namespace
