// Automatic spine detection on a phantom: a cylinder dendrite along x with round bumps of known
// position on alternating sides.

#include "lib/QvNeuron/ns/src/model/nsmodel-spines-detect.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-octree.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-attach.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"
#include "lib/QvNeuron/ns/src/model/nsspines-render.h"

#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"
#include "tests/lib/QvNeuron/ns/src/model/renderRecorder.h"
#include "tests/lib/QvNeuron/ns/src/model/spinePhantom.h"
#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr float kVoxel = 0.25f;      // micrometres
constexpr float kAxisY = 10, kAxisZ = 6, kRadius = 1.0f;
constexpr float kBumpRadius = 0.6f, kBumpOffset = 1.5f;
const float kBumpX[] = {5, 11, 17, 23};

float bumpY(int i) { return kAxisY + (i % 2 ? -kBumpOffset : kBumpOffset); }

class SpineDetect : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ns_library_init(), 0u);
        ASSERT_EQ(makeBumpyDendriteImage(&image_, kVoxel), 0u);
        ns_settings_init(&settings_);
        const NsVector3f size = {kVoxel, kVoxel, kVoxel};
        ASSERT_EQ(ns_voxel_info_construct(&settings_.voxel_info, &size), 0u);
        settings_.threshold.use_fixed = 1;
        settings_.threshold.fixed_value = 100;
        settings_.spines.z_spread_automated = 0;
        settings_.spines.z_spread_divisor = 1;
        settings_.spine.max_voxel_distance = 1.5f;
        settings_.spine.max_layer_spread = 3.0f;
        addTracedDendrite(&model_, 1, 27, kAxisY, kAxisZ, kRadius);
        // One file per test: the tests of this folder run in parallel processes.
        config_ = (std::filesystem::path(::testing::TempDir()) /
                   (std::string("spine-detect-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".cfg"))
                      .string();
        writeConfig(config_, true);
    }
    void TearDown() override
    {
        ns_image_destruct(&image_);
        std::filesystem::remove(config_);
    }
    static void writeConfig(const std::string& path, bool complete) { ASSERT_EQ(writeSpineConfig(path, complete, true), 0u); }
    NsError analyze(bool keep = false, const std::string* config = nullptr)
    {
        return ns_model_spines_analyze(&model_, &settings_, &image_, nullptr, NS_RAYBURST_INTERP_BILINEAR, false, 0,
                                       NS_RAYBURST_KERNEL_3D_SURFACE_162, nullptr, nullptr, nullptr, keep,
                                       (config ? *config : config_).c_str(), 0);
    }
    NsImage image_;
    NsSettings settings_;
    NsModel model_;
    std::string config_;
};

} // namespace

TEST_F(SpineDetect, everyBumpBecomesOneSpineAtItsPlace)
{
    NsPrintCapture log;
    ASSERT_EQ(analyze(), 0u);
    ASSERT_EQ(ns_model_num_spines(&model_), 4u) << log.text;
    bool found[4] = {};
    for (const auto& s : model_.spines->list) {
        for (int i = 0; i < 4; ++i)
            if (std::fabs(s->position.x - kBumpX[i]) < 0.5f && std::fabs(s->position.y - bumpY(i)) < 0.6f &&
                std::fabs(s->position.z - kAxisZ) < 0.5f)
                found[i] = true;
        EXPECT_EQ(s->is_auto, 1);
        EXPECT_EQ(s->is_analyzed, 1);
        EXPECT_NE(s->type, uint32_t(NS_SPINE_INVALID));
        // The bump's volume outside the dendrite, within a few voxels' worth.
        EXPECT_GT(s->voxel_volume, 0.1);
        EXPECT_LT(s->voxel_volume, 4.0 / 3.0 * M_PI * kBumpRadius * kBumpRadius * kBumpRadius * 1.5);
        // Attached on the dendrite's surface, on the bump's side.
        EXPECT_NEAR(std::hypot(s->attach_point.y - kAxisY, s->attach_point.z - kAxisZ), 0.0, 0.3);
        // The axis runs from the tip down to the base through voxel centres (no smoothing).
        ASSERT_FALSE(s->axis_points.empty());
        auto fromAxis = [](const NsVector3f& p) { return std::hypot(p.y - kAxisY, p.z - kAxisZ); };
        EXPECT_GT(fromAxis(s->axis_points.front()), fromAxis(s->axis_points.back()));
        EXPECT_GT(fromAxis(s->axis_points.front()), kRadius + 0.5f);
        for (const NsVector3f& p : s->axis_points)
            EXPECT_FLOAT_EQ(std::round(p.y / kVoxel) * kVoxel, p.y);
        EXPECT_GE(s->xyplane_angle, -90.0);
        EXPECT_LE(s->xyplane_angle, 90.0);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(found[i]) << "bump " << i;
    EXPECT_NE(log.text.find("Clump-0 size = "), std::string::npos);
    EXPECT_FALSE(ns_model_spines_any_bad_angle(&model_));
}

TEST_F(SpineDetect, oneCoreAndAllCoresMergeTheSame)
{
    NsPrintCapture log;
    auto snapshot = [&] {
        std::string s;
        for (const auto& p : model_.spines->list)
            s += std::to_string(p->id) + ":" + std::to_string(p->position.x) + "," + std::to_string(p->position.y) + "," +
                 std::to_string(p->volume) + "," + std::to_string(p->type) + ";";
        return s;
    };
    ns_spines_set_merge_concurrency(1);
    ASSERT_EQ(analyze(), 0u);
    const std::string one = snapshot();
    ns_spines_set_merge_concurrency(0);
    ASSERT_EQ(analyze(), 0u);
    EXPECT_EQ(snapshot(), one);
    EXPECT_FALSE(one.empty());
}

TEST_F(SpineDetect, missingConfigurationLeavesTheSpinesAndFails)
{
    NsPrintCapture log;
    ASSERT_EQ(analyze(), 0u);
    const uint64_t before = ns_model_num_spines(&model_);
    ASSERT_GT(before, 0u);
    const std::string partial = config_ + ".partial";
    writeConfig(partial, false);
    const std::string none = config_ + ".none";
    for (const std::string* path : {&partial, &none}) {
        const NsError e = analyze(false, path);
        EXPECT_EQ(ns_error_code(e), uint32_t(NS_ERROR_NOIMP));
        EXPECT_EQ(ns_error_level(e), uint32_t(NS_ERROR_LEVEL_RECOVERABLE));
        EXPECT_EQ(ns_model_num_spines(&model_), before);
    }
    EXPECT_NE(log.text.find("MUST SPECIFY SPINE CONSTANTS IN CONFIGURATION FILE!!!"), std::string::npos);
    std::filesystem::remove(partial);
}

TEST_F(SpineDetect, discardedVoxelsAreNotNamedBySpines)
{
    NsPrintCapture log;
    ASSERT_EQ(analyze(false), 0u);
    EXPECT_EQ(model_.spines->voxel_table.count, 0u);
    for (const auto& s : model_.spines->list) {
        EXPECT_TRUE(s->voxels.empty());
        EXPECT_EQ(s->max_dts_voxel, nullptr);
        EXPECT_EQ(s->min_dts_voxel, nullptr);
        EXPECT_EQ(s->seed_voxel, nullptr);
    }
    ASSERT_EQ(analyze(true), 0u);
    EXPECT_GT(model_.spines->voxel_table.count, 0u);
    for (const auto& s : model_.spines->list) {
        EXPECT_FALSE(s->voxels.empty());
        EXPECT_NE(s->max_dts_voxel, nullptr);
        // "save_layers" is on: the layers stay for drawing, each cut-off one with its box.
        ASSERT_FALSE(s->layers.empty());
        EXPECT_EQ(s->layers.front().index, 0u);
        for (const _NsVoxel* v : s->voxels)
            EXPECT_EQ(ns_spine_voxel(v)->owner, s.get());
    }
}

TEST_F(SpineDetect, candidateDistancesAreThoseToTheCylinderSurface)
{
    NsPrintCapture log;
    ASSERT_EQ(analyze(true), 0u);
    NsVoxelTable* t = &model_.spines->voxel_table;
    uint64_t checked = 0;
    for (uint64_t i = 0; i < t->num_buckets; ++i)
        for (_NsVoxel* v = t->buckets[i]; v; v = v->next) {
            const float X = v->position.x * kVoxel, Y = v->position.y * kVoxel, Z = v->position.z * kVoxel;
            if (X < 3 || X > 25)
                continue;   // away from the traced ends
            const double expected = std::hypot(Y - kAxisY, Z - kAxisZ) - kRadius;
            EXPECT_NEAR(ns_spine_voxel(v)->dts, expected, 1e-3) << X << " " << Y << " " << Z;
            EXPECT_LE(ns_spine_voxel(v)->dts, settings_.spine.max_voxel_distance);
            EXPECT_EQ(bool(v->flags & NS_SPINE_VOXEL_INSIDE), expected < 0);
            ++checked;
        }
    EXPECT_GT(checked, 1000u);
}

// The configured depth limit of the edge octree holds as written down to 0, where the whole model
// lies in one leaf; a negative limit counts as 0. The bumps are found whatever the depth.
TEST_F(SpineDetect, RegressionTheOctreeDepthLimitIsTheConfiguredOne)
{
    struct Case {
        int32_t configured;
        uint64_t depth;
    };
    for (const Case k : {Case{0, 0}, Case{-3, 0}, Case{2, 2}}) {
        SCOPED_TRACE(k.configured);
        NsConfigDb db;
        ASSERT_EQ(ns_config_db_construct(&db), 0u);
        ASSERT_EQ(ns_config_db_read(&db, config_.c_str(), nullptr), 0u);
        ns_config_db_set_int(&db, "spines", "max_octree_recursion", k.configured);
        const std::string path = config_ + ".depth";
        ASSERT_EQ(ns_config_db_write(&db, path.c_str()), 0u);
        ns_config_db_destruct(&db);
        NsPrintCapture log;
        ASSERT_EQ(analyze(false, &path), 0u);
        std::filesystem::remove(path);
        EXPECT_EQ(model_.edge_octree.max_depth, k.depth);
        ASSERT_NE(model_.edge_octree.root, nullptr);
        EXPECT_EQ(ns_octree_node_is_leaf(model_.edge_octree.root), k.depth == 0);
        EXPECT_EQ(ns_model_num_spines(&model_), 4u) << log.text;
    }
}

TEST_F(SpineDetect, breadthFirstSectioningIsRestoredAfterTheRun)
{
    NsPrintCapture log;
    ASSERT_EQ(ns_model_section(&model_, NS_MODEL_SECTIONING_BREADTH_FIRST, nullptr), 0u);
    ASSERT_EQ(analyze(), 0u);
    EXPECT_EQ(model_.sectioning_type, uint32_t(NS_MODEL_SECTIONING_BREADTH_FIRST));
    EXPECT_EQ(ns_model_num_spines(&model_), 4u);
}

TEST_F(SpineDetect, aSpineWithoutVoxelsIsLeftUnmeasured)
{
    // The measuring stages need voxels; a record without any (which growth no longer makes) is
    // passed over instead of failing the run.
    NsSpinesRun run;
    run.model = &model_;
    run.spines = model_.spines;
    run.settings = &settings_;
    NsSpinePos s;
    ASSERT_EQ(ns_model_append_spine(&model_, &s), 0u);
    (*s)->is_analyzed = 0;
    NsPrintCapture log;
    EXPECT_EQ(ns_spines_measure(&run), 0u);
    EXPECT_TRUE((*s)->axis_points.empty());
    EXPECT_EQ((*s)->max_dts_voxel, nullptr);
}

TEST_F(SpineDetect, noSpineIsMadeWithoutVoxels)
{
    // With no minimum size, single bright specks next to the dendrite grow one-voxel spines whose
    // base filter may take their only voxel: such a spine is not made, so every spine measured
    // has voxels and an axis.
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&image_));
    for (int x = 20; x < 100; x += 9)
        p[24 * image_.slice_bytes + (44 + x % 3) * image_.row_bytes + x] = 160;
    settings_.spines.min_attached_voxels = 0;
    settings_.spines.min_detached_voxels = 0;
    NsPrintCapture log;
    ASSERT_EQ(analyze(true), 0u);
    EXPECT_GE(ns_model_num_spines(&model_), 4u);
    for (const auto& s : model_.spines->list) {
        EXPECT_FALSE(s->voxels.empty());
        EXPECT_FALSE(s->axis_points.empty());
    }
}

namespace {
int gRenders = 0;
bool gCancelAfterFirstSpine = false;
bool gCancelled = false;
// The run hands its callback the data it was given (the tracer's workspace).
void countRender(void* renders)
{
    ++*static_cast<int*>(renders);
    // The first call announces the run; the second follows the first spine.
    if (gCancelAfterFirstSpine && gRenders == 2)
        gCancelled = true;
}
} // namespace

TEST_F(SpineDetect, theRenderCallbackFollowsEverySpineAndACancelKeepsThoseFound)
{
    NsPrintCapture log;
    gRenders = 0;
    gCancelAfterFirstSpine = false;
    ASSERT_EQ(ns_model_spines_analyze(&model_, &settings_, &image_, nullptr, NS_RAYBURST_INTERP_BILINEAR, false, 0,
                                      NS_RAYBURST_KERNEL_3D_SURFACE_162, nullptr, countRender, &gRenders, false, config_.c_str(), 0),
              0u);
    EXPECT_EQ(gRenders, 1 + 4);

    NsProgress progress;
    ns_progress_construct(&progress, [](void*) { return gCancelled; }, nullptr, nullptr, nullptr, nullptr);
    gRenders = 0;
    gCancelled = false;
    gCancelAfterFirstSpine = true;
    EXPECT_EQ(ns_model_spines_analyze(&model_, &settings_, &image_, nullptr, NS_RAYBURST_INTERP_BILINEAR, false, 0,
                                      NS_RAYBURST_KERNEL_3D_SURFACE_162, &progress, countRender, &gRenders, false, config_.c_str(), 0),
              0u);
    EXPECT_EQ(ns_model_num_spines(&model_), 1u);
    gCancelAfterFirstSpine = false;
}

TEST_F(SpineDetect, aRegionKeepsTheSpinesOutsideAndMeasuresOnlyTheNewOnes)
{
    NsPrintCapture log;
    ASSERT_EQ(analyze(), 0u);
    std::vector<uint32_t> outside;
    for (const auto& s : model_.spines->list)
        if (s->position.x > 14)
            outside.push_back(s->id);
    ASSERT_EQ(outside.size(), 2u);
    // The two bumps at x = 5 and 11 µm.
    const NsBox3s region = {{8, 0, 0, 0}, {52, 79, 47, 0}};
    ASSERT_EQ(ns_model_spines_analyze(&model_, &settings_, &image_, &region, NS_RAYBURST_INTERP_BILINEAR, false, 0,
                                      NS_RAYBURST_KERNEL_3D_SURFACE_162, nullptr, nullptr, nullptr, false, config_.c_str(), 0),
              0u);
    ASSERT_EQ(ns_model_num_spines(&model_), 4u);
    int kept = 0, fresh = 0;
    for (const auto& s : model_.spines->list) {
        if (std::find(outside.begin(), outside.end(), s->id) != outside.end())
            ++kept;
        else if (s->position.x < 14)
            ++fresh;
        EXPECT_EQ(s->is_analyzed, 1);
    }
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(fresh, 2);
}

TEST_F(SpineDetect, layerProfilesGoToTheGivenFolderOnly)
{
    NsConfigDb db;
    ASSERT_EQ(ns_config_db_construct(&db), 0u);
    ASSERT_EQ(ns_config_db_read(&db, config_.c_str(), nullptr), 0u);
    ASSERT_EQ(ns_config_db_add_boolean(&db, "spines", "do_file", true), 0u);
    ASSERT_EQ(ns_config_db_write(&db, config_.c_str()), 0u);
    ns_config_db_destruct(&db);
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "spine-profiles";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    NsPrintCapture log;
    ASSERT_EQ(analyze(), 0u);   // no folder: nothing written
    EXPECT_FALSE(std::filesystem::exists("ns-profiles-stubby.txt"));
    ASSERT_EQ(ns_model_spines_analyze(&model_, &settings_, &image_, nullptr, NS_RAYBURST_INTERP_BILINEAR, false, 0,
                                      NS_RAYBURST_KERNEL_3D_SURFACE_162, nullptr, nullptr, nullptr, false, config_.c_str(), 0,
                                      folder.c_str()),
              0u);
    uint64_t lines = 0;
    for (const char* name : {"invalid", "stubby", "thin", "mushroom", "other"}) {
        const auto path = folder / (std::string("ns-profiles-") + name + ".txt");
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        std::FILE* f = std::fopen(path.c_str(), "r");
        for (int c; (c = std::fgetc(f)) != EOF;)
            lines += c == '\n';
        std::fclose(f);
    }
    EXPECT_GE(lines, ns_model_num_spines(&model_));
    std::filesystem::remove_all(folder);
}

TEST_F(SpineDetect, computedVertexAndEdgeThresholdsFindTheSameBumps)
{
    struct Case {
        bool fixed, edges;
    } cases[] = {{true, true}, {false, false}, {false, true}};
    for (const Case& c : cases) {
        NsConfigDb db;
        ASSERT_EQ(ns_config_db_construct(&db), 0u);
        ASSERT_EQ(ns_config_db_read(&db, config_.c_str(), nullptr), 0u);
        if (ns_config_db_has_key(&db, "spines", "do_edge_thresholds"))
            ns_config_db_set_boolean(&db, "spines", "do_edge_thresholds", c.edges);
        else
            ASSERT_EQ(ns_config_db_add_boolean(&db, "spines", "do_edge_thresholds", c.edges), 0u);
        ASSERT_EQ(ns_config_db_write(&db, config_.c_str()), 0u);
        ns_config_db_destruct(&db);
        settings_.threshold.use_fixed = c.fixed;
        NsPrintCapture log;
        ASSERT_EQ(analyze(), 0u);
        EXPECT_EQ(ns_model_num_spines(&model_), 4u) << c.fixed << c.edges;
        if (c.edges && !c.fixed)
            for (const auto& v : model_.vertices)
                for (const NsModelEdgeLink& e : v->edges) {
                    EXPECT_GT(e.data.threshold, 20.0f);
                    EXPECT_LT(e.data.threshold, 200.0f);
                }
    }
}

TEST_F(SpineDetect, surfacesAndAttachmentsOfTheBumps)
{
    NsPrintCapture log;
    ASSERT_EQ(analyze(), 0u);
    const double bump = 4.0 / 3.0 * M_PI * kBumpRadius * kBumpRadius * kBumpRadius;
    double attached = 0;
    for (const auto& s : model_.spines->list) {
        attached += s->attach_sa;
        // Every ray length was copied from the burst.
        ASSERT_EQ(s->ray_distances.size(), s->ray_count);
        EXPECT_GT(s->volume, 0.2 * bump);
        EXPECT_LT(s->volume, 1.5 * bump);
        EXPECT_GT(s->surface_area, 0.0);
        EXPECT_GE(s->attach_sa, 0.0);
        EXPECT_LE(s->attach_sa, s->surface_area);
        EXPECT_DOUBLE_EQ(s->non_attach_sa, s->surface_area - s->attach_sa);
        EXPECT_EQ(s->ray_count, ns_rayburst_kernel_type_num_directions(NS_RAYBURST_KERNEL_3D_SURFACE_162));
        EXPECT_EQ(s->ray_flags.size(), (s->ray_count + 7) / 8);
        EXPECT_EQ(s->is_attached, 1);
        EXPECT_NEAR(s->bounds.width, 0.3, 1e-6);
    }
    // The bumps sit on the dendrite: part of their surfaces is attached.
    EXPECT_GT(attached, 0.0);
}

// The 3-D mesh shape draws the ray-burst surface the detection measured: every triangle of
// every spine, the attached ones (one attachment bit a ray) in the palette's attachment colours.
TEST_F(SpineDetect, theMeshShowsEveryMeasuredSurfaceWithItsAttachment)
{
    NsPrintCapture log;
    ASSERT_EQ(analyze(), 0u);
    NsRenderState state;
    ns_render_state_init(&state);
    renderrec::install(&state);
    state.dimensions = 3;
    state.model = &model_;
    uint64_t triangles = 0, attachedRays = 0;
    for (const auto& s : model_.spines->list) {
        triangles += s->triangle_count;
        for (uint64_t i = 0; i < s->ray_count; ++i)
            attachedRays += (s->ray_flags[i / 8] >> (i % 8)) & 1;
    }
    ASSERT_GT(triangles, 0u);
    ASSERT_GT(attachedRays, 0u);
    renderrec::calls().clear();
    ns_model_render_spines_mesh(&model_, &state);
    const auto drawn = renderrec::draws("triangles");
    EXPECT_EQ(drawn.size(), triangles);
    // Where the attached part of a surface meets the free part, triangles are partly attached.
    ASSERT_NE(ns_palette_color(5), ns_palette_color(0));
    EXPECT_GT(std::count_if(drawn.begin(), drawn.end(), [](const renderrec::Call& c) { return c.color == ns_palette_color(5); }), 0);
}

// A kept layer's box is the box of its voxels' cells, from the smallest voxel corner to the
// largest one plus a voxel: its diagonal is the layer's spread (no z divisor, 3-D boxes here).
TEST_F(SpineDetect, keptLayerBoxesSpanTheirVoxelCellsAsTheSpreadDoes)
{
    NsPrintCapture log;
    ASSERT_EQ(analyze(true), 0u);   // the layers stay with the voxels
    ASSERT_FALSE(model_.spines->list.empty());
    int checked = 0;
    for (const auto& s : model_.spines->list)
        for (const NsSpineLayerCopy& l : s->layers) {
            if (!l.valid || l.spread >= 3.4e38)
                continue;
            const NsAABBox3d& b = l.bounds;
            EXPECT_NEAR(std::sqrt(b.width * b.width + b.height * b.height + b.length * b.length), l.spread, 1e-4)
                << "spine " << s->id << " layer " << l.index;
            // Every extent is a whole number of voxels, one voxel at least.
            for (double e : {b.width, b.height, b.length}) {
                EXPECT_GE(e, kVoxel - 1e-5);
                EXPECT_NEAR(e / kVoxel, std::round(e / kVoxel), 1e-4);
            }
            ++checked;
        }
    EXPECT_GT(checked, 0);
}

TEST_F(SpineDetect, aFixedZDivisorIsTheStretchAndBadAnglesAreRepaired)
{
    settings_.spines.z_spread_divisor = 2.0f;
    NsPrintCapture log;
    ASSERT_EQ(analyze(), 0u);
    EXPECT_FLOAT_EQ(model_.spines->stretch_factor, 2.0f);
    EXPECT_NE(log.text.find("spines->stretch_factor = 2.000000"), std::string::npos);

    struct Case {
        double angle;
        bool bad;
    } cases[] = {{-90.0, false}, {90.0, false}, {std::nan(""), false}, {90.5, true}, {1000.0, true}};
    NsSpine& first = *model_.spines->list.front();
    const double good = first.xyplane_angle;
    for (const Case& c : cases) {
        first.xyplane_angle = c.angle;
        EXPECT_EQ(ns_model_spines_any_bad_angle(&model_), c.bad) << c.angle;
    }
    first.xyplane_angle = 1000.0;
    ASSERT_EQ(ns_model_spines_repair_angles(&model_, &settings_, nullptr), 0u);
    EXPECT_NEAR(first.xyplane_angle, good, 1.0);
    EXPECT_FALSE(ns_model_spines_any_bad_angle(&model_));
}

// A spine read without an angle that lies where the edge octree has a leaf but no dendrite (more
// than the octree's margin from every neurite) keeps the attachment point it was read with and takes
// its angle from it; it kept the start value, so every later reading asked for a repair again.
TEST_F(SpineDetect, RegressionARepairAwayFromTheDendritesTakesTheAngleFromTheKeptAttachment)
{
    // Where the octree the repair builds has only empty leaves.
    model_.spines->edge_margin = settings_.spine.max_voxel_distance;
    ASSERT_EQ(ns_model_build_edge_octree(&model_, 0, 5, 32, ns_spines_octree_edge_test, nullptr,
                                         2.0 * settings_.spine.max_voxel_distance, 4.0 * settings_.voxel_info.max_size),
              0u);
    ns_spines_set_point_test_voxel(&settings_.voxel_info.size);
    NsVector3f away = {0, 0, 0};
    bool found = false;
    for (float y = kAxisY + kRadius; y < kAxisY + 20 && !found; y += 0.25f) {
        away = {14, y, kAxisZ};
        NsVector leaves;
        ASSERT_EQ(ns_vector_construct(&leaves, 0, nullptr), 0u);
        ASSERT_EQ(ns_model_octree_intersect(&model_, NS_MODEL_EDGE_OCTREE, &away, ns_spines_octree_point_test, &leaves), 0u);
        found = ns_vector_size(&leaves) > 0;
        for (uint64_t i = 0; i < ns_vector_size(&leaves); ++i)
            found = found && ns_vector_size(&static_cast<const NsOctreeNode*>(ns_vector_at(&leaves, i))->objects) == 0;
        ns_vector_destruct(&leaves);
    }
    ns_octree_clear(&model_.edge_octree);
    ASSERT_TRUE(found);

    NsSpinePos s;
    ASSERT_EQ(ns_model_append_spine(&model_, &s), 0u);
    NsSpine& spine = **s;
    spine.position = away;
    // Position less attachment is (1, 0, 1): 45 degrees from +z, 45 below the xy plane.
    spine.attach_point = {away.x - 1, away.y, away.z - 1};
    spine.xyplane_angle = 1000.0;
    ASSERT_TRUE(ns_model_spines_any_bad_angle(&model_));
    NsPrintCapture log;
    ASSERT_EQ(ns_model_spines_repair_angles(&model_, &settings_, nullptr), 0u);
    EXPECT_NEAR(spine.xyplane_angle, -45.0, 1e-3);
    EXPECT_FLOAT_EQ(spine.attach_point.x, away.x - 1);
    EXPECT_FLOAT_EQ(spine.attach_point.z, away.z - 1);
    EXPECT_FALSE(ns_model_spines_any_bad_angle(&model_));
}

TEST_F(SpineDetect, aFailedRunAnswersItsOwnErrorAfterTheSectioningIsRestored)
{
    // A current classifier whose samples have three outputs for two classes refuses to classify
    // the new spines: the run fails at its last stage, after the sectioning was changed.
    NsSpinesClassifier* classifier = nullptr;
    ASSERT_EQ(ns_spines_classifier_new(&classifier, "mismatched"), 0u);
    ASSERT_EQ(ns_spines_classifier_add_class(classifier, "a", 1), 0u);
    ASSERT_EQ(ns_spines_classifier_add_class(classifier, "b", 2), 0u);
    const float in[7] = {1, 1, 1, 1, 1, 1, 1}, out[3] = {1, 0, 0};
    ASSERT_EQ(ns_spines_classifier_add_sample(classifier, in, 7, out, 3), 0u);
    ns_spines_classifier_set_current(classifier);
    ASSERT_EQ(ns_model_section(&model_, NS_MODEL_SECTIONING_BREADTH_FIRST, nullptr), 0u);
    NsPrintCapture log;
    const NsError e = analyze();
    ns_spines_classifier_set_current(nullptr);
    ns_spines_classifier_delete(&classifier);
    EXPECT_EQ(ns_error_code(e), uint32_t(NS_ERROR_INVAL));
    EXPECT_EQ(ns_model_num_spines(&model_), 0u);   // no partial spines
    EXPECT_EQ(model_.sectioning_type, uint32_t(NS_MODEL_SECTIONING_BREADTH_FIRST));
}

TEST_F(SpineDetect, theDendriteBeyondItsTracedTipIsNoSpine)
{
    // Trace only up to x = 19 µm: the bright dendrite goes on to 27 µm.
    NsModel shorter;
    addTracedDendrite(&shorter, 1, 19, kAxisY, kAxisZ, kRadius);
    NsPrintCapture log;
    ASSERT_EQ(ns_model_spines_analyze(&shorter, &settings_, &image_, nullptr, NS_RAYBURST_INTERP_BILINEAR, false, 0,
                                      NS_RAYBURST_KERNEL_3D_SURFACE_162, nullptr, nullptr, nullptr, false, config_.c_str(), 0),
              0u);
    EXPECT_EQ(ns_model_num_spines(&shorter), 3u);
    for (const auto& s : shorter.spines->list)
        EXPECT_LT(s->position.x, 18.0f);
}

// A tracing that runs on past the image's edge: its last vertex, at x = 29 µm, lies outside the
// 28 µm wide image and has no threshold to measure, so no voxel of the last edge (from 25 µm on)
// is a spine candidate and a head there is no spine; the four heads before it still are. The
// levels near that vertex wrapped round to 0, and the fifth head became a spine.
TEST_F(SpineDetect, RegressionNoSpineOnAnEdgeThatLeavesTheImage)
{
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&image_));
    const float cx = 26, cy = kAxisY + kBumpOffset;
    for (int z = 0; z < 48; ++z)
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 112; ++x) {
                const double d = std::sqrt((x * kVoxel - cx) * (x * kVoxel - cx) + (y * kVoxel - cy) * (y * kVoxel - cy) +
                                           (z * kVoxel - kAxisZ) * (z * kVoxel - kAxisZ));
                uint8_t& q = p[z * image_.slice_bytes + y * image_.row_bytes + x];
                if (d <= kBumpRadius)
                    q = std::max<uint8_t>(q, uint8_t(150 + 50 * (1 - d / kBumpRadius)));
            }
    NsModel beyond;
    addTracedDendrite(&beyond, 1, 25, kAxisY, kAxisZ, kRadius);
    NsModelVertex* last = beyond.vertices.back().get();
    NsModelVertex* outside = ns_model_new_vertex(&beyond);
    outside->position[0] = 29;
    outside->position[1] = kAxisY;
    outside->position[2] = kAxisZ;
    outside->radius = kRadius;
    ASSERT_EQ(ns_model_vertex_add_edge(last, outside, nullptr, nullptr), 0u);
    settings_.threshold.use_fixed = 0;
    NsPrintCapture log;
    ASSERT_EQ(ns_model_spines_analyze(&beyond, &settings_, &image_, nullptr, NS_RAYBURST_INTERP_BILINEAR, false, 0,
                                      NS_RAYBURST_KERNEL_3D_SURFACE_162, nullptr, nullptr, nullptr, false, config_.c_str(), 0),
              0u);
    bool found[4] = {};
    for (const auto& s : beyond.spines->list) {
        EXPECT_LT(s->position.x, 25.0f) << s->position.x << " " << s->position.y;
        for (int i = 0; i < 4; ++i)
            found[i] = found[i] || (std::fabs(s->position.x - kBumpX[i]) < 0.5f && std::fabs(s->position.y - bumpY(i)) < 0.6f);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(found[i]) << "bump " << i;
    EXPECT_EQ(ns_model_num_spines(&beyond), 4u);
}

TEST_F(SpineDetect, touchingBumpsAreTwoSpines)
{
    // A fifth bump half overlapping the one at x = 11 µm, on the same side.
    auto* p = static_cast<uint8_t*>(ns_image_pixels(&image_));
    const float cx = 11.9f, cy = bumpY(1);
    for (int z = 0; z < 48; ++z)
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 112; ++x) {
                const double d = std::sqrt((x * kVoxel - cx) * (x * kVoxel - cx) + (y * kVoxel - cy) * (y * kVoxel - cy) +
                                           (z * kVoxel - kAxisZ) * (z * kVoxel - kAxisZ));
                uint8_t& q = p[z * image_.slice_bytes + y * image_.row_bytes + x];
                if (d <= kBumpRadius)
                    q = std::max<uint8_t>(q, uint8_t(150 + 50 * (1 - d / kBumpRadius)));
            }
    NsPrintCapture log;
    ASSERT_EQ(analyze(true), 0u);
    // Two tips, two clumps: the overlapping bumps are two spines, each with its own voxels.
    uint64_t near = 0;
    for (const auto& s : model_.spines->list)
        if (std::fabs(s->position.x - 11.45f) < 1.0f)
            ++near;
    EXPECT_EQ(near, 2u);
    EXPECT_EQ(ns_model_num_spines(&model_), 5u);
    for (const auto& s : model_.spines->list)
        EXPECT_FALSE(s->voxels.empty());
}

TEST_F(SpineDetect, spinesKeptOutsideARegionNameNoVoxelOfTheClearedTable)
{
    NsPrintCapture log;
    ASSERT_EQ(analyze(true), 0u);
    const NsBox3s region = {{8, 0, 0, 0}, {52, 79, 47, 0}};
    ASSERT_EQ(ns_model_spines_analyze(&model_, &settings_, &image_, &region, NS_RAYBURST_INTERP_BILINEAR, false, 0,
                                      NS_RAYBURST_KERNEL_3D_SURFACE_162, nullptr, nullptr, nullptr, true, config_.c_str(), 0),
              0u);
    ASSERT_EQ(ns_model_num_spines(&model_), 4u);
    for (const auto& s : model_.spines->list) {
        if (s->position.x > 14) {
            EXPECT_TRUE(s->voxels.empty());
            EXPECT_EQ(s->max_dts_voxel, nullptr);
            EXPECT_TRUE(s->layers.empty());
            continue;
        }
        ASSERT_FALSE(s->voxels.empty());
        for (const _NsVoxel* v : s->voxels)
            EXPECT_EQ(ns_voxel_table_find(&model_.spines->voxel_table, &v->position), v);
    }
}

TEST_F(SpineDetect, anAutomatedZSpreadMeasuresTheRoundDendriteAsUnstretched)
{
    settings_.spines.z_spread_automated = 1;
    settings_.spines.z_spread_divisor = 3.0f;   // not used: the divisor is measured
    NsPrintCapture log;
    ASSERT_EQ(analyze(), 0u);
    EXPECT_GE(model_.spines->stretch_factor, 1.0f);
    EXPECT_LT(model_.spines->stretch_factor, 1.5f);
    EXPECT_EQ(ns_model_num_spines(&model_), 4u);
    // The measured divisor is the settings' own afterwards: the settings dialog and the next
    // run without automation show and use it.
    EXPECT_EQ(settings_.spines.z_spread_divisor, model_.spines->stretch_factor);
}

TEST_F(SpineDetect, keptVoxelsCarryNormalsPointingOutOfTheBumps)
{
    NsPrintCapture log;
    ASSERT_EQ(analyze(true), 0u);
    ASSERT_EQ(ns_model_num_spines(&model_), 4u);
    for (const auto& s : model_.spines->list) {
        ASSERT_NE(s->seed_voxel, nullptr);
        const NsSpineVoxel* tip = ns_spine_voxel(s->seed_voxel);
        const bool up = s->position.y > kAxisY;
        EXPECT_EQ(tip->normal[1] > 64, up) << int(tip->normal[1]);
        EXPECT_EQ(tip->normal[1] < -64, !up) << int(tip->normal[1]);
    }
    // Inside the uniform dendrite the gradient vanishes.
    const NsPoint3s centre = {int16_t(8 / kVoxel), int16_t(kAxisY / kVoxel), int16_t(kAxisZ / kVoxel), 0};
    const _NsVoxel* inside = ns_voxel_table_find(&model_.spines->voxel_table, &centre);
    ASSERT_NE(inside, nullptr);
    EXPECT_TRUE(inside->flags & NS_SPINE_VOXEL_INSIDE);
    EXPECT_EQ(ns_spine_voxel(inside)->normal[0], 0);
    EXPECT_EQ(ns_spine_voxel(inside)->normal[1], 0);
    EXPECT_EQ(ns_spine_voxel(inside)->normal[2], -127);
}

// A voxel on a flat face whose image falls from bright to dark along one axis faces that way
// with a whole byte: +127 or -127 on the axis, 0 on the others, for each of the six directions
// (a full +y or +z was 128, beyond a signed byte, and came out as -128: facing into the face).
TEST(SpineVoxelNormals, aFlatFaceOnEachAxisFacesFromBrightToDark)
{
    struct Case {
        int axis, dark;   // the axis and the side (+1, -1) of the dark half
    };
    for (const Case c : {Case{0, 1}, Case{0, -1}, Case{1, 1}, Case{1, -1}, Case{2, 1}, Case{2, -1}}) {
        NsImage image;
        ns_image_construct(&image);
        ASSERT_EQ(ns_image_allocate(&image, NS_PIXEL_LUM_U8, 5, 5, 5, 1), 0u);
        auto* px = static_cast<uint8_t*>(ns_image_pixels(&image));
        for (int z = 0; z < 5; ++z)
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 5; ++x) {
                    const int at[3] = {x, y, z};
                    px[z * image.slice_bytes + y * image.row_bytes + x] = (at[c.axis] - 2) * c.dark > 0 ? 10 : 200;
                }
        NsModel model;
        NsSpinesRun run;
        run.spines = model.spines;
        ns_spines_voxel_table_own(&run);
        ASSERT_EQ(ns_voxel_buffer_init(&run.voxels, &image), 0u);
        run.width = run.height = run.length = 5;
        ASSERT_EQ(ns_voxel_table_set_dimensions(&model.spines->voxel_table, 5, 5, 5), 0u);
        const NsPoint3s p = {2, 2, 2, 0};
        auto* r = new NsSpineVoxel;
        _NsVoxel* e = nullptr;
        ASSERT_EQ(ns_voxel_table_add(&model.spines->voxel_table, &p, reinterpret_cast<uint64_t>(r), &e, 200), 0u);
        ns_spines_voxel_normals(&run);
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(int(r->normal[a]), a == c.axis ? 127 * c.dark : 0) << "axis " << c.axis << " dark side " << c.dark;
        ns_voxel_table_clear(&model.spines->voxel_table);
        ns_image_destruct(&image);
    }
}

namespace {

// The last diameter of every profile line written to the folder's "ns-profiles-<name>.txt" files.
std::vector<double> lastProfileDiameters(const std::filesystem::path& folder)
{
    std::vector<double> last;
    for (const char* name : {"invalid", "stubby", "thin", "mushroom", "other"}) {
        std::FILE* f = std::fopen((folder / (std::string("ns-profiles-") + name + ".txt")).c_str(), "r");
        if (!f)
            continue;
        std::string line;
        for (int c; (c = std::fgetc(f)) != EOF;) {
            if (c != '\n') {
                line += char(c);
                continue;
            }
            const auto end = line.find_last_not_of(' ');
            const auto start = line.find_last_of(' ', end);
            last.push_back(std::stod(line.substr(start == std::string::npos ? 0 : start + 1)));
            line.clear();
        }
        std::fclose(f);
    }
    return last;
}

} // namespace

TEST_F(SpineDetect, aGrowthExhaustedAtTheImageEdgeIsCutOffThere)
{
    // A dendrite along x close to the image's top edge, and one bright voxel beside it, either in
    // the edge row or on the far side, clear of every edge. Its growth runs out after the voxel
    // itself, so the last layer is empty; only at the edge is it cut off (its spread the largest
    // float, written to the profile as the largest voxel size × 100).
    struct Case {
        int row;
        bool cutOff;
    };
    for (const Case c : {Case{0, true}, Case{12, false}}) {
        NsImage image;
        ns_image_construct(&image);
        ASSERT_EQ(ns_image_allocate(&image, NS_PIXEL_LUM_U8, 112, 80, 48, 1), 0u);
        auto* p = static_cast<uint8_t*>(ns_image_pixels(&image));
        for (int z = 0; z < 48; ++z)
            for (int y = 0; y < 80; ++y)
                for (int x = 0; x < 112; ++x) {
                    const bool inDendrite = std::hypot(y * kVoxel - 1.5f, z * kVoxel - kAxisZ) <= kRadius && x * kVoxel >= 1 &&
                                            x * kVoxel <= 27;
                    p[z * image.slice_bytes + y * image.row_bytes + x] = inDendrite ? 200 : 10;
                }
        p[24 * image.slice_bytes + c.row * image.row_bytes + 56] = 200;
        NsModel model;
        addTracedDendrite(&model, 1, 27, 1.5f, kAxisZ, kRadius);
        NsConfigDb db;
        ASSERT_EQ(ns_config_db_construct(&db), 0u);
        ASSERT_EQ(ns_config_db_read(&db, config_.c_str(), nullptr), 0u);
        if (!ns_config_db_has_key(&db, "spines", "do_file")) {
            ASSERT_EQ(ns_config_db_add_boolean(&db, "spines", "do_file", true), 0u);
        }
        ASSERT_EQ(ns_config_db_write(&db, config_.c_str()), 0u);
        ns_config_db_destruct(&db);
        const std::filesystem::path folder =
            std::filesystem::path(::testing::TempDir()) / ("spine-edge-profiles-" + std::to_string(c.row));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        NsPrintCapture log;
        ASSERT_EQ(ns_model_spines_analyze(&model, &settings_, &image, nullptr, NS_RAYBURST_INTERP_BILINEAR, false, 0,
                                          NS_RAYBURST_KERNEL_3D_SURFACE_162, nullptr, nullptr, nullptr, false, config_.c_str(), 0,
                                          folder.c_str()),
                  0u);
        const std::vector<double> last = lastProfileDiameters(folder);
        ASSERT_EQ(last.size(), 1u) << "row " << c.row << "\n" << log.text;
        EXPECT_NEAR(last[0], c.cutOff ? kVoxel * 100.0 : kVoxel / 10, 1e-4) << "row " << c.row;
        ns_image_destruct(&image);
        std::filesystem::remove_all(folder);
    }
}

// The attachment rays were taken where each ray would end with its z divided by the stretch, a
// place the ray never reached in the image: with a z divisor of 2 other voxels were tested and
// the attachment areas changed though the spines were the same. The rays stop where they stop,
// whatever the stretch; only the areas of their triangles follow it.
TEST_F(SpineDetect, attachmentRaysAreWhereTheRaysStopWhateverTheZStretch)
{
    std::vector<std::vector<uint8_t>> flags[2];
    std::vector<NsVector3f> positions[2];
    for (int k = 0; k < 2; ++k) {
        settings_.spines.z_spread_divisor = k == 0 ? 1.0f : 2.0f;
        NsPrintCapture log;
        ASSERT_EQ(analyze(), 0u);
        for (const auto& s : model_.spines->list) {
            flags[k].push_back(s->ray_flags);
            positions[k].push_back(s->position);
        }
    }
    ASSERT_EQ(positions[0].size(), 4u);
    ASSERT_EQ(positions[1].size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The same spines, measured from the same place...
        ASSERT_EQ(positions[0][i].x, positions[1][i].x);
        ASSERT_EQ(positions[0][i].y, positions[1][i].y);
        ASSERT_EQ(positions[0][i].z, positions[1][i].z);
        // ...have the same attachment rays, and some.
        EXPECT_EQ(flags[0][i], flags[1][i]);
        EXPECT_TRUE(std::any_of(flags[0][i].begin(), flags[0][i].end(), [](uint8_t b) { return b != 0; }));
    }
}

namespace {

// The levels of the leaves that hold edges.
std::vector<float> leafLevels(const NsModel& m)
{
    std::vector<float> levels;
    ns_octree_visit_leaves(
        &m.edge_octree,
        [](NsOctreeNode* leaf, void* u) {
            if (ns_vector_size(&leaf->objects) > 0)
                static_cast<std::vector<float>*>(u)->push_back(leaf->min_threshold);
        },
        &levels);
    return levels;
}

} // namespace

// A voxel's inclusion level lies between those of the vertices and the edge it is nearest to, so a
// leaf's level, the cut below which its voxels are not looked at, must be the lowest of them all:
// with edge thresholds on, the leaf took only the edges' own levels, and the voxels near a vertex
// of lower level than its edge were never candidates.
TEST(SpineLeafLevel, RegressionWithEdgeThresholdsTheEndVerticesStillCount)
{
    NsModel m;
    NsModelVertex* a = ns_model_new_vertex(&m);
    NsModelVertex* b = ns_model_new_vertex(&m);
    a->position[0] = 0;
    b->position[0] = 8;
    a->radius = b->radius = 1;
    NsModelEdgeLink* e = nullptr;
    ASSERT_EQ(ns_model_vertex_add_edge(a, b, &e, nullptr), 0u);
    a->threshold = 50, a->contrast = 10;
    b->threshold = 200, b->contrast = 20;
    e->data.threshold = e->mirror->data.threshold = 300;
    e->data.contrast = e->mirror->data.contrast = 40;
    ASSERT_EQ(ns_model_build_edge_octree(&m, 8, 4, 8, ns_model_edge_touches_box, nullptr, 1.0, 0.5), 0u);
    NsSettings settings;
    ns_settings_init(&settings);
    settings.threshold.multiplier = 0.5f;
    struct Case {
        bool edges;
        float level;   // the lowest threshold - (1 - 0.5) x contrast that counts
    };
    for (const Case c : {Case{false, 45}, Case{true, 45}}) {
        ns_model_octree_leaf_thresholds(&m, &settings, c.edges);
        const std::vector<float> levels = leafLevels(m);
        ASSERT_FALSE(levels.empty());
        for (float l : levels)
            EXPECT_FLOAT_EQ(l, c.level) << "edge thresholds " << c.edges;
    }
    // The edge's own level counts when it is the lowest.
    e->data.threshold = e->mirror->data.threshold = 20;
    ns_model_octree_leaf_thresholds(&m, &settings, true);
    const std::vector<float> levels = leafLevels(m);
    ASSERT_FALSE(levels.empty());
    for (float l : levels)
        EXPECT_FLOAT_EQ(l, 0.0f);
}

// A vertex or an edge midpoint outside the image has no threshold of its own: it holds the largest
// float, and the inclusion level rises towards it far beyond any intensity, so no voxel on its
// stretch of the dendrite is a candidate. Turned into a whole intensity, such a level (and a leaf
// level as high) wrapped round to 0, and every voxel there was taken, however dim.
TEST(SpineCandidateLevel, RegressionALevelBeyondEveryIntensityAdmitsNoVoxel)
{
    ASSERT_EQ(ns_library_init(), 0u);
    constexpr int W = 20, H = 9, D = 9;
    NsImage image;
    ns_image_construct(&image);
    ASSERT_EQ(ns_image_allocate(&image, NS_PIXEL_LUM_U8, W, H, D, 1), 0u);
    auto* px = static_cast<uint8_t*>(ns_image_pixels(&image));
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y)
            std::memset(px + z * image.slice_bytes + y * image.row_bytes, 150, W);
    struct Case {
        const char* what;
        float ax, athreshold, bx, bthreshold, edge_threshold;
        bool edge_values;
        bool (*candidate)(int x);   // where a voxel may be a candidate (the dendrite runs at y = z = 4)
        bool along;                 // voxels are found half-way along the edge
    };
    const Case cases[] = {
        {"both ends measured", 4, 100, 14, 100, 100, false, [](int x) { return x >= 1 && x <= 17; }, true},
        {"the far end outside the image", 4, 100, 30, FLT_MAX, 100, false, [](int x) { return x <= 4; }, false},
        {"the midpoint outside the image", 4, 100, 14, 100, FLT_MAX, true, [](int x) { return x <= 4 || x >= 14; }, false},
        {"both ends outside the image", -10, FLT_MAX, 30, FLT_MAX, 100, false, [](int) { return false; }, false},
    };
    for (const Case& c : cases) {
        NsModel model;
        NsModelVertex* a = ns_model_new_vertex(&model);
        NsModelVertex* b = ns_model_new_vertex(&model);
        a->position[0] = c.ax, b->position[0] = c.bx;
        a->position[1] = b->position[1] = a->position[2] = b->position[2] = 4;
        a->radius = b->radius = 1;
        a->threshold = c.athreshold, b->threshold = c.bthreshold;
        a->contrast = b->contrast = 0;
        NsModelEdgeLink* e = nullptr;
        ASSERT_EQ(ns_model_vertex_add_edge(a, b, &e, nullptr), 0u);
        e->data.threshold = e->mirror->data.threshold = c.edge_threshold;
        e->data.contrast = e->mirror->data.contrast = 0;
        NsSettings settings;
        ns_settings_init(&settings);
        const NsVector3f size = {1, 1, 1};
        ASSERT_EQ(ns_voxel_info_construct(&settings.voxel_info, &size), 0u);
        settings.threshold.multiplier = 1;
        settings.spine.max_voxel_distance = 1.5f;
        model.spines->edge_margin = settings.spine.max_voxel_distance;
        model.spines->voxel_size = size;
        model.spines->use_edge_values = c.edge_values;
        ASSERT_EQ(ns_model_build_edge_octree(&model, 0, 3, 32, ns_spines_octree_edge_test, nullptr, 3.0, 4.0), 0u);
        ns_model_octree_leaf_thresholds(&model, &settings, c.edge_values);
        NsSpinesRun run;
        run.model = &model;
        run.spines = model.spines;
        run.settings = &settings;
        ns_spines_voxel_table_own(&run);
        ASSERT_EQ(ns_voxel_buffer_init(&run.voxels, &image), 0u);
        run.width = W, run.height = H, run.length = D;
        ASSERT_EQ(ns_voxel_table_set_dimensions(&model.spines->voxel_table, W, H, D), 0u);
        ASSERT_EQ(ns_spines_find_voxels(&run, model.edge_octree.root), 0u);
        NsVoxelTable* t = &model.spines->voxel_table;
        bool halfWay = false;
        uint64_t stray = 0;
        std::string example;
        for (uint64_t i = 0; i < t->num_buckets; ++i)
            for (const _NsVoxel* v = t->buckets[i]; v; v = v->next) {
                if (!c.candidate(v->position.x) && stray++ == 0)
                    example = std::to_string(v->position.x) + " " + std::to_string(v->position.y) + " " + std::to_string(v->position.z);
                halfWay = halfWay || v->position.x == 9;
            }
        EXPECT_EQ(stray, 0u) << c.what << ", the first at " << example;
        EXPECT_EQ(halfWay, c.along) << c.what;
        EXPECT_EQ(t->count > 0, c.along || c.candidate(4)) << c.what;
        ns_voxel_table_clear(t);
    }
    ns_image_destruct(&image);
}

// A spine bent in the xz plane on voxels four times finer in x than in z, its base at the origin:
//
//     z=3  . . . T .
//     z=2  . X X . F
//     z=1  . X . . X
//     z=0  B X X X .
//
// F is four steps from the base either way: over T (a path 4.12 long) or up the right-hand side
// (2.78), whose last voxel below F lies in F's own wave. The shortest paths (Dijkstra's) make T the
// far voxel (3.09); relaxed from the wave before only, F kept the long way round and was taken for
// the spine's tip.
TEST(SpineAxis, RegressionTheFarVoxelIsTheFarthestAlongTheShortestPaths)
{
    ASSERT_EQ(ns_library_init(), 0u);
    NsSettings settings;
    ns_settings_init(&settings);
    const NsVector3f size = {0.25f, 0.25f, 1.0f};
    ASSERT_EQ(ns_voxel_info_construct(&settings.voxel_info, &size), 0u);
    NsModel model;
    NsSpinesRun run;
    run.model = &model;
    run.spines = model.spines;
    run.settings = &settings;
    run.width = 8;
    run.height = 1;
    run.length = 8;
    ns_spines_voxel_table_own(&run);
    NsVoxelTable* table = &model.spines->voxel_table;
    ASSERT_EQ(ns_voxel_table_set_dimensions(table, 8, 1, 8), 0u);
    NsSpinePos s;
    ASSERT_EQ(ns_model_append_spine(&model, &s), 0u);
    const int at[][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {1, 1}, {4, 1}, {1, 2}, {2, 2}, {4, 2}, {3, 3}};
    for (const auto& xz : at) {
        auto* r = new NsSpineVoxel;
        r->owner = s->get();
        r->clump_id = 1;
        const NsPoint3s p = {int16_t(xz[0]), 0, int16_t(xz[1]), 0};
        _NsVoxel* e = nullptr;
        ASSERT_EQ(ns_voxel_table_add(table, &p, reinterpret_cast<uint64_t>(r), &e, 100.0f), 0u);
        if (xz[0] == 0 && xz[1] == 0) {
            e->flags |= NS_SPINE_VOXEL_BASE;
            r->base_distance = 0;
        }
        (*s)->voxels.push_back(e);
    }
    ns_spines_find_axis(&run, s->get());
    const NsSpine& sp = **s;
    EXPECT_FLOAT_EQ(sp.max_dts_point.x, 0.75f);
    EXPECT_FLOAT_EQ(sp.max_dts_point.y, 0.0f);
    EXPECT_FLOAT_EQ(sp.max_dts_point.z, 3.0f);
    // The axis runs from there over neighbouring voxel centres down to the base.
    ASSERT_GE(sp.axis_points.size(), 4u);
    EXPECT_FLOAT_EQ(sp.axis_points.front().x, 0.75f);
    EXPECT_FLOAT_EQ(sp.axis_points.front().z, 3.0f);
    EXPECT_FLOAT_EQ(sp.axis_points.back().x, 0.0f);
    EXPECT_FLOAT_EQ(sp.axis_points.back().z, 0.0f);
    for (size_t i = 1; i < sp.axis_points.size(); ++i) {
        EXPECT_LE(std::fabs(sp.axis_points[i].x - sp.axis_points[i - 1].x), 0.25f + 1e-6f) << i;
        EXPECT_LE(std::fabs(sp.axis_points[i].z - sp.axis_points[i - 1].z), 1.0f + 1e-6f) << i;
    }
    ns_voxel_table_clear(table);
}
