#pragma once
// Voxel access to 8-, 12- and 16-bit luminance images, a hash table of voxels keyed by position,
// the neighbour offset tables and the voxel geometry that converts between voxel and client space.
//
// Voxel positions are 16-bit: volumes beyond 32,767 voxels on an axis are refused, and client
// points far outside saturate when turned into indices.

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/std/nsgeometry.h"

#include <cstdint>

constexpr uint64_t NS_VOXEL_MAX_DIMENSION = 32767;

struct NsVoxelBuffer;
using NsVoxelGetFunc = uint64_t (*)(const NsVoxelBuffer* buffer, int32_t x, int32_t y, int32_t z);
using NsVoxelSetFunc = void (*)(NsVoxelBuffer* buffer, int32_t x, int32_t y, int32_t z, uint64_t value);
using NsVoxelVisitCallback = void (*)(const NsPoint3s* position, uint64_t value, void* user);
using NsVoxelVisitFunc = void (*)(const NsVoxelBuffer* buffer, const NsBox3s* box, NsVoxelVisitCallback callback, void* user,
                                  NsProgress* progress);

struct NsVoxelBuffer {
    void* pixels;
    uint32_t pixel_type;
    uint64_t row_bytes;
    uint64_t slice_bytes;
    uint64_t max_value;
    double num_levels;
    NsPixel pixel;
    NsVoxelGetFunc get;
    NsVoxelSetFunc set;
    NsVoxelVisitFunc visit;
    int32_t width, height, length;
};

// Refuses (28, 2) volumes with an axis beyond 32,767 voxels; other pixel types than 8-, 12- and
// 16-bit luminance get no accessors.
NsError ns_voxel_buffer_init(NsVoxelBuffer* buffer, const NsImage* image);
inline uint64_t ns_voxel_get(const NsVoxelBuffer* b, int32_t x, int32_t y, int32_t z) { return b->get(b, x, y, z); }
inline void ns_voxel_set(NsVoxelBuffer* b, int32_t x, int32_t y, int32_t z, uint64_t v) { b->set(b, x, y, z, v); }
uint8_t ns_voxel_buffer_to_lum_u8(NsVoxelBuffer* buffer, uint64_t value);
uint64_t ns_voxel_buffer_from_lum_u8(NsVoxelBuffer* buffer, uint8_t byte);
float ns_pixel_convert_intensity(uint32_t from, uint32_t to, float value);
const uint8_t* ns_voxel_intensity_curve();

const NsPoint3s* ns_voxel_offsets_26();
const NsPoint3s* ns_voxel_offsets_6();
const NsPoint3s* ns_voxel_offsets_8();

struct _NsVoxel {
    uint64_t value;
    _NsVoxel* next;
    NsPoint3s position;
    uint16_t flags;
    float intensity;
};

struct NsVoxelTable {
    _NsVoxel** buckets;
    uint64_t num_buckets;
    uint64_t count;
    uint64_t grow_limit;
    uint64_t width_times_height;
    void (*finalize)(uint64_t value);
    int32_t use_pool;
    int32_t width, height, length;
};

NsError ns_voxel_table_construct(NsVoxelTable* table, void (*finalize)(uint64_t value));
void ns_voxel_table_destruct(NsVoxelTable* table);
// Refuses (28, 2) dimensions beyond 32,767.
NsError ns_voxel_table_set_dimensions(NsVoxelTable* table, uint64_t width, uint64_t height, uint64_t length);
void ns_voxel_table_use_pool(NsVoxelTable* table, bool flag);
NsError ns_voxel_table_add(NsVoxelTable* table, const NsPoint3s* position, uint64_t value, _NsVoxel** out, float intensity);
void ns_voxel_table_clear(NsVoxelTable* table);
_NsVoxel* ns_voxel_table_find(const NsVoxelTable* table, const NsPoint3s* position);
// Number of blocks the process-wide voxel pool has taken from the system.
uint64_t ns_voxel_pool_num_blocks();

struct NsVoxelInfo {
    NsVector3f size;
    NsVector3f one_over_size;
    float min_size, max_size;
    float volume, surface_area;
    float half_min_size, half_max_size;
    float one_hundredth_min_size;
    float max_size_xy, max_size_zy, max_size_xz;
    float diagonal;
};

// Refuses (28, 2) sizes that are not finite and positive, before any reciprocal is taken.
NsError ns_voxel_info_construct(NsVoxelInfo* info, const NsVector3f* size);
NsPoint3f* ns_voxel_info_scale_point(const NsPoint3f* point, NsPoint3f* out, const NsVoxelInfo* info);
NsPoint3f* ns_voxel_info_client_to_voxel(const NsPoint3f* point, NsPoint3f* out, const NsVoxelInfo* info);
float ns_voxel_info_scale_axis(const NsVoxelInfo* info, int axis, float value);
float ns_voxel_info_index_to_client(int32_t index, const NsVoxelInfo* info, int axis);
int32_t ns_voxel_info_client_to_index(const NsVoxelInfo* info, int axis, float value);
NsPoint3f* ns_voxel_info_view_to_client(const NsPoint2s* view_point, NsPoint3f* out, const NsVoxelInfo* info, int view,
                                        const NsPoint2s* corner, float zoom);
