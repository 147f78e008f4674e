#pragma once
// Pixel procedures that remap values in place: brightness/contrast and gamma through per-channel
// tables, synthetic noise on the luminance, and the linear stretch of the dynamic range.

#include "lib/QvNeuron/ns/src/image/nsimage.h"

const NsProc* ns_pixel_proc_brightness_contrast();
const NsProc* ns_pixel_proc_gamma_correct();
const NsProc* ns_pixel_proc_noise();
const NsProc* ns_pixel_proc_dynamic_range();

NsError ns_image_brightness_contrast(NsImage* image, const NsPixelRegion* region, double brightness, double contrast,
                                     NsProgress* progress, NsClosureRecord* record);
NsError ns_image_gamma_correct(NsImage* image, const NsPixelRegion* region, double gamma, NsProgress* progress,
                               NsClosureRecord* record);
NsError ns_image_noise(NsImage* image, const NsPixelRegion* region, double level, uint64_t iterations, double average_intensity,
                       double* signal_to_noise_ratio, NsProgress* progress, NsClosureRecord* record);
NsError ns_image_dynamic_range(NsImage* image, const NsPixelRegion* region, float channel_min, float channel_max,
                               NsProgress* progress, NsClosureRecord* record);
