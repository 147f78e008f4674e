// Frame drawing and the image view, pixel by pixel on small images under the offscreen platform.

#include "sequence/core/view/BioImageFrameDrawing.h"
#include "sequence/core/view/BioImageMouseHandling.h"
#include "sequence/core/view/BioImageView.h"
#include "sequence/roi/ScaleBar.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "sequence/core/ImageOptionMenu.h"
#include "image/core/TimeStampFormat.h"
#include "core/pref.h"
#include "ui/wincNS.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QStringList>
#include <QCursor>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <QLabel>

#include <cmath>
#include <vector>

namespace {

// A w x h unsigned 8-bit image; pixel i of channel c is values[c * w * h + i]. Display ranges
// 0..255, where every value between the ends is its own index.
struct Image : SeqImageOnDisk {
    Image(int w, int h, int channels, const std::vector<int>& values, int64_t frames = 1)
    {
        auto fill = [&](SeqImageOnDisk* img) -> statusT {
            for (int c = 0; c < channels; ++c) {
                auto* p = static_cast<uint8_t*>(img->rawDataPtr(0, c, 0));
                for (int i = 0; i < w * h; ++i)
                    p[i] = uint8_t(values[size_t(c * w * h + i)]);
            }
            return 0;
        };
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 1, w, h, channels, frames, 1, fill, nullptr, 0), 0);
        for (int c = 0; c < 5; ++c)
            resetRecordToType(dispLut[c], 1);
    }
};

const QRgb kBackground = qRgb(1, 2, 3);

// Draws every panel into a canvas of the viewport's size.
QImage paint(Image& img, int w, int h, double scrollX = 0, double scrollY = 0, statusT expected = 0,
             const rectT<double>* exposed = nullptr)
{
    QImage canvas(w, h, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(kBackground);
    QPainter p(&canvas);
    bioImageDrawing::PanelGeometry g = bioImageDrawing::panelGeometry(&img, h, scrollX, scrollY);
    g.viewportWidth = w;
    EXPECT_EQ(bioImageDrawing::drawPanels(&img, p, &canvas, exposed ? *exposed : rectT<double>(0, 0, w, h), g),
              expected);
    p.end();
    return canvas;
}

QRgb grey(int v) { return qRgb(v, v, v); }

} // namespace

TEST(BioImageDrawing, OnePlaneAtFullSizeIsTheBitmapPixelForPixel)
{
    const std::vector<int> v = {10, 100, 200, 7, 8, 9};
    Image img(3, 2, 1, v);
    const QImage c = paint(img, 3, 2);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(c.pixel(i % 3, i / 3), grey(v[size_t(i)])) << i;
}

TEST(BioImageDrawing, TwoHundredPercentCoversTwoByTwoViewPixelsPerImagePixel)
{
    Image img(2, 1, 1, {40, 80});
    img.magnification = 200;
    const QImage c = paint(img, 4, 2);
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(c.pixel(0, y), grey(40));
        EXPECT_EQ(c.pixel(1, y), grey(40));
        EXPECT_EQ(c.pixel(2, y), grey(80));
        EXPECT_EQ(c.pixel(3, y), grey(80));
    }
}

TEST(BioImageDrawing, ScrolledViewShowsTheScrolledPart)
{
    Image img(4, 1, 1, {10, 20, 30, 40});
    const QImage c = paint(img, 2, 1, 2, 0);
    EXPECT_EQ(c.pixel(0, 0), grey(30));
    EXPECT_EQ(c.pixel(1, 0), grey(40));
}

TEST(BioImageDrawing, RawModeDrawsOnePanelPerChannelThroughItsOwnTable)
{
    Image img(2, 1, 3, {10, 20, 30, 40, 50, 60});
    img.dispLut[1].lutID = 8007;   // red
    img.dispLut[2].lutID = 8008;   // blue
    const QImage c = paint(img, 2, 3);
    EXPECT_EQ(c.pixel(0, 0), grey(10));
    EXPECT_EQ(c.pixel(1, 0), grey(20));
    EXPECT_EQ(c.pixel(0, 1), qRgb(30, 0, 0));
    EXPECT_EQ(c.pixel(1, 1), qRgb(40, 0, 0));
    EXPECT_EQ(c.pixel(0, 2), qRgb(0, 0, 50));
    EXPECT_EQ(c.pixel(1, 2), qRgb(0, 0, 60));
}

TEST(BioImageDrawing, MergeAddsTheVisibleChannelsInOnePanel)
{
    Image img(1, 1, 3, {100, 150, 200});
    img.dispLut[0].lutID = 8007;
    img.dispLut[1].lutID = 8005;
    img.dispLut[2].lutID = 8008;
    ASSERT_EQ(img.setDispMode(5), 0);
    EXPECT_EQ(paint(img, 1, 1).pixel(0, 0), qRgb(100, 150, 200));
    img.channelVisible[1] = 0;
    EXPECT_EQ(paint(img, 1, 1).pixel(0, 0), qRgb(100, 0, 200));
}

TEST(BioImageDrawing, MergeWithABlendModeThePainterLacksIsBlendedPerPixel)
{
    // Grey 128 under pure blue in "color" mode: blue's hue and saturation at grey's luminosity,
    // (112, 112, 255) by the W3C formulas.
    Image img(1, 1, 2, {128, 255});
    img.dispLut[1].lutID = 8008;
    img.overlayBlendTag = -14;
    ASSERT_EQ(img.setDispMode(5), 0);
    EXPECT_EQ(paint(img, 1, 1).pixel(0, 0), qRgb(112, 112, 255));
}

TEST(BioImageDrawing, RenderFailureDrawsNothingAndIsReported)
{
    Image img(1, 1, 2, {1, 2});
    ASSERT_EQ(img.setDispMode(8), 0);   // RGB of two channels cannot render
    EXPECT_EQ(paint(img, 1, 1, 0, 0, 256).pixel(0, 0), kBackground);
}

TEST(BioImageDrawing, BitmapRectanglesOutsideTheBitmapAreRefused)
{
    Image img(2, 2, 1, {1, 2, 3, 4});
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    QImage canvas(4, 4, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&canvas);
    using bioImageDrawing::drawDisplayBitmap;
    EXPECT_EQ(drawDisplayBitmap(&img, p, &canvas, rectT<int>(2, 0, 1, 1), rectT<double>(0, 0, 4, 4), 0, nullptr), 256);
    EXPECT_EQ(drawDisplayBitmap(&img, p, &canvas, rectT<int>(0, 2, 2, 1), rectT<double>(0, 0, 4, 4), 0, nullptr), 256);
    EXPECT_EQ(drawDisplayBitmap(&img, p, &canvas, rectT<int>(-2, 0, 2, 2), rectT<double>(0, 0, 4, 4), 0, nullptr), 256);
    EXPECT_EQ(drawDisplayBitmap(&img, p, &canvas, rectT<int>(0, 0, 0, 1), rectT<double>(0, 0, 4, 4), 0, nullptr), 256);
    EXPECT_EQ(drawDisplayBitmap(&img, p, &canvas, rectT<int>(0, 0, 2, 2), rectT<double>(0, 0, 0, 4), 0, nullptr), 256);
    // Negative sizes draw as their normalised rectangles.
    EXPECT_EQ(drawDisplayBitmap(&img, p, &canvas, rectT<int>(2, 2, -2, -2), rectT<double>(4, 4, -4, -4), 0, nullptr), 0);
}

TEST(BioImageDrawing, BitmapRectanglesReachingPastTheBitmapDrawTheirInsidePartInPlace)
{
    // A 2 x 2 bitmap {1, 2 / 3, 4} asked for a 2 x 2 rectangle drawn into 4 x 4 points: each
    // bitmap pixel the rectangle holds covers 2 x 2 points at its own place, the rest of the
    // destination stays as it was.
    struct Case {
        rectT<int> bitmapRect;
        int expected[16];   // grey levels, 0 for the background, row by row
    };
    const Case cases[] = {
        {rectT<int>(1, 1, 2, 2), {4, 4, 0, 0, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {rectT<int>(-1, 0, 2, 2), {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 3, 3, 0, 0, 3, 3}},
        {rectT<int>(0, 1, 2, 2), {3, 3, 4, 4, 3, 3, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    Image img(2, 2, 1, {1, 2, 3, 4});
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitmapRect.o.x << " " << c.bitmapRect.o.y);
        QImage canvas(4, 4, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(kBackground);
        QPainter p(&canvas);
        EXPECT_EQ(bioImageDrawing::drawDisplayBitmap(&img, p, &canvas, c.bitmapRect, rectT<double>(0, 0, 4, 4), 35,
                                                     nullptr),
                  0);
        p.end();
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(canvas.pixel(i % 4, i / 4), c.expected[i] ? grey(c.expected[i]) : kBackground) << i;
    }
}

TEST(BioImageDrawing, OverlaySmallerThanItsHostIsDrawnOverItsOwnPixels)
{
    // A 2 x 1 overlay over a 4 x 2 host, both at one view point per pixel: the overlay covers the
    // host's two top-left pixels and nothing else, and the drawing succeeds.
    Image host(4, 2, 1, {10, 20, 30, 40, 50, 60, 70, 80});
    Image top(2, 1, 1, {100, 100});
    host.overlayBlendTag = 35;
    ASSERT_EQ(linkOverlay(&host.overlayLink, &top.overlayLink), 0);
    const QImage shot = paint(host, 4, 2);
    const int expected[8] = {100, 100, 30, 40, 50, 60, 70, 80};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(shot.pixel(i % 4, i / 4), grey(expected[i])) << i;
}

TEST(BioImageDrawing, MapRectNormalisesAndIgnoresZeroSpans)
{
    using bioImageDrawing::mapRect;
    const rectT<double> r = mapRect(rectT<double>(1, 1, 2, 2), rectT<double>(0, 0, 4, 4), rectT<double>(10, 10, -8, 8));
    EXPECT_DOUBLE_EQ(r.o.x, 4);
    EXPECT_DOUBLE_EQ(r.s.x, 4);
    EXPECT_DOUBLE_EQ(r.o.y, 12);
    const rectT<double> z = mapRect(rectT<double>(1, 1, 2, 2), rectT<double>(0, 0, 0, 4), rectT<double>(10, 10, 8, 8));
    EXPECT_DOUBLE_EQ(z.o.x, 10);
    EXPECT_DOUBLE_EQ(z.s.x, 0);
}

TEST(BioImageViewTest, PositionsInAnyPanelFoldIntoTheFirst)
{
    Image img(10, 10, 3, std::vector<int>(300, 5));
    img.magnification = 200;
    BioImageView view(&img);
    view.resize(60, 66);
    const bioImageDrawing::PanelGeometry g = view.geometry();
    ASSERT_EQ(g.panels, 3);
    const double ph = g.panelHeight;
    const vec2<double> a = view.viewPosToPixel(vec2<double>(5, 3));
    const vec2<double> b = view.viewPosToPixel(vec2<double>(5, 3 + ph));
    EXPECT_DOUBLE_EQ(a.x, 2.5);
    EXPECT_DOUBLE_EQ(a.y, 1.5);
    EXPECT_DOUBLE_EQ(b.x, a.x);
    EXPECT_DOUBLE_EQ(b.y, a.y);
    ASSERT_EQ(img.setDispMode(5), 0);
    EXPECT_EQ(view.geometry().panels, 1);   // Merge: one panel whatever the channels
}

namespace {

// A tool that takes every press and drag and notes what the view hands it.
struct PanelProbeTool : BioImageMouseHandling {
    using BioImageMouseHandling::BioImageMouseHandling;
    std::vector<vec2<double>> presses, travels, offsets;
    bool mouseDownInImage(vec2<double> binned) override
    {
        presses.push_back(binned);
        return true;
    }
    bool mouseDraggedInImage(vec2<double> travel) override
    {
        travels.push_back(travel);
        return true;
    }
    bool mouseUpInImage() override { return true; }
    void drawInImage(QPainter&, vec2<double> panelOffset) override { offsets.push_back(panelOffset); }
};

void sendLowerPanelMouse(BioImageView& view, QEvent::Type type, QPointF at, Qt::MouseButtons held)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, view.viewport()->mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &e);
}

} // namespace

// A press in the lower of two panels is the pixel under the same spot of the upper one, and a
// drag from there up into the upper panel travels by what the mouse moved: a tool dragged in
// any panel follows the mouse, scrolled or not. Each panel's tools draw at its own top.
TEST(BioImageViewTest, APressInTheLowerPanelDragsByTheMousesTravel)
{
    Image img(40, 30, 2, std::vector<int>(2400, 5));
    img.magnification = 200;
    BioImageView view(&img);
    view.setFrameShape(QFrame::NoFrame);
    // The bars would take room from the panels.
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(80, 100);   // two panels of 50 view units, each showing 25 of the 30 rows
    view.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(view.geometry().panels, 2);
    ASSERT_DOUBLE_EQ(view.geometry().panelHeight, 50);
    struct Case {
        int scrollY;
        QPointF press, to;
        vec2<double> pixel, travel;
    };
    const Case cases[] = {
        {0, {20, 60}, {26, 6}, {10, 5}, {3, -27}},
        {0, {20, 60}, {20, 60}, {10, 5}, {0, 0}},   // not moved: no travel
        {4, {20, 60}, {26, 6}, {10, 7}, {3, -27}},  // scrolled by 2 rows
    };
    for (const Case& c : cases) {
        view.verticalScrollBar()->setValue(c.scrollY);
        ASSERT_EQ(view.geometry().scrollY, c.scrollY);
        PanelProbeTool tool(&view);
        sendLowerPanelMouse(view, QEvent::MouseButtonPress, c.press, Qt::LeftButton);
        sendLowerPanelMouse(view, QEvent::MouseMove, c.to, Qt::LeftButton);
        sendLowerPanelMouse(view, QEvent::MouseButtonRelease, c.to, Qt::NoButton);
        const vec2<double> upper = view.viewPosToPixel(vec2<double>(c.press.x(), c.press.y() - 50));
        ASSERT_EQ(tool.presses.size(), 1u);
        EXPECT_DOUBLE_EQ(tool.presses[0].x, c.pixel.x) << c.scrollY;
        EXPECT_DOUBLE_EQ(tool.presses[0].y, c.pixel.y) << c.scrollY;
        EXPECT_DOUBLE_EQ(upper.y, c.pixel.y) << "the same spot of the upper panel";
        ASSERT_EQ(tool.travels.size(), 1u);
        EXPECT_DOUBLE_EQ(tool.travels[0].x, c.travel.x) << c.scrollY;
        EXPECT_DOUBLE_EQ(tool.travels[0].y, c.travel.y) << c.scrollY;
        // The press's panel in binned pixels: the lower one, its top 25 rows down the view.
        if (c.scrollY == 0) {
            EXPECT_DOUBLE_EQ(view.mouseDownPixFrame().o.y, 25);
            EXPECT_DOUBLE_EQ(view.mouseDownPixFrame().s.y, 25);
        }
        view.viewport()->repaint();
        ASSERT_EQ(tool.offsets.size(), 2u);
        EXPECT_DOUBLE_EQ(tool.offsets[0].y, -c.scrollY);
        EXPECT_DOUBLE_EQ(tool.offsets[1].y, 50 - c.scrollY);
    }
}

TEST(BioImageViewTest, MagnifyGestureZoomsByItsAmountOnlyWhileRunning)
{
    EXPECT_EQ(BioImageView::magnifiedPercent(200, 0.1), 220);
    EXPECT_EQ(BioImageView::magnifiedPercent(50, 0.015), 50);
    Image img(4, 4, 1, std::vector<int>(16, 1));
    img.magnification = 200;
    BioImageView view(&img);
    view.magnifyGesture(4, 0.5);             // no gesture began: ignored
    EXPECT_EQ(img.magnification, 200);
    view.magnifyGesture(1, 0.1);
    EXPECT_EQ(view.gestureMode(), 1);
    EXPECT_EQ(img.magnification, 220);
    view.magnifyGesture(4, 0.5);
    EXPECT_EQ(img.magnification, 330);
    view.magnifyGesture(8, 0);
    EXPECT_EQ(view.gestureMode(), 0);
    view.magnifyGesture(4, 0.5);
    EXPECT_EQ(img.magnification, 330);
    EXPECT_EQ(BioImageView::nextZoomStep(100, true), 200);
    EXPECT_EQ(BioImageView::nextZoomStep(100, false), 50);
    EXPECT_EQ(BioImageView::nextZoomStep(1000, true), 1200);
    EXPECT_EQ(BioImageView::nextZoomStep(250, false), 200);   // between steps: the one below
    EXPECT_EQ(BioImageView::nextZoomStep(3000, true), 3000);
    EXPECT_EQ(BioImageView::nextZoomStep(1, false), 1);
}

TEST(BioImageViewTest, ThePaintedViewShowsTheFrame)
{
    Image img(2, 2, 1, {50, 60, 70, 80});
    BioImageView view(&img);
    view.resize(40, 40);
    view.setFrameShape(QFrame::NoFrame);
    view.show();
    const QImage shot = view.viewport()->grab().toImage();
    EXPECT_EQ(view.lastDrawStatus(), 0);
    EXPECT_EQ(shot.pixel(0, 0), grey(50));
    EXPECT_EQ(shot.pixel(1, 1), grey(80));
}

// Fault: an image drawn anew in its own window (another frame, another display range) left the
// images it is drawn over showing its old picture until something else made them paint. After
// each paint of its view every image that draws it over its own draws again, once the paint is
// over; the image itself, an image it is drawn over in turn and an image apart do not.
TEST(BioImageViewTest, PaintingAnOverlayImageRedrawsTheImagesItIsDrawnOver)
{
    struct Counted : Image {
        using Image::Image;
        int redraws = 0;
        void redrawView(const rectT<double>*) override { ++redraws; }
    };
    Counted first(2, 2, 1, {1, 2, 3, 4}), second(2, 2, 1, {1, 2, 3, 4}), under(2, 2, 1, {1, 2, 3, 4}),
        apart(2, 2, 1, {1, 2, 3, 4}), top(2, 2, 1, {50, 60, 70, 80});
    ASSERT_EQ(linkOverlay(&first.overlayLink, &top.overlayLink), 0);
    ASSERT_EQ(linkOverlay(&second.overlayLink, &top.overlayLink), 0);
    ASSERT_EQ(linkOverlay(&under.overlayLink, &first.overlayLink), 0);
    BioImageView view(&top);
    view.resize(40, 40);
    view.setFrameShape(QFrame::NoFrame);
    view.show();
    // Its first paint, and what that paint left to run, are over before counting.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    const int before[5] = {first.redraws, second.redraws, under.redraws, apart.redraws, top.redraws};
    (void)view.viewport()->grab();
    EXPECT_EQ(first.redraws, before[0]) << "not in the middle of the paint";
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(first.redraws - before[0], 1) << "the first image it is drawn over";
    EXPECT_EQ(second.redraws - before[1], 1) << "a later one too, not only the first linker";
    EXPECT_EQ(under.redraws - before[2], 0) << "drawn over by first, not by the painted image";
    EXPECT_EQ(apart.redraws - before[3], 0);
    EXPECT_EQ(top.redraws - before[4], 0) << "the painted image itself";
    // The first linker gone, the other still draws it over its own.
    ASSERT_EQ(unlinkOverlay(&first.overlayLink, &top.overlayLink), 0);
    (void)view.viewport()->grab();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(first.redraws - before[0], 1);
    EXPECT_EQ(second.redraws - before[1], 2);
    unlinkOverlay(&second.overlayLink, &top.overlayLink);
    unlinkOverlay(&under.overlayLink, &first.overlayLink);
}

TEST(BioImageMouseTools, SegmentsAreClippedToTheFrame)
{
    struct Case {
        const char* what;
        vec2<double> a, b;
        bool kept;
        vec2<double> wantA, wantB;
    };
    const Case cases[] = {
        {"inside", {10, 10}, {50, 20}, true, {10, 10}, {50, 20}},
        {"second out to the right", {50, 10}, {150, 10}, true, {50, 10}, {100, 10}},
        {"first out above", {20, -20}, {20, 30}, true, {20, 0}, {20, 30}},
        {"diagonal out through the bottom", {50, 25}, {150, 125}, true, {50, 25}, {75, 50}},
        {"both out, passing through", {-10, 25}, {110, 25}, true, {0, 25}, {100, 25}},
        {"both out, passing by", {120, 10}, {150, 60}, false, {120, 10}, {150, 60}},
        {"both out beyond the far end", {-30, 10}, {-10, 10}, false, {-30, 10}, {-10, 10}},
    };
    for (const Case& c : cases) {
        vec2<double> a = c.a, b = c.b;
        EXPECT_EQ(BioImageMouseHandling::clipToFrame(a, b, 100, 50), c.kept) << c.what;
        EXPECT_DOUBLE_EQ(a.x, c.wantA.x) << c.what;
        EXPECT_DOUBLE_EQ(a.y, c.wantA.y) << c.what;
        EXPECT_DOUBLE_EQ(b.x, c.wantB.x) << c.what;
        EXPECT_DOUBLE_EQ(b.y, c.wantB.y) << c.what;
    }
}

namespace {
struct Veto : BioImageMouseHandlingDelegate {
    bool avail = true;
    int dragged = 0;
    bool mouseHandlingAvail(BioImageMouseHandling*) override { return avail; }
    void mouseHandlingMouseDragged(BioImageMouseHandling*) override { ++dragged; }
};
} // namespace

TEST(BioImageMouseTools, LineKnobGrabsTheFirstKnobFirstAndDragsInsideTheFrame)
{
    Image img(100, 50, 1, std::vector<int>(5000, 1));
    img.magnification = 200;
    BioImageView view(&img);
    BioImageMouseHandlingLineKnob knob(&view, Qt::yellow);
    ASSERT_EQ(view.mouseHandlingObjects.size(), 1u);
    EXPECT_NEAR(knob.strokeWidth(), std::sqrt(8.0), 1e-12);
    knob.setNonbinPos(vec2<vec2<double>>(vec2<double>(10, 10), vec2<double>(12, 10)));
    // 2 points from the first knob and 2 from the second (screen points at 200 %): the first wins.
    EXPECT_EQ(knob.testMouse(vec2<double>(11, 10)), 1);
    knob.setNonbinPos(vec2<vec2<double>>(vec2<double>(10, 10), vec2<double>(40, 10)));
    EXPECT_EQ(knob.testMouse(vec2<double>(40, 11)), 2);
    EXPECT_EQ(knob.testMouse(vec2<double>(25, 11)), 3);
    EXPECT_EQ(knob.testMouse(vec2<double>(25, 20)), 0);

    // Drag the second knob 100 pixels right: it stops on the right edge.
    Veto partner;
    knob.delegate = &partner;
    ASSERT_TRUE(knob.mouseDownInImage(vec2<double>(40, 10)));
    ASSERT_TRUE(knob.mouseDraggedInImage(vec2<double>(100, 0)));
    EXPECT_EQ(knob.nonbinPos().y.x, 100);
    EXPECT_EQ(knob.nonbinPos().y.y, 10);
    EXPECT_EQ(partner.dragged, 1);
    EXPECT_TRUE(knob.mouseUpInImage());
    EXPECT_FALSE(knob.mouseUpInImage());

    // The whole line dragged out of the frame stays where it was.
    const vec2<vec2<double>> before = knob.nonbinPos();
    ASSERT_TRUE(knob.mouseDownInImage(vec2<double>(50, 10)));
    ASSERT_TRUE(knob.mouseDraggedInImage(vec2<double>(0, 500)));
    EXPECT_EQ(knob.nonbinPos().x.y, before.x.y);
    EXPECT_EQ(knob.nonbinPos().y.y, before.y.y);
    knob.mouseUpInImage();

    // A partner that says no hides the knob from the mouse.
    partner.avail = false;
    EXPECT_EQ(knob.testMouse(vec2<double>(10, 10)), 0);
    EXPECT_FALSE(knob.mouseDownInImage(vec2<double>(10, 10)));
}

// A new line tool spans the visible part of the image, inset by 30 points: in a view larger than
// the image (as an image window kept wide for its menu bar is) it used to run past the image's
// right and bottom edges to the view's, where the profile and the section have no pixels.
TEST(BioImageMouseTools, ANewLineSpansTheVisibleImageOnly)
{
    Image img(200, 100, 1, std::vector<int>(20000, 1));
    BioImageView view(&img);
    view.resize(700, 160);
    view.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.isVisible());
    ASSERT_GT(view.viewport()->width(), 200);
    BioImageMouseHandlingLineKnob knob(&view, Qt::yellow);
    const vec2<vec2<double>> p = knob.nonbinPos();
    EXPECT_DOUBLE_EQ(p.x.x, 30);
    EXPECT_DOUBLE_EQ(p.x.y, 30);
    EXPECT_DOUBLE_EQ(p.y.x, 170);
    EXPECT_DOUBLE_EQ(p.y.y, 70);
}

// A new line tool spans the visible part of the first panel: the view's height is shared by the
// panels, the 30-point inset needs 80 points both ways, and the points are in sensor pixels at any
// zoom. Expected values worked out by hand from the viewport and image sizes.
TEST(BioImageMouseTools, ANewLineSpansTheFirstPanelAtAnyZoom)
{
    struct Case {
        const char* what;
        int channels, mode, magnification, viewW, viewH;
        vec2<double> first, second;
    };
    const Case cases[] = {
        {"100 x 60 points: too low to inset", 1, 0, 100, 100, 60, {0, 0}, {100, 60}},
        {"two panels share 160 points", 2, 0, 100, 300, 160, {30, 30}, {170, 50}},
        {"merged: one panel", 2, 5, 100, 300, 160, {30, 30}, {170, 70}},
        {"200 %: points are halved", 1, 0, 200, 300, 160, {15, 15}, {135, 65}},
    };
    for (const Case& c : cases) {
        Image img(200, 100, c.channels, std::vector<int>(size_t(20000 * c.channels), 1));
        ASSERT_EQ(img.setDispMode(c.mode), 0) << c.what;
        img.magnification = c.magnification;
        BioImageView view(&img);
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.resize(c.viewW, c.viewH);
        view.show();
        QCoreApplication::processEvents();
        ASSERT_EQ(view.viewport()->width(), c.viewW) << c.what;
        ASSERT_EQ(view.viewport()->height(), c.viewH) << c.what;
        BioImageMouseHandlingLineKnob knob(&view, Qt::yellow);
        const vec2<vec2<double>> p = knob.nonbinPos();
        EXPECT_DOUBLE_EQ(p.x.x, c.first.x) << c.what;
        EXPECT_DOUBLE_EQ(p.x.y, c.first.y) << c.what;
        EXPECT_DOUBLE_EQ(p.y.x, c.second.x) << c.what;
        EXPECT_DOUBLE_EQ(p.y.y, c.second.y) << c.what;
    }
}

// Regression: the mouse tools were drawn with antialiasing, which the view switches off for the
// whole drawing: a slanted knob line came out with blended edge pixels.
TEST(BioImageMouseTools, ToolsAreDrawnWithoutAntialiasing)
{
    Image img(60, 60, 1, std::vector<int>(3600, 0));
    BioImageView view(&img);
    view.setFrameShape(QFrame::NoFrame);
    view.resize(60, 60);
    view.show();
    QCoreApplication::processEvents();
    BioImageMouseHandlingLineKnob knob(&view, Qt::yellow);
    knob.setNonbinPos(vec2<vec2<double>>(vec2<double>(5, 7), vec2<double>(52, 41)));
    const QImage shot = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int line = 0, other = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb c = shot.pixel(x, y);
            if (c == qRgb(255, 255, 0))
                ++line;
            else if (c != grey(0))
                ++other;
        }
    EXPECT_GT(line, 40);   // the line is there
    EXPECT_EQ(other, 0);   // and nothing but the line's colour and the frame's
}

TEST(BioImageMouseTools, ToolsLeaveTheViewWhenTheyGo)
{
    Image img(10, 10, 1, std::vector<int>(100, 1));
    BioImageView view(&img);
    {
        BioImageMouseHandlingLineKnob a(&view, Qt::red);
        BioImageMouseHandlingLineKnob b(&view, Qt::green);
        ASSERT_EQ(view.mouseHandlingObjects.size(), 2u);
        EXPECT_EQ(view.mouseHandlingObjects.front(), &b);   // the last attached is asked first
        // A hidden view's tool keeps the default line.
        EXPECT_EQ(a.nonbinPos().x.x, 10);
        EXPECT_EQ(a.nonbinPos().y.y, 100);
    }
    EXPECT_TRUE(view.mouseHandlingObjects.empty());
}

TEST(BioImageMouseTools, AToolOutlivingItsViewIsLeftAttachedToNothing)
{
    Image img(10, 10, 1, std::vector<int>(100, 1));
    auto* view = new BioImageView(&img);
    BioImageMouseHandlingLineKnob knob(view, Qt::red);
    delete view;
    EXPECT_EQ(knob.view(), nullptr);
    EXPECT_EQ(knob.testMouse(vec2<double>(10, 10)), 1);   // scale 1 without a view
}

TEST(BioImageDrawing, MaskedPixelsOfEverySubRegionShowTheMaskColourInEveryPanel)
{
    // Two channels of a 4 x 2 frame cut into two sub-regions: columns 0-1 and column 3.
    Image img(4, 2, 2, std::vector<int>(16, 0));
    img.subRects = {rectT<int>(0, 0, 2, 2), rectT<int>(3, 0, 1, 2)};
    ASSERT_EQ(img.clearData(), 0);
    img.setDataLoaded(true);
    for (int c = 0; c < 2; ++c) {
        auto* p = static_cast<uint8_t*>(img.rawDataPtr(0, c, 0));
        for (int i = 0; i < 6; ++i)
            p[i] = uint8_t(10 * (i + 1) + c);
    }
    ASSERT_EQ(img.mask.allocatePlanes(), 0);
    const uint8_t first[4] = {0, 1, 0, 0}, second[2] = {0, 1};   // (1, 0) and (3, 1)
    img.mask.setPlaneFromBytes(first, 0);
    img.mask.setPlaneFromBytes(second, 1);
    img.dispBufferStale = true;
    const QRgb maskColour = qRgb(BioImageMask::colour[0] >> 8, BioImageMask::colour[1] >> 8, BioImageMask::colour[2] >> 8);
    const QImage c = paint(img, 4, 4);   // Raw: two panels of two rows
    struct Case {
        int x, y;
        QRgb colour;
    };
    const Case cases[] = {{0, 0, grey(10)},   {1, 0, maskColour}, {0, 1, grey(30)}, {2, 0, grey(0)},
                          {3, 0, grey(50)},   {3, 1, maskColour}, {0, 2, grey(11)}, {1, 2, maskColour},
                          {3, 3, maskColour}, {3, 2, grey(51)}};
    for (const Case& k : cases)
        EXPECT_EQ(c.pixel(k.x, k.y), k.colour) << k.x << "," << k.y;

    // A mask of another layout is not drawn, and is dropped.
    img.subRects = {rectT<int>(0, 0, 4, 2), rectT<int>(0, 0, 1, 1), rectT<int>(1, 1, 1, 1)};
    ASSERT_EQ(img.clearData(), 0);
    img.setDataLoaded(true);
    img.dispBufferStale = true;
    const QImage d = paint(img, 4, 4);
    EXPECT_EQ(d.pixel(1, 0), grey(20));   // the stored value, kept by the new layout
    EXPECT_EQ(img.mask.planeCount(), 0);
}

// Regression: mask pictures were kept for at most seven sub-regions, so a mosaic's later tiles
// showed no mask.
TEST(BioImageDrawing, MasksOfMoreThanSevenTilesAreAllDrawn)
{
    // 3 x 3 tiles of 2 x 2 without overlap: a 6 x 6 frame.
    Image img(6, 6, 1, std::vector<int>(36, 0));
    img.stored.tiled = true;
    img.stored.tileColumns = 3;
    img.stored.tileRows = 3;
    img.subRects = {rectT<int>(0, 0, 2, 2)};
    ASSERT_EQ(img.clearData(), 0);
    img.setDataLoaded(true);
    ASSERT_EQ(img.subregionCount(), 9);
    ASSERT_EQ(img.mask.allocatePlanes(), 0);
    const uint8_t lastPixel[4] = {0, 0, 0, 1};
    for (int64_t r = 0; r < 9; ++r)
        img.mask.setPlaneFromBytes(lastPixel, r);
    img.dispBufferStale = true;
    const QRgb maskColour = qRgb(BioImageMask::colour[0] >> 8, BioImageMask::colour[1] >> 8, BioImageMask::colour[2] >> 8);
    const QImage c = paint(img, 6, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(c.pixel(x, y), (x % 2 == 1 && y % 2 == 1) ? maskColour : grey(0)) << x << "," << y;
}

namespace {

// A black image whose scale bar is shown in white, `lineWidth` thick, without a label (font
// size 0 keeps the 10-point margins), 10 µm long at 0.5 µm per pixel: 20 pixels.
void showScaleBar(Image& img, bool left, bool top, int lineWidth)
{
    ScaleBarRec bar;
    bar.show = true;
    bar.fontSize = 0;
    bar.lineWidth = lineWidth;
    bar.left = left;
    bar.top = top;
    scaleBarToParam(bar, img.stored.scaleParams);
    img.scaleLength = 10.0f;
    img.pixelSizeUm = 0.5f;
}

// The pixels of the canvas that differ from `back`, as a bounding box (empty: none).
QRect changed(const QImage& c, QRgb back)
{
    QRect box;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x)
            if (c.pixel(x, y) != back)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST(BioImageDrawing, ScaleBarCoversExactlyItsPixelsInEachCornerAndZoom)
{
    // The stored colour keeps the high byte: 0xFF00 of 0xFFFF.
    const QRgb white = qRgb(254, 254, 254);
    struct Case {
        bool left, top;
        int magnification;
        vec2<double> dragOffset;   // points
        QRect bar;                 // the pixels it covers
    };
    // 64 x 40 pixels, viewport 64 x 40 points at every zoom. Width 2 about y: rows y-1 and y.
    const Case cases[] = {
        {true, true, 100, {0, 0}, QRect(10, 9, 20, 2)},
        {false, false, 100, {0, 0}, QRect(34, 27, 20, 2)},      // 64-10-20; 40-10-2
        {true, true, 200, {0, 0}, QRect(10, 9, 40, 2)},         // the length follows the zoom
        {false, true, 200, {0, 0}, QRect(14, 9, 40, 2)},        // the margin does not
        {true, true, 200, {3, -2}, QRect(13, 7, 40, 2)},        // the drag in points
        {false, false, 200, {-4, 3}, QRect(10, 30, 40, 2)},     // at any zoom
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << c.top << " " << c.magnification);
        Image img(64, 40, 1, std::vector<int>(64 * 40, 0));
        showScaleBar(img, c.left, c.top, 2);
        img.magnification = c.magnification;
        setScaleBarOffset(c.dragOffset);
        const QImage shot = paint(img, 64, 40);
        setScaleBarOffset(vec2<double>(0, 0));
        EXPECT_EQ(changed(shot, grey(0)), c.bar);
        EXPECT_EQ(shot.pixel(c.bar.left(), c.bar.top()), white);
        EXPECT_EQ(shot.pixel(c.bar.right(), c.bar.bottom()), white);
    }
}

// A line scan: the bar spans the samples of its length along the scan line, and the time bar
// (a power of ten milliseconds, at most a fifth of the rows shown) stands at its left end.
TEST(BioImageDrawing, LineScanScaleBarSpansSamplesAndCarriesTheTimeBar)
{
    Image img(64, 40, 1, std::vector<int>(64 * 40, 0));
    showScaleBar(img, true, true, 2);
    img.ratio.f0mode = 2;
    // 10 µm are 20 pixels of the specimen; the scan line is 40 pixels long and sampled 64 times:
    // 32 columns.
    const int32_t line[4] = {0, 0, 40, 0};
    std::copy(std::begin(line), std::end(line), std::begin(img.ratio.scanLine));
    // 1.25 ms per row: 40 rows show 50 ms, a fifth is 10 ms, which is 8 rows.
    img.timeUnitMs = 1.0;
    img.stored.durationUnit = 50;
    img.stored.linescanLineN = 40;
    const QImage shot = paint(img, 64, 40);
    // Width 2: the bar on rows 9 and 10 from x 10, the time bar on columns 9 and 10 from y 10.
    EXPECT_EQ(changed(shot, grey(0)), QRect(9, 9, 33, 9));
    const QRgb white = qRgb(254, 254, 254);
    EXPECT_EQ(shot.pixel(41, 9), white);
    EXPECT_EQ(shot.pixel(42, 9), grey(0));
    EXPECT_EQ(shot.pixel(9, 17), white);
    EXPECT_EQ(shot.pixel(9, 18), grey(0));
    EXPECT_EQ(shot.pixel(20, 12), grey(0)) << "nothing between the bars";
}

TEST(BioImageDrawing, HiddenOrUnscaledScaleBarDrawsNothing)
{
    for (int k = 0; k < 3; ++k) {
        Image img(64, 40, 1, std::vector<int>(64 * 40, 0));
        showScaleBar(img, true, true, 2);
        if (k == 0)
            img.stored.scaleParams[0] &= 0x7f;   // hidden
        if (k == 1)
            img.pixelSizeUm = 0;
        if (k == 2)
            img.scaleLength = 0;                 // reads as 100 µm: 200 pixels, still drawn
        const QRect drawn = changed(paint(img, 64, 40), grey(0));
        if (k == 2)
            EXPECT_EQ(drawn, QRect(10, 9, 54, 2)) << "cut at the view's edge";
        else
            EXPECT_TRUE(drawn.isEmpty()) << k;
    }
}

// Fault: the view painted only its exposed part with the corner taken from that part, so
// the bar followed every partial repaint across the image.
TEST(BioImageDrawing, ScaleBarStaysInPlaceWhenOnlyPartOfTheViewIsRepainted)
{
    Image img(64, 40, 1, std::vector<int>(64 * 40, 0));
    showScaleBar(img, false, false, 2);
    const QImage whole = paint(img, 64, 40);
    const rectT<double> part(20, 0, 30, 40);
    const QImage partial = paint(img, 64, 40, 0, 0, 0, &part);
    for (int y = 0; y < 40; ++y)
        for (int x = 20; x < 50; ++x)
            ASSERT_EQ(partial.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
    // Outside the exposed part nothing is painted.
    EXPECT_EQ(partial.pixel(55, 28), kBackground);
}

TEST(BioImageDrawing, ScaleBarLabelIsCentredUnderTheBar)
{
    Image img(120, 60, 1, std::vector<int>(120 * 60, 0));
    ScaleBarRec bar;
    bar.show = bar.showLabel = true;
    bar.fontSize = 12;
    bar.lineWidth = 1;
    scaleBarToParam(bar, img.stored.scaleParams);
    img.scaleLength = 40.0f;
    img.pixelSizeUm = 0.5f;   // 80 pixels from x = 10 to 90, at y = 10
    const QRect drawn = changed(paint(img, 120, 60), grey(0));
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_EQ(drawn.left(), 10);
    EXPECT_EQ(drawn.right(), 89);
    EXPECT_EQ(drawn.top(), 10);   // a one-point pen at y = 10 fills row 10
    // The text sits below the bar, its ink centred on the bar's middle within a few pixels.
    QRect text;
    const QImage shot = paint(img, 120, 60);
    for (int y = 12; y < 60; ++y)
        for (int x = 0; x < 120; ++x)
            if (shot.pixel(x, y) != grey(0))
                text |= QRect(x, y, 1, 1);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_NEAR((text.left() + text.right()) / 2.0, 50.0, 3.0);
    EXPECT_LT(text.bottom(), 10 + 0.5 + 3 + 12 + 4);
}

TEST(BioImageDrawing, TimeStampSitsInItsCornerOnlyWhenShown)
{
    TimeStampFormat& f = timeStampFormat();
    const TimeStampFormat saved = f;
    struct Case {
        bool show, left, top;
        int64_t frames;
        QRect box;   // where ink may be (empty: none at all)
    };
    // 100 x 60 white image, 12-point text: bottom edge 5 in, top 5 + 12 up from there.
    const Case cases[] = {
        {false, false, false, 2, QRect()},
        {true, false, false, 1, QRect()},          // one frame: no time to show
        {true, false, false, 2, QRect(QPoint(50, 43), QPoint(94, 55))},
        {true, true, true, 2, QRect(QPoint(5, 5), QPoint(50, 20))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.show << c.left << c.top << c.frames);
        Image img(100, 60, 1, std::vector<int>(size_t(100 * 60 * c.frames), 255), c.frames);
        img.lapseIntervalSet = true;
        img.timeOffsetMs = 75000;   // the first frame (the one filled) at 1'15"
        img.currentFrame = 0;
        f.show = c.show;
        f.leftAligned = c.left;
        f.atTop = c.top;
        const QRect ink = changed(paint(img, 100, 60), grey(255));
        if (c.box.isEmpty()) {
            EXPECT_TRUE(ink.isEmpty());
            continue;
        }
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_TRUE(c.box.contains(ink)) << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
        // 5 points in from the chosen side.
        if (c.left)
            EXPECT_LE(ink.left(), 7);
        else
            EXPECT_GE(ink.right(), 92);
    }
    f = saved;
}

namespace {

void sendMouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

TEST(BioImageViewTest, ScaleBarIsDraggedByTheMouseInPoints)
{
    Image img(64, 40, 1, std::vector<int>(64 * 40, 0));
    showScaleBar(img, true, true, 2);   // at 200 %: from (10, 10) to (50, 10)
    BioImageView view(&img);
    view.setFrameShape(QFrame::NoFrame);
    view.resize(128, 80);
    view.show();
    view.setMagnification(200);
    int imageClicks = 0;
    view.mouseDownInImage = [&](vec2<double>) { ++imageClicks; };
    // A fractional offset stored by an earlier version: it counts as its whole points.
    Pref(QStringLiteral("BioImageScaleOfsX")).setValue(QVariant(1.7));
    Pref(QStringLiteral("BioImageScaleOfsY")).setValue(QVariant(0.0));
    QWidget* vp = view.viewport();

    sendMouse(vp, QEvent::MouseMove, QPointF(30, 13), Qt::NoButton);
    EXPECT_TRUE(view.overScaleBar());
    EXPECT_EQ(vp->cursor().shape(), Qt::OpenHandCursor);
    sendMouse(vp, QEvent::MouseMove, QPointF(30, 17), Qt::NoButton);   // 7 points off
    EXPECT_FALSE(view.overScaleBar());

    sendMouse(vp, QEvent::MouseButtonPress, QPointF(30, 12), Qt::LeftButton);
    EXPECT_TRUE(view.scaleBarDragging());
    EXPECT_EQ(vp->cursor().shape(), Qt::ClosedHandCursor);
    EXPECT_EQ(imageClicks, 0);
    sendMouse(vp, QEvent::MouseMove, QPointF(40, 20), Qt::LeftButton);
    const vec2<double> ofs = scaleBarOffset();
    EXPECT_DOUBLE_EQ(ofs.x, 1 + 10);
    EXPECT_DOUBLE_EQ(ofs.y, 0 + 8);
    sendMouse(vp, QEvent::MouseButtonRelease, QPointF(40, 20), Qt::NoButton);
    EXPECT_EQ(vp->cursor().shape(), Qt::OpenHandCursor);

    // The bar is drawn where it was dragged: 11 points right, 8 points down.
    const QImage shot = vp->grab().toImage();
    EXPECT_EQ(shot.pixel(21, 17), qRgb(254, 254, 254));
    EXPECT_EQ(shot.pixel(20, 17), grey(0));
    EXPECT_EQ(shot.pixel(60, 17), qRgb(254, 254, 254));
    EXPECT_EQ(shot.pixel(61, 17), grey(0));

    // A click off the bar goes to the image and ends the drag.
    sendMouse(vp, QEvent::MouseButtonPress, QPointF(100, 60), Qt::LeftButton);
    EXPECT_FALSE(view.scaleBarDragging());
    EXPECT_EQ(imageClicks, 1);
    sendMouse(vp, QEvent::MouseMove, QPointF(110, 70), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(scaleBarOffset().x, 11);
    setScaleBarOffset(vec2<double>(0, 0));
}

// The offset was kept in image pixels and drawn times the zoom: after a drag, zooming in moved
// the bar away from its corner (and out of the window on a small one).
TEST(BioImageViewTest, DraggedScaleBarKeepsItsDistanceFromTheCornerWhenTheZoomChanges)
{
    Image img(64, 40, 1, std::vector<int>(64 * 40, 0));
    showScaleBar(img, false, false, 2);   // bottom right
    BioImageView view(&img);
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(64, 40);
    view.show();
    QWidget* vp = view.viewport();
    // At 100 %: from (64 - 10 - 20, 40 - 10 - 2) = (34, 28) to (54, 28); dragged 8 left, 5 up.
    sendMouse(vp, QEvent::MouseButtonPress, QPointF(44, 28), Qt::LeftButton);
    ASSERT_TRUE(view.scaleBarDragging());
    sendMouse(vp, QEvent::MouseMove, QPointF(36, 23), Qt::LeftButton);
    sendMouse(vp, QEvent::MouseButtonRelease, QPointF(36, 23), Qt::NoButton);
    struct Case {
        int magnification;
        QRect bar;
    };
    // The bar's right end stays 10 + 8 points from the right edge, its line 10 + 5 above the
    // bottom, whatever the zoom.
    const Case cases[] = {{100, QRect(26, 22, 20, 2)}, {200, QRect(128 - 18 - 40, 80 - 10 - 2 - 5 - 1, 40, 2)},
                          {300, QRect(192 - 18 - 60, 120 - 10 - 2 - 5 - 1, 60, 2)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.magnification);
        view.setMagnification(c.magnification);
        view.resize(64 * c.magnification / 100, 40 * c.magnification / 100);
        EXPECT_EQ(changed(vp->grab().toImage(), grey(0)), c.bar);
    }
    setScaleBarOffset(vec2<double>(0, 0));
}

TEST(BioImageDrawing, OverlayImageIsDrawnOverTheFirstPanelWithTheBlendTagAndTransform)
{
    struct Case {
        int64_t tag;
        double offsetX;   // image pixels
        int expected[4];
    };
    const Case cases[] = {
        {34, 0, {110, 120, 130, 140}},   // plus-lighter, the default tag
        {37, 0, {90, 80, 70, 60}},       // difference
        {35, 0, {100, 100, 100, 100}},   // normal
        {34, 1, {10, 120, 130, 140}},    // moved one pixel right, cut at the panel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << " " << c.offsetX);
        Image host(4, 1, 1, {10, 20, 30, 40});
        Image top(4, 1, 1, {100, 100, 100, 100});
        host.overlayBlendTag = c.tag;
        host.overlayLink.transform[0] = c.offsetX;
        ASSERT_EQ(linkOverlay(&host.overlayLink, &top.overlayLink), 0);
        const QImage shot = paint(host, 6, 1);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(shot.pixel(x, 0), grey(c.expected[x])) << x;
        EXPECT_EQ(shot.pixel(4, 0), kBackground);
    }
}

TEST(BioImageDrawing, OverlayImageIsNotDrawnOnLaterPanels)
{
    Image host(2, 1, 2, {10, 20, 30, 40});
    Image top(2, 1, 1, {100, 100});
    ASSERT_EQ(host.setDispMode(0), 0);
    ASSERT_EQ(host.channelCountForMode(-1, -1), 2);
    host.overlayBlendTag = 35;
    ASSERT_EQ(linkOverlay(&host.overlayLink, &top.overlayLink), 0);
    const QImage shot = paint(host, 2, 2);
    EXPECT_EQ(shot.pixel(0, 0), grey(100));
    EXPECT_EQ(shot.pixel(1, 0), grey(100));
    EXPECT_EQ(shot.pixel(0, 1), grey(30));
    EXPECT_EQ(shot.pixel(1, 1), grey(40));
}

TEST(BioImageDrawing, ScaleBarOfAStoredParameterRecordIsDrawn)
{
    // A record written by another image with its bar on: shown, white, 2 points, top left,
    // 10 µm at 0.5 µm per pixel.
    Image source(64, 40, 1, std::vector<int>(64 * 40, 0));
    showScaleBar(source, true, true, 2);
    uint8_t record[BioImage::kParamRecordSize] = {};
    ASSERT_EQ(source.getParamRecord(record, false), 0);
    Image img(64, 40, 1, std::vector<int>(64 * 40, 0));
    EXPECT_TRUE(changed(paint(img, 64, 40), grey(0)).isEmpty());
    ASSERT_EQ(img.setParamRecord(record, true, false), 0);
    EXPECT_EQ(changed(paint(img, 64, 40), grey(0)), QRect(10, 9, 20, 2));
}

TEST(BioImageDrawing, FailedBitmapDrawingStillDrawsTheScaleBarButNoOverlay)
{
    Image img(64, 40, 1, std::vector<int>(64 * 40, 0));
    Image top(64, 40, 1, std::vector<int>(64 * 40, 90));
    showScaleBar(img, true, true, 2);
    img.overlayBlendTag = 35;
    ASSERT_EQ(linkOverlay(&img.overlayLink, &top.overlayLink), 0);
    ASSERT_EQ(img.renderFrame(-1, nullptr), 0);
    img.dispBufferStale = false;
    img.dispRgb32.resize(0);   // the colour bitmap lost: the drawing of the frame fails
    const QImage shot = paint(img, 64, 40, 0, 0, 256);
    EXPECT_EQ(changed(shot, kBackground), QRect(10, 9, 20, 2));
}

TEST(BioImageViewTest, ClickWithF1LogsFrameTimeAndPixelThenStepsToTheNextFrame)
{
    QStringList log;
    setLogAppender([&](const QString& t) { log << t; });
    Image img(8, 4, 1, std::vector<int>(8 * 4 * 2, 0), 2);
    img.lapseIntervalSet = true;
    img.lapseInterval = 2500;   // frame 2 at 2.5 s
    BioImageView view(&img);
    view.setFrameShape(QFrame::NoFrame);
    view.resize(16, 8);
    view.show();
    view.setMagnification(200);
    QWidget* vp = view.viewport();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &down);
    ASSERT_TRUE(view.f1Held());
    sendMouse(vp, QEvent::MouseButtonPress, QPointF(7, 5), Qt::LeftButton);   // pixel (3.5, 2.5)
    EXPECT_EQ(img.currentFrame, 1);
    sendMouse(vp, QEvent::MouseButtonPress, QPointF(15, 1), Qt::LeftButton);
    EXPECT_EQ(img.currentFrame, 1);   // the last frame: it stays
    QCoreApplication::processEvents();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], "1\t0\t3\t2\n");
    EXPECT_EQ(log[1], "2\t2\t7\t0\n");
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &up);
    EXPECT_FALSE(view.f1Held());
    setLogAppender(nullptr);
}

// With F1 held a click beside the picture logs nothing and leaves the frame.
TEST(BioImageViewTest, ClickWithF1BesideThePictureLogsNothing)
{
    QStringList log;
    setLogAppender([&](const QString& t) { log << t; });
    Image img(8, 4, 1, std::vector<int>(8 * 4 * 2, 0), 2);
    BioImageView view(&img);
    view.setFrameShape(QFrame::NoFrame);
    view.resize(60, 40);
    view.show();
    view.setMagnification(200);   // the picture covers 16 x 8 points
    QWidget* vp = view.viewport();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &down);
    sendMouse(vp, QEvent::MouseButtonPress, QPointF(40, 30), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(img.currentFrame, 0);
    sendMouse(vp, QEvent::MouseButtonPress, QPointF(3, 3), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(log.size(), 1);
    EXPECT_EQ(img.currentFrame, 1);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &up);
    setLogAppender(nullptr);
}

// The window hears when the mouse leaves the image (the status text and the lifetime box's
// pixel histogram go then); a move over the image is no leaving.
TEST(BioImageViewTest, LeavingTheImageIsTold)
{
    Image img(4, 4, 1, std::vector<int>(16, 1));
    BioImageView view(&img);
    view.resize(40, 40);
    int left = 0, moved = 0;
    view.mouseLeftImage = [&] { ++left; };
    view.mouseMovedInImage = [&](vec2<double>, int) { ++moved; };
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), QPointF(3, 3), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &move);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(left, 0);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view.viewport(), &leave);
    EXPECT_EQ(left, 1);
    view.mouseLeftImage = nullptr;
    QCoreApplication::sendEvent(view.viewport(), &leave);   // nobody listening: nothing happens
    EXPECT_EQ(left, 1);
}

namespace {

void sendShiftClick(QWidget* w, QPointF pos)
{
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(t, pos, w->mapToGlobal(pos), Qt::LeftButton,
                      t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::ShiftModifier);
        QCoreApplication::sendEvent(w, &e);
    }
}

} // namespace

// A Shift-click beside the picture adds no point to a length measurement.
TEST(BioImageViewTest, ShiftClickBesideThePictureMeasuresNothing)
{
    QStringList log;
    setLogAppender([&](const QString& t) { log << t; });
    Image img(10, 10, 1, std::vector<int>(100, 0));
    BioImageView view(&img);
    view.setFrameShape(QFrame::NoFrame);
    view.resize(60, 60);
    view.show();
    view.setMagnification(200);   // the picture covers 20 x 20 points
    QWidget* vp = view.viewport();
    sendShiftClick(vp, QPointF(40, 40));
    EXPECT_FALSE(view.lengthMeasure().running());
    sendShiftClick(vp, QPointF(10, 10));
    EXPECT_TRUE(view.lengthMeasure().running());
    sendShiftClick(vp, QPointF(45, 10));
    EXPECT_EQ(view.lengthMeasure().viewPoints.size(), 1u);
    view.finishLengthMeasure();
    setLogAppender(nullptr);
}

// Shift-clicks measure a path: each point goes to the Log, the path is drawn in green while
// Shift is held, and letting Shift go writes the total and ends the measurement.
TEST(BioImageViewTest, ShiftClicksMeasureAPathUntilShiftIsLetGo)
{
    QStringList log;
    setLogAppender([&](const QString& t) { log << t; });
    Pref(QStringLiteral("BioImage_positionLengthMeasure_format")).setValue(QVariant());
    Pref(QStringLiteral("BioImage_positionLengthMeasure_length")).setValue(QVariant());
    Image img(20, 20, 1, std::vector<int>(400, 0));
    img.pixelSizeUm = 0.5f;
    BioImageView view(&img);
    view.setFrameShape(QFrame::NoFrame);
    view.resize(40, 40);
    view.show();
    view.setMagnification(200);
    QWidget* vp = view.viewport();
    // The clicks' pixels as the view maps them.
    const vec2<double> a = view.viewPosToPixel({20, 8}), b = view.viewPosToPixel({28, 14});
    sendShiftClick(vp, QPointF(20, 8));
    EXPECT_TRUE(view.lengthMeasure().running());
    // The label beside the click reads the distance from it: none yet.
    auto* label = vp->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QString::fromUtf8("0.0 µm"));
    EXPECT_EQ(label->pos(), QPoint(30, -12));
    sendShiftClick(vp, QPointF(28, 14));
    ASSERT_EQ(view.lengthMeasure().viewPoints.size(), 2u);
    QCoreApplication::processEvents();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], QString::asprintf("\n%.1f\t%.1f\t", a.x * 0.5, a.y * 0.5) + QString::fromUtf8("µm"));
    EXPECT_EQ(log[1], QString::asprintf("\n%.1f\t%.1f\t", b.x * 0.5, b.y * 0.5) + QString::fromUtf8("µm"));
    // The path, in green, from the first click through the second to the mouse.
    QMouseEvent move(QEvent::MouseMove, QPointF(28, 30), vp->mapToGlobal(QPointF(28, 30)), Qt::NoButton,
                     Qt::NoButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(vp, &move);
    // The label follows the mouse (10 right, 20 up) with the distance from the second click:
    // 16 view units at 200 % are 8 pixels of 0.5 µm.
    EXPECT_EQ(label->pos(), QPoint(38, 10));
    EXPECT_EQ(label->text(), QString::fromUtf8("4.0 µm"));
    vp->repaint();
    const QImage shot = vp->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(28, 22), qRgb(0, 255, 0)) << "the leg from the second click to the mouse";
    // Shift let go: the total (the distance of the two scaled points) is written; no path stays.
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &up);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.lengthMeasure().running());
    EXPECT_EQ(vp->findChild<QLabel*>(), nullptr) << "the label goes with the measurement";
    ASSERT_EQ(log.size(), 3);
    const double total = std::hypot(b.x - a.x, b.y - a.y) * 0.5;
    EXPECT_EQ(log[2], QString::asprintf("\ntotal length: %.1f ", total) + QString::fromUtf8("µm\n"));
    // A plain click afterwards measures nothing.
    sendMouse(vp, QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton);
    EXPECT_FALSE(view.lengthMeasure().running());
    setLogAppender(nullptr);
}

// The pixel marker of sequence overlays: a plus sign one cell thick and five cells long centred
// on the pixel's cell, the number beside the cell's far corner only with a font size.
TEST(BioImageFrameDrawingTest, NumberedMarkerIsAPlusOnThePixelsCell)
{
    struct Case {
        const char* what;
        vec2<double> pixel, offset;
        rectT<double> source, destination;
        rectT<int> cell;   // the cell the plus centres on, in the canvas
    } cases[] = {
        {"square cells", {2, 3}, {0, 0}, {0, 0, 10, 10}, {0, 0, 40, 40}, {8, 12, 4, 4}},
        {"the offset moves the pixel (a lower panel)", {2, 1}, {0, 2}, {0, 0, 10, 10}, {0, 0, 40, 40}, {8, 12, 4, 4}},
        {"tall cells: the bars as thick as the narrow side", {2, 3}, {0, 0}, {0, 0, 10, 10}, {0, 0, 40, 80}, {8, 24, 4, 8}},
        {"a source that starts inside the image", {7, 8}, {0, 0}, {5, 5, 10, 10}, {0, 0, 40, 40}, {8, 12, 4, 4}},
    };
    for (const Case& c : cases) {
        QImage canvas(64, 96, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        {
            QPainter p(&canvas);
            bioImageDrawing::drawNumberedMarker(p, c.pixel, c.source, c.destination, c.offset, Qt::red, 7, 0);
        }
        const int d = std::min(c.cell.s.x, c.cell.s.y);
        auto red = [&](int x, int y) { return canvas.pixel(x, y) == qRgb(255, 0, 0); };
        int painted = 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) {
                const bool vertical = x >= c.cell.o.x && x < c.cell.o.x + d && y >= c.cell.o.y - 2 * d &&
                                      y < c.cell.o.y + 3 * d;
                const bool horizontal = y >= c.cell.o.y && y < c.cell.o.y + d && x >= c.cell.o.x - 2 * d &&
                                        x < c.cell.o.x + 3 * d;
                EXPECT_EQ(red(x, y), vertical || horizontal) << c.what << " at " << x << "," << y;
                painted += red(x, y);
                if (::testing::Test::HasFailure())
                    return;
            }
        EXPECT_EQ(painted, 9 * d * d) << c.what;
    }
    // With a font size the number stands beyond the cell's far corner; nothing is drawn for an
    // empty destination.
    QImage canvas(64, 64, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        bioImageDrawing::drawNumberedMarker(p, {2, 3}, {0, 0, 10, 10}, {0, 0, 40, 40}, {0, 0}, Qt::red, 7, 12);
        bioImageDrawing::drawNumberedMarker(p, {2, 3}, {0, 0, 10, 10}, {0, 0, 0, 0}, {0, 0}, Qt::red, 7, 12);
    }
    int text = 0, elsewhere = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            const bool plus = (x >= 8 && x < 12 && y >= 4 && y < 24) || (y >= 12 && y < 16 && x >= 0 && x < 20);
            if (plus || canvas.pixel(x, y) == qRgb(255, 255, 255))
                continue;
            (x >= 10 && y >= 14 ? text : elsewhere)++;   // an italic glyph may lean a little back
        }
    EXPECT_GT(text, 0);
    EXPECT_EQ(elsewhere, 0);
}

// A partial repaint paints what it reaches exactly as a whole repaint does, though it leaves
// out the ROI outlines and numbers outside it: a ROI across the refreshed part's edge, a wide
// outline whose rectangle lies just outside it and a number standing out of its ROI.
TEST(BioImageViewTest, APartialRepaintDrawsTheRoisItReachesAsAWholeOne)
{
    SeqRoiGlobals& settings = seqRoiGlobals();
    const SeqRoiGlobals saved = settings;
    settings.showRoiIds = true;
    settings.roiIdSize = 9;
    settings.lineThickness = 3;
    Image img(60, 40, 1, std::vector<int>(60 * 40, 0));
    img.roiList.add(Roi(rectT<double>(2, 2, 10, 10)));    // far from the part
    img.roiList.add(Roi(rectT<double>(15, 5, 12, 20)));   // across its left edge
    img.roiList.add(Roi(rectT<double>(41, 30, 8, 6)));    // its outline reaching in from the right
    img.roiList.add(Roi(rectT<double>(12, 28, 4, 4)));    // its number reaching in
    img.roiColors.assign(4, RGBColor{65535, 65535, 0});
    BioImageView view(&img);
    view.resize(60, 40);
    view.setFrameShape(QFrame::NoFrame);
    view.show();
    const QImage whole = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect part(20, 0, 20, 40);
    QImage partial(60, 40, QImage::Format_RGB32);
    partial.fill(kBackground);
    view.viewport()->render(&partial, part.topLeft(), QRegion(part));
    int differing = 0, drawn = 0;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x) {
            differing += partial.pixel(x, y) != whole.pixel(x, y) ? 1 : 0;
            drawn += whole.pixel(x, y) != grey(0) ? 1 : 0;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(drawn, 0) << "the part shows ROI ink";
    settings = saved;
}

// A zoom kept the scroll position, so the part of the image in view slid out of the viewport:
// the centre of the image keeps its place in the viewport.
TEST(BioImageViewTest, ZoomKeepsTheImageCentreInItsPlace)
{
    Image img(100, 100, 1, std::vector<int>(10000, 5));
    img.magnification = 100;
    BioImageView view(&img);
    view.resize(60, 60);
    view.show();
    view.setMagnification(100);
    ASSERT_GT(view.horizontalScrollBar()->maximum(), 20);
    view.horizontalScrollBar()->setValue(10);
    view.verticalScrollBar()->setValue(20);
    // The centre (50, 50) stays 40 and 30 points from the viewport's corner.
    view.zoomKeepingCentre(200);
    EXPECT_EQ(img.magnification, 200);
    EXPECT_EQ(view.horizontalScrollBar()->value(), 10 + 50);
    EXPECT_EQ(view.verticalScrollBar()->value(), 20 + 50);
    view.zoomKeepingCentre(200);   // no change: no scroll
    EXPECT_EQ(view.horizontalScrollBar()->value(), 60);
    view.zoomKeepingCentre(100);
    EXPECT_EQ(view.horizontalScrollBar()->value(), 10);
    EXPECT_EQ(view.verticalScrollBar()->value(), 20);
}

namespace {

// A 200 x 100 image with two sub-regions side by side sharing the edge x = 110, shown at 100 %.
struct TwoRegionView {
    Image img{200, 100, 1, std::vector<int>(200 * 100, 1)};
    BioImageView view{&img};
    TwoRegionView()
    {
        img.subRects = {rectT<int>(10, 20, 100, 50), rectT<int>(110, 20, 50, 50)};
        EXPECT_EQ(img.clearData(), 0);
        img.setDataLoaded(true);
        view.resize(260, 160);
        view.refresh();
    }
    void move(QPointF at)
    {
        QMouseEvent e(QEvent::MouseMove, at, view.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &e);
    }
};

} // namespace

// What lies under a viewport position: nothing outside the visible part (no out value touched),
// the pixel but no sub-region between sub-regions, the later sub-region on a shared edge.
TEST(BioImageViewTest, ViewPosToPixIndexFindsThePixelAndSubRegionUnderAPosition)
{
    TwoRegionView f;
    ASSERT_GE(f.view.viewport()->width(), 200);
    ASSERT_GE(f.view.viewport()->height(), 100);
    int32_t region = 77, channel = 9;
    vec2<double> pixel(-5, -5), in(-6, -6);
    const vec2<double> far(f.view.viewport()->width() + 1.0, 10);
    EXPECT_EQ(f.view.viewPosToPixIndex(far, &region, &pixel, &in, &channel), 256);
    EXPECT_EQ(region, 77);
    EXPECT_EQ(channel, 9);
    EXPECT_EQ(pixel, vec2<double>(-5, -5));
    EXPECT_EQ(in, vec2<double>(-6, -6));

    EXPECT_EQ(f.view.viewPosToPixIndex(vec2<double>(5, 5), &region, &pixel, &in, &channel), 256);
    EXPECT_EQ(region, -1);
    EXPECT_EQ(pixel, vec2<double>(5, 5));
    EXPECT_EQ(channel, 0);
    EXPECT_EQ(in, vec2<double>(-6, -6));

    EXPECT_EQ(f.view.viewPosToPixIndex(vec2<double>(15, 25), &region, &pixel, &in, &channel), 0);
    EXPECT_EQ(region, 0);
    EXPECT_EQ(in, vec2<double>(5, 5));
    EXPECT_EQ(f.view.viewPosToPixIndex(vec2<double>(110, 30), &region, &pixel, &in, &channel), 0);
    EXPECT_EQ(region, 1) << "the shared edge belongs to the later sub-region";
    EXPECT_EQ(in, vec2<double>(0, 10));
}

// A sparse image (a list of scanned points) has its frame as its one sub-region: a position beyond
// the picture, in a viewport larger than the frame, lies in none, the frame's far edges still in it.
TEST(BioImageViewTest, ViewPosToPixIndexOfASparseImageFindsNoSubRegionBeyondItsFrame)
{
    Image img(60, 40, 1, std::vector<int>(60 * 40, 1));
    img.stored.sparsePixN = 2;
    img.sparsePixels = {10, 10, 0, 40, 30, 0};
    img.setDataLoaded(true);
    BioImageView view(&img);
    view.resize(220, 180);
    view.refresh();
    ASSERT_GE(view.viewport()->width(), 150);
    ASSERT_GE(view.viewport()->height(), 100);
    struct Case {
        double x, y;
        statusT status;
        int32_t region;
    };
    const Case cases[] = {{10, 10, 0, 0}, {60, 40, 0, 0}, {0, 0, 0, 0}, {61, 10, 256, -1}, {10, 41, 256, -1},
                          {140, 90, 256, -1}};
    for (const Case& c : cases) {
        int32_t region = 77, channel = 9;
        vec2<double> pixel(-5, -5), in(-6, -6);
        EXPECT_EQ(view.viewPosToPixIndex(vec2<double>(c.x, c.y), &region, &pixel, &in, &channel), c.status)
            << c.x << "," << c.y;
        EXPECT_EQ(region, c.region) << c.x << "," << c.y;
        EXPECT_EQ(pixel, vec2<double>(c.x, c.y));
        EXPECT_EQ(channel, 0);
        // Scanned points are found by their frame position, which is the position in the region.
        EXPECT_EQ(in, c.status == 0 ? vec2<double>(c.x, c.y) : vec2<double>(-6, -6)) << c.x << "," << c.y;
    }
}

// Over the picture the precise cross, elsewhere the arrow; with the cursor's shape fixed by the
// user, the arrow everywhere.
TEST(BioImageViewTest, TheCrossCursorShowsOverThePictureOnly)
{
    TwoRegionView f;
    QWidget* vp = f.view.viewport();
    f.move(QPointF(15, 25));
    EXPECT_EQ(vp->cursor().shape(), Qt::CrossCursor);
    f.move(QPointF(16, 25));
    EXPECT_EQ(vp->cursor().shape(), Qt::CrossCursor);
    f.move(QPointF(5, 5));   // between the sub-regions
    EXPECT_EQ(vp->cursor().shape(), Qt::ArrowCursor);
    f.move(QPointF(150, 60));
    EXPECT_EQ(vp->cursor().shape(), Qt::CrossCursor);

    const bool saved = imageWindowSettings().cursorShapeFixed;
    imageWindowSettings().cursorShapeFixed = true;
    f.move(QPointF(15, 25));
    EXPECT_EQ(vp->cursor().shape(), Qt::ArrowCursor);
    imageWindowSettings().cursorShapeFixed = saved;
}
