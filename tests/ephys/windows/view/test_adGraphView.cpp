#include <gtest/gtest.h>

#include "ephys/windows/view/AdDialog.h"
#include "fcs/AdDialogCorrelation.h"
#include "ephys/windows/AdDisplayMath.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/windows/view/AdEventDetect.h"
#include "ephys/data/EventMarkOps.h"
#include "platform/gui/WindowNS.h"
#include "events/eventDetect.h"
#include "core/pref.h"
#include "ui/messageT.h"
#include "tests/ephys/windows/view/modalSteps.h"
#include "ephys/windows/AdWindowSettings.h"
#include "ephys/windows/FrameInSheet.h"
#include "tests/ephys/windows/view/printedSweep.h"
#include "platform/gui/ApplicationNS.h"
#include "ephys/data/PacketLocation.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/GraphicsContextNS.h"
#include "plot/graphPrimitives.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct AdGraphViewTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        adfix::useUtc();
        gQuittingFlag.store(false);
        saved = adWindowSettings();
    }
    void TearDown() override
    {
        delete window;
        adWindowSettings() = saved;
        qvDrainMainQueue();
    }

    // Opens a window on one packet: channel 0 a square wave (+500 for the first half, -500 for
    // the second), channel 1 a constant -250; 200 samples. Both channels show -1000 .. 1000;
    // the grid is off so that only traces and labels are drawn.
    void open()
    {
        adfix::Packet p;
        p.id = "sq0001";
        std::vector<int16_t> square(200), level(200, -250);
        for (size_t i = 0; i < square.size(); ++i)
            square[i] = int16_t(i < 100 ? 500 : -500);
        p.channels = {square, level};
        open(p);
    }
    void open(const adfix::Packet& p)
    {
        const QString path = dir.filePath("square.DTA");
        adfix::writeFile(path, {p});
        window = new AdDialogOffline(false, true);
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        ASSERT_EQ(0, readRawAdData(window, &loc));
        ASSERT_TRUE(window->isShowingData());
        for (int c = 0; c < 2; ++c) {
            window->channels[c].scaleMode = 0;
            window->channels[c].dispmin = -1000;
            window->channels[c].dispmax = 1000;
        }
        window->isGrid = false;
        window->needsRerender = 1;
        view = qobject_cast<AdGraphView*>(window->mainView());
        ASSERT_NE(nullptr, view);
    }

    // The window's event detector showing its first set alone, in blue, on channel 0: a shared
    // baseline at 300 over the 200 samples and a threshold 100 above it. False when the baseline
    // cannot be held.
    bool blueDetectorAt300()
    {
        window->eventDetect = std::make_unique<EventDetect>();
        EventDetect& d = *window->eventDetect;
        d.resultsValid = true;
        d.dispMode = 3;
        d.overlayShown = true;
        d.chan = 0;
        d.baseline.baselineMethod = 0;
        for (EventDetectSet& s : d.sets)
            s.usesw = false;
        d.sets[0].usesw = true;
        d.sets[0].trigHysteresis = false;
        d.sets[0].trigNoise = false;
        d.sets[0].detectThresReal = 100;
        d.sets[0].col = RGBColor{0, 0, 0xFFFF};
        if (d.baseline.sharedBaseline.resize(200) != 0)
            return false;
        for (int i = 0; i < 200; ++i)
            d.baseline.sharedBaseline.data()[i] = 300;
        return true;
    }

    QImage grab()
    {
        const QImage img = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return img;
    }

    // The rows of column x holding exactly the colour.
    static std::vector<int> rowsOf(const QImage& img, int x, const QColor& colour)
    {
        std::vector<int> rows;
        for (int y = 0; y < img.height(); ++y)
            if (img.pixel(x, y) == colour.rgb())
                rows.push_back(y);
        return rows;
    }
    static int countOf(const QImage& img, const QColor& colour)
    {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixel(x, y) == colour.rgb();
        return n;
    }
    // The row a count is drawn at: -1000 on the bottom edge, 1000 on the top.
    static double rowOf(const QImage& img, double count) { return img.height() * (1000.0 - count) / 2000.0; }

    static void expectRowsNear(const std::vector<int>& rows, double expected, const char* what)
    {
        ASSERT_FALSE(rows.empty()) << what;
        for (int r : rows)
            EXPECT_LE(std::fabs(r - expected), 1.0) << what << " row " << r << " expected " << expected;
    }

    QTemporaryDir dir;
    AdWindowSettings saved;
    AdDialogOffline* window = nullptr;
    AdGraphView* view = nullptr;
};

} // namespace

TEST_F(AdGraphViewTest, theSweepViewIsTheGraphViewUnderItsLayoutName)
{
    open();
    EXPECT_EQ(QStringLiteral("mainSweep"), view->objectName());
    EXPECT_TRUE(view->isFlipped());
    EXPECT_EQ(window, view->ad());
}

TEST_F(AdGraphViewTest, eachChannelsTraceLiesAtTheRowsItsDisplayRangeGivesInItsColour)
{
    open();
    const QImage img = grab();
    ASSERT_GT(img.width(), 150);
    const QColor c0 = adChannelColor(0), c1 = adChannelColor(1);
    // Away from the labels at the left edge and from the step in the middle.
    for (int x : {img.width() / 4, img.width() / 3}) {
        expectRowsNear(rowsOf(img, x, c0), rowOf(img, 500), "channel 0, first half");
        expectRowsNear(rowsOf(img, x, c1), rowOf(img, -250), "channel 1");
    }
    const int late = img.width() * 3 / 4;
    expectRowsNear(rowsOf(img, late, c0), rowOf(img, -500), "channel 0, second half");
    expectRowsNear(rowsOf(img, late, c1), rowOf(img, -250), "channel 1");
    // The step joins both levels near the middle (a steep line across a few columns; the
    // other channel's trace crosses it at one row).
    std::vector<bool> stepRows(size_t(img.height()), false);
    for (int x = img.width() / 2 - 4; x <= img.width() / 2 + 4; ++x)
        for (int r : rowsOf(img, x, c0))
            stepRows[size_t(r)] = true;
    for (int r = int(std::ceil(rowOf(img, 500))) + 1; r < int(rowOf(img, -500)) - 1; ++r)
        EXPECT_TRUE(stepRows[size_t(r)] || std::fabs(r - rowOf(img, -250)) <= 1.0) << "row " << r;
    EXPECT_EQ(0, window->needsRerender);
}

TEST_F(AdGraphViewTest, baselineLabelsStandBelowTheLevelUnlessItIsNearTheBottom)
{
    open();
    const QRgb background = adBackgroundColor(view, true).rgb();
    // Non-background pixels in the label area of a level, trace rows excluded.
    auto inked = [&](const QImage& img, double level) {
        int n = 0;
        for (int y = int(level) + 3; y < std::min(img.height(), int(level) + 16); ++y)
            for (int x = 3; x < 60; ++x)
                n += img.pixel(x, y) != background;
        return n;
    };
    QImage img = grab();
    EXPECT_GT(inked(img, rowOf(img, 500)), 10);
    EXPECT_GT(inked(img, rowOf(img, -250)), 10);
    // Channel 1's level within 10 points of the bottom edge: no label there.
    window->channels[1].dispmin = -255;
    window->needsRerender = 1;
    img = grab();
    const double level = img.height() * (1000.0 + 250) / 1255.0;
    ASSERT_GT(level, img.height() - 10);
    int n = 0;
    for (int y = img.height() / 2 + 20; y < int(level) - 1; ++y)
        for (int x = 0; x < 60; ++x)
            n += img.pixel(x, y) != background;
    EXPECT_EQ(0, n);
}

// The baseline label averages samples 20-24; a sweep of 22 samples has no such samples and once
// read past its end (here into the other channel's level, so that a label appeared).
TEST_F(AdGraphViewTest, aSweepShorterThanTwentyFiveSamplesShowedABaselineLabelReadPastItsEnd)
{
    adfix::Packet p;
    p.id = "sh0001";
    p.channels = {std::vector<int16_t>(22, 500), std::vector<int16_t>(22, 500)};
    open(p);
    ASSERT_EQ(22, window->sampleCount());
    const QRgb background = adBackgroundColor(view, true).rgb();
    const QImage img = grab();
    const int level = int(rowOf(img, 500));
    int inked = 0;
    for (int y = level + 3; y < std::min(img.height(), level + 16); ++y)
        for (int x = 3; x < 60; ++x)
            inked += img.pixel(x, y) != background;
    EXPECT_EQ(0, inked);
    // The traces themselves are drawn.
    EXPECT_FALSE(rowsOf(img, img.width() / 2, adChannelColor(1)).empty());
}

TEST_F(AdGraphViewTest, aHiddenChannelIsNotDrawn)
{
    open();
    window->channels[1].dispsw = 0;
    window->needsRerender = 1;
    const QImage img = grab();
    EXPECT_EQ(0, countOf(img, adChannelColor(1)));
    expectRowsNear(rowsOf(img, img.width() / 4, adChannelColor(0)), rowOf(img, 500), "channel 0");
}

TEST_F(AdGraphViewTest, withoutDataOnlyBackgroundAndGridAreDrawn)
{
    window = new AdDialogOffline(false, true);
    ASSERT_EQ(0, window->openSidePanels());
    view = qobject_cast<AdGraphView*>(window->mainView());
    ASSERT_NE(nullptr, view);
    window->isGrid = true;
    const QImage img = grab();
    const QRgb background = adBackgroundColor(view, true).rgb();
    // The grid blends its grey into the background along its tenth lines; nothing else.
    const int gx = int(view->bounds().width() / 10), gy = int(view->bounds().height() / 2);
    bool gridSeen = false;
    for (int x = gx - 1; x <= gx + 1; ++x)
        gridSeen = gridSeen || img.pixel(x, gy + 3) != background;
    EXPECT_TRUE(gridSeen);
    EXPECT_EQ(background, img.pixel(gx + 5, gy + 5));
    EXPECT_EQ(0, countOf(img, adChannelColor(0)));
    int other = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor px(img.pixel(x, y));
            // Any drawn pixel is grey, between the background and the grid grey.
            other += img.pixel(x, y) != background && !(px.red() == px.green() && px.green() == px.blue());
        }
    EXPECT_EQ(0, other);

    window->isGrid = false;
    const QImage plain = grab();
    EXPECT_EQ(plain.width() * plain.height(), countOf(plain, adBackgroundColor(view, true)));
}

TEST_F(AdGraphViewTest, theCachedImageIsRenderedAgainOnlyAfterARangeOffsetOrSizeChange)
{
    open();
    const QColor c1 = adChannelColor(1);
    grab();
    ASSERT_EQ(0, window->needsRerender);
    // A display change without the flag keeps showing the cached traces.
    window->channels[1].dispmin = -500;
    window->channels[1].dispmax = 1500;
    QImage img = grab();
    expectRowsNear(rowsOf(img, img.width() / 3, c1), rowOf(img, -250), "cached");
    // An offset change renders again (by gain/offset: -1000 .. 999).
    window->channels[1].scaleMode = 1;
    window->channels[1].gain = 2000;
    window->channels[1].setOffset(-1000);
    EXPECT_EQ(1, window->needsRerender);
    img = grab();
    expectRowsNear(rowsOf(img, img.width() / 3, c1), img.height() * (999.0 + 250) / 1999.0, "after the offset");
    EXPECT_EQ(0, window->needsRerender);
    window->setDisplayRange(0, window->duration / 2);
    EXPECT_EQ(1, window->needsRerender);
    grab();
    view->resize(view->width() + 40, view->height() + 10);
    EXPECT_EQ(1, window->needsRerender);
    img = grab();
    EXPECT_EQ(view->width(), img.width());
    EXPECT_EQ(view->width(), window->sweepImage.width());
    EXPECT_EQ(view->height(), window->sweepImage.height());
}

TEST_F(AdGraphViewTest, theCursorShadowIsDrawnOnceOnItsSide)
{
    open();
    const QImage before = grab();
    const int half = before.width() / 2;
    view->setVerticalLinePos(half, true);
    const QImage shaded = grab();
    const int y = before.height() - 3;   // below the traces and labels
    EXPECT_NE(before.pixel(10, y), shaded.pixel(10, y));
    EXPECT_LT(QColor(shaded.pixel(10, y)).lightness(), QColor(before.pixel(10, y)).lightness());
    EXPECT_EQ(before.pixel(before.width() - 10, y), shaded.pixel(before.width() - 10, y));
    EXPECT_EQ(-1.0, view->verticalLinePos());
    EXPECT_EQ(before, grab());
    view->setVerticalLinePos(half, false);
    const QImage right = grab();
    EXPECT_EQ(before.pixel(10, y), right.pixel(10, y));
    EXPECT_NE(before.pixel(before.width() - 10, y), right.pixel(before.width() - 10, y));
}

TEST_F(AdGraphViewTest, aWindowWithoutASweepViewRendersAnEmptyImageAndClearsTheFlag)
{
    AdDialog record;
    record.needsRerender = 1;
    record.sweepImage = QImage(4, 4, QImage::Format_ARGB32);
    renderSweepImage(record, false);
    EXPECT_TRUE(record.sweepImage.isNull());
    EXPECT_EQ(0, record.needsRerender);
}

TEST_F(AdGraphViewTest, theGridOfARectangleWithNegativeHeightLiesWhereTheNormalisedOnesDoes)
{
    auto draw = [](const QRectF& r, bool frame) {
        QImage img(120, 120, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        drawAdGrid(p, r, frame, 1.0);
        return img;
    };
    for (bool frame : {false, true}) {
        const QImage a = draw(QRectF(10, 10, 100, 100), frame);
        EXPECT_EQ(a, draw(QRectF(10, 110, 100, -100), frame));
        EXPECT_EQ(a, draw(QRectF(110, 110, -100, -100), frame));
        QImage blank(120, 120, QImage::Format_ARGB32);
        blank.fill(Qt::white);
        EXPECT_NE(blank, a);
    }
}

// The grid's nine lines each way lie at the tenths of the rectangle (the frame on its edges
// when asked for), in grey 0x9000 / 65535 laid over the white at 0.4: 255 × 0.6 + 143.4 × 0.4.
TEST_F(AdGraphViewTest, theGridsLinesLieAtTheTenthsInTheirTranslucentGrey)
{
    const double grey = 255.0 * 0.6 + 0.4 * 255.0 * 0x9000 / 65535.0;   // 210.4
    // The columns (rows) of a line through the image that are not white, each checked grey.
    auto inked = [grey](const QImage& img, bool alongRow, int at) {
        std::vector<int> found;
        const int n = alongRow ? img.width() : img.height();
        for (int i = 0; i < n; ++i) {
            const QColor c = alongRow ? img.pixelColor(i, at) : img.pixelColor(at, i);
            if (c == Qt::white)
                continue;
            found.push_back(i);
            EXPECT_NEAR(grey, c.red(), 1.0) << "at " << i;
            EXPECT_TRUE(c.red() == c.green() && c.green() == c.blue()) << "at " << i;
        }
        return found;
    };
    // Within one pixel of each expected place, one line each.
    auto expectAt = [](const std::vector<int>& found, const std::vector<double>& expected, const char* what) {
        ASSERT_EQ(expected.size(), found.size()) << what;
        for (size_t k = 0; k < found.size(); ++k)
            EXPECT_LE(std::fabs(found[k] - expected[k]), 1.0) << what << " line " << k;
    };
    for (bool withFrame : {false, true}) {
        QImage img(230, 130, QImage::Format_ARGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            drawAdGrid(p, QRectF(10, 10, 200, 100), withFrame, 1.0);
        }
        std::vector<double> xs, ys;
        if (withFrame) {
            xs.push_back(10);
            ys.push_back(10);
        }
        for (int k = 1; k <= 9; ++k) {
            xs.push_back(10 + k * 20.0);
            ys.push_back(10 + k * 10.0);
        }
        if (withFrame) {
            xs.push_back(210);
            ys.push_back(110);
        }
        // A row and a column between the lines.
        expectAt(inked(img, true, 15), xs, withFrame ? "columns, with the frame" : "columns");
        expectAt(inked(img, false, 25), ys, withFrame ? "rows, with the frame" : "rows");
    }
}

// The rendered sweep image: the size of the view's bounds, filled with the program-wide
// background colour when one is set (else the screen's), the traces over it unless blank or no
// channel is shown; each rendering clears the flag.
TEST_F(AdGraphViewTest, theRenderedImageHoldsTheBackgroundAndOnlyTheShownTraces)
{
    open();
    struct OverrideGuard {
        ~OverrideGuard() { graph::gBackgroundColorOverride.reset(); }
    } guard;
    struct Case {
        const char* what;
        bool setBackground;
        bool blank;
        bool shown0, shown1;
        bool tracesDrawn;
    };
    const Case cases[] = {
        {"screen background, both traces", false, false, true, true, true},
        {"set background, both traces", true, false, true, true, true},
        {"blank", false, true, true, true, false},
        {"no channel shown", false, false, false, false, false},
        {"no channel shown, set background", true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setBackground)
            graph::gBackgroundColorOverride = graph::Color{1, 0, 1, 1};
        else
            graph::gBackgroundColorOverride.reset();
        window->channels[0].dispsw = c.shown0;
        window->channels[1].dispsw = c.shown1;
        window->needsRerender = 1;
        renderSweepImage(*window, c.blank);
        EXPECT_EQ(0, window->needsRerender);
        const QImage img = window->sweepImage.convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(int(std::fabs(view->bounds().width())), img.width());
        ASSERT_EQ(int(std::fabs(view->bounds().height())), img.height());
        const QColor background = c.setBackground ? QColor(255, 0, 255) : adBackgroundColor(view, true);
        const int filled = countOf(img, background);
        if (c.tracesDrawn) {
            EXPECT_LT(filled, img.width() * img.height());
            EXPECT_FALSE(rowsOf(img, img.width() / 4, adChannelColor(0)).empty());
            EXPECT_FALSE(rowsOf(img, img.width() / 4, adChannelColor(1)).empty());
        } else {
            EXPECT_EQ(img.width() * img.height(), filled);
        }
    }
}

// ---- overlays of the sweep view: peak marks, fit curves, event overlay, other recordings ------

namespace {

// An open window that answers the collection of recording spans (31009) with its spans.
class SpanWindow : public RecorderWindow {
public:
    std::vector<ExpTimeInquiry> spans;
    int64_t doCommand(messageT* msg) override
    {
        if (msg->code == 31009) {
            auto* out = reinterpret_cast<std::vector<ExpTimeInquiry>*>(msg->value1);
            out->insert(out->end(), spans.begin(), spans.end());
        }
        return RecorderWindow::doCommand(msg);
    }
};

// The columns of a row whose pixel differs between two images.
std::vector<int> changedColumns(const QImage& a, const QImage& b, int y)
{
    std::vector<int> xs;
    for (int x = 0; x < a.width(); ++x)
        if (a.pixel(x, y) != b.pixel(x, y))
            xs.push_back(x);
    return xs;
}

} // namespace

TEST_F(AdGraphViewTest, peakMarksAreDrawnOverTheirWindowOnlyWhileThePeakDisplayIsOn)
{
    open();
    AdPeak::Peak* m = window->peak(0);
    ASSERT_NE(nullptr, m);
    m->peakchan = 0;
    m->peak_mode = AdPeak::kMean;
    m->ignore_me = false;
    const double ms = window->duration * 1000;
    m->peak_search_from_ms = 0.6 * ms;
    m->peak_search_width_ms = 0.2 * ms;
    for (int i = 1; i < 4; ++i)
        window->peak(i)->ignore_me = true;
    window->selectedPeak = 0;
    window->isPeak = false;
    const QImage off = grab();
    window->isPeak = true;
    const QImage on = grab();
    // A row below the traces and labels: the band covers 60 % .. 80 % of the width.
    const std::vector<int> xs = changedColumns(off, on, on.height() - 3);
    ASSERT_FALSE(xs.empty());
    EXPECT_NEAR(0.6 * on.width(), xs.front(), 2.0);
    EXPECT_NEAR(0.8 * on.width(), xs.back(), 2.0);
    EXPECT_EQ(size_t(xs.back() - xs.front() + 1), xs.size());   // solid: the selected measure
}

// With the selected measure on another channel than the one asked for, only the others on
// that channel are drawn, with the pattern.
TEST_F(AdGraphViewTest, peakMarksOfOneChannelLeaveOutTheSelectedMeasureOfAnother)
{
    open();
    const double ms = window->duration * 1000;
    for (int i = 0; i < 2; ++i) {
        AdPeak::Peak* m = window->peak(i);
        m->peak_mode = AdPeak::kMean;
        m->ignore_me = false;
        m->peakchan = i == 0 ? 1 : 0;
        m->peak_search_from_ms = (i == 0 ? 0.1 : 0.6) * ms;
        m->peak_search_width_ms = 0.2 * ms;
    }
    for (int i = 2; i < 4; ++i)
        window->peak(i)->ignore_me = true;
    window->selectedPeak = 0;
    QImage blank(400, 100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QImage img = blank;
    {
        QPainter p(&img);
        drawAdPeakMarks(*window, p, QRectF(0, 0, 400, 100), 0, true, false, false, Qt::black);
    }
    const std::vector<int> xs = changedColumns(blank, img, 50);
    ASSERT_FALSE(xs.empty());
    EXPECT_GE(xs.front(), 238);   // measure 1 only: 240 .. 320
    EXPECT_LE(xs.back(), 321);
    EXPECT_LT(xs.size(), size_t(60));   // the pattern leaves gaps
    // All channels: the selected measure too, solid over 40 .. 120.
    img = blank;
    {
        QPainter p(&img);
        drawAdPeakMarks(*window, p, QRectF(0, 0, 400, 100), -1, true, false, false, Qt::black);
    }
    int solid = 0;
    for (int x = 45; x < 115; ++x)
        solid += img.pixel(x, 50) != blank.pixel(x, 50);
    EXPECT_EQ(70, solid);
}

TEST_F(AdGraphViewTest, theCorrelationFitCurveFollowsItsFormulaOverTheDisplayedSamples)
{
    open();
    const QRectF r(0, 0, 200, 100);
    EXPECT_TRUE(adCorrelationCurve(*window, 0, r).empty());   // no analysis
    window->correlation = std::make_unique<AdDialogCorrelation>();
    EXPECT_TRUE(adCorrelationCurve(*window, 0, r).empty());   // no valid fit
    CorrelationBleachFit& fit = window->correlation->fits[0];
    fit = {true, -200, 800, -0.02, 100, -0.001};
    // The second half of the sweep over 200 columns: sample 100 + x/2.
    const double dt = window->intervalSec();
    window->setDisplayRange(100 * dt, 200 * dt);
    const std::vector<QPointF> pts = adCorrelationCurve(*window, 0, r);
    ASSERT_EQ(size_t(201), pts.size());
    const double i0 = std::trunc(window->disp_starttime / dt);
    const double n = std::trunc(window->disp_stoptime / dt) - i0;
    for (int x : {0, 1, 57, 199, 200}) {
        const double i = i0 + std::trunc(x * n / 200.0);
        const double v = -200 + 800 * std::exp(-0.02 * i) + 100 * std::exp(-0.001 * i);
        EXPECT_DOUBLE_EQ(double(x), pts[size_t(x)].x());
        EXPECT_NEAR(100 + (v + 1000) * (0 - 100) / 2000.0, pts[size_t(x)].y(), 1e-9) << "column " << x;
    }
    window->correlation->suppressCurves = true;
    EXPECT_TRUE(adCorrelationCurve(*window, 0, r).empty());
    window->correlation->suppressCurves = false;
    window->correlation->fits[2] = {true, 1, 1, 0, 1, 0};
    EXPECT_TRUE(adCorrelationCurve(*window, 2, r).empty());   // the record has two channels
    // On screen, in its magenta.
    window->channels[1].dispsw = 0;
    fit = {true, 700, 0, 0, 0, 0};
    const QImage img = grab();
    const QColor magenta = QColor::fromRgbF(1.0f, float(0x9900 / 65535.0), 1.0f);
    expectRowsNear(rowsOf(img, img.width() / 2, magenta), rowOf(img, 700), "fit curve");
}

TEST_F(AdGraphViewTest, otherRecordingsShowAsBarsWhenTheyTouchTheDisplayedInterval)
{
    open();
    window->channels[1].dispsw = 0;
    const double t = double(window->exp_time) + double(window->exp_time_subsec) / 65535.0;
    const double d = window->duration;
    window->setDisplayRange(0, d);
    SpanWindow other;
    ASSERT_TRUE(other.isOpen());
    const QImage none = grab();
    // The middle half of the sweep.
    other.spans = {{QStringLiteral("half"), t + d / 4, d / 2}};
    const QImage half = grab();
    const int y = 5;
    std::vector<int> xs = changedColumns(none, half, y);
    ASSERT_FALSE(xs.empty());
    EXPECT_NEAR(0.25 * half.width(), xs.front(), 1.5);
    EXPECT_NEAR(0.75 * half.width(), xs.back(), 1.5);
    EXPECT_TRUE(changedColumns(none, half, y + 10).empty());   // 5 pt wide around y = 5
    EXPECT_EQ(QColor(Qt::green).rgb(), half.pixel(half.width() / 2, y));
    // Spans wholly before or after the displayed interval draw nothing.
    other.spans = {{QStringLiteral("before"), t - 2, 2 - 1e-3}, {QStringLiteral("after"), t + d + 1e-3, 5}};
    EXPECT_EQ(none, grab());
}

namespace {

// The bounding box of the pixels that differ between two pictures of the same size (empty when
// none differ).
QRect changedBox(const QImage& a, const QImage& b)
{
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The sweep view's own detector on channel 0 with one upward event of set 1 at sample 150, 300
// units above a baseline of 0, drawn in blue; the threshold and baseline lines are off.
EventDetect& oneEventDetector(AdDialogOffline& window)
{
    window.eventDetect = std::make_unique<AdEventDetect>(window);
    EventDetect& d = *window.eventDetect;
    d.chan = 0;
    for (EventDetectSet& s : d.sets)
        s.usesw = false;
    EventDetectSet& set = d.sets[1];
    set.usesw = true;
    set.detectThresReal = 10;
    set.col = RGBColor{0, 0, 0xffff};
    EXPECT_EQ(0, set.events.resize(1));
    EventDetectUnit& u = *set.events.elementAt(0);
    u = EventDetectUnit{};
    u.startPos = u.peakPos = u.endPos = 150;
    u.peakAmp = 300;
    d.selectedSet = -1;
    d.selectedEvent = -1;
    d.resultsValid = true;
    d.dispMode = 1;
    return d;
}

// Holds the two line preferences off for a test and puts them back.
struct OverlayLinesOff {
    Pref thres{QStringLiteral("DialogEventDetect_showThres")}, base{QStringLiteral("DialogEventDetect_showBaseline")};
    QVariant savedThres = thres.value(), savedBase = base.value();
    OverlayLinesOff()
    {
        thres.setValue(false);
        base.setValue(false);
        qvDrainMainQueue();
    }
    ~OverlayLinesOff()
    {
        thres.setValue(savedThres);
        base.setValue(savedBase);
        qvDrainMainQueue();
    }
};

} // namespace

TEST_F(AdGraphViewTest, theEventOverlayMarksDetectedEventsAndTheRecordsMarks)
{
    OverlayLinesOff linesOff;
    open();
    window->channels[1].dispsw = 0;
    const QImage plain = grab();
    EventDetect& d = oneEventDetector(*window);
    // Not shown until the overlay is switched on.
    d.overlayShown = false;
    EXPECT_EQ(plain, grab());
    d.overlayShown = true;
    const QImage overlay = grab();
    // A small triangle in the set's blue just above the peak at sample 150 of 200.
    const int x = int(std::lround(150.0 / 200.0 * overlay.width()));
    const QRect box = changedBox(plain, overlay);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_LE(std::abs(box.center().x() - x), 1);
    EXPECT_LE(box.width(), 8);
    EXPECT_LE(box.height(), 8);
    const QRgb p = overlay.pixel(box.center().x(), box.bottom() - 1);
    EXPECT_EQ(qBlue(p), 255);
    EXPECT_EQ(qRed(p), qGreen(p));
    EXPECT_LT(qRed(p), 128);
}

// Regression: the sweep view also stroked a line through the whole height of the trace at every
// event's peak, whether or not the detector's results were valid and whatever its display mode
// said; the detector's overlay is all it draws of the events.
TEST_F(AdGraphViewTest, regressionEventsDrewALineAcrossTheTraceWhateverTheDisplayMode)
{
    OverlayLinesOff linesOff;
    open();
    window->channels[1].dispsw = 0;
    const QImage plain = grab();
    const struct {
        const char* name;
        bool valid;
        int32_t dispMode;
        bool drawn;
    } cases[] = {
        {"display off", true, 0, false},
        {"results not valid", false, 3, false},
        {"triangles", true, 1, true},
        {"triangles and spans", true, 3, true},
    };
    for (const auto& c : cases) {
        EventDetect& d = oneEventDetector(*window);
        d.resultsValid = c.valid;
        d.dispMode = c.dispMode;
        const QImage img = grab();
        const QRect box = changedBox(plain, img);
        EXPECT_EQ(!box.isEmpty(), c.drawn) << c.name;
        // Nothing crosses the middle of the trace, far from the peak's triangle (near the top)
        // and from the span bar along the top edge.
        EXPECT_TRUE(changedColumns(plain, img, img.height() * 3 / 4).empty()) << c.name;
    }
}

namespace {

// Columns with a pixel of the line's hue in row y or the rows next to it (an antialiased line
// between two rows is a lighter shade in both): blue, or a neutral grey darker than the white
// background.
enum class Hue { blue, grey };
int pixelsNearRow(const QImage& img, double y, Hue hue)
{
    int n = 0;
    for (int x = 0; x < img.width(); ++x) {
        bool hit = false;
        for (int row = int(std::floor(y)) - 1; row <= int(std::ceil(y)) + 1 && !hit; ++row) {
            if (row < 0 || row >= img.height())
                continue;
            const QColor px(img.pixel(x, row));
            if (hue == Hue::blue)
                hit = px.blue() - std::max(px.red(), px.green()) > 150;
            else
                hit = px.red() == px.green() && px.green() == px.blue() && px.red() < 160;
        }
        n += hit;
    }
    return n;
}

} // namespace

TEST_F(AdGraphViewTest, detectorOverlayDrawsItsThresholdAndBaselineAtTheirValues)
{
    open();
    // Channel 0 is scaled 0.5 per count: the baseline at 300 lies at count 600, the threshold
    // 100 above it at count 800.
    ASSERT_TRUE(blueDetectorAt300());
    EventDetect& d = *window->eventDetect;
    const Hue blue = Hue::blue, grey = Hue::grey;

    Pref thres(QStringLiteral("DialogEventDetect_showThres")), base(QStringLiteral("DialogEventDetect_showBaseline"));
    const QVariant savedThres = thres.value(), savedBase = base.value();
    thres.setValue(false);
    base.setValue(false);
    qvDrainMainQueue();   // stores made off the main queue's turn land there
    window->needsRerender = 1;
    QImage img = grab();
    EXPECT_EQ(0, pixelsNearRow(img, rowOf(img, 800), blue));
    EXPECT_EQ(0, pixelsNearRow(img, rowOf(img, 600), grey));

    thres.setValue(true);
    base.setValue(true);
    qvDrainMainQueue();
    window->needsRerender = 1;
    img = grab();
    // Dashed lines across the view: about half of each row's pixels.
    EXPECT_GT(pixelsNearRow(img, rowOf(img, 800), blue), img.width() / 3);
    EXPECT_GT(pixelsNearRow(img, rowOf(img, 600), grey), img.width() / 3);
    EXPECT_EQ(0, pixelsNearRow(img, rowOf(img, 600), blue));
    EXPECT_EQ(0, pixelsNearRow(img, rowOf(img, 300), grey));

    // Results that no longer belong to the data draw nothing.
    d.resultsValid = false;
    img = grab();
    EXPECT_EQ(0, pixelsNearRow(img, rowOf(img, 800), blue));
    thres.setValue(savedThres);
    base.setValue(savedBase);
    qvDrainMainQueue();
}

// The detector's dashed lines are 2 points on and 2 off whatever the window's line width: with
// the A/D line width at 3 the threshold line's dashes, counted along the middle of the line, are
// as long as at width 1 (a dash pattern counted in line widths made them 6 on and 6 off).
TEST_F(AdGraphViewTest, detectorLineDashesKeepTheirLengthAtAWiderLineWidth)
{
    open();
    window->channels[1].dispsw = 0;
    ASSERT_TRUE(blueDetectorAt300());
    Pref thres(QStringLiteral("DialogEventDetect_showThres")), base(QStringLiteral("DialogEventDetect_showBaseline"));
    const QVariant savedThres = thres.value(), savedBase = base.value();
    thres.setValue(true);
    base.setValue(false);
    qvDrainMainQueue();
    const int savedWidth = adWindowSettings().lineWidth;
    for (int width : {1, 3}) {
        SCOPED_TRACE(width);
        adWindowSettings().lineWidth = width;
        window->needsRerender = 1;
        const QImage img = grab();
        // The row of the threshold (count 800) holding the most of the line's blue.
        const int centre = int(std::lround(rowOf(img, 800)));
        int row = -1, most = 0;
        for (int y = centre - 3; y <= centre + 3; ++y) {
            int n = 0;
            for (int x = 0; x < img.width(); ++x) {
                const QColor px(img.pixel(x, y));
                n += px.blue() - std::max(px.red(), px.green()) > 150;
            }
            if (n > most) {
                most = n;
                row = y;
            }
        }
        ASSERT_GE(row, 0);
        std::vector<int> dashes;
        int length = 0;
        for (int x = img.width() / 8; x < img.width() * 7 / 8; ++x) {
            const QColor px(img.pixel(x, row));
            if (px.blue() - std::max(px.red(), px.green()) > 150) {
                ++length;
            } else if (length > 0) {
                dashes.push_back(length);
                length = 0;
            }
        }
        ASSERT_GT(dashes.size(), size_t(10));
        for (size_t k = 1; k < dashes.size(); ++k)
            EXPECT_LE(dashes[k], 3) << "dash " << k;
    }
    adWindowSettings().lineWidth = savedWidth;
    thres.setValue(savedThres);
    base.setValue(savedBase);
    qvDrainMainQueue();
}

namespace {

// A press, a drag of 40 points up (which zooms in on the sweep) and a release on the sweep view,
// as the mouse sends them.
void pressDragRelease(QWidget* view, QPointF at)
{
    const QPointF to = at + QPointF(0, -40);
    QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, view->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(view, &release);
}

} // namespace

TEST_F(AdGraphViewTest, aClickOnADetectedEventSelectsItInsteadOfPanning)
{
    open();
    window->channels[1].dispsw = 0;
    window->eventDetect = std::make_unique<EventDetect>();
    EventDetect& d = *window->eventDetect;
    d.chan = 0;
    // Two upward events of set 2 on channel 0: at samples 50 and 150, 125 and 60 units high.
    EventDetectSet& set = d.sets[2];
    set.usesw = true;
    set.detectThresReal = 10;
    ASSERT_EQ(0, set.events.resize(2));
    const int positions[2] = {50, 150};
    const float amplitudes[2] = {125, 60};
    for (int k = 0; k < 2; ++k) {
        *set.events.elementAt(k) = EventDetectUnit{};
        set.events.elementAt(k)->peakPos = positions[k];
        set.events.elementAt(k)->peakAmp = amplitudes[k];
    }
    d.resultsValid = true;
    d.overlayShown = true;
    d.selectedSet = 0;
    d.selectedEvent = 0;
    view->resize(400, 200);

    // Where the second event's peak is drawn: its sample across the shown samples, its value on
    // the channel's display range (high end at the top).
    const AdConvChannel& ch = window->channels[0];
    const double top = (ch.displayHigh() - ch.scale0) * ch.scale, bottom = (ch.displayLow() - ch.scale0) * ch.scale;
    const double dt = window->intervalSec();
    const double i0 = std::trunc(window->disp_starttime / dt), i1 = std::trunc(window->disp_stoptime / dt);
    const QPointF peak((150 - i0) * view->width() / (i1 - i0), (top - 60) * view->height() / (top - bottom));
    const double start = window->disp_starttime, stop = window->disp_stoptime;

    pressDragRelease(view, peak);
    EXPECT_EQ(d.selectedSet, 2);
    EXPECT_EQ(d.selectedEvent, 1);
    // The press went to the event: the drag moved nothing.
    EXPECT_EQ(window->disp_starttime, start);
    EXPECT_EQ(window->disp_stoptime, stop);

    // The same drag from a place without an event zooms the sweep and selects nothing.
    d.selectedSet = 0;
    d.selectedEvent = 0;
    pressDragRelease(view, peak + QPointF(0, 40));
    EXPECT_EQ(d.selectedSet, 0);
    EXPECT_EQ(d.selectedEvent, 0);
    EXPECT_NE(window->disp_starttime, start);

    // With the overlay off the events cannot be clicked.
    window->disp_starttime = start;
    window->disp_stoptime = stop;
    d.overlayShown = false;
    pressDragRelease(view, peak);
    EXPECT_EQ(d.selectedEvent, 0);
}

// Regression: a printed sweep drew its correlation fit curve at the screen's line width, while
// its traces took the print settings' line width; every path of a printed sweep takes the
// print's, and the screen keeps its own afterwards.
TEST_F(AdGraphViewTest, printedFitCurveTakesThePrintLineWidth)
{
    open();
    window->channels[1].dispsw = 0;
    window->correlation = std::make_unique<AdDialogCorrelation>();
    window->correlation->fits[0] = {true, 700, 0, 0, 0, 0};
    adWindowSettings().lineWidth = 1;
    MacAdPrintDialog settings;
    settings.fontSize = 9;
    setAdPrintSettings(&settings);
    const QColor magenta = QColor::fromRgbF(1.0f, float(0x9900 / 65535.0), 1.0f);
    const auto thickness = [&](double lineWidth) {
        settings.lineWidth = lineWidth;
        const QImage img = adprint::printedImage(view);
        return rowsOf(img, img.width() / 2, magenta).size();
    };
    const size_t thin = thickness(1), thick = thickness(7);
    setAdPrintSettings(nullptr);
    ASSERT_GE(thin, size_t(1));
    EXPECT_LE(thin, size_t(2));
    EXPECT_GE(thick, size_t(6));
    EXPECT_LE(thick, size_t(8));
    EXPECT_EQ(1.0, adDefaultLineWidth());
}

// Regression: the pieces of a printed line (the legend's label, gain and range; the time per
// division and its "/div") were laid out by the screen's font metrics; on a printer of another
// resolution (print sheets are drawn at 72 units an inch) each piece then started well after
// the end of the one before. Drawn at 72 dots an inch, the legend runs on with no gap as wide
// as the font's size (a space and a colon's side bearings leave about 7 dots).
TEST_F(AdGraphViewTest, printedLegendPiecesFollowEachOtherAtThePrintersResolution)
{
    open();
    window->channels[1].dispsw = 0;
    MacAdPrintDialog settings;
    settings.fontSize = 9;
    settings.lineWidth = 1;
    setAdPrintSettings(&settings);
    const QRectF b = view->bounds();
    QImage img(int(b.width()), int(b.height()), QImage::Format_RGB32);
    const int dotsPerMetre = int(std::lround(72 / 0.0254));
    img.setDotsPerMeterX(dotsPerMetre);
    img.setDotsPerMeterY(dotsPerMetre);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        view->renderInto(p, GraphicsContextNS::Destination::Printer, b);
    }
    setAdPrintSettings(nullptr);
    // Without the grid both fonts are 9 pt: two header lines of 11 pt and 2 pt, then the
    // legend line of 11 pt; the trace starts 4 pt below it.
    const int top = 24, bottom = 24 + 11;
    std::vector<bool> ink(size_t(img.width()), false);
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128)
                ink[size_t(x)] = true;
    const auto first = std::find(ink.begin(), ink.end(), true);
    ASSERT_NE(first, ink.end());
    const int last = int(ink.rend() - std::find(ink.rbegin(), ink.rend(), true)) - 1;
    int widestGap = 0, gap = 0;
    for (int x = int(first - ink.begin()); x <= last; ++x) {
        gap = ink[size_t(x)] ? 0 : gap + 1;
        widestGap = std::max(widestGap, gap);
    }
    // "channel[1] gain: 3280.000 mV/div range:-500/500" at 9 pt is far wider than 150 dots.
    EXPECT_GT(last - int(first - ink.begin()), 150);
    EXPECT_LT(widestGap, 9) << "the legend's pieces stand apart";
}
