#pragma once
// The ray-burst caster: rays cast from a point through an image volume to the threshold surface,
// reduced to a radius with two end points, a surface with its area and enclosed volume, or
// whether a bright straight path reaches a target; and the shared direction sets it casts along.
//
// Positions given and returned are in client space; the walk runs in voxel space. The geodesic
// sets of kernel types 4 to 7 are built at start-up; types 1 and 3 have no directions and are
// refused with (81, 1).

#include "lib/QvNeuron/ns/src/image/nsvoxel.h"

#include <cstdint>

enum NsRayburstKernelType : uint32_t {
    NS_RAYBURST_KERNEL_3D_RADIUS_64 = 1,
    NS_RAYBURST_KERNEL_2D_RADIUS_64 = 2,
    NS_RAYBURST_KERNEL_2D_SURFACE_64 = 3,
    NS_RAYBURST_KERNEL_3D_SURFACE_42 = 4,
    NS_RAYBURST_KERNEL_3D_SURFACE_162 = 5,
    NS_RAYBURST_KERNEL_3D_SURFACE_2562 = 6,
    NS_RAYBURST_KERNEL_3D_SURFACE_10242 = 7,
    NS_RAYBURST_KERNEL_2D_SINGLE = 8,
    NS_RAYBURST_KERNEL_3D_TARGET = 9,
    NS_RAYBURST_KERNEL_TARGET = 10,
};

enum NsRayburstInterpType : uint32_t { NS_RAYBURST_INTERP_BILINEAR = 0, NS_RAYBURST_INTERP_TRILINEAR = 1 };

NsError ns_rayburst_init_tables();
const char* ns_rayburst_kernel_type_to_string(uint32_t type);
const char* ns_rayburst_interp_type_to_string(uint32_t type);
const NsVector3f* ns_rayburst_kernel_type_directions(uint32_t type);
const uint16_t* ns_rayburst_kernel_type_triangles(uint32_t type);
uint64_t ns_rayburst_kernel_type_num_directions(uint32_t type);
uint64_t ns_rayburst_kernel_type_num_triangles(uint32_t type);

// Supplies a voxel's value and answers non-zero, or 0 to leave the voxel unsupplied.
using NsRayburstVoxelFunc = int (*)(void* user, int16_t x, int16_t y, int16_t z, uint64_t* value);

struct NsRayburstHalf {
    NsPoint3f start;
    NsVector3f direction;
    float boundary[3];
    float steps[3];
    bool done;
    NsPoint3f last;
    NsPoint3f sample;
    float last_intensity;
    float sample_intensity;
    float length;
};

struct NsRayburstRay {
    NsRayburstHalf forward;
    NsRayburstHalf backward;
    float length;
    bool finished;
};

struct NsRayburst;
using NsRayburstStepFunc = void (*)(NsRayburst* rayburst, void* user);

struct NsRayburst {
    uint32_t kernel_type;
    uint32_t mode;
    uint32_t interp_type;
    NsByteArray rays;
    NsVoxelBuffer voxels;
    int32_t width, height, length;
    NsPoint3f origin;
    float origin_intensity;
    NsPoint3f first, second;
    NsVector3f normal;
    const NsVector3f* directions;
    const uint16_t* triangles;
    uint64_t num_triangles;
    uint64_t num_rays;
    NsRayburstVoxelFunc voxel_func;
    void* user_data;
    float radius;
    float threshold;
    const NsVoxelInfo* voxel_info;
    uint64_t num_finished;
    uint64_t rank_index;
    NsRayburstStepFunc step_callback;
    void* step_user;
    bool max_distance_enabled;
    double max_distance_squared;
    double volume;
    double surface_area;
    float normal_steps[3];
    float normal_offsets[3];
    bool two_sided;
    NsPoint3f target;
    bool target_reached;
    float target_distance;
    bool origin_below_threshold;
    bool allow_dark_origin;
};

NsError ns_rayburst_construct(NsRayburst* rayburst, uint32_t kernel_type, uint32_t mode, uint32_t interp_type,
                              const NsImage* image, const NsVoxelInfo* voxel_info, NsRayburstVoxelFunc voxel_func);
void ns_rayburst_destruct(NsRayburst* rayburst);
void ns_rayburst_set_threshold(NsRayburst* rayburst, float threshold);
void ns_rayburst_set_normal(NsRayburst* rayburst, float x, float y, float z);
void ns_rayburst_set_normal_xy(NsRayburst* rayburst, float x, float y);
void ns_rayburst_set_user_data(NsRayburst* rayburst, void* data);
void ns_rayburst_allow_dark_origin(NsRayburst* rayburst, bool flag);
void ns_rayburst_set_max_distance(NsRayburst* rayburst, bool enabled, double squared_distance);
void ns_rayburst_run(NsRayburst* rayburst, const NsPoint3f* point);

void ns_rayburst_get_result(const NsRayburst* rayburst, NsPoint3f* centre, NsPoint3f* first, NsPoint3f* second, float* radius);
inline float ns_rayburst_radius(const NsRayburst* r) { return r->radius; }
inline double ns_rayburst_volume(const NsRayburst* r) { return r->volume; }
inline double ns_rayburst_surface_area(const NsRayburst* r) { return r->surface_area; }
void ns_rayburst_lengths(const NsRayburst* rayburst, int which, float* out);
void ns_rayburst_samples(const NsRayburst* rayburst, int forward, NsPoint3f* out);
const NsRayburstRay* ns_rayburst_rays(const NsRayburst* rayburst);
void ns_rayburst_compute_volume_and_surface(NsRayburst* rayburst, float z_factor);
