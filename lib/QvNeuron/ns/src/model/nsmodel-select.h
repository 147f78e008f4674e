#pragma once
// Selection, flags and the editing commands behind the tracer's vertex tools: flag accessors,
// selection by box, projected sphere, vertex type and function, growing a selection along the
// graph, retyping with the soma rules, radii, making a vertex the origin and edge orders.
//
// Callers hold the model lock, except for ns_model_selected_to_origin, which takes it itself.
// Hidden vertices are never selected by the bulk selectors; every growth ends by deselecting
// them. The walks mark what they visit, so a cycle left by editing ends them.

#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/std/nsgeometry.h"
#include "lib/QvNeuron/ns/src/std/nslist.h"
#include "lib/QvNeuron/ns/src/std/nspicking.h"

#include <cstdint>

bool ns_model_vertex_is_selected(const NsModelVertex* v);
void ns_model_vertex_set_selected(NsModelVertex* v, bool on);
bool ns_model_vertex_is_origin_ok(const NsModelVertex* v);
void ns_model_vertex_set_origin_ok(NsModelVertex* v, bool on);
bool ns_model_vertex_is_edited(const NsModelVertex* v);
void ns_model_vertex_set_edited(NsModelVertex* v, bool on);
bool ns_model_vertex_is_unjoined(const NsModelVertex* v);
void ns_model_vertex_set_unjoined(NsModelVertex* v, bool on);
bool ns_model_vertex_is_contact(const NsModelVertex* v);
void ns_model_vertex_set_contact(NsModelVertex* v, bool on);
bool ns_model_vertex_is_hidden(const NsModelVertex* v);
bool ns_model_edge_is_to_contact(const NsModelEdgeLink* e);
void ns_model_edge_set_to_contact(NsModelEdgeLink* e, bool on, bool also_mirror);
uint32_t ns_model_vertex_file_number(const NsModelVertex* v);
void ns_model_set_file_number_all(NsModel* model, uint32_t number);
uint32_t ns_model_vertex_type(const NsModelVertex* v);

void ns_model_set_edited_all(NsModel* model, bool on);
void ns_model_set_hidden_all(NsModel* model, bool on);
void ns_model_set_unjoined_all(NsModel* model, bool on);
// Deselects the selected vertices and sets their hidden flag to `on`.
void ns_model_hide_selected(NsModel* model, bool on);
// v and everything reachable from it.
void ns_model_vertex_set_edited_tree(NsModelVertex* v, bool on);

void ns_model_select_all(NsModel* model, bool on);
void ns_model_deselect_hidden(NsModel* model);
void ns_model_select_by_type(NsModel* model, uint32_t type);
void ns_model_select_by_function(NsModel* model, uint32_t function);
// Toggles the visible vertices whose sphere touches the box: when any of them is selected all are
// deselected, else all are selected. count (may be null) gets how many were touched. 0 or 49.
NsError ns_model_toggle_select_in_box(NsModel* model, const NsAABBox3d* box, uint64_t* count);
// The same with each sphere projected into the 3-D view's window against the region
// {x1, y1, x2, y2} (window y from the top).
NsError ns_model_toggle_select_projected(NsModel* model, const int32_t* region, const NsProjector* view);
// The first n selected vertices in list order; true when exactly n are selected.
bool ns_model_get_selected(NsModel* model, NsModelVertex** array, uint64_t n);
NsError ns_model_list_selected(NsModel* model, NsList* list);
NsError ns_model_select_components(NsModel* model);
NsError ns_model_select_branches(NsModel* model);
NsError ns_model_select_paths(NsModel* model);

// v, everything reachable from it and both records of every edge on the way get the function.
void ns_model_vertex_set_function_tree(NsModelVertex* v, uint32_t function);
bool ns_model_functions_known(const NsModel* model);
// Result 0 accepted; 1 the new soma is not one piece holding the origin; 2 removing the soma type
// cut soma vertices off their origin. On 1 or 2 the old types are back.
NsError ns_model_retype_selected(NsModel* model, uint32_t function, int32_t* result);
// Whether v and target are joined through vertices and edges of the function; marks the path
// found (scratch 1).
bool ns_model_vertex_soma_connected(NsModelVertex* v, NsModelVertex* target, uint32_t function);

// Radius := max(minimum, radius x percent / 100) on the selected vertices (marking their trees
// edited first); their auto_iter numbers are appended to `iterations`. 0 or 49.
NsError ns_model_scale_selected_radii(NsModel* model, NsList* iterations, float percent, float minimum);
// With exactly one selected non-origin vertex, makes it its component's origin. Takes the lock.
NsError ns_model_selected_to_origin(NsModel* model, NsList* iterations);
NsError ns_model_selected_max_order(NsModel* model, uint16_t* order);
NsError ns_model_set_selected_order(NsModel* model, uint16_t order);
void ns_model_reverse_selected_children(NsModel* model);
