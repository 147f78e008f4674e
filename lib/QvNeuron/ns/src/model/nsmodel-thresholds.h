#pragma once
// Threshold windows: the box of voxels around a point from which a local intensity threshold is
// computed, its placing and values, every vertex's local threshold and contrast, and the grafting
// parameters (the "thresholding" group of the tracer's configuration file) that size the windows.

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/image/nsvoxel.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/model/nssettings.h"

#include <vector>

// Reads "is_2d", "aabbox_scalar" and "min_window" (required; 81 when the group or one is missing,
// outputs untouched) and "size_ratio", "do_filter" (optional). An unchanged file is not read again.
NsError ns_grafting_read_params(const char* path, bool* use_2d, float* aabbox_scalar, int32_t* min_window);
bool ns_grafting_do_filter();
// Forgets the kept values (the table's first column) and the file time.
void ns_grafting_reset_params();

// Places a window: corners a and b (client points, negative coordinates set to 0 in place) to
// voxels, balanced about the centre voxel, at least min_window voxels per axis (not z with
// use_2d), clamped to 0..limits.
void ns_grafting_window(const NsVoxelInfo* info, const NsPoint3f* centre, const NsPoint3s* limits, bool use_2d,
                        int32_t min_window, NsPoint3f* a, NsPoint3f* b, NsPoint3s* minimum, NsPoint3s* maximum);
// The window of the sphere radius x scalar around the centre (flat in z with use_2d).
void ns_grafting_window_around(const NsVoxelInfo* info, const NsPoint3f* centre, const NsPoint3s* limits, bool use_2d,
                               int32_t min_window, float radius, float scalar, NsPoint3s* minimum, NsPoint3s* maximum);
// The window's values, z slowest and x fastest, into room for (dx + 1)(dy + 1)(dz + 1) floats.
void ns_grafting_window_values(const NsVoxelBuffer* voxels, float* out, const NsPoint3s* minimum, const NsPoint3s* maximum);

// The two-class threshold and half separation of the window of radius x scalar around the centre.
// With a region box, a window that misses it is left alone: `inside` false, outputs untouched.
// `values` grows as needed; 0, or code 49.
NsError ns_threshold_window_around(const NsVoxelBuffer* voxels, const NsVoxelInfo* info, const NsPoint3f* centre,
                                   const NsPoint3s* limits, bool use_2d, int32_t min_window, float radius, float scalar,
                                   const NsAABBox3d* roi_box, std::vector<float>* values, bool* inside, float* threshold,
                                   float* contrast);

// Gives every vertex its local threshold and contrast, once per model (while thresholds_set is 0).
// roi (voxel corners, may be null) limits the vertices handled to those whose window meets it.
NsError ns_model_establish_thresholds(const NsSettings* settings, const NsImage* image, const NsBox3s* roi, bool use_2d,
                                      int32_t min_window, float aabbox_scalar, NsModel* model, NsProgress* progress);
