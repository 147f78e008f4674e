// The sequence histogram window under the offscreen platform: panels per displayed plane,
// window sizing, the stored bin count, the "entire image" switch and the image's messages.

#include "plot/view/GraphViewNS.h"
#include "sequence/plots/view/SeqHistogram.h"
#include "sequence/plots/view/SeqHistogramWindow.h"
#include "plot/graphExport.h"
#include "plot/graphIgorLink.h"
#include "platform/gui/WindowNS.h"
#include "ui/messageT.h"
#include "ui/windowList.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/pref.h"
#include "image/core/displayModes.h"
#include "plot/graphAxis.h"
#include "platform/dispatch/qvDispatch.h"

#include <QCheckBox>
#include <QImage>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace {

struct WinImage : SeqImageOffline {
    WinImage() : SeqImageOffline(1)
    {
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 2, 16, 8, 3, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    for (int c = 0; c < 3; ++c) {
                                        auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, c, 0));
                                        for (int i = 0; i < 128; ++i)
                                            p[i] = uint16_t(100 * c + i);
                                    }
                                    return 0;
                                },
                                nullptr, 0),
                  0);
        for (int v = 0; v < kViewCount; ++v) {
            stored.views[v].dispMin = 0;
            stored.views[v].dispMax = 512;
        }
        // What the display maps onto the colour table, and so the panels' ranges.
        for (DispLutRecord& r : dispLut) {
            r.dispMin = 0;
            r.dispMax = 512;
        }
    }
};

long total(const graph::Histogram* h, int64_t set)
{
    long t = 0;
    const heapT<long>* c = h->counts.elementAt(set);
    for (int64_t k = 0; k < c->count(); ++k)
        t += c->data()[k];
    return t;
}

// Keeps the commands the exports send to Igor Pro.
struct HistogramIgorLog : graph::IgorLink {
    QStringList commands;
    int waves = 0;
    HistogramIgorLog() { graph::setIgorLink(this); }
    ~HistogramIgorLog() override { graph::setIgorLink(nullptr); }
    int64_t doScript(const QString& c) override
    {
        commands << c;
        return 0;
    }
    int64_t loadWave(const graph::IgorWave&, const void*, bool) override
    {
        ++waves;
        return 0;
    }
    void activate() override {}
    QStringList folders() const { return commands.filter(QStringLiteral("NewDataFolder")); }
};

bool histogramListed(const windowT* w)
{
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (all.data()[i] == w)
            return true;
    return false;
}

} // namespace

TEST(SeqHistogramWindowView, PanelsFollowTheDisplayedPlanes)
{
    WinImage img;
    int64_t planes = 3;
    SeqHistogramWindow w(&img, [&] { return planes; }, [] { return false; });
    w.show();
    ASSERT_EQ(w.panelCount(), 3);
    const double h = w.panelHeight();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(w.panel(i)->isVisible());
    EXPECT_LT(w.panel(0)->geometry().top(), w.panel(1)->geometry().top());  // panel 0 on top
    const int tall = w.height();
    planes = 1;
    EXPECT_TRUE(w.message(31038, &img));
    EXPECT_EQ(w.panelCount(), 3);  // kept, hidden
    EXPECT_FALSE(w.panel(1)->isVisible());
    EXPECT_FALSE(w.panel(2)->isVisible());
    EXPECT_LT(w.height(), tall);
    EXPECT_NEAR(w.panelHeight(), h, 1.0);
    // A window within 10 % of the needed height stays as it is.
    w.resize(w.width(), w.height() + int(0.05 * h));
    const int kept = w.height();
    w.setupPanels();
    EXPECT_EQ(w.height(), kept);
}

// A display-mode change of any image updates the "entire image" box by this window's own ROIs;
// only its own image's change lays the panels out again.
TEST(SeqHistogramWindowView, AnotherImagesModeChangeUpdatesTheEntireImageBoxOnly)
{
    WinImage img, other;
    int64_t planes = 2;
    SeqHistogramWindow w(&img, [&] { return planes; }, [] { return false; });
    w.show();
    ASSERT_EQ(w.panelCount(), 2);
    EXPECT_TRUE(w.entireBox()->isHidden());
    img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
    planes = 3;
    EXPECT_TRUE(w.message(31038, &other));
    EXPECT_FALSE(w.entireBox()->isHidden());
    EXPECT_EQ(w.panelCount(), 2);  // another image's change sets up no panels
    EXPECT_TRUE(w.message(31038, &img));
    EXPECT_EQ(w.panelCount(), 3);
    // Another image's rendering or data change is not this window's.
    EXPECT_FALSE(w.message(31040, &other));
    EXPECT_FALSE(w.message(31059, &other));
}

// Regression: every ROI's histogram was drawn in the plot's one colour, so two ROIs' histograms
// could not be told apart. Drawn, each takes its ROI's colour; the whole image none of them.
TEST(SeqHistogramWindowView, RegressionEachRoisHistogramIsDrawnInItsColour)
{
    WinImage img;
    Pref(QStringLiteral("SeqImageHistogram_entireImage")).setValue(false);
    qvDrainMainQueue();
    img.roiList.add(Roi(rectT<double>(0, 0, 8, 8)));
    img.roiList.add(Roi(rectT<double>(8, 0, 8, 8)));
    img.roiColors = {{65535, 0, 0}, {0, 0, 65535}};
    SeqHistogramWindow w(&img, [] { return int64_t(1); }, [] { return false; });
    w.resize(400, 400);
    w.show();
    const auto count = [&w](QRgb want) {
        const QImage shown = w.panel(0)->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int64_t n = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                n += (shown.pixel(x, y) & 0xffffff) == (want & 0xffffff) ? 1 : 0;
        return n;
    };
    EXPECT_GT(count(qRgb(255, 0, 0)), 20);
    EXPECT_GT(count(qRgb(0, 0, 255)), 20);
    w.entireBox()->setChecked(true);
    EXPECT_EQ(count(qRgb(255, 0, 0)), 0);
    EXPECT_EQ(count(qRgb(0, 0, 255)), 0);
    Pref(QStringLiteral("SeqImageHistogram_entireImage")).setValue(false);
}

// Regression: a panel started on the channel's stored view rather than on the range the display
// maps now, so a ratio display's panel spanned the raw counts' range (its ratios all in the first
// bin) and a range set since the file was read was not followed.
TEST(SeqHistogramWindowView, RegressionPanelsStartOnTheRangeTheDisplayShows)
{
    WinImage img;
    img.ratio.ratioMode = 4;   // F1 / F2
    ASSERT_EQ(img.setDispMode(dispModes::kRatio), 0);
    for (int k = 5; k < 10; ++k) {
        img.dispLut[k].dispMin = 0.25;
        img.dispLut[k].dispMax = 2.5;
    }
    SeqHistogramWindow w(&img, [] { return int64_t(1); }, [] { return true; });
    ASSERT_EQ(w.panelCount(), 1);
    EXPECT_DOUBLE_EQ(w.histogram(0)->xAxis->start, 0.25);
    EXPECT_DOUBLE_EQ(w.histogram(0)->xAxis->start + w.histogram(0)->xAxis->length, 2.5);
    EXPECT_EQ(img.lutChannel, 0);   // the image's colour-table channel is as it was
}

// Each panel has a strip of its channel's colour table under the graph: colour 0 left of the
// display range, colour 255 right of it, the table's steps across it, reversed when inverted.
TEST(SeqHistogramWindowView, ColourTableStripUnderEachGraph)
{
    WinImage img;
    img.dispLut[0].dispMin = 100;
    img.dispLut[0].dispMax = 300;
    uint32_t palette[256];
    img.paletteOf(8000, palette);
    for (int k = 0; k < 256; k += 51)
        ASSERT_EQ(palette[k] & 0xffffff, uint32_t(k) * 0x010101u) << "a grey ramp: " << k;
    SeqHistogramWindow w(&img, [] { return int64_t(1); }, [] { return false; });
    w.resize(500, 300);
    w.show();
    QWidget* strip = w.lutStrip(0);
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_GE(strip->geometry().top(), w.panel(0)->geometry().bottom());
    graph::Axis* x = w.histogram(0)->xAxis;
    x->setRange(0, 400);
    (void)w.panel(0)->grab();   // lays the axes out
    const auto greyAt = [&](double v) {
        const QImage shown = strip->grab().toImage();
        const int px = int(std::lround(x->pixelOf(v)));
        return qGray(shown.pixel(std::clamp(px, 0, shown.width() - 1), shown.height() / 2));
    };
    EXPECT_EQ(greyAt(30), 0);
    EXPECT_EQ(greyAt(380), 255);
    EXPECT_NEAR(greyAt(200), 127.5, 3);
    EXPECT_NEAR(greyAt(150), 63.75, 3);
    img.dispLut[0].inverted = true;
    EXPECT_EQ(greyAt(30), 255);
    EXPECT_NEAR(greyAt(150), 255 - 63.75, 3);
}

// Regression: in the RGB display every panel stayed empty (the display-mode copy has no RGB
// case); each panel counts its channel's plane, as the RGB display shows it.
TEST(SeqHistogramWindowView, RegressionRgbDisplayCountsEachChannel)
{
    WinImage img;
    ASSERT_EQ(img.setDispMode(dispModes::kRGB), 0);
    SeqHistogramWindow w(&img, [] { return int64_t(3); }, [] { return false; });
    ASSERT_EQ(w.panelCount(), 3);
    for (int c = 0; c < 3; ++c) {
        graph::Histogram* h = w.histogram(c);
        h->xAxis->setRange(0, 512);
        h->binWidth = 1;
        ASSERT_TRUE(w.loadPanel(c));
        ASSERT_EQ(h->counts.count(), 1);
        EXPECT_EQ(total(h, 0), 128) << c;
        // Channel c holds 100 c .. 100 c + 127, one pixel each.
        const heapT<long>* n = h->counts.elementAt(0);
        EXPECT_EQ(n->data()[100 * c], 1) << c;
        EXPECT_EQ(n->data()[100 * c + 127], 1) << c;
        EXPECT_EQ(n->data()[100 * c + 128], 0) << c;
    }
}

// The context menu over a panel's data area is the histogram's: its fits and its "normalize"
// and "cumulative" switches, which reach the histogram.
TEST(SeqHistogramWindowView, RegressionGraphMenuOverThePanelIsTheHistograms)
{
    WinImage img;
    SeqHistogramWindow w(&img, [] { return int64_t(1); }, [] { return false; });
    w.resize(400, 300);
    GraphViewNS* v = w.panel(0);
    ASSERT_NE(v, nullptr);
    v->resize(300, 200);
    graph::Graph& g = *v->graph();
    g.adjustAxesLocation();
    const graph::Histogram* h = w.histogram(0);
    const vec2<double> middle(h->xAxis->pixelStart + h->xAxis->pixelLength / 2,
                              h->yAxis->pixelStart + h->yAxis->pixelLength / 2);
    const int64_t target = graph::plotAtPoint(g, middle);
    ASSERT_GE(target, 0);
    EXPECT_EQ(g.plots.elementAt(target), h);
    const graph::MenuSpec m = graph::buildPlotMenu(g, target, {});
    int normalizeTag = -1;
    for (const auto& it : m)
        if (it.title == QStringLiteral("normalize"))
            normalizeTag = int(it.tag);
    EXPECT_EQ(normalizeTag, 200);
    g.plots.elementAt(target)->menuCommand(200);
    EXPECT_TRUE(w.histogram(0)->normalize);
}

TEST(SeqHistogramWindowView, CountsPerRoiOrWholeImageAndTheSwitch)
{
    WinImage img;
    Pref(QStringLiteral("SeqImageHistogram_winN")).setValue(3);
    Pref(QStringLiteral("SeqImageHistogram_entireImage")).setValue(false);
    qvDrainMainQueue();
    SeqHistogramWindow w(&img, [] { return int64_t(2); }, [] { return false; });
    EXPECT_EQ(w.binField()->value(), 5);
    EXPECT_TRUE(w.entireBox()->isHidden());  // no ROIs
    img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
    img.roiList.add(Roi(rectT<double>(4, 4, 8, 4)));
    EXPECT_TRUE(w.message(31059, &img));
    EXPECT_FALSE(w.entireBox()->isHidden());
    EXPECT_TRUE(w.panelDirty(1));
    ASSERT_TRUE(w.loadPanel(1));
    EXPECT_FALSE(w.panelDirty(1));
    const graph::Histogram* h = w.histogram(1);
    ASSERT_EQ(h->counts.count(), 2);
    EXPECT_EQ(total(h, 0), 16);
    EXPECT_EQ(total(h, 1), 32);
    w.entireBox()->setChecked(true);
    ASSERT_EQ(h->counts.count(), 1);
    EXPECT_EQ(total(h, 0), 128);
    qvDrainMainQueue();
    EXPECT_TRUE(Pref(QStringLiteral("SeqImageHistogram_entireImage")).getBool(false));
    // Another image's messages are not this window's.
    WinImage other;
    EXPECT_FALSE(w.message(31059, &other));
    // The bin count typed for all panels.
    w.binField()->setValue(64);
    EXPECT_EQ(w.histogram(0)->binCount, 64);
    EXPECT_EQ(w.histogram(1)->binCount, 64);
    Pref(QStringLiteral("SeqImageHistogram_entireImage")).setValue(false);
}

// The histogram is one of the program's windows: the File menu's Igor export reaches it through
// the window object (30019 validates, 30020 exports each shown panel, named by panel when two or
// more planes are shown), and the image's broadcasts reach it like any window's.
TEST(SeqHistogramProgramWindow, AnswersTheIgorExportPerPanelAndTheImagesBroadcasts)
{
    WinImage img;
    int64_t planes = 2;
    auto* h = new SeqHistogram(&img, [&] { return planes; }, [] { return false; }, nullptr);
    ASSERT_NE(h->view(), nullptr);
    ASSERT_NE(h->window(), nullptr);
    EXPECT_EQ(h->window()->contentView(), h->view());
    EXPECT_TRUE(histogramListed(h));
    const QString title = h->window()->title();
    EXPECT_EQ(title, QStringLiteral("histogram (%1)").arg(img.dataIDString()));
    messageT validate{30019, 0, 0, nullptr};
    EXPECT_EQ(h->doCommand(&validate), 0);
    {
        HistogramIgorLog igor;
        messageT exportIgor{cmd::exportIgor, 0, 0, nullptr};
        EXPECT_EQ(h->doCommand(&exportIgor), 0);
        const QStringList f = igor.folders();
        ASSERT_EQ(f.size(), 2) << igor.commands.join(QStringLiteral("\n")).toStdString();
        EXPECT_TRUE(f[0].contains(title + QStringLiteral("-1")));
        EXPECT_TRUE(f[1].contains(title + QStringLiteral("-2")));
        EXPECT_GE(igor.waves, 2);
    }
    {
        planes = 1;
        messageT mode{31038, int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(&img))), 0, nullptr};
        EXPECT_EQ(h->doCommand(&mode), 0);
        HistogramIgorLog igor;
        messageT exportIgor{cmd::exportIgor, 0, 0, nullptr};
        EXPECT_EQ(h->doCommand(&exportIgor), 0);
        const QStringList f = igor.folders();
        ASSERT_EQ(f.size(), 1);
        EXPECT_TRUE(f[0].endsWith(title)) << f[0].toStdString();
    }
    // A data change broadcast to every window makes the panels count again; another image's not.
    ASSERT_TRUE(h->view()->loadPanel(0));
    WinImage other;
    broadcastWindowMessage(31059, int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(&other))));
    EXPECT_FALSE(h->view()->panelDirty(0));
    broadcastWindowMessage(31059, int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(&img))));
    EXPECT_TRUE(h->view()->panelDirty(0));
    // The close box deletes the window object, which tells its owner.
    bool gone = false;
    h->gone = [&](SeqHistogram*) { gone = true; };
    h->window()->close();
    EXPECT_TRUE(gone);
    EXPECT_FALSE(histogramListed(h));
}
