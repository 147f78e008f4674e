// The camera windows in display modes that show several planes one below the other (Raw and
// Ratio with several channels): what is drawn over the frame lands in every panel, and the mouse
// works in whichever panel it is in. Merge shows one panel.
#include <gtest/gtest.h>

#include "acquisition/view/BioImageDialogWindow.h"
#include "acquisition/CameraDisplay.h"
#include "image/core/displayModes.h"
#include "app/prefs/prefRecords.h"
#include "tests/acquisition/view/cameraWindowTest.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

namespace {

class CameraPanels : public CameraWindowTest {};

// Panel 0's full frame holding a blank frame of `channels` planes of w x h pixels in `mode`,
// shown in its window; at `fullBin` the window shows the binned frame zoomed to the chip's size.
CameraImageWindowT* multiPanelFullFrame(BioImageDialog& p0, int w, int h, int channels, int mode, int fullBin = 1)
{
    BioImageDialog::FullImageT& full = p0.fullImage;
    EXPECT_EQ(full.setGeometry(w, h, BioImage::kPixelU16, channels, 1, 1), 0);
    if (fullBin > 1) {
        EXPECT_EQ(p0.fullValueAction(9, fullBin), 0);
    }
    EXPECT_EQ(full.clearData(), 0);
    full.dataLoaded = true;
    full.displayMode = mode;
    p0.bringToFront(BioImageDialog::Part::FullImage);
    auto* windows = static_cast<BioImageDialogWindows*>(p0.window());
    CameraImageWindowT* win = windows ? windows->imageWindow(BioImageDialog::Part::FullImage) : nullptr;
    if (win)
        win->redraw();
    return win;
}

// Where the picture's top-left corner sits in its label (centred).
QPointF pictureOrigin(const QLabel* view)
{
    const QPixmap pm = view->pixmap();
    return QPointF((view->width() - pm.width()) / 2.0, (view->height() - pm.height()) / 2.0);
}

void sendPanelMouse(QLabel* view, QEvent::Type type, QPointF at, Qt::KeyboardModifiers mods)
{
    QMouseEvent e(type, at, view->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, mods);
    QCoreApplication::sendEvent(view, &e);
}

// A press, one drag step and the release, at points of the picture (view points).
void dragOnPicture(QLabel* view, QPointF from, QPointF to, Qt::KeyboardModifiers mods)
{
    const QPointF o = pictureOrigin(view);
    sendPanelMouse(view, QEvent::MouseButtonPress, o + from, mods);
    sendPanelMouse(view, QEvent::MouseMove, o + to, mods);
    sendPanelMouse(view, QEvent::MouseButtonRelease, o + to, mods);
}

QImage shownPicture(const CameraImageWindowT* w)
{
    return w->view()->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
}

const QRgb kRegionEdge = qRgb(153, 204, 255);

// Lit pixels of the region colour on row y from x0 to x1 (inclusive).
int regionPixelsOnRow(const QImage& img, int y, int x0, int x1)
{
    int n = 0;
    for (int x = x0; x <= x1; ++x)
        n += img.pixel(x, y) == kRegionEdge;
    return n;
}

// A region moved with a drag that starts in the second plane's panel moves by the drag: the
// press meets the region there, and the new place is read in that panel. At full binning 2 the
// window shows each frame pixel as 2 points, each sequence pixel half a frame pixel.
TEST_F(CameraPanels, RegionDraggedInTheSecondPanelMovesByTheDrag)
{
    struct Case {
        int fullBin;
        QPointF press, release;   // view points of the picture
        rectT<int> moved;         // sequence pixels
    };
    const Case cases[] = {
        // 64 x 32 planes: panel 2 starts at row 32; the drag is (7, 4) pixels.
        {1, QPointF(20, 32 + 10), QPointF(27, 32 + 14), rectT<int>(17, 9, 20, 10)},
        // 32 x 16 planes at zoom 2: panel 2 starts at view row 32; (14, 8) points are (7, 4) frame
        // pixels, (14, 8) sequence pixels.
        {2, QPointF(20, 32 + 10), QPointF(34, 32 + 18), rectT<int>(24, 13, 20, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fullBin);
        BioImageDialog p0(0), p1(1);
        ASSERT_EQ(p0.seqImage.setGeometry(64, 32, BioImage::kPixelU16, 1, 1, 1), 0);
        p0.seqImage.subregions = {rectT<int>(10, 5, 20, 10)};
        p0.mouseSelectMode = 0;   // Shift edits regions
        CameraImageWindowT* w = multiPanelFullFrame(p0, 64, 32, 2, dispModes::kRaw, c.fullBin);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->view()->pixmap().height(), 64);
        dragOnPicture(w->view(), c.press, c.release, Qt::ShiftModifier);
        ASSERT_EQ(p0.seqImage.subregions.size(), 1u);
        const rectT<int>& r = p0.seqImage.subregions[0];
        EXPECT_EQ(r.o.x, c.moved.o.x);
        EXPECT_EQ(r.o.y, c.moved.o.y);
        EXPECT_EQ(r.s.x, c.moved.s.x);
        EXPECT_EQ(r.s.y, c.moved.s.y);
    }
}

// A new region drawn in the second panel lands on the chip where it was drawn in that plane.
TEST_F(CameraPanels, RegionDrawnInTheSecondPanelIsReadInThatPanel)
{
    BioImageDialog p0(0), p1(1);
    ASSERT_EQ(p0.seqImage.setGeometry(64, 32, BioImage::kPixelU16, 1, 1, 1), 0);
    p0.seqImage.subregions.clear();
    p0.mouseSelectMode = 0;
    CameraImageWindowT* w = multiPanelFullFrame(p0, 64, 32, 2, dispModes::kRaw);
    ASSERT_NE(w, nullptr);
    dragOnPicture(w->view(), QPointF(10, 32 + 6), QPointF(30, 32 + 20), Qt::ShiftModifier);
    ASSERT_EQ(p0.seqImage.subregions.size(), 1u);
    const rectT<int>& r = p0.seqImage.subregions[0];
    EXPECT_EQ(r.o.x, 10);
    EXPECT_EQ(r.o.y, 6);
    EXPECT_EQ(r.s.x, 20);
    EXPECT_EQ(r.s.y, 14);
}

// The regions' dashed outlines and the ROIs are drawn over both planes at the same place in
// each; an outline that reaches past the bottom of the first panel does not run into the second.
TEST_F(CameraPanels, OutlinesAndRoisAreDrawnInEveryPanel)
{
    BioImageDialog p0(0), p1(1);
    ASSERT_EQ(p0.seqImage.setGeometry(64, 32, BioImage::kPixelU16, 1, 1, 1), 0);
    p0.seqImage.subregions = {rectT<int>(10, 5, 20, 10)};
    ASSERT_NE(p0.seqImage.roiList.add(Roi(rectT<double>(40, 20, 10, 6))), nullptr);
    p0.seqImage.roiColors = {RGBColor{0, 0xFFFF, 0}};
    CameraImageWindowT* w = multiPanelFullFrame(p0, 64, 32, 2, dispModes::kRaw);
    ASSERT_NE(w, nullptr);
    QImage shown = shownPicture(w);
    ASSERT_EQ(shown.width(), 64);
    ASSERT_EQ(shown.height(), 64);
    // The top edge one point above the region's first row (5): row 4 in panel 1, row 36 in
    // panel 2, dashed (about half lit); the rows above it are the frame.
    for (int top : {4, 36}) {
        SCOPED_TRACE(top);
        const int lit = regionPixelsOnRow(shown, top, 10, 37);
        EXPECT_GE(lit, 10);
        EXPECT_LE(lit, 16);
        EXPECT_EQ(regionPixelsOnRow(shown, top - 1, 10, 37), 0);
        EXPECT_EQ(shown.pixel(20, top + 6), qRgb(0, 0, 0));   // inside the region
    }
    // The ROI's left edge (x 40) in both panels, at its middle row 22 and 54.
    const QRgb green = qRgb(0, 255, 0);
    EXPECT_EQ(shown.pixel(40, 22), green);
    EXPECT_EQ(shown.pixel(40, 54), green);
    EXPECT_EQ(shown.pixel(45, 22), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(45, 54), qRgb(0, 0, 0));

    // A region whose outline ends below the first plane: its bottom edge is not drawn over the
    // top rows of the second plane (whose own copy of the region lies lower).
    p0.seqImage.subregions = {rectT<int>(10, 26, 20, 6)};
    w->redraw();
    shown = shownPicture(w);
    for (int y = 32; y <= 34; ++y)
        EXPECT_EQ(regionPixelsOnRow(shown, y, 12, 35), 0) << y;
    EXPECT_GE(regionPixelsOnRow(shown, 25, 10, 37), 10);        // its top edge in panel 1
    EXPECT_GE(regionPixelsOnRow(shown, 32 + 25, 10, 37), 10);   // and in panel 2
}

// The cursor over the second panel tells what a press there would do: the open hand over the
// region as it lies in that plane, the cross beside it.
TEST_F(CameraPanels, CursorOverTheSecondPanelFollowsTheRegionThere)
{
    BioImageDialog p0(0), p1(1);
    p0.mouseSelectMode = 1;   // regions without Shift
    ASSERT_EQ(p0.seqImage.setGeometry(64, 32, BioImage::kPixelU16, 1, 1, 1), 0);
    p0.seqImage.subregions = {rectT<int>(5, 5, 20, 10)};
    CameraImageWindowT* w = multiPanelFullFrame(p0, 64, 32, 2, dispModes::kRaw);
    ASSERT_NE(w, nullptr);
    QLabel* view = w->view();
    auto hover = [&](QPointF at) {
        const QPointF p = pictureOrigin(view) + at;
        QMouseEvent e(QEvent::MouseMove, p, view->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &e);
        return view->cursor().shape();
    };
    EXPECT_EQ(hover(QPointF(15, 32 + 10)), Qt::OpenHandCursor);
    EXPECT_EQ(hover(QPointF(45, 32 + 25)), Qt::CrossCursor);
    EXPECT_EQ(hover(QPointF(15, 32 + 10)), Qt::OpenHandCursor);
}

// A press on a ROI as the second panel shows it takes that ROI: the drag moves it by the drag.
TEST_F(CameraPanels, RoiDraggedInTheSecondPanelMovesByTheDrag)
{
    BioImageDialog p0(0), p1(1);
    p0.mouseSelectMode = 0;   // without Shift the ROI editor takes the press
    BioImageDialog::SeqImageT& s = p0.seqImage;
    ASSERT_EQ(s.setGeometry(64, 32, BioImage::kPixelU16, 1, 1, 1), 0);
    ASSERT_NE(s.roiList.add(Roi(rectT<double>(20, 6, 16, 16))), nullptr);
    s.lastCalcMs = 50;   // the ROI moves at the release
    CameraImageWindowT* w = multiPanelFullFrame(p0, 64, 32, 2, dispModes::kRaw);
    ASSERT_NE(w, nullptr);
    // From the ROI's middle in panel 2, (5, 3) points.
    dragOnPicture(w->view(), QPointF(28, 32 + 14), QPointF(33, 32 + 17), Qt::NoModifier);
    ASSERT_EQ(s.roiList.count(), 1);
    const rectT<double> r = roiBoundsAtFrame(s.roiList.elementAt(0), 0);
    EXPECT_DOUBLE_EQ(r.o.x, 25);
    EXPECT_DOUBLE_EQ(r.o.y, 9);
    EXPECT_DOUBLE_EQ(r.s.x, 16);
    EXPECT_DOUBLE_EQ(r.s.y, 16);
}

// The context menu's ROI items are for the ROI under the point in the panel under it.
TEST_F(CameraPanels, ContextMenuOverTheSecondPanelFindsTheRoiThere)
{
    BioImageDialog p0(0), p1(1);
    BioImageDialog::SeqImageT& s = p0.seqImage;
    ASSERT_EQ(s.setGeometry(64, 32, BioImage::kPixelU16, 1, 1, 1), 0);
    ASSERT_NE(s.roiList.add(Roi(rectT<double>(20, 6, 16, 16))), nullptr);
    CameraImageWindowT* w = multiPanelFullFrame(p0, 64, 32, 2, dispModes::kRaw);
    ASSERT_NE(w, nullptr);
    QLabel* view = w->view();
    auto menuAt = [&](QPointF at) {
        // The menu is closed as soon as it is up.
        QTimer::singleShot(0, [] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        const QPoint p = (pictureOrigin(view) + at).toPoint();
        QContextMenuEvent e(QContextMenuEvent::Mouse, p, view->mapToGlobal(p));
        QCoreApplication::sendEvent(view, &e);
        return p0.fullImage.roiEditor().hitRoi;
    };
    EXPECT_EQ(menuAt(QPointF(28, 32 + 14)), 0);   // inside the ROI as panel 2 shows it
    EXPECT_EQ(menuAt(QPointF(50, 32 + 28)), -1);
    EXPECT_EQ(menuAt(QPointF(28, 14)), 0);        // and as panel 1 shows it
}

// The line-scan knob is shown over both planes and takes a press in the second panel; the drag
// sets the scan line as read in that panel.
TEST_F(CameraPanels, ScanKnobIsHitAndDraggedInTheSecondPanel)
{
    BioImageDialog p0(0), p1(1);
    p0.seqImage.lineScanMode = true;
    p0.seqImage.scanLine = {4, 4, 40, 4};
    CameraImageWindowT* w = multiPanelFullFrame(p0, 64, 32, 2, dispModes::kRaw);
    ASSERT_NE(w, nullptr);
    const QImage shown = shownPicture(w);
    ASSERT_EQ(shown.height(), 64);
    EXPECT_NE(shown.pixel(20, 4), qRgb(0, 0, 0));    // the line in panel 1
    EXPECT_NE(shown.pixel(20, 36), qRgb(0, 0, 0));   // and in panel 2
    EXPECT_EQ(shown.pixel(20, 20), qRgb(0, 0, 0));

    // 1 point below the second end in panel 2, dragged 20 rows down.
    dragOnPicture(w->view(), QPointF(40, 32 + 5), QPointF(40, 32 + 25), Qt::NoModifier);
    EXPECT_EQ(p0.seqImage.scanLine, (std::array<int32_t, 4>{4, 4, 40, 25}));
    p0.seqImage.lineScanMode = false;
}

// The region editor's margins are points of the window whatever the full frame's zoom: at full
// binning 2 (shown at 200 %) a press 2 points outside a region's edge still takes the edge, one 4
// points outside draws a new region, and a rectangle 4 points wide is a region, not a click, as
// at 100 %. Counted in frame pixels they grew with the zoom: 4 points outside resized the region
// and a 4-point rectangle was dropped.
TEST_F(CameraPanels, RegionMarginsAreWindowPointsAtTheFullFramesZoom)
{
    struct Case {
        int fullBin;
        QPointF press, release;   // view points of the picture
        rectT<int> after;         // sequence pixels
    };
    // The sequence's region (10, 5) 20 x 10 at binning 1; at full binning 1 (100 %) and 2 (200 %)
    // a sequence pixel is one point, so its right edge lies at x 30.
    const Case cases[] = {
        {2, QPointF(32, 10), QPointF(40, 10), rectT<int>(10, 5, 30, 10)},    // 2 points out: the edge
        {2, QPointF(34, 10), QPointF(50, 20), rectT<int>(34, 10, 16, 10)},   // 4 points out: a new one
        {2, QPointF(50, 20), QPointF(54, 28), rectT<int>(50, 20, 4, 8)},     // 4 points wide: kept
        {1, QPointF(34, 10), QPointF(50, 20), rectT<int>(34, 10, 16, 10)},
        {1, QPointF(50, 20), QPointF(54, 28), rectT<int>(50, 20, 4, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fullBin);
        SCOPED_TRACE(c.press.x());
        BioImageDialog p0(0), p1(1);
        ASSERT_EQ(p0.seqImage.setGeometry(64, 32, BioImage::kPixelU16, 1, 1, 1), 0);
        p0.seqImage.subregions = {rectT<int>(10, 5, 20, 10)};
        p0.mouseSelectMode = 0;   // Shift edits regions
        CameraImageWindowT* w = multiPanelFullFrame(p0, 64, 32, 1, dispModes::kRaw, c.fullBin);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->view()->pixmap().width(), 64);
        dragOnPicture(w->view(), c.press, c.release, Qt::ShiftModifier);
        ASSERT_EQ(p0.seqImage.subregions.size(), 1u);
        const rectT<int>& r = p0.seqImage.subregions[0];
        EXPECT_EQ(r.o.x, c.after.o.x);
        EXPECT_EQ(r.o.y, c.after.o.y);
        EXPECT_EQ(r.s.x, c.after.s.x);
        EXPECT_EQ(r.s.y, c.after.s.y);
    }
}

// Merge draws every channel into one picture: one panel, the frame's own height, where the
// regions are drawn once and the mouse reads the frame as it is.
TEST_F(CameraPanels, MergeIsOnePanel)
{
    BioImageDialog p0(0), p1(1);
    ASSERT_EQ(p0.seqImage.setGeometry(64, 32, BioImage::kPixelU16, 1, 1, 1), 0);
    p0.seqImage.subregions = {rectT<int>(10, 5, 20, 10)};
    p0.mouseSelectMode = 0;
    CameraImageWindowT* w = multiPanelFullFrame(p0, 64, 32, 2, dispModes::kMerge);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(p0.fullImage.display().getDispMode(), dispModes::kMerge);
    const QImage shown = shownPicture(w);
    ASSERT_EQ(shown.height(), 32);
    EXPECT_GE(regionPixelsOnRow(shown, 4, 10, 37), 10);
    dragOnPicture(w->view(), QPointF(20, 10), QPointF(27, 14), Qt::ShiftModifier);
    ASSERT_EQ(p0.seqImage.subregions.size(), 1u);
    EXPECT_EQ(p0.seqImage.subregions[0].o.x, 17);
    EXPECT_EQ(p0.seqImage.subregions[0].o.y, 9);
}

// The camera sequence's own window shows its ROIs over each of its planes too.
TEST_F(CameraPanels, SequenceWindowShowsItsRoisInEveryPanel)
{
    BioImageDialog p0(0), p1(1);
    p0.bringToFront(BioImageDialog::Part::Sequence);
    auto* windows = static_cast<BioImageDialogWindows*>(p0.window());
    CameraImageWindowT* seqWindow = windows->imageWindow(BioImageDialog::Part::Sequence);
    ASSERT_NE(seqWindow, nullptr);
    BioImageDialog::SeqImageT& s = p0.seqImage;
    ASSERT_EQ(s.setGeometry(40, 20, BioImage::kPixelU16, 2, 1, 1), 0);
    s.binningX = s.binningY = 2;
    ASSERT_EQ(s.clearData(), 0);
    s.dataLoaded = true;
    s.displayMode = dispModes::kRaw;
    ASSERT_NE(s.roiList.add(Roi(rectT<double>(10, 8, 40, 20))), nullptr);   // binned (5, 4) 20 x 10
    s.roiColors = {RGBColor{0, 0, 0xFFFF}};
    seqWindow->redraw();
    const QImage shown = shownPicture(seqWindow);
    ASSERT_EQ(shown.height(), 40);
    const QRgb blue = qRgb(0, 0, 255);
    EXPECT_EQ(shown.pixel(5, 8), blue);
    EXPECT_EQ(shown.pixel(5, 28), blue);
    EXPECT_EQ(shown.pixel(12, 28), qRgb(0, 0, 0));
}

} // namespace

namespace {

// The picture of a camera window whose object has gone while its window still closes (windows
// going at the quit): the pointer leaving it, or moving over it, calls back into nothing.
TEST_F(CameraPanels, aPictureOutlivingItsWindowObjectCallsNothingBack)
{
    BioImageDialog p0(0), p1(1);
    ASSERT_EQ(p0.fullImage.setGeometry(32, 16, BioImage::kPixelU16, 1, 1, 1), 0);
    auto window = std::make_unique<CameraImageWindowT>(&p0, BioImageDialog::Part::FullImage);
    QPointer<QLabel> view = window->view();
    ASSERT_FALSE(view.isNull());
    // Kept for the test as the closing window keeps it for a while.
    QPointer<QWidget> kept = view->window();
    view->setParent(nullptr);
    window.reset();
    ASSERT_FALSE(view.isNull());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view, &leave);
    sendPanelMouse(view, QEvent::MouseMove, QPointF(5, 5), Qt::NoModifier);
    sendPanelMouse(view, QEvent::MouseButtonPress, QPointF(5, 5), Qt::NoModifier);
    sendPanelMouse(view, QEvent::MouseButtonRelease, QPointF(5, 5), Qt::NoModifier);
    view->grab();
    delete view.data();
    Q_UNUSED(kept);
}

} // namespace

namespace {

// A stop (31005) said to any camera window, the one a run shows its frames in included, sets the
// program-wide stop request that the run reads. The sequence's and the background images' windows
// offer no Save As (the full frame saves its frame through its own commands).
TEST_F(CameraPanels, aStopSaidToAnyCameraWindowRequestsTheRunsStop)
{
    BioImageDialog p0(0), p1(1);
    struct Case {
        const char* name;
        BioImageDialog::Part part;
        int background;
        bool savesAs;
    };
    const Case cases[] = {{"full frame", BioImageDialog::Part::FullImage, -1, true},
                          {"sequence", BioImageDialog::Part::Sequence, -1, false},
                          {"background image 3", BioImageDialog::Part::Sequence, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraImageWindowT window(&p0, c.part, c.background);
        BioImageDialog::seqStopRequested = false;
        messageT stop{31005, 0, 0, nullptr};
        window.doCommand(&stop);
        EXPECT_TRUE(BioImageDialog::seqStopRequested);
        BioImageDialog::seqStopRequested = false;
        if (!c.savesAs) {
            messageT saveAsAvailable{30007, 0, 0, nullptr};
            EXPECT_NE(window.doCommand(&saveAsAvailable), 0);
        }
    }
}

} // namespace
