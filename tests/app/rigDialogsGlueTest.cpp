// The Devices menu opens the scanning-rig dialogs connected to the program's camera panels: the
// scan controller's buttons act on panel 0 (and see the other panel's state), the mirror panel's
// owner is panel 0.
#include "devices/AODcontrollerT.h"
#include "acquisition/BioImageDialog.h"
#include "acquisition/view/BioImageDialogWindow.h"
#include "devices/Mirror2Pcontrol.h"
#include "devices/view/RigDialogWindows.h"
#include "platform/gui/ApplicationNS.h"
#include "app/BioImageWindow.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "platform/gui/WindowNS.h"
#include "image/core/imageWindowMove.h"
#include "tests/app/nativeImageWindow.h"
#include "acquisition/SimulatedCamera.h"
#include "view3d/StackSurfaceImages.h"
#include "devices/view/StageController.h"
#include "app/appMenus.h"
#include "app/model/imageDocuments.h"
#include "core/pref.h"
#include "app/rigDialogsGlue.h"
#include "core/timerT.h"
#include "platform/dispatch/qvDispatch.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QUrl>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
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
    EXPECT_EQ(titles, (QStringList{"AOD Scan Controller...", "Mirror Two-Photon Control...",
                                   "Mirror Two-Photon Configuration...", "Stage Controller...", "Focus Control...",
                                   "Rig devices..."}));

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
    // The program keeps its one controller to the quit, which closes its window; the tests'
    // clean-up closes it the same way, and a later test opening it again is to find a whole one.
    delete gAODcontroller;
    gAODcontroller = nullptr;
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
    // The saved file is shown as the program shows it: through its opener, in an image window.
    ApplicationNS::shared();
    installImageFileReaders();
    BioImageWindow::install();
    installRigDialogsGlue();
    const StageCameraLink link = StageController::cameraLink();
    ASSERT_TRUE(link.acquireFullFrame && link.panelsIdle && link.saveLiveImage);
    EXPECT_EQ(link.acquireFullFrame(nullptr), 256);
    EXPECT_TRUE(link.liveImagePath().isEmpty());

    auto p0 = std::make_unique<BioImageDialog>(0);
    auto p1 = std::make_unique<BioImageDialog>(1);
    // The loop's files are proposed beside the full-frame image's file (the panel's own, as the
    // full-image path and auto-run's "file..." set it); used to be always empty.
    EXPECT_TRUE(link.liveImagePath().isEmpty());
    p0->fullImageURL = QUrl::fromLocalFile(QStringLiteral("/data/full/live.dtf"));
    EXPECT_EQ(link.liveImagePath(), QStringLiteral("/data/full/live.dtf"));
    p0->fullImageURL = QUrl();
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
        result = int(link.acquireFullFrame(nullptr));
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
    // The saved file is shown; the test closes it, so that no later test finds it listed.
    const auto shown = [&]() -> SeqImageOnDisk* {
        for (const auto& d : ImageDocumentList::shared().documents())
            if (d && QFileInfo(d->file.url.toLocalFile()).absoluteFilePath() == QFileInfo(path).absoluteFilePath())
                return d.get();
        return nullptr;
    };
    EXPECT_TRUE(qvRunMainQueueUntil([&] { return shown() != nullptr; }, dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_SEC)));
    if (SeqImageOnDisk* doc = shown())
        ImageDocumentList::shared().close(doc);
    qvDrainMainQueue();
    ImageBase::setWindowHooks({});
    SeqImageOnDisk::displayHooks() = {};
    p0->fullImage.setBackEnd(nullptr);
    p1.reset();
    p0.reset();
    StageController::cameraLink() = StageCameraLink();
    StageController::cameraFrame() = nullptr;
}

namespace {

// A stage that arrives at once and remembers where it was sent.
class RgStage : public StageDevice {
public:
    ~RgStage() override { waitQueuedMoves(); }
    void moveAbsolute(vec2<double> p) override
    {
        std::lock_guard<std::mutex> hold(m);
        pos = p;
        visits.push_back(p);
    }
    rectT<double> range() override { return rectT<double>(0, 0, 50, 50); }
    vec2<double> position() override
    {
        std::lock_guard<std::mutex> hold(m);
        return pos;
    }
    bool isMoving() override { return false; }
    std::mutex m;
    vec2<double> pos{1, 1};
    std::vector<vec2<double>> visits;
};

// Camera panel 0 on the simulated camera with a 16-bit frame of 32 × 16 pixels of 1 µm, the
// rig glue installed and the document list emptied before and after.
class RigMosaicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ApplicationNS::shared();
        installImageFileReaders();
        BioImageWindow::install();
        ImageDocumentList::shared().closeAll();
        installRigDialogsGlue();
        p0 = std::make_unique<BioImageDialog>(0);
        p0->fullImage.setBackEnd(&cam);
        ASSERT_EQ(p0->fullImage.setGeometry(32, 16, 2, 1, 1, 1), 0);
        p0->fullImage.pixelSizeUm = 1.0f;
        p0->fullImage.snapDurMsec = 2;
    }
    void TearDown() override
    {
        ImageDocumentList::shared().closeAll();
        qvDrainMainQueue();
        flushImageWindowEvents();
        ImageBase::setWindowHooks({});
        SeqImageOnDisk::displayHooks() = {};
        p0->fullImage.setBackEnd(nullptr);
        p0.reset();
        StageController::cameraLink() = StageCameraLink();
        StageController::cameraFrame() = nullptr;
    }
    // The only document of the list, or null.
    static SeqImageOffline* onlyDocument()
    {
        const auto& docs = ImageDocumentList::shared().documents();
        return docs.size() == 1 ? dynamic_cast<SeqImageOffline*>(docs[0].get()) : nullptr;
    }
    // Tile `tile` of the document holds the frame of `shot`.
    static bool tileShowsShot(SeqImageOffline& doc, int tile, int64_t shot)
    {
        const auto* t = static_cast<const uint16_t*>(doc.regionData(0, 0, 0, tile));
        if (!t)
            return false;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x)
                if (t[y * 32 + x] != uint16_t(SimulatedCamera::pixel(2, shot, 0, x, y)))
                    return false;
        return true;
    }

    SimulatedCamera cam;
    std::unique_ptr<BioImageDialog> p0;
};

} // namespace

// "start tiling" in the program: a "tiling" document of 2 × 2 tiles of the live frame's size,
// 2 pixels of overlap (a field of 0.032 × 0.016 mm at a pitch of 0.0295 × 0.0135 mm: 2.5 pixels,
// truncated), filled in serpentine order
// with the frames the camera took at each stage position.
TEST_F(RigMosaicTest, StartTilingFillsTheTilingDocumentInSerpentineOrder)
{
    Pref(QStringLiteral("StageController_tiling_tileNx")).setValue(2);
    Pref(QStringLiteral("StageController_tiling_tileNy")).setValue(2);
    Pref(QStringLiteral("StageController_tiling_tileSizeMMx")).setValue(0.0295f);
    Pref(QStringLiteral("StageController_tiling_tileSizeMMy")).setValue(0.0135f);
    Pref(QStringLiteral("StageController_tiling_leftTopTilePosMMx")).setValue(10.0);
    Pref(QStringLiteral("StageController_tiling_leftTopTilePosMMy")).setValue(20.0);
    RgStage stage;
    {
        std::unique_ptr<StageController> c = StageController::initWithStageDevice(&stage, nullptr);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->action(707));
        EXPECT_TRUE(c->tiling);
        c->waitTilingFinished();
        c->close();
    }
    EXPECT_EQ(stage.visits.size(), 4u);
    EXPECT_EQ(cam.shots(), 4);
    SeqImageOffline* doc = onlyDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->windowTitle, QStringLiteral("tiling"));
    BioImageWindow* w = BioImageWindow::windowFor(doc);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->window(), nullptr);
    EXPECT_EQ(w->window()->title(), QStringLiteral("tiling"));
    ASSERT_TRUE(doc->isTiledLayout());
    EXPECT_EQ(doc->subregionCount(), 4);
    EXPECT_EQ(doc->stored.tileOverlapX, 2);
    EXPECT_EQ(doc->stored.tileOverlapY, 2);
    EXPECT_EQ(doc->subregionPixels(3), 32 * 16);
    EXPECT_EQ(doc->pixelType, 2);
    EXPECT_EQ(doc->magnification, 50.0);
    // Shots 0 … 3 went to tiles 0, 1, 3, 2.
    const int tileOfShot[4] = {0, 1, 3, 2};
    for (int shot = 0; shot < 4; ++shot)
        EXPECT_TRUE(tileShowsShot(*doc, tileOfShot[shot], shot)) << shot;
    // Second tile of the second row is offset by one tile less the overlap.
    const rectT<int> r3 = doc->subregionRect(3);
    EXPECT_EQ(r3.s.x, 32);
    EXPECT_EQ(r3.s.y, 16);
}

// A long exposure (ten minutes, a dim sample): "abort tiling" ends the mosaic while it waits for
// the frame, with the exposure still running and before any later tile; the panel's own Stop
// then ends the exposure.
TEST_F(RigMosaicTest, AbortEndsTheWaitForAFrameStillBeingExposed)
{
    Pref(QStringLiteral("StageController_tiling_tileNx")).setValue(2);
    Pref(QStringLiteral("StageController_tiling_tileNy")).setValue(1);
    Pref(QStringLiteral("StageController_tiling_tileSizeMMx")).setValue(0.03f);
    Pref(QStringLiteral("StageController_tiling_tileSizeMMy")).setValue(0.016f);
    Pref(QStringLiteral("StageController_tiling_leftTopTilePosMMx")).setValue(10.0);
    Pref(QStringLiteral("StageController_tiling_leftTopTilePosMMy")).setValue(20.0);
    p0->fullImage.snapDurMsec = 600000;
    RgStage stage;
    std::unique_ptr<StageController> c = StageController::initWithStageDevice(&stage, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->action(707));
    const auto deadline = [] { return dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC); };
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return cam.shots() == 1; }, deadline()));
    c->abortTiling();
    EXPECT_TRUE(qvRunMainQueueUntil([&] { return !c->tiling; }, deadline()));
    EXPECT_NE(p0->status.load(), 0);  // the frame is still being exposed
    {
        std::lock_guard<std::mutex> g(stage.m);
        EXPECT_EQ(stage.visits.size(), 1u);
    }
    p0->stopRequested = true;
    EXPECT_TRUE(qvRunMainQueueUntil([&] { return p0->status.load() == 0; }, deadline()));
    c->waitTilingFinished();
    c->close();
    EXPECT_EQ(cam.shots(), 1);
}

// The "tiling" window opens 200 points right of and below the live image's window (content
// corners, top-down screen coordinates), so the live frame stays in view beside the mosaic.
TEST_F(RigMosaicTest, TilingWindowOpensOffTheLiveImagesWindow)
{
    // The camera panels' window layer for this test only.
    const auto savedFactory = BioImageDialog::windowFactory();
    const auto savedHost = BioImageDialog::FullImageT::commandHost();
    const auto savedSide = BioImageDialog::SeqImageT::sidePanelShowing();
    const BioImage::UtilPanelHooks savedUtil = BioImage::utilPanelHooks();
    installCameraPanelWindows();
    ASSERT_TRUE(p0->ensureWindow());
    p0->window()->bringToFront(BioImageDialog::Part::FullImage);
    auto* windows = dynamic_cast<BioImageDialogWindows*>(p0->window());
    ASSERT_NE(windows, nullptr);
    windowT* live = windows->imageWindow(BioImageDialog::Part::FullImage);
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(live->isOpen());
    live->moveTo(vec2<double>(130, 90));
    const rectT<double> liveRect = windowT::getRect(live, 33);

    const StageCameraLink link = StageController::cameraLink();
    ASSERT_TRUE(link.beginMosaic);
    ASSERT_EQ(link.beginMosaic(vec2<int>(2, 1), vec2<int32_t>(0, 0)), 0);
    SeqImageOffline* doc = onlyDocument();
    ASSERT_NE(doc, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(doc);
    ASSERT_NE(w, nullptr);
    const rectT<double> tiling = windowT::getRect(w, 33);
    EXPECT_NEAR(tiling.o.x, liveRect.o.x + 200, 1);
    EXPECT_NEAR(tiling.o.y, liveRect.o.y + 200, 1);

    ImageDocumentList::shared().closeAll();
    qvDrainMainQueue();
    BioImageDialog::windowFactory() = savedFactory;
    BioImageDialog::FullImageT::commandHost() = savedHost;
    BioImageDialog::SeqImageT::sidePanelShowing() = savedSide;
    BioImage::utilPanelHooks() = savedUtil;
}

// The "tiling" document's frame is its mosaic, not the camera's one frame it was laid out on:
// 2 x 2 tiles of 32 x 16 overlapping by 4 and 2 pixels cover 32 + 28 by 16 + 14 pixels, and its
// first picture reaches the far corner of the last tile. (The frame stayed one camera frame, so
// the window showed the first tile and slivers of the others.)
TEST_F(RigMosaicTest, TheTilingDocumentsFrameIsItsMosaic)
{
    const StageCameraLink link = StageController::cameraLink();
    ASSERT_TRUE(link.beginMosaic);
    ASSERT_EQ(link.beginMosaic(vec2<int>(2, 2), vec2<int32_t>(4, 2)), 0);
    SeqImageOffline* doc = onlyDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->fullRect.o, vec2<int>(0, 0));
    EXPECT_EQ(doc->fullRect.s, vec2<int>(60, 30));
    auto* last = static_cast<uint16_t*>(const_cast<void*>(doc->regionData(0, 0, 0, 3)));
    ASSERT_NE(last, nullptr);
    last[32 * 16 - 1] = 60000;
    DispLutRecord& r = *doc->curDispRecord;
    r.dispMin = r.lutMin = 0;
    r.dispMax = r.lutMax = 60000;
    ASSERT_EQ(doc->renderFrame(-1, nullptr), 0);
    EXPECT_EQ(doc->imageRect.s, vec2<int>(60, 30));
    ASSERT_EQ(doc->dispBuffer.count(), 60 * 30);
    EXPECT_EQ(doc->dispBuffer.data()[60 * 30 - 1], 255) << "the last tile's last pixel at the corner";
}

// The tiles were sized when the mosaic began: a frame of another size (the camera set up anew
// during the mosaic) is refused instead of being copied past its tile, and a tile asked for
// after the user closed the document touches nothing.
TEST_F(RigMosaicTest, FrameOfAnotherSizeOrClosedDocumentIsNotCopied)
{
    const StageCameraLink link = StageController::cameraLink();
    ASSERT_TRUE(link.beginMosaic && link.copyToTile);
    ASSERT_EQ(link.beginMosaic(vec2<int>(2, 1), vec2<int32_t>(0, 0)), 0);
    SeqImageOffline* doc = onlyDocument();
    ASSERT_NE(doc, nullptr);
    const size_t bytes = size_t(doc->frameByteSize(0));
    EXPECT_EQ(bytes, size_t(2 * 32 * 16 * 2));
    const std::vector<uint8_t> empty(bytes, 0);

    // No frame taken yet: the tile stays empty, and that is no failure.
    EXPECT_EQ(link.copyToTile(0), 0);
    EXPECT_EQ(std::memcmp(doc->data.data(), empty.data(), bytes), 0);

    // A frame of twice the size, and one of the same byte count turned on its side (its rows
    // would land across the tile's rows).
    for (const vec2<int> size : {vec2<int>(64, 32), vec2<int>(16, 32)}) {
        ASSERT_EQ(p0->fullImage.setGeometry(size.x, size.y, 2, 1, 1, 1), 0);
        std::atomic<bool> done{false};
        std::thread worker([&] {
            EXPECT_EQ(link.acquireFullFrame(nullptr), 0);
            done = true;
        });
        qvRunMainQueueUntil([&] { return done.load(); }, dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_SEC));
        worker.join();
        ASSERT_TRUE(p0->fullImage.dataLoaded);
        EXPECT_EQ(link.copyToTile(1), 270) << size.x;
        EXPECT_EQ(std::memcmp(doc->data.data(), empty.data(), bytes), 0) << size.x;
        EXPECT_EQ(doc->frameByteSize(0), int64_t(bytes));
    }
    // Out of the grid.
    EXPECT_EQ(link.copyToTile(2), 256);
    EXPECT_EQ(link.copyToTile(-1), 256);

    ImageDocumentList::shared().closeAll();
    EXPECT_EQ(link.copyToTile(0), 256);
}

// The location loop's saved file is shown: the first save opens it in a window, moved 100
// points right and down per location; a later pass reads it again into the same window.
TEST_F(RigMosaicTest, SavedLocationFileOpensOnceAndIsReadAgain)
{
    const StageCameraLink link = StageController::cameraLink();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        EXPECT_EQ(link.acquireFullFrame(nullptr), 0);
        done = true;
    });
    qvRunMainQueueUntil([&] { return done.load(); }, dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_SEC));
    worker.join();
    std::vector<std::pair<double, double>> moves;
    auto previousMover = imageWindowMover();
    imageWindowMover() = [&](ImageBase*, double right, double down) { moves.push_back({right, down}); };

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cell1.00_2.00.dtf"));
    link.saveLiveImage(path, 1);
    qvDrainMainQueue();
    ASSERT_EQ(ImageDocumentList::shared().documents().size(), 1u);
    SeqImageOnDisk* shown = ImageDocumentList::shared().last();
    EXPECT_EQ(QFileInfo(shown->file.url.toLocalFile()).fileName(), QStringLiteral("cell1.00_2.00.dtf"));
    EXPECT_EQ(moves, (std::vector<std::pair<double, double>>{{200.0, 200.0}}));
    const QByteArray firstId(shown->dataID, int(strnlen(shown->dataID, 10)));

    link.saveLiveImage(path, 1);
    qvDrainMainQueue();
    EXPECT_EQ(ImageDocumentList::shared().documents().size(), 1u);
    EXPECT_EQ(ImageDocumentList::shared().last(), shown);
    EXPECT_EQ(moves.size(), 1u);
    // The window shows the record of the second pass.
    EXPECT_EQ(shown->packetCount(), 2);
    EXPECT_EQ(shown->packetIndex(), 1);
    EXPECT_NE(QByteArray(shown->dataID, int(strnlen(shown->dataID, 10))), firstId);
    imageWindowMover() = previousMover;
}

// The 3-D analysis's images open at the rectangle the analysis gave (screen coordinates, y up).
TEST_F(RigMosaicTest, StackSurfaceImageWindowLiesWhereTheAnalysisPlacedIt)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 6, 40, 30, 1, 3, 1, nullptr, nullptr, 0), 0);
    SeqImageOffline* raw = img.get();
    ASSERT_TRUE(view3d::stackSurfaceImageShower());
    view3d::stackSurfaceImageShower()(std::move(img), QStringLiteral("src particle analysis (raw)"),
                                      rectT<double>(120, 120, 40, 30));
    BioImageWindow* w = BioImageWindow::windowFor(raw);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->window(), nullptr);
    EXPECT_EQ(w->window()->title(), QStringLiteral("src particle analysis (raw)"));
    EXPECT_NEAR(w->window()->frame().x(), 120, 1);
    EXPECT_NEAR(w->window()->frame().y(), 120, 1);
}
