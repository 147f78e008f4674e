// The bacteria tracker window offscreen: the controls from the preferences, the template note,
// the search with its count and range texts, the drawing over the image, a run with its plot,
// the template views, the close box and closing or destroying the window during a run.
#include <gtest/gtest.h>

#include "tracking/view/BacteriaTrackerTemplateView.h"
#include "tracking/view/BacteriaTrackerWindowController.h"
#include "plot/view/GraphViewNS.h"
#include "ui/QVControl.h"
#include "ui/SlideTextEditNS.h"
#include "tests/tracking/bacteriaFixtures.h"
#include "ui/controlClassesNS.h"
#include "plot/graph.h"
#include "ui/messageT.h"
#include "plot/plotXY.h"
#include "core/pref.h"
#include "sequence/core/view/prefColor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <memory>

using bacteriafix::Rod;

namespace {

const char* const kBacteriaKeys[] = {"BacteriaTracker_temporalMatchingTag", "BacteriaTracker_templateSize",
                                     "BacteriaTracker_thres", "BacteriaTracker_templateRotationInterval",
                                     "BacteriaTracker_trackShiftLimit", "BacteriaTracker_trackChunkLimit",
                                     "BacteriaTracker_trackAllFrames", "BacteriaTracker_particleTrackColor",
                                     "BacteriaTracker_trackingColor"};

void clearBacteriaPrefs()
{
    for (const char* k : kBacteriaKeys)
        Pref(QString::fromLatin1(k)).setValue(QVariant());
}

const std::vector<Rod> kRods{{20, 20, 0}, {50, 44, 70}};

struct WindowFixture {
    bacteriafix::RodSequence img;
    int closedCalls = 0;
    std::unique_ptr<BacteriaTrackerWindowController> c;

    explicit WindowFixture(int frames = 6, bool withRoi = true)
    {
        clearBacteriaPrefs();
        EXPECT_EQ(bacteriafix::makeRodSequence(img, 80, 64, frames, kRods, 1, 0), 0);
        if (withRoi)
            img.roiList.add(Roi(rectT<double>(9, 9, 23, 23)));
        c = std::make_unique<BacteriaTrackerWindowController>(&img, [this] { ++closedCalls; });
        // Fast matching for the tests: a coarse angle step and the correlation coefficient.
        c->templateRotationIntervalTE->setText(QStringLiteral("30"));
        c->templateMatchMethodPooup->setCurrentIndex(1);
        c->particleAnalysisThreshold->setText(QStringLiteral("0.8"));
    }
    QString drawOnce()
    {
        QImage canvas(80, 64, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        QPainter p(&canvas);
        c->drawResults(p, 0, rectT<int>(0, 0, 80, 64), rectT<double>(0, 0, 80, 64));
        return c->particleN->text();
    }
};

TEST(BacteriaTrackerWindow, DefaultsWithoutPreferencesAreShownAndStored)
{
    clearBacteriaPrefs();
    bacteriafix::RodSequence img;
    ASSERT_EQ(bacteriafix::makeRodSequence(img, 40, 40, 1, kRods, 0, 0), 0);
    BacteriaTrackerWindowController c(&img);
    ASSERT_NE(c.window(), nullptr);
    EXPECT_TRUE(c.window()->isVisible());
    EXPECT_EQ(c.templateMatchFrame(), -1);
    EXPECT_EQ(c.selectedMethodTag(), 1);
    EXPECT_EQ(c.templateMatchMethodPooup->count(), 2);
    EXPECT_EQ(c.templateMatchMethodPooup->itemText(0), QStringLiteral("normalized cross correlation"));
    EXPECT_EQ(c.templateMatchMethodPooup->itemText(1), QStringLiteral("normalized correlation coefficient"));
    EXPECT_EQ(c.templateSizeTE->text(), QStringLiteral("20"));
    EXPECT_EQ(c.particleAnalysisThreshold->text(), QStringLiteral("0.99800"));
    EXPECT_EQ(QVControl::floatVal(c.templateRotationIntervalTE), 2.0f);
    EXPECT_EQ(QVControl::floatVal(c.teShiftLimit), 5.0f);
    EXPECT_EQ(QVControl::intVal(c.teChunkLimit), 5);
    EXPECT_TRUE(c.trackAllFrames());
    EXPECT_EQ(c.templateMachingColorwell->color(), QColor(255, 0, 0));
    EXPECT_EQ(c.trackColorWell->color(), QColor(0, 255, 0));
    // A one-frame sequence cannot be tracked.
    EXPECT_FALSE(c.trackFrameButton->isEnabled());
    for (const char* k : kBacteriaKeys)
        EXPECT_TRUE(Pref(QString::fromLatin1(k)).value().isValid()) << k;
    EXPECT_EQ(Pref(QStringLiteral("BacteriaTracker_templateSize")).value().toInt(), 20);
    // The drag settings of the fields.
    EXPECT_TRUE(c.templateSizeTE->slideTextEdit()->integerValues);
    EXPECT_EQ(c.templateSizeTE->slideTextEdit()->minValue, 2.0);
    EXPECT_EQ(c.templateSizeTE->slideTextEdit()->maxValue, 1000.0);
    EXPECT_EQ(c.particleAnalysisThreshold->slideTextEdit()->step, 0.00002f);
}

TEST(BacteriaTrackerWindow, StoredCorrelationCoefficientGivesItsThresholdDefault)
{
    clearBacteriaPrefs();
    Pref(QStringLiteral("BacteriaTracker_temporalMatchingTag")).setValue(2);
    bacteriafix::RodSequence img;
    ASSERT_EQ(bacteriafix::makeRodSequence(img, 40, 40, 2, kRods, 0, 0), 0);
    BacteriaTrackerWindowController c(&img);
    EXPECT_EQ(c.selectedMethodTag(), 2);
    EXPECT_EQ(c.particleAnalysisThreshold->text(), QStringLiteral("0.700"));
    EXPECT_EQ(c.particleAnalysisThreshold->slideTextEdit()->step, 0.02f);
    EXPECT_TRUE(c.trackFrameButton->isEnabled());
}

// The threshold's default and decimals follow the measure the pop-up shows: a stored tag that
// names no item leaves the first item, cross correlation, selected, and its threshold with it.
TEST(BacteriaTrackerWindow, ThresholdDefaultFollowsTheSelectedMeasure)
{
    struct Case {
        int storedTag;
        int64_t selected;
        const char* shown;
        double stored;
    };
    for (const Case& k : {Case{1, 1, "0.99800", 0.998}, Case{2, 2, "0.700", 0.7}, Case{3, 1, "0.99800", 0.998},
                          Case{0, 1, "0.99800", 0.998}, Case{-1, 1, "0.99800", 0.998}}) {
        clearBacteriaPrefs();
        Pref(QStringLiteral("BacteriaTracker_temporalMatchingTag")).setValue(k.storedTag);
        bacteriafix::RodSequence img;
        ASSERT_EQ(bacteriafix::makeRodSequence(img, 40, 40, 2, kRods, 0, 0), 0);
        BacteriaTrackerWindowController c(&img);
        EXPECT_EQ(c.selectedMethodTag(), k.selected) << k.storedTag;
        EXPECT_EQ(c.particleAnalysisThreshold->text(), QString::fromLatin1(k.shown)) << k.storedTag;
        EXPECT_EQ(Pref(QStringLiteral("BacteriaTracker_thres")).value().toDouble(), k.stored) << k.storedTag;
    }
}

TEST(BacteriaTrackerWindow, ChangingTheMethodChangesTheStepButNotTheValue)
{
    WindowFixture fx;
    fx.c->particleAnalysisThreshold->setText(QStringLiteral("0.91"));
    fx.c->templateMatchMethodPooup->setCurrentIndex(0);
    fx.c->templateMatchMethodChagned();
    EXPECT_EQ(fx.c->particleAnalysisThreshold->slideTextEdit()->step, 0.00002f);
    fx.c->templateMatchMethodPooup->setCurrentIndex(1);
    fx.c->templateMatchMethodChagned();
    EXPECT_EQ(fx.c->particleAnalysisThreshold->slideTextEdit()->step, 0.02f);
    EXPECT_EQ(fx.c->particleAnalysisThreshold->slideTextEdit()->minValue, 0.01);
    EXPECT_EQ(fx.c->particleAnalysisThreshold->slideTextEdit()->maxValue, 1.0);
    EXPECT_EQ(fx.c->particleAnalysisThreshold->text(), QStringLiteral("0.91"));
}

TEST(BacteriaTrackerWindow, NoteCountsTheRoisTooSmallForATemplate)
{
    WindowFixture fx(2, false);
    for (const rectT<double>& r : {rectT<double>(5, 5, 25, 25), rectT<double>(40, 30, 24, 24),
                                   rectT<double>(2, 40, 10, 10), rectT<double>(50, 2, 22, 22),
                                   rectT<double>(60, 40, 19, 30)})
        fx.img.roiList.add(Roi(r));
    fx.c->useRoiAsTemplates();
    EXPECT_EQ(fx.c->tracker()->templ.adjustedTemplates.count(), 3);
    EXPECT_EQ(fx.c->templatesNote->text(), QStringLiteral("2 ROIs were too small."));
    fx.img.roiList.setCount(0);
    for (int k = 0; k < 5; ++k)
        fx.img.roiList.add(Roi(rectT<double>(2 + 12 * k, 2, 22, 22)));
    fx.c->useRoiAsTemplates();
    EXPECT_EQ(fx.c->tracker()->templ.adjustedTemplates.count(), 5);
    EXPECT_EQ(fx.c->templatesNote->text(), QString());
}

// Typed template sizes are held to the field's bounds (a huge edge would only ask for huge
// templates; an edge below 2 gives no template).
TEST(BacteriaTrackerWindow, TypedTemplateSizeIsHeldToTheFieldBounds)
{
    WindowFixture fx(2);
    fx.c->templateSizeTE->setText(QStringLiteral("5000000"));
    fx.c->useRoiAsTemplates();
    EXPECT_EQ(fx.c->templateSizeTE->text(), QStringLiteral("1000"));
    EXPECT_EQ(fx.c->tracker()->templ.size, 1000);
    fx.c->templateSizeTE->setText(QStringLiteral("0"));
    fx.c->useRoiAsTemplates();
    EXPECT_EQ(fx.c->tracker()->templ.size, 2);
}

TEST(BacteriaTrackerWindow, NothingIsSearchedOrTrackedBeforeTemplatesExist)
{
    WindowFixture fx(3);
    EXPECT_EQ(fx.drawOnce(), QStringLiteral("0 particles"));
    EXPECT_EQ(fx.c->templateMatchFrame(), -1);
    fx.c->searchParticles();
    EXPECT_EQ(fx.c->particleLocs().count(), 0);
    EXPECT_EQ(fx.c->particleAnalysisThresRecommendedRange->text(), QStringLiteral("recommended range: none"));
    fx.c->trackThroughFrames();
    EXPECT_FALSE(fx.c->tracking());
    EXPECT_EQ(fx.c->tracker()->particles.count(), 0);
    EXPECT_TRUE(fx.c->particleCentres(0, 0).empty());
}

// An angle step of 0 or less never reaches half a turn, a tiny one never ends: the search and
// the run refuse them and keep what the window shows.
TEST(BacteriaTrackerWindow, RotationStepsThatNeverEndAreRefused)
{
    WindowFixture fx(3);
    fx.c->useRoiAsTemplates();
    fx.c->searchParticles();
    ASSERT_EQ(fx.c->particleLocs().count(), 2);
    for (const char* step : {"0", "-2", "0.000000001", "abc"}) {
        fx.c->templateRotationIntervalTE->setText(QString::fromLatin1(step));
        fx.c->searchParticles();
        EXPECT_EQ(fx.c->particleLocs().count(), 0) << step;
        EXPECT_EQ(fx.c->templateMatchResult().count(), 0) << step;
        fx.c->trackThroughFrames();
        EXPECT_EQ(fx.c->tracker()->particles.count(), 0) << step;
        EXPECT_FALSE(fx.c->tracking());
    }
}

TEST(BacteriaTrackerWindow, SearchGivesCountsRangeAndCirclesOverTheImage)
{
    WindowFixture fx(3);
    fx.c->useRoiAsTemplates();
    ASSERT_TRUE(fx.c->tracker()->templ.hasAveragedTemplate());
    // Drawing searches the current frame first.
    EXPECT_EQ(fx.drawOnce(), QStringLiteral("2 particles"));
    EXPECT_EQ(fx.c->templateMatchFrame(), 0);
    // The range comes from the scored (non-zero) values of the map.
    double lo = 1e300, hi = -1e300;
    const matT<double>& map = fx.c->templateMatchResult();
    for (int64_t i = 0; i < map.count(); ++i)
        if (map.data()[i] != 0) {
            lo = std::min(lo, map.data()[i]);
            hi = std::max(hi, map.data()[i]);
        }
    EXPECT_EQ(fx.c->particleAnalysisThresRecommendedRange->text(),
              QString::fromUtf8("recommended range: %1\u2013%2").arg(lo, 0, 'f', 3).arg(hi, 0, 'f', 3));
    EXPECT_LT(lo, 0.8);
    // The particle circles: the particle's centre stays dark, its circle of radius N/2 is red.
    QImage canvas(80, 64, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        fx.c->drawResults(p, 0, rectT<int>(0, 0, 80, 64), rectT<double>(0, 0, 80, 64));
    }
    const vec2<double> c0 = *fx.c->particleLocs().elementAt(0);
    EXPECT_EQ(canvas.pixelColor(int(c0.x), int(c0.y)), QColor(Qt::black));
    bool redOnCircle = false;
    for (int dx = -1; dx <= 1; ++dx)
        redOnCircle |= canvas.pixelColor(int(std::lround(c0.x)) + dx, int(std::lround(c0.y - 10))).red() > 100;
    EXPECT_TRUE(redOnCircle);
    // Another threshold re-detects on the stored map without matching again.
    fx.c->particleAnalysisThreshold->setText(QStringLiteral("1.5"));
    fx.c->particleAnalysisThresChanged();
    EXPECT_EQ(fx.c->particleLocs().count(), 0);
    // The particle tracker's detection through the tool.
    fx.c->particleAnalysisThreshold->setText(QStringLiteral("0.8"));
    EXPECT_EQ(fx.c->particleCentres(1, 0).size(), 2u);
}

// The circles follow the view's mapping: part of the frame drawn twice as large, given with a
// positive or a negative source size.
TEST(BacteriaTrackerWindow, CirclesFollowTheViewMapping)
{
    WindowFixture fx(1);
    fx.c->useRoiAsTemplates();
    fx.c->searchParticles();
    ASSERT_GE(fx.c->particleLocs().count(), 1);
    const vec2<double> c0 = *fx.c->particleLocs().elementAt(0);
    for (const rectT<int>& source : {rectT<int>(5, 4, 40, 32), rectT<int>(45, 36, -40, -32)}) {
        QImage canvas(100, 80, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        {
            QPainter p(&canvas);
            fx.c->drawResults(p, 0, source, rectT<double>(10, 8, 80, 64));
        }
        // The top of the circle of radius N/2 = 10 frame pixels, i.e. 20 points.
        const int x = int(std::lround((c0.x - 5) * 2 + 10)), y = int(std::lround((c0.y - 10 - 4) * 2 + 8));
        bool red = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                red |= canvas.pixelColor(x + dx, y + dy).red() > 100;
        EXPECT_TRUE(red) << source.s.x;
        EXPECT_EQ(canvas.pixelColor(x, y + 20), QColor(Qt::black)) << source.s.x;
    }
}

// Windows without variance keep the unscored sentinel -1e22 under the correlation coefficient;
// like the unscored border it is no score, and the recommended range leaves it out.
TEST(BacteriaTrackerWindow, RecommendedRangeLeavesOutFlatWindows)
{
    WindowFixture fx(1);
    // The right part of the frame is flat.
    auto* px = static_cast<uint16_t*>(fx.img.rawDataPtr(0, 0, 0));
    for (int y = 0; y < 64; ++y)
        for (int x = 56; x < 80; ++x)
            px[y * 80 + x] = 100;
    fx.c->useRoiAsTemplates();
    fx.c->searchParticles();
    const matT<double>& map = fx.c->templateMatchResult();
    EXPECT_EQ(map.data()[30 * 80 + 68], -1e22);
    double lo = 1e300;
    for (int64_t i = 0; i < map.count(); ++i)
        if (map.data()[i] != 0 && map.data()[i] > -1e21)
            lo = std::min(lo, map.data()[i]);
    const QString text = fx.c->particleAnalysisThresRecommendedRange->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("recommended range: %1").arg(lo, 0, 'f', 3))) << text.toStdString();
    EXPECT_GT(lo, -1.0);
}

TEST(BacteriaTrackerWindow, RunPlotsTracksPerFrameAndEmptyFramesShowNoParticle)
{
    WindowFixture fx(6);
    fx.c->useRoiAsTemplates();
    // Frames 3 to 5 are marked as skipped: both rods leave a track over frames 0-2, and the
    // marked frames hold none.
    fx.img.markFrame(3);
    fx.img.markFrame(4);
    fx.img.markFrame(5);
    fx.c->teChunkLimit->setText(QStringLiteral("2"));
    fx.c->trackThroughFrames();
    EXPECT_FALSE(fx.c->tracking());
    ASSERT_EQ(fx.c->tracker()->particles.count(), 2);
    EXPECT_EQ(fx.c->trackCounts(), (std::vector<double>{2, 2, 2, 0, 0, 0}));
    auto* plot = dynamic_cast<graph::PlotY<double>*>(fx.c->graphview->graph()->plots.elementAt(0));
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->yData.count(), 1);
    ASSERT_EQ(plot->yData.elementAt(0)->count(), 6);
    EXPECT_EQ(plot->yData.elementAt(0)->data()[1], 2.0);
    EXPECT_EQ(plot->yData.elementAt(0)->data()[4], 0.0);
    EXPECT_EQ(fx.img.currentFrame, 0);
    EXPECT_EQ(fx.drawOnce(), QStringLiteral("2 particles"));
    fx.img.selectFrame(4, true);
    EXPECT_EQ(fx.drawOnce(), QStringLiteral("0 particles"));
    EXPECT_EQ(Pref(QStringLiteral("BacteriaTracker_trackChunkLimit")).value().toInt(), 2);
}

TEST(BacteriaTrackerWindow, TemplateGridCellsAndPictureBytes)
{
    const std::vector<rectT<double>> cells = BacteriaTrackerTemplateView::gridCells(200, 20, 3);
    ASSERT_EQ(cells.size(), 3u);
    auto expectCell = [](const rectT<double>& r, double x, double y, double edge) {
        EXPECT_EQ(r.o, vec2<double>(x, y));
        EXPECT_EQ(r.s, vec2<double>(edge, edge));
    };
    expectCell(cells[0], 0, 0, 98);
    expectCell(cells[1], 100, 0, 98);
    expectCell(cells[2], 0, 100, 98);
    // Narrower than 4N + 2 points: no column, nothing laid out.
    EXPECT_TRUE(BacteriaTrackerTemplateView::gridCells(81, 20, 3).empty());

    matT<double> m;
    ASSERT_EQ(m.setShape(10, 10), 0);
    for (int64_t i = 0; i < 100; ++i)
        m.data()[i] = 50;
    m.data()[0] = 500;   // beyond the display range
    m.data()[1] = -20;
    const std::vector<uint8_t> plain = BacteriaTrackerTemplateView::templateBytes(m, 0, 100, false);
    EXPECT_EQ(plain[0], 255);
    EXPECT_EQ(plain[1], 0);
    EXPECT_EQ(plain[99], 127);
    const std::vector<uint8_t> oval = BacteriaTrackerTemplateView::templateBytes(m, 0, 100, true);
    for (size_t i : {size_t(0), size_t(9), size_t(90), size_t(99)})
        EXPECT_EQ(oval[i], 0) << i;
    EXPECT_EQ(oval[55], 127);
    const std::vector<uint8_t> flat = BacteriaTrackerTemplateView::templateBytes(m, 30, 30, false);
    EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [](uint8_t b) { return b == 0; }));
}

// A value at the top of a display range is the brightest byte whatever the range's width: the
// scaling multiplies by 255 before it divides by the width. With the factor 255 / width taken
// first, a range of 7 (or 41, 56) showed its top as 254. Expected bytes are the exact rational
// value truncated.
TEST(BacteriaTrackerWindow, TemplatePictureBytesReachTheTopOfEveryRange)
{
    struct Case {
        double lo, hi, v;
        uint8_t byte;
    };
    const Case cases[] = {
        {0, 7, 7, 255}, {0, 41, 41, 255}, {0, 56, 56, 255}, {100, 107, 107, 255},
        {0, 7, 3, 109}, {0, 3, 1, 85},    {0, 100, 50, 127}, {0, 7, 0, 0},
    };
    for (const Case& k : cases) {
        matT<double> m;
        ASSERT_EQ(m.setShape(1, 1), 0);
        m.data()[0] = k.v;
        const std::vector<uint8_t> bytes = BacteriaTrackerTemplateView::templateBytes(m, k.lo, k.hi, false);
        ASSERT_EQ(bytes.size(), 1u);
        EXPECT_EQ(int(bytes[0]), int(k.byte)) << k.lo << ".." << k.hi << " value " << k.v;
    }
}

TEST(BacteriaTrackerWindow, TemplateViewsDrawTheTemplatesInTheImageColours)
{
    WindowFixture fx(2);
    fx.c->templatesView->resize(200, 120);
    fx.c->averagedTemplateView->resize(60, 60);
    // No template set yet: both views stay blank.
    const QImage blankGrid = fx.c->templatesView->makeImage();
    const QImage blankAverage = fx.c->averagedTemplateView->makeImage();
    EXPECT_EQ(blankGrid.pixelColor(50, 50), QColor(Qt::white));
    EXPECT_EQ(blankAverage.pixelColor(30, 30), QColor(Qt::white));
    fx.c->useRoiAsTemplates();
    fx.img.curDispRecord->dispMin = 100;
    fx.img.curDispRecord->dispMax = 1100;
    const QImage grid = fx.c->templatesView->makeImage();
    const QImage average = fx.c->averagedTemplateView->makeImage();
    // The cell of the one template is drawn; right of it (x >= 98) the view stays blank.
    EXPECT_NE(grid.pixelColor(49, 49), QColor(Qt::white));
    EXPECT_EQ(grid.pixelColor(150, 50), QColor(Qt::white));
    // The rod lies along the rows through the centre: bright there, dark above.
    EXPECT_GT(average.pixelColor(30, 30).value(), average.pixelColor(30, 3).value());
    // Equal display range ends: every byte 0, the colour table's first entry.
    fx.img.curDispRecord->dispMax = 100;
    const QImage flat = fx.c->averagedTemplateView->makeImage();
    EXPECT_EQ(flat.pixelColor(30, 30), flat.pixelColor(5, 5));
    // A render notice for the image reaches the controller and is passed on.
    messageT msg{31040, int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(&fx.img))), 0, nullptr};
    EXPECT_EQ(fx.c->message(&msg), 270);
}

TEST(BacteriaTrackerWindow, CloseBoxTellsTheOwnerOnce)
{
    WindowFixture fx(2);
    fx.c->window()->performClose();
    EXPECT_EQ(fx.closedCalls, 1);
    fx.c->window()->performClose();
    fx.c.reset();
    EXPECT_EQ(fx.closedCalls, 1);
}

TEST(BacteriaTrackerWindow, DestroyingTheControllerDoesNotTellTheOwner)
{
    WindowFixture fx(2);
    WindowNS* w = fx.c->window();
    ASSERT_TRUE(w->isVisible());
    fx.c.reset();
    EXPECT_EQ(fx.closedCalls, 0);
}

// The close box during a run stops the run; the window closes once the run has returned.
TEST(BacteriaTrackerWindow, ClosingDuringARunStopsItAndClosesAfterwards)
{
    WindowFixture fx(12);
    fx.c->useRoiAsTemplates();
    int shown = 0;
    fx.c->tracker()->onFrameShown = [&](int64_t) {
        if (++shown == 1) {
            fx.c->window()->performClose();
            EXPECT_EQ(fx.closedCalls, 0);   // not while the run is in progress
            fx.c->trackThroughFrames();     // a second run does not start
        }
    };
    fx.c->trackThroughFrames();
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(fx.c->tracking());
    EXPECT_EQ(fx.c->tracker()->particles.count(), 0);
    EXPECT_EQ(fx.closedCalls, 1);
    EXPECT_FALSE(fx.c->window()->isVisible());
}

// The image lets go of its tool while the run handles events: the run is stopped and waited for,
// and nothing touches the gone controller.
TEST(BacteriaTrackerWindow, ControllerDestroyedDuringARunIsSafe)
{
    WindowFixture fx(12);
    fx.c->useRoiAsTemplates();
    BacteriaTrackerWindowController* raw = fx.c.get();
    bool destroyed = false;
    raw->tracker()->onFrameShown = [&](int64_t) {
        if (!destroyed) {
            destroyed = true;
            fx.c.reset();
        }
    };
    raw->trackThroughFrames();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(fx.closedCalls, 0);
}

TEST(BacteriaTrackerWindow, FactoryMakesTheWindowForAnImage)
{
    clearBacteriaPrefs();
    installBacteriaTrackerFactory();
    ASSERT_TRUE(bool(seqTrackerFactories().bacteriaTracker));
    bacteriafix::RodSequence img;
    ASSERT_EQ(bacteriafix::makeRodSequence(img, 40, 40, 2, kRods, 0, 0), 0);
    int closed = 0;
    std::unique_ptr<SeqTrackerTool> tool = seqTrackerFactories().bacteriaTracker(&img, [&] { ++closed; });
    auto* c = dynamic_cast<BacteriaTrackerWindowController*>(tool.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->img(), &img);
    EXPECT_TRUE(c->window()->isVisible());
    c->window()->performClose();
    EXPECT_EQ(closed, 1);
}

} // namespace
