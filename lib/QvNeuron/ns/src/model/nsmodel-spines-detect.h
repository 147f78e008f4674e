#pragma once
// Automatic spine detection: the candidate voxels around the traced dendrites with their distance
// to the dendrite surface (DTS), the DTS maxima (spine tips), the clumps of touching candidates
// and their merge partners, the growth of a spine from each tip by layers, the measurement of the
// new spines, and the run that chains these stages with progress and cancellation.
//
// The voxel table of the spines object holds one entry per candidate; the entry's value is its
// NsSpineVoxel. Clumps and maxima live only during one run.

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/image/nsrayburst.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nssettings.h"
#include "lib/QvNeuron/ns/src/std/nsthread.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

struct NsSpineClump;

// Entry flags.
enum : uint16_t {
    NS_SPINE_VOXEL_MAXIMUM = 1,
    NS_SPINE_VOXEL_INSIDE = 2,
    NS_SPINE_VOXEL_IN_LAYER = 4,
    NS_SPINE_VOXEL_IN_FRONTIER = 8,
    NS_SPINE_VOXEL_AT_TERMINAL = 32,
    NS_SPINE_VOXEL_FINAL = 128,
    NS_SPINE_VOXEL_QUEUED = 256,
    NS_SPINE_VOXEL_BASE = 512,
    NS_SPINE_VOXEL_OFF_AXIS = 1024,
    NS_SPINE_VOXEL_CORE = 2048,
    NS_SPINE_VOXEL_ATTACHED = 4096,
    NS_SPINE_VOXEL_INTERFACE = 8192,
};

struct NsSpineVoxel {
    NsSpine* owner = nullptr;
    uint64_t value = 0;
    float dts = 0;
    NsSpineClump* clump = nullptr;
    uint32_t clump_id = 0;
    uint32_t dts_clump_id = 0;
    float base_distance = -1, boundary_distance = -1, path_cost = 0;
    _NsVoxel* predecessor = nullptr;
    int8_t normal[3] = {0, 0, 0};
};

inline NsSpineVoxel* ns_spine_voxel(const _NsVoxel* entry) { return reinterpret_cast<NsSpineVoxel*>(entry->value); }

struct NsSpineClump {
    uint32_t id = 0;
    float min_intensity = 3.4028235e38f, max_intensity = -3.4028235e38f;
    double min_dts = 1.7976931348623157e308, max_dts = -1.7976931348623157e308;
    std::vector<_NsVoxel*> voxels;
    _NsVoxel *max_dts_voxel = nullptr, *min_dts_voxel = nullptr;
    std::vector<NsSpineClump*> neighbours, mergers;
    int32_t attached = 0;
    _NsVoxel* seed = nullptr;
};

struct NsSpineMaximum {
    _NsVoxel* entry;
    double stretch_key;
};

// The tuning constants of the group "spines".
struct NsSpinesConfig {
    double invalid_ratio = 0;
    bool remove_base_layers = false, enable_merging = false;
    int32_t max_octree_recursion = 5;
    bool save_layers = false;
    int32_t render_layer = -1, cutoff_layer = 0;
    double max_count_ratio = 1, max_spread_ratio = 1;
    float clump_dts_merge = 0, merge_value = 0, merge_power = 0;
    bool thresh_is_2d = false;
    float thresh_aabbox_scalar = 1;
    int32_t thresh_min_window = 1;
    float clump_intensity_merge = 0, max_declumping_spread = 0;
    int32_t axis_smoothing = 0;
    bool clump_merge_by_intensity = false, clump_merge_by_dts = false;
    double min_clump_connectivity = 0, max_clump_pinch = 0, max_clump_dts_range = 0, max_clump_intensity_range = 0;
    bool do_file = false, active_render = true, do_additional_graphics = false, optimize_isodata = true;
    bool flatten_isodata = true, do_edge_thresholds = false;
};

// Reads the group; (81, 2) with the record untouched when the file, the group or a required key is
// missing.
NsError ns_spines_config_read(const char* path, NsSpinesConfig* config);

// The working state of one detection run.
struct NsSpinesRun {
    NsModel* model = nullptr;
    NsSpines* spines = nullptr;
    const NsSettings* settings = nullptr;
    // The caller's settings, where a measured z divisor is written back (none: kept to the run).
    NsSettings* settings_out = nullptr;
    const NsImage* image = nullptr;
    const NsBox3s* roi = nullptr;
    NsSpinesConfig config;
    NsProgress* progress = nullptr;
    // Called with render_data, as the grafter's and the sampler's redraws are.
    void (*render)(void*) = nullptr;
    void* render_data = nullptr;
    NsVoxelBuffer voxels = {};
    int32_t width = 0, height = 0, length = 0;
    float z_scale = 1;   // 1 / the residual smear factor
    bool use_2d_bbox = false;
    NsRayburst surface = {}, widths = {};
    std::vector<NsSpineMaximum> maxima;
    std::vector<NsSpineClump*> clumps;
    NsSpineClump clump0;
    std::FILE* profiles[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};   // layer diameters by type
    int64_t start = 0;
};

// The nearest dendrite point of P among the edge octree's leaves near it: closest point, DTS,
// threshold and contrast there, the end vertex (or none); false when nothing is found. The number
// of leaves the query met (empty ones too) and the octree's failure (0 when none) go to num_leaves
// and failure when given.
bool ns_spines_nearest(NsSpinesRun* run, const NsVector3f* P, NsVector3f* closest, float* dts, float* threshold,
                       float* contrast, const NsModelVertex** end_vertex, const NsModelEdgeLink** edge,
                       uint64_t* num_leaves = nullptr, NsError* failure = nullptr);
void ns_spines_nearest_threshold(NsSpinesRun* run, const NsVector3f* P, float* threshold, float* contrast);
bool ns_spines_nearest_point(NsSpinesRun* run, const NsVector3f* P, NsVector3f* closest, float* dts);

// With "do_edge_thresholds": a threshold and contrast per edge from a window around its midpoint,
// then smoothed with the vertices'.
NsError ns_spines_edge_thresholds(NsSpinesRun* run);
// Each leaf's smallest threshold - (1 - multiplier) x contrast of its edges' end vertices and, with
// use_edges, of the edge records themselves: no voxel's inclusion level lies below it.
void ns_model_octree_leaf_thresholds(NsModel* model, const NsSettings* settings, bool use_edges);
NsError ns_spines_find_voxels(NsSpinesRun* run, NsOctreeNode* node);
NsError ns_spines_find_maxima(NsSpinesRun* run);
void ns_spines_voxel_normals(NsSpinesRun* run);
// The table frees the voxel records with its entries.
void ns_spines_voxel_table_own(NsSpinesRun* run);
// Whether the spines' voxel table holds the detection's voxel records (NsSpineVoxel, with the
// intensity read and the surface normal), as it does once a detection has filled it.
bool ns_spines_voxel_table_holds_records(const NsSpines* spines);
NsVector3f ns_spines_voxel_position(const NsSpinesRun* run, const _NsVoxel* entry);

// The two watershed passes and the merge stage; the clumps stay in run->clumps.
NsError ns_spines_clump_dts_pass(NsSpinesRun* run);
NsError ns_spines_clump_intensity_pass(NsSpinesRun* run);
NsError ns_spines_clump_evaluate(NsSpinesRun* run, NsSpineClump* clump, bool print, std::mutex* lock);
void ns_spines_clumps_free(NsSpinesRun* run);
// Evaluates the clump of the voxel at (x, y, z) again with its partners printed ("<number> :" and a
// line), while a detection run holds its clumps; elsewhere (no run, no such voxel, a voxel of no
// clump) nothing happens and 0 is answered. The display windows call it for the seed voxel.
NsError ns_model_spines_reexamine_clump(NsModel* model, int32_t x, int32_t y, int32_t z);
// At most this many merge tasks at a time; 0 is the processor count.
void ns_spines_set_merge_concurrency(unsigned tasks);

NsError ns_spines_grow(NsSpinesRun* run);
NsError ns_spines_measure(NsSpinesRun* run);
// The axis stage for one spine with voxels: the distances of its voxels to its boundary, the far
// voxel along the paths from its base (its max_dts_point) and the axis points of the path through
// its middle from there back to the base, smoothed "axis_smoothing" times.
void ns_spines_find_axis(NsSpinesRun* run, NsSpine* spine);

void ns_spine_set_xyplane_angle(NsSpine* spine);
bool ns_model_spines_any_bad_angle(const NsModel* model);
NsError ns_model_spines_repair_angles(NsModel* model, const NsSettings* settings, NsProgress* progress);

// With "do_file", the layer profiles go to "ns-profiles-<type>.txt" in the profile folder (none are
// written without one: the working directory is never written to). With the z spread automated,
// the divisor measured becomes the settings' `spines.z_spread_divisor` too.
NsError ns_model_spines_analyze(NsModel* model, NsSettings* settings, const NsImage* image, const NsBox3s* roi,
                                uint32_t interp_type, bool use_2d_bbox, double average_intensity, uint32_t kernel_type,
                                NsProgress* progress, void (*render)(void*), void* render_data, bool keep_voxels, const char* config_file,
                                int32_t residual_smear_type, const char* profile_folder = nullptr);
