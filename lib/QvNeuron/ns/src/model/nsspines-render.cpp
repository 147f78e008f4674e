#include "lib/QvNeuron/ns/src/model/nsspines-render.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-render.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-detect.h"
#include "lib/QvNeuron/ns/src/model/nsrender-circles.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

namespace {

bool g_sliceFilter = false;
int32_t g_sliceZ = 0;

constexpr int8_t kSpinePointStyle[3] = {1, 0, 0};
// Spine voxels carry no normal of their own yet: the flat-neighbourhood normal.
constexpr int8_t kSpineFlatNormal[3] = {0, 0, -127};

template <typename Fn>
void spinesForEachVisible(NsModel* model, const NsRenderState* state, Fn fn)
{
    if (!model || !model->spines)
        return;
    for (const auto& s : model->spines->list)
        if (ns_model_render_spine_visible(state, s.get()))
            fn(s.get());
}

NsVector4f spinePoint(const NsVector3f& p) { return {p.x, p.y, p.z, 1.0f}; }

// The colour of a growth layer: the nine palette entries in their drawing order, of which the
// layers cycle through the first seven.
uint32_t spineLayerColor(uint32_t index)
{
    static const uint32_t table[9] = {ns_palette_color(2), ns_palette_color(6), ns_palette_color(7),
                                      ns_palette_color(3), ns_palette_color(4), ns_palette_color(8),
                                      ns_palette_color(9), ns_palette_color(1), ns_palette_color(5)};
    return table[index % 7];
}

bool spinesIs3d(const NsRenderState* state) { return state->dimensions == 3; }

NsVector3f renderVoxelSize(const NsRenderState* state)
{
    return state->voxel_info ? state->voxel_info->size : NsVector3f{1, 1, 1};
}

// Sphere-like drawings: spheres (circles in 3-D when hollow), then in 2-D a point per spine.
template <typename Radius>
void spinesRenderSpheres(NsModel* model, NsRenderState* state, Radius radius)
{
    if (spinesIs3d(state) && !state->solid) {
        ns_gl_circles_begin(state->complexity, state->line_width);
        spinesForEachVisible(model, state, [&](const NsSpine* s) {
            ns_render_state_set_color(state, ns_model_spine_render_color(state, s));
            const double c[3] = {s->position.x, s->position.y, s->position.z};
            ns_gl_circle_draw(c, state->color, radius(s));
        });
        ns_gl_circles_end();
    } else {
        ns_render_group(state, state->callbacks.spheres, NS_RENDER_KIND_SPHERES, [&](NsRenderSphereFunc draw) {
            spinesForEachVisible(model, state, [&](const NsSpine* s) {
                ns_render_state_set_color(state, ns_model_spine_render_color(state, s));
                const NsVector4f c = spinePoint(s->position);
                draw(state, &c, radius(s));
            });
        });
    }
    if (spinesIs3d(state))
        return;
    ns_render_group(state, state->callbacks.points, NS_RENDER_KIND_POINTS, [&](NsRenderPointFunc draw) {
        spinesForEachVisible(model, state, [&](const NsSpine* s) {
            ns_render_state_set_color(state, ns_model_spine_render_color(state, s));
            const NsVector4f c = spinePoint(s->position);
            draw(state, kSpinePointStyle, &c, s);
        });
    });
}

uint32_t spinesOpaque(uint32_t color) { return color | 0xFF000000u; }

// Voxels at their coordinates times the render voxel size: screen-aligned squares from the
// model-view matrix in 3-D, each lit by the surface normal the detection stored with its voxel
// (a voxel without its record faces the viewer), points in 2-D.
template <typename Each>
void spinesRenderVoxelPoints(NsModel* model, NsRenderState* state, Each each)
{
    const bool records = model && ns_spines_voxel_table_holds_records(model->spines);
    const NsVector3f vs = renderVoxelSize(state);
    if (spinesIs3d(state)) {
        const NsRenderGlHooks* gl = ns_render_gl_hooks();
        if (!gl->square)
            return;
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        if (gl->modelview)
            gl->modelview(m);
        const float h = 0.5f * (state->voxel_info ? state->voxel_info->max_size : 1.0f);
        const float right[3] = {m[0], m[4], m[8]}, up[3] = {m[1], m[5], m[9]};
        each([&](const _NsVoxel* v, uint32_t color) {
            const float c[3] = {float(v->position.x) * vs.x, float(v->position.y) * vs.y, float(v->position.z) * vs.z};
            // Triangle-strip order: -right-up, +right-up, -right+up, +right+up.
            float corners[12];
            const float signs[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
            for (int k = 0; k < 4; ++k)
                for (int a = 0; a < 3; ++a)
                    corners[k * 3 + a] = c[a] + (signs[k][0] * right[a] + signs[k][1] * up[a]) * h;
            const float rgba[4] = {float(ns_color_red(color)) / 255.0f, float(ns_color_green(color)) / 255.0f,
                                   float(ns_color_blue(color)) / 255.0f, 1.0f};
            gl->square(records ? ns_spine_voxel(v)->normal : kSpineFlatNormal, rgba, corners);
        });
        return;
    }
    ns_render_group(state, state->callbacks.points, NS_RENDER_KIND_POINTS, [&](NsRenderPointFunc draw) {
        each([&](const _NsVoxel* v, uint32_t color) {
            ns_render_state_set_color(state, spinesOpaque(color));
            const NsVector4f at = {float(v->position.x) * vs.x, float(v->position.y) * vs.y, float(v->position.z) * vs.z, 1.0f};
            draw(state, kSpinePointStyle, &at, v);
        });
    });
}

template <typename Fn>
void voxelTableForEach(const NsVoxelTable& table, Fn fn)
{
    if (!table.buckets)
        return;
    for (uint64_t b = 0; b < table.num_buckets; ++b)
        for (const _NsVoxel* v = table.buckets[b]; v; v = v->next)
            fn(v);
}

bool sliceFilterPasses(const _NsVoxel* v) { return !g_sliceFilter || v->position.z == g_sliceZ; }

// The random colour of a voxel-table voxel: the entry at the number the detection stored with it
// (the intensity it read), or the entry's own value where the table holds no detection records.
uint32_t randomSpineColor(const NsModel* model, const NsRenderState* state, const _NsVoxel* v)
{
    const uint64_t number =
        ns_spines_voxel_table_holds_records(model->spines) ? ns_spine_voxel(v)->value : v->value;
    const NsRenderColorTable& t = state->random_colors;
    return t.colors && t.count ? t.colors[number % t.count] : ns_palette_color(0);
}

std::unordered_set<const _NsVoxel*> spineOwnedVoxels(const NsModel* model)
{
    std::unordered_set<const _NsVoxel*> owned;
    for (const auto& s : model->spines->list)
        owned.insert(s->voxels.begin(), s->voxels.end());
    return owned;
}

// The voxel-table voxels that no spine holds, with their colour; maxima (flag bit 0) get
// `maxima_color` when the state highlights them.
template <typename Emit>
void unassignedVoxelsForEach(NsModel* model, const NsRenderState* state, uint32_t maxima_color, Emit emit)
{
    if (!model || !model->spines)
        return;
    const auto owned = spineOwnedVoxels(model);
    voxelTableForEach(model->spines->voxel_table, [&](const _NsVoxel* v) {
        if (owned.count(v))
            return;
        if (!state->unassigned_maxima)
            emit(v, ns_palette_color(0));
        else if (v->flags & 1)
            emit(v, maxima_color);
        else if (state->unassigned_all)
            emit(v, ns_palette_color(0));
    });
}

void spineBox(const NsVector3f& at, double r, NsAABBox3d* box)
{
    ns_aabbox3d_set(box, at.x - r, at.y + r, at.z + r, 2 * r, 2 * r, 2 * r);
}

} // namespace

float ns_spine_type_sphere_radius(uint32_t type)
{
    switch (type) {
    case NS_SPINE_STUBBY: return 0.15f;
    case NS_SPINE_THIN: return 0.135f;
    case NS_SPINE_MUSHROOM: return 0.165f;
    default: return 0.15f;
    }
}

float ns_spine_type_neck_radius(uint32_t type)
{
    switch (type) {
    case NS_SPINE_STUBBY: return 0.1875f;
    case NS_SPINE_THIN: return 0.0375f;
    case NS_SPINE_MUSHROOM: return 0.075f;
    default: return 0.0f;
    }
}

float ns_spine_type_head_radius(uint32_t type)
{
    switch (type) {
    case NS_SPINE_STUBBY: return 0.1875f;
    case NS_SPINE_THIN: return 0.1275f;
    case NS_SPINE_MUSHROOM: return 0.2475f;
    default: return 0.15f;
    }
}

void ns_spines_render_set_slice_filter(bool on, int32_t z)
{
    g_sliceFilter = on;
    g_sliceZ = z;
}

void ns_model_render_spines_mesh(NsModel* model, NsRenderState* state)
{
    if (!spinesIs3d(state))
        return;
    ns_render_group(state, state->callbacks.triangles, NS_RENDER_KIND_TRIANGLES, [&](NsRenderTriangleFunc draw) {
        spinesForEachVisible(model, state, [&](const NsSpine* s) {
            const uint64_t rays = s->ray_count;
            // One attachment bit a ray, eight rays a byte, as the measurements write them.
            if (s->ray_distances.size() < rays || s->ray_flags.size() < (rays + 7) / 8 || !s->ray_directions || !s->ray_triangles ||
                s->triangle_count == 0 || rays == 0)
                return;
            const bool ownNormals = s->ray_points.size() >= rays;
            const float stretch = s->stretch_factor != 0.0f ? s->stretch_factor : 1.0f;
            const uint32_t spineColor = ns_model_spine_render_color(state, s);
            for (uint64_t t = 0; t < s->triangle_count; ++t) {
                NsVector4f v[3], n[3];
                int flagged = 0;
                bool inRange = true;
                for (int k = 0; k < 3; ++k) {
                    const uint16_t i = s->ray_triangles[3 * t + uint64_t(k)];
                    if (i >= rays) {
                        inRange = false;
                        break;
                    }
                    const NsVector3f& d = s->ray_directions[i];
                    const float dist = s->ray_distances[i];
                    v[k] = {s->ray_origin.x + dist * d.x, s->ray_origin.y + dist * d.y, s->ray_origin.z + dist * d.z / stretch, 1.0f};
                    n[k] = spinePoint(ownNormals ? s->ray_points[i] : d);
                    flagged += (s->ray_flags[i / 8] >> (i % 8)) & 1;
                }
                if (!inRange)
                    continue;
                ns_render_state_set_color(state, flagged == 3 ? ns_palette_color(0) : flagged ? ns_palette_color(5) : spineColor);
                draw(state, &n[0], &v[0], &n[1], &v[1], &n[2], &v[2]);
            }
        });
    });
}

void ns_model_render_spines_volume_spheres(NsModel* model, NsRenderState* state)
{
    spinesRenderSpheres(model, state, [](const NsSpine* s) {
        return float(std::cbrt(0.75 * std::max(0.0, s->volume) / std::numbers::pi));
    });
}

void ns_model_render_spines_type_spheres(NsModel* model, NsRenderState* state)
{
    spinesRenderSpheres(model, state, [](const NsSpine* s) { return ns_spine_type_sphere_radius(s->type); });
}

void ns_model_render_spines_head_spheres(NsModel* model, NsRenderState* state)
{
    spinesRenderSpheres(model, state, [](const NsSpine* s) { return float(s->head_diameter * 0.5); });
}

void ns_model_render_spines_ball_and_stick(NsModel* model, NsRenderState* state)
{
    // Necks of every spine first, then the heads: one batch each, so that the 3-D view compiles
    // its unit cylinder and sphere once.
    ns_render_group(state, state->callbacks.frusta, NS_RENDER_KIND_FRUSTA, [&](NsRenderFrustumFunc draw) {
        spinesForEachVisible(model, state, [&](const NsSpine* s) {
            if (s->type != NS_SPINE_STUBBY && s->type != NS_SPINE_THIN && s->type != NS_SPINE_MUSHROOM)
                return;
            const float neck = ns_spine_type_neck_radius(s->type), head = ns_spine_type_head_radius(s->type);
            float f = s->type == NS_SPINE_STUBBY ? 1.0f : 2.0f;
            if (s->type != NS_SPINE_STUBBY && state->solid)
                f = 0.0f;
            const NsVector4f from = {s->max_dts_point.x + f * head * s->axis.x, s->max_dts_point.y + f * head * s->axis.y,
                                     s->max_dts_point.z + f * head * s->axis.z, 1.0f};
            const NsVector4f to = spinePoint(s->axis_end);
            ns_render_state_set_color(state, ns_model_spine_render_color(state, s));
            draw(state, &from, neck, &to, neck, s);
        });
    });
    ns_render_group(state, state->callbacks.spheres, NS_RENDER_KIND_SPHERES, [&](NsRenderSphereFunc draw) {
        spinesForEachVisible(model, state, [&](const NsSpine* s) {
            const float head = ns_spine_type_head_radius(s->type);
            const NsVector4f c = {s->max_dts_point.x + 0.9f * head * s->axis.x, s->max_dts_point.y + 0.9f * head * s->axis.y,
                                  s->max_dts_point.z + 0.9f * head * s->axis.z, 1.0f};
            ns_render_state_set_color(state, ns_model_spine_render_color(state, s));
            // A stubby head sits on its wide neck: no outline between the two.
            const int32_t outlines = state->shape_outlines;
            if (s->type == NS_SPINE_STUBBY)
                state->shape_outlines = 0;
            draw(state, &c, head);
            state->shape_outlines = outlines;
        });
    });
}

void ns_model_render_spine_voxels(NsModel* model, NsRenderState* state)
{
    spinesRenderVoxelPoints(model, state, [&](auto emit) {
        spinesForEachVisible(model, state, [&](const NsSpine* s) {
            const uint32_t color = ns_model_spine_render_color(state, s);
            for (const _NsVoxel* v : s->voxels)
                emit(v, color);
        });
    });
}

void ns_model_render_spines_voxel_table(NsModel* model, NsRenderState* state)
{
    if (!model || !model->spines)
        return;
    spinesRenderVoxelPoints(model, state, [&](auto emit) {
        voxelTableForEach(model->spines->voxel_table, [&](const _NsVoxel* v) {
            if (sliceFilterPasses(v))
                emit(v, randomSpineColor(model, state, v));
        });
    });
}

void ns_model_render_voxel_table_points(NsModel* model, NsRenderState* state)
{
    if (!model || !model->spines || spinesIs3d(state))
        return;
    spinesRenderVoxelPoints(model, state, [&](auto emit) {
        voxelTableForEach(model->spines->voxel_table, [&](const _NsVoxel* v) {
            if (sliceFilterPasses(v))
                emit(v, randomSpineColor(model, state, v));
        });
    });
}

void ns_spine_render_voxel_cubes(const NsSpine* spine, NsRenderState* state, uint32_t color)
{
    const NsVector3f rs = renderVoxelSize(state);
    const NsVector3f ss = spine->spines ? spine->spines->voxel_size : rs;
    const bool emit = spine->spines && spine->spines->cutoff_layer < 0;
    for (int run = 0; run < 2; ++run) {
        const float grow = run == 0 ? 0.0f : 0.01f;
        if (run == 1)
            state->solid = 0;
        ns_render_group(state, state->callbacks.voxel_cubes, NS_RENDER_KIND_VOXEL_CUBES, [&](NsRenderVoxelCubeFunc draw) {
            if (!emit)
                return;
            ns_render_state_set_color(state, run == 0 ? color : ns_palette_color(0));
            for (const _NsVoxel* v : spine->voxels) {
                const float c[3] = {float(v->position.x) * ss.x, float(v->position.y) * ss.y, float(v->position.z) * ss.z};
                const NsVector4f a = {c[0] - grow * rs.x, c[1] - grow * rs.y, c[2] - grow * rs.z, 1.0f};
                const NsVector4f b = {c[0] + rs.x + grow * rs.x, c[1] + rs.y + grow * rs.y, c[2] + rs.z + grow * rs.z, 1.0f};
                draw(state, &a, &b);
            }
        });
    }
    state->solid = 1;
}

void ns_model_render_spine_voxel_cubes(NsModel* model, NsRenderState* state)
{
    spinesForEachVisible(model, state,
                         [&](const NsSpine* s) { ns_spine_render_voxel_cubes(s, state, ns_model_spine_render_color(state, s)); });
}

void ns_model_render_spines_cutoff(NsModel* model, NsRenderState* state)
{
    spinesForEachVisible(model, state, [&](const NsSpine* s) { ns_spine_render_voxel_cubes(s, state, ns_palette_color(0)); });
    // The box of the layer where the growth was cut off, from the layers the detection kept.
    const int32_t cutoff = model && model->spines ? model->spines->cutoff_layer : 0;
    if (cutoff < 1)
        return;
    ns_render_group(state, state->callbacks.boxes, NS_RENDER_KIND_BOXES, [&](NsRenderBoxFunc draw) {
        spinesForEachVisible(model, state, [&](const NsSpine* s) {
            for (const NsSpineLayerCopy& layer : s->layers)
                if (int64_t(layer.index) == int64_t(cutoff) - 1) {
                    ns_render_state_set_color(state, ns_palette_color(1));
                    draw(state, &layer.bounds);
                }
        });
    });
}

void ns_model_render_unassigned_voxels(NsModel* model, NsRenderState* state)
{
    const NsVector3f vs = renderVoxelSize(state);
    ns_render_group(state, state->callbacks.voxel_cubes, NS_RENDER_KIND_VOXEL_CUBES, [&](NsRenderVoxelCubeFunc draw) {
        unassignedVoxelsForEach(model, state, ns_palette_color(2), [&](const _NsVoxel* v, uint32_t color) {
            ns_render_state_set_color(state, color);
            const NsVector4f a = {float(v->position.x) * vs.x, float(v->position.y) * vs.y, float(v->position.z) * vs.z, 1.0f};
            const NsVector4f b = {a.x + vs.x, a.y + vs.y, a.z + vs.z, 1.0f};
            draw(state, &a, &b);
        });
    });
}

void ns_model_render_spine_layers(NsModel* model, NsRenderState* state)
{
    // Each kept layer's measured width as a segment; layers whose width was not measured have no
    // segment.
    const int32_t only = model && model->spines ? model->spines->render_layer : -1;
    ns_render_group(state, state->callbacks.lines, NS_RENDER_KIND_LINES, [&](NsRenderLineFunc draw) {
        spinesForEachVisible(model, state, [&](const NsSpine* s) {
            for (const NsSpineLayerCopy& layer : s->layers) {
                if (!layer.valid || (only != -1 && int64_t(layer.index) != int64_t(only)))
                    continue;
                ns_render_state_set_color(state, spineLayerColor(layer.index));
                draw(state, &layer.width_end_a, &layer.width_end_b, s);
            }
        });
    });
    spinesRenderVoxelPoints(model, state, [&](auto emit) { unassignedVoxelsForEach(model, state, ns_palette_color(1), emit); });
}

void ns_model_render_spine_attachments(NsModel* model, NsRenderState* state)
{
    ns_render_group(state, state->callbacks.lines, NS_RENDER_KIND_LINES, [&](NsRenderLineFunc draw) {
        spinesForEachVisible(model, state, [&](const NsSpine* s) {
            const NsVector4f from = spinePoint(s->axis_points.empty() ? s->position : s->axis_points.front());
            const NsVector4f to = spinePoint(s->attach_point);
            ns_render_state_set_color(state, ns_palette_color(3));
            draw(state, &from, &to, s);
        });
    });
}

void ns_model_render_spine_axes(NsModel* model, NsRenderState* state)
{
    ns_render_group(state, state->callbacks.lines, NS_RENDER_KIND_LINES, [&](NsRenderLineFunc draw) {
        spinesForEachVisible(model, state, [&](const NsSpine* s) {
            for (size_t i = 1; i < s->axis_points.size(); ++i) {
                const NsVector4f a = spinePoint(s->axis_points[i - 1]), b = spinePoint(s->axis_points[i]);
                ns_render_state_set_color(state, ns_palette_color(1));
                draw(state, &a, &b, s);
            }
        });
    });
}

void ns_model_render_selected_spine_boxes(NsModel* model, NsRenderState* state)
{
    ns_render_group(state, state->callbacks.boxes, NS_RENDER_KIND_BOXES, [&](NsRenderBoxFunc draw) {
        spinesForEachVisible(model, state, [&](const NsSpine* s) {
            if (!s->is_selected)
                return;
            NsAABBox3d box;
            spineBox(s->position, 0.3, &box);
            ns_render_state_set_color(state, ns_palette_color(1));
            draw(state, &box);
        });
    });
}
