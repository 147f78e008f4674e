// The watershed segmentation window under the offscreen platform: set-up from the stored
// settings, analysis on open and on the image's rendering notice, the stored settings, the lazy
// histograms, the hover highlight and the overlay drawing.

#include "plot/view/GraphViewNS.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/plots/view/SeqWatershedSegmentationWindow.h"
#include "plot/graphAxis.h"
#include "plot/graphHistogram.h"
#include "plot/plotXY.h"
#include "core/pref.h"
#include "ui/SlideTextEditNS.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QPainter>
#include <QSlider>

#include <gtest/gtest.h>

namespace {

// Three bright 2 x 2 squares of 800, 600 and 400 on a floor of 20 (32 x 16 pixels).
struct WsWinImage : SeqImageOffline {
    WsWinImage() : SeqImageOffline(1)
    {
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 2, 32, 16, 1, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
                                    for (int y = 0; y < 16; ++y)
                                        for (int x = 0; x < 32; ++x) {
                                            uint16_t v = 20;
                                            if (y >= 6 && y < 8)
                                                v = x >= 4 && x < 6 ? 800 : x >= 14 && x < 16 ? 600 : x >= 24 && x < 26 ? 400 : 20;
                                            p[y * 32 + x] = v;
                                        }
                                    return 0;
                                },
                                nullptr, 0),
                  0);
        // The range the display draws with, which the window starts from.
        vec2<double> range(100, 4000);
        EXPECT_EQ(setDispRange(range), 0);
    }
};

} // namespace

TEST(SeqWatershedSegmentationWindowView, OpensAnalysedWithItsSettings)
{
    Pref(QStringLiteral("Watershed_minPixN")).setValue(3);
    Pref(QStringLiteral("Watershed_histoSize_winN")).setValue(8);
    Pref(QStringLiteral("Watershed_histoSize_winW")).setValue(2.0);
    WsWinImage img;
    SeqWatershedSegmentationWindow w(&img);
    EXPECT_EQ(w.windowTitle().left(11), QStringLiteral("watershed ("));
    EXPECT_EQ(w.minIntensityValue(), 100) << "starts from the display minimum";
    EXPECT_EQ(w.minPixNField()->value(), 3);
    EXPECT_EQ(img.roiList.count(), 1) << "an image without ROIs gets one";
    ASSERT_EQ(w.model().result.size(), 1u);
    EXPECT_EQ(w.model().result[0]->particles.size(), 3u);
    EXPECT_EQ(w.histogram(1)->binCount, 8);
    EXPECT_EQ(w.histogram(1)->xAxis->length, 16);
    EXPECT_EQ(w.scatterPlot()->style, 1);

    EXPECT_TRUE(w.histogramNeedsLoad(0));
    ASSERT_TRUE(w.loadHistogram(1));
    EXPECT_FALSE(w.histogramNeedsLoad(1));
    EXPECT_EQ(w.histogram(1)->stats[0].n, 3);
    EXPECT_EQ(w.histogram(1)->stats[0].sum, 12.0);
}

TEST(SeqWatershedSegmentationWindowView, SettingsAreStoredAndTheImageNoticeAnalysesAgain)
{
    WsWinImage img;
    SeqWatershedSegmentationWindow w(&img);
    w.minPixNField()->setValue(4);
    w.minIntensityField()->setText(QStringLiteral("500"));
    w.settingsChanged();
    EXPECT_EQ(Pref(QStringLiteral("Watershed_minPixN")).intValue(0), 4);
    EXPECT_EQ(Pref(QStringLiteral("Watershed_minIntensity")).floatValue(0), 500.0f);
    EXPECT_EQ(w.model().result[0]->particles.size(), 2u);

    w.cutBox()->setChecked(true);
    EXPECT_TRUE(Pref(QStringLiteral("Watershed_cutAboveDisplayRange")).getBool(false));

    // The image's rendering notice: analysed again with the image as it now is.
    img.roiList.add(Roi(rectT<double>(20, 2, 10, 10)));
    EXPECT_FALSE(w.message(31041, &img));
    EXPECT_FALSE(w.message(31040, reinterpret_cast<const BioImage*>(&w)));
    EXPECT_EQ(w.model().result.size(), 1u);
    EXPECT_TRUE(w.message(31040, &img));
    EXPECT_EQ(w.model().result.size(), 2u);

    w.transparencySlider()->setValue(600);
    EXPECT_FLOAT_EQ(Pref(QStringLiteral("Watershed_markColorTransparency")).floatValue(0), 0.6f);
    w.boundaryBox()->setChecked(true);
    EXPECT_TRUE(Pref(QStringLiteral("Watershed_showBoundary")).getBool(false));
}

TEST(SeqWatershedSegmentationWindowView, HoverHighlightsAParticleAndShowsItsHistogram)
{
    WsWinImage img;
    img.roiList.add(Roi(rectT<double>(2, 4, 20, 8)));
    SeqWatershedSegmentationWindow w(&img);
    w.minPixNField()->setValue(1);
    w.minIntensityField()->setText(QStringLiteral("0"));
    w.settingsChanged();
    std::vector<rectT<double>> redrawn;
    w.redrawImage = [&](const rectT<double>& r) { redrawn.push_back(r); };
    // At 100 %, the pixel (4, 6) of the image is (2, 2) in the ROI: the 800 square.
    ASSERT_TRUE(w.mouseMoved(0, 4.5, 6.5, 100, 100, false));
    const int32_t j = w.model().particleOfMouse;
    ASSERT_GE(j, 0);
    EXPECT_EQ(w.model().result[0]->particles[size_t(j)]->maxValue, 800);
    EXPECT_FALSE(w.particleHistogramView()->isHidden());
    EXPECT_EQ(redrawn.size(), 1u);
    EXPECT_FALSE(w.mouseMoved(0, 4.5, 6.5, 100, 100, false)) << "the same particle changes nothing";
    EXPECT_TRUE(w.mouseMoved(0, 4.5, 6.5, 100, 100, true)) << "over the window itself: cleared";
    EXPECT_EQ(w.model().roiOfMouse, -1);
    EXPECT_TRUE(w.particleHistogramView()->isHidden());
}

TEST(SeqWatershedSegmentationWindowView, OverlayIsDrawnOnlyWhileShown)
{
    WsWinImage img;
    SeqWatershedSegmentationWindow w(&img);
    w.minIntensityField()->setText(QStringLiteral("700"));
    w.minPixNField()->setValue(1);
    w.settingsChanged();
    QImage canvas(32, 16, QImage::Format_ARGB32);
    auto draw = [&] {
        canvas.fill(Qt::black);
        QPainter p(&canvas);
        w.drawOverlay(p, vec2<double>(0, 0), rectT<int>(0, 0, 32, 16), rectT<double>(0, 0, 32, 16));
    };
    draw();
    EXPECT_EQ(canvas.pixel(4, 6), QColor(Qt::black).rgb()) << "hidden window: no overlay";
    w.show();
    draw();
    EXPECT_NE(canvas.pixel(4, 6), QColor(Qt::black).rgb());
    EXPECT_EQ(canvas.pixel(14, 6), QColor(Qt::black).rgb()) << "below the minimum intensity";
    w.hideAndClear();
    EXPECT_TRUE(w.model().result.empty());
}

#include <cmath>

// Regression: the window's histograms had no bin-count field, so their bin count could not be
// changed. Each has its "window#" field at the bottom-right corner of its graph, 20 points in
// from the right edge; a count entered there recounts the histogram and is kept.
TEST(SeqWatershedSegmentationWindowView, RegressionEachHistogramHasItsBinCountField)
{
    // The settings that find all three squares, whichever tests ran before in this process (the
    // stored defaults keep 2 x 2 particles out, and another test stores a higher minimum).
    Pref(QStringLiteral("Watershed_minPixN")).setValue(3);
    Pref(QStringLiteral("Watershed_minIntensity")).setValue(100.0);
    Pref(QStringLiteral("Watershed_cutAboveDisplayRange")).setValue(false);
    WsWinImage img;
    SeqWatershedSegmentationWindow w(&img);
    w.resize(640, 520);
    w.show();
    const QList<SlideTextEditNS*> fields = w.findChildren<SlideTextEditNS*>(QStringLiteral("histogramBinField"));
    ASSERT_EQ(fields.size(), 2);
    SlideTextEditNS* intensityField = nullptr;
    for (SlideTextEditNS* f : fields) {
        EXPECT_EQ(f->toolTip(), QStringLiteral("window#"));
        const QWidget* graph = f->parentWidget();
        ASSERT_NE(graph, nullptr);
        EXPECT_EQ(f->geometry().right() + 1, graph->width() - 20);
        EXPECT_EQ(f->geometry().bottom() + 1, graph->height());
        EXPECT_EQ(f->size(), QSize(25, 18));
        // The intensity histogram stands left of the size histogram.
        if (!intensityField || graph->geometry().x() < intensityField->parentWidget()->geometry().x())
            intensityField = f;
    }
    // The first load fits the x axis to the particles' mean intensities, 400 to 800.
    ASSERT_TRUE(w.loadHistogram(0));
    const double span = std::abs(w.histogram(0)->xAxis->length);
    ASSERT_GT(span, 0);
    // A count that divides the span evenly is kept as entered, shown and stored.
    intensityField->setText(QStringLiteral("4"));
    EXPECT_EQ(w.histogram(0)->binCount, 4);
    EXPECT_EQ(intensityField->text(), QStringLiteral("4"));
    EXPECT_EQ(Pref(QStringLiteral("Watershed_histoIntensity_winN")).intValue(0), 4);
    // The histogram keeps at least 2 bins whatever is entered.
    intensityField->setText(QStringLiteral("1"));
    EXPECT_EQ(w.histogram(0)->binCount, 2);
    EXPECT_EQ(intensityField->text(), QStringLiteral("2"));
}

// Regression: a ROI without particles gave no scatter series, and the colours were handed out by
// ROI index, so every later ROI's points were drawn in the colour of the ROI before it.
TEST(SeqWatershedSegmentationWindowView, RegressionEachScatterSeriesHasItsRoisColour)
{
    // The 2 x 2 square is a particle whichever tests ran before (the stored default of 5 pixels
    // keeps it out).
    Pref(QStringLiteral("Watershed_minPixN")).setValue(3);
    Pref(QStringLiteral("Watershed_cutAboveDisplayRange")).setValue(false);
    WsWinImage img;
    img.roiList.add(Roi(rectT<double>(0, 0, 3, 3)));    // the floor only: no pixel reaches 100
    img.roiList.add(Roi(rectT<double>(12, 4, 8, 6)));   // the square of 600
    img.roiColors = {RGBColor{0, 0, 65535}, RGBColor{0, 65535, 0}};
    SeqWatershedSegmentationWindow w(&img);
    ASSERT_EQ(w.model().result.size(), 2u);
    EXPECT_TRUE(w.model().result[0]->particles.empty());
    ASSERT_EQ(w.model().result[1]->particles.size(), 1u);
    graph::PlotXY<double, double>* s = w.scatterPlot();
    ASSERT_EQ(s->yData.count(), 1);
    ASSERT_GE(s->colors.size(), 1u);
    EXPECT_EQ(s->colors[0], graph::Color::rgb16(0, 65535, 0));
    // The histograms keep one data set per ROI, so theirs go by ROI index.
    ASSERT_EQ(w.histogram(0)->colors.size(), 2u);
    EXPECT_EQ(w.histogram(0)->colors[1], graph::Color::rgb16(0, 65535, 0));
}

// Regression: on a binned image the hovered pixel was counted from the ROI's origin in unbinned
// pixels while the particles count from it in the frame's own, so the particle under the mouse
// was not found (or another one was).
TEST(SeqWatershedSegmentationWindowView, RegressionHoverFindsTheParticleOfABinnedImage)
{
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(2, 2), 2, 32, 16, 1, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
                                    for (int y = 0; y < 16; ++y)
                                        for (int x = 0; x < 32; ++x)
                                            p[y * 32 + x] = y >= 6 && y < 8 && x >= 4 && x < 6 ? 800 : 20;
                                    return 0;
                                },
                                nullptr, 0),
              0);
    // Unbinned (4, 4): the frame's pixel (2, 2) is the ROI's first.
    img.roiList.add(Roi(rectT<double>(4, 4, 56, 24)));
    SeqWatershedSegmentationWindow w(&img);
    w.minPixNField()->setValue(1);
    w.minIntensityField()->setText(QStringLiteral("100"));
    w.settingsChanged();
    ASSERT_EQ(w.model().result.size(), 1u);
    ASSERT_EQ(w.model().result[0]->particles.size(), 1u);
    // The frame's pixel (5, 6) at 100 %: inside the square of 800.
    EXPECT_TRUE(w.mouseMoved(0, 5.5, 6.5, 100, 100, false));
    EXPECT_EQ(w.model().roiOfMouse, 0);
    EXPECT_EQ(w.model().particleOfMouse, 0);
    // The floor beside it holds no particle.
    EXPECT_TRUE(w.mouseMoved(0, 8.5, 6.5, 100, 100, false));
    EXPECT_EQ(w.model().particleOfMouse, -1);
}

#include <QCoreApplication>
#include <QEnterEvent>

// Regression: nothing told the window that the mouse had come over it, so the highlight and the
// histogram of the last particle stayed while the mouse was over the window itself.
TEST(SeqWatershedSegmentationWindowView, RegressionTheMouseOverTheWindowClearsTheHighlight)
{
    WsWinImage img;
    img.roiList.add(Roi(rectT<double>(2, 4, 20, 8)));
    SeqWatershedSegmentationWindow w(&img);
    w.minPixNField()->setValue(1);
    w.minIntensityField()->setText(QStringLiteral("100"));
    w.settingsChanged();
    w.show();
    // The image pixel (4, 6) at 100 %: the square of 800.
    ASSERT_TRUE(w.mouseMoved(0, 4.5, 6.5, 100, 100, false));
    ASSERT_GE(w.model().particleOfMouse, 0);
    ASSERT_FALSE(w.particleHistogramView()->isHidden());
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(&w, &enter);
    EXPECT_EQ(w.model().roiOfMouse, -1);
    EXPECT_EQ(w.model().particleOfMouse, -1);
    EXPECT_TRUE(w.particleHistogramView()->isHidden());
}

// Regression: the minimum intensity was a spin box of three decimals, which rounded the display
// minimum it starts from (0.1236 became 0.124, another threshold) and could not be dragged.
TEST(SeqWatershedSegmentationWindowView, RegressionTheMinimumFieldKeepsTheDisplayMinimumAndSlides)
{
    WsWinImage img;
    vec2<double> range(0.1236, 4000);
    ASSERT_EQ(img.setDispRange(range), 0);
    ASSERT_EQ(img.curDispRecord->dispMin, 0.1236);
    SeqWatershedSegmentationWindow w(&img);
    EXPECT_EQ(w.minIntensityField()->text(), QStringLiteral("0.1236"));
    EXPECT_EQ(w.minIntensityValue(), double(0.1236f));
    EXPECT_EQ(w.model().minIntensity, double(0.1236f));
    // One wheel step slides the number, and the window analyses with the new one.
    const double before = w.minIntensityValue();
    w.minIntensityField()->doSlideText(-1);
    EXPECT_NE(w.minIntensityValue(), before);
    EXPECT_EQ(w.model().minIntensity, w.minIntensityValue());
}

// Regression: the size histogram of particles that all have one size (the three 2 x 2 squares)
// fitted its x axis to a range of no length on its first load: no bins, a bin width of 0 stored
// for the next opening. It now starts at the size and holds them in the first of two bins of the
// stored width, which stays stored.
TEST(SeqWatershedSegmentationWindowView, RegressionParticlesOfOneSizeKeepTheirBins)
{
    Pref(QStringLiteral("Watershed_minPixN")).setValue(3);
    Pref(QStringLiteral("Watershed_minIntensity")).setValue(100.0);
    Pref(QStringLiteral("Watershed_cutAboveDisplayRange")).setValue(false);
    Pref(QStringLiteral("Watershed_histoSize_winN")).setValue(8);
    Pref(QStringLiteral("Watershed_histoSize_winW")).setValue(2.0);
    WsWinImage img;
    SeqWatershedSegmentationWindow w(&img);
    ASSERT_EQ(w.model().result.size(), 1u);
    ASSERT_EQ(w.model().result[0]->particles.size(), 3u);
    ASSERT_TRUE(w.loadHistogram(1));
    const graph::Histogram* h = w.histogram(1);
    EXPECT_EQ(h->xAxis->start, 4);
    EXPECT_EQ(h->xAxis->length, 4);
    EXPECT_EQ(h->binWidth, 2);
    ASSERT_EQ(h->binCount, 2);
    const heapT<long>* n = h->counts.elementAt(0);
    ASSERT_EQ(n->count(), 2);
    EXPECT_EQ(n->data()[0], 3);
    EXPECT_EQ(n->data()[1], 0);
    EXPECT_EQ(Pref(QStringLiteral("Watershed_histoSize_winW")).floatValue(0.0f), 2.0f);
    EXPECT_EQ(Pref(QStringLiteral("Watershed_histoSize_winN")).intValue(0), 2);
}

#include <QKeyEvent>
#include <QMouseEvent>

// Regression: a number typed into the minimum-intensity field or a histogram's bin-count field
// was never taken when the typing was ended by Return or by a second double click: ending it
// takes the field out of typing first, and the window heard the end only in typing. Only a
// click elsewhere (the field losing focus while typing) took it.
TEST(SeqWatershedSegmentationWindowView, RegressionTypedNumbersAreTakenWhenTheTypingEnds)
{
    struct Case {
        const char* name;
        bool byReturn;   // else by a second double click
    } cases[] = {{"ended by Return", true}, {"ended by a double click", false}};
    // The settings this test stores go back as they were (a missing key stays missing).
    const QStringList keys = {QStringLiteral("Watershed_minPixN"), QStringLiteral("Watershed_cutAboveDisplayRange"),
                              QStringLiteral("Watershed_minIntensity"), QStringLiteral("Watershed_histoIntensity_winN"),
                              QStringLiteral("Watershed_histoIntensity_winW"),
                              QStringLiteral("Watershed_histoIntensity_win0")};
    std::vector<QVariant> kept;
    for (const QString& k : keys)
        kept.push_back(Pref(k).value());
    struct Restore {
        const QStringList& keys;
        const std::vector<QVariant>& kept;
        ~Restore()
        {
            for (qsizetype i = 0; i < keys.size(); ++i)
                Pref(keys[i]).setValue(kept[size_t(i)]);
        }
    } restore{keys, kept};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pref(QStringLiteral("Watershed_minPixN")).setValue(3);
        Pref(QStringLiteral("Watershed_cutAboveDisplayRange")).setValue(false);
        Pref(QStringLiteral("Watershed_histoIntensity_winN")).setValue(10);
        Pref(QStringLiteral("Watershed_histoIntensity_winW")).setValue(100.0);
        Pref(QStringLiteral("Watershed_histoIntensity_win0")).setValue(0.0);
        WsWinImage img;
        SeqWatershedSegmentationWindow w(&img);
        w.resize(640, 520);
        w.show();
        // The window a user types into is the active one: the field has the keyboard.
        w.activateWindow();
        QCoreApplication::processEvents();
        ASSERT_EQ(w.model().result[0]->particles.size(), 3u) << "the squares of 800, 600 and 400 above 100";
        const auto typeInto = [&c](SlideTextEditNS* f, const QString& text) {
            const QPointF middle(f->width() / 2.0, f->height() / 2.0);
            const auto doubleClick = [&] {
                QMouseEvent dbl(QEvent::MouseButtonDblClick, middle, f->mapToGlobal(middle), Qt::LeftButton,
                                Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(f, &dbl);
            };
            doubleClick();
            ASSERT_TRUE(f->typingMode());
            ASSERT_TRUE(f->hasFocus());
            f->selectAll();
            for (const QChar ch : text) {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                QCoreApplication::sendEvent(f, &key);
            }
            ASSERT_EQ(f->text(), text);
            if (c.byReturn) {
                QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
                QCoreApplication::sendEvent(f, &ret);
            } else {
                doubleClick();
            }
            ASSERT_FALSE(f->typingMode());
        };
        typeInto(w.minIntensityField(), QStringLiteral("500"));
        EXPECT_EQ(w.model().minIntensity, 500);
        EXPECT_EQ(w.model().result[0]->particles.size(), 2u) << "the square of 400 is below the minimum";
        EXPECT_EQ(Pref(QStringLiteral("Watershed_minIntensity")).floatValue(0), 500.0f);

        SlideTextEditNS* bins = nullptr;
        for (SlideTextEditNS* f : w.findChildren<SlideTextEditNS*>(QStringLiteral("histogramBinField")))
            if (!bins || f->parentWidget()->geometry().x() < bins->parentWidget()->geometry().x())
                bins = f;
        ASSERT_NE(bins, nullptr);
        // The first load fits the x axis to the means, 400 to 800, in bins of the stored width.
        ASSERT_TRUE(w.loadHistogram(0));
        ASSERT_NE(w.histogram(0)->binCount, 5);
        typeInto(bins, QStringLiteral("5"));
        EXPECT_EQ(w.histogram(0)->binCount, 5);
        EXPECT_EQ(Pref(QStringLiteral("Watershed_histoIntensity_winN")).intValue(0), 5);
    }
}
