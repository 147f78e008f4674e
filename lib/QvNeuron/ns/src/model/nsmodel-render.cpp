#include "lib/QvNeuron/ns/src/model/nsmodel-render.h"

#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-graft.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-classify.h"
#include "lib/QvNeuron/ns/src/model/nsrender-circles.h"
#include "lib/QvNeuron/ns/src/model/nsspines-render.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <unordered_set>
#include <vector>

namespace {

constexpr int8_t kVertexPointStyle[3] = {1, 0, 0};

// Spine classes of a classifier, by class number − 1 (as stored, alpha 0).
constexpr uint32_t kClassifierSpineColors[15] = {0x00FFFF00, 0x00008000, 0x00800000, 0x00008080, 0x00808000,
                                                 0x00FF0000, 0x0000FF00, 0x00800080, 0x00FFFFFF, 0x00FF00FF,
                                                 0x00000080, 0x000000FF, 0x0000FFFF, 0x00C0C0C0, 0x00808080};

uint32_t renderDefaultColor() { return ns_palette_color(0); }

uint32_t tableAt(const NsRenderColorTable& t, uint64_t i)
{
    return t.colors && i < t.count ? t.colors[i] : renderDefaultColor();
}

uint32_t tableModulo(const NsRenderColorTable& t, uint64_t i)
{
    return t.colors && t.count ? t.colors[i % t.count] : renderDefaultColor();
}

bool renderIs3d(const NsRenderState* state) { return state->dimensions == 3; }

NsVector4f vertexPoint(const NsModelVertex* v) { return ns_render_point(v->position); }

// Takes the model for one pass; false when the model is missing or busy.
bool renderLock(const NsRenderState* state)
{
    return state->model && ns_model_render_trylock(state->model, state->wait_for_lock != 0);
}

template <typename Fn>
void forEachVisibleVertex(NsModel* model, const NsRenderState* state, Fn fn)
{
    for (const auto& v : model->vertices)
        if (ns_model_render_vertex_visible(state, v.get()))
            fn(v.get());
}

// Each visible vertex reached from an origin, with the edge that reached it (null for the
// origin itself); iterative, with visit marks, so that rings and long neurites end.
template <typename Fn>
void forEachTreeVertex(NsModel* model, const NsRenderState* state, Fn fn)
{
    std::unordered_set<const NsModelVertex*> seen;
    std::vector<std::pair<NsModelVertex*, const NsModelEdgeLink*>> stack;
    for (NsModelVertex* origin : model->origins) {
        if (!seen.insert(origin).second)
            continue;
        if (ns_model_render_vertex_visible(state, origin))
            fn(origin, static_cast<const NsModelEdgeLink*>(nullptr));
        stack.clear();
        for (const NsModelEdgeLink& e : origin->edges)
            stack.emplace_back(e.dest, &e);
        while (!stack.empty()) {
            auto [v, via] = stack.back();
            stack.pop_back();
            if (!seen.insert(v).second)
                continue;
            if (!ns_model_vertex_is_origin(v) && ns_model_render_vertex_visible(state, v))
                fn(v, via);
            for (const NsModelEdgeLink& e : v->edges)
                if (!seen.count(e.dest))
                    stack.emplace_back(e.dest, &e);
        }
    }
}

uint32_t vertexSchemeEdgeScheme(const NsRenderState* state)
{
    const uint32_t s = state->vertex_color_scheme.selected;
    if (s == NS_RENDER_ID_VERTEX_COLOR_ORDER)
        return NS_RENDER_ID_EDGE_COLOR_ORDER;
    if (s == NS_RENDER_ID_VERTEX_COLOR_SECTION)
        return NS_RENDER_ID_EDGE_COLOR_SECTION;
    return 0;
}

void renderSpheresOrCircles(NsModel* model, NsRenderState* state, float fixedRadius, bool iterationOnly)
{
    auto wanted = [&](const NsModelVertex* v) { return !iterationOnly || v->auto_iter == model->auto_iter; };
    auto colorOf = [&](const NsModelVertex* v) {
        return iterationOnly ? state->vertex_color : ns_model_vertex_render_color(state, v);
    };
    auto radiusOf = [&](const NsModelVertex* v) { return fixedRadius > 0 ? fixedRadius : v->radius; };
    if (renderIs3d(state) && !state->solid) {
        state->kind = NS_RENDER_KIND_SPHERES;
        ns_gl_circles_begin(state->complexity, state->line_width);
        const uint32_t edgeScheme = iterationOnly ? 0 : vertexSchemeEdgeScheme(state);
        auto circle = [&](const NsModelVertex* v, uint32_t color) {
            ns_render_state_set_color(state, color);
            const double c[3] = {v->position[0], v->position[1], v->position[2]};
            ns_gl_circle_draw(c, state->color, radiusOf(v));
        };
        if (edgeScheme)
            forEachTreeVertex(model, state, [&](const NsModelVertex* v, const NsModelEdgeLink* via) {
                circle(v, via ? ns_model_edge_render_color_as(state, edgeScheme, via) : renderDefaultColor());
            });
        else
            forEachVisibleVertex(model, state, [&](const NsModelVertex* v) {
                if (wanted(v))
                    circle(v, colorOf(v));
            });
        ns_gl_circles_end();
        return;
    }
    const uint32_t edgeScheme = iterationOnly ? 0 : vertexSchemeEdgeScheme(state);
    if (edgeScheme) {
        ns_model_render_tree_spheres(model, state, edgeScheme);
        return;
    }
    ns_render_group(state, state->callbacks.spheres, NS_RENDER_KIND_SPHERES, [&](NsRenderSphereFunc draw) {
        forEachVisibleVertex(model, state, [&](const NsModelVertex* v) {
            if (!wanted(v))
                return;
            ns_render_state_set_color(state, colorOf(v));
            const NsVector4f c = vertexPoint(v);
            draw(state, &c, radiusOf(v));
        });
    });
}

void renderEdges(NsModel* model, NsRenderState* state, bool frusta)
{
    ns_model_next_render_stamp(model);
    auto each = [&](auto drawEdge) {
        forEachVisibleVertex(model, state, [&](NsModelVertex* v) {
            for (NsModelEdgeLink& e : v->edges) {
                if (!ns_model_render_vertex_visible(state, e.dest) || !ns_model_edge_visit_once(model, &e))
                    continue;
                ns_render_state_set_color(state, ns_model_edge_render_color(state, &e));
                drawEdge(v, e);
            }
        });
    };
    if (frusta)
        ns_render_group(state, state->callbacks.frusta, NS_RENDER_KIND_FRUSTA, [&](NsRenderFrustumFunc draw) {
            each([&](const NsModelVertex* v, const NsModelEdgeLink& e) {
                const NsVector4f a = vertexPoint(v), b = vertexPoint(e.dest);
                draw(state, &a, v->radius, &b, e.dest->radius, v);
            });
        });
    else
        ns_render_group(state, state->callbacks.lines, NS_RENDER_KIND_LINES, [&](NsRenderLineFunc draw) {
            each([&](const NsModelVertex* v, const NsModelEdgeLink& e) {
                const NsVector4f a = vertexPoint(v), b = vertexPoint(e.dest);
                draw(state, &a, &b, v);
            });
        });
}

bool isSpineShape(const NsRenderState* state, uint32_t id) { return state->spine_shape.selected == id; }

} // namespace

bool ns_model_render_vertex_visible(const NsRenderState* state, const NsModelVertex* vertex)
{
    return state->show_hidden || !(vertex->flags & NS_MODEL_VERTEX_FLAG_HIDDEN);
}

bool ns_model_render_spine_visible(const NsRenderState* state, const NsSpine* spine)
{
    return state->show_hidden || !spine->is_hidden;
}

uint32_t ns_model_vertex_render_color(const NsRenderState* state, const NsModelVertex* v)
{
    switch (state->vertex_color_scheme.selected) {
    case NS_RENDER_ID_VERTEX_COLOR_SINGLE: return state->vertex_color;
    case NS_RENDER_ID_VERTEX_COLOR_TYPE: return tableAt(state->vertex_type_colors, ns_model_vertex_get_type(v));
    case NS_RENDER_ID_VERTEX_COLOR_FUNCTION:
        if (ns_model_vertex_is_origin(v))
            return state->origin_color;
        return tableAt(state->function_colors, v->function_type);
    case NS_RENDER_ID_VERTEX_COLOR_COMPONENT: return tableModulo(state->component_palette, v->conn_comp);
    case NS_RENDER_ID_VERTEX_COLOR_FILE_NUMBER:
        return v->file_num == 0 ? renderDefaultColor() : tableModulo(state->component_palette, v->file_num - 1);
    case NS_RENDER_ID_VERTEX_COLOR_EDITED:
        return (v->flags & NS_MODEL_VERTEX_FLAG_EDITED) ? state->edited_color : renderDefaultColor();
    default: return renderDefaultColor();
    }
}

uint32_t ns_model_edge_render_color_as(const NsRenderState* state, uint32_t scheme, const NsModelEdgeLink* e)
{
    switch (scheme) {
    case NS_RENDER_ID_EDGE_COLOR_SINGLE: return state->edge_color;
    case NS_RENDER_ID_EDGE_COLOR_FUNCTION: return tableAt(state->function_colors, e->data.function_type);
    case NS_RENDER_ID_EDGE_COLOR_COMPONENT: return tableModulo(state->component_palette, e->src->conn_comp);
    case NS_RENDER_ID_EDGE_COLOR_ORDER:
        return e->data.order == 0 ? renderDefaultColor() : tableModulo(state->order_palette, e->data.order - 1u);
    case NS_RENDER_ID_EDGE_COLOR_SECTION:
        return e->data.section == 0 ? renderDefaultColor() : tableModulo(state->section_palette, e->data.section - 1);
    default: return renderDefaultColor();
    }
}

uint32_t ns_model_edge_render_color(const NsRenderState* state, const NsModelEdgeLink* e)
{
    return ns_model_edge_render_color_as(state, state->edge_color_scheme.selected, e);
}

uint32_t ns_model_spine_render_color(const NsRenderState* state, const NsSpine* s)
{
    switch (state->spine_color_scheme.selected) {
    case NS_RENDER_ID_SPINE_COLOR_SINGLE: return state->spine_color;
    case NS_RENDER_ID_SPINE_COLOR_TYPE:
        if (!state->classifier)
            return tableAt(state->spine_type_colors, s->type);
        // Opaque: the 3-D view draws spines with their alpha and blends its anti-aliased wire
        // shapes, where a class colour of alpha 0 left the spine invisible. The slice views
        // ignore the alpha.
        return s->type == 0 ? renderDefaultColor() : kClassifierSpineColors[(s->type - 1) % 15] | 0xFF000000u;
    case NS_RENDER_ID_SPINE_COLOR_RANDOM: return tableModulo(state->random_colors, s->id);
    case NS_RENDER_ID_SPINE_COLOR_MANUAL: return s->is_auto ? renderDefaultColor() : state->edited_color;
    case NS_RENDER_ID_SPINE_COLOR_ANGLE:
        switch (ns_spine_angle_class(s->xyplane_angle)) {
        case 2: return ns_palette_color(2);
        case 1: return ns_palette_color(3);
        default: return renderDefaultColor();
        }
    default: return renderDefaultColor();
    }
}

void ns_model_render_tree_spheres(NsModel* model, NsRenderState* state, uint32_t edge_scheme)
{
    ns_render_group(state, state->callbacks.spheres, NS_RENDER_KIND_SPHERES, [&](NsRenderSphereFunc draw) {
        forEachTreeVertex(model, state, [&](const NsModelVertex* v, const NsModelEdgeLink* via) {
            ns_render_state_set_color(state, via ? ns_model_edge_render_color_as(state, edge_scheme, via) : renderDefaultColor());
            const NsVector4f c = vertexPoint(v);
            draw(state, &c, v->radius);
        });
    });
}

void ns_model_render_vertex_spheres(NsModel* model, NsRenderState* state)
{
    renderSpheresOrCircles(model, state, 0.0f, false);
    if (!renderIs3d(state))
        ns_model_render_vertex_points(model, state);
}

void ns_model_render_vertex_points(NsModel* model, NsRenderState* state)
{
    const uint32_t edgeScheme = vertexSchemeEdgeScheme(state);
    ns_render_group(state, state->callbacks.points, NS_RENDER_KIND_POINTS, [&](NsRenderPointFunc draw) {
        auto point = [&](const NsModelVertex* v, uint32_t color) {
            ns_render_state_set_color(state, color);
            const NsVector4f c = vertexPoint(v);
            draw(state, kVertexPointStyle, &c, v);
        };
        if (edgeScheme)
            forEachTreeVertex(model, state, [&](const NsModelVertex* v, const NsModelEdgeLink* via) {
                point(v, via ? ns_model_edge_render_color_as(state, edgeScheme, via) : renderDefaultColor());
            });
        else
            forEachVisibleVertex(model, state, [&](const NsModelVertex* v) { point(v, ns_model_vertex_render_color(state, v)); });
    });
}

void ns_model_render_iteration_spheres(NsModel* model, NsRenderState* state)
{
    renderSpheresOrCircles(model, state, 0.15f, true);
    if (renderIs3d(state))
        return;
    ns_render_group(state, state->callbacks.points, NS_RENDER_KIND_POINTS, [&](NsRenderPointFunc draw) {
        forEachVisibleVertex(model, state, [&](const NsModelVertex* v) {
            if (v->auto_iter != model->auto_iter)
                return;
            ns_render_state_set_color(state, state->vertex_color);
            const NsVector4f c = vertexPoint(v);
            draw(state, kVertexPointStyle, &c, v);
        });
    });
}

void ns_model_render_grafter_points(NsModel* model, NsRenderState* state)
{
    ns_render_group(state, state->callbacks.points, NS_RENDER_KIND_POINTS, [&](NsRenderPointFunc draw) {
        // The chain is bounded by the vertex count, so a chain that editing turned into a loop ends.
        uint64_t left = ns_model_num_vertices(model);
        for (NsModelVertex* v = ns_model_grafter_vertex_chain(model); v && left; v = v->next_in_comp, --left) {
            ns_render_state_set_color(state, ns_model_vertex_render_color(state, v));
            const NsVector4f c = vertexPoint(v);
            draw(state, kVertexPointStyle, &c, v);
        }
    });
}

void ns_model_render_selected_boxes(NsModel* model, NsRenderState* state)
{
    ns_render_group(state, state->callbacks.boxes, NS_RENDER_KIND_BOXES, [&](NsRenderBoxFunc draw) {
        for (const auto& v : model->vertices) {
            if (!(v->flags & NS_MODEL_VERTEX_FLAG_SELECTED))
                continue;
            const double r = v->radius;
            NsAABBox3d box;
            ns_aabbox3d_set(&box, v->position[0] - r, v->position[1] + r, v->position[2] + r, 2 * r, 2 * r, 2 * r);
            ns_render_state_set_color(state, ns_palette_color(1));
            draw(state, &box);
        }
    });
}

void ns_model_render_edge_lines(NsModel* model, NsRenderState* state) { renderEdges(model, state, false); }

void ns_model_render_edge_frusta(NsModel* model, NsRenderState* state) { renderEdges(model, state, true); }

void ns_model_grafter_render_samples(NsModel* model, NsRenderState* state)
{
    ns_render_state_set_color(state, ns_palette_color(1));
    const NsSampler* sampler = ns_model_grafter_sampler(model);
    ns_render_group(state, state->callbacks.voxel_boxes, NS_RENDER_KIND_VOXEL_BOXES, [&](NsRenderVoxelBoxFunc draw) {
        if (!sampler)
            return;
        for (nssamplertype n = ns_sampler_begin(sampler); n != ns_sampler_end(sampler); n = n->next)
            if (const NsSample* s = ns_sample(n))
                draw(state, &s->box_c1, &s->box_c2);
    });
}

void ns_model_render_sampler(NsRenderState* state)
{
    NsSampler* sampler = state->sampler;
    if (!sampler || (state->model && (ns_model_spines_is_running(state->model) || ns_model_grafter_is_running(state->model))))
        return;
    if (state->wait_for_lock)
        ns_sampler_lock(sampler);
    else if (!ns_sampler_trylock(sampler))
        return;
    state->solid = 1;
    if (state->sampler_boxes)
        ns_sampler_render_boxes(sampler, state);
    ns_sampler_render_sections(sampler, state);
    if (state->sampler_surfaces)
        ns_sampler_render_surfaces(sampler, state);
    // The loop drawing (the last sample) is filled while the sampler holds a loop it found.
    state->solid = ns_sampler_found_loop(sampler) ? 1 : 0;
    ns_sampler_render_last(sampler, state);
    state->solid = 1;
    ns_sampler_render_selected(sampler, state);
    if (state->sampler_labels)
        ns_sampler_render_ids(sampler, state);
    ns_sampler_unlock(sampler);
}

void ns_model_render_grafter(NsRenderState* state)
{
    if (!state->grafter_switch || !renderLock(state))
        return;
    ns_model_grafter_render_samples(state->model, state);
    ns_model_unlock(state->model);
}

void ns_model_render_vertices(NsRenderState* state)
{
    NsModel* model = state->model;
    if (!model || ns_sampler_found_loop(state->sampler) ||
        (ns_model_spines_is_running(model) && !state->draw_while_spines_run) || !renderLock(state))
        return;
    state->solid = 1;
    const bool grafting = ns_model_grafter_is_running(model);
    const bool iterations = grafting || (model->flags & NS_MODEL_FLAG_TRACING);
    switch (state->vertex_shape.selected) {
    case NS_RENDER_ID_VERTEX_HOLLOW_ELLIPSE:
        state->solid = 0;
        [[fallthrough]];
    case NS_RENDER_ID_VERTEX_SOLID_ELLIPSE:
        if (iterations)
            ns_model_render_iteration_spheres(model, state);
        else
            ns_model_render_vertex_spheres(model, state);
        break;
    case NS_RENDER_ID_VERTEX_POINT:
        if (grafting && !state->grafter_points_off)
            ns_model_render_grafter_points(model, state);
        else
            ns_model_render_vertex_points(model, state);
        break;
    default: break;
    }
    if (!grafting)
        ns_model_render_selected_boxes(model, state);
    ns_model_unlock(model);
}

void ns_model_render_edges(NsRenderState* state)
{
    NsModel* model = state->model;
    if (!model || ns_sampler_found_loop(state->sampler) ||
        (ns_model_spines_is_running(model) && !state->draw_while_spines_run) || ns_model_grafter_is_running(model) ||
        !renderLock(state))
        return;
    state->solid = 1;
    switch (state->edge_shape.selected) {
    case NS_RENDER_ID_EDGE_HOLLOW_FRUSTUM:
        state->solid = 0;
        [[fallthrough]];
    case NS_RENDER_ID_EDGE_SOLID_FRUSTUM: ns_model_render_edge_frusta(model, state); break;
    case NS_RENDER_ID_EDGE_LINE: ns_model_render_edge_lines(model, state); break;
    default: break;
    }
    ns_model_unlock(model);
}

void ns_model_render_spines(NsRenderState* state)
{
    NsModel* model = state->model;
    if (!model || ns_sampler_found_loop(state->sampler) || ns_model_grafter_is_running(model) || !renderLock(state))
        return;
    state->solid = 1;
    if (ns_model_spines_is_running(model)) {
        if (!isSpineShape(state, NS_RENDER_ID_SPINE_OFF))
            ns_model_render_spines_type_spheres(model, state);
        ns_model_unlock(model);
        return;
    }
    const bool unassigned = state->unassigned_maxima || state->unassigned_all;
    switch (state->spine_shape.selected) {
    case NS_RENDER_ID_SPINE_VOXELS:
        if (state->spine_voxel_table)
            ns_model_render_voxel_table_points(model, state);
        else
            ns_model_render_spine_voxels(model, state);
        if (unassigned)
            ns_model_render_spine_layers(model, state);
        break;
    case NS_RENDER_ID_SPINE_HOLLOW_VOXEL_CUBES:
        state->solid = 0;
        [[fallthrough]];
    case NS_RENDER_ID_SPINE_SOLID_VOXEL_CUBES:
        if (state->spine_voxel_table)
            ns_model_render_spines_cutoff(model, state);
        else
            ns_model_render_spine_voxel_cubes(model, state);
        if (unassigned)
            ns_model_render_unassigned_voxels(model, state);
        break;
    case NS_RENDER_ID_SPINE_HOLLOW_VOLUME:
        state->solid = 0;
        [[fallthrough]];
    case NS_RENDER_ID_SPINE_SOLID_VOLUME: ns_model_render_spines_volume_spheres(model, state); break;
    case NS_RENDER_ID_SPINE_HOLLOW_SURFACE:
        state->solid = 0;
        [[fallthrough]];
    case NS_RENDER_ID_SPINE_SOLID_SURFACE:
        if (renderIs3d(state))
            ns_model_render_spines_mesh(model, state);
        else
            ns_model_render_spines_type_spheres(model, state);
        break;
    case NS_RENDER_ID_SPINE_HOLLOW_ELLIPSE:
        state->solid = 0;
        [[fallthrough]];
    case NS_RENDER_ID_SPINE_SOLID_ELLIPSE: ns_model_render_spines_type_spheres(model, state); break;
    case NS_RENDER_ID_SPINE_HOLLOW_BALL_AND_STICK:
        state->solid = 0;
        [[fallthrough]];
    case NS_RENDER_ID_SPINE_SOLID_BALL_AND_STICK: ns_model_render_spines_ball_and_stick(model, state); break;
    case NS_RENDER_ID_SPINE_HOLLOW_HEAD_ELLIPSE:
        state->solid = 0;
        [[fallthrough]];
    case NS_RENDER_ID_SPINE_SOLID_HEAD_ELLIPSE: ns_model_render_spines_head_spheres(model, state); break;
    case NS_RENDER_ID_SPINE_VOXEL_TABLE: ns_model_render_spines_voxel_table(model, state); break;
    default: break;
    }
    ns_model_render_selected_spine_boxes(model, state);
    if (state->spine_axes)
        ns_model_render_spine_axes(model, state);
    if (state->spine_attachments)
        ns_model_render_spine_attachments(model, state);
    ns_model_unlock(model);
}

void ns_model_render(NsRenderState* state)
{
    if (state->skip_model)
        return;
    if (state->function_colors.colors && state->function_colors.count > 1) {
        const uint32_t soma = state->function_colors.colors[NS_MODEL_FUNCTION_SOMA];
        ns_color_brightness(soma, &state->origin_color, 25.0f);
    }
    for (uint32_t pass : state->pass_order)
        switch (pass) {
        case NS_RENDER_PASS_SAMPLER: ns_model_render_sampler(state); break;
        case NS_RENDER_PASS_GRAFTER: ns_model_render_grafter(state); break;
        case NS_RENDER_PASS_VERTICES: ns_model_render_vertices(state); break;
        case NS_RENDER_PASS_EDGES: ns_model_render_edges(state); break;
        case NS_RENDER_PASS_SPINES: ns_model_render_spines(state); break;
        default: break;
        }
}
