// Dragging selected vertices and spines: absolute moves, rotations about the viewing axis,
// cancel and commit.

#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-transform.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

NsModelVertex* dragVertex(NsModel* m, float x, float y, float r, bool selected)
{
    NsModelVertex* v = ns_model_new_vertex(m);
    v->position[0] = x;
    v->position[1] = y;
    v->radius = r;
    v->auto_iter = 5;
    ns_model_vertex_set_selected(v, selected);
    return v;
}

// A selected spine added to the model at `position`, attached at `attach`, with that head.
NsSpinePos selectedSpine(NsModel* m, NsVector3f position, NsVector3f attach, double head)
{
    NsSpinePos s;
    if (ns_model_add_spine(m, &s) != 0)
        return ns_model_end_spines(m);
    ns_spine_set_position(s, position.x, position.y, position.z);
    (*s)->attach_point = attach;
    (*s)->head_diameter = head;
    (*s)->is_selected = 1;
    return s;
}

} // namespace

TEST(Transform, movesAreFromTheStartAndCancelRestoresIt)
{
    NsModel m;
    NsModelVertex* a = dragVertex(&m, 1, 1, 1, true);
    NsModelVertex* b = dragVertex(&m, 3, 1, 1, true);
    NsModelVertex* still = dragVertex(&m, 9, 9, 1, false);
    NsModelTransform t;
    ASSERT_EQ(ns_model_transform_begin_translate(&t, &m), 0u);
    EXPECT_EQ(ns_model_transform_size(&t), 2u);
    NsVector3f c;
    ns_model_transform_center(&t, &c);
    EXPECT_FLOAT_EQ(c.x, 2);
    const NsVector3f one = {1, 0, 0}, zero = {0, 0, 0}, big = {5, 5, 0};
    ns_model_transform_translate(&t, &one);
    EXPECT_EQ(a->position[0], 2.0f);
    ns_model_transform_translate(&t, &zero);
    EXPECT_EQ(a->position[0], 1.0f);
    ns_model_transform_translate(&t, &big);
    ASSERT_EQ(ns_model_transform_end(&t, false, nullptr), 0u);
    EXPECT_EQ(a->position[0], 1.0f);
    EXPECT_EQ(b->position[1], 1.0f);
    EXPECT_EQ(still->position[0], 9.0f);

    NsList its;
    ns_list_construct(&its, nullptr);
    ASSERT_EQ(ns_model_transform_begin_translate(&t, &m), 0u);
    ns_model_transform_translate(&t, &one);
    ASSERT_EQ(ns_model_transform_end(&t, true, &its), 0u);
    EXPECT_EQ(ns_list_size(&its), 2u);
    EXPECT_TRUE(ns_model_vertex_is_edited(a));
    EXPECT_EQ(a->position[0], 2.0f);
    ns_model_select_all(&m, false);
    ASSERT_EQ(ns_model_transform_begin_translate(&t, &m), 0u);
    ASSERT_EQ(ns_model_transform_end(&t, true, &its), 0u);
    EXPECT_EQ(ns_list_size(&its), 2u);
    ns_list_destruct(&its);
}

TEST(Transform, rotationsSweepAboutTheCentreInTheViewPlane)
{
    NsModel m;
    NsModelVertex* centre = dragVertex(&m, 0, 0, 1, true);
    NsModelVertex* arm = dragVertex(&m, 2, 0, 1, true);
    centre->position[0] = 1;   // weights 1 and 1: the centre is (1.5, 0)
    NsModelTransform t;
    ASSERT_EQ(ns_model_transform_begin_rotate(&t, &m, 0), 0u);
    const NsVector3f first = {2.5f, 0, 0}, quarter = {1.5f, 1, 0};
    ns_model_transform_rotate(&t, &first);
    EXPECT_FLOAT_EQ(arm->position[0], 2);   // the first point rotates by nothing
    ns_model_transform_rotate(&t, &quarter);
    EXPECT_NEAR(arm->position[0], 1.5, 1e-5);
    EXPECT_NEAR(std::fabs(arm->position[1]), 0.5, 1e-5);
    EXPECT_NEAR(t.angle, M_PI / 2, 1e-6);
    ASSERT_EQ(ns_model_transform_end(&t, false, nullptr), 0u);
    EXPECT_EQ(arm->position[0], 2.0f);

    NsModel single;
    NsModelVertex* v = dragVertex(&single, 3, 4, 0.7f, true);
    ASSERT_EQ(ns_model_transform_begin_translate(&t, &single), 0u);
    float ext[3];
    ns_model_transform_extents(&t, ext);
    EXPECT_FLOAT_EQ(ext[0], 0.7f);
    EXPECT_FLOAT_EQ(ext[2], 0.7f);
    (void)v;
    ns_model_transform_end(&t, false, nullptr);
}

TEST(Transform, spinesMoveWithTheirAttachmentAndBounds)
{
    NsModel m;
    NsPrintCapture log;
    const NsSpinePos s = selectedSpine(&m, {1, 1, 1}, {0, 1, 1}, 0.5);
    ASSERT_NE(s, ns_model_end_spines(&m));
    NsAABBox3d b;
    ns_aabbox3d_set(&b, 0.85, 1.15, 1.15, 0.3, 0.3, 0.3);
    ns_spine_set_bounds(s, &b);
    NsSpinesTransform t;
    ASSERT_EQ(ns_spines_transform_begin_translate(&t, &m), 0u);
    const NsVector3f by = {0, 2, 0};
    ns_spines_transform_translate(&t, &by);
    EXPECT_EQ((*s)->position.y, 3.0f);
    EXPECT_EQ((*s)->attach_point.y, 3.0f);
    EXPECT_DOUBLE_EQ((*s)->bounds.O.y, 3.15);
    EXPECT_DOUBLE_EQ((*s)->bounds.width, 0.3);
    ASSERT_EQ(ns_spines_transform_end(&t, false, nullptr), 0u);
    EXPECT_EQ((*s)->position.y, 1.0f);
    EXPECT_DOUBLE_EQ((*s)->bounds.O.y, 1.15);
}

// Vertices of radius 0 (a grafting seed) and spines without a head weigh nothing: the centre is
// then their plain mean, and a rotation turns them about it, not about the coordinate origin.
TEST(Transform, weightlessSelectionsTurnAboutTheirOwnMiddle)
{
    NsModel m;
    NsModelVertex* a = dragVertex(&m, 4, 2, 0, true);
    NsModelVertex* b = dragVertex(&m, 6, 2, 0, true);
    NsModelTransform t;
    ASSERT_EQ(ns_model_transform_begin_rotate(&t, &m, 0), 0u);
    NsVector3f c;
    ns_model_transform_center(&t, &c);
    EXPECT_FLOAT_EQ(c.x, 5);
    EXPECT_FLOAT_EQ(c.y, 2);
    const NsVector3f first = {6, 2, 0}, quarter = {5, 3, 0};
    ns_model_transform_rotate(&t, &first);
    ns_model_transform_rotate(&t, &quarter);
    // A quarter turn about (5, 2): the pair now stands across the centre on x = 5.
    EXPECT_NEAR(a->position[0], 5, 1e-5);
    EXPECT_NEAR(b->position[0], 5, 1e-5);
    EXPECT_NEAR(std::fabs(a->position[1] - 2), 1, 1e-5);
    EXPECT_NEAR(a->position[1] + b->position[1], 4, 1e-5);
    ASSERT_EQ(ns_model_transform_end(&t, false, nullptr), 0u);

    NsModel spines;
    NsPrintCapture log;
    for (float x : {10.0f, 14.0f}) {
        NsSpinePos s;
        ASSERT_EQ(ns_model_add_spine(&spines, &s), 0u);
        ns_spine_set_position(s, x, 1, 3);
        (*s)->attach_point = {x, 0, 3};
        (*s)->head_diameter = 0;
        (*s)->is_selected = 1;
    }
    NsSpinesTransform st;
    ASSERT_EQ(ns_spines_transform_begin_rotate(&st, &spines, 0), 0u);
    ns_spines_transform_center(&st, &c);
    EXPECT_FLOAT_EQ(c.x, 12);
    EXPECT_FLOAT_EQ(c.y, 1);
    EXPECT_FLOAT_EQ(c.z, 3);
    ASSERT_EQ(ns_spines_transform_end(&st, false, nullptr), 0u);
}

// A spine turned out of the view plane points another way from its dendrite: its angle to the xy
// plane follows the turn (from 0, lying in the plane, to standing upright), and a cancel brings
// the angle back with the position.
TEST(Transform, RegressionATurnedSpineKeptItsAngleToTheXyPlane)
{
    NsModel m;
    NsPrintCapture log;
    const NsSpinePos s = selectedSpine(&m, {0, 1, 0}, {0, 0, 0}, 1);
    ASSERT_NE(s, ns_model_end_spines(&m));
    (*s)->xyplane_angle = 0;
    NsSpinesTransform t;
    ASSERT_EQ(ns_spines_transform_begin_rotate(&t, &m, 1), 0u);  // the zy view: about x
    const NsVector3f first = {0, 2, 0}, quarter = {0, 1, 1};
    ns_spines_transform_rotate(&t, &first);
    ns_spines_transform_rotate(&t, &quarter);
    const double dx = (*s)->position.x - (*s)->attach_point.x, dy = (*s)->position.y - (*s)->attach_point.y,
                 dz = (*s)->position.z - (*s)->attach_point.z;
    const double upright = std::acos(dz / std::sqrt(dx * dx + dy * dy + dz * dz)) * 180.0 / M_PI - 90.0;
    EXPECT_NEAR(std::fabs(upright), 90, 1e-3);  // the quarter turn stood the spine along z
    EXPECT_NEAR((*s)->xyplane_angle, upright, 1e-3);
    ASSERT_EQ(ns_spines_transform_end(&t, false, nullptr), 0u);
    EXPECT_NEAR((*s)->xyplane_angle, 0, 1e-3);
}
