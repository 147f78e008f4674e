#pragma once
// The render state: the one record through which the library draws the model, its spines, the
// grafter's and the sampler's samples. It carries twelve callback groups (begin, draw, end; a
// null begin or end is skipped), the pass order, what to draw (model, sampler, voxel info,
// settings, classifier), the display options with the menu identifiers the passes compare them
// with, the colour tables and, while a group draws, the current kind, colour and solid flag.
//
// The slice views and the 3-D view each own one render state for the whole run and fill it
// before every drawing; the library never draws by itself.
//
// Colour word: unsigned 32-bit, red in the low byte, then green, blue, alpha in the high byte.
// Positions handed to the draw callbacks are micrometres, except the voxel boxes and the image
// position, which are voxel coordinates.
//
// The small keyed tables ("callback tables") are the renderers' colour caches: 32-bit key to a
// value with its destroy callback.
//
// The GL hooks are what the 3-D view installs so that the library's few drawings that talk to
// OpenGL directly (circles that face the viewer, screen-aligned voxel squares) can run without
// the library linking OpenGL; null hooks draw nothing.

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/image/nsvoxel.h"
#include "lib/QvNeuron/ns/src/std/nsgeometry.h"
#include "lib/QvNeuron/ns/src/std/nshash.h"

#include <cstdint>

struct NsRenderState;
struct NsModel;
struct NsSampler;
struct NsSettings;
struct NsSpinesClassifier;

// Primitive kinds stored in the state before a group's begin. Kinds 5 to 7 are line-like, 10 to
// 15 solid shapes (the slice views' stroke rules).
enum : int32_t {
    NS_RENDER_KIND_NONE = 0,
    NS_RENDER_KIND_POINTS = 1,
    NS_RENDER_KIND_TEXT = 3,
    NS_RENDER_KIND_VOXEL_BOXES = 5,
    NS_RENDER_KIND_LINES = 6,
    NS_RENDER_KIND_BOXES = 7,
    NS_RENDER_KIND_TRIANGLES = 11,
    NS_RENDER_KIND_SPHERES = 12,
    NS_RENDER_KIND_FRUSTA = 14,
    NS_RENDER_KIND_VOXEL_CUBES = 15,
};

// Pass numbers of the pass order.
enum : uint32_t {
    NS_RENDER_PASS_SAMPLER = 0,
    NS_RENDER_PASS_GRAFTER = 1,
    NS_RENDER_PASS_VERTICES = 2,
    NS_RENDER_PASS_EDGES = 3,
    NS_RENDER_PASS_SPINES = 4,
    NS_RENDER_NUM_PASSES = 5,
};

// The display menus' command numbers, by which the passes recognise each option value.
enum : uint32_t {
    NS_RENDER_ID_VERTEX_OFF = 40189,
    NS_RENDER_ID_VERTEX_HOLLOW_ELLIPSE = 40161,
    NS_RENDER_ID_VERTEX_SOLID_ELLIPSE = 40059,
    NS_RENDER_ID_VERTEX_POINT = 40241,

    NS_RENDER_ID_EDGE_OFF = 40190,
    NS_RENDER_ID_EDGE_HOLLOW_FRUSTUM = 40180,
    NS_RENDER_ID_EDGE_SOLID_FRUSTUM = 40060,
    NS_RENDER_ID_EDGE_LINE = 40055,

    NS_RENDER_ID_SPINE_OFF = 40110,
    NS_RENDER_ID_SPINE_VOXELS = 40105,
    NS_RENDER_ID_SPINE_SOLID_VOXEL_CUBES = 40269,
    NS_RENDER_ID_SPINE_HOLLOW_VOXEL_CUBES = 40270,
    NS_RENDER_ID_SPINE_SOLID_VOLUME = 40150,
    NS_RENDER_ID_SPINE_HOLLOW_VOLUME = 40332,
    NS_RENDER_ID_SPINE_SOLID_SURFACE = 40149,
    NS_RENDER_ID_SPINE_HOLLOW_SURFACE = 40339,
    NS_RENDER_ID_SPINE_SOLID_ELLIPSE = 40298,
    NS_RENDER_ID_SPINE_HOLLOW_ELLIPSE = 40317,
    NS_RENDER_ID_SPINE_SOLID_BALL_AND_STICK = 40330,
    NS_RENDER_ID_SPINE_HOLLOW_BALL_AND_STICK = 40331,
    NS_RENDER_ID_SPINE_SOLID_HEAD_ELLIPSE = 40349,
    NS_RENDER_ID_SPINE_HOLLOW_HEAD_ELLIPSE = 40350,
    NS_RENDER_ID_SPINE_VOXEL_TABLE = 40387,

    NS_RENDER_ID_VERTEX_COLOR_SINGLE = 40186,
    NS_RENDER_ID_VERTEX_COLOR_FUNCTION = 40308,
    NS_RENDER_ID_VERTEX_COLOR_TYPE = 40183,
    NS_RENDER_ID_VERTEX_COLOR_COMPONENT = 40185,
    NS_RENDER_ID_VERTEX_COLOR_FILE_NUMBER = 40283,
    NS_RENDER_ID_VERTEX_COLOR_EDITED = 40259,
    NS_RENDER_ID_VERTEX_COLOR_ORDER = 40344,
    NS_RENDER_ID_VERTEX_COLOR_SECTION = 40345,

    NS_RENDER_ID_EDGE_COLOR_SINGLE = 40187,
    NS_RENDER_ID_EDGE_COLOR_FUNCTION = 40309,
    NS_RENDER_ID_EDGE_COLOR_COMPONENT = 40279,
    NS_RENDER_ID_EDGE_COLOR_ORDER = 40184,
    NS_RENDER_ID_EDGE_COLOR_SECTION = 40188,

    NS_RENDER_ID_SPINE_COLOR_SINGLE = 40229,
    NS_RENDER_ID_SPINE_COLOR_TYPE = 40230,
    NS_RENDER_ID_SPINE_COLOR_RANDOM = 40231,
    NS_RENDER_ID_SPINE_COLOR_MANUAL = 40307,
    NS_RENDER_ID_SPINE_COLOR_ANGLE = 40328,
};

using NsRenderBeginEnd = void (*)(NsRenderState* state);

template <typename Draw>
struct NsRenderGroup {
    NsRenderBeginEnd begin;
    Draw draw;
    NsRenderBeginEnd end;
};

// Draw callbacks. The item is the vertex record a pass draws; no implementation reads it.
using NsRenderVoxelBoxFunc = void (*)(NsRenderState*, const NsPoint3s* c1, const NsPoint3s* c2);
using NsRenderPointFunc = void (*)(NsRenderState*, const int8_t* style, const NsVector4f* at, const void* item);
using NsRenderLineFunc = void (*)(NsRenderState*, const NsVector4f* from, const NsVector4f* to, const void* item);
// The two integers are not read by either implementation.
using NsRenderImageFunc = void (*)(const NsPoint3s* at, const NsImage* image, int32_t, int32_t, NsRenderState*);
using NsRenderTextFunc = void (*)(NsRenderState*, const NsVector4f* at, const char* text);
using NsRenderTriangleFunc = void (*)(NsRenderState*, const NsVector4f* n1, const NsVector4f* v1, const NsVector4f* n2,
                                      const NsVector4f* v2, const NsVector4f* n3, const NsVector4f* v3);
using NsRenderSphereFunc = void (*)(NsRenderState*, const NsVector4f* centre, float radius);
using NsRenderSpareFunc = void (*)(NsRenderState*);
using NsRenderEllipseFunc = void (*)(NsRenderState*, const NsVector4f* centre, const NsVector4f* radii);
using NsRenderBoxFunc = void (*)(NsRenderState*, const NsAABBox3d* box);
using NsRenderFrustumFunc = void (*)(NsRenderState*, const NsVector4f* from, float from_radius, const NsVector4f* to,
                                     float to_radius, const void* item);
using NsRenderVoxelCubeFunc = void (*)(NsRenderState*, const NsVector4f* c1, const NsVector4f* c2);

struct NsRenderCallbacks {
    NsRenderGroup<NsRenderVoxelBoxFunc> voxel_boxes;
    NsRenderGroup<NsRenderPointFunc> points;
    NsRenderGroup<NsRenderLineFunc> lines;
    NsRenderGroup<NsRenderImageFunc> image;
    NsRenderGroup<NsRenderTextFunc> text;
    NsRenderGroup<NsRenderTriangleFunc> triangles;
    NsRenderGroup<NsRenderSphereFunc> spheres;
    NsRenderGroup<NsRenderSpareFunc> spare;
    NsRenderGroup<NsRenderEllipseFunc> ellipsoids;
    NsRenderGroup<NsRenderBoxFunc> boxes;
    NsRenderGroup<NsRenderFrustumFunc> frusta;
    NsRenderGroup<NsRenderVoxelCubeFunc> voxel_cubes;
};

// A selected identifier and the identifiers it is compared with, in menu order.
template <int N>
struct NsRenderSelector {
    uint32_t selected;
    uint32_t ids[N];
};

struct NsRenderColorTable {
    const uint32_t* colors;
    uint64_t count;
};

using NsCallbackTable = NsHashTable;
using NsCallbackLookupFunc = void* (*)(NsCallbackTable* table, uint32_t key);
using NsCallbackAddFunc = void (*)(NsCallbackTable* table, uint32_t key, void* value, void (*destroy)(void*));

struct NsRenderCache {
    NsCallbackTable* table;
    NsCallbackLookupFunc lookup;
    NsCallbackAddFunc add;
};

struct NsRenderState {
    NsRenderCallbacks callbacks;
    uint32_t pass_order[NS_RENDER_NUM_PASSES];
    int32_t dimensions;
    const NsImage* volume;
    void* reserved_words[3];
    NsModel* model;
    NsSampler* sampler;
    const NsVoxelInfo* voxel_info;
    const NsSettings* settings;
    const NsSpinesClassifier* classifier;

    int32_t wait_for_lock;
    int32_t lighting;
    int32_t skip_model;
    int32_t show_hidden;
    int32_t draw_while_spines_run;
    float radius_scale;
    int32_t sampler_labels;
    int32_t grafter_switch;
    int32_t grafter_points_off;
    int32_t spine_axes;
    int32_t spine_attachments;
    int32_t spine_voxel_table;
    int32_t sampler_boxes;
    int32_t sampler_surfaces;
    int32_t unassigned_maxima;
    int32_t unassigned_all;
    int32_t spare_option;
    int32_t vertex_arrays;

    NsRenderSelector<4> vertex_shape;   // off, hollow ellipse, solid ellipse, point
    NsRenderSelector<4> edge_shape;     // off, hollow frustum, solid frustum, line
    NsRenderSelector<15> spine_shape;   // in the order of the NS_RENDER_ID_SPINE_* list
    NsRenderSelector<8> vertex_color_scheme;
    uint32_t vertex_color;
    uint32_t edited_color;
    NsRenderColorTable vertex_type_colors;
    NsRenderColorTable component_palette;
    NsRenderSelector<5> edge_color_scheme;
    uint32_t edge_color;
    NsRenderColorTable order_palette;
    NsRenderColorTable section_palette;
    NsRenderSelector<5> spine_color_scheme;
    uint32_t spine_color;
    NsRenderColorTable spine_type_colors;
    NsRenderColorTable random_colors;
    NsRenderColorTable function_colors;
    NsRenderCache fill_cache;
    NsRenderCache stroke_cache;
    uint64_t line_width;
    uint64_t point_size;
    int32_t slice_origin[2];
    int32_t projection;   // 0 XY, 1 ZY, 2 XZ
    float zoom;
    int32_t complexity;
    uint8_t reserved[16];
    int32_t shape_outlines;
    int32_t smooth_lines;

    int32_t solid;
    uint8_t color[4];   // red, green, blue, alpha
    uint32_t origin_color;
    int32_t kind;

    float saved_line_width;
    float saved_point_size;
    uint32_t shape_list;
    int32_t saved_polygon_modes[2];
    void* fill_brush;
    void* stroke_pen;
    uint32_t stroke_key[2];   // selected, being built
    uint32_t fill_key[2];
    void* image_scratch;
    int32_t saved_lighting;
    int32_t saved_blending;
    int32_t saved_blend_src, saved_blend_dst;
    int32_t saved_line_smoothing;
};

// Zeroes the whole record, then sets the radius scale to 1.
void ns_render_state_init(NsRenderState* state);
void ns_render_state_default_passes(NsRenderState* state);
void ns_render_state_set_pass(NsRenderState* state, uint32_t index, uint32_t pass);
// Stores the identifier lists of the five selectors (the selected identifiers stay).
void ns_render_state_set_identifiers(NsRenderState* state);
// The current colour from a colour word, and back.
void ns_render_state_set_color(NsRenderState* state, uint32_t color);
uint32_t ns_render_state_get_color(const NsRenderState* state);
// Index i of the selector's list (0-based), or -1 when the selected identifier is none of them.
template <int N>
int ns_render_selector_index(const NsRenderSelector<N>& s)
{
    for (int i = 0; i < N; ++i)
        if (s.ids[i] == s.selected)
            return i;
    return -1;
}

// The calling protocol of one group: kind, begin, then every item drawn by `each` with the
// colour stored first (by `each`), then end.
template <typename Draw, typename Each>
void ns_render_group(NsRenderState* state, const NsRenderGroup<Draw>& group, int32_t kind, Each each)
{
    state->kind = kind;
    if (group.begin)
        group.begin(state);
    if (group.draw)
        each(group.draw);
    if (group.end)
        group.end(state);
}

inline NsVector4f ns_render_point(const float* p) { return {p[0], p[1], p[2], 1.0f}; }
inline NsVector4f ns_render_point(const NsPoint3f& p) { return {p.x, p.y, p.z, 1.0f}; }

// The keyed tables. Construct answers 0 or the hash table's error; add replaces the record of an
// equal key (its destroy runs); when memory runs out nothing is stored.
NsError ns_callback_table_construct(NsCallbackTable* table);
void ns_callback_table_destruct(NsCallbackTable* table);
void* ns_callback_table_lookup(NsCallbackTable* table, uint32_t key);
void ns_callback_table_add(NsCallbackTable* table, uint32_t key, void* value, void (*destroy)(void*));

// What the 3-D view installs for the drawings that need OpenGL itself. Each may be null.
struct NsRenderGlHooks {
    void (*modelview)(float m[16]);
    bool (*lighting_enabled)();
    void (*set_lighting)(bool on);
    float (*line_width)();
    void (*set_line_width)(float width);
    // GL_LINES over `count` points of three doubles in one colour (red, green, blue, alpha).
    void (*lines)(const double* xyz, uint64_t count, const uint8_t* rgba);
    // One square as a four-vertex triangle strip with a normal of three signed bytes.
    void (*square)(const int8_t* normal, const float* rgba, const float* corners12);
};

void ns_render_set_gl_hooks(const NsRenderGlHooks* hooks);
const NsRenderGlHooks* ns_render_gl_hooks();
