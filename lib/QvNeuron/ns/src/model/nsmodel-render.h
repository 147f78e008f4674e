#pragma once
// Drawing the model through a render state: the dispatcher that runs the five passes (sampler,
// grafter, vertices, edges, spines) in the state's order, the vertex and edge drawings with their
// shapes, and the vertex, edge and spine colour schemes. Each pass that reads the model takes its
// lock through ns_model_render_trylock (blocking only when the state says wait), so drawing never
// stalls a tracing job; a busy model skips the pass.

#include "lib/QvNeuron/ns/src/image/nsrender.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"

void ns_model_render(NsRenderState* state);

void ns_model_render_sampler(NsRenderState* state);
void ns_model_render_grafter(NsRenderState* state);
void ns_model_render_vertices(NsRenderState* state);
void ns_model_render_edges(NsRenderState* state);
void ns_model_render_spines(NsRenderState* state);

// The drawings of the vertex and edge passes; the caller holds the model lock.
void ns_model_render_vertex_spheres(NsModel* model, NsRenderState* state);
void ns_model_render_tree_spheres(NsModel* model, NsRenderState* state, uint32_t edge_scheme);
void ns_model_render_vertex_points(NsModel* model, NsRenderState* state);
void ns_model_render_iteration_spheres(NsModel* model, NsRenderState* state);
void ns_model_render_grafter_points(NsModel* model, NsRenderState* state);
void ns_model_render_selected_boxes(NsModel* model, NsRenderState* state);
void ns_model_render_edge_lines(NsModel* model, NsRenderState* state);
void ns_model_render_edge_frusta(NsModel* model, NsRenderState* state);
// The grafter's display samples (their windows as voxel boxes); the grafter keeps none between
// runs.
void ns_model_grafter_render_samples(NsModel* model, NsRenderState* state);

// Colour words by the state's schemes; the default is entry 0 of the ns palette.
uint32_t ns_model_vertex_render_color(const NsRenderState* state, const NsModelVertex* vertex);
uint32_t ns_model_edge_render_color(const NsRenderState* state, const NsModelEdgeLink* edge);
uint32_t ns_model_edge_render_color_as(const NsRenderState* state, uint32_t edge_scheme, const NsModelEdgeLink* edge);
uint32_t ns_model_spine_render_color(const NsRenderState* state, const NsSpine* spine);

// Hidden vertices and spines are drawn only when the state shows hidden ones.
bool ns_model_render_vertex_visible(const NsRenderState* state, const NsModelVertex* vertex);
bool ns_model_render_spine_visible(const NsRenderState* state, const NsSpine* spine);
