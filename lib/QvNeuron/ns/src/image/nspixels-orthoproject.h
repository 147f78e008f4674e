#pragma once
// Orthogonal projections of a grey-scale volume onto the three planes at once, XY (along z), ZY
// (along x) and XZ (along y), by maximum, minimum or sum, with the mean of the projected voxels.

#include "lib/QvNeuron/ns/src/image/nsimage.h"

#include <cstdint>

enum NsOrthoProjectType : uint32_t { NS_ORTHO_PROJECT_MAX = 0, NS_ORTHO_PROJECT_MIN = 1, NS_ORTHO_PROJECT_SUM = 2 };

const char* ns_ortho_project_type_to_string(uint32_t type);
const NsProc* ns_pixel_proc_ortho_project();
// The destinations' pixel type for a source type and projection: the source's for max and min,
// float luminance for sum.
uint32_t ns_ortho_project_dest_pixel_type(uint32_t src_type, uint32_t project_type);

NsError ns_image_ortho_project_create(const NsImage* src, const NsPixelRegion* region, uint64_t dest_xy_row_align,
                                      NsImage* dest_xy, uint64_t dest_zy_row_align, NsImage* dest_zy,
                                      uint64_t dest_xz_row_align, NsImage* dest_xz, uint32_t project_type, bool use_src_size);
void ns_image_ortho_project_init(NsImage* dest_xy, NsImage* dest_zy, NsImage* dest_xz, uint32_t project_type);
NsError ns_image_ortho_project(const NsImage* src, const NsPixelRegion* region, const uint64_t* z_indices,
                               uint64_t num_z_indices, uint64_t dest_xy_row_align, NsImage* dest_xy,
                               uint64_t dest_zy_row_align, NsImage* dest_zy, uint64_t dest_xz_row_align, NsImage* dest_xz,
                               uint32_t project_type, double* average_intensity, uint64_t* num_pixels, bool use_src_size,
                               NsProgress* progress);
