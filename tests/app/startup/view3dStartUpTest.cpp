// The 3-D views of the started program: the shining-dot window follows its image's change
// records as the program sends them (a frame rendered anew, its data changed).
#include "tests/app/startup/startedProgram.h"
#include "app/view3dGlue.h"
#include "tests/app/shiningDotStack.h"
#include "platform/dispatch/qvDispatch.h"
#include "sequence/core/SeqImageOffline.h"
#include "view3d/view/ShiningDot3DController.h"
#include "view3d/BioImage3D.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

bool view3dStartUpRendered(ShiningDot3DController* c)
{
    c->view()->update();
    return qvRunMainQueueUntil([&] { return !c->renderPending() && !c->isRendering() && c->renderCount() > 0; },
                               dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_SEC));
}

} // namespace

TEST(View3dStartUp, ShiningDotRendersAgainWhenItsImageRendersOrItsDataChange)
{
    startedProgram::delegate();
    auto img = smallShiningDotStack();
    openShiningDotOfImage(img.get(), QVariant());
    ShiningDot3DController* c = shiningDotOfImage(img.get());
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(view3dStartUpRendered(c));

    // The image renders its frame into its own bitmap (31040 to its windows).
    ASSERT_EQ(img->renderFrame(-1, nullptr), 0);
    EXPECT_TRUE(c->renderPending());
    ASSERT_TRUE(view3dStartUpRendered(c));

    // Its data change (31059 to every window).
    img->dataChanged();
    EXPECT_TRUE(c->renderPending());
    ASSERT_TRUE(view3dStartUpRendered(c));

    // Another image's change leaves the window alone.
    auto other = smallShiningDotStack();
    other->dataChanged();
    ASSERT_EQ(other->renderFrame(-1, nullptr), 0);
    EXPECT_FALSE(c->renderPending());

    c->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Fault: making an image's 3-D view applied the default record's zero analysis part to the
// program's surface-analysis settings, turning the report table and the simple method off.
TEST(View3dStartUp, MakingAViewKeepsTheProgramsSurfaceAnalysisSettings)
{
    startedProgram::delegate();
    auto img = smallShiningDotStack();
    view3d::StackSurfaceAnalysisParam::shared() = view3d::StackSurfaceAnalysisParam();
    view3d::StackSurfaceAnalysisParam::shared().sdFactor = 2.5f;
    ASSERT_NE(view3dOfImage(img.get()), nullptr);
    const view3d::StackSurfaceAnalysisParam& p = view3d::StackSurfaceAnalysisParam::shared();
    EXPECT_TRUE(p.reportTable);
    EXPECT_TRUE(p.simpleMethod);
    EXPECT_EQ(p.sdFactor, 2.5f);
}
