#pragma once
// The sampler's model side: samples turned into model vertices, and the tracing run that walks a
// neurite sample by sample until it meets the model, the region's border, a loop or a jump.

#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"

#include <cstdint>

// Replaces the model's vertices with the samples in list order, each joined to the one before.
NsError ns_sampler_to_model(NsSampler* sampler, NsModel* model);

struct NsSamplerTraceSettings {
    bool do_3d_radii;
    uint32_t kernel_type;
    uint32_t interp_type;
    double average_intensity;
    NsSamplerJitter jitter;
    int32_t use_2d_sampling;
    float aabbox_scalar;
    int32_t min_window;
    int32_t use_fixed_threshold;
    float threshold_value;
};

NsError ns_sampler_trace(NsSampler* sampler, nssamplertype prev_sample, const NsPoint3f* V1, const NsPoint3f* V2,
                         NsModel* model, const NsImage* image, const NsBox3s* roi, const NsVoxelInfo* voxel_info,
                         const NsSamplerTraceSettings* settings, uint64_t* num_created_samples, void (*render)(void*),
                         void* user_data, NsProgress* progress);
