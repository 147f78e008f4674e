#pragma once
// The spines of a model: NsSpine records with their position, attachment, shape measures, class
// and display flags, kept in the model's NsSpines object; hand-placed spines are numbered so that
// the list stays in ascending id; selection, hiding, removal, clearing and the random colour
// table spine voxels are drawn with.

#include "lib/QvNeuron/ns/src/image/nsvoxel.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/std/nsgeometry.h"
#include "lib/QvNeuron/ns/src/std/nslist.h"
#include "lib/QvNeuron/ns/src/std/nspicking.h"

#include <list>
#include <memory>
#include <vector>

enum NsSpineType : uint32_t {
    NS_SPINE_INVALID = 0,
    NS_SPINE_STUBBY = 1,
    NS_SPINE_THIN = 2,
    NS_SPINE_MUSHROOM = 3,
    NS_SPINE_OTHER = 4,
};

// "invalid", "stubby", "thin", "mushroom", "other"; null beyond.
const char* ns_spine_type_to_string(uint32_t type);

struct NsSpine;

// A kept copy of one growth layer of a detected spine (kept with "save_layers"), for drawing: the
// measured width as a segment and the layer's voxel bounds.
struct NsSpineLayerCopy {
    uint32_t index = 0;
    double spread = 0;
    float floor = 0, height = 0;
    NsVector4f centroid = {0, 0, 0, 0};
    int32_t valid = 0;
    float diameter = 0;
    NsVector4f width_end_a = {0, 0, 0, 0}, width_end_b = {0, 0, 0, 0}, width_mid = {0, 0, 0, 0};
    double count_share = 0, spread_share = 0;
    uint16_t number = 0;
    NsAABBox3d bounds = {};
};

using NsSpinePos = std::list<std::unique_ptr<NsSpine>>::iterator;

struct NsSpine {
    uint32_t id = 0;
    uint64_t section_number = 0;
    uint64_t branch_order = 0;
    float section_length = 0;
    uint64_t threshold = 0;
    std::vector<_NsVoxel*> voxels;
    NsVector3f max_dts_point = {0, 0, 0}, position = {0, 0, 0}, center = {0, 0, 0}, attach_point = {0, 0, 0};
    NsVector3f min_dts_point = {0, 0, 0}, ray_origin = {0, 0, 0};
    float min_dts = 0, peak_dts = 0, base_dts = 0;
    NsVector3f axis_end = {0, 0, 0};
    double volume = 0, surface_area = 0, attach_sa = 0, non_attach_sa = 0, voxel_volume = 0, layers_volume = 0, layers_sa = 0;
    _NsVoxel *seed_voxel = nullptr, *max_dts_voxel = nullptr, *min_dts_voxel = nullptr;
    std::vector<float> ray_distances;
    std::vector<NsVector3f> ray_points;
    std::vector<uint8_t> ray_flags;
    struct NsSpines* spines = nullptr;
    uint32_t type = NS_SPINE_INVALID;
    int32_t is_auto = 0, is_analyzed = 0;
    NsSpinePos node;
    int32_t is_selected = 0, is_attached = 0, is_hidden = 0;
    uint32_t shape_type = 0, shape_layer = 0;
    int32_t has_neck = 0;
    double head_diameter = -1.0;
    uint32_t head_layer = 0;
    double neck_diameter = -1.0;
    uint32_t neck_layer = 0;
    double length_ratio = 0, length = 0, width = 0;
    NsAABBox3d bounds = {};
    NsVector3f extent_min = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    NsVector3f extent_max = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    NsVector3f axis = {0, 0, 0};
    double xyplane_angle = 1000.0;
    float max_dts = 0;
    double stretch_key = 0;
    float stretch_factor = 1.0f;
    int64_t swc_node_id = -1;
    float swc_node_offset = -1.0f;
    float soma_distance = 0;
    float sholl_distance = 0;
    std::vector<NsVector3f> axis_points;
    std::vector<NsSpineLayerCopy> layers;   // growth layers kept by automatic detection
    NsVector3f head_center = {0, 0, 0};
    int32_t has_head_center = 0;
    NsVector3f neck_center = {0, 0, 0};
    int32_t has_neck_center = 0;
    const NsVector3f* ray_directions = nullptr;
    uint64_t ray_count = 0;
    const uint16_t* ray_triangles = nullptr;
    uint64_t triangle_count = 0;
};

struct NsSpinesRun;

struct NsSpines {
    std::list<std::unique_ptr<NsSpine>> list;
    uint32_t next_id = 0;
    int32_t saved_id = -1;
    uint32_t saved_type = 0;
    uint32_t id_offset = 0;
    NsVoxelTable voxel_table = {};
    NsModel* model = nullptr;
    int32_t is_running = 0;
    float stretch_factor = 1.0f;
    // Set by a detection run with edge thresholds: a point's threshold and contrast then pass
    // through its edge's own values at the edge's middle (see ns_spine_edge_dts).
    bool use_edge_values = false;
    // The detection run whose intensity clumps exist (from its intensity pass to the end of the
    // spine growth), or none: what the re-examination of a clump evaluates against.
    NsSpinesRun* clump_run = nullptr;
    float merge_value = 0, merge_power = 0;
    int32_t render_layer = -1;
    int32_t cutoff_layer = 0;
    // What the attachment jobs hand to the octree tests while they run: the widening of the
    // edges (spine.max_voxel_distance) and the voxel size whose half widens the point test.
    float edge_margin = 0;
    NsVector3f voxel_size = {1, 1, 1};
};

NsError ns_model_new_spines(NsModel* model);
void ns_model_delete_spines(NsModel* model);
NsSpinePos ns_model_begin_spines(NsModel* model);
NsSpinePos ns_model_end_spines(NsModel* model);
uint64_t ns_model_num_spines(const NsModel* model);

uint32_t ns_spine_get_id(NsSpinePos s);
uint32_t ns_spine_get_type(NsSpinePos s);
int32_t ns_spine_get_is_auto(NsSpinePos s);
double ns_spine_get_head_diameter(NsSpinePos s);
double ns_spine_get_xyplane_angle(NsSpinePos s);
float ns_spine_get_sholl_distance(NsSpinePos s);
void ns_spine_get_position(NsSpinePos s, NsVector3f* out);
void ns_spine_get_attach_point(NsSpinePos s, NsVector3f* out);
void ns_spine_get_bounds(NsSpinePos s, NsAABBox3d* out);
void ns_spine_set_bounds(NsSpinePos s, const NsAABBox3d* box);
void ns_spine_set_x(NsSpinePos s, float x);
void ns_spine_set_y(NsSpinePos s, float y);
void ns_spine_set_z(NsSpinePos s, float z);
void ns_spine_set_position(NsSpinePos s, float x, float y, float z);
void ns_spine_set_is_auto(NsSpinePos s, int32_t value);
void ns_spine_set_head_diameter(NsSpinePos s, double d);
void ns_spine_set_is_selected(NsSpinePos s, int32_t value);
void ns_spine_set_sholl_distance(NsSpinePos s, float d);

// A hand-placed spine (type other), numbered and kept in id order. Takes the lock.
NsError ns_model_add_spine(NsModel* model, NsSpinePos* out);
// Appended as it is, for the table reader, which sets the id itself.
NsError ns_model_append_spine(NsModel* model, NsSpinePos* out);
void ns_model_remember_spine(NsModel* model, NsSpinePos s);
void ns_model_remove_spine(NsModel* model, NsSpinePos s);
void ns_model_remove_selected_spines(NsModel* model);
// With a region (voxel corners) only the spines whose bounds meet it, or whose bounds are not
// numbers; without one all. Takes the lock.
void ns_model_clear_spines(NsModel* model, const NsVector3f* voxel_size, const NsBox3s* region);
void ns_model_renumber_selected_spine(NsModel* model, bool upwards);
uint64_t ns_model_count_selected_spines(NsModel* model, NsSpinePos* last);
void ns_model_select_all_spines(NsModel* model, int32_t value);
void ns_model_select_spines_by_type(NsModel* model, uint32_t type);
void ns_model_select_bad_surface_spines(NsModel* model);
void ns_model_hide_selected_spines(NsModel* model, int32_t value);
void ns_model_hide_all_spines(NsModel* model, int32_t value);
void ns_model_set_selected_spines_type(NsModel* model, uint32_t type);
void ns_model_scale_selected_head_diameters(NsModel* model, float percent, float min_radius);
int32_t ns_model_any_selected_auto_invalid(NsModel* model);
// The last hand-placed spine, or the end.
NsSpinePos ns_model_last_manual_spine(NsModel* model);
NsError ns_model_collect_selected_spines(NsModel* model, NsList* list);
NsError ns_model_select_spines_in_box(NsModel* model, const NsAABBox3d* box);
NsError ns_model_select_spines_in_view_rect(NsModel* model, const int32_t* rect, const NsProjector* view, int32_t style);
NsVoxelTable* ns_model_spines_voxel_table(NsModel* model);
bool ns_model_spines_is_running(const NsModel* model);

void ns_spines_make_colors();
uint64_t ns_spines_color_count();
const uint32_t* ns_spines_colors();
// The table reader clears the flag during a read and sets it again after.
void ns_spines_set_regenerate_colors(bool flag);
