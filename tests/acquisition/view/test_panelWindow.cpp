// The camera panel's windows, headless: spoken words bring them forward, the controls act on
// the panel by tag, closing only hides, and the panel window answers the quit question.
#include <gtest/gtest.h>

#include "acquisition/view/BioImageDialogWindow.h"
#include "image/tools/BioImageUtilDlg.h"
#include "ephys/data/EventMarkOps.h"
#include "acquisition/LinkCCDAD.h"
#include "sequence/core/SeqImageCommentMarks.h"
#include "acquisition/SimulatedCamera.h"
#include "ui/messageT.h"
#include "platform/gui/WindowNS.h"
#include "ui/SlideTextEditNS.h"
#include "ui/CursorNS.h"
#include "ui/wincNS.h"
#include "tests/support/alertRecorder.h"
#include "app/prefs/prefRecords.h"
#include "platform/dispatch/qvDispatch.h"
#include "tests/acquisition/view/cameraWindowTest.h"
// The devices' tests' pseudo-terminal: the test plays the far end of the mark port.
#include "tests/devices/serialSim.h"

#include <array>
#include <cstring>
#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <QCoreApplication>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QTemporaryDir>
#include <QUrl>

namespace {

class PanelWindow : public CameraWindowTest {
protected:
    static BioImageDialogWindows* sides(BioImageDialog& p) { return static_cast<BioImageDialogWindows*>(p.window()); }
};

TEST_F(PanelWindow, SpokenWordsBringThePanelAndItsImageWindowsForward)
{
    BioImageDialog p0(0), p1(1);
    EXPECT_FALSE(p0.isWindowVisible());
    p0.bringToFront(BioImageDialog::Part::Panel);
    ASSERT_NE(p0.window(), nullptr);
    EXPECT_TRUE(p0.window()->isOpen());
    EXPECT_TRUE(p0.isWindowVisible());
    EXPECT_EQ(p1.window(), nullptr);   // the other panel is left alone

    p0.bringToFront(BioImageDialog::Part::FullImage);
    p0.bringToFront(BioImageDialog::Part::Sequence);
    CameraImageWindowT* full = sides(p0)->imageWindow(BioImageDialog::Part::FullImage);
    CameraImageWindowT* seq = sides(p0)->imageWindow(BioImageDialog::Part::Sequence);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(seq, nullptr);
    EXPECT_TRUE(full->window()->isVisibleNS());
    EXPECT_EQ(full->window()->title(), "CCD full frame");
    EXPECT_EQ(seq->window()->title(), "CCD sequence");

    // Closing an image window or the panel window only hides it.
    full->requestClose();
    EXPECT_FALSE(full->window()->isVisibleNS());
    p0.bringToFront(BioImageDialog::Part::FullImage);
    EXPECT_EQ(sides(p0)->imageWindow(BioImageDialog::Part::FullImage), full);
    EXPECT_TRUE(full->window()->isVisibleNS());
    sides(p0)->panelWindow()->requestClose();
    EXPECT_FALSE(p0.isWindowVisible());
    EXPECT_TRUE(p0.window()->isOpen());
}

TEST_F(PanelWindow, FocusButtonRunsAndStopsAFocusRun)
{
    BioImageDialog p0(0), p1(1);
    AlertRecorder alerts;
    p0.bringToFront(BioImageDialog::Part::Panel);
    BioImageDialogWindowT* w = sides(p0)->panelWindow();
    auto* focus = qobject_cast<QPushButton*>(w->viewWithTag(34));
    auto* take = qobject_cast<QPushButton*>(w->viewWithTag(28));
    ASSERT_NE(focus, nullptr);
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(focus->text(), "focus");

    EXPECT_TRUE(w->action(34));
    EXPECT_EQ(p0.status, 0x0005);
    EXPECT_EQ(focus->text(), "stop");
    EXPECT_FALSE(take->isEnabled());   // the camera is held by the focus run
    EXPECT_TRUE(w->refuseQuit());   // a focus run that is not streaming holds the quit
    EXPECT_EQ(alerts.texts, QStringList{"Cannot quit now. Camera is recording."});

    EXPECT_TRUE(w->action(34));
    EXPECT_EQ(p0.status, 0);
    EXPECT_EQ(focus->text(), "focus");
    EXPECT_TRUE(take->isEnabled());
    EXPECT_FALSE(w->refuseQuit());
}

TEST_F(PanelWindow, LockedControlDuringASequenceIsRefused)
{
    BioImageDialog p0(0), p1(1);
    p0.bringToFront(BioImageDialog::Part::Panel);
    p0.status = 0x0900;
    EXPECT_FALSE(p0.isControlAllowed(34));
    EXPECT_TRUE(sides(p0)->panelWindow()->action(34));
    EXPECT_EQ(p0.status, 0x0900);
    p0.status = 0;
}

TEST_F(PanelWindow, OpenWindowGivesTheStoredFrameAndVisibility)
{
    BioImageDialog p1(1);
    p1.bringToFront(BioImageDialog::Part::Panel);
    WindowNS* w = sides(p1)->panelWindow()->window();
    ASSERT_NE(w, nullptr);
    double x, y, wd, h;
    p1.window()->frame(&x, &y, &wd, &h);
    std::vector<uint8_t> rec(2766, 0);
    p1.storeParam(rec.data());
    int16_t left, right, visible;
    std::memcpy(&left, rec.data() + 2, 2);
    std::memcpy(&right, rec.data() + 6, 2);
    std::memcpy(&visible, rec.data() + 8, 2);
    EXPECT_EQ(left, int16_t(x));
    EXPECT_EQ(right - left, int16_t(x + wd) - int16_t(x));
    EXPECT_EQ(visible, 1);
}

// The stored rectangle is the panel's content where the screen shows it (top-down screen
// coordinates), as every window stores its own, not the outer frame with the border and title
// bar the window manager draws around it: read back, a frame would place the panel lower and
// larger at every round trip.
TEST_F(PanelWindow, StoredFrameIsThePanelContentOnScreen)
{
    BioImageDialog p0(0);
    p0.bringToFront(BioImageDialog::Part::Panel);
    WindowNS* w = sides(p0)->panelWindow()->window();
    ASSERT_NE(w, nullptr);
    const QWidget* content = w->contentView();
    ASSERT_NE(content, nullptr);
    const QPoint at = content->mapToGlobal(QPoint(0, 0));
    std::vector<uint8_t> rec(2766, 0);
    p0.storeParam(rec.data());
    std::array<int16_t, 4> tlbr{};
    std::memcpy(tlbr.data(), rec.data(), 8);
    EXPECT_EQ(tlbr[0], at.y());
    EXPECT_EQ(tlbr[1], at.x());
    EXPECT_EQ(tlbr[2], at.y() + content->height());
    EXPECT_EQ(tlbr[3], at.x() + content->width());
}

} // namespace

namespace {

// The full frame shows the sequence's regions as dashed outlines one point outside them; with a
// streaming focus run and fewer than 10 regions it shows the frame alone.
TEST_F(PanelWindow, FullFrameDrawsTheSequenceRegionsDashed)
{
    BioImageDialog p0(0);
    p0.bringToFront(BioImageDialog::Part::FullImage);
    CameraImageWindowT* full = sides(p0)->imageWindow(BioImageDialog::Part::FullImage);
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(p0.fullImage.setGeometry(64, 32, BioImage::kPixelU16, 1, 1, 1), 0);
    ASSERT_EQ(p0.fullImage.clearData(), 0);
    p0.fullImage.dataLoaded = true;
    p0.seqImage.subregions = {rectT<int>(10, 5, 20, 10)};
    auto* view = full->window()->contentView()->findChild<QLabel*>();
    ASSERT_NE(view, nullptr);

    full->redraw();
    QImage shown = view->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.width(), 64);
    // The top edge lies on row 4 (one point above the region's first row 5) from x 9 to 39: two
    // points on, two off.
    const QRgb edge = qRgb(153, 204, 255);
    int on = 0, run = 0, longest = 0;
    for (int x = 10; x < 38; ++x) {
        const bool lit = shown.pixel(x, 4) == edge;
        on += lit;
        run = lit ? run + 1 : 0;
        longest = std::max(longest, run);
        EXPECT_EQ(shown.pixel(x, 3), qRgb(0, 0, 0)) << x;
    }
    // About half of the edge is drawn, never more than two points in a row.
    EXPECT_GE(on, 10);
    EXPECT_LE(on, 16);
    EXPECT_EQ(longest, 2);
    EXPECT_EQ(shown.pixel(8, 10), qRgb(0, 0, 0));   // left of the left edge
    EXPECT_EQ(shown.pixel(20, 10), qRgb(0, 0, 0));   // inside: the frame
    EXPECT_EQ(shown.pixel(20, 5), qRgb(0, 0, 0));    // the region's own first row is not covered

    p0.status = BioImageDialog::kBusy | BioImageDialog::kFocus | BioImageDialog::kFocusStream;
    full->redraw();
    shown = view->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(9, 4), qRgb(0, 0, 0));
    p0.status = 0;
}

// At a zoom other than 100 % (a binned full frame keeps its field of view at 200 %) the regions and
// ROIs are drawn in the window's points over the zoomed picture: the region's outline one point
// outside it, one point thick, dashed two on and two off, and a ROI's edge as thick as at 100 %.
// Drawn on the frame before the zoom they grew with it, and at 50 % fell between the rows kept.
TEST_F(PanelWindow, FullFrameDrawsRegionsAndRoisInPointsAtItsZoom)
{
    BioImageDialog p0(0);
    p0.bringToFront(BioImageDialog::Part::FullImage);
    CameraImageWindowT* full = sides(p0)->imageWindow(BioImageDialog::Part::FullImage);
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(p0.fullImage.setGeometry(64, 32, BioImage::kPixelU16, 1, 1, 1), 0);
    ASSERT_EQ(p0.fullImage.clearData(), 0);
    p0.fullImage.dataLoaded = true;
    p0.seqImage.subregions = {rectT<int>(10, 6, 20, 10)};
    ASSERT_NE(p0.seqImage.roiList.add(Roi(rectT<double>(40, 8, 12, 12))), nullptr);
    p0.seqImage.roiColors = {RGBColor{0, 0xFFFF, 0}};
    auto* view = full->window()->contentView()->findChild<QLabel*>();
    ASSERT_NE(view, nullptr);
    const QRgb edge = qRgb(153, 204, 255), green = qRgb(0, 255, 0), black = qRgb(0, 0, 0);
    struct Case {
        double zoom;
        int width;   // of the picture shown
    };
    int roiThickness = 0;
    for (const Case c : {Case{100, 64}, Case{200, 128}, Case{50, 32}}) {
        p0.fullImage.magnification = c.zoom;
        full->redraw();
        const QImage shown = view->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.width(), c.width) << c.zoom;
        const double z = c.zoom / 100;
        // The region (10, 6) to (30, 16) in the frame's pixels: its top edge a point above it.
        const int top = int(6 * z) - 1, left = int(10 * z) - 1, right = int(30 * z);
        int on = 0, run = 0, longest = 0;
        for (int x = left + 1; x < right - 1; ++x) {
            const bool lit = shown.pixel(x, top) == edge;
            on += lit;
            run = lit ? run + 1 : 0;
            longest = std::max(longest, run);
            EXPECT_EQ(shown.pixel(x, top - 1), black) << c.zoom << " x " << x;
            EXPECT_EQ(shown.pixel(x, top + 1), black) << c.zoom << " x " << x;
        }
        EXPECT_GE(on, (right - left - 2) / 2 - 2) << c.zoom;
        EXPECT_LE(on, (right - left - 2) / 2 + 2) << c.zoom;
        EXPECT_EQ(longest, 2) << c.zoom;
        // The ROI's left edge at x = 40 zoomed, as thick as it is drawn at 100 %, with the frame
        // on both sides of it.
        const int roiX = int(40 * z), roiY = int(14 * z);
        int thickness = 0;
        for (int x = roiX - 3; x <= roiX + 3; ++x)
            thickness += shown.pixel(x, roiY) == green;
        EXPECT_EQ(shown.pixel(roiX, roiY), green) << c.zoom;
        EXPECT_EQ(shown.pixel(roiX - 3, roiY), black) << c.zoom;
        EXPECT_EQ(shown.pixel(roiX + 3, roiY), black) << c.zoom;
        if (c.zoom == 100)
            roiThickness = thickness;
        EXPECT_EQ(thickness, roiThickness) << c.zoom;
    }
}

} // namespace

namespace {

// The sequence's ROIs are drawn over the full frame in their colours, also with no region drawn.
TEST_F(PanelWindow, FullFrameShowsTheSequenceRois)
{
    BioImageDialog p0(0);
    p0.bringToFront(BioImageDialog::Part::FullImage);
    CameraImageWindowT* full = sides(p0)->imageWindow(BioImageDialog::Part::FullImage);
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(p0.fullImage.setGeometry(64, 32, BioImage::kPixelU16, 1, 1, 1), 0);
    ASSERT_EQ(p0.fullImage.clearData(), 0);
    p0.fullImage.dataLoaded = true;
    p0.seqImage.subregions.clear();
    ASSERT_NE(p0.seqImage.roiList.add(Roi(rectT<double>(8, 4, 20, 10))), nullptr);
    p0.seqImage.roiColors = {RGBColor{0, 0xFFFF, 0}};
    auto* view = full->window()->contentView()->findChild<QLabel*>();
    ASSERT_NE(view, nullptr);
    full->redraw();
    const QImage shown = view->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.width(), 64);
    const QRgb green = qRgb(0, 255, 0);
    EXPECT_EQ(shown.pixel(8, 9), green);    // left edge
    EXPECT_EQ(shown.pixel(15, 4), green);   // top edge
    EXPECT_EQ(shown.pixel(15, 9), qRgb(0, 0, 0));   // inside: the frame
    EXPECT_EQ(shown.pixel(5, 9), qRgb(0, 0, 0));
}

// The sequence window shows its ROIs (sensor pixels) over its frame at its binning.
TEST_F(PanelWindow, SequenceWindowShowsItsRois)
{
    BioImageDialog p0(0);
    p0.bringToFront(BioImageDialog::Part::Sequence);
    CameraImageWindowT* seqWindow = sides(p0)->imageWindow(BioImageDialog::Part::Sequence);
    ASSERT_NE(seqWindow, nullptr);
    BioImageDialog::SeqImageT& s = p0.seqImage;
    ASSERT_EQ(s.setGeometry(40, 20, BioImage::kPixelU16, 1, 2, 1), 0);
    s.binningX = s.binningY = 2;
    ASSERT_EQ(s.clearData(), 0);
    s.dataLoaded = true;
    ASSERT_NE(s.roiList.add(Roi(rectT<double>(10, 8, 40, 20))), nullptr);   // binned (5, 4) 20 x 10
    s.roiColors = {RGBColor{0, 0, 0xFFFF}};
    auto* view = seqWindow->window()->contentView()->findChild<QLabel*>();
    ASSERT_NE(view, nullptr);
    seqWindow->redraw();
    const QImage shown = view->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.width(), 40);
    const QRgb blue = qRgb(0, 0, 255);
    EXPECT_EQ(shown.pixel(5, 8), blue);    // left edge
    EXPECT_EQ(shown.pixel(12, 4), blue);   // top edge
    EXPECT_EQ(shown.pixel(12, 8), qRgb(0, 0, 0));
}

// The whole-frame box and the link box act on the panel through their tags and show its state.
TEST_F(PanelWindow, WholeFrameAndLinkBoxesActOnThePanel)
{
    BioImageDialog p0(0), p1(1);
    p0.bringToFront(BioImageDialog::Part::Panel);
    BioImageDialogWindowT* w = sides(p0)->panelWindow();
    auto* whole = qobject_cast<QCheckBox*>(w->viewWithTag(63));
    auto* link = qobject_cast<QCheckBox*>(w->viewWithTag(111));
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(whole->isChecked());   // not limited at first
    p0.seqImage.subregions = {rectT<int>(1, 1, 4, 4)};
    whole->click();
    EXPECT_TRUE(p0.fullImage.isAreaLimited);
    ASSERT_EQ(p0.fullImage.regions.size(), 1u);
    EXPECT_EQ(p0.fullImage.regions[0].s.x, 4);
    whole->click();
    EXPECT_FALSE(p0.fullImage.isAreaLimited);

    LinkCCDAD::shared().isLinked = false;
    link->click();
    EXPECT_TRUE(LinkCCDAD::shared().isLinked);
    link->click();
    EXPECT_FALSE(LinkCCDAD::shared().isLinked);
}

// The full frame's window hands its records to the full frame: a frame validates Duplicate,
// none refuses it; records the full frame leaves go to the window.
TEST_F(PanelWindow, FullFrameWindowRoutesRecordsToTheFullFrame)
{
    BioImageDialog p0(0), p1(1);
    p0.bringToFront(BioImageDialog::Part::FullImage);
    CameraImageWindowT* w = sides(p0)->imageWindow(BioImageDialog::Part::FullImage);
    ASSERT_NE(w, nullptr);
    messageT validate;
    validate.code = 30055;
    EXPECT_EQ(w->doCommand(&validate), 256);
    ASSERT_EQ(p0.fullImage.setGeometry(4, 4, 2, 1, 1, 1), 0);
    ASSERT_EQ(p0.fullImage.clearData(), 0);
    p0.fullImage.dataLoaded = true;
    EXPECT_EQ(w->doCommand(&validate), 0);
    // The sequence's redraw record for this panel's sequence is taken by the full frame.
    messageT redraw;
    redraw.code = 31059;
    redraw.value1 = int64_t(intptr_t(static_cast<BioImage*>(&p0.seqImage)));
    EXPECT_EQ(w->doCommand(&redraw), 0);
}

} // namespace

namespace {

// Panel 0's full-frame window showing a blank w x h frame; `off` receives where the picture
// sits in its label (centred, one point a pixel).
CameraImageWindowT* shownFullFrame(BioImageDialog& p0, int w, int h, QPointF* off)
{
    auto& full = p0.fullImage;
    EXPECT_EQ(full.setGeometry(w, h, 2, 1, 1, 1), 0);
    EXPECT_EQ(full.clearData(), 0);
    full.dataLoaded = true;
    p0.bringToFront(BioImageDialog::Part::FullImage);
    auto* sidesOf = static_cast<BioImageDialogWindows*>(p0.window());
    CameraImageWindowT* win = sidesOf ? sidesOf->imageWindow(BioImageDialog::Part::FullImage) : nullptr;
    if (!win)
        return nullptr;
    win->redraw();
    QLabel* view = win->view();
    *off = QPointF((view->width() - w) / 2.0, (view->height() - h) / 2.0);
    return win;
}

// A left-button mouse event at a label point.
void sendFrameMouse(QLabel* view, QEvent::Type type, QPointF at, Qt::KeyboardModifiers mods)
{
    QMouseEvent e(type, at, view->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, mods);
    QCoreApplication::sendEvent(view, &e);
}

// The knob drawn over the full frame in line-scan mode follows a mouse drag on the picture.
TEST_F(PanelWindow, LineScanKnobIsDrawnAndDraggedOnTheFullFrame)
{
    BioImageDialog p0(0), p1(1);
    p0.seqImage.lineScanMode = true;
    p0.seqImage.scanLine = {4, 4, 40, 4};
    QPointF off;
    CameraImageWindowT* w = shownFullFrame(p0, 64, 32, &off);
    ASSERT_NE(w, nullptr);
    QLabel* view = w->view();
    const QImage shown = view->pixmap().toImage();
    ASSERT_EQ(shown.width(), 64);
    EXPECT_NE(shown.pixelColor(20, 4), QColor(Qt::black));   // on the line
    EXPECT_EQ(shown.pixelColor(20, 20), QColor(Qt::black));

    sendFrameMouse(view, QEvent::MouseButtonPress, off + QPointF(40, 5), Qt::NoModifier);
    sendFrameMouse(view, QEvent::MouseMove, off + QPointF(40, 25), Qt::NoModifier);
    sendFrameMouse(view, QEvent::MouseButtonRelease, off + QPointF(40, 25), Qt::NoModifier);
    EXPECT_EQ(p0.seqImage.scanLine, (std::array<int32_t, 4>{4, 4, 40, 25}));
    p0.seqImage.lineScanMode = false;
}

// Moving the mouse over the full frame with no button held shows what a press would do: the
// open hand inside a sequence region, the cross beside it.
TEST_F(PanelWindow, MouseOverTheFullFrameSetsTheRegionCursor)
{
    BioImageDialog p0(0), p1(1);
    p0.mouseSelectMode = 1;
    ASSERT_EQ(p0.seqImage.setGeometry(64, 32, 2, 1, 1, 1), 0);
    p0.seqImage.subregions = {rectT<int>(5, 5, 20, 10)};
    QPointF off;
    CameraImageWindowT* w = shownFullFrame(p0, 64, 32, &off);
    ASSERT_NE(w, nullptr);
    QLabel* view = w->view();
    EXPECT_TRUE(view->hasMouseTracking());
    auto hover = [&](QPointF at) {
        QMouseEvent e(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &e);
        return view->cursor().shape();
    };
    EXPECT_EQ(hover(off + QPointF(15, 10)), Qt::OpenHandCursor);
    EXPECT_EQ(hover(off + QPointF(45, 25)), Qt::CrossCursor);
    EXPECT_EQ(hover(off + QPointF(15, 10)), Qt::OpenHandCursor);
    // Outside the picture the cursor stays.
    EXPECT_EQ(hover(off + QPointF(-20, 10)), Qt::OpenHandCursor);
    ASSERT_EQ(p0.seqImage.subregions.size(), 1u);
}

// A Shift-drag on the full frame's picture draws a new region of the sequence.
TEST_F(PanelWindow, ShiftDragOnTheFullFrameDrawsASequenceRegion)
{
    BioImageDialog p0(0), p1(1);
    ASSERT_EQ(p0.seqImage.setGeometry(64, 64, 2, 1, 1, 1), 0);
    p0.seqImage.subregions.clear();
    p0.mouseSelectMode = 0;
    QPointF off;
    CameraImageWindowT* w = shownFullFrame(p0, 64, 64, &off);
    ASSERT_NE(w, nullptr);
    QLabel* view = w->view();
    sendFrameMouse(view, QEvent::MouseButtonPress, off + QPointF(10, 12), Qt::ShiftModifier);
    sendFrameMouse(view, QEvent::MouseMove, off + QPointF(30, 40), Qt::ShiftModifier);
    sendFrameMouse(view, QEvent::MouseButtonRelease, off + QPointF(30, 40), Qt::ShiftModifier);
    ASSERT_EQ(p0.seqImage.subregions.size(), 1u);
    const rectT<int>& r = p0.seqImage.subregions[0];
    EXPECT_EQ(r.o.x, 10);
    EXPECT_EQ(r.o.y, 12);
    EXPECT_EQ(r.s.x, 20);
    EXPECT_EQ(r.s.y, 28);
}

} // namespace

// The installed window layer answers for the program's one image side panel.
TEST_F(PanelWindow, AutoRangeOfTheSequenceShownInTheSidePanelWritesItsRangeText)
{
    BioImageDialog p(0);
    auto& s = p.seqImage;
    ASSERT_EQ(s.setGeometry(4, 2, BioImage::kPixelU16, 1, 1, 1), 0);
    ASSERT_EQ(s.clearData(), 0);
    for (int i = 0; i < 8; ++i) {
        const uint16_t v = uint16_t(300 + 5 * i);
        std::memcpy(s.planeBytesAt(0, 0, 0) + 2 * i, &v, 2);
    }
    s.frameCount = 1;
    s.isSeqAutoGain = true;
    BioImageUtilDlg& side = BioImageUtilDlg::shared();
    ASSERT_NE(BioImageDialog::SeqImageT::sidePanelShowing(), nullptr);
    EXPECT_EQ(BioImageDialog::SeqImageT::sidePanelShowing()(&s), nullptr);   // not shown yet
    side.attach(&s, true);
    ASSERT_EQ(BioImageDialog::SeqImageT::sidePanelShowing()(&s), static_cast<UtilPanelControls*>(&side));
    ASSERT_TRUE(s.seqAutoDisplayRange());
    // The range fields are buttons (a click edits the range): the text is their title.
    auto title = [&side](int64_t tag) {
        auto* b = qobject_cast<QAbstractButton*>(side.viewWithTag(tag));
        return b ? b->text() : QString();
    };
    EXPECT_EQ(title(13), "300/300");
    EXPECT_EQ(title(12), "335/335");
    side.detach(&s);
    qvDrainMainQueue();
    EXPECT_EQ(BioImageDialog::SeqImageT::sidePanelShowing()(&s), nullptr);
}

namespace {

// The full frame's binning, exposure and averaging fields show the full frame and set it.
TEST_F(PanelWindow, FullFrameFieldsShowAndSetTheFullFrame)
{
    BioImageDialog p0(0), p1(1);
    p0.bringToFront(BioImageDialog::Part::Panel);
    BioImageDialogWindowT* w = sides(p0)->panelWindow();
    auto* bin = qobject_cast<QLineEdit*>(w->viewWithTag(9));
    auto* take = qobject_cast<QLineEdit*>(w->viewWithTag(41));
    auto* focus = qobject_cast<QLineEdit*>(w->viewWithTag(81));
    auto* average = qobject_cast<QCheckBox*>(w->viewWithTag(98));
    auto* count = qobject_cast<QLineEdit*>(w->viewWithTag(106));
    ASSERT_TRUE(bin && take && focus && average && count);
    EXPECT_EQ(bin->text(), "1");
    EXPECT_EQ(take->text(), "100");
    EXPECT_EQ(focus->text(), "100");
    // A new panel does not average: the count field shows only with averaging on.
    EXPECT_FALSE(average->isChecked());
    EXPECT_TRUE(count->isHidden());
    average->click();
    EXPECT_TRUE(p0.fullImage.isAverage);
    EXPECT_FALSE(count->isHidden());

    ASSERT_EQ(p0.fullImage.setGeometry(64, 32, BioImage::kPixelU16, 1, 1, 1), 0);
    bin->setText("2");
    EXPECT_TRUE(w->action(9));
    EXPECT_EQ(p0.fullImage.bin, 2);
    EXPECT_EQ(p0.fullImage.width, 32);
    EXPECT_EQ(bin->text(), "2");
    take->setText("37.6");
    EXPECT_TRUE(w->action(41));
    EXPECT_FLOAT_EQ(p0.fullImage.snapDurMsec, 37.0f);
    EXPECT_EQ(take->text(), "37");
    count->setText("6");
    EXPECT_TRUE(w->action(106));
    EXPECT_EQ(p0.fullImage.averageCount(), 6u);
    average->click();
    EXPECT_FALSE(p0.fullImage.isAverage);
    EXPECT_TRUE(count->isHidden());
    EXPECT_EQ(p0.fullImage.averageCount(), 1u);
}

// The number fields slide: a slide begins with the panel's rules for the field, clamps to them
// and acts on the panel as typing does.
TEST_F(PanelWindow, NumberFieldsSlideWithinThePanelsLimits)
{
    BioImageDialog p0(0), p1(1);
    p0.bringToFront(BioImageDialog::Part::Panel);
    BioImageDialogWindowT* w = sides(p0)->panelWindow();
    p0.fullImage.timeUnitMs = 1.0;
    // Fields the images set: the panel's rules, whole values for binnings and frames.
    for (int tag : {9, 11, 12, 17, 19, 22, 55, 41, 81}) {
        SCOPED_TRACE(tag);
        auto* f = qobject_cast<SlideTextEditNS*>(w->viewWithTag(tag));
        ASSERT_NE(f, nullptr);
        w->valueChanged(f);
        const SlideTextEdit* te = f->slideTextEdit();
        BioImageOnline::SlideLimits l;
        ASSERT_TRUE(p0.slideTextLimits(tag, &l));
        EXPECT_EQ(te->minValue, l.minValue);
        EXPECT_EQ(te->maxValue, l.maxValue);
        EXPECT_EQ(te->integerValues, tag == 9 || tag == 11 || tag == 12 || tag == 17);
        EXPECT_FLOAT_EQ(te->step, float(l.step));
        EXPECT_STREQ(te->format.text(), l.format.toUtf8().constData());
    }
    // Fields with their own rules: whole numbers from their least value.
    struct Own {
        int tag;
        double lo, hi;
    } own[] = {{106, 1, 32767}, {8, 0, 2147483647}, {35, 0, 2147483647}, {82, 1, 2147483647}};
    for (const Own& c : own) {
        SCOPED_TRACE(c.tag);
        auto* f = qobject_cast<SlideTextEditNS*>(w->viewWithTag(c.tag));
        ASSERT_NE(f, nullptr);
        w->valueChanged(f);
        EXPECT_EQ(f->slideTextEdit()->minValue, c.lo);
        EXPECT_EQ(f->slideTextEdit()->maxValue, c.hi);
        EXPECT_TRUE(f->slideTextEdit()->integerValues);
        EXPECT_FLOAT_EQ(f->slideTextEdit()->step, 1.0f);
    }

    // Ten wheel steps up from 9995 ms stop at the focus exposure's 10 s, which the full frame takes.
    auto* focus = qobject_cast<SlideTextEditNS*>(w->viewWithTag(81));
    focus->setText("9995");
    focus->doSlideText(-10);
    EXPECT_EQ(focus->text(), "10000");
    EXPECT_FLOAT_EQ(p0.fullImage.focusDurMsec, 10000.0f);
    // Binning slides no further than 50; the frames to average no lower than 1.
    ASSERT_EQ(p0.fullImage.setGeometry(200, 100, BioImage::kPixelU16, 1, 1, 1), 0);
    auto* bin = qobject_cast<SlideTextEditNS*>(w->viewWithTag(9));
    bin->setText("48");
    bin->doSlideText(-5);
    EXPECT_EQ(bin->text(), "50");
    EXPECT_EQ(p0.fullImage.bin, 50);
    auto* count = qobject_cast<SlideTextEditNS*>(w->viewWithTag(106));
    count->setText("3");
    count->doSlideText(2);
    count->doSlideText(2);
    EXPECT_EQ(count->text(), "1");
    EXPECT_EQ(p0.fullImage.averageCount(), 1u);
}

// The run and take switches act on their settings and show them again after a refresh.
TEST_F(PanelWindow, RunAndTakeSwitchesSetThePanel)
{
    BioImageDialog p0(0), p1(1);
    p0.bringToFront(BioImageDialog::Part::Panel);
    BioImageDialogWindowT* w = sides(p0)->panelWindow();
    auto& s = p0.seqImage;
    auto& f = p0.fullImage;
    const struct {
        int tag;
        std::function<bool()> setting;
    } cases[] = {
        {4, [&] { return s.isSeqAutoGain; }},      {45, [&] { return s.plotAutoGain; }},
        {47, [&] { return s.isFocusInDiscont; }},  {72, [&] { return s.darkBetween; }},
        {73, [&] { return s.isFilePlot; }},        {77, [&] { return s.isFilePlotAutoGain; }},
        {105, [&] { return f.isSubBack; }},        {124, [&] { return f.takePlaneSw[1]; }},
        {125, [&] { return f.takePlaneSw[2]; }},   {122, [&] { return f.takePlaneSw[3]; }},
        {121, [&] { return f.takePlaneSw[4]; }},   {120, [&] { return f.takePlaneSw[5]; }},
        {300, [&] { return f.takePlaneSw[0]; }},   {69, [&] { return s.useAltInterval; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        auto* box = qobject_cast<QCheckBox*>(w->viewWithTag(c.tag));
        ASSERT_NE(box, nullptr);
        w->updateControls();
        const bool before = c.setting();
        EXPECT_EQ(box->isChecked(), before);
        box->setChecked(!before);
        EXPECT_TRUE(w->action(c.tag));
        EXPECT_EQ(c.setting(), !before);
        w->updateControls();
        EXPECT_EQ(box->isChecked(), !before);
    }
    // The take's plane kinds wait for a filter drive in use; subtraction for a matching background.
    EXPECT_FALSE(w->viewWithTag(124)->isEnabled());
    EXPECT_FALSE(w->viewWithTag(105)->isEnabled());
    // The alternative interval (ms) is a number field of its own.
    auto* alt = qobject_cast<SlideTextEditNS*>(w->viewWithTag(127));
    ASSERT_NE(alt, nullptr);
    alt->setText("250");
    EXPECT_TRUE(w->action(127));
    EXPECT_EQ(p0.altIntervalMsec, 250);
    s.lineScanMode = true;
    w->updateControls();
    EXPECT_TRUE(alt->isHidden());
    EXPECT_FALSE(w->viewWithTag(47)->isEnabled());
    s.lineScanMode = false;
}

// The mark button works only while the camera is held; the backgrounds button opens the
// background images of this panel, and not while the camera is held.
TEST_F(PanelWindow, MarkAndBackgroundButtonsFollowTheCamera)
{
    BioImageDialog p0(0), p1(1);
    p0.bringToFront(BioImageDialog::Part::Panel);
    BioImageDialogWindowT* w = sides(p0)->panelWindow();
    auto* mark = qobject_cast<QPushButton*>(w->viewWithTag(52));
    auto* backs = qobject_cast<QPushButton*>(w->viewWithTag(78));
    ASSERT_TRUE(mark && backs);
    w->enableRunControls(true);
    EXPECT_TRUE(mark->isEnabled());
    EXPECT_FALSE(backs->isEnabled());
    w->enableRunControls(false);
    EXPECT_FALSE(mark->isEnabled());
    EXPECT_TRUE(backs->isEnabled());

    auto saved = BioImageDialog::backgroundDialog();
    BioImageDialog* opened = nullptr;
    BioImageDialog::backgroundDialog() = [&](BioImageDialog& p) { opened = &p; };
    backs->click();
    BioImageDialog::backgroundDialog() = saved;
    EXPECT_EQ(opened, &p0);
}

// A run of one panel greys the other panel's start button, take, focus and locked controls, but
// leaves its start and save buttons in place: stop, pause and mark belong to the run's panel.
TEST_F(PanelWindow, ARunShowsItsStopOnlyOnItsOwnPanel)
{
    BioImageDialog p0(0), p1(1);
    p0.bringToFront(BioImageDialog::Part::Panel);
    p1.bringToFront(BioImageDialog::Part::Panel);
    BioImageDialogWindowT* own = sides(p0)->panelWindow();
    BioImageDialogWindowT* other = sides(p1)->panelWindow();
    auto shown = [](BioImageDialogWindowT* w, int tag) { return !w->viewWithTag(tag)->isHidden(); };
    auto enabled = [](BioImageDialogWindowT* w, int tag) { return w->viewWithTag(tag)->isEnabled(); };
    // The other panel as its last refresh left it.
    p1.enableControls(false);
    const std::array<bool, 5> before{shown(other, 40), shown(other, 21), shown(other, 1), shown(other, 2),
                                     enabled(other, 52)};
    EXPECT_FALSE(before[0]);
    EXPECT_TRUE(before[2]);
    EXPECT_FALSE(before[4]);
    p0.enableControls(true);
    EXPECT_TRUE(shown(own, 40));
    EXPECT_TRUE(shown(own, 21));
    EXPECT_FALSE(shown(own, 1));
    EXPECT_TRUE(enabled(own, 52));
    const std::array<bool, 5> during{shown(other, 40), shown(other, 21), shown(other, 1), shown(other, 2),
                                     enabled(other, 52)};
    EXPECT_EQ(during, before);
    EXPECT_FALSE(enabled(other, 1));
    for (int tag : {28, 34, 25, 30, 33})
        EXPECT_FALSE(enabled(other, tag)) << tag;
    p0.enableControls(false);
    EXPECT_FALSE(shown(own, 40));
    EXPECT_TRUE(shown(own, 1));
    EXPECT_TRUE(enabled(other, 1));
    const std::array<bool, 5> after{shown(other, 40), shown(other, 21), shown(other, 1), shown(other, 2),
                                    enabled(other, 52)};
    EXPECT_EQ(after, before);
    for (int tag : {28, 34, 25, 30, 33})
        EXPECT_TRUE(enabled(other, tag)) << tag;
}

// What a run greys stays grey through the refreshes that come while it runs (a new frame, the
// pause), on its own panel and on the other, and comes back when the run has ended.
TEST_F(PanelWindow, ARunKeepsItsLockedControlsGreyThroughARefresh)
{
    BioImageDialog p0(0), p1(1);
    p0.bringToFront(BioImageDialog::Part::Panel);
    p1.bringToFront(BioImageDialog::Part::Panel);
    BioImageDialogWindowT* own = sides(p0)->panelWindow();
    BioImageDialogWindowT* other = sides(p1)->panelWindow();
    ASSERT_EQ(p0.seqImage.chanN, 1);
    ASSERT_EQ(p1.seqImage.chanN, 1);
    // The locked controls that a refresh also sets (boxes and fields) and some it leaves alone.
    const int kLockedTags[] = {14, 15, 33, 88, 97, 43, 44, 25, 30, 54, 78};
    p0.status = BioImageDialog::kSeq | 0x0800;
    p0.enableControls(true);
    for (bool paused : {false, true}) {
        p0.pauseRequested = paused;
        p0.window()->refresh();
        for (int tag : kLockedTags) {
            EXPECT_FALSE(own->viewWithTag(tag)->isEnabled()) << tag << (paused ? " paused" : "");
            EXPECT_FALSE(other->viewWithTag(tag)->isEnabled()) << tag << " of the other panel";
        }
        EXPECT_EQ(own->viewWithTag(28)->isEnabled(), paused);
    }
    p0.pauseRequested = false;
    p0.status = 0;
    p0.enableControls(false);
    p0.window()->refresh();
    for (int tag : kLockedTags) {
        EXPECT_TRUE(own->viewWithTag(tag)->isEnabled()) << tag;
        EXPECT_TRUE(other->viewWithTag(tag)->isEnabled()) << tag << " of the other panel";
    }
}

// A take on one panel holds the camera for both: the other panel, shown, greys its take and focus
// buttons and its history pop-up with the refresh of the panel that took, and gives them back
// with the refresh at the take's end.
TEST_F(PanelWindow, TheOtherPanelFollowsACameraHeldHere)
{
    BioImageDialog p0(0), p1(1);
    p0.bringToFront(BioImageDialog::Part::Panel);
    p1.bringToFront(BioImageDialog::Part::Panel);
    BioImageDialogWindowT* other = sides(p1)->panelWindow();
    p1.fullImage.snapDurMsec = 5;
    p1.fullImage.recordHistory();
    p1.fullImage.snapDurMsec = 7;   // the entry differs from the present settings
    other->updateControls();
    for (int tag : {28, 34, 62})
        ASSERT_TRUE(other->viewWithTag(tag)->isEnabled()) << tag;
    p0.status = BioImageDialog::kBusy | BioImageDialog::kTake;
    p0.window()->refresh();
    for (int tag : {28, 34, 62})
        EXPECT_FALSE(other->viewWithTag(tag)->isEnabled()) << tag;
    p0.status = 0;
    p0.window()->refresh();
    for (int tag : {28, 34, 62})
        EXPECT_TRUE(other->viewWithTag(tag)->isEnabled()) << tag;
    // A hidden other panel is left for its own showing to refresh.
    sides(p1)->panelWindow()->requestClose();
    ASSERT_FALSE(p1.isWindowVisible());
    p0.status = BioImageDialog::kBusy | BioImageDialog::kTake;
    p0.window()->refresh();
    EXPECT_TRUE(other->viewWithTag(28)->isEnabled());
    p0.status = 0;
}

// A line scan has no frame-by-frame or continuous acquisition and no x = y binning: the three
// acquisition buttons are greyed and the binning box hidden until the line scan is left.
TEST_F(PanelWindow, LineScanGreysTheAcquisitionKindButtons)
{
    BioImageDialog p0(0), p1(1);
    p0.bringToFront(BioImageDialog::Part::Panel);
    BioImageDialogWindowT* w = sides(p0)->panelWindow();
    auto enabled = [w](int tag) { return w->viewWithTag(tag)->isEnabled(); };
    w->updateControls();
    for (int tag : {24, 3, 56})
        EXPECT_TRUE(enabled(tag)) << tag;
    EXPECT_FALSE(w->viewWithTag(64)->isHidden());
    p0.seqImage.lineScanMode = true;
    w->updateControls();
    for (int tag : {24, 3, 56})
        EXPECT_FALSE(enabled(tag)) << tag;
    EXPECT_TRUE(w->viewWithTag(64)->isHidden());
    p0.seqImage.lineScanMode = false;
    w->updateControls();
    for (int tag : {24, 3, 56})
        EXPECT_TRUE(enabled(tag)) << tag;
    EXPECT_FALSE(w->viewWithTag(64)->isHidden());
    // Held by the other panel's run: greyed as the run's start left them.
    p1.status = BioImageDialog::kBusy | 0x0100;
    w->updateControls();
    for (int tag : {24, 3, 56})
        EXPECT_FALSE(enabled(tag)) << tag;
    p1.status = 0;
}

// The take switches and the focus filter's pop-up are offered only while a take uses them: the
// filter drive connected and in use, and the camera free.
TEST_F(PanelWindow, TakeSwitchesFollowAConnectedDriveInUse)
{
    FilterDrive drive;
    ASSERT_EQ(FilterDrive::shared(), &drive);
    BioImageDialog p0(0), p1(1);
    p0.bringToFront(BioImageDialog::Part::Panel);
    BioImageDialogWindowT* w = sides(p0)->panelWindow();
    const struct {
        bool connect, inUse, held, offered;
    } cases[] = {
        {false, true, false, false},   // switched on, but the drive did not answer
        {false, false, false, false},
        {true, false, false, false},   // connected, out of use: a take is one plane
        {true, true, true, false},     // the other panel holds the camera
        {true, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "connected " << c.connect << ", in use " << c.inUse << ", held " << c.held);
        if (c.connect && !drive.isOnline()) {
            ASSERT_EQ(drive.connect(), 0);
        }
        ASSERT_EQ(drive.isOnline(), c.connect);
        drive.useFilter = c.inUse;
        p1.status = c.held ? uint16_t(BioImageDialog::kBusy | BioImageDialog::kTake) : uint16_t(0);
        w->updateControls();
        for (int tag : {124, 125, 300})
            EXPECT_EQ(w->viewWithTag(tag)->isEnabled(), c.offered) << tag;
    }
    p1.status = 0;
    drive.useFilter = false;
}

// The filter drive's configuration sheet (control 13): the program's own drive offers none (its
// sheet request answers 270), so the control stays grey, also once the camera is idle again, and
// a click only beeps: no sheet, no alert.
TEST_F(PanelWindow, FilterConfigButtonStaysGreyForADriveWithoutASheet)
{
    AlertRecorder alerts;
    FilterDrive drive;
    ASSERT_EQ(drive.connect(), 0);
    ASSERT_EQ(FilterDrive::shared(), &drive);
    EXPECT_FALSE(drive.offersConfigSheet());
    EXPECT_EQ(drive.configSheet(0, nullptr), 270);
    BioImageDialog p0(0), p1(1);
    p0.bringToFront(BioImageDialog::Part::Panel);
    BioImageDialogWindowT* w = sides(p0)->panelWindow();
    auto* config = qobject_cast<QPushButton*>(w->viewWithTag(13));
    ASSERT_TRUE(config);
    w->updateControls();
    EXPECT_FALSE(config->isEnabled());
    w->enableRunControls(true);
    w->enableRunControls(false);
    EXPECT_FALSE(config->isEnabled());
    EXPECT_TRUE(p0.action(13));
    EXPECT_TRUE(alerts.texts.isEmpty());
}

// The right mouse button on mark sends the mark command, as Control-click does; a plain click
// marks without it.
TEST_F(PanelWindow, MarkButtonRightPressSendsTheMarkCommand)
{
    PtyDevice pty;
    ASSERT_TRUE(pty.ok());
    BioImageDialog p0(0), p1(1);
    p0.bringToFront(BioImageDialog::Part::Panel);
    BioImageDialogWindowT* w = sides(p0)->panelWindow();
    auto* mark = qobject_cast<QPushButton*>(w->viewWithTag(52));
    ASSERT_TRUE(mark);
    ASSERT_EQ(p0.markPort.openPort(pty.path.toUtf8().constData()), 0);
    p0.externalCmdWithMarkStr = QStringLiteral("X");
    p0.sendCmdWithMark = true;
    p0.status = BioImageDialog::kSeq;
    w->enableRunControls(true);
    bool control = false;
    BioImageDialog::controlKeyHeld() = [&] { return control; };
    const auto rightPress = [&] {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), mark->mapToGlobal(QPointF(2, 2)), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(mark, &press);
    };
    mark->click();
    EXPECT_EQ(pty.received(), QByteArray());
    rightPress();
    EXPECT_EQ(pty.received(), QByteArray("X\n"));
    control = true;
    mark->click();
    EXPECT_EQ(pty.received(), QByteArray("X\n"));
    EXPECT_EQ(commentMarkTimes(seqImageCommentMarks(&p0.seqImage)).size(), 3u);
    // Without a running sequence the right button marks nothing.
    p0.status = 0;
    rightPress();
    EXPECT_EQ(pty.received(), QByteArray());
    EXPECT_EQ(commentMarkTimes(seqImageCommentMarks(&p0.seqImage)).size(), 3u);
    BioImageDialog::controlKeyHeld() = nullptr;
}

// The pen field sets the pixel pen (1 or more pixels across) and selects pixels with the mouse.
TEST_F(PanelWindow, PenFieldSetsThePenAndSelectsPixels)
{
    BioImageDialog p0(0), p1(1);
    p0.bringToFront(BioImageDialog::Part::Panel);
    BioImageDialogWindowT* w = sides(p0)->panelWindow();
    auto* pen = qobject_cast<SlideTextEditNS*>(w->viewWithTag(3003));
    ASSERT_NE(pen, nullptr);
    p0.mouseSelectMode = 1;
    const struct {
        const char* typed;
        int32_t thickness;
    } cases[] = {{"5", 5}, {"0", 1}, {"-3", 1}, {"99999", 32767}};
    for (const auto& c : cases) {
        pen->setText(c.typed);
        EXPECT_TRUE(w->action(3003));
        EXPECT_EQ(p0.sparsePixPenThickness, c.thickness) << c.typed;
        EXPECT_EQ(p0.mouseSelectMode, 2);
        EXPECT_EQ(pen->text(), QString::number(c.thickness));
    }
}

// The pixel selection's controls (pixels from the mask, the pen) show while the mouse selects
// pixels, and only then.
TEST_F(PanelWindow, SparsePixelControlsShowInThePixelMode)
{
    BioImageDialog p0(0), p1(1);
    p0.bringToFront(BioImageDialog::Part::Panel);
    BioImageDialogWindowT* w = sides(p0)->panelWindow();
    const struct {
        int radio;
        bool shown;
    } cases[] = {{1000, true}, {104, false}, {1000, true}, {66, false}, {1500, false}};
    for (const auto& c : cases) {
        auto* radio = qobject_cast<QAbstractButton*>(w->viewWithTag(c.radio));
        ASSERT_NE(radio, nullptr);
        radio->click();
        for (int tag : {3006, 3003})
            EXPECT_EQ(w->viewWithTag(tag)->isVisible(), c.shown) << "radio " << c.radio << ", control " << tag;
    }
}

// The sequence's file name and data ID are shown after a refresh.
TEST_F(PanelWindow, SequenceFileAndDataIdAreShown)
{
    BioImageDialog p0(0), p1(1);
    p0.bringToFront(BioImageDialog::Part::Panel);
    BioImageDialogWindowT* w = sides(p0)->panelWindow();
    p0.seqImageURL = QUrl::fromLocalFile(QStringLiteral("/tmp/run 7.qvbi"));
    std::strncpy(p0.seqImage.dataID, "A12", sizeof p0.seqImage.dataID - 1);
    w->updateControls();
    auto* file = qobject_cast<QLabel*>(w->viewWithTag(7));
    auto* id = qobject_cast<QLabel*>(w->viewWithTag(119));
    ASSERT_TRUE(file && id);
    EXPECT_EQ(file->text(), "run 7.qvbi");
    EXPECT_EQ(id->text(), "A12");
}

// A binned full frame is shown zoomed to keep its field of view; the mouse still reads chip
// pixels, so a region drawn on it lands where it was drawn.
TEST_F(PanelWindow, BinnedFullFrameIsShownZoomedAndRegionsLandOnTheChip)
{
    BioImageDialog p0(0), p1(1);
    ASSERT_EQ(p0.seqImage.setGeometry(64, 64, 2, 1, 1, 1), 0);
    p0.seqImage.subregions.clear();
    p0.mouseSelectMode = 0;
    BioImageDialog::FullImageT& full = p0.fullImage;
    ASSERT_EQ(full.setGeometry(64, 64, 2, 1, 1, 1), 0);
    ASSERT_EQ(p0.fullValueAction(9, 2), 0);
    full.dataLoaded = true;
    p0.bringToFront(BioImageDialog::Part::FullImage);
    CameraImageWindowT* win = sides(p0)->imageWindow(BioImageDialog::Part::FullImage);
    ASSERT_NE(win, nullptr);
    win->redraw();
    QLabel* view = win->view();
    ASSERT_EQ(view->pixmap().width(), 64);
    ASSERT_EQ(view->pixmap().height(), 64);
    const QPointF off((view->width() - 64) / 2.0, (view->height() - 64) / 2.0);
    // View points (20, 24) to (60, 80) are full-frame pixels (10, 12) to (30, 40) at binning 2.
    sendFrameMouse(view, QEvent::MouseButtonPress, off + QPointF(20, 24), Qt::ShiftModifier);
    sendFrameMouse(view, QEvent::MouseMove, off + QPointF(60, 80), Qt::ShiftModifier);
    sendFrameMouse(view, QEvent::MouseButtonRelease, off + QPointF(60, 80), Qt::ShiftModifier);
    ASSERT_EQ(p0.seqImage.subregions.size(), 1u);
    const rectT<int>& r = p0.seqImage.subregions[0];
    EXPECT_EQ(r.o.x, 20);
    EXPECT_EQ(r.o.y, 24);
    EXPECT_EQ(r.s.x, 40);
    EXPECT_EQ(r.s.y, 40);
}

} // namespace

namespace {

// The screens are covered by one black window each while an exposure dims them.
TEST_F(PanelWindow, DimmedScreensAreCoveredByBlackWindows)
{
    ASSERT_TRUE(BioImageDialog::screenDimmer());
    auto covers = [] {
        std::vector<QWidget*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "screenCover" && w->isVisible())
                found.push_back(w);
        return found;
    };
    BioImageDialog::screenDimmer()(true);
    const std::vector<QWidget*> shown = covers();
    ASSERT_EQ(shown.size(), size_t(QGuiApplication::screens().size()));
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i]->geometry(), QGuiApplication::screens()[int(i)]->geometry());
        EXPECT_EQ(shown[i]->palette().color(QPalette::Window), QColor(Qt::black));
    }
    BioImageDialog::screenDimmer()(false);
    EXPECT_TRUE(covers().empty());
}

} // namespace

namespace {

// Hiding the panel asks about unsaved frames, then hides its windows and frees the frames;
// showing it brings them back empty with the idle timer running.
TEST_F(PanelWindow, HidingAndShowingThePanelReleasesAndClearsItsImages)
{
    BioImageDialog p0(0), p1(1);
    p0.bringToFront(BioImageDialog::Part::Panel);
    p0.bringToFront(BioImageDialog::Part::FullImage);
    BioImageDialogWindowT* w = sides(p0)->panelWindow();
    CameraImageWindowT* full = sides(p0)->imageWindow(BioImageDialog::Part::FullImage);
    ASSERT_TRUE(w && full);
    ASSERT_EQ(p0.fullImage.setGeometry(16, 8, 2, 1, 1, 1), 0);
    ASSERT_EQ(p0.fullImage.clearData(), 0);
    BioImageDialog::SeqImageT& s = p0.seqImage;
    ASSERT_EQ(s.setGeometry(8, 4, 2, 1, 2, 1), 0);
    ASSERT_EQ(s.clearData(), 0);
    s.dataLoaded = true;
    s.hasUnsavedRun = true;
    int asked = 0, answer = 6;
    BioImageDialog::confirmSaveDialog() = [&](BioImageDialog&) {
        ++asked;
        return answer;
    };
    w->requestClose();   // cancelled: everything stays
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(p0.isWindowVisible());
    EXPECT_NE(s.data(), nullptr);
    answer = 1;          // discard
    w->requestClose();
    EXPECT_FALSE(p0.isWindowVisible());
    EXPECT_FALSE(full->window()->isVisible());
    EXPECT_EQ(s.data(), nullptr);
    EXPECT_EQ(p0.fullImage.data(), nullptr);
    EXPECT_FALSE(s.hasUnsavedRun);
    BioImageDialog::confirmSaveDialog() = nullptr;

    p0.showPanel();
    EXPECT_TRUE(p0.isWindowVisible());
    EXPECT_TRUE(full->window()->isVisible());
    EXPECT_NE(p0.fullImage.data(), nullptr);
    EXPECT_NE(s.data(), nullptr);
    EXPECT_TRUE(s.seriesRestart);
}

} // namespace

namespace {

// Pause retitles the pause and stop buttons of the panel window.
TEST_F(PanelWindow, PauseRetitlesItsButtons)
{
    BioImageDialog p0(0), p1(1);
    p0.bringToFront(BioImageDialog::Part::Panel);
    BioImageDialogWindowT* w = sides(p0)->panelWindow();
    auto* pause = qobject_cast<QPushButton*>(w->viewWithTag(21));
    auto* stop = qobject_cast<QPushButton*>(w->viewWithTag(40));
    ASSERT_TRUE(pause && stop);
    EXPECT_TRUE(p0.action(21));
    EXPECT_EQ(pause->text(), "resume");
    EXPECT_EQ(stop->text(), "pausing");
    EXPECT_TRUE(p0.action(21));
    EXPECT_EQ(pause->text(), "pause");
    EXPECT_EQ(stop->text(), "stop");
}

// Regression: a run stopped while paused left its pause button reading "resume" and its stop
// button "pausing", and the next run started with them so, though it was not paused.
TEST_F(PanelWindow, NextRunStartsWithItsPauseAndStopButtonsReset)
{
    BioImageDialog p0(0), p1(1);
    SimulatedCamera cam;
    QTemporaryDir dir;
    p0.seqImage.setBackEnd(&cam);
    p0.seqImage.backupFolder = dir.path();
    p0.bringToFront(BioImageDialog::Part::Panel);
    BioImageDialogWindowT* w = sides(p0)->panelWindow();
    auto* pause = qobject_cast<QPushButton*>(w->viewWithTag(21));
    auto* stop = qobject_cast<QPushButton*>(w->viewWithTag(40));
    ASSERT_TRUE(pause && stop);
    BioImageDialog::SeqImageT& s = p0.seqImage;
    ASSERT_EQ(s.setGeometry(8, 4, BioImage::kPixelU16, 1, 1000, 1), 0);
    s.requestedFrameN = 1000;
    s.setExposureCount(2);
    s.setFrameIntervalCount(10);
    const auto until = [](const std::function<bool()>& done) {
        return qvRunMainQueueUntil(done, dispatch_time(DISPATCH_TIME_NOW, int64_t(20) * NSEC_PER_SEC));
    };
    ASSERT_TRUE(p0.action(1));
    ASSERT_TRUE(until([&] { return s.frameCount >= 1; }));
    ASSERT_TRUE(p0.action(21));
    ASSERT_TRUE(until([&] { return (p0.status & BioImageDialog::kSeqWait) != 0; }));
    ASSERT_EQ(pause->text(), "resume");
    ASSERT_TRUE(p0.action(40));
    ASSERT_TRUE(until([&] { return s.runsEnded == 1 && p0.status == 0; }));

    s.hasUnsavedRun = false;
    ASSERT_TRUE(p0.action(1));
    EXPECT_EQ(pause->text(), "pause");
    EXPECT_EQ(stop->text(), "stop");
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_FALSE(p0.pauseRequested);
    ASSERT_TRUE(p0.action(40));
    ASSERT_TRUE(until([&] { return s.runsEnded == 2 && p0.status == 0; }));
    s.hasUnsavedRun = false;
}

// Regression: the panel's refresh enabled take and focus again while a run went on (only its
// start greyed them), on this panel and on the other one, so they looked ready and beeped.
TEST_F(PanelWindow, TakeAndFocusStayGreyedWhileARunGoesOnUnlessPaused)
{
    BioImageDialog p0(0), p1(1);
    SimulatedCamera cam;
    QTemporaryDir dir;
    p0.seqImage.setBackEnd(&cam);
    p0.seqImage.backupFolder = dir.path();
    p0.bringToFront(BioImageDialog::Part::Panel);
    p1.bringToFront(BioImageDialog::Part::Panel);
    BioImageDialogWindowT* w = sides(p0)->panelWindow();
    BioImageDialogWindowT* w1 = sides(p1)->panelWindow();
    const auto enabled = [](BioImageDialogWindowT* win, int tag) { return win->viewWithTag(tag)->isEnabled(); };
    BioImageDialog::SeqImageT& s = p0.seqImage;
    ASSERT_EQ(s.setGeometry(8, 4, BioImage::kPixelU16, 1, 1000, 1), 0);
    s.requestedFrameN = 1000;
    s.setExposureCount(2);
    s.setFrameIntervalCount(10);
    const auto until = [](const std::function<bool()>& done) {
        return qvRunMainQueueUntil(done, dispatch_time(DISPATCH_TIME_NOW, int64_t(20) * NSEC_PER_SEC));
    };
    ASSERT_TRUE(p0.action(1));
    ASSERT_TRUE(until([&] { return s.frameCount >= 2; }));
    sides(p0)->refresh();
    sides(p1)->refresh();
    for (int tag : {28, 34}) {
        EXPECT_FALSE(enabled(w, tag)) << tag;
        EXPECT_FALSE(enabled(w1, tag)) << tag;
    }
    // Paused, the run's own panel may take and focus.
    ASSERT_TRUE(p0.action(21));
    ASSERT_TRUE(until([&] { return (p0.status & BioImageDialog::kSeqWait) != 0; }));
    sides(p0)->refresh();
    for (int tag : {28, 34})
        EXPECT_TRUE(enabled(w, tag)) << tag;
    ASSERT_TRUE(p0.action(40));
    ASSERT_TRUE(until([&] { return s.runsEnded == 1 && p0.status == 0; }));
    sides(p0)->refresh();
    sides(p1)->refresh();
    for (int tag : {28, 34}) {
        EXPECT_TRUE(enabled(w, tag)) << tag;
        EXPECT_TRUE(enabled(w1, tag)) << tag;
    }
    s.hasUnsavedRun = false;
}

} // namespace

namespace {

// A plain mouse move over a label point.
void hoverFrame(QLabel* view, QPointF at)
{
    QMouseEvent e(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &e);
}

// The full frame's window has a status line under its picture: the pixel under the mouse and
// its value, in whichever mode the mouse edits; empty off the frame and once the mouse left.
TEST_F(PanelWindow, FullFrameStatusLineShowsThePixelUnderTheMouse)
{
    BioImageDialog p0(0), p1(1);
    p0.mouseSelectMode = 0;   // the mouse edits the sequence's ROIs: the line shows all the same
    QPointF off;
    CameraImageWindowT* w = shownFullFrame(p0, 64, 32, &off);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->statusLine(), nullptr);
    const uint16_t v = 1234;
    std::memcpy(p0.fullImage.planeBytesAt(0, 0, 0) + 2 * (7 * 64 + 12), &v, 2);
    hoverFrame(w->view(), off + QPointF(12.5, 7.5));
    EXPECT_EQ(w->statusLine()->text(), "(12,7) 1234");
    hoverFrame(w->view(), off + QPointF(63.5, 31.5));
    EXPECT_EQ(w->statusLine()->text(), "(63,31) 0");
    hoverFrame(w->view(), off + QPointF(-3, 10));   // beside the picture
    EXPECT_EQ(w->statusLine()->text(), "");
    hoverFrame(w->view(), off + QPointF(12.5, 7.5));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(w->view(), &leave);
    EXPECT_EQ(w->statusLine()->text(), "");
    // The other image windows have none.
    p0.bringToFront(BioImageDialog::Part::Sequence);
    EXPECT_EQ(sides(p0)->imageWindow(BioImageDialog::Part::Sequence)->statusLine(), nullptr);
}

// A binned frame also names the sensor pixel; float frames keep 4 decimals below 10, else 2.
TEST_F(PanelWindow, FullFrameStatusLineOfBinnedAndFloatFrames)
{
    BioImageDialog p0(0), p1(1);
    p0.mouseSelectMode = 1;
    BioImageDialog::FullImageT& full = p0.fullImage;
    ASSERT_EQ(full.setGeometry(64, 64, 6, 1, 1, 1), 0);
    ASSERT_EQ(p0.fullValueAction(9, 2), 0);   // binning 2: 32 x 32 pixels shown at zoom 2
    ASSERT_EQ(full.clearData(), 0);
    full.dataLoaded = true;
    ASSERT_EQ(full.width, 32);
    const float a = 3.25f, b = 12.5f;
    std::memcpy(full.planeBytesAt(0, 0, 0) + 4 * (7 * 32 + 12), &a, 4);
    std::memcpy(full.planeBytesAt(0, 0, 0) + 4 * (7 * 32 + 13), &b, 4);
    p0.bringToFront(BioImageDialog::Part::FullImage);
    CameraImageWindowT* w = sides(p0)->imageWindow(BioImageDialog::Part::FullImage);
    ASSERT_NE(w, nullptr);
    w->redraw();
    QLabel* view = w->view();
    const QPointF off((view->width() - 64) / 2.0, (view->height() - 64) / 2.0);
    hoverFrame(view, off + QPointF(2 * 12 + 1, 2 * 7 + 1));
    EXPECT_EQ(w->statusLine()->text(), "(12,7)/(24,14)  3.2500");
    hoverFrame(view, off + QPointF(2 * 13 + 1, 2 * 7 + 1));
    EXPECT_EQ(w->statusLine()->text(), "(13,7)/(26,14)  12.50");
    // Without data there is nothing to read.
    full.dataLoaded = false;
    hoverFrame(view, off + QPointF(2 * 12 + 1, 2 * 7 + 1));
    EXPECT_EQ(w->statusLine()->text(), "");
}

// How many cursors the application's override stack holds (emptied on the way).
int popAllOverrideCursors()
{
    int n = 0;
    while (QGuiApplication::overrideCursor() && n < 100) {
        QGuiApplication::restoreOverrideCursor();
        ++n;
    }
    return n;
}

// A streaming focus run holds the cursor on the application's cursor stack while it runs and
// gives it back when it ends: after a stopped run, a failed camera start and a failed grab the
// stack holds exactly what it held before.
TEST_F(PanelWindow, StreamKeepsTheCursorStackBalanced)
{
    BioImageDialog p0(0), p1(1);
    AlertRecorder alerts;
    SimulatedCamera cam;
    cam.streams = true;
    BioImageDialog::FullImageT& full = p0.fullImage;
    full.setBackEnd(&cam);
    ASSERT_EQ(full.setGeometry(16, 8, 2, 1, 1, 1), 0);
    full.focusDurMsec = 5;
    popAllOverrideCursors();
    auto waitFor = [](const std::function<bool()>& done) {
        return qvRunMainQueueUntil(done, dispatch_time(DISPATCH_TIME_NOW, int64_t(20 * NSEC_PER_SEC)));
    };
    // One cursor of the caller's below the stream's.
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);

    ASSERT_EQ(full.startExposure(true, nullptr), 0);
    ASSERT_TRUE(waitFor([&] { return full.streamFramesShown >= 2; }));
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);   // the one shown, pushed
    // The cursor the mouse sets over the frame replaces the stream's entry, not the caller's.
    p0.mouseSelectMode = 1;
    p0.bringToFront(BioImageDialog::Part::FullImage);
    CameraImageWindowT* w = sides(p0)->imageWindow(BioImageDialog::Part::FullImage);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFor([&] { return !w->view()->pixmap().isNull(); }));
    const QPointF off((w->view()->width() - 16) / 2.0, (w->view()->height() - 8) / 2.0);
    hoverFrame(w->view(), off + QPointF(4.5, 4.5));
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    EXPECT_TRUE(p0.stopFocus());
    ASSERT_TRUE(waitFor([&] { return full.runsEnded > 0 && p0.status == 0; }));
    EXPECT_EQ(full.lastResult, 0);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);

    SimulatedCamera failingStart;
    failingStart.streams = true;
    failingStart.faults = {{SimulatedCamera::Hook::Start, 0, 256}};
    full.setBackEnd(&failingStart);
    ASSERT_EQ(full.startExposure(true, nullptr), 0);
    ASSERT_TRUE(waitFor([&] { return full.runsEnded > 1 && p0.status == 0; }));
    EXPECT_EQ(full.lastResult, 256);

    SimulatedCamera failingGrab;
    failingGrab.streams = true;
    failingGrab.faults = {{SimulatedCamera::Hook::Read, 1, 263}};
    full.setBackEnd(&failingGrab);
    ASSERT_EQ(full.startExposure(true, nullptr), 0);
    ASSERT_TRUE(waitFor([&] { return full.runsEnded > 2 && p0.status == 0; }));
    EXPECT_EQ(full.lastResult, 263);

    full.setBackEnd(nullptr);
    EXPECT_EQ(popAllOverrideCursors(), 1);   // the caller's own, nothing more, nothing less
}

} // namespace

namespace {

// While a run is written into its file the watch is shown; the cursor before comes back after.
TEST_F(PanelWindow, SavingARunShowsTheWatchUntilItIsWritten)
{
    BioImageDialog p0(0), p1(1);
    SimulatedCamera cam;
    QTemporaryDir dir;
    BioImageDialog::SeqImageT& s = p0.seqImage;
    s.setBackEnd(&cam);
    s.backupFolder = dir.path();
    p0.seqImageURL = QUrl::fromLocalFile(dir.filePath("run.dts"));
    ASSERT_EQ(s.setGeometry(8, 4, 2, 1, 2, 1), 0);
    s.requestedFrameN = 2;
    s.setExposureCount(1);
    s.setFrameIntervalCount(5);
    ASSERT_EQ(p0.seqAcquisitionStart(false), 0);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return s.runsEnded == 1 && p0.status == 0; },
                                    dispatch_time(DISPATCH_TIME_NOW, int64_t(10) * int64_t(NSEC_PER_SEC))));
    const QCursor* before = QGuiApplication::overrideCursor();
    const Qt::CursorShape shapeBefore = before ? before->shape() : Qt::ArrowCursor;
    const QImage watch = cursorForID(8000)->pixmap().toImage();
    ASSERT_FALSE(watch.isNull());
    // The Log line is written before the cursor goes back: the cursor then is the one of the save.
    QImage shownAtLog;
    setLogAppender([&](const QString&) {
        if (const QCursor* c = QGuiApplication::overrideCursor())
            shownAtLog = c->pixmap().toImage();
    });
    EXPECT_EQ(p0.seqImageSave(), 0);
    setLogAppender(nullptr);
    EXPECT_EQ(shownAtLog, watch);
    const QCursor* after = QGuiApplication::overrideCursor();
    EXPECT_EQ(after != nullptr, before != nullptr);
    EXPECT_EQ(after ? after->shape() : Qt::ArrowCursor, shapeBefore);
    s.setBackEnd(nullptr);
}

} // namespace
