#pragma once
// The model filter that turns a traced model into the clean one: a minimum radius, pruning of
// spurious side branches and short stubs, origins moved off thin vertices, seeds dropped, vertices
// merged into the sphere of a junction, an origin or a neighbouring line vertex, and optionally
// junctions realigned to where their branches meet. Also the whole-model transforms of an SWC
// import. Every walk is iterative with visit marks.

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/model/nssettings.h"
#include "lib/QvNeuron/ns/src/std/nsthread.h"

// What the application hands to the filter and on to the junction realignment.
struct NsModelFilterOptions {
    const NsImage* image = nullptr;
    const NsImage* proj_xy = nullptr;
    const NsImage* proj_zy = nullptr;
    const NsImage* proj_xz = nullptr;
    double average_intensity = 0;
    bool use_2d_sampling = false;
    float aabbox_scalar = 3.0f;
    int32_t min_window = 7;
    uint32_t realign_iterations = 10;
};

NsError ns_model_position_junctions(NsModel* model, const NsSettings* settings, const NsModelFilterOptions* options,
                                    NsProgress* progress);
NsError ns_model_position_junction(NsModel* model, NsModelVertex* junction, uint32_t iterations);
NsError ns_model_resize_junctions(NsModel* model, const NsSettings* settings, const NsModelFilterOptions* options,
                                  NsProgress* progress);

NsError ns_model_filter(NsModel* model, const NsSettings* settings, const NsModelFilterOptions* options, NsProgress* progress);
NsError ns_model_filter_discretize(NsModel* model, const NsSettings* settings, NsProgress* progress);
NsError ns_model_discretize_junctions(NsModel* model, NsProgress* progress, float vertex_radius_scalar);
void ns_model_clear_seeds(NsModel* model);
void ns_model_translate(NsModel* model, const NsVector3f* by);
// Positions per axis times 100 / (100 - percentage); radii times the mean of the x and y factors.
void ns_model_apply_shrinkage(NsModel* model, const NsVector3f* percentages);
