// The hooks the tracer installs at start-up for its jobs and workspaces: a job's progress sheet
// shown on the window's controller, its Cancel button ending the job, and the projection thread's
// redraws reaching the window as messages on the main queue.
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronJobSheet.h"

#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronWindowControllerCommon.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"

#include <QProgressDialog>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

class HookedController : public QvNeuronWindowControllerCommon {
public:
    std::vector<int32_t> messages;
    int64_t SendMessage(int32_t message, uint64_t, uint64_t) override
    {
        messages.push_back(message);
        return 0;
    }
};

struct WorkspaceHooksFixture : ::testing::Test {
    WindowNS* window = nullptr;
    HookedController* controller = nullptr;

    void SetUp() override
    {
        ApplicationNS::shared();
        ASSERT_EQ(ns_library_init(), 0u);
        window = new WindowNS(QRectF(100, 100, 320, 240));
        controller = new HookedController;
        ASSERT_TRUE(controller->initWithWindow(window, nullptr));
        window->show();
        qvNeuronInstallWorkspaceHooks();
    }
    void TearDown() override
    {
        workspaceStopProjections();
        delete controller;
        qvDrainMainQueue();
    }
};

struct SheetSeen {
    HookedController* controller;
    bool sheetShown = false;
};

// A job on the main thread that presses its sheet's Cancel and then asks its progress record.
void jobThatCancels(GuiProgressJob* record)
{
    NsProgress progress;
    guiJobBegin(record, nullptr, nullptr, &progress);
    auto* seen = static_cast<SheetSeen*>(record->argument1);
    ns_progress_set_title(&progress, "Building Octree...");
    ns_progress_update(&progress, 40);
    seen->sheetShown = seen->controller->progressSheet() != nullptr;
    if (seen->controller->progressCancel())
        seen->controller->progressCancel()->click();
    guiProgressJobExit(record, ns_progress_cancelled(&progress) ? 0 : 9);
}

TEST_F(WorkspaceHooksFixture, AJobShowsTheWindowsSheetAndItsCancelEndsTheJob)
{
    SheetSeen seen{controller};
    uint32_t status = 0;
    EXPECT_EQ(guiRunProgressJob(guiWindowOf(controller), 0, jobThatCancels, &seen, nullptr, &status), 0u);
    EXPECT_TRUE(seen.sheetShown);
    EXPECT_NE(status, 0u);   // the caller keeps nothing of a cancelled job
    EXPECT_EQ(controller->progressSheet(), nullptr);
}

TEST_F(WorkspaceHooksFixture, ProjectionRedrawsArriveAsRepaintMessages)
{
    _WorkspaceResource* ws = workspaceCreate(nullptr);
    ASSERT_EQ(ns_image_allocate(workspaceVolume(ws), NS_PIXEL_LUM_U8, 16, 16, 4, 1), 0u);
    *workspaceProjectedRoi(ws) = {{0, 0, 0, 0}, {15, 15, 3, 0}};
    ASSERT_EQ(workspaceAllocateProjections(ws), 0u);
    ws->window = guiWindowOf(controller);
    workspaceStartProjections(ws);
    workspaceWaitProjections();
    qvDrainMainQueue();
    // One redraw per batch of 4 slices: 4; 2; 1, 3.
    int repaints = 0;
    for (int32_t m : controller->messages)
        repaints += m == nsMsg::Repaint ? 1 : 0;
    EXPECT_EQ(repaints, 3);
    workspaceRebuildProjections(ws);
    workspaceWaitProjections();
    qvDrainMainQueue();
    EXPECT_NE(std::find(controller->messages.begin(), controller->messages.end(), nsMsg::Command), controller->messages.end());
    workspaceFree(ws);
}

}   // namespace
