// The camera panel's questions before a run's frames go, reached as a user reaches them in the
// started program: quitting, Start, the close box, a recalled parameter set and the settings that
// lay the frames out anew after an unsaved run of the simulated camera, and a segment series
// whose segments are saved without auto-save.
#include "tests/app/startup/startedProgram.h"

#include "acquisition/BioImageDialog.h"
#include "app/qvrn_cocoa.h"
#include "tests/ephys/windows/view/modalSteps.h"
#include "ui/windowT.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

namespace {

const QString kConfirmSave = QStringLiteral("Save the sequence?");

BioImageDialog& panelWithUnsavedRun()
{
    startedProgram::delegate();
    BioImageDialog* p = gCameraPanel[0];
    EXPECT_NE(p, nullptr);
    p->showPanel();
    p->seqImage.dataLoaded = true;
    p->seqImage.hasUnsavedRun = true;
    p->seqImage.skipConfirmSave = false;
    return *p;
}

} // namespace

// Regression: the question was never installed, so every quit with an unsaved run was refused
// with a beep.
TEST(CameraConfirmSave, quittingWithAnUnsavedRunAsksAndOnlyCancelKeepsTheProgram)
{
    BioImageDialog& p = panelWithUnsavedRun();
    modalSteps::run({[] { return modalSteps::click(kConfirmSave, 6); }});
    EXPECT_FALSE(startedProgram::delegate().applicationShouldTerminate());
    EXPECT_TRUE(p.seqImage.dataLoaded);
    EXPECT_TRUE(p.seqImage.hasUnsavedRun);

    modalSteps::run({[] { return modalSteps::click(kConfirmSave, 1); }});
    EXPECT_TRUE(startedProgram::delegate().applicationShouldTerminate());
    EXPECT_FALSE(p.seqImage.dataLoaded);
    EXPECT_FALSE(p.seqImage.hasUnsavedRun);

    // Nothing left to save: no question, the quit goes on.
    EXPECT_TRUE(startedProgram::delegate().applicationShouldTerminate());
}

TEST(CameraConfirmSave, aSegmentSeriesWithoutAutoSaveAsksToSwitchItOn)
{
    startedProgram::delegate();
    BioImageDialog* p = gCameraPanel[0];
    ASSERT_NE(p, nullptr);
    p->showPanel();
    windowT* w = startedProgram::cameraPanelWindow(p);
    ASSERT_NE(w, nullptr);
    auto* series = qobject_cast<QAbstractButton*>(w->viewWithTag(39));
    ASSERT_NE(series, nullptr);
    p->seqImage.isSegmentsSeq = true;
    p->seqImage.isSegmentsAutoSave = false;
    p->seqImage.isSegmentsAutoRun = false;
    p->window()->refresh();   // the series box is enabled with segment series on
    ASSERT_TRUE(series->isEnabled());
    const QString title = QStringLiteral("Segment series");

    modalSteps::run({[&] { return modalSteps::click(title, 3); }});
    series->click();
    EXPECT_FALSE(p->seqImage.isSegmentsAutoSave);
    EXPECT_FALSE(p->seqImage.isSegmentsAutoRun);

    modalSteps::run({[&] { return modalSteps::click(title, 2); }});
    series->click();
    EXPECT_TRUE(p->seqImage.isSegmentsAutoSave);
    EXPECT_TRUE(p->seqImage.isSegmentsAutoRun);
    series->click();   // and off again before the idle step starts a segment
    EXPECT_FALSE(p->seqImage.isSegmentsAutoRun);
    p->seqImage.isSegmentsSeq = false;
    p->window()->refresh();
}

// ---- every question before a simulated run's frames go ----------------------------------------

#include "acquisition/ExpsetT.h"
#include "acquisition/SimulatedCamera.h"
#include "ephys/data/PacketLocation.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "platform/dispatch/qvDispatch.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

bool waitFor(const std::function<bool()>& done, int seconds = 20)
{
    return qvRunMainQueueUntil(done, dispatch_time(DISPATCH_TIME_NOW, int64_t(seconds) * int64_t(NSEC_PER_SEC)));
}

// The plane shows the simulated camera's 16-bit pattern of the shot.
::testing::AssertionResult planeIsShot(const uint8_t* plane, int w, int h, int64_t shot)
{
    if (!plane)
        return ::testing::AssertionFailure() << "no plane";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t v;
            std::memcpy(&v, plane + 2 * (int64_t(y) * w + x), 2);
            if (v != SimulatedCamera::pixel(2, shot, 0, x, y))
                return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << v;
        }
    return ::testing::AssertionSuccess();
}

// Panel 0 of the started program on the simulated camera, its runs saved into a folder of its
// own; the program's own camera comes back when it goes.
class SimulatedPanel {
public:
    SimulatedPanel()
    {
        startedProgram::delegate();
        p = gCameraPanel[0];
        p->showPanel();
        w = startedProgram::cameraPanelWindow(p);
        p->fullImage.setBackEnd(&cam);
        p->seqImage.setBackEnd(&cam);
        p->seqImage.backupFolder = dir.path();
        p->seqImageURL = QUrl::fromLocalFile(dir.filePath("run.dts"));
        p->seqImage.skipConfirmSave = false;
        setupSeq();
    }
    ~SimulatedPanel()
    {
        waitFor([&] { return p->status == 0 && !p->seqImage.isAcquiring; });
        p->seqImage.hasUnsavedRun = false;
        p->seqImage.releaseData();
        p->fullImage.releaseData();
        p->fullImage.setBackEnd(nullptr);
        p->seqImage.setBackEnd(nullptr);
        p->seqImageURL = QUrl();
        if (!p->isWindowVisible())
            p->showPanel();
    }
    void setupSeq()
    {
        BioImageDialog::SeqImageT& s = p->seqImage;
        s.setChipBinning(1, 1);
        ASSERT_EQ(s.setGeometry(20, 8, 2, 1, 3, 1), 0);
        s.requestedFrameN = 3;
        s.setExposureCount(2);
        s.setFrameIntervalCount(10);
    }
    // Start pressed as the user presses it; true once the run it started has ended.
    bool pressStart()
    {
        const int before = p->seqImage.runsEnded;
        auto* start = qobject_cast<QAbstractButton*>(w->viewWithTag(1));
        if (!start || !start->isEnabled())
            return false;
        start->click();
        return waitFor([&] { return p->seqImage.runsEnded > before && p->status == 0; });
    }

    QTemporaryDir dir;
    SimulatedCamera cam;
    BioImageDialog* p = nullptr;
    windowT* w = nullptr;
};

struct Trigger {
    const char* name;
    std::function<void(SimulatedPanel&)> act;
    // The change the trigger makes went through.
    std::function<bool(SimulatedPanel&)> done;
    // Puts the panel back for the next case (the run then is saved or gone, so nothing asks).
    std::function<void(SimulatedPanel&)> undo;
};

void clickTag(SimulatedPanel& sp, int tag)
{
    auto* b = qobject_cast<QAbstractButton*>(sp.w->viewWithTag(tag));
    ASSERT_NE(b, nullptr) << tag;
    ASSERT_TRUE(b->isEnabled()) << tag;
    b->click();
}

void enterField(SimulatedPanel& sp, int tag, const QString& text)
{
    auto* f = qobject_cast<QLineEdit*>(sp.w->viewWithTag(tag));
    ASSERT_NE(f, nullptr) << tag;
    f->setFocus();
    f->setText(text);
    QTest::keyClick(f, Qt::Key_Return);
}

void chooseFromPopup(SimulatedPanel& sp, int tag, qlonglong item)
{
    auto* b = qobject_cast<QPushButton*>(sp.w->viewWithTag(tag));
    ASSERT_TRUE(b && b->menu()) << tag;
    emit b->menu()->aboutToShow();   // as it opens, the pop-up lists the sets stored now
    for (QAction* a : b->menu()->actions())
        if (a->data().toLongLong() == item) {
            a->trigger();
            return;
        }
    ADD_FAILURE() << "no item " << item << " in pop-up " << tag;
}

const Trigger kTriggers[] = {
    {"Start",
     [](SimulatedPanel& sp) { clickTag(sp, 1); },
     [](SimulatedPanel& sp) { return sp.p->status != 0 || sp.p->seqImage.isAcquiring || !sp.p->seqImage.hasUnsavedRun; },
     [](SimulatedPanel& sp) {
         waitFor([&] { return sp.p->status == 0 && !sp.p->seqImage.isAcquiring; });
         sp.p->seqImage.hasUnsavedRun = false;   // the new run counts as kept
     }},
    {"close box",
     [](SimulatedPanel& sp) { sp.w->viewWithTag(1)->window()->close(); },
     [](SimulatedPanel& sp) { return !sp.p->isWindowVisible(); },
     [](SimulatedPanel& sp) { sp.p->showPanel(); }},
    {"recalled parameter set",
     [](SimulatedPanel& sp) {
         ExpsetT set;
         set.title = QStringLiteral("only the title");
         storeExpsets(sp.p->panelIndex(), {set});
         sp.p->expsetIndex = -1;
         chooseFromPopup(sp, 5, 1);
     },
     [](SimulatedPanel& sp) { return sp.p->expsetIndex == 0; },
     [](SimulatedPanel& sp) {
         storeExpsets(sp.p->panelIndex(), {});
         sp.p->expsetIndex = -1;
     }},
    {"x binning",
     [](SimulatedPanel& sp) { enterField(sp, 11, QStringLiteral("2")); },
     [](SimulatedPanel& sp) { return sp.p->seqImage.binningX == 2; },
     [](SimulatedPanel& sp) { sp.setupSeq(); }},
    {"sparse-pixel mode",
     [](SimulatedPanel& sp) { clickTag(sp, 1000); },
     [](SimulatedPanel& sp) { return sp.p->mouseSelectMode == 2; },
     [](SimulatedPanel& sp) { sp.p->setMouseSelectMode(0); }},
    {"continuous mode",
     [](SimulatedPanel& sp) { clickTag(sp, 24); },
     [](SimulatedPanel& sp) { return sp.p->seqImage.fastContinuous; },
     [](SimulatedPanel& sp) { sp.p->seqImage.fastContinuous = false; sp.p->seqImage.isFastArmed = false; }},
    {"frame count",
     [](SimulatedPanel& sp) { enterField(sp, 17, QStringLiteral("5")); },
     [](SimulatedPanel& sp) { return sp.p->seqImage.requestedFrameN == 5; },
     [](SimulatedPanel& sp) { sp.setupSeq(); }},
    {"dark frame",
     [](SimulatedPanel& sp) { clickTag(sp, 14); },
     [](SimulatedPanel& sp) { return (sp.p->seqImage.planeFlags & 0x0001) != 0; },
     [](SimulatedPanel& sp) {
         sp.p->seqImage.darkFrame = false;
         sp.p->seqImage.planeFlags = uint16_t(sp.p->seqImage.planeFlags & ~0x0001);
         sp.setupSeq();
     }},
    {"two channels",
     [](SimulatedPanel& sp) { clickTag(sp, 33); },
     [](SimulatedPanel& sp) { return sp.p->seqImage.chanN == 2; },
     [](SimulatedPanel& sp) { sp.setupSeq(); }},
};

} // namespace

// After a run of the simulated camera, each control that would replace its frames asks first:
// Cancel leaves the setting and the frames, Don't Save makes the change and drops the frames.
TEST(CameraConfirmSave, everyChangeAfterAnUnsavedRunAsksFirst)
{
    SimulatedPanel sp;
    ASSERT_NE(sp.w, nullptr);
    for (const Trigger& t : kTriggers) {
        SCOPED_TRACE(t.name);
        sp.p->window()->refresh();
        // Nothing unsaved yet: Start runs without a question.
        ASSERT_TRUE(sp.pressStart());
        BioImageDialog::SeqImageT& s = sp.p->seqImage;
        ASSERT_TRUE(s.hasUnsavedRun);
        ASSERT_TRUE(s.dataLoaded);
        const int runs = s.runsEnded;

        bool asked = false;
        modalSteps::run({[&] { return asked = modalSteps::click(kConfirmSave, 6); }});
        t.act(sp);
        EXPECT_TRUE(asked);
        EXPECT_FALSE(t.done(sp));
        EXPECT_TRUE(s.hasUnsavedRun);
        EXPECT_TRUE(s.dataLoaded);
        EXPECT_NE(s.data(), nullptr);
        EXPECT_EQ(s.runsEnded, runs);
        EXPECT_TRUE(sp.p->isWindowVisible());

        asked = false;
        modalSteps::run({[&] { return asked = modalSteps::click(kConfirmSave, 1); }});
        t.act(sp);
        EXPECT_TRUE(asked);
        EXPECT_TRUE(t.done(sp));
        EXPECT_FALSE(s.dataLoaded && s.hasUnsavedRun);
        // Nothing was written.
        EXPECT_FALSE(QFileInfo::exists(sp.dir.filePath("run.dts")));
        t.undo(sp);
    }
}

// Regression: the close box during a run found nothing unsaved yet and released the frames the
// run was still writing into.
TEST(CameraConfirmSave, theCloseBoxDuringARunLeavesThePanelAndItsFrames)
{
    SimulatedPanel sp;
    ASSERT_NE(sp.w, nullptr);
    BioImageDialog::SeqImageT& s = sp.p->seqImage;
    s.requestedFrameN = 400;
    ASSERT_EQ(s.setGeometry(20, 8, 2, 1, 400, 1), 0);
    s.setFrameIntervalCount(10);
    const int runs = s.runsEnded;
    clickTag(sp, 1);
    ASSERT_TRUE(waitFor([&] { return s.isAcquiring && s.frameCount > 2; }));
    const uint8_t* frames = s.data();
    sp.w->viewWithTag(1)->window()->close();
    EXPECT_TRUE(sp.p->isWindowVisible());
    EXPECT_EQ(s.data(), frames);
    EXPECT_TRUE(s.dataLoaded);
    clickTag(sp, 40);   // stop
    ASSERT_TRUE(waitFor([&] { return s.runsEnded > runs && sp.p->status == 0; }));
    EXPECT_TRUE(s.hasUnsavedRun);
    EXPECT_TRUE(planeIsShot(s.planeBytesAt(1, 0, 0), 20, 8, 1));
}

// Save in the question of Start writes the run into its file (the frames read back as the camera
// took them) and the new run goes on.
TEST(CameraConfirmSave, saveInTheQuestionOfStartWritesTheRunAndStartsTheNext)
{
    SimulatedPanel sp;
    ASSERT_NE(sp.w, nullptr);
    BioImageDialog::SeqImageT& s = sp.p->seqImage;
    ASSERT_TRUE(sp.pressStart());
    ASSERT_TRUE(s.hasUnsavedRun);
    const int runs = s.runsEnded;
    bool asked = false;
    modalSteps::run({[&] { return asked = modalSteps::click(kConfirmSave, 2); }});
    clickTag(sp, 1);
    EXPECT_TRUE(asked);
    ASSERT_TRUE(waitFor([&] { return s.runsEnded > runs && sp.p->status == 0; }));
    SeqImageOffline back;
    PacketLocation loc(sp.p->seqImageURL, 0);
    ASSERT_EQ(openImageDataFile(&back, &loc, false), 0);
    EXPECT_EQ(back.frameCount, 3);
    for (int f = 0; f < 3; ++f)
        EXPECT_TRUE(planeIsShot(static_cast<uint8_t*>(back.rawDataPtr(f, 0, 0)), 20, 8, f)) << f;
    // The run that followed is the unsaved one now.
    EXPECT_TRUE(s.hasUnsavedRun);
}
