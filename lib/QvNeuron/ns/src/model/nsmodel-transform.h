#pragma once
// Dragging the selected vertices or spines in a slice view: a move by an offset from where the
// drag began, or a rotation about the viewing axis around the selection's weighted centre. The
// start positions are kept for the whole drag, so moves never drift and a cancel restores them.
// The caller holds the model lock from begin to end.

#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/std/nsgeometry.h"
#include "lib/QvNeuron/ns/src/std/nslist.h"

#include <vector>

struct NsTransformState {
    NsVector4f center = {0, 0, 0, 0};
    int32_t axis = 0;   // 0 xy view (about z), 1 zy view (about x), 2 xz view (about y)
    NsMatrix44f* (*rotation)(NsMatrix44f*, float) = nullptr;
    NsVector4f saved_center = {0, 0, 0, 0};
    float angle = 0;
    float extents[3] = {0, 0, 0};
    uint32_t has_previous = 0;
    uint32_t active = 0;
};

struct NsModelTransformLine {
    NsVector4f start, current;
};

struct NsModelTransform : NsTransformState {
    NsModel* model = nullptr;
    std::vector<NsModelVertex*> selection;
    std::vector<NsModelTransformLine> lines;
};

struct NsSpinesTransformEntry {
    NsVector4f start, current, attach_start, attach_current;
    NsAABBox3d bounds;
};

struct NsSpinesTransform : NsTransformState {
    NsModel* model = nullptr;
    std::vector<NsSpinePos> selection;
    std::vector<NsSpinesTransformEntry> entries;
};

NsError ns_model_transform_begin_translate(NsModelTransform* t, NsModel* model);
NsError ns_model_transform_begin_rotate(NsModelTransform* t, NsModel* model, int32_t axis);
void ns_model_transform_translate(NsModelTransform* t, const NsVector3f* offset);
void ns_model_transform_rotate(NsModelTransform* t, const NsVector3f* point);
NsError ns_model_transform_end(NsModelTransform* t, bool commit, NsList* iterations);
void ns_model_transform_center(const NsModelTransform* t, NsVector3f* out);
void ns_model_transform_extents(const NsModelTransform* t, float out[3]);
uint64_t ns_model_transform_size(const NsModelTransform* t);

NsError ns_spines_transform_begin_translate(NsSpinesTransform* t, NsModel* model);
NsError ns_spines_transform_begin_rotate(NsSpinesTransform* t, NsModel* model, int32_t axis);
void ns_spines_transform_translate(NsSpinesTransform* t, const NsVector3f* offset);
void ns_spines_transform_rotate(NsSpinesTransform* t, const NsVector3f* point);
NsError ns_spines_transform_end(NsSpinesTransform* t, bool commit, NsList* iterations);
void ns_spines_transform_center(const NsSpinesTransform* t, NsVector3f* out);
void ns_spines_transform_extents(const NsSpinesTransform* t, float out[3]);
