#pragma once
// Origins, one per connected component, on its thickest vertex; and the topology edits of the
// display windows (deleting the selected vertices, connecting or disconnecting two of them),
// which keep that rule. The commands append the auto_iter of every vertex they change to the
// iterations list (unsigned 64-bit numbers in the element pointers).

#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/std/nslist.h"
#include "lib/QvNeuron/ns/src/std/nsthread.h"

// Replaces all origins by the thickest vertex of each component (the first met in a depth-first
// walk among equals). Takes the lock.
NsError ns_model_create_origins(NsModel* model, NsProgress* progress = nullptr);
// Gives v's component an origin when no origin carries its conn comp (labels as they are).
NsError ns_model_ensure_origin(NsModel* model, NsModelVertex* v);
// Deletes the selected vertices (with their seed and origin entries) and gives every component
// left an origin. Takes the lock.
NsError ns_model_delete_selected(NsModel* model, NsList* iterations);
// With exactly two selected vertices: connects them across components, or disconnects them when
// they are neighbours. Takes the lock.
NsError ns_model_toggle_selected_edge(NsModel* model, NsList* iterations);
NsError ns_model_connect_selected(NsModel* model, NsList* iterations, NsModelVertex* a, NsModelVertex* b, bool* done);
NsError ns_model_disconnect_selected(NsModel* model, NsList* iterations, NsModelVertex* a, NsModelVertex* b, bool* done);
// After a and b were connected: keeps the thicker of their components' origins (b's on a tie).
void ns_model_merge_origins(NsModel* model, NsModelVertex* a, NsModelVertex* b);
NsError ns_model_append_auto_iter(NsList* iterations, const NsModelVertex* v);
