// The ROI editor in the image view, driven by mouse events under the offscreen platform: the
// view hands it positions in image pixels through zoom, scroll and panels, with the platform's
// modifier keys, and shows its cursors.

#include "sequence/core/view/BioImageView.h"
#include "ui/CursorNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "sequence/core/ImageOptionMenu.h"
#include "core/pref.h"
#include "sequence/core/SeqImageRoiEditor.h"
#include "sequence/core/SeqRoiBlink.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

struct EditorImage : SeqImageOnDisk {
    EditorImage(int w, int h)
    {
        auto fill = [](SeqImageOnDisk*) -> statusT { return 0; };
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 1, w, h, 1, 1, 1, fill, nullptr, 0), 0);
    }
};

void mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  mods);
    QCoreApplication::sendEvent(w, &e);
}

void dragIn(QWidget* vp, QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    mouse(vp, QEvent::MouseMove, from, Qt::NoButton, mods);
    mouse(vp, QEvent::MouseButtonPress, from, Qt::LeftButton, mods);
    mouse(vp, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton, mods);
    mouse(vp, QEvent::MouseMove, to, Qt::LeftButton, mods);
    mouse(vp, QEvent::MouseButtonRelease, to, Qt::NoButton, mods);
}

rectT<double> bounds(SeqImage& img, int i) { return roiBoundsAtFrame(img.roiList.elementAt(i), 0); }

struct ViewFixture {
    EditorImage img{200, 160};
    BioImageView view{&img};
    SeqImageRoiEditor editor{&img};
    std::vector<int64_t> posts;
    ViewFixture()
    {
        view.setFrameShape(QFrame::NoFrame);
        view.resize(200, 160);
        view.show();
        view.attachRoiEditor(&editor);
        editor.postToWindows = [this](int64_t c) { posts.push_back(c); };
        editor.dataChanged = [] {};
    }
};

} // namespace

TEST(RoiEditorView, DrawingAndMovingARectangleAtTwoHundredPercent)
{
    ViewFixture f;
    f.view.resize(200, 160);
    f.view.setMagnification(200);
    QWidget* vp = f.view.viewport();
    dragIn(vp, QPointF(40, 60), QPointF(120, 100));
    ASSERT_EQ(f.img.roiList.count(), 1);
    const rectT<double> r = bounds(f.img, 0);
    EXPECT_DOUBLE_EQ(r.o.x, 20);
    EXPECT_DOUBLE_EQ(r.o.y, 30);
    EXPECT_DOUBLE_EQ(r.s.x, 40);
    EXPECT_DOUBLE_EQ(r.s.y, 20);
    EXPECT_EQ(f.img.activeRoi, 0);

    // Hovering inside shows the open hand; dragging from inside moves the ROI by the travel in
    // image pixels.
    mouse(vp, QEvent::MouseMove, QPointF(80, 80), Qt::NoButton);
    EXPECT_EQ(f.editor.cursor, kRoiCursorOpenHand);
    EXPECT_EQ(vp->cursor().shape(), cursorForID(kRoiCursorOpenHand)->shape());
    dragIn(vp, QPointF(80, 80), QPointF(100, 70));
    const rectT<double> m = bounds(f.img, 0);
    EXPECT_DOUBLE_EQ(m.o.x, 30);
    EXPECT_DOUBLE_EQ(m.o.y, 25);
    EXPECT_DOUBLE_EQ(m.s.x, 40);

    // The corner cursor over the top-left corner.
    mouse(vp, QEvent::MouseMove, QPointF(61, 51), Qt::NoButton);
    EXPECT_EQ(f.editor.hitVertex, 0);
    EXPECT_EQ(f.editor.cursor, kRoiCursorResizeNWSE);
}

TEST(RoiEditorView, ScrolledViewsGiveImagePixels)
{
    ViewFixture f;
    f.view.resize(100, 80);
    f.view.setMagnification(100);
    f.view.horizontalScrollBar()->setValue(50);
    f.view.verticalScrollBar()->setValue(40);
    QWidget* vp = f.view.viewport();
    ASSERT_EQ(f.view.horizontalScrollBar()->value(), 50);
    dragIn(vp, QPointF(10, 10), QPointF(40, 30));
    ASSERT_EQ(f.img.roiList.count(), 1);
    const rectT<double> r = bounds(f.img, 0);
    EXPECT_DOUBLE_EQ(r.o.x, 60);
    EXPECT_DOUBLE_EQ(r.o.y, 50);
}

TEST(RoiEditorView, OptionShiftClicksDrawAPolygon)
{
    ViewFixture f;
    QWidget* vp = f.view.viewport();
    const Qt::KeyboardModifiers os = Qt::AltModifier | Qt::ShiftModifier;
    const QPointF pts[] = {QPointF(20, 20), QPointF(120, 30), QPointF(70, 120)};
    for (const QPointF& p : pts) {
        mouse(vp, QEvent::MouseMove, p, Qt::NoButton, os);
        mouse(vp, QEvent::MouseButtonPress, p, Qt::LeftButton, os);
        mouse(vp, QEvent::MouseButtonRelease, p, Qt::NoButton, os);
    }
    EXPECT_EQ(f.editor.cursor, kRoiCursorPolygon);
    EXPECT_EQ(f.img.roiList.count(), 0);  // still drawing
    mouse(vp, QEvent::MouseMove, QPointF(25, 110), Qt::NoButton, Qt::AltModifier);
    ASSERT_EQ(f.img.roiList.count(), 1);
    EXPECT_TRUE(f.img.roiList.elementAt(0)->isPolygon);
    EXPECT_EQ(f.img.roiList.elementAt(0)->elements.elementAt(0)->outline.count(), 4);
}

TEST(RoiEditorView, PressesOutsideTheMainWindowDrawNothing)
{
    ViewFixture f;
    f.view.isMainWindow = [] { return false; };
    int clicks = 0;
    f.view.mouseDownInImage = [&](vec2<double>) { ++clicks; };
    dragIn(f.view.viewport(), QPointF(20, 20), QPointF(120, 100));
    EXPECT_EQ(f.img.roiList.count(), 0);
    EXPECT_EQ(clicks, 1);  // the image's own handler hears it instead
}

TEST(RoiEditorView, ClickPlacementFollowsTheMenuChoice)
{
    // "Click to place a ROI..." is a choice of the option menu for every window: the view hands it
    // to its editor (it once kept its own switch, so a click never placed a ROI in the program).
    const SeqRoiGlobals saved = seqRoiGlobals();
    seqRoiGlobals().clickPlacement = true;
    seqRoiGlobals().clickSize = SeqRoiGlobals().clickSize;   // the start size, 5 x 5
    ViewFixture f;
    f.view.setMagnification(400);
    QWidget* vp = f.view.viewport();
    mouse(vp, QEvent::MouseMove, QPointF(80, 60), Qt::NoButton);
    mouse(vp, QEvent::MouseButtonPress, QPointF(80, 60), Qt::LeftButton);
    mouse(vp, QEvent::MouseButtonRelease, QPointF(80, 60), Qt::NoButton);
    seqRoiGlobals() = saved;
    ASSERT_EQ(f.img.roiList.count(), 1);
    const rectT<double> r = bounds(f.img, 0);
    EXPECT_DOUBLE_EQ(r.s.x, 5);
    EXPECT_DOUBLE_EQ(r.s.y, 5);
    EXPECT_DOUBLE_EQ(r.o.x, 20 - 2.5);
    EXPECT_DOUBLE_EQ(r.o.y, 15 - 2.5);
}

namespace {

// A square polygon ROI (40, 40)-(120, 100) in the fixture's image, shown at 100 %.
void addSquarePolygon(SeqImage& img)
{
    const vec2<double> corners[] = {{40, 40}, {120, 40}, {120, 100}, {40, 100}};
    listT<vec2<double>> pts;
    pts.resize(4);
    std::copy(std::begin(corners), std::end(corners), pts.data());
    img.roiList.add(Roi(pts, 0));
}

bool sameCursor(const QCursor& a, const QCursor& b)
{
    return a.shape() == b.shape() && a.pixmap().toImage() == b.pixmap().toImage();
}

void sendKey(QWidget* w, QEvent::Type type, int key)
{
    QKeyEvent e(type, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

// Regression: "Mouse Cursor Shape NOT Change" reached the picture's cross only, while the ROI
// editor never heard of it: hovering over a ROI's edge still changed the cursor and drew the
// handles. With the option on hovering changes neither; off it shows both.
TEST(RoiEditorView, RegressionTheFixedCursorOptionNeverReachedTheRoiEditor)
{
    const bool saved = imageWindowSettings().cursorShapeFixed;
    for (const bool fixed : {true, false}) {
        SCOPED_TRACE(fixed ? "option on" : "option off");
        imageWindowSettings().cursorShapeFixed = fixed;
        ViewFixture f;
        f.view.setMagnification(100);
        addSquarePolygon(f.img);
        QWidget* vp = f.view.viewport();
        mouse(vp, QEvent::MouseMove, QPointF(180, 150), Qt::NoButton);   // empty area
        ASSERT_EQ(f.editor.hitRoi, -1);
        const QCursor before = vp->cursor();
        const QImage away = vp->grab().toImage();
        mouse(vp, QEvent::MouseMove, QPointF(80, 40), Qt::NoButton);     // the top edge
        const QImage over = vp->grab().toImage();
        if (fixed) {
            EXPECT_EQ(f.editor.hitRoi, -1);
            EXPECT_TRUE(sameCursor(vp->cursor(), before));
            EXPECT_EQ(over, away) << "no handles drawn";
        } else {
            EXPECT_EQ(f.editor.hitRoi, 0);
            EXPECT_EQ(f.editor.hitEdge, 0);
            EXPECT_EQ(f.editor.cursor, kRoiCursorUpDown);
            EXPECT_TRUE(sameCursor(vp->cursor(), *cursorForID(kRoiCursorUpDown)));
            EXPECT_NE(over, away) << "the handles of the polygon";
        }
    }
    imageWindowSettings().cursorShapeFixed = saved;
}

// Regression: the view never told the editor that F1 (the key of the cross cursor) was held, so
// hovering with it down showed the ROI's own cursor. Held, it shows the cross, at once and while
// the mouse moves; let go, the ROI's cursor is back.
TEST(RoiEditorView, RegressionHoldingF1NeverShowedTheCrossCursor)
{
    ViewFixture f;
    f.view.setMagnification(100);
    addSquarePolygon(f.img);
    QWidget* vp = f.view.viewport();
    const QCursor& batsu = *cursorForID(kRoiCursorBatsu);
    const QCursor& edge = *cursorForID(kRoiCursorUpDown);
    mouse(vp, QEvent::MouseMove, QPointF(80, 40), Qt::NoButton);
    ASSERT_EQ(f.editor.cursor, kRoiCursorUpDown);
    sendKey(&f.view, QEvent::KeyPress, Qt::Key_F1);
    mouse(vp, QEvent::MouseMove, QPointF(81, 40), Qt::NoButton);
    EXPECT_EQ(f.editor.cursor, kRoiCursorBatsu);
    EXPECT_TRUE(sameCursor(vp->cursor(), batsu));
    sendKey(&f.view, QEvent::KeyRelease, Qt::Key_F1);
    mouse(vp, QEvent::MouseMove, QPointF(80, 40), Qt::NoButton);
    EXPECT_EQ(f.editor.cursor, kRoiCursorUpDown);
    EXPECT_TRUE(sameCursor(vp->cursor(), edge));
}

namespace {

bool isRoiRed(const QImage& im, int x, int y)
{
    const QColor c = im.pixelColor(x, y);
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

bool isYellow(const QImage& im, int x, int y)
{
    const QColor c = im.pixelColor(x, y);
    return c.red() > 200 && c.green() > 200 && c.blue() < 60;
}

struct BinnedImage : SeqImageOnDisk {
    BinnedImage(int bin, int w, int h)
    {
        auto fill = [](SeqImageOnDisk*) -> statusT { return 0; };
        EXPECT_EQ(setupNewImage(vec2<int>(bin, bin), 1, w, h, 1, 1, 1, fill, nullptr, 0), 0);
    }
};

QImage shownView(BioImageView& view)
{
    view.setFrameShape(QFrame::NoFrame);
    view.resize(120, 100);
    view.show();
    view.setMagnification(100);
    return view.viewport()->grab().toImage();
}

} // namespace

TEST(RoiEditorView, RoisOfABinnedImageAreDrawnOverTheirPixels)
{
    // ROIs are kept in sensor pixels; at binning 2 the sensor rectangle (40, 40)-(60, 60) covers
    // binned pixels 20-30, where the view shows it (it was drawn at 40-60).
    BinnedImage img(2, 100, 80);
    const rectT<double> r(40, 40, 20, 20);
    ASSERT_EQ(roiSetAddRect(&img, &r, -1), 0);
    BioImageView view(&img);
    const QImage shown = shownView(view);
    EXPECT_TRUE(isRoiRed(shown, 20, 25));
    EXPECT_TRUE(isRoiRed(shown, 25, 20));
    EXPECT_FALSE(isRoiRed(shown, 40, 50));
    EXPECT_FALSE(isRoiRed(shown, 50, 40));
}

TEST(RoiEditorView, PlaneOverlayIsDrawnInYellowWithTheRois)
{
    BinnedImage img(1, 100, 80);
    img.planeOverlay.show = true;
    img.planeOverlay.region = rectT<int>(10, 10, 30, 20);
    // Without ROIs the overlay stays hidden with the other ROI layers.
    BioImageView bare(&img);
    EXPECT_FALSE(isYellow(shownView(bare), 10, 20));
    const rectT<double> r(70, 60, 10, 10);
    ASSERT_EQ(roiSetAddRect(&img, &r, -1), 0);
    BioImageView view(&img);
    const QImage shown = shownView(view);
    EXPECT_TRUE(isYellow(shown, 10, 20));   // left edge
    EXPECT_TRUE(isYellow(shown, 25, 30));   // bottom edge
    EXPECT_FALSE(isYellow(shown, 25, 20));  // inside
}

TEST(RoiEditorView, CommentMarksSubregionBordersAndRotationHidingTheRois)
{
    Pref(QStringLiteral("BioImage_showSubrectBoundary")).setValue(true);
    BinnedImage img(1, 100, 80);
    img.setComment("centre pix(50,40)");
    img.subRects = {rectT<int>(10, 10, 30, 20), rectT<int>(60, 40, 30, 20)};
    ASSERT_EQ(img.clearData(), 0);
    img.setDataLoaded(true);
    const rectT<double> r(70, 5, 10, 10);
    ASSERT_EQ(roiSetAddRect(&img, &r, -1), 0);
    {
        BioImageView view(&img);
        const QImage shown = shownView(view);
        // The comment's mark: a red plus over pixel (50, 40), two cells out each way.
        for (const QPoint q : {QPoint(48, 40), QPoint(52, 40), QPoint(50, 38), QPoint(50, 42)})
            EXPECT_TRUE(isRoiRed(shown, q.x(), q.y())) << q.x() << "," << q.y();
        EXPECT_FALSE(isRoiRed(shown, 48, 38));
        // Dashed light-blue borders along a sub-region's top edge.
        int blue = 0;
        for (int x = 12; x < 38; ++x) {
            const QColor c = shown.pixelColor(x, 10);
            blue += c.blue() > 200 && c.red() > 120 && c.red() < 180;
        }
        EXPECT_GT(blue, 5);
        EXPECT_LT(blue, 22);   // dashes, not a solid line
        EXPECT_TRUE(isRoiRed(shown, 70, 10));   // the ROI
    }
    img.stored.subrectRotateDegree = 30;
    BioImageView turned(&img);
    EXPECT_FALSE(isRoiRed(shownView(turned), 70, 10)) << "rotated sub-regions hide the ROIs";
}

TEST(RoiEditorView, TheActiveRoiIsDashedWhileTheBlinkClockIsOn)
{
    std::vector<std::function<void()>> steps;
    SeqRoiBlinkClock& clock = SeqRoiBlinkClock::shared();
    clock.request();
    clock.install([&](double, std::function<void()> step) { steps.push_back(std::move(step)); }, [] {});
    ASSERT_FALSE(steps.empty());
    BinnedImage img(1, 100, 80);
    const rectT<double> r(20, 20, 40, 30);
    ASSERT_EQ(roiSetAddRect(&img, &r, -1), 0);
    img.activeRoi = 0;
    const auto redOnTopEdge = [&] {
        BioImageView view(&img);
        const QImage shown = shownView(view);
        int n = 0;
        for (int x = 24; x < 56; ++x)
            n += isRoiRed(shown, x, 20) ? 1 : 0;
        return n;
    };
    if (clock.phase())
        steps.back()();
    ASSERT_FALSE(clock.phase());
    EXPECT_EQ(redOnTopEdge(), 32) << "solid while the clock is off";
    steps.back()();
    ASSERT_TRUE(clock.phase());
    const int dashed = redOnTopEdge();
    EXPECT_GT(dashed, 8);
    EXPECT_LT(dashed, 26);
    clock.install({}, {});
}

TEST(RoiEditorView, TheBackgroundRoiIsDashedInTheTextAndBackgroundColours)
{
    BinnedImage img(1, 100, 80);
    const rectT<double> cell(10, 10, 30, 20), back(50, 40, 30, 20);
    ASSERT_EQ(roiSetAddRect(&img, &cell, -1), 0);
    ASSERT_EQ(roiSetAddRect(&img, &back, -1), 0);
    img.setBackgroundFromLastRoi(true);
    BioImageView view(&img);
    const QImage shown = shownView(view);
    const QColor base = view.palette().color(QPalette::Base);
    int red = 0, lit = 0;
    for (int x = 52; x < 78; ++x) {
        red += isRoiRed(shown, x, 40) ? 1 : 0;
        lit += shown.pixelColor(x, 40) == base ? 1 : 0;
    }
    EXPECT_EQ(red, 0) << "not in its ROI colour";
    EXPECT_GT(lit, 6);
    EXPECT_LT(lit, 20) << "dashed";
    EXPECT_TRUE(isRoiRed(shown, 25, 10)) << "the other ROI keeps its colour";
}

TEST(RoiEditorView, ASparseImagesStoredPixelsAreMarkedInTheirRoiColours)
{
    BinnedImage img(1, 60, 40);
    img.stored.sparsePixN = 2;
    img.sparsePixels = {10, 10, 0, 40, 30, 0};
    img.roiColors = {RGBColor{0, 65535, 0}, RGBColor{0, 0, 65535}};
    img.sparseDisplayStyle = 0;
    BioImageView view(&img);
    const QImage shown = shownView(view);
    const auto colourAt = [&](int x, int y) { return shown.pixelColor(x, y); };
    // Pixel k in the colour of ROI k, a plus two cells out each way.
    EXPECT_EQ(colourAt(8, 10), QColor(0, 255, 0));
    EXPECT_EQ(colourAt(10, 12), QColor(0, 255, 0));
    EXPECT_EQ(colourAt(42, 30), QColor(0, 0, 255));
    EXPECT_EQ(colourAt(40, 28), QColor(0, 0, 255));
    EXPECT_NE(colourAt(12, 12), QColor(0, 255, 0));
    // Filled style: no marks.
    img.sparseDisplayStyle = 1;
    BioImageView filled(&img);
    EXPECT_NE(shownView(filled).pixelColor(8, 10), QColor(0, 255, 0));
}

namespace {

// A black 100 x 80 frame with one ROI (10, 10)-(50, 40) and the results of an Analyze run on
// channel slot 0: a horizontal regression line at y 20, a segment (20, 30)-(40, 30) and a 4 x 3
// particle map at (60, 50) whose top-left byte is outside the particle.
void setAnalysisResults(SeqImageOnDisk& img)
{
    const rectT<double> r(10, 10, 40, 30);
    ASSERT_EQ(roiSetAddRect(&img, &r, -1), 0);
    SeqAnalysisResults& ar = img.analysisResults;
    ar.roiCount = 1;
    ar.lines.assign(5, SeqImageLineBound());
    ar.lines[0].origin = vec2<double>(0, 20);
    ar.lines[0].direction = vec2<double>(1, 0);
    const int32_t seg[4] = {20, 30, 40, 30};
    std::copy(seg, seg + 4, ar.lines[0].segment);
    SeqAnalysisResults::ParticleMap m;
    m.origin = vec2<int>(60, 50);
    m.width = 4;
    m.height = 3;
    m.bytes.assign(12, 0);
    m.bytes[0] = 64;
    ar.particleMaps[0] = {m};
    ar.channelSlots[0] = true;
    ar.drawLines = ar.drawSegments = ar.drawParticles = true;
    img.showParticleResults = img.showAnalysisResults = true;
}

// The translucent red of a particle over black: red about 100 of 255, no green or blue.
bool isParticleMark(const QImage& im, int x, int y)
{
    const QColor c = im.pixelColor(x, y);
    return c.red() > 80 && c.red() < 120 && c.green() < 20 && c.blue() < 20;
}

} // namespace

TEST(RoiEditorView, AnalysisResultsAreDrawnWhileBothShowSwitchesAreOn)
{
    BinnedImage img(1, 100, 80);
    setAnalysisResults(img);
    {
        BioImageView view(&img);
        const QImage shown = shownView(view);
        EXPECT_TRUE(isRoiRed(shown, 30, 20)) << "the regression line inside the ROI";
        EXPECT_FALSE(isRoiRed(shown, 5, 20)) << "the line is clipped to the ROI";
        EXPECT_FALSE(isRoiRed(shown, 70, 20));
        EXPECT_TRUE(isRoiRed(shown, 30, 30)) << "the segment";
        EXPECT_FALSE(isRoiRed(shown, 45, 30)) << "the segment ends at 40";
        EXPECT_TRUE(isParticleMark(shown, 62, 51));
        EXPECT_TRUE(isParticleMark(shown, 63, 52));
        EXPECT_FALSE(isParticleMark(shown, 60, 50)) << "a map byte of 64 is no particle";
        EXPECT_FALSE(isParticleMark(shown, 64, 51));
    }
    struct Case {
        const char* what;
        std::function<void(SeqImageOnDisk&)> change;
    };
    const Case cases[] = {
        {"overlay switch off", [](SeqImageOnDisk& i) { i.showAnalysisResults = false; }},
        {"particle results hidden", [](SeqImageOnDisk& i) { i.showParticleResults = false; }},
        {"slot not analysed", [](SeqImageOnDisk& i) { i.analysisResults.channelSlots[0] = false; }},
        {"display mode of another slot", [](SeqImageOnDisk& i) { i.dispMode = 2; }},
    };
    for (const Case& c : cases) {
        BinnedImage other(1, 100, 80);
        setAnalysisResults(other);
        c.change(other);
        BioImageView view(&other);
        const QImage shown = shownView(view);
        EXPECT_FALSE(isRoiRed(shown, 30, 20)) << c.what;
        EXPECT_FALSE(isParticleMark(shown, 62, 51)) << c.what;
    }
    // Each switch alone: no line without the line switch, no particles without theirs.
    BinnedImage parts(1, 100, 80);
    setAnalysisResults(parts);
    parts.analysisResults.drawLines = false;
    parts.analysisResults.drawParticles = false;
    BioImageView view(&parts);
    const QImage shown = shownView(view);
    EXPECT_FALSE(isRoiRed(shown, 30, 20));
    EXPECT_TRUE(isRoiRed(shown, 30, 30));
    EXPECT_FALSE(isParticleMark(shown, 62, 51));
}

TEST(RoiEditorView, ARegressionLineThroughAFrameCornerIsStillDrawn)
{
    // At binning 2 the frame is 50 x 40 binned pixels; the line x = y (binned) meets the left and
    // top edges both at the corner (0, 0) and the frame's bottom at (40, 40), sensor (80, 80).
    // Taking the corner twice drew a line of no length.
    BinnedImage img(2, 100, 80);
    setAnalysisResults(img);
    img.roiList.deleteAt(0);
    const rectT<double> r(0, 0, 100, 80);
    ASSERT_EQ(roiSetAddRect(&img, &r, -1), 0);
    img.analysisResults.lines[0].origin = vec2<double>(0, 0);
    img.analysisResults.lines[0].direction = vec2<double>(1, 1);
    img.analysisResults.drawSegments = img.analysisResults.drawParticles = false;
    BioImageView view(&img);
    const QImage shown = shownView(view);
    EXPECT_TRUE(isRoiRed(shown, 15, 15));
    EXPECT_TRUE(isRoiRed(shown, 35, 35));
    EXPECT_FALSE(isRoiRed(shown, 15, 25));
}

namespace {

// The lengths of the runs of pixels that are and are not `ink` along row y from x0 to x1
// (exclusive), leaving out the first and the last run, which the ends of the scan cut.
std::vector<int> dashRuns(const QImage& im, int y, int x0, int x1, const std::function<bool(QColor)>& ink)
{
    std::vector<int> runs;
    bool red = ink(im.pixelColor(x0, y));
    int length = 0;
    for (int x = x0; x < x1; ++x) {
        const bool r = ink(im.pixelColor(x, y));
        if (r != red) {
            runs.push_back(length);
            red = r;
            length = 0;
        }
        ++length;
    }
    if (!runs.empty())
        runs.erase(runs.begin());
    return runs;
}

} // namespace

// A highlighted ROI is dashed 3 view units on, 3 off, whatever its line thickness: the dashes are
// lengths of the view, not multiples of the line's width, and end where they end.
TEST(RoiEditorView, HighlightDashesAreThreeViewUnitsOnAndOffAtEveryLineThickness)
{
    std::vector<std::function<void()>> steps;
    SeqRoiBlinkClock& clock = SeqRoiBlinkClock::shared();
    clock.request();
    clock.install([&](double, std::function<void()> step) { steps.push_back(std::move(step)); }, [] {});
    ASSERT_FALSE(steps.empty());
    if (!clock.phase())
        steps.back()();
    ASSERT_TRUE(clock.phase());
    SeqRoiGlobals& settings = seqRoiGlobals();
    const SeqRoiGlobals saved = settings;
    for (const int thickness : {1, 2, 3}) {
        settings.lineThickness = thickness;
        BinnedImage img(1, 100, 80);
        const rectT<double> r(20, 20, 60, 30);
        ASSERT_EQ(roiSetAddRect(&img, &r, -1), 0);
        img.activeRoi = 0;
        BioImageView view(&img);
        const QImage shown = shownView(view);
        const std::vector<int> runs = dashRuns(shown, 20, 25, 75, [](QColor c) {
            return c.red() > 200 && c.green() < 60 && c.blue() < 60;
        });
        ASSERT_GE(runs.size(), 6u) << "thickness " << thickness;
        for (size_t k = 0; k < runs.size(); ++k)
            EXPECT_EQ(runs[k], 3) << "thickness " << thickness << ", run " << k;
        // The background ROI: its background-colour dashes (lying over its text-colour ones) too.
        BinnedImage two(1, 100, 80);
        const rectT<double> cell(2, 2, 10, 10);
        ASSERT_EQ(roiSetAddRect(&two, &cell, -1), 0);
        ASSERT_EQ(roiSetAddRect(&two, &r, -1), 0);
        two.setBackgroundFromLastRoi(true);
        BioImageView back(&two);
        const QImage backShown = shownView(back);
        const QColor base = back.palette().color(QPalette::Base);
        const std::vector<int> backRuns = dashRuns(backShown, 20, 25, 75, [&](QColor c) { return c == base; });
        ASSERT_GE(backRuns.size(), 6u) << "background ROI, thickness " << thickness;
        for (size_t k = 0; k < backRuns.size(); ++k)
            EXPECT_EQ(backRuns[k], 3) << "background ROI, thickness " << thickness << ", run " << k;
    }
    settings = saved;
    clock.install({}, {});
}

// Particle results go with the ROIs, as the plane overlay does: once the last ROI is gone, the
// particles of the last Analyze run are no longer drawn over the frame.
TEST(RoiEditorView, ParticleResultsAreNotDrawnWithoutARoi)
{
    BinnedImage img(1, 100, 80);
    setAnalysisResults(img);
    {
        BioImageView view(&img);
        ASSERT_TRUE(isParticleMark(shownView(view), 62, 51));
    }
    img.roiList.deleteAt(0);
    ASSERT_EQ(img.roiList.count(), 0);
    BioImageView view(&img);
    EXPECT_FALSE(isParticleMark(shownView(view), 62, 51));
}

// ROI numbers and the numbers of a sparse image's stored pixels are written in the drawing's own
// fonts, whatever font the desktop gives the window: the view looks the same under two.
TEST(RoiEditorView, RoiAndPixelNumbersKeepTheirFontWhateverTheWindowsFont)
{
    SeqRoiGlobals& settings = seqRoiGlobals();
    const SeqRoiGlobals saved = settings;
    settings.showRoiIds = true;
    settings.roiIdSize = 12;
    BinnedImage img(1, 100, 80);
    const rectT<double> r(20, 20, 40, 30);
    ASSERT_EQ(roiSetAddRect(&img, &r, -1), 0);
    img.stored.sparsePixN = 1;
    img.sparsePixels = {80, 10, 0};
    img.sparseDisplayStyle = 0;
    const QFont desktop = QApplication::font();
    const auto shownIn = [&](const QString& family) {
        QApplication::setFont(QFont(family, 17));
        BioImageView view(&img);
        return shownView(view).convertToFormat(QImage::Format_RGB32);
    };
    const QImage serif = shownIn(QStringLiteral("DejaVu Serif")), mono = shownIn(QStringLiteral("Liberation Mono"));
    int inked = 0;
    for (int y = 23; y < 23 + 13; ++y)
        for (int x = 23; x < 23 + 36; ++x)
            inked += serif.pixelColor(x, y).red() > 60 ? 1 : 0;
    EXPECT_GT(inked, 5) << "the number 1 is written inside the ROI's corner";
    int differing = 0;
    for (int y = 0; y < serif.height(); ++y)
        for (int x = 0; x < serif.width(); ++x)
            differing += serif.pixel(x, y) != mono.pixel(x, y) ? 1 : 0;
    QApplication::setFont(desktop);
    EXPECT_EQ(differing, 0);
    settings = saved;
}
