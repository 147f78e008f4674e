#pragma once
// Grafting: traces one neurite tree into the raw model from the settings' seed voxel by waves of
// region growing. Each wave step collects the above-threshold neighbours of the current nodes,
// splits them into 26-connected clusters, and every cluster becomes a node and a vertex joined to
// its parent's vertex. A branch stops where it reaches the filtered model, leaves the region of
// interest or loses confident signal. Every run increments the raw model's auto_iter and stamps
// it into the vertices it makes, so one run can be removed as a whole.

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/model/nssettings.h"
#include "lib/QvNeuron/ns/src/std/nsthread.h"

struct NsGrafter;

// The grafting state of a model, made with the model and deleted with it. 0, or 49.
NsError ns_model_new_grafter(NsModel* model);
void ns_model_delete_grafter(NsModel* model);
bool ns_model_grafter_is_running(const NsModel* model);
void ns_model_grafter_clear_voxels(NsModel* model);
NsModelVertex* ns_model_grafter_vertex_chain(const NsModel* model);
// The display samples of a run with "make images" (the windows of its last wave), or none without a
// grafter; read under the model's lock.
const NsSampler* ns_model_grafter_sampler(const NsModel* model);

using NsGraftRenderFunc = void (*)(void* user);

struct NsGraftArgs {
    NsModel* filtered = nullptr;       // the existing model the branches stop at (not the raw one)
    const NsSettings* settings = nullptr;
    const NsImage* image = nullptr;
    NsBox3s roi = {};                  // voxel corners, both inside the region
    bool use_proj_xy = false;          // trace the xy projection instead of the volume
    const NsImage* proj_xy = nullptr;
    float first_threshold = 0;
    float first_contrast = 0;
    double average_intensity = 0;
    float min_confidence = 0;
    float update_rate = 0;
    bool make_images = false;
    bool use_2d_sampling = false;
    float aabbox_scalar = 3.0f;
    int32_t min_window = 7;
    NsProgress* progress = nullptr;
    NsGraftRenderFunc render = nullptr;   // called between wave steps with the raw model unlocked
    void* render_user = nullptr;
    int32_t labeling_type = 0;            // 1: membrane
    int32_t residual_smear_type = 0;
};

// Traces from args.settings->neurite.seed. did_run is 1 when a seed vertex was made (0 when the
// seed lies inside the filtered model); a seed outside the region returns 0 at once with did_run
// untouched. A cancel returns 0 with what was traced so far.
NsError ns_model_graft(NsModel* raw, const NsGraftArgs* args, int32_t* did_run);
