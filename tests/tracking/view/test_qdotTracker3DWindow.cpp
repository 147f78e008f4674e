// The 3-D trajectory view's list and controls offscreen (without GL the view stays out of the
// window), the display choices of the image's drawing, and the frame rendered in Raw while the
// trajectories are coloured by D in the Ratio mode.
#include "tests/tracking/qdotFixtures.h"
#include "tracking/QDotDrawer.h"
#include "tracking/view/QDotDrawerWindow.h"
#include "tracking/view/QDotTracker3DWindow.h"
#include "tracking/view/QDotTrackerDialog.h"
#include "tracking/view/QDotDragList.h"
#include "tracking/QDotTrackerRecord.h"
#include "tracking/QDotTrackOverlay.h"
#include "core/byteOrder.h"
#include "image/tools/DispMinMaxDialog.h"
#include "sequence/core/ImageOptionMenu.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/FontNS.h"
#include "ui/dialogT.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QDropEvent>
#include <QHeaderView>
#include <QTimer>
#include <QMimeData>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include "sequence/core/SeqTrackerTool.h"
#include <QCheckBox>
#include <QComboBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QPointer>
#include <QWheelEvent>

#include <functional>
#include <limits>
#include <memory>

namespace {

// A tracked image of 20 frames: trajectory 0 (verified) at (4, 4), trajectory 1 at (10, 10).
struct TrackedImage : QdotImage {
    TrackedImage() : QdotImage(16, 16, 20, {}, 0)
    {
        tracker = std::make_unique<QDotTrackerT>(this);
        for (int s = 0; s < 2; ++s) {
            spotT sp;
            sp.segments.resize(1);
            for (int f = 0; f < 5; ++f)
                sp.segments[0].points.push_back(CoordT{4.0 + 6 * s, 4.0 + 6 * s, f + 5 * s, 0});
            tracker->spots.push_back(sp);
        }
        tracker->spots[0].verified = 1;
    }
};

} // namespace

TEST(QDotTracker3DWindow, ListsTheTrajectoriesWithItsFilters)
{
    installQDotTrackerViews();
    TrackedImage image;
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(qdotTracker3DOf(&image), w);
    EXPECT_EQ(openQDotTracker3D(&image), w);
    ASSERT_EQ(w->list()->topLevelItemCount(), 2);
    EXPECT_EQ(w->list()->topLevelItem(1)->text(1), QStringLiteral("2"));
    EXPECT_EQ(w->list()->topLevelItem(1)->text(2), QStringLiteral("6-10"));
    // The D methods with the fit's point count.
    auto* method = static_cast<QComboBox*>(w->control(1008));
    ASSERT_EQ(method->count(), 3);
    EXPECT_EQ(method->itemText(0), QStringLiteral("D(2-4) w/o D(0)"));
    EXPECT_EQ(method->currentData().toLongLong(), 1000);
    EXPECT_FALSE(w->control(1007)->isEnabled());   // no synapse image
    // Unticking "verified" hides trajectory 0.
    static_cast<QCheckBox*>(w->control(1003))->click();
    ASSERT_EQ(w->list()->topLevelItemCount(), 1);
    EXPECT_EQ(w->list()->topLevelItem(0)->text(1), QStringLiteral("2"));
    static_cast<QCheckBox*>(w->control(1003))->click();
    // Selecting trajectory 0 enables "unverify"; its click clears the mark.
    w->list()->topLevelItem(0)->setSelected(true);
    EXPECT_EQ(image.tracker->view3d.currentSpot, 0);
    EXPECT_TRUE(w->control(1005)->isEnabled());
    static_cast<QPushButton*>(w->control(1005))->click();
    EXPECT_EQ(image.tracker->spots[0].verified, 0);
    // The Delete key moves the selected trajectory's chunks into the garbage trajectory.
    w->list()->clearSelection();
    w->list()->topLevelItem(1)->setSelected(true);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(w, &del);
    ASSERT_GE(image.tracker->garbageSpot, 0);
    EXPECT_EQ(image.tracker->spots.size(), 2u);
    bool garbageListed = false;
    for (int i = 0; i < w->list()->topLevelItemCount(); ++i)
        garbageListed = garbageListed || w->list()->topLevelItem(i)->text(1) == QStringLiteral("garbage");
    EXPECT_TRUE(garbageListed);
    delete w;
    EXPECT_EQ(qdotTracker3DOf(&image), nullptr);
}

TEST(QDotTracker3DWindow, OverlapMessageNamesVerifiedTrajectories)
{
    installQDotTrackerViews();
    TrackedImage image;
    // Two chunks of trajectory 0 share frame 2.
    image.tracker->spots[0].segments.push_back(segmentT());
    image.tracker->spots[0].segments[1].points.push_back(CoordT{12, 3, 2, 0});
    image.tracker->spots[0].overlap = 1;
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(static_cast<QLineEdit*>(w->control(1009))->text(), QStringLiteral("Z pos overlaps in 1"));
    delete w;
}

// The first column of a trajectory row shows its colour dot; a verified trajectory whose chunks
// share a frame also gets the red triangle at the cell's left edge, an unverified one none.
TEST(QDotTracker3DWindow, OverlappingTrajectoriesAreMarkedWithARedTriangle)
{
    installQDotTrackerViews();
    TrackedImage image;
    for (int s = 0; s < 2; ++s) {
        image.tracker->spots[size_t(s)].segments.push_back(segmentT());
        image.tracker->spots[size_t(s)].segments[1].points.push_back(CoordT{12, 3, 2 + 5 * s, 0});
        image.tracker->spots[size_t(s)].overlap = 1;
    }
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    ASSERT_NE(w, nullptr);
    QTreeWidget* list = w->list();
    list->clearSelection();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    const QImage shot = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < 2; ++row) {
        const QRect cell = list->visualRect(list->model()->index(row, 0));
        ASSERT_FALSE(cell.isEmpty());
        const int spot = list->topLevelItem(row)->text(1).toInt() - 1;   // its label
        ASSERT_GE(spot, 0);
        const bool verified = image.tracker->spots[size_t(spot)].verified;
        const QRgb edge = shot.pixel(cell.x() + 3, cell.y() + cell.height() / 2);
        const bool red = qRed(edge) > 200 && qGreen(edge) < 60 && qBlue(edge) < 60;
        EXPECT_EQ(red, bool(verified)) << row;
        uint16_t rgb[3];
        qdotTrajectoryColour(*image.tracker, spot, rgb);
        const QRgb centre = shot.pixel(cell.center());
        EXPECT_NEAR(qRed(centre), rgb[0] >> 8, 2) << row;
        EXPECT_NEAR(qGreen(centre), rgb[1] >> 8, 2) << row;
        EXPECT_NEAR(qBlue(centre), rgb[2] >> 8, 2) << row;
    }
    delete w;
}

TEST(QDotTracker3DWindow, ClosingAsksAndOkEndsTheTracker)
{
    installQDotTrackerViews();
    TrackedImage image;
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    auto ask = qdotTracker3DConfirmClose();
    qdotTracker3DConfirmClose() = [] { return false; };
    w->close();
    EXPECT_TRUE(image.tracker);
    qdotTracker3DConfirmClose() = [] { return true; };
    w->close();
    qdotTracker3DConfirmClose() = ask;
    EXPECT_FALSE(image.tracker);
    EXPECT_EQ(qdotTracker3DOf(&image), nullptr);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(QDotTracker3DWindow, TheImageGoingClosesTheView)
{
    installQDotTrackerViews();
    QPointer<QDotTracker3DWindow> w;
    {
        TrackedImage image;
        w = openQDotTracker3D(&image);
        ASSERT_TRUE(w);
    }
    EXPECT_FALSE(w);
}

TEST(QDotTracker3DWindow, ArrowPointEntryMakesATrackerAndItsView)
{
    installQDotTrackerViews();
    QdotImage image(16, 16, 4, {}, 0);
    EXPECT_FALSE(qdotEditPointKey(&image, vec2<double>(20, 3)));   // outside the frame
    EXPECT_FALSE(image.tracker);
    ASSERT_TRUE(qdotEditPointKey(&image, vec2<double>(3, 5)));
    ASSERT_TRUE(image.tracker);
    ASSERT_EQ(image.tracker->spots.size(), 1u);
    QDotTracker3DWindow* w = qdotTracker3DOf(&image);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->list()->topLevelItemCount(), 1);
    image.setFrame(1, false);
    ASSERT_TRUE(qdotEditPointKey(&image, vec2<double>(4, 5)));
    EXPECT_EQ(image.tracker->spots[0].segments[0].points.size(), 2u);
    delete w;
}

// The first point entered makes the tracker and opens its 3-D view; the image window is brought
// to the front again, so the next arrow key enters the next point (it went to the new view).
TEST(QDotTracker3DWindow, TheFirstEnteredPointLeavesTheImageWindowInFront)
{
    installQDotTrackerViews();
    QdotImage image(16, 16, 4, {}, 0);
    QWidget imageWindow;
    imageWindow.setWindowTitle(QStringLiteral("image"));
    imageWindow.show();
    imageWindow.activateWindow();
    QElapsedTimer waited;
    waited.start();
    while (QApplication::activeWindow() != &imageWindow && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(QApplication::activeWindow(), &imageWindow);
    const auto saved = qdotImageWindowOf();
    qdotImageWindowOf() = [&](SeqImageOnDisk* of) -> QWidget* { return of == &image ? &imageWindow : nullptr; };
    ASSERT_TRUE(qdotEditPointKey(&image, vec2<double>(3, 5)));
    QDotTracker3DWindow* w = qdotTracker3DOf(&image);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible());
    // The window system's answers to the showing and the raising, in the order they came.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &imageWindow)
        << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
    qdotImageWindowOf() = saved;
    delete w;
}

TEST(QDotTracker3DWindow, TheImageMouseEditsTheTrajectories)
{
    installQDotTrackerViews();
    TrackedImage image;
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    // A click near trajectory 1 selects it in the view's list.
    EXPECT_TRUE(qdotEditMouse(&image, 0, vec2<double>(11.5, 10.2), 0.3));
    EXPECT_TRUE(qdotEditMouse(&image, 2, vec2<double>(11.5, 10.2), 0));
    EXPECT_EQ(image.tracker->view3d.currentSpot, 1);
    ASSERT_EQ(w->list()->selectedItems().size(), 1);
    // A lasso round trajectory 1 gathers it into a new verified trajectory shown alone.
    EXPECT_TRUE(qdotEditMouse(&image, 0, vec2<double>(8, 8), 0.3));
    for (vec2<double> p : {vec2<double>(13, 8), vec2<double>(13, 13), vec2<double>(8, 13)})
        EXPECT_TRUE(qdotEditMouse(&image, 1, p, 0));
    EXPECT_EQ(image.tracker->lasso.size(), 4u);
    EXPECT_TRUE(qdotEditMouse(&image, 2, vec2<double>(8, 13), 0));
    ASSERT_EQ(image.tracker->spots.size(), 2u);
    EXPECT_EQ(image.tracker->spots[1].verified, 1);
    EXPECT_TRUE(image.tracker->view3d.singleSpot);
    EXPECT_EQ(w->list()->topLevelItemCount(), 1);
    EXPECT_FALSE(static_cast<QCheckBox*>(w->control(1003))->isChecked());
    // Without a tracker the mouse is not taken; the view went with the tracker.
    QPointer<QDotTracker3DWindow> gone(w);
    image.tracker.reset();
    EXPECT_FALSE(gone);
    EXPECT_FALSE(qdotEditMouse(&image, 0, vec2<double>(1, 1), 0.3));
}

TEST(QDotTracker3DWindow, DisplayChoicesComeFromTheViewOrTheDrawer)
{
    installQDotTrackerViews();
    TrackedImage image;
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    EXPECT_TRUE(qdotImageOverlayOptions(&image).showImage);
    static_cast<QCheckBox*>(w->control(1006))->click();
    EXPECT_FALSE(image.tracker->view3d.showFramePlane);
    EXPECT_FALSE(qdotImageOverlayOptions(&image).showImage);
    image.tracker->view3d.currentSpot = 1;
    EXPECT_EQ(qdotImageOverlayOptions(&image).currentSpot, 1);
    // With synapse data the open drawer decides: its "show image" (on at first).
    image.tracker->hasSynapseData = true;
    QWidget imageWindow;
    QWidget* drawer = openQDotDrawer(&image, &imageWindow);
    ASSERT_NE(drawer, nullptr);
    EXPECT_TRUE(qdotImageOverlayOptions(&image).showImage);
    EXPECT_EQ(qdotImageOverlayOptions(&image).currentSpot, -1);
    drawer->findChild<QCheckBox*>(QStringLiteral("3"))->setChecked(false);
    EXPECT_FALSE(qdotImageOverlayOptions(&image).showImage);
    delete drawer;
    delete w;
}

TEST(QDotTracker3DWindow, ColourByDInRatioRendersLikeRawAndKeepsTheRatioMode)
{
    TrackedImage image;
    image.dispMode = 0;
    ASSERT_EQ(image.renderFrame(-1, nullptr), 0);
    const std::vector<uint32_t> raw(image.dispRgb32.data(), image.dispRgb32.data() + image.dispRgb32.count());
    image.dispMode = 3;
    image.tracker->view3d.colourByD = true;
    ASSERT_EQ(image.renderFrameForTracks(-1, nullptr), 0);
    EXPECT_EQ(image.dispMode, 3);
    const std::vector<uint32_t> shown(image.dispRgb32.data(), image.dispRgb32.data() + image.dispRgb32.count());
    EXPECT_EQ(shown, raw);
}

TEST(QDotTracker3DWindow, RowsDroppedOnTheEmptyAreaGoToTheGarbage)
{
    installQDotTrackerViews();
    TrackedImage image;
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    auto* list = static_cast<QDotDragList*>(w->list());
    list->resize(300, 400);
    list->topLevelItem(1)->setSelected(true);
    const QByteArray own = list->dragPayload();
    QMimeData mime;
    mime.setData(QStringLiteral("QDOTITEM"), own);
    const QPoint empty(5, list->viewport()->height() - 5);
    ASSERT_EQ(list->itemAt(empty), nullptr);
    QDragEnterEvent enter(empty, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    QDropEvent drop(QPointF(empty), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(image.tracker->garbageSpot, 1);
    // The garbage trajectory sorts after the others, by D too.
    for (int column : {1, 4}) {
        list->sortByColumn(column, Qt::AscendingOrder);
        ASSERT_EQ(list->topLevelItemCount(), 2);
        EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("garbage")) << column;
    }
    delete w;
}

TEST(QDotTracker3DWindow, HoverFindsTheSelectedPointOfTheFrameOnly)
{
    installQDotTrackerViews();
    TrackedImage image;
    image.tracker->view3d.currentSpot = 1;
    image.tracker->view3d.currentSegment = 0;
    image.tracker->view3d.currentPoint = 0;   // (10, 10) in frame 5
    image.currentFrame = 5;
    EXPECT_TRUE(qdotEditMouse(&image, 3, vec2<double>(10.4, 9.7), 0.5));
    EXPECT_FALSE(qdotEditMouse(&image, 3, vec2<double>(10.8, 10), 0.5));
    image.currentFrame = 6;
    EXPECT_FALSE(qdotEditMouse(&image, 3, vec2<double>(10, 10), 0.5));
}

TEST(QDotTracker3DWindow, ColourByDInRatioEditsTheRangeWithDecimals)
{
    TrackedImage image;
    image.dtype = 2;   // shown as 16-bit integers (the dialog only formats the range)
    image.dispMode = 3;
    image.curDispRecord->dispMin = 0.25;
    image.curDispRecord->dispMax = 1.5;
    EXPECT_EQ(image.displayPixelType(), image.dtype);
    auto shown = [&] {
        QString low;
        dispMinMaxDialogWith(image, [&](dialogT& d) -> int64_t {
            low = d.getString(7);
            return 2;   // Cancel
        });
        return low;
    };
    EXPECT_EQ(shown(), QStringLiteral("0"));
    image.tracker->view3d.colourByD = true;
    EXPECT_EQ(image.displayPixelType(), 6);
    EXPECT_TRUE(shown().startsWith(QStringLiteral("0.25"))) << shown().toStdString();
    image.dispMode = 0;
    EXPECT_EQ(image.displayPixelType(), image.dtype);
}

TEST(QDotTracker3DWindow, DoubleClickOnTheCurrentRowLetsItGo)
{
    installQDotTrackerViews();
    TrackedImage image;
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    ASSERT_NE(w, nullptr);
    QTreeWidget* list = w->list();
    list->resize(300, 400);
    QTreeWidgetItem* row = list->topLevelItem(1);
    // Away from the colour column, so no colour selector opens.
    const QPoint at = list->visualItemRect(row).center() + QPoint(list->columnWidth(0), 0);
    auto mouse = [&](QEvent::Type type) {
        QMouseEvent e(type, QPointF(at), list->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &e);
    };
    auto doubleClick = [&] {
        mouse(QEvent::MouseButtonPress);
        mouse(QEvent::MouseButtonRelease);
        mouse(QEvent::MouseButtonDblClick);
        mouse(QEvent::MouseButtonRelease);
    };
    // The first click makes the row current; the double-click that follows lets it go.
    doubleClick();
    EXPECT_EQ(image.tracker->view3d.currentSpot, -1);
    EXPECT_EQ(image.tracker->view3d.currentSegment, -1);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    // A double-click while another row is current makes this row the only selected one.
    list->topLevelItem(0)->setSelected(true);
    ASSERT_EQ(image.tracker->view3d.currentSpot, 0);
    mouse(QEvent::MouseButtonDblClick);
    mouse(QEvent::MouseButtonRelease);
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems().front(), row);
    EXPECT_EQ(image.tracker->view3d.currentSpot, 1);
    delete w;
}

// The view's camera as the record's 3-D view block carries it (the block at byte 94, the
// camera 60 bytes into it): a fresh tracker's view looks from the front; the wheel over a
// current trajectory zooms about it; the record written then holds that camera, and a tracker
// read back from the results element opens its view with it.
TEST(QDotTracker3DWindow, TheCameraTravelsInTheStoredRecord)
{
    installQDotTrackerViews();
    TrackedImage image;
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    ASSERT_NE(w, nullptr);
    QDotTracker3D* gl = qdotTracker3DObjectOf(&image);
    ASSERT_NE(gl, nullptr);
    EXPECT_EQ(w->gl(), gl);
    EXPECT_EQ(gl->viewMode, QDotTracker3D::kTrajectoryView);
    EXPECT_TRUE(gl->axes);
    // The camera is in micrometres: the 16 pixels (of 1 µm without a pixel size) span 0.8 units.
    const double mpu = gl->micronsPerUnit;
    EXPECT_DOUBLE_EQ(mpu, 16 / 0.8);
    EXPECT_FLOAT_EQ(gl->camera.eye[2], float(2.5 * mpu));
    EXPECT_DOUBLE_EQ(gl->camera.rotationX, -20.0);

    // Trajectory 1 current, one wheel step up: the eye and the look-at point move away from
    // the first point of its chunk by 1.1.
    w->list()->topLevelItem(1)->setSelected(true);
    ASSERT_EQ(image.tracker->view3d.currentSpot, 1);
    const std::array<double, 3> p = gl->scene().position(CoordT{10, 10, 5, 0});
    const float eye0[3] = {gl->camera.eye[0], gl->camera.eye[1], gl->camera.eye[2]};
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w->view(), &wheel);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(gl->camera.eye[k], mpu * p[size_t(k)] - (mpu * p[size_t(k)] - eye0[k]) * 1.1, 1e-4) << k;
    gl->camera.rotationY = 33.5;

    TrackerRecord record{};
    fillRecord(*image.tracker, record);
    auto f32 = [&](size_t at) { return loadField<float>(record.data() + at, !kHostLittle); };
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(f32(154 + 4 * size_t(k)), gl->camera.eye[k]) << k;
        EXPECT_FLOAT_EQ(f32(166 + 4 * size_t(k)), gl->camera.lookAt[k]) << k;
    }
    EXPECT_FLOAT_EQ(f32(178), 33.5f);
    EXPECT_FLOAT_EQ(f32(182), -20.0f);
    EXPECT_EQ(loadField<uint16_t>(record.data() + 94 + 34, !kHostLittle), 1000);

    // Stored with the image's results and read back into another image of the same frames.
    const std::vector<uint8_t> body = trackerElementBody(*image.tracker);
    TrackedImage again;
    std::unique_ptr<QDotTrackerT> read;
    ASSERT_EQ(readTrackerElement(&again, body.data(), body.size(), true, &read), 0);
    again.tracker = std::move(read);
    QDotTracker3DWindow* w2 = openQDotTracker3D(&again);
    ASSERT_NE(w2, nullptr);
    const QDotTracker3D* gl2 = w2->gl();
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(gl2->camera.eye[k], gl->camera.eye[k]) << k;
        EXPECT_FLOAT_EQ(gl2->camera.lookAt[k], gl->camera.lookAt[k]) << k;
    }
    EXPECT_DOUBLE_EQ(gl2->camera.rotationY, 33.5);
    EXPECT_DOUBLE_EQ(gl2->camera.rotationX, -20.0);
    EXPECT_EQ(gl2->viewMode, QDotTracker3D::kTrajectoryView);
    EXPECT_DOUBLE_EQ(gl2->micronsPerUnit, mpu);

    // A record whose steps are not valid (an empty block) leaves the front view.
    QDotTrackerT blank(&image);
    QDotTracker3D fresh(&image, &blank);
    EXPECT_FLOAT_EQ(fresh.camera.eye[2], float(2.5 * mpu));
    EXPECT_DOUBLE_EQ(fresh.camera.rotationY, 0.0);
    delete w2;
    delete w;
}

// The tracker holds its view object: a tracker made anew (another run) takes the old view and
// its window with it, and the new tracker's view starts from the camera the old one had.
TEST(QDotTracker3DWindow, ANewTrackerTakesTheCameraOfTheOldView)
{
    installQDotTrackerViews();
    TrackedImage image;
    QPointer<QDotTracker3DWindow> w = openQDotTracker3D(&image);
    ASSERT_TRUE(w);
    QDotTracker3D* gl = qdotTracker3DObjectOf(&image);
    gl->camera.eye[0] = 0.75f;
    gl->camera.rotationX = -5;
    // As the tracker dialog's run does: the settings of the tracker there go on to the next.
    TrackerRecord kept{};
    fillRecord(*image.tracker, kept);
    auto next = std::make_unique<QDotTrackerT>(&image);
    applyRecord(*next, kept, true);
    image.tracker = std::move(next);
    EXPECT_FALSE(w);
    EXPECT_EQ(qdotTracker3DOf(&image), nullptr);
    QDotTracker3DWindow* again = openQDotTracker3D(&image);
    ASSERT_NE(again, nullptr);
    EXPECT_FLOAT_EQ(again->gl()->camera.eye[0], 0.75f);
    EXPECT_DOUBLE_EQ(again->gl()->camera.rotationX, -5.0);
    delete again;
}

// Where a stored frame puts the view's window: only a frame the window fits into and whose
// top-left corner lies on a screen; anything else leaves the window's own placement.
TEST(QDotTracker3DWindow, AStoredFramePlacesTheWindowOnlyWhenUsable)
{
    const QList<QRect> screens{QRect(0, 0, 1280, 800), QRect(1280, 0, 1024, 768)};
    const QSize least(620, 320);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        rectT<double> frame;
        bool usable;
        QRect place;
    } cases[] = {
        {{40, 30, 700, 480}, true, QRect(40, 30, 700, 480)},
        {{1300, 10, 640, 400}, true, QRect(1300, 10, 640, 400)},    // the second screen
        {{740, 500, -700, -480}, true, QRect(40, 20, 700, 480)},    // normalised
        {{20, 20, 100, 100}, false, {}},                           // the default record's: too small
        {{40, 30, 619, 480}, false, {}},                           // one point narrower than the window
        {{-900, 30, 700, 480}, false, {}},                         // off every screen
        {{40, 900, 700, 480}, false, {}},
        {{nan, 30, 700, 480}, false, {}},
        {{40, 30, 700, nan}, false, {}},
        {{40, 30, 1e9, 480}, false, {}},
    };
    for (const Case& c : cases) {
        QRect place(1, 2, 3, 4);
        EXPECT_EQ(qdotUsableFrame(c.frame, least, screens, &place), c.usable)
            << c.frame.o.x << "," << c.frame.o.y << " " << c.frame.s.x << "x" << c.frame.s.y;
        if (c.usable) {
            EXPECT_EQ(place, c.place);
        }
    }

    // A view without a stored frame has the default record's 100 x 100: its window keeps its
    // own size.
    installQDotTrackerViews();
    TrackedImage image;
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->size(), QSize(800, 520));
    delete w;

    // The end of a tracking run opens the view at the frame it passes.
    TrackedImage tracked;
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    const rectT<double> frame(avail.x() + 15, avail.y() + 25, 820, 540);
    ASSERT_TRUE(seqTrackerFactories().qdotOpenView);
    seqTrackerFactories().qdotOpenView(&tracked, &frame);
    QDotTracker3DWindow* v = qdotTracker3DOf(&tracked);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->isVisible());
    EXPECT_EQ(v->geometry(), QRect(avail.x() + 15, avail.y() + 25, 820, 540));
    delete v;
}

// The camera travels in micrometres. A block stored by a view that kept it in scene units (it
// carries no region) opens with the view it was left with; a block stored now keeps its
// micrometres. Either way the scene is seen from the same place.
TEST(QDotTracker3DWindow, StoredCamerasOfEitherUnitOpenWithTheirView)
{
    TrackedImage image;
    image.pixelSizeUm = 0.25f;
    const double mpu = 0.25 * 16 / 0.8;   // the frame's 16 pixels span 0.8 units
    QDotTracker3D made(&image, image.tracker.get());
    EXPECT_DOUBLE_EQ(made.micronsPerUnit, mpu);
    EXPECT_EQ(made.region.s.x, 16);
    EXPECT_EQ(made.region.s.y, 16);

    const float eyeUnits[3] = {0.125f, -0.25f, 2.0f}, atUnits[3] = {0.0625f, 0.5f, -0.375f};
    made.camera.rotationY = 12;
    made.camera.rotationX = -33;
    const view3d::Mat4 seen = view3d::multiply(view3d::perspective(60.0, 1.0, 0.01, 50.0),
                                               view3d::sceneModelView(eyeUnits, atUnits, 1.0, 12, -33));
    auto sameView = [&](const QDotTracker3D& v) {
        const view3d::Mat4 m = v.mvp();
        for (size_t k = 0; k < m.size(); ++k)
            EXPECT_NEAR(m[k], seen[k], 1e-6) << k;
    };

    // As the former writer left it: the camera in scene units and no region.
    view3d::Record former{};
    for (int k = 0; k < 3; ++k) {
        made.camera.eye[k] = eyeUnits[k];
        made.camera.lookAt[k] = atUnits[k];
    }
    made.region = rectT<int>(0, 0, 0, 0);
    made.fillRecord(former.data());
    image.tracker->display.view3d = former;
    QDotTracker3D formerView(&image, image.tracker.get());
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(formerView.camera.eye[k], float(eyeUnits[k] * mpu)) << k;
        EXPECT_FLOAT_EQ(formerView.camera.lookAt[k], float(atUnits[k] * mpu)) << k;
    }
    sameView(formerView);

    // Stored now: micrometres and the region; read back unchanged.
    view3d::Record stored{};
    formerView.fillRecord(stored.data());
    EXPECT_EQ(view3d::readI32(stored.data(), 136, false), 16);
    EXPECT_FLOAT_EQ(view3d::readF32(stored.data(), 68, false), float(2.0 * mpu));
    image.tracker->display.view3d = stored;
    QDotTracker3D again(&image, image.tracker.get());
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(again.camera.eye[k], formerView.camera.eye[k]) << k;
        EXPECT_FLOAT_EQ(again.camera.lookAt[k], formerView.camera.lookAt[k]) << k;
    }
    sameView(again);
}

namespace {

void pressDelete(QDotTracker3DWindow* w, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, mods);
    QApplication::sendEvent(w, &key);
    // The application keeps the modifiers of the last key pressed as the keyboard's state,
    // which the menu's and a drop's discard read: a key without them leaves it clear again.
    if (mods != Qt::NoModifier) {
        QKeyEvent plain(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier);
        QApplication::sendEvent(w, &plain);
    }
}

QTreeWidgetItem* topRowNamed(QTreeWidget* list, const QString& name)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(1) == name)
            return list->topLevelItem(i);
    return nullptr;
}

} // namespace

// Regression: Delete on the garbage trajectory's row ran on a browser without its confirmation,
// so it never deleted the garbage and answered 256 without a word.
TEST(QDotTracker3DWindow, RegressionDeletingTheGarbageAsksFirst)
{
    installQDotTrackerViews();
    TrackedImage image;
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    w->list()->topLevelItem(1)->setSelected(true);
    pressDelete(w);   // trajectory 1 goes to the garbage
    ASSERT_EQ(image.tracker->garbageSpot, 1);
    ASSERT_EQ(image.tracker->spots.size(), 2u);
    auto ask = qdotTracker3DConfirmGarbageDiscard();
    int asked = 0;
    for (const bool yes : {false, true}) {
        qdotTracker3DConfirmGarbageDiscard() = [&asked, yes] {
            ++asked;
            return yes;
        };
        w->list()->clearSelection();
        QTreeWidgetItem* garbage = topRowNamed(w->list(), QStringLiteral("garbage"));
        ASSERT_NE(garbage, nullptr);
        garbage->setSelected(true);
        pressDelete(w);
        EXPECT_EQ(image.tracker->spots.size(), yes ? 1u : 2u);
        EXPECT_EQ(image.tracker->garbageSpot, yes ? -1 : 1);
    }
    qdotTracker3DConfirmGarbageDiscard() = ask;
    EXPECT_EQ(asked, 2);
    delete w;
}

// Regression: a refused garbage deletion after another chosen trajectory had gone into the
// garbage left the list as it was, naming a trajectory that was gone.
TEST(QDotTracker3DWindow, RegressionARefusedGarbageDeletionStillRefreshesTheList)
{
    installQDotTrackerViews();
    TrackedImage image;
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    w->list()->topLevelItem(1)->setSelected(true);
    pressDelete(w);   // trajectory 1 goes to the garbage, listed after trajectory 0
    ASSERT_EQ(image.tracker->garbageSpot, 1);
    // Trajectory 0's chunk split off: a trajectory listed after the garbage.
    w->list()->clearSelection();
    QTreeWidgetItem* first = topRowNamed(w->list(), QStringLiteral("1"));
    ASSERT_NE(first, nullptr);
    first->setExpanded(true);
    QApplication::processEvents();
    first = topRowNamed(w->list(), QStringLiteral("1"));
    ASSERT_NE(first, nullptr);
    ASSERT_GT(first->childCount(), 0);
    first->child(0)->setSelected(true);
    pressDelete(w, Qt::ShiftModifier);
    ASSERT_EQ(image.tracker->spots.size(), 2u);
    ASSERT_EQ(image.tracker->garbageSpot, 0);
    ASSERT_EQ(w->list()->topLevelItemCount(), 2);
    auto ask = qdotTracker3DConfirmGarbageDiscard();
    qdotTracker3DConfirmGarbageDiscard() = [] { return false; };
    w->list()->clearSelection();
    for (int i = 0; i < w->list()->topLevelItemCount(); ++i)
        w->list()->topLevelItem(i)->setSelected(true);
    pressDelete(w);
    qdotTracker3DConfirmGarbageDiscard() = ask;
    // The split-off trajectory went into the garbage before the refusal; the list shows that.
    ASSERT_EQ(image.tracker->spots.size(), 1u);
    EXPECT_EQ(image.tracker->garbageSpot, 0);
    EXPECT_EQ(w->list()->topLevelItemCount(), 1);
    EXPECT_NE(topRowNamed(w->list(), QStringLiteral("garbage")), nullptr);
    delete w;
}

TEST(QDotTracker3DWindow, ShiftDeleteSplitsAChunkIntoItsOwnTrajectory)
{
    installQDotTrackerViews();
    TrackedImage image;
    spotT& s = image.tracker->spots[0];
    segmentT later;
    for (int f = 10; f < 14; ++f)
        later.points.push_back(CoordT{5.0, 5.0, f, 0});
    s.segments.push_back(later);
    s.expanded = 1;
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    QTreeWidgetItem* first = w->list()->topLevelItem(0);
    ASSERT_EQ(first->childCount(), 2);   // its two chunks
    QTreeWidgetItem* chunk = first->child(1);
    chunk->setSelected(true);
    pressDelete(w, Qt::ShiftModifier);
    ASSERT_EQ(image.tracker->spots.size(), 3u);
    EXPECT_EQ(image.tracker->garbageSpot, -1);   // split off, not discarded
    EXPECT_EQ(image.tracker->spots[0].segments.size(), 1u);
    EXPECT_EQ(image.tracker->spots[2].segments.size(), 1u);
    delete w;
}

// Regression: the drawer listed only trajectories with a new-spot mark that nothing but tests
// set, so its list, runs and reports stayed empty in the program. The mark is the byte a pick
// sets: a click on a trajectory's points puts it in the drawer's list.
TEST(QDotTracker3DWindow, RegressionAClickedTrajectoryIsListedInTheDrawer)
{
    installQDotTrackerViews();
    TrackedImage image;
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    EXPECT_TRUE(qdotDrawerRows(*image.tracker).empty());
    EXPECT_TRUE(qdotEditMouse(&image, 0, vec2<double>(11.5, 10.2), 0.3));
    EXPECT_TRUE(qdotEditMouse(&image, 2, vec2<double>(11.5, 10.2), 0));
    const std::vector<QDotBrowserRow> rows = qdotDrawerRows(*image.tracker);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().spotOrdinal, 1);
    EXPECT_EQ(rows.front().segmentOrdinal, -1);
    for (const QDotBrowserRow& r : rows)
        EXPECT_EQ(r.spotOrdinal, 1);
    delete w;
}

TEST(QDotTracker3DWindow, SelectingAPointRowMakesItsFrameCurrent)
{
    installQDotTrackerViews();
    TrackedImage image;
    image.tracker->spots[1].expanded = 1;   // its chunk listed
    image.tracker->spots[1].segments[0].flags = 1;   // and the chunk's points
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    QTreeWidgetItem* spot = nullptr;
    for (int i = 0; i < w->list()->topLevelItemCount(); ++i)
        if (w->list()->topLevelItem(i)->childCount() > 0)
            spot = w->list()->topLevelItem(i);
    ASSERT_NE(spot, nullptr);
    // The deepest row under it is a point of trajectory 1 (frames 5 to 9).
    QTreeWidgetItem* row = spot;
    while (row->childCount() > 0)
        row = row->child(row->childCount() - 1);
    ASSERT_NE(row, spot);
    image.currentFrame = 0;
    w->list()->clearSelection();
    row->setSelected(true);
    QApplication::processEvents();
    EXPECT_GE(image.currentFrame, 5);
    EXPECT_LE(image.currentFrame, 9);
    delete w;
}

namespace {

// Runs the 3-D list's context menu, triggering item `pick` when enabled; answers the titles
// and whether each was enabled.
QStringList run3DListMenu(QDotTracker3DWindow* w, int pick, std::vector<bool>* enabled = nullptr)
{
    QStringList titles;
    auto saved = qdotTracker3DMenuRunner();
    qdotTracker3DMenuRunner() = [&](QMenu& menu) {
        for (QAction* a : menu.actions()) {
            titles << a->text();
            if (enabled)
                enabled->push_back(a->isEnabled());
            if (a->data().toInt() == pick && a->isEnabled())
                a->trigger();
        }
    };
    emit w->list()->customContextMenuRequested(QPoint(2, 2));
    qdotTracker3DMenuRunner() = saved;
    return titles;
}

} // namespace

TEST(QDotTracker3DWindow, TheListsContextMenuActsOnTheSelectedRows)
{
    installQDotTrackerViews();
    TrackedImage image;
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    std::vector<bool> enabled;
    // Nothing selected: the row commands are there but disabled.
    const QStringList titles = run3DListMenu(w, 1, &enabled);
    const bool openCv = openCvAvailable();
    EXPECT_EQ(titles, (QStringList{"Set to Verified", "Set to Unverified", "Delete", "MSD plot to Clipboard",
                                   openCv ? "Circular analysis" : "Circular analysis (OpenCV is needed)"}));
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, false, openCv}));
    EXPECT_EQ(image.tracker->spots[1].verified, 0);
    QTreeWidgetItem* unverified = topRowNamed(w->list(), QStringLiteral("2"));
    ASSERT_NE(unverified, nullptr);
    unverified->setSelected(true);
    run3DListMenu(w, 1);
    EXPECT_EQ(image.tracker->spots[1].verified, 1);
    w->list()->clearSelection();
    topRowNamed(w->list(), QStringLiteral("1"))->setSelected(true);
    run3DListMenu(w, 2);
    EXPECT_EQ(image.tracker->spots[0].verified, 0);
    // The MSD of the selected trajectory to the clipboard: 5 points, lags 0 to 4.
    QApplication::clipboard()->clear();
    run3DListMenu(w, 4);
    const QString msd = QApplication::clipboard()->text();
    EXPECT_TRUE(msd.startsWith(QStringLiteral("MSD of spot 1\n"))) << msd.toStdString();
    EXPECT_EQ(msd.count(QLatin1Char('\n')), 1 + 5) << msd.toStdString();
    // Delete moves it to the garbage, as the Delete key does.
    run3DListMenu(w, 3);
    EXPECT_EQ(image.tracker->garbageSpot, 1);
    ASSERT_NE(topRowNamed(w->list(), QStringLiteral("garbage")), nullptr);
    delete w;
}

// Regression: the arrow-key entry bounded the position by the unbinned frame, so on a binned
// image a position past the frame's right edge was taken as a point off the image. The
// position is in the frame's own pixels, where the clicks, the detections and the drawing place
// the points: a point entered there is drawn under the mouse.
TEST(QDotTracker3DWindow, RegressionArrowPointEntryOnABinnedImageStaysInTheFrame)
{
    installQDotTrackerViews();
    struct BinnedImage : SeqImageOnDisk {
        BinnedImage() { EXPECT_EQ(setupNewImage(vec2<int>(2, 2), 6, 16, 12, 1, 4, 1, nullptr, nullptr, 0), 0); }
    } image;
    ASSERT_EQ(std::abs(image.fullRect.s.x), 32);
    struct Case {
        vec2<double> at;
        bool taken;
    };
    for (const Case& k : {Case{{20, 3}, false}, Case{{7, 13}, false}, Case{{-0.5, 3}, false}, Case{{15.5, 11.5}, true},
                          Case{{7.5, 5.25}, true}})
        EXPECT_EQ(qdotEditPointKey(&image, k.at), k.taken) << k.at.x << ", " << k.at.y;
    ASSERT_TRUE(image.tracker);
    const std::vector<CoordT>& pts = image.tracker->spots.at(0).segments.at(0).points;
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_FLOAT_EQ(float(pts[1].x), 7.5f);
    EXPECT_FLOAT_EQ(float(pts[1].y), 5.25f);
    // Drawn over the whole frame at one view pixel per unbinned pixel, the point sits where
    // the mouse was: twice its frame position.
    QDotTracker3DWindow* w = qdotTracker3DOf(&image);
    ASSERT_NE(w, nullptr);
    bool found = false;
    for (const QDotOverlayItem& it :
         qdotOverlayItems(image, rectT<int>(0, 0, 32, 24), rectT<double>(0, 0, 32, 24), QDotOverlayOptions()))
        for (const vec2<double>& p : it.points)
            found = found || (std::fabs(p.x - 15.0) < 1e-6 && std::fabs(p.y - 10.5) < 1e-6);
    EXPECT_TRUE(found);
    delete w;
}

namespace {

// A tracked image whose trajectory 0 has a second chunk (frames 10-13) and is opened with both
// its chunks, each showing its points.
struct OpenChunksImage : TrackedImage {
    OpenChunksImage()
    {
        spotT& s = tracker->spots[0];
        segmentT later;
        for (int f = 10; f < 14; ++f)
            later.points.push_back(CoordT{5.0, 5.0, f, 0});
        s.segments.push_back(later);
        s.expanded = 1;
        for (segmentT& g : s.segments)
            g.flags = 1;
    }
};

} // namespace

// Regression: a double click in the colour column opened the colour selector from any row,
// though the colour is the trajectory's: only its own row opens it.
TEST(QDotTracker3DWindow, RegressionOnlyATrajectoryRowOpensTheColourSelector)
{
    installQDotTrackerViews();
    OpenChunksImage image;
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    QTreeWidgetItem* spot = topRowNamed(w->list(), QStringLiteral("1"));
    ASSERT_NE(spot, nullptr);
    ASSERT_EQ(spot->childCount(), 2);
    ASSERT_GT(spot->child(0)->childCount(), 0);
    QStringList shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&shown] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<QDialog*>(top); dlg && dlg->isVisible() && dlg->isModal()) {
                shown << dlg->objectName();
                dlg->reject();
            }
    });
    poll.start(10);
    struct Case {
        const char* row;
        QTreeWidgetItem* item;
        bool opens;
    } cases[] = {{"trajectory", spot, true}, {"chunk", spot->child(1), false}, {"point", spot->child(0)->child(0), false}};
    for (const Case& c : cases) {
        shown.clear();
        emit w->list()->itemDoubleClicked(c.item, 0);
        EXPECT_EQ(shown, c.opens ? QStringList{QStringLiteral("DialogQDTrackerColorSelector")} : QStringList())
            << c.row;
    }
    delete w;
}

// Regression: only the Delete key split chunks off while Shift was held; the menu's "Delete" and
// a drop onto the empty area sent them to the garbage whatever the keyboard said. Every way of
// discarding reads Shift.
TEST(QDotTracker3DWindow, RegressionShiftSplitsAChunkFromTheMenuAndADropToo)
{
    installQDotTrackerViews();
    auto saved = qdotTrajectoryListShiftHeld();
    enum Way { Key, Menu, Drop };
    struct Case {
        Way way;
        bool shift;
    } cases[] = {{Key, true}, {Menu, false}, {Menu, true}, {Drop, false}, {Drop, true}};
    for (const Case& c : cases) {
        OpenChunksImage image;
        const bool shift = c.shift;
        qdotTrajectoryListShiftHeld() = [shift] { return shift; };
        QDotTracker3DWindow* w = openQDotTracker3D(&image);
        auto* list = static_cast<QDotDragList*>(w->list());
        list->resize(300, 600);
        QTreeWidgetItem* spot = topRowNamed(list, QStringLiteral("1"));
        ASSERT_NE(spot, nullptr);
        spot->child(1)->setSelected(true);   // the chunk of frames 10-13
        if (c.way == Key) {
            pressDelete(w, c.shift ? Qt::ShiftModifier : Qt::NoModifier);
        } else if (c.way == Menu) {
            run3DListMenu(w, 3);
        } else {
            QMimeData mime;
            mime.setData(QStringLiteral("QDOTITEM"), list->dragPayload());
            const QPoint empty(5, list->viewport()->height() - 5);
            ASSERT_EQ(list->itemAt(empty), nullptr);
            QDragEnterEvent enter(empty, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &enter);
            QDropEvent drop(QPointF(empty), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &drop);
            EXPECT_TRUE(drop.isAccepted()) << c.way << c.shift;
        }
        const QDotTrackerT& t = *image.tracker;
        ASSERT_EQ(t.spots.size(), 3u) << c.way << c.shift;
        EXPECT_EQ(t.spots[0].segments.size(), 1u) << c.way << c.shift;
        // Split off: a trajectory of its own; else the garbage trajectory holds it.
        EXPECT_EQ(t.garbageSpot, c.shift ? -1 : 2) << c.way << c.shift;
        ASSERT_EQ(t.spots[2].segments.size(), 1u);
        EXPECT_EQ(t.spots[2].segments[0].points.front().frame, 10);
        delete w;
    }
    qdotTrajectoryListShiftHeld() = saved;
}

// Both trajectory lists show their rows in the 9-point control font under a 14-point header.
TEST(QDotTracker3DWindow, TheTrajectoryListTakesTheSmallFontAndHeader)
{
    installQDotTrackerViews();
    TrackedImage image;
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    EXPECT_EQ(w->list()->font().pointSize(), 9);
    EXPECT_EQ(w->list()->header()->height(), 14);
    EXPECT_EQ(w->list()->header()->font().pointSize(), 9);
    QWidget* d = openQDotDrawer(&image, nullptr);
    ASSERT_NE(d, nullptr);
    auto* drawerList = d->findChild<QTreeWidget*>(QStringLiteral("1"));
    ASSERT_NE(drawerList, nullptr);
    EXPECT_EQ(drawerList->font().pointSize(), 9);
    EXPECT_EQ(drawerList->header()->height(), 14);
    d->close();
    delete w;
}

// Regression: a rebuild reselected the chunk row of a selected point, so "Set to Verified" on
// a point row left its chunk selected. The remembered trajectory, chunk and point select the
// same row again.
TEST(QDotTracker3DWindow, RegressionSetToVerifiedKeepsThePointRowSelected)
{
    installQDotTrackerViews();
    OpenChunksImage image;
    image.tracker->spots[0].verified = 0;
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    QTreeWidgetItem* spot = topRowNamed(w->list(), QStringLiteral("1"));
    ASSERT_NE(spot, nullptr);
    QTreeWidgetItem* point = spot->child(1)->child(2);   // frame 12
    ASSERT_NE(point, nullptr);
    const QString label = point->text(1);
    point->setSelected(true);
    ASSERT_EQ(image.tracker->view3d.currentPoint, 2);
    run3DListMenu(w, 1);
    EXPECT_EQ(image.tracker->spots[0].verified, 1);
    const QList<QTreeWidgetItem*> sel = w->list()->selectedItems();
    ASSERT_EQ(sel.size(), 1);
    ASSERT_NE(sel.front()->parent(), nullptr);
    ASSERT_NE(sel.front()->parent()->parent(), nullptr);   // a point row, not its chunk
    EXPECT_EQ(sel.front()->text(1), label);
    EXPECT_EQ(image.tracker->view3d.currentSegment, 1);
    EXPECT_EQ(image.tracker->view3d.currentPoint, 2);
    delete w;
}

TEST(QDotTracker3DWindow, TrackLabelsAreInGenevaNinePoints)
{
    const QFont fallback(QStringLiteral("Noto Sans"), 13);
    const QFont f = qdotTrackLabelFont(fallback);
    EXPECT_EQ(f.pointSizeF(), 9.0);
    const QString geneva = installedFontFamily(QStringLiteral("Geneva"));
    EXPECT_EQ(f.family(), geneva.isEmpty() ? fallback.family() : geneva);
}

// Regression: opening a closed trajectory row of the 3-D list only marked it open: its chunks
// came with the next rebuild, and a chunk row, without a disclosure mark, never showed its
// points. Opening a row lists its children at once, and the rows stay open across rebuilds.
TEST(QDotTracker3DWindow, RegressionOpeningARowListsItsChunksAndPoints)
{
    installQDotTrackerViews();
    TrackedImage image;
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    auto spotRow = [&] { return topRowNamed(w->list(), QStringLiteral("2")); };
    ASSERT_NE(spotRow(), nullptr);
    ASSERT_EQ(spotRow()->childCount(), 0);
    spotRow()->setExpanded(true);
    QApplication::processEvents();
    ASSERT_EQ(spotRow()->childCount(), 1);   // its one chunk
    EXPECT_TRUE(spotRow()->isExpanded());
    EXPECT_EQ(spotRow()->child(0)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    spotRow()->child(0)->setExpanded(true);
    QApplication::processEvents();
    ASSERT_EQ(spotRow()->childCount(), 1);
    EXPECT_EQ(spotRow()->child(0)->childCount(), 5);   // frames 5 to 9
    EXPECT_TRUE(spotRow()->child(0)->isExpanded());
    EXPECT_EQ(image.tracker->spots[1].expanded, 1);
    EXPECT_EQ(image.tracker->spots[1].segments[0].flags, 1);
    delete w;
}

// Regression: the view placed the trajectories by the image's unbinned frame while their points
// are in the frame's own (binned) pixels and the frame plane spans the whole scene, so on a
// binned image every ball stood at 1/binning of its place, and clicks went to those places.
TEST(QDotTracker3DWindow, RegressionBallsOfABinnedImageLieOverTheirPixels)
{
    installQDotTrackerViews();
    struct Case {
        vec2<int> binning;
    };
    for (const Case& k : {Case{{1, 1}}, Case{{2, 2}}, Case{{4, 2}}}) {
        // A 16 x 12 frame of the image's own pixels, whatever its binning.
        struct Image : SeqImageOnDisk {
            explicit Image(vec2<int> bin) { EXPECT_EQ(setupNewImage(bin, 6, 16, 12, 1, 4, 1, nullptr, nullptr, 0), 0); }
        } image(k.binning);
        ASSERT_EQ(std::abs(image.fullRect.s.x), 16 * k.binning.x);
        image.tracker = std::make_unique<QDotTrackerT>(&image);
        spotT sp;
        sp.segments.resize(1);
        // The frame's last pixel, then its first.
        sp.segments[0].points = {CoordT{15.5, 11.5, 1, 0}, CoordT{0.5, 0.5, 2, 0}};
        image.tracker->spots.push_back(sp);
        QDotTracker3DWindow* w = openQDotTracker3D(&image);
        ASSERT_NE(w, nullptr);
        const QDot3DScene sc = w->gl()->scene();
        // The frame plane: the longer side (16 pixels) spans 0.8 units centred on x = 0, the rows
        // run down from 6 pixels above y = 0, so a pixel is 0.05 units whatever the binning.
        // n(15.5 + 0.5) = 16 and n(11.5 + 0.5) = 12: the far corner; n(1) = 1 for the first.
        const std::array<double, 3> last = sc.position(sp.segments[0].points[0]);
        const std::array<double, 3> first = sc.position(sp.segments[0].points[1]);
        EXPECT_NEAR(last[0], 0.4, 1e-12) << k.binning.x;
        EXPECT_NEAR(last[1], -0.3, 1e-12) << k.binning.y;
        EXPECT_NEAR(first[0], -0.35, 1e-12) << k.binning.x;
        EXPECT_NEAR(first[1], 0.25, 1e-12) << k.binning.y;
        // Balls of 1.5 half pixels.
        EXPECT_NEAR(sc.radius(false), 0.0375, 1e-12) << k.binning.x;
        // A click where the frame plane shows the last pixel's corner, at frame 1's depth, picks
        // the chunk.
        const view3d::Mat4 m = w->gl()->mvp();
        const std::array<double, 3> at = view3d::transformPoint(m, 0.4, -0.3, sc.depth(1));
        const double vw = 400, vh = 400;
        const auto [spot, chunk] =
            qdot3DPick(*image.tracker, sc, m, (at[0] + 1) / 2 * vw, (at[1] + 1) / 2 * vh, vw, vh);
        EXPECT_EQ(spot, 0) << k.binning.x;
        EXPECT_EQ(chunk, 0) << k.binning.x;
        delete w;
    }
}

// Tracker results read from an image's file show their 3-D view, as a run's do: once the reading
// is over (not from inside it), with a row for each trajectory read. An image gone before then,
// or one whose tracker was replaced meanwhile, gets no view from that reading.
TEST(QDotTracker3DWindow, ReadResultsShowTheirViewOnceTheReadingIsOver)
{
    installQDotTrackerViews();
    ASSERT_TRUE(SeqImage::hooks().readTrackerResults);
    TrackedImage source;
    const std::vector<uint8_t> body = trackerElementBody(*source.tracker);
    auto settle = [](const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    };

    QdotImage opened(16, 16, 20, {}, 0);
    ASSERT_EQ(SeqImage::hooks().readTrackerResults(&opened, body.data(), body.size(), kHostLittle), 0);
    ASSERT_TRUE(opened.tracker);
    ASSERT_EQ(opened.tracker->spots.size(), 2u);
    EXPECT_EQ(qdotTracker3DOf(&opened), nullptr);
    settle([&] { return qdotTracker3DOf(&opened) != nullptr; });
    QDotTracker3DWindow* w = qdotTracker3DOf(&opened);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->list()->topLevelItemCount(), 2);

    // The image's tracker replaced before the queue ran: the stale reading opens nothing.
    QdotImage replaced(16, 16, 20, {}, 0);
    ASSERT_EQ(SeqImage::hooks().readTrackerResults(&replaced, body.data(), body.size(), kHostLittle), 0);
    replaced.tracker = std::make_unique<QDotTrackerT>(&replaced);
    {
        auto gone = std::make_unique<QdotImage>(16, 16, 20, std::vector<QdotSpotAt>{}, 0);
        ASSERT_EQ(SeqImage::hooks().readTrackerResults(gone.get(), body.data(), body.size(), kHostLittle), 0);
    }
    // A later call on the queue marks when the earlier ones have run.
    bool ran = false;
    dispatch_async(dispatch_get_main_queue(), [&ran] { ran = true; });
    settle([&] { return ran; });
    ASSERT_TRUE(ran);
    EXPECT_EQ(qdotTracker3DOf(&replaced), nullptr);
    delete w;
}

// Regression: the garbage trajectory sorted last only while a column sorted upwards; a second
// click on a column's header put it first. It goes under the other trajectories by every column
// in either direction.
TEST(QDotTracker3DWindow, RegressionTheGarbageSortsLastInEitherDirection)
{
    installQDotTrackerViews();
    TrackedImage image;
    QDotTrackerT& t = *image.tracker;
    spotT third;
    third.segments.resize(1);
    for (int f = 0; f < 3; ++f)
        third.segments[0].points.push_back(CoordT{12, 4, 12 + f, 0});
    t.spots.push_back(third);
    t.spots[0].D = 0.1f;
    t.spots[1].D = 0.2f;
    t.spots[2].D = 0.3f;
    t.garbageSpot = 1;   // listed between the two others whichever way a column runs
    QDotTracker3DWindow* w = openQDotTracker3D(&image);
    ASSERT_NE(w, nullptr);
    QTreeWidget* list = w->list();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    for (int column = 1; column < list->columnCount(); ++column)
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            list->sortByColumn(column, order);
            EXPECT_EQ(list->topLevelItem(2)->text(1), QStringLiteral("garbage")) << column << " " << order;
            EXPECT_NE(list->topLevelItem(0)->text(1), list->topLevelItem(1)->text(1));
        }
    // Away from the garbage the direction still counts: by label, 3 over 1 downwards.
    list->sortByColumn(1, Qt::DescendingOrder);
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("3"));
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("1"));
    delete w;
}
