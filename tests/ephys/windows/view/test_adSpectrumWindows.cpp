// The spectrum window and the time-frequency chart of an A/D window: what they compute from the
// sweep, how they reach the A/D Option menu, and that neither outlives the other's window.
#include <gtest/gtest.h>

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdFFTWindow.h"
#include "ephys/windows/view/AdFrequencyChart.h"
#include "ui/wincNS.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "ephys/data/AdSpectrum.h"
#include "platform/gui/ApplicationNS.h"
#include "ephys/data/PacketLocation.h"
#include "platform/gui/WindowNS.h"
#include "platform/gui/PasteboardNS.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "plot/frequencyChartPlot.h"
#include "plot/graphAxis.h"
#include "ui/messageT.h"
#include "plot/plotXY.h"
#include "core/pref.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>

#include <cmath>

namespace {

struct AdSpectrumWindowTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        gQuittingFlag.store(false);
        for (const char* key : {"AdFrequencyChart_dispRangeSec", "AdFrequencyChart_dispRangeFreq",
                                "AdFrequencyChart_lutDispRange", "AdFrequencyChart_lutRange",
                                "AdFrequencyChart_timeWidthSec", "AdFrequencyChart_freqWidthSec"})
            Pref(QString::fromLatin1(key)).setValue(QVariant());
    }
    void TearDown() override { qvDrainMainQueue(); }

    // A window on one packet of `channels`, `n` samples each, `units` x 0.02 ms apart.
    AdDialogOffline* open(std::vector<std::vector<int16_t>> channels, int units)
    {
        path = dir.filePath("spec.DTA");
        adfix::Packet p;
        p.id = "spec0001";
        p.intervalUnits = units;
        p.channels = std::move(channels);
        adfix::writeFile(path, {p});
        auto* w = new AdDialogOffline(false, true);
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        EXPECT_EQ(0, readRawAdData(w, &loc));
        return w;
    }
    static std::vector<int16_t> sine(int64_t n, double cyclesPerSample, double amplitude)
    {
        std::vector<int16_t> x(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i)
            x[size_t(i)] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * cyclesPerSample * double(i))));
        return x;
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QTemporaryDir dir;
    QString path;
};

QAction* optionItem(int64_t tag)
{
    adOptionMenu().update();
    for (QAction* a : adOptionMenu().nsMenu->actions())
        if (menuItemTag(a) == tag)
            return a;
    return nullptr;
}

// One spectrum per channel, plotted against the bin index, the second channel on a second y axis
// at the right; the plots hold the spectra the record's samples give.
TEST_F(AdSpectrumWindowTest, SpectrumWindowPlotsEachChannel)
{
    AdDialogOffline* w = open({sine(1000, 32.0 / 512, 1000), std::vector<int16_t>(1000, 7)}, 5);
    AdFFTWindowController* c = AdFFTWindowController::init(w);
    ASSERT_NE(nullptr, c);
    w->fftWindow = c;
    ASSERT_EQ(0, c->calcFFT());
    ASSERT_EQ(2, c->magnitude().count());
    ASSERT_EQ(256, c->magnitude().elementAt(0)->count()) << "1,000 samples: N = 512, 256 bins";
    const float* m0 = c->magnitude().elementAt(0)->data();
    EXPECT_EQ(32, std::max_element(m0, m0 + 256) - m0);
    EXPECT_NEAR(2 * 7 * 256.0, c->magnitude().elementAt(1)->data()[0], 1e-2) << "constant 7: 2 x 7 x sum of the window";
    EXPECT_TRUE(c->window()->isVisible());

    graph::Graph* g = c->graphView()->graph();
    ASSERT_EQ(2, g->plots.count());
    ASSERT_EQ(2, g->yAxes.count());
    auto* p0 = dynamic_cast<graph::PlotY<double>*>(g->plots.elementAt(0));
    auto* p1 = dynamic_cast<graph::PlotY<double>*>(g->plots.elementAt(1));
    ASSERT_TRUE(p0 && p1);
    EXPECT_EQ(g->yAxes.elementAt(0), p0->yAxis);
    EXPECT_EQ(g->yAxes.elementAt(1), p1->yAxis);
    EXPECT_EQ(1.0, p1->yAxis->linePosition);
    ASSERT_EQ(1, p0->yData.count());
    ASSERT_EQ(256, p0->yData.elementAt(0)->count());
    for (int k = 0; k < 256; ++k)
        ASSERT_DOUBLE_EQ(double(m0[k]), p0->yData.elementAt(0)->data()[k]);

    // Closing the spectrum window lets the A/D window make another.
    QPointer<AdFFTWindowController> guard(c);
    c->window()->close();
    settle();
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(nullptr, w->fftWindow);
    delete w;
}

// The spectrum window is named after its record, as the time-frequency chart is; it had no title.
TEST_F(AdSpectrumWindowTest, SpectrumWindowIsNamedAfterItsRecord)
{
    AdDialogOffline* w = open({sine(1000, 32.0 / 512, 1000)}, 5);
    w->setWindowTitle(QStringLiteral("sweep A"));
    AdFFTWindowController* c = AdFFTWindowController::init(w);
    ASSERT_NE(nullptr, c);
    w->fftWindow = c;
    EXPECT_EQ(QStringLiteral("FFT: sweep A"), c->window()->title());
    delete w;
}

// The spectrum window keeps what it shows through its plot menu: "copy as CSV" gives each
// channel's spectrum as a row of numbers, "copy" its picture as a PDF.
TEST_F(AdSpectrumWindowTest, SpectrumWindowGivesItsSpectraAsTextAndPicture)
{
    AdDialogOffline* w = open({sine(1000, 32.0 / 512, 1000), std::vector<int16_t>(1000, 7)}, 5);
    AdFFTWindowController* c = AdFFTWindowController::init(w);
    ASSERT_NE(nullptr, c);
    w->fftWindow = c;
    ASSERT_EQ(0, c->calcFFT());
    GraphViewNS* view = c->graphView();
    const rectT<double> b = view->boundsRect();
    QMenu* menu = view->menuForLocation({b.o.x + b.s.x / 2, b.o.y + b.s.y / 2});
    ASSERT_EQ(menu, view->plotMenu());
    view->menuNeedsUpdate(menu);
    auto item = [menu](const QString& title) -> QAction* {
        for (QAction* a : menu->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    };
    for (const char* title : {"copy", "copy as CSV", "export to Igor", "export to R"}) {
        QAction* a = item(QString::fromLatin1(title));
        ASSERT_NE(nullptr, a) << title;
        EXPECT_TRUE(a->isEnabled()) << title;
    }

    item(QStringLiteral("copy as CSV"))->trigger();
    const QStringList rows = PasteboardNS::general().stringForType(pbNS::String).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(2, rows.size()) << "one row per channel";
    for (int ch = 0; ch < 2; ++ch) {
        const QStringList values = rows[ch].split(QLatin1Char(','));
        ASSERT_EQ(256, values.size());
        const float* m = c->magnitude().elementAt(ch)->data();
        for (int k = 0; k < 256; ++k)
            ASSERT_NEAR(double(m[k]), values[k].toDouble(), 1e-6 + 1e-6 * std::fabs(double(m[k]))) << ch << " " << k;
    }

    item(QStringLiteral("copy"))->trigger();
    const QByteArray pdf = PasteboardNS::general().dataForType(pbNS::PDF);
    EXPECT_TRUE(pdf.startsWith("%PDF")) << "the picture of the spectra";
    delete w;
    settle();
}

TEST_F(AdSpectrumWindowTest, TooShortASweepComputesNothing)
{
    AdDialogOffline* w = open({std::vector<int16_t>(9, 100)}, 5);
    AdFFTWindowController* c = AdFFTWindowController::init(w);
    ASSERT_NE(nullptr, c);
    w->fftWindow = c;
    EXPECT_EQ(274, c->calcFFT());
    EXPECT_EQ(0, c->magnitude().count());
    EXPECT_FALSE(c->window()->isVisible());
    delete w;
}

// The A/D window owns its spectrum window and charts: they go with it.
TEST_F(AdSpectrumWindowTest, WindowsGoWithTheirAdWindow)
{
    AdDialogOffline* w = open({sine(2000, 0.01, 500)}, 5);
    QPointer<AdFFTWindowController> fft(AdFFTWindowController::init(w));
    w->fftWindow = fft.data();
    QPointer<AdFrequencyChart> chart(AdFrequencyChart::initWithAd(w));
    ASSERT_TRUE(fft && chart);
    EXPECT_EQ(1, w->frequencyCharts.count());
    delete w;
    EXPECT_TRUE(fft.isNull());
    EXPECT_TRUE(chart.isNull());
    settle();
}

// "FFT" and "frequency chart" act on the key A/D window: a second choice opens nothing more.
// The items keep the state the menu started with (no window then, so unticked) and stay enabled.
TEST_F(AdSpectrumWindowTest, OptionMenuOpensOneOfEach)
{
    AdDialogOffline* w = open({sine(2000, 0.01, 500)}, 5);
    w->window()->makeKeyAndOrderFront();
    ASSERT_EQ(w, AdOptionMenu::currentAdWindow());
    EXPECT_FALSE(optionItem(AdOptionMenu::kFFT)->isChecked());
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kFFT));
    AdFFTWindowController* first = w->fftWindow;
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(1, first->magnitude().count()) << "the spectrum was computed";
    w->window()->makeKeyAndOrderFront();
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kFFT));
    EXPECT_EQ(first, w->fftWindow);
    EXPECT_FALSE(optionItem(AdOptionMenu::kFFT)->isChecked());
    EXPECT_TRUE(optionItem(AdOptionMenu::kFFT)->isEnabled());

    w->window()->makeKeyAndOrderFront();
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kFrequencyChart));
    w->window()->makeKeyAndOrderFront();
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kFrequencyChart));
    EXPECT_EQ(1, w->frequencyCharts.count());
    w->window()->makeKeyAndOrderFront();
    EXPECT_FALSE(optionItem(AdOptionMenu::kFrequencyChart)->isChecked());
    EXPECT_TRUE(optionItem(AdOptionMenu::kFrequencyChart)->isEnabled());
    delete w;
    settle();
}

// A 65 s sweep in windows of 10 s: six columns (the last full window counts), at 0, 10, ... 50 s;
// the time axis runs to 55 s. The plot's rows show each bin at its own frequency.
TEST_F(AdSpectrumWindowTest, ChartColumnsOfA65SecondSweep)
{
    // 1 ms apart: 65,000 samples; a 4 Hz sine.
    AdDialogOffline* w = open({sine(65000, 0.004, 2000)}, 50);
    ASSERT_NEAR(65.0, w->duration, 1e-9);
    w->setWindowTitle(QStringLiteral("sweep A"));
    AdFrequencyChart* c = AdFrequencyChart::initWithAd(w);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(QStringLiteral("frequency chart: sweep A"), c->window()->title());
    EXPECT_DOUBLE_EQ(10.0, Pref(QStringLiteral("AdFrequencyChart_timeWidthSec")).doubleValue(0));
    ASSERT_TRUE(c->graphView()->loadData());
    graph::FrequencyChartPlot* p = c->plot();
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(6, c->spectra().count());
    EXPECT_EQ(6, p->columnCount);
    ASSERT_EQ(6, p->columnStarts.count());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(10 * i, p->columnStarts.data()[i]);
    const graph::Axis* X = p->xAxis;
    EXPECT_DOUBLE_EQ(0.0, X->start);
    EXPECT_DOUBLE_EQ(55.0, X->start + X->length);
    EXPECT_DOUBLE_EQ(0.001, p->sampleInterval);
    EXPECT_FALSE(p->needsData);
    // Windows of 10,000 samples: N = 8,192, bin j at j / 8.192 Hz. The plot's element k is the
    // value at 1 / ((k + 1) 0.001) Hz: 4 Hz is element 249.
    const heapT<float>* col = p->columns.elementAt(2);
    ASSERT_EQ(8192, col->count());
    const float* v = col->data();
    const int64_t peak = std::max_element(v, v + 8192) - v;
    EXPECT_NEAR(1.0 / ((double(peak) + 1) * 0.001), 4.0, 0.15) << "element " << peak;

    // Optimising takes the columns' range; a second call keeps it.
    c->optimizeLUT();
    const vec2<double> range = frequencyChartColourRange(c->spectra());
    EXPECT_EQ(range.x, c->powerMinmax().x);
    EXPECT_EQ(range.y, c->powerMinmax().y);
    EXPECT_DOUBLE_EQ(range.y, p->displayRange[1]);
    EXPECT_DOUBLE_EQ(range.y, c->lutView()->belt().dispRange().y);
    EXPECT_GE(c->lutView()->belt().lutRange.y, range.y) << "the bar's full range holds the shown one";
    c->optimizeLUT();
    EXPECT_EQ(range.y, c->powerMinmax().y);

    // The bar's shown range goes to the plot.
    c->lutView()->belt().setDispRange(vec2<double>(5, 50));
    c->LUTViewChanging(c->lutView());
    EXPECT_EQ(5, p->displayRange[0]);
    EXPECT_EQ(50, p->displayRange[1]);
    EXPECT_TRUE(p->needsRender);
    delete w;
    settle();
}

// The offered 10 s is longer than a 9 s sweep: no column, and the Log says why, once, however
// often the chart loads; a width that fits draws columns and says nothing.
TEST_F(AdSpectrumWindowTest, ChartOfAShortSweepHasNoColumnsAndTheLogSaysWhy)
{
    QStringList logged;
    setLogAppender([&logged](const QString& s) { logged << s; });
    AdDialogOffline* w = open({sine(9000, 0.004, 2000)}, 50);   // 9 s
    w->setWindowTitle(QStringLiteral("short"));
    AdFrequencyChart* c = AdFrequencyChart::initWithAd(w);
    ASSERT_NE(nullptr, c);
    ASSERT_TRUE(c->graphView()->loadData());
    EXPECT_EQ(0, c->plot()->columnCount);
    EXPECT_EQ(0, c->spectra().count());
    c->optimizeLUT();
    EXPECT_EQ(0, c->powerMinmax().y);
    ASSERT_TRUE(c->graphView()->loadData());
    settle();
    ASSERT_EQ(1, logged.size()) << logged.join(QStringLiteral("|")).toStdString();
    EXPECT_EQ(QStringLiteral("frequency chart: short: the time width (10 s) is longer than the record (9 s), so no "
                             "column is drawn; type a shorter time width.\n"),
              logged.front());
    c->timeWidthTE()->setText(QStringLiteral("1.0"));
    ASSERT_TRUE(c->graphView()->loadData());
    settle();
    EXPECT_EQ(9, c->plot()->columnCount);
    EXPECT_EQ(1, logged.size());
    setLogAppender(nullptr);
    delete w;
    settle();
}

// A 15 s sweep in the offered 10 s windows has one column (0 to 10 s), and the chart draws it over
// its time axis (0 to 5 s): the row of the sweep's 4 Hz tone is lit from the first pixel to the
// last, where the chart was an empty image.
TEST_F(AdSpectrumWindowTest, ChartOfOneColumnDrawsItOverTheTimeAxis)
{
    AdDialogOffline* w = open({sine(15000, 0.004, 2000)}, 50);   // 1 ms apart: 15 s
    AdFrequencyChart* c = AdFrequencyChart::initWithAd(w);
    ASSERT_NE(nullptr, c);
    c->graphView()->resize(400, 300);
    ASSERT_TRUE(c->graphView()->loadData());
    graph::FrequencyChartPlot* p = c->plot();
    ASSERT_EQ(1, p->columnCount);
    EXPECT_DOUBLE_EQ(5.0, p->xAxis->start + p->xAxis->length);
    c->graphView()->renderImage(c->graphView()->bounds());
    ASSERT_FALSE(p->needsRender);
    ASSERT_GT(p->bitmapWidth, 100);
    const graph::Axis& Y = *p->yAxis;
    const int64_t lowerY = int64_t(std::min(Y.pixelStart, Y.pixelStart + Y.pixelLength));
    const int64_t row = int64_t(Y.pixelOf(4.0)) - lowerY;
    ASSERT_GE(row, 0);
    ASSERT_LT(row, p->bitmapHeight);
    int64_t dark = 0;
    for (int64_t x = 0; x < p->bitmapWidth; ++x)
        dark += p->bitmap.data()[row * p->bitmapWidth + x] == 0;
    EXPECT_EQ(0, dark) << "of " << p->bitmapWidth << " pixels at 4 Hz";
    delete w;
    settle();
}

// The chart draws the A/D window's displayed range as two grey lines: when the window shows
// another range, the chart is drawn again (told with 31016), not left showing the old one.
TEST_F(AdSpectrumWindowTest, ChartRedrawsWhenItsWindowShowsAnotherRange)
{
    struct PaintCount : QObject {
        int n = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++n;
            return false;
        }
    } paints;
    AdDialogOffline* w = open({sine(65000, 0.004, 2000)}, 50);
    AdFrequencyChart* c = AdFrequencyChart::initWithAd(w);
    ASSERT_NE(nullptr, c);
    ASSERT_TRUE(c->graphView()->loadData());
    ASSERT_TRUE(c->window()->isVisible());
    c->graphView()->installEventFilter(&paints);
    QCoreApplication::processEvents();
    paints.n = 0;
    EXPECT_EQ(0, w->setDisplayRange(10, 20));
    QCoreApplication::processEvents();
    EXPECT_GT(paints.n, 0) << "the chart's range lines follow the window";
    c->graphView()->removeEventFilter(&paints);
    delete w;
    settle();
}

// 31015 asks for new columns; 31016 is taken (not passed on); 30004 stores the preferences, as
// does closing the window, which also takes the chart off the A/D window's list.
TEST_F(AdSpectrumWindowTest, ChartMessagesAndPreferences)
{
    AdDialogOffline* w = open({sine(65000, 0.004, 2000)}, 50);
    AdFrequencyChart* c = AdFrequencyChart::initWithAd(w);
    ASSERT_NE(nullptr, c);
    ASSERT_TRUE(c->graphView()->loadData());
    messageT m;
    m.code = 31015;
    m.value1 = reinterpret_cast<int64_t>(static_cast<windowT*>(w));
    EXPECT_EQ(0, c->message(&m));
    EXPECT_TRUE(c->plot()->needsData);
    m.code = 31016;
    EXPECT_EQ(0, c->message(&m));

    c->graphView()->graph()->firstXAxis()->setRange(5, 25);
    c->lutView()->belt().setDispRange(vec2<double>(2, 40));
    c->lutView()->belt().lutRange = vec2<double>(1, 400);
    m.code = cmd::terminate;
    c->message(&m);
    const vec2<double> sec = pointFromString(Pref(QStringLiteral("AdFrequencyChart_dispRangeSec")).value().toString());
    EXPECT_EQ(5, sec.x);
    EXPECT_EQ(25, sec.y);
    const vec2<double> lut = pointFromString(Pref(QStringLiteral("AdFrequencyChart_lutRange")).value().toString());
    EXPECT_EQ(1, lut.x);
    EXPECT_EQ(400, lut.y);

    c->lutView()->belt().setDispRange(vec2<double>(3, 30));
    QPointer<AdFrequencyChart> guard(c);
    c->window()->close();
    settle();
    EXPECT_TRUE(guard.isNull());
    EXPECT_TRUE(w->frequencyCharts.isEmpty());
    const vec2<double> shown = pointFromString(Pref(QStringLiteral("AdFrequencyChart_lutDispRange")).value().toString());
    EXPECT_EQ(3, shown.x);
    EXPECT_EQ(30, shown.y);

    // A new chart starts from what was stored.
    AdFrequencyChart* again = AdFrequencyChart::initWithAd(w);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(3, again->lutView()->belt().dispRange().x);
    EXPECT_EQ(30, again->plot()->displayRange[1]);
    delete w;
    settle();
}

} // namespace

namespace {

// The colour belt: dragging its display-maximum handle sets the chart's colour range from the
// belt's geometry (the belt's 256 rows span its LUT range).
TEST_F(AdSpectrumWindowTest, DraggingTheDisplayHandleOfTheColourBelt)
{
    AdDialogOffline* w = open({sine(65000, 0.004, 2000)}, 50);
    AdFrequencyChart* c = AdFrequencyChart::initWithAd(w);
    ASSERT_NE(nullptr, c);
    LUTView* view = c->lutView();
    LutBelt& belt = view->belt();
    belt.lutRange = vec2<double>(0, 100);
    belt.setDispRange(vec2<double>(20, 80));
    const rectT<double> f = belt.beltFrame();
    const auto drag = [&](double fromY, double toY) {
        const double x = f.minX() + 3;
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, fromY), view->mapToGlobal(QPointF(x, fromY)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(x, toY), view->mapToGlobal(QPointF(x, toY)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, toY), view->mapToGlobal(QPointF(x, toY)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &release);
    };
    // Halfway up the belt is the middle of the LUT range.
    const double middle = (f.minY() + f.maxY()) / 2;
    drag(belt.beltMaxY(), middle);
    EXPECT_NEAR(50, belt.dispRange().y, 0.5);
    EXPECT_NEAR(50, c->plot()->displayRange[1], 0.5) << "the chart heard the belt";
    EXPECT_EQ(20, c->plot()->displayRange[0]);
    EXPECT_TRUE(c->plot()->needsRender);
    delete w;
    settle();
}

} // namespace
