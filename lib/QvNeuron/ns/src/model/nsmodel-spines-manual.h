#pragma once
// The measurement of a spine placed by hand: its attachment to the nearest dendrite edge, its
// section, its largest distance to the dendrite surface, its axis and its ray-burst surface with
// the part of that surface facing the dendrite.

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nssettings.h"

// Measures the spine from `point` (its position when null) at the threshold. `remove` is set to 1
// when the spine should go (a duplicate, implausible areas), else 0.
NsError ns_model_spines_measure_manual(NsModel* model, const NsSettings* settings, const NsImage* image,
                                       uint32_t interp_type, uint32_t kernel_type, NsSpine* spine,
                                       const NsVector3f* point, int32_t* remove, float threshold);

// How the sampler measures each hand-placed spine's threshold when they are measured again: the
// tracer's grafting parameters and jitter, handed to ns_sampler_run unchanged.
struct NsManualSampling {
    double average_intensity = 0;
    NsSamplerJitter jitter = {0, 0, 0};
    int32_t use_2d_sampling = 0;
    float aabbox_scalar = 1;
    int32_t min_window = 0;
};

// Measures every hand-placed spine again, in list order, each at the threshold a sample taken at
// its position gives (the sample is removed again; a spine where no sample forms keeps its
// measurement). The first error ends the loop, leaving the progress running.
NsError ns_model_spines_recompute_manual(NsModel* model, const NsSettings* settings, const NsImage* image,
                                         NsSampler* sampler, const NsManualSampling* sampling, uint32_t interp_type,
                                         uint32_t kernel_type, NsProgress* progress);
