// The 3-D views of the started program: the shining-dot window follows its image's change
// records as the program sends them (a frame rendered anew, its data changed).
#include "tests/app/startup/startedProgram.h"
#include "app/view3dGlue.h"
#include "platform/dispatch/qvDispatch.h"
#include "sequence/core/SeqImageOffline.h"
#include "view3d/view/ShiningDot3DController.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<SeqImageOffline> view3dStartUpStack()
{
    auto img = std::make_unique<SeqImageOffline>();
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, 16, 16, 1, 1, 4,
                                 [](SeqImageOnDisk* im) -> statusT {
                                     for (int64_t z = 0; z < 4; ++z)
                                         static_cast<uint8_t*>(im->rawDataPtr(0, 0, z))[8 * 16 + 8] = 200;
                                     return 0;
                                 },
                                 nullptr, 0),
              0);
    return img;
}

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
    auto img = view3dStartUpStack();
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
    auto other = view3dStartUpStack();
    other->dataChanged();
    ASSERT_EQ(other->renderFrame(-1, nullptr), 0);
    EXPECT_FALSE(c->renderPending());

    c->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
