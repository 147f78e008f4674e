#pragma once
// The measurement of a spine placed by hand: its attachment to the nearest dendrite edge, its
// section, its largest distance to the dendrite surface, its axis and its ray-burst surface with
// the part of that surface facing the dendrite.

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nssettings.h"

// Measures the spine from `point` (its position when null) at the threshold. `remove` is set to 1
// when the spine should go (a duplicate, implausible areas), else 0.
NsError ns_model_spines_measure_manual(NsModel* model, const NsSettings* settings, const NsImage* image,
                                       uint32_t interp_type, uint32_t kernel_type, NsSpine* spine,
                                       const NsVector3f* point, int32_t* remove, float threshold);
