// The quantum-dot tracker as a user reaches it in the started program: a TIFF time-lapse
// sample opened, "QDot tracker..." chosen in its option menu, the dialog answered; the
// tracker's entry hooks installed for the image file.
#include "tests/app/startup/startedProgram.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "app/qvrn_cocoa.h"
#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqTrackerTool.h"
#include "sequence/core/view/BioImageView.h"
#include "tests/support/eventWait.h"
#include "tracking/view/QDotDrawerWindow.h"
#include "tracking/view/QDotTracker3DWindow.h"
#include "platform/gui/EventNS.h"
#include "platform/gui/WindowNS.h"
#include "platform/gui/ApplicationNS.h"
#include "app/model/OpenOneFile.h"
#include "core/fileT.h"
#include "ephys/data/PacketLocation.h"
#include "image/formats/NativeImageFile.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QSpinBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QCursor>
#include <QTreeWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QWheelEvent>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Answers the tracker dialog once it shows: sets the threshold, then accepts or rejects.
void answerQdotDialog(bool accept, double threshold, int* shown)
{
    auto* poll = new QTimer(qApp);  // freed at exit if the test ends before its last tick
    QObject::connect(poll, &QTimer::timeout, poll, [poll, accept, threshold, shown] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QDialog*>(top);
            if (!d || !d->isVisible() || d->objectName() != QStringLiteral("DialogQdotTracker"))
                continue;
            ++*shown;
            if (auto* k = d->findChild<QDoubleSpinBox*>(QStringLiteral("10")))
                k->setValue(threshold);
            accept ? d->accept() : d->reject();
            poll->stop();
            poll->deleteLater();
            return;
        }
    });
    poll->start(20);
}

// Answers the TIFF read options of the hyperstack: the pages as one time-lapse sequence, OK.
void answerTiffOptions()
{
    auto* poll = new QTimer(qApp);  // freed at exit if the test ends before its last tick
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible() || top->windowTitle() != QStringLiteral("TIFF read options"))
                continue;
            for (QRadioButton* r : top->findChildren<QRadioButton*>())
                if (r->text() == QStringLiteral("Time lapse"))
                    r->click();
            for (QCheckBox* c : top->findChildren<QCheckBox*>())
                if (c->text() == QStringLiteral("Open the pages as one sequence") && !c->isChecked())
                    c->click();
            for (QPushButton* b : top->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("OK")) {
                    b->click();
                    poll->stop();
                    poll->deleteLater();
                    return;
                }
        }
    });
    poll->start(20);
}

// Validated as the menu is when it opens: the item's enabled state otherwise stays as the last
// validation left it, perhaps for another image without the frames the tracker needs, and a
// disabled item ignores its trigger.
QAction* qdotItem() { return startedProgram::validatedMenuItem(QStringLiteral("QDot tracker...")); }

} // namespace

TEST(QdotTrackerStartUp, theOptionMenuItemRunsTheDialogAndCancelKeepsTheResults)
{
    startedProgram::delegate();
    ASSERT_TRUE(bool(seqTrackerFactories().qdotTrackerDialog));
    ASSERT_TRUE(bool(seqTrackerFactories().drawQdotTracks));
    ASSERT_TRUE(bool(SeqImage::hooks().trackerResults));
    ASSERT_TRUE(bool(SeqImage::hooks().readTrackerResults));

    const QString path = QString::fromUtf8(QV_SAMPLES_DIR) + "/tiff/ijtiff_32x32x6x12-IJ-LUT_hyperstack.tif";
    answerTiffOptions();
    startedProgram::delegate().applicationOpenFile(path);
    SeqImageOnDisk* image = ImageDocumentList::shared().last();
    ASSERT_NE(image, nullptr);
    ASSERT_GE(image->frameCount, 2) << image->chanN << " channels, " << image->zCount << " planes";
    ASSERT_TRUE(waitForEvents([] { return qdotItem() != nullptr; }, 5000));
    QAction* item = qdotItem();
    ASSERT_NE(item, nullptr);

    int shown = 0;
    answerQdotDialog(true, 2.0, &shown);
    item->trigger();
    ASSERT_TRUE(waitForEvents([&] { return shown == 1 && image->tracker != nullptr; }, 10000));
    EXPECT_EQ(image->qdotPreview, nullptr);
    EXPECT_FLOAT_EQ(image->tracker->params.threshold, 2.0f);
    const QDotTrackerT* first = image->tracker.get();
    const size_t found = first->spots.size();
    std::vector<uint8_t> body;
    EXPECT_TRUE(SeqImage::hooks().trackerResults(image, &body));
    EXPECT_GT(body.size(), 12u + 968u);

    // Cancel: the image keeps its tracker and trajectories.
    answerQdotDialog(false, 9.0, &shown);
    qdotItem()->trigger();
    ASSERT_TRUE(waitForEvents([&] { return shown == 2; }, 10000));
    EXPECT_EQ(image->tracker.get(), first);
    EXPECT_EQ(image->tracker->spots.size(), found);

    // The image's context menu offers the drawing options while it has a tracker.
    BioImageWindow* w = BioImageWindow::windowFor(image);
    ASSERT_NE(w, nullptr);
    BioImageView* view = w->imageView();
    ASSERT_NE(view, nullptr);
    bool offered = false;
    w->roiContextMenuRunner = [&](QMenu& menu) {
        for (QAction* a : menu.actions())
            if (a->text() == QStringLiteral("particle tracking options...")) {
                offered = true;
                auto* poll = new QTimer(qApp);  // freed at exit if the test ends before its last tick
                QObject::connect(poll, &QTimer::timeout, poll, [poll] {
                    for (QWidget* top : QApplication::topLevelWidgets()) {
                        auto* d = qobject_cast<QDialog*>(top);
                        if (!d || !d->isVisible() || d->objectName() != QStringLiteral("DialogQdotTrackerOptions"))
                            continue;
                        d->findChild<QCheckBox*>(QStringLiteral("10"))->setChecked(true);
                        d->findChild<QSpinBox*>(QStringLiteral("11"))->setValue(5);
                        d->accept();
                        poll->stop();
                        poll->deleteLater();
                        return;
                    }
                });
                poll->start(20);
                a->trigger();
            }
    };
    const QPoint at(4, 4);
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &e);
    w->roiContextMenuRunner = nullptr;
    EXPECT_TRUE(offered);
    EXPECT_TRUE(image->showTails);
    EXPECT_EQ(image->tailFrames, 5);

    // The run opened the 3-D trajectory view; the image's menu no longer stands in for it.
    QDotTracker3DWindow* view3d = qdotTracker3DOf(image);
    ASSERT_NE(view3d, nullptr);
    EXPECT_TRUE(view3d->isVisible());
    EXPECT_EQ(view3d->windowTitle(), QStringLiteral("Qdot3D"));
    // The image's Window submenu lists it.
    bool listed = false;
    for (const auto& [title, widget] : w->windowMenuWindows())
        listed = listed || (title == QStringLiteral("Qdot3D") && widget == view3d);
    EXPECT_TRUE(listed);
    bool standIn = false;
    w->roiContextMenuRunner = [&](QMenu& menu) {
        for (QAction* a : menu.actions())
            standIn = standIn || a->text() == QStringLiteral("2-D trajectory drawer") ||
                      a->text() == QStringLiteral("synapse image...");
    };
    QContextMenuEvent again(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &again);
    w->roiContextMenuRunner = nullptr;
    EXPECT_FALSE(standIn);

    // With point entry (tool-panel switch 110) on, the right arrow adds the mouse position: the
    // first press makes a trajectory of one point, the next (a frame later) extends its chunk.
    auto* entry = qobject_cast<QCheckBox*>(w->toolControl(110));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isVisibleTo(w->window()));
    // A viewport point over the middle of the frame.
    QPoint press(-1, -1);
    for (int y = 0; y < view->viewport()->height() && press.x() < 0; ++y)
        for (int x = 0; x < view->viewport()->width(); ++x) {
            const vec2<double> p = view->viewPosToPixel(vec2<double>(x, y));
            if (std::fabs(p.x - image->fullRect.s.x / 2.0) < 1 && std::fabs(p.y - image->fullRect.s.y / 2.0) < 1) {
                press = QPoint(x, y);
                break;
            }
        }
    ASSERT_GE(press.x(), 0);
    const vec2<double> pixel = view->viewPosToPixel(vec2<double>(press.x(), press.y()));
    QCursor::setPos(view->viewport()->mapToGlobal(press));
    if (view->viewport()->mapFromGlobal(QCursor::pos()) != press)
        GTEST_SKIP() << "the platform does not move the pointer";
    image->tracker->view3d.currentSpot = image->tracker->view3d.currentSegment = -1;
    const size_t spotsBefore = image->tracker->spots.size();
    EventNS key;
    key.type = EventTypeNS::KeyDown;
    key.characters = key.charactersIgnoringModifiers = QString(QChar(char16_t(63235)));
    w->keyDown(key);   // no effect with the switch off
    EXPECT_EQ(image->tracker->spots.size(), spotsBefore);
    entry->setChecked(true);
    image->setFrame(0, true);
    w->keyDown(key);
    ASSERT_EQ(image->tracker->spots.size(), spotsBefore + 1);
    const int64_t made = int64_t(spotsBefore);
    image->setFrame(1, true);
    w->keyDown(key);
    ASSERT_EQ(image->tracker->spots[size_t(made)].segments.size(), 1u);
    EXPECT_EQ(image->tracker->spots[size_t(made)].segments[0].points.size(), 2u);
    EXPECT_NEAR(image->tracker->spots[size_t(made)].segments[0].points[0].x, pixel.x, 1e-3);
    entry->setChecked(false);

    // A click on that point in the image selects its trajectory in the 3-D view's list.
    image->tracker->view3d.currentSpot = -1;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, press);
    EXPECT_EQ(image->tracker->view3d.currentSpot, made);
    EXPECT_FALSE(view3d->list()->selectedItems().isEmpty());
    // A double-click on that current row (away from the colour column) lets it go.
    {
        QTreeWidget* list = view3d->list();
        QTreeWidgetItem* row = list->selectedItems().front();
        list->scrollToItem(row);
        const QRect cell = list->visualItemRect(row);
        const QPoint at(list->columnViewportPosition(1) + 2, cell.center().y());
        // As the system delivers it: a click, then the double-click event and its release.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(image->tracker->view3d.currentSpot, -1);
        EXPECT_TRUE(list->selectedItems().isEmpty());
    }

    // The 3-D view's synapse-image button loads the synapse image and opens the 2-D drawer
    // beside the image window.
    auto chooser = qdotSynapseImageChooser();
    ASSERT_TRUE(bool(chooser));
    qdotSynapseImageChooser() = [](SeqImageOnDisk*, matT<int>* mask) -> statusT {
        if (const statusT st = mask->setShape(32, 32); st != 0)
            return st;
        std::fill(mask->data(), mask->data() + 32 * 32, 0);
        mask->data()[5 * 32 + 5] = 1;
        return 0;
    };
    static_cast<QPushButton*>(view3d->control(1002))->click();
    qdotSynapseImageChooser() = chooser;
    QWidget* drawer = qdotDrawerOf(image);
    ASSERT_NE(drawer, nullptr);
    EXPECT_TRUE(drawer->isVisible());
    EXPECT_EQ(drawer->objectName(), QStringLiteral("DialogQdotTracker2D"));
    const QRect f = view->window()->frameGeometry();
    // Beside the window, where the drawer's own rule puts it (the placement rule leaves it there).
    EXPECT_EQ(drawer->pos(), QPoint(f.x() + f.width() + 1, f.y()));
    EXPECT_TRUE(view3d->control(1007)->isEnabled());

    // The wheel over the view zooms about the current trajectory; saving the image stores that
    // camera with the results, and the image opened again shows its view with it.
    view3d->list()->clearSelection();
    view3d->list()->topLevelItem(0)->setSelected(true);
    ASSERT_GE(image->tracker->view3d.currentSpot, 0);
    QDotTracker3D* gl = view3d->gl();
    const view3d::View3DCamera before = gl->camera;
    QWheelEvent wheel(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view3d->view(), &wheel);
    const view3d::View3DCamera zoomed = gl->camera;
    EXPECT_NE(zoomed.eye[2], before.eye[2]);
    // Moved and resized by the user, the view's window is stored with the results too.
    const QRect avail = view3d->screen()->availableGeometry();
    const QSize least = view3d->minimumSize().expandedTo(view3d->minimumSizeHint());
    const QRect placed(avail.x() + 37, avail.y() + 23, least.width() + 31, least.height() + 17);
    view3d->setGeometry(placed);
    ASSERT_EQ(view3d->geometry(), placed);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString stored = dir.filePath(QStringLiteral("tracked.dts"));
    fileT file;
    file.setURL(QUrl::fromLocalFile(stored));
    ASSERT_EQ(appendNativeImagePacket(image, file), 0);
    PacketLocation where(QUrl::fromLocalFile(stored), 0);
    ASSERT_EQ(OpenOneFile(&where, nullptr, false, false, nullptr, nullptr, false), 0);
    SeqImageOnDisk* back = ImageDocumentList::shared().last();
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back, image);
    ASSERT_TRUE(back->tracker);
    EXPECT_EQ(back->tracker->spots.size(), image->tracker->spots.size());
    // Stepping to another frame shows the trajectories in their view.
    back->setFrame(1, true);
    QDotTracker3DWindow* view3dBack = qdotTracker3DOf(back);
    ASSERT_NE(view3dBack, nullptr);
    ASSERT_NE(view3dBack, view3d);
    const view3d::View3DCamera& reopened = view3dBack->gl()->camera;
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(reopened.eye[k], zoomed.eye[k]) << k;
        EXPECT_FLOAT_EQ(reopened.lookAt[k], zoomed.lookAt[k]) << k;
    }
    EXPECT_DOUBLE_EQ(reopened.rotationY, zoomed.rotationY);
    EXPECT_DOUBLE_EQ(reopened.rotationX, zoomed.rotationX);
    // The reopened view's window stands where the stored one was, at its size (a stored frame it
    // can use is where it opens, whatever else is up).
    EXPECT_EQ(view3dBack->geometry(), placed);
    ImageDocumentList::shared().close(back);
    ImageDocumentList::shared().close(image);
}

namespace {

// The image's entry in the program's Window menu as it is shown: its submenu's titles after the
// submenu was shown too (no submenu: empty); false when the image is not listed.
bool qdotWindowMenuEntry(BioImageWindow* w, bool* hasSubmenu, QStringList* subTitles)
{
    QMenu* windowMenu = nullptr;
    if (QMenu* bar = ApplicationNS::shared()->mainMenu())
        for (QAction* a : bar->actions())
            if (a->menu() && a->text() == QStringLiteral("Window"))
                windowMenu = a->menu();
    if (!windowMenu)
        return false;
    emit windowMenu->aboutToShow();
    subTitles->clear();
    for (QAction* a : windowMenu->actions()) {
        if (a->text() != w->window()->title())
            continue;
        *hasSubmenu = a->menu() != nullptr;
        if (QMenu* sub = a->menu()) {
            emit sub->aboutToShow();
            for (QAction* s : sub->actions())
                subTitles->push_back(s->text());
        }
        return true;
    }
    return false;
}

} // namespace

TEST(QdotTrackerStartUp, theOpenTrajectoryViewPutsTheImageInUseAndItsWindowEntryOpensASubmenu)
{
    startedProgram::delegate();
    // What the image asks of the windows, each installed by the start-up.
    ASSERT_TRUE(bool(seqTrackerFactories().qdotViewOpen));
    ASSERT_TRUE(bool(seqTrackerFactories().qdotViewFrame));
    ASSERT_TRUE(bool(SeqImage::hooks().plotWindowsOpen));
    ASSERT_TRUE(bool(SeqImage::hooks().viewWindowsOpen));
    ASSERT_TRUE(bool(SeqImageOffline::hasOpenWindow()));
    const QString path = QString::fromUtf8(QV_SAMPLES_DIR) + "/tiff/ijtiff_32x32x6x12-IJ-LUT_hyperstack.tif";
    answerTiffOptions();
    startedProgram::delegate().applicationOpenFile(path);
    SeqImageOnDisk* image = ImageDocumentList::shared().last();
    ASSERT_NE(image, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(image);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitForEvents([] { return qdotItem() != nullptr; }, 5000));

    struct Seen {
        bool inUse, dependentsOpen, listed, hasSubmenu;
        QStringList subTitles;
    };
    auto look = [&] {
        Seen s{};
        s.inUse = image->isActive(&s.dependentsOpen);
        s.listed = qdotWindowMenuEntry(w, &s.hasSubmenu, &s.subTitles);
        return s;
    };

    // Freshly opened: nothing depends on it; a plain entry.
    Seen before = look();
    EXPECT_FALSE(before.inUse);
    EXPECT_FALSE(before.dependentsOpen);
    ASSERT_TRUE(before.listed);
    EXPECT_FALSE(before.hasSubmenu);

    // A tracking run opens the 3-D trajectory view: in use, its entry a submenu reaching the view.
    int shown = 0;
    answerQdotDialog(true, 2.0, &shown);
    qdotItem()->trigger();
    ASSERT_TRUE(waitForEvents([&] { return shown == 1 && image->tracker && qdotTracker3DOf(image); }, 10000));
    QDotTracker3DWindow* view3d = qdotTracker3DOf(image);
    ASSERT_TRUE(waitForEvents([&] { return view3d->isVisible(); }, 5000));
    Seen open = look();
    EXPECT_TRUE(open.inUse);
    EXPECT_TRUE(open.dependentsOpen);
    ASSERT_TRUE(open.listed);
    EXPECT_TRUE(open.hasSubmenu);
    EXPECT_TRUE(open.subTitles.contains(QStringLiteral("Qdot3D"))) << open.subTitles.join(", ").toStdString();

    // Hidden, the view is not listed: the results keep the image in use, the entry is plain.
    view3d->hide();
    Seen hidden = look();
    EXPECT_TRUE(hidden.inUse);
    EXPECT_FALSE(hidden.dependentsOpen);
    EXPECT_FALSE(hidden.hasSubmenu);
    view3d->show();

    // Closing the view (its question answered Ok) ends the tracker: nothing depends on the image.
    auto confirm = qdotTracker3DConfirmClose();
    qdotTracker3DConfirmClose() = [] { return true; };
    view3d->close();
    qdotTracker3DConfirmClose() = confirm;
    ASSERT_TRUE(waitForEvents([&] { return qdotTracker3DOf(image) == nullptr && !image->tracker; }, 5000));
    Seen closed = look();
    EXPECT_FALSE(closed.inUse);
    EXPECT_FALSE(closed.dependentsOpen);
    EXPECT_FALSE(closed.hasSubmenu);
    ImageDocumentList::shared().close(image);
}
