// The tracer's 3-D view as the program starts it: a real LSM z-stack opened in a tracer window with
// the image's "show" item; "3D Viewer..." from the tracer's View menu opens the one 3-D view on
// that window's workspace, with the camera at the distance that holds the volume; the reset
// command turns it, a filter command leaves it enabled again, and releasing Option in the display
// window ends a band being dragged in the 3-D view. The window goes back to no workspace when the
// tracer window goes.

#include "tests/app/seqPlotChecks.h"
#include "tests/app/xvfb/lsmSample.h"

#include "app/neuronTracingGlue.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor-host.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor-window.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/nstracingcommands.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/WindowNS.h"
#include "ui/messageT.h"

#include <QAction>
#include <QCoreApplication>
#include <QPointer>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

struct TracerThreeDXvfbTest : SeqPlotWindowsFixture {
    QvNeuronTracerWindow* tracer = nullptr;
    SeqImageOnDisk* image = nullptr;

    void openTracer()
    {
        installNeuronTracingGlue();
        QvNeuronDisplayWindow::setConfigPath(dir.filePath(QStringLiteral("config")));
        QvNeuronDisplayWindow::setOpenPanel([](WindowNS*, const QString&, const QStringList&) { return QString(); });
        BioImageWindow* w = openLsmSampleWindow(dir.filePath("lsm.dts"));
        ASSERT_NE(w, nullptr);
        image = w->image;
        messageT show{31030, 4082, 0, nullptr};
        ASSERT_EQ(w->doCommand(&show), 0);
        const auto tracers = neuronTracingWindowsOf(image);
        ASSERT_EQ(tracers.size(), 1u);
        tracer = tracers.front();
        ASSERT_NE(tracer->workspace(), nullptr) << "the z-stack was not read into the workspace";
    }
    void TearDown() override
    {
        QvNeuronDisplayWindow::setOpenPanel({});
        SeqPlotWindowsFixture::TearDown();
        qvDrainMainQueue();
    }
    void menuCommand(int64_t command)
    {
        QAction item;
        item.setData(qlonglong(command));
        tracer->displayController()->performAction("menuItem:", &item);
    }
};

const NsWorkspaceThreeDHost* threeDHost() { return dynamic_cast<const NsWorkspaceThreeDHost*>(oglState().host); }

} // namespace

TEST_F(TracerThreeDXvfbTest, threeDViewerCommandOpensTheViewOnTheTracersWorkspace)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    openTracer();
    if (HasFatalFailure())
        return;
    _WorkspaceResource* ws = tracer->workspace();

    menuCommand(40033);   // View > "3D Viewer..."

    QvNeuronOpenGLWindowController* view = oglControllerOf(&qvNeuronThreeDRecord());
    ASSERT_NE(view, nullptr) << "the command opened no 3-D view";
    ASSERT_NE(view->window(), nullptr);
    EXPECT_TRUE(view->window()->isVisible());
    ASSERT_NE(threeDHost(), nullptr);
    EXPECT_EQ(threeDHost()->workspace(), ws);
    EXPECT_TRUE(tracer->mainRecord().threeDOpen);
    EXPECT_TRUE(tracer->mainRecord().threeDAttached);
    // The camera holds the volume seen along z.
    const _Interactor& camera = qvNeuronThreeDRecord().camera;
    EXPECT_GT(tracingThreeDReset(ws, 0).distance, 0.0);
    EXPECT_NEAR(camera.tz, tracingThreeDReset(ws, 0).distance, 1e-3 * tracingThreeDReset(ws, 0).distance);

    // The reset command reaches the view: seen from the side (ZY) at that orientation's distance.
    cmdResetThreeDView(ws, 1);
    EXPECT_NEAR(camera.tz, tracingThreeDReset(ws, 1).distance, 1e-3 * tracingThreeDReset(ws, 1).distance);
    cmdResetThreeDView(ws, 0);
    EXPECT_NEAR(camera.tz, tracingThreeDReset(ws, 0).distance, 1e-3 * tracingThreeDReset(ws, 0).distance);

    // A filter disables the view while it runs and enables it again: only the command's hook does.
    view->window()->setEnabled(false);
    qvNeuronThreeDRecord().enabled = 0;
    EXPECT_TRUE(tracingFilterCommand(guiWindowOf(tracer->displayController()), ws, 40253));   // "Flip Vertical"
    EXPECT_EQ(qvNeuronThreeDRecord().enabled, 1);
    EXPECT_TRUE(view->window()->isEnabled());
    qvDrainMainQueue();

    // Releasing Option in the display window ends a band being dragged in the 3-D view.
    oglState().threeDBand = 1;
    tracer->displayController()->SendMessage(nsMsg::SpecialKeyUp, uint64_t(nsVk::Option), 0);
    EXPECT_EQ(oglState().threeDBand, 0);

    // The tracer window goes: the view keeps no pointer to its freed workspace.
    ImageDocumentList::shared().closeAll();
    flushImageWindowEvents();
    qvDrainMainQueue();
    EXPECT_EQ(threeDHost(), nullptr);

    // The close box takes the view away, so that it covers none of the other tests' windows.
    QPointer<WindowNS> closed = view->window();
    closed->performClose();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull() || !closed->isVisible());
}
