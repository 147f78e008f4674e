#pragma once
// Intensity profiles along one axis of an image (the seed a trace starts from, and the strong
// local maxima), and the two-class threshold of a set of sampled intensities.

#include "lib/QvNeuron/ns/src/image/nsvoxel.h"

#include <cstdint>

struct NsThresholdStats {
    float threshold;
    float mean;
    float half_separation;
    float fraction_above;
    float contrast;
};

NsError ns_profile_find_seed(const NsImage* image, const NsBox3s* box, int32_t a, int32_t b, int axis, int16_t* index,
                             NsProgress* progress);
// The array (16-bit indices) is the caller's, to be released with free.
NsError ns_profile_find_peaks(const NsImage* image, const NsBox3s* box, int32_t a, int32_t b, int axis, int16_t** peaks,
                              uint64_t* count, NsProgress* progress);
void _ns_profile_x(const NsVoxelBuffer* buffer, const NsBox3s* box, int32_t a, int32_t b, float* profile, NsProgress* progress);
void _ns_profile_y(const NsVoxelBuffer* buffer, const NsBox3s* box, int32_t a, int32_t b, float* profile, NsProgress* progress);
void _ns_profile_z(const NsVoxelBuffer* buffer, const NsBox3s* box, int32_t a, int32_t b, float* profile, NsProgress* progress);
uint32_t ns_profile_peak(const float* profile, uint64_t n, int passes);
int16_t* ns_profile_local_maxima(const float* profile, uint64_t n, int passes, uint64_t* count, double fraction);

void floatTwoClassThreshold(float* values, uint64_t n, NsThresholdStats* stats, int clamp, double k);
