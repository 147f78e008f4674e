// The magnet tool without a window: a press on a vertex selects only the vertices in the pressed
// pixel's column and moves them with the mouse, by the offset from the press; a press on no
// vertex moves nothing.

#include "lib/QvNeuron/ns/src/gui/nstools-magnet.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <gtest/gtest.h>

namespace {

struct MagnetToolTest : ::testing::Test {
    NsModel model;
    NsVoxelInfo info;
    NsModelVertex* a = nullptr;
    NsModelVertex* b = nullptr;
    PickView view;
    static void SetUpTestSuite() { ASSERT_FALSE(ns_error_is_failure(ns_library_init())); }
    void SetUp() override
    {
        const NsVector3f one{1, 1, 1};
        ns_voxel_info_construct(&info, &one);
        a = ns_model_new_vertex(&model);
        b = ns_model_new_vertex(&model);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        a->position[0] = 10.5f;
        a->position[1] = 12.5f;
        a->position[2] = 4;
        a->radius = 0.5f;
        b->position[0] = 30.5f;
        b->position[1] = 12.5f;
        b->position[2] = 9;
        b->radius = 0.5f;
        ns_model_select_all(&model, true);
        view.plane = 0;
        view.zoom = 2;
        view.imageWidth = 64;
        view.imageHeight = 64;
    }
};

} // namespace

TEST_F(MagnetToolTest, pressOnAVertexMovesOnlyItsColumn)
{
    MagnetGesture g;
    // Vertex a at pixel (10, 12) is view pixel (20, 24) at zoom 2.
    ASSERT_TRUE(magnetPress(g, view, &info, &model, &model, 21, 25));
    EXPECT_EQ(g.dragState, 1);
    EXPECT_FALSE(ns_model_vertex_is_selected(b));   // every other vertex deselected first
    EXPECT_TRUE(ns_model_vertex_is_selected(a));
    EXPECT_EQ(g.moveCenter.x, 22);   // the voxel's middle (10.5 + 0.5) at zoom 2
    EXPECT_EQ(g.moveCenter.y, 26);
    magnetMove(g, view, &info, 31, 21);   // 10 view pixels right, 4 up: 5 and -2 micrometres
    EXPECT_NEAR(a->position[0], 15.5f, 1e-4);
    EXPECT_NEAR(a->position[1], 10.5f, 1e-4);
    magnetMove(g, view, &info, 41, 25);   // from the press, not from the last move
    EXPECT_NEAR(a->position[0], 20.5f, 1e-4);
    EXPECT_NEAR(a->position[1], 12.5f, 1e-4);
    ASSERT_FALSE(ns_error_is_failure(magnetRelease(g, view, &info, &model, 41, 25)));
    EXPECT_NEAR(a->position[0], 20.5f, 1e-4);
    EXPECT_EQ(a->position[2], 4);   // the depth stays
    EXPECT_EQ(b->position[0], 30.5f);
    EXPECT_FALSE(g.moving);
}

TEST_F(MagnetToolTest, movingBackToThePressLeavesTheVertexAndEmptySpacePans)
{
    MagnetGesture g;
    ASSERT_TRUE(magnetPress(g, view, &info, &model, &model, 61, 25));   // vertex b
    magnetMove(g, view, &info, 70, 40);
    ASSERT_FALSE(ns_error_is_failure(magnetRelease(g, view, &info, &model, 61, 25)));
    EXPECT_NEAR(b->position[0], 30.5f, 1e-4);
    EXPECT_NEAR(b->position[1], 12.5f, 1e-4);
    MagnetGesture empty;
    EXPECT_FALSE(magnetPress(empty, view, &info, &model, &model, 100, 100));
    EXPECT_EQ(empty.dragState, 0);
    EXPECT_FALSE(ns_model_vertex_is_selected(a));
}
