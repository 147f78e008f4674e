#pragma once
// The z-spread divisor: confocal stacks blur along z, so a neurite looks thicker in z than in x
// and y. Each vertex gets max(1, sin(theta) x L / r), with L the thickness measured along z by one
// two-sided ray, theta the mean angle of its edges to the z axis and r its radius; the model-wide
// divisor is the mean of the vertex values between half the average and the average.

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/model/nssettings.h"
#include "lib/QvNeuron/ns/src/std/nsthread.h"

NsError ns_model_compute_z_spread_divisor(NsModel* model, const NsSettings* settings, const NsImage* image,
                                          const NsBox3s* roi, bool use_2d, int32_t min_window, float* divisor,
                                          NsProgress* progress, float aabbox_scalar);
