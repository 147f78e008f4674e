// Spine records: numbering of hand-placed spines, renumbering, picking, clearing by region, the
// colour table, and their counts in the Sholl shells.

#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-detect.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsshollanalysis.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

std::vector<uint32_t> spineIds(NsModel* m)
{
    std::vector<uint32_t> ids;
    for (auto s = ns_model_begin_spines(m); s != ns_model_end_spines(m); ++s)
        ids.push_back(ns_spine_get_id(s));
    return ids;
}

NsSpinePos addSpineAt(NsModel* m, float x, float y, float z)
{
    NsSpinePos s;
    EXPECT_EQ(ns_model_add_spine(m, &s), 0u);
    ns_spine_set_position(s, x, y, z);
    NsAABBox3d b;
    ns_aabbox3d_set(&b, x - 0.15, y + 0.15, z + 0.15, 0.3, 0.3, 0.3);
    ns_spine_set_bounds(s, &b);
    return s;
}

} // namespace

TEST(SpineRecords, handPlacedSpinesAreNumberedAfterTheNewest)
{
    NsModel m;
    // The colour table is made when the process adds its first spine: here, unless a test that
    // ran before in the same process added one.
    if (ns_spines_color_count() == 1u) {
        EXPECT_EQ(ns_spines_colors()[5], 0u);
    }
    NsPrintCapture log;
    NsSpinePos a = addSpineAt(&m, 0, 0, 0);
    NsSpinePos b = addSpineAt(&m, 1, 0, 0);
    addSpineAt(&m, 2, 0, 0);
    EXPECT_EQ(spineIds(&m), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(ns_spine_get_type(a), uint32_t(NS_SPINE_OTHER));
    EXPECT_EQ(ns_spines_color_count(), 1024u);
    for (int i = 0; i < 1024; ++i) {
        const uint32_t c = ns_spines_colors()[i];
        EXPECT_EQ(c >> 24, 255u);
        EXPECT_GE(std::max({c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff}), 128u) << i;
    }
    ns_model_remove_spine(&m, b);
    addSpineAt(&m, 3, 0, 0);
    EXPECT_EQ(spineIds(&m), (std::vector<uint32_t>{0, 2, 3}));
    // Remembered, the number comes back.
    NsSpinePos three = std::prev(ns_model_end_spines(&m));
    ns_model_remember_spine(&m, ns_model_begin_spines(&m));
    ns_model_remove_spine(&m, ns_model_begin_spines(&m));
    addSpineAt(&m, 0, 1, 0);
    EXPECT_EQ(spineIds(&m), (std::vector<uint32_t>{0, 2, 3}));
    (void)three;
    while (ns_model_num_spines(&m))
        ns_model_remove_spine(&m, ns_model_begin_spines(&m));
    addSpineAt(&m, 0, 0, 0);
    EXPECT_EQ(spineIds(&m), (std::vector<uint32_t>{0}));
}

TEST(SpineRecords, renumberingTheSelectedSpineDownwards)
{
    NsModel m;
    NsPrintCapture log;
    for (int i = 0; i < 6; ++i)
        addSpineAt(&m, float(i), 0, 0);
    ns_spine_set_is_selected(std::prev(ns_model_end_spines(&m)), 1);
    ns_model_renumber_selected_spine(&m, false);
    EXPECT_EQ(spineIds(&m), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    NsModel n;
    for (int i = 0; i < 3; ++i)
        addSpineAt(&n, float(i), 0, 0);
    n.spines->next_id = 7;
    NsSpinePos seven = addSpineAt(&n, 7, 0, 0);
    ns_spine_set_is_selected(seven, 1);
    ns_model_renumber_selected_spine(&n, false);
    EXPECT_EQ(spineIds(&n), (std::vector<uint32_t>{0, 1, 2, 6}));
    ns_model_renumber_selected_spine(&n, true);
    EXPECT_EQ(spineIds(&n), (std::vector<uint32_t>{0, 1, 2, 7}));
}

TEST(SpineRecords, pickingTogglesAndClearingByRegion)
{
    NsModel m;
    NsPrintCapture log;
    NsSpinePos a = addSpineAt(&m, 1, 1, 1);
    NsSpinePos b = addSpineAt(&m, 2, 1, 1);
    NsSpinePos far = addSpineAt(&m, 9, 9, 9);
    ns_spine_set_is_selected(a, 1);
    NsAABBox3d box;
    ns_aabbox3d_set(&box, 0, 2, 2, 3, 2, 2);
    ASSERT_EQ(ns_model_select_spines_in_box(&m, &box), 0u);
    EXPECT_FALSE((*a)->is_selected || (*b)->is_selected);
    ASSERT_EQ(ns_model_select_spines_in_box(&m, &box), 0u);
    EXPECT_TRUE((*a)->is_selected && (*b)->is_selected);
    EXPECT_EQ(ns_model_count_selected_spines(&m, nullptr), 2u);
    ns_model_hide_selected_spines(&m, 1);
    ns_model_select_all_spines(&m, 1);
    EXPECT_EQ(ns_model_count_selected_spines(&m, nullptr), 1u);
    ns_model_hide_all_spines(&m, 0);
    // A spine whose box is not a number goes with any clearing by region.
    NsAABBox3d nan;
    ns_aabbox3d_set(&nan, std::nan(""), 0, 0, 1, 1, 1);
    ns_spine_set_bounds(b, &nan);
    const NsBox3s region = {{0, 0, 0, 0}, {4, 4, 4, 0}};
    const NsVector3f size = {0.5f, 0.5f, 0.5f};
    ns_model_clear_spines(&m, &size, &region);
    ASSERT_EQ(ns_model_num_spines(&m), 1u);
    EXPECT_EQ(ns_model_begin_spines(&m), far);
    ns_model_clear_spines(&m, &size, nullptr);
    EXPECT_EQ(ns_model_num_spines(&m), 0u);
    EXPECT_EQ(m.spines->next_id, 0u);
}

// A spine kept by a clearing by region must not go on holding the voxels of the table the
// clearing emptied: drawing its voxels read freed entries.
TEST(SpineRecords, clearingByRegionDropsTheKeptSpinesVoxels)
{
    NsModel m;
    NsPrintCapture log;
    NsSpinesRun run;
    run.model = &m;
    run.spines = m.spines;
    ns_spines_voxel_table_own(&run);
    NsVoxelTable* table = ns_model_spines_voxel_table(&m);
    ASSERT_EQ(ns_voxel_table_set_dimensions(table, 32, 32, 32), 0u);
    _NsVoxel* voxel = nullptr;
    const NsPoint3s at = {20, 20, 20, 0};
    ASSERT_EQ(ns_voxel_table_add(table, &at, reinterpret_cast<uint64_t>(new NsSpineVoxel), &voxel, 1.0f), 0u);
    NsSpinePos inside = addSpineAt(&m, 1, 1, 1);
    NsSpinePos outside = addSpineAt(&m, 10, 10, 10);
    (*outside)->voxels.push_back(voxel);
    (*outside)->seed_voxel = (*outside)->max_dts_voxel = (*outside)->min_dts_voxel = voxel;
    (void)inside;
    const NsBox3s region = {{0, 0, 0, 0}, {4, 4, 4, 0}};
    const NsVector3f size = {0.5f, 0.5f, 0.5f};
    ns_model_clear_spines(&m, &size, &region);
    ASSERT_EQ(ns_model_num_spines(&m), 1u);
    ASSERT_EQ(ns_model_begin_spines(&m), outside);
    EXPECT_EQ(table->count, 0u);
    EXPECT_TRUE((*outside)->voxels.empty());
    EXPECT_EQ((*outside)->seed_voxel, nullptr);
    EXPECT_EQ((*outside)->max_dts_voxel, nullptr);
    EXPECT_EQ((*outside)->min_dts_voxel, nullptr);
}

// Each colour's components are the low bytes of the ns generator's successive numbers; a dark
// colour (all three below 128) has its smallest component, red before green before blue on a
// tie, drawn once more with bit 7 set. Values worked out apart from the library from the
// generator's recurrence, for seed 99.
TEST(SpineRecords, colourTableFollowsTheGenerator)
{
    NsPrintCapture log;
    ns_rand_seed(99);
    ns_spines_make_colors();
    EXPECT_NE(log.text.find("GENERATING SPINE RANDOM COLORS!"), std::string::npos);
    EXPECT_EQ(ns_spines_color_count(), 1024u);
    const struct {
        int index;
        uint32_t colour;
    } expected[] = {
        {0, 0xffa4bdb0u},     // bright: as drawn
        {1, 0xff5509e8u},     // bright: as drawn
        {21, 0xffbd315eu},    // green < red, blue below green: blue
        {125, 0xfffd5b4eu},   // red < green, blue below red: blue
        {182, 0xff1466e0u},   // red equals blue: red
        {336, 0xff7630f1u},   // red equals green: red
        {992, 0xff0ac834u},   // green equals blue: green
    };
    for (const auto& e : expected)
        EXPECT_EQ(ns_spines_colors()[e.index], e.colour) << e.index;
    ns_rand_seed(1);
}

TEST(SpineRecords, shollCountsSpinesByTypeOrByClass)
{
    NsModel m;
    const std::string swc = "1 1 0 0 0 1 -1\n2 3 10 0 0 1 1\n";
    ASSERT_EQ(ns_model_read_swc_buffer(&m, nullptr, swc.data(), swc.size(), 0, nullptr), 0u);
    NsPrintCapture log;
    NsSpinePos s1 = addSpineAt(&m, 1.5f, 0, 0);
    NsSpinePos s2 = addSpineAt(&m, 3, 0, 0);   // exactly on a shell's outer radius: the next shell
    addSpineAt(&m, 3.5f, 0, 0);
    (*s1)->type = NS_SPINE_THIN;
    (*s2)->type = NS_SPINE_INVALID;
    NsShollAnalysis sholl;
    ASSERT_EQ(ns_sholl_analysis_run(&sholl, &m, nullptr, 0, 11, 1.5f), 0u);
    EXPECT_EQ(sholl.annuli[1].spine_count, 1);
    EXPECT_EQ(sholl.annuli[1].type_counts[NS_SPINE_THIN], 1);
    EXPECT_EQ(sholl.annuli[2].spine_count, 2);   // the invalid one counts, in no type column
    EXPECT_EQ(sholl.annuli[2].type_counts[NS_SPINE_OTHER], 1);

    NsSpinesClassifier* sc = nullptr;
    ASSERT_EQ(ns_spines_classifier_new_from_classes(&sc, "c", "Mushroom, Long Neck"), 0u);
    ns_spines_classifier_set_current(sc);
    (*s1)->type = 2;
    ASSERT_EQ(ns_sholl_analysis_run(&sholl, &m, nullptr, 0, 11, 1.5f), 0u);
    EXPECT_EQ(sholl.annuli[1].class_counts, (std::vector<int32_t>{0, 1}));
    log.text.clear();
    ASSERT_EQ(ns_sholl_analysis_write(&sholl), 0u);
    EXPECT_NE(log.text.find("SPINE-COUNT\tMUSHROOM-COUNT\tLONG-NECK-COUNT\r"), std::string::npos);
    ns_spines_classifier_set_current(nullptr);
    ns_spines_classifier_delete(&sc);
}

// "Select Spines with Invalid S.A." picks the visible spines whose attachment area is larger than
// the rest of their surface, the same test the spine table asks about before saving; a spine
// whose attachment is only most of its whole surface counts, one of exactly half does not, and a
// hidden spine keeps its selection.
TEST(SpineRecords, invalidSurfaceSelectionComparesTheAttachmentWithTheRestOfTheSurface)
{
    struct Case {
        double attach, nonAttach;
        int32_t hidden, selectedBefore, selectedAfter;
    };
    const Case cases[] = {
        {3.0, 2.0, 0, 0, 1},   // attachment less than the whole 5.0 but more than the rest
        {2.0, 3.0, 0, 1, 0},   // a sound spine loses an earlier selection
        {2.5, 2.5, 0, 0, 0},   // equal areas are not invalid
        {4.0, 1.0, 1, 0, 0},   // hidden: left as it was
        {1.0, 4.0, 1, 1, 1},
    };
    NsModel m;
    NsPrintCapture log;
    std::vector<NsSpinePos> spines;
    for (const Case& c : cases) {
        NsSpinePos s = addSpineAt(&m, float(spines.size()), 0, 0);
        (*s)->attach_sa = c.attach;
        (*s)->non_attach_sa = c.nonAttach;
        (*s)->surface_area = c.attach + c.nonAttach;
        (*s)->is_hidden = c.hidden;
        (*s)->is_selected = c.selectedBefore;
        spines.push_back(s);
    }
    ns_model_select_bad_surface_spines(&m);
    for (size_t i = 0; i < spines.size(); ++i)
        EXPECT_EQ((*spines[i])->is_selected, cases[i].selectedAfter) << "case " << i;
}
