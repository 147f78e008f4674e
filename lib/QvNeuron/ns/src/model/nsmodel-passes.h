#pragma once
// Passes that derive data from the model's graph: connected components and their chains, the
// trees leaving each soma, branch orders (centrifugal or centripetal), section numbers (depth- or
// breadth-first), the one edge per run that carries a label in the display, section lengths,
// soma distances, a radius-weighted centre, a distance between two models, and the join of a
// freshly traced model into the existing one.
//
// Walks follow list order (vertex list, origin list, each vertex's edge list) away from the vertex
// they came from, with the vertex colours as visit marks (1 unvisited, 2 visited), so a cycle left
// by editing ends them; they are iterative, so a long neurite cannot exhaust the stack. Callers
// hold the model lock, except for ns_model_join, which takes it.

#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/std/nsgeometry.h"
#include "lib/QvNeuron/ns/src/std/nsthread.h"

#include <cstdint>

NsError ns_model_create_conn_comps(NsModel* model);
uint64_t ns_model_label_conn_comps(NsModel* model);
void ns_model_vertex_label_conn_comp(NsModelVertex* v, uint64_t index);
void ns_model_color_tree(NsModelVertex* v, uint32_t color);
NsError ns_model_create_trees(NsModel* model);

enum : uint32_t { NS_MODEL_EDGE_LABELING_NONE = 0, NS_MODEL_EDGE_LABELING_CENTRIFUGAL = 1, NS_MODEL_EDGE_LABELING_CENTRIPETAL = 2 };
enum : uint32_t { NS_MODEL_SECTIONING_NONE = 0, NS_MODEL_SECTIONING_DEPTH_FIRST = 1, NS_MODEL_SECTIONING_BREADTH_FIRST = 2 };

NsError ns_model_label_edges(NsModel* model, uint32_t type);
NsError ns_model_section(NsModel* model, uint32_t type, NsProgress* progress);
// "none", "depth-first", "breadth-first"; null beyond.
const char* ns_model_section_type_to_string(uint32_t type);

NsError ns_model_calc_edge_order_centers(NsModel* model);
NsError ns_model_calc_edge_section_centers(NsModel* model);
using NsModelOrderVisitor = void (*)(const NsVector4f* midpoint, uint16_t order, void* user);
using NsModelSectionVisitor = void (*)(const NsVector4f* midpoint, uint64_t section, void* user);
void ns_model_visit_order_centers(NsModel* model, NsModelOrderVisitor visitor, void* user);
void ns_model_visit_section_centers(NsModel* model, NsModelSectionVisitor visitor, void* user);

void ns_model_set_all_orders(NsModel* model, uint16_t order);
void ns_model_set_all_sections(NsModel* model, uint64_t section);
uint64_t ns_model_max_section(const NsModel* model);
NsError ns_model_calc_section_lengths(NsModel* model);
float ns_model_section_length(const NsModel* model, uint64_t section);
void ns_model_set_soma_distances(NsModel* model);
// Radius-weighted mean position (w 0); the origin for a model whose radii sum to 0.
void ns_model_weighted_center(const NsModel* model, NsVector4f* center);
// Mean over a's vertices of the distance to b's nearest edge of the same section.
double ns_model_distance_2d(const NsModel* a, const NsModel* b);
double ns_model_distance_3d(const NsModel* a, const NsModel* b);
// Merges source into destination and joins each new vertex to the overlapping components; the
// auto_iter of every vertex joined to is appended to `iterations`. Takes the destination's lock.
NsError ns_model_join(NsModel* destination, NsModel* source, NsList* iterations);
