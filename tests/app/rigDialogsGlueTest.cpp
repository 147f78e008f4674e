// The Devices menu opens the scanning-rig dialogs connected to the program's camera panels: the
// scan controller's buttons act on panel 0 (and see the other panel's state), the mirror panel's
// owner is panel 0.
#include "AODcontrollerT.h"
#include "BioImageDialog.h"
#include "Mirror2Pcontrol.h"
#include "RigDialogWindows.h"
#include "SimulatedCamera.h"
#include "StageController.h"
#include "appMenus.h"
#include "rigDialogsGlue.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

TEST(RigDialogsGlue, DevicesMenuOpensBothDialogsOnTheCameraPanels)
{
    auto p0 = std::make_unique<BioImageDialog>(0);
    auto p1 = std::make_unique<BioImageDialog>(1);
    DevicesMenu menu;
    menu.build(nullptr);
    ASSERT_NE(menu.nsMenu, nullptr);
    QStringList titles;
    for (QAction* a : menu.nsMenu->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"AOD Scan Controller...", "Mirror Two-Photon Control..."}));

    EXPECT_EQ(menu.doMenuCommand(DevicesMenu::kAodScanController), 0);
    ASSERT_NE(gAODcontroller, nullptr);
    EXPECT_TRUE(gAODcontroller->isOpen());
    AodCameraPanels* panels = gAODcontroller->cameraPanels;
    ASSERT_NE(dynamic_cast<CameraPanelsForAod*>(panels), nullptr);
    p0->status = 0x9;
    p1->status = 0x100;
    EXPECT_EQ(panels->panelFlags(0), 0x9u);
    EXPECT_EQ(panels->panelFlags(1), 0x100u);
    // The stop button sets panel 0's own stop request, never the other panel's.
    EXPECT_TRUE(gAODcontroller->action(1320));
    EXPECT_TRUE(p0->stopRequested);
    EXPECT_FALSE(p1->stopRequested);
    // A start while a panel is busy is refused by the panel itself.
    EXPECT_NE(panels->startSequence(), 0);
    p0->status = 0;
    p1->status = 0;

    EXPECT_EQ(menu.doMenuCommand(DevicesMenu::kMirror2Pcontrol), 0);
    DialogMirror2Pcontrol* m = mirror2PcontrolIfMade();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->rules.ownPanelState);
    ASSERT_TRUE(m->rules.otherPanelState);
    p0->status = 0x1000;
    p1->status = 0x1;
    EXPECT_EQ(m->rules.ownPanelState(), 0x1000u);
    EXPECT_EQ(m->rules.otherPanelState(), 0x1u);
    p0->status = 0;
    p1->status = 0;
    // Without the panels the questions answer idle.
    p1.reset();
    p0.reset();
    EXPECT_EQ(m->rules.ownPanelState(), 0u);
    EXPECT_EQ(panels->panelFlags(0), 0u);
    EXPECT_EQ(panels->startSequence(), 256);
}

// The stage controller's field of view: the live full-frame image of camera panel 0 in camera
// pixels (binned size times the binning) and its pixel size.
TEST(RigDialogsGlue, StageFieldOfViewFollowsTheLiveImageOfPanelZero)
{
    installRigDialogsGlue();
    ASSERT_TRUE(StageController::cameraFrame());
    int32_t w = 0, h = 0;
    double px = 0;
    EXPECT_FALSE(StageController::cameraFrame()(&w, &h, &px));
    auto p0 = std::make_unique<BioImageDialog>(0);
    ASSERT_EQ(p0->fullImage.setGeometry(256, 128, 2, 1, 1, 1), 0);
    p0->fullImage.setBinningX(2);
    p0->fullImage.setBinningY(2);
    p0->fullImage.pixelSizeUm = 0.5f;
    ASSERT_TRUE(StageController::cameraFrame()(&w, &h, &px));
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 256);
    EXPECT_DOUBLE_EQ(px, 0.5);
    const vec2<double> fov = StageController::fieldOfViewOf(w, h, px);
    EXPECT_DOUBLE_EQ(fov.x, 0.256);
    StageController::cameraFrame() = nullptr;
}

// What the stage controller's location loop asks of the camera panels: both panels idle (0, or
// waiting for a sequence), one frame taken from a worker and waited for, the live image saved
// as the location's file; without a panel, no frame.
TEST(RigDialogsGlue, StageLoopTakesAndSavesFramesOfPanelZero)
{
    installRigDialogsGlue();
    const StageCameraLink link = StageController::cameraLink();
    ASSERT_TRUE(link.acquireFullFrame && link.panelsIdle && link.saveLiveImage);
    EXPECT_EQ(link.acquireFullFrame(), 256);
    EXPECT_TRUE(link.liveImagePath().isEmpty());

    auto p0 = std::make_unique<BioImageDialog>(0);
    auto p1 = std::make_unique<BioImageDialog>(1);
    struct Case {
        uint16_t s0, s1;
        bool idle;
    } cases[] = {{0, 0, true}, {0x1100, 0, true}, {0, 0x1100, true}, {0x0003, 0, false}, {0, 0x0901, false}};
    for (const Case& c : cases) {
        p0->status = c.s0;
        p1->status = c.s1;
        EXPECT_EQ(link.panelsIdle(), c.idle) << c.s0 << " " << c.s1;
    }
    p0->status = 0;
    p1->status = 0;

    SimulatedCamera cam;
    p0->fullImage.setBackEnd(&cam);
    ASSERT_EQ(p0->fullImage.setGeometry(32, 16, 2, 1, 1, 1), 0);
    p0->fullImage.snapDurMsec = 5;
    std::atomic<bool> done{false};
    std::atomic<int> result{-1};
    std::thread worker([&] {
        result = int(link.acquireFullFrame());
        done = true;
    });
    qvRunMainQueueUntil([&] { return done.load(); }, dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_SEC));
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(cam.exposureTimes(), std::vector<double>{5.0});
    EXPECT_EQ(p0->status, 0);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cell12.50_-3.25.dtf"));
    link.saveLiveImage(path, 0);
    EXPECT_GT(QFileInfo(path).size(), 32 * 16 * 2);
    p0->fullImage.setBackEnd(nullptr);
    p1.reset();
    p0.reset();
    StageController::cameraLink() = StageCameraLink();
    StageController::cameraFrame() = nullptr;
}
