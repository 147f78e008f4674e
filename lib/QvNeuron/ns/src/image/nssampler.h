#pragma once
// The sampler: the section measurements ("samples") taken along a neurite, with their list
// operations (numbered 1, 2, ... in list order), editing, selection, drawing and text table; and
// the measurement of a new sample with a ray burst.
//
// Adding, removing and clearing take the sampler's mutex; the renderer takes it around drawing.
// Positions are in client space.

#include "lib/QvNeuron/ns/src/image/nsprofile.h"
#include "lib/QvNeuron/ns/src/image/nsrayburst.h"
#include "lib/QvNeuron/ns/src/image/nsrender.h"
#include "lib/QvNeuron/ns/src/std/nslist.h"
#include "lib/QvNeuron/ns/src/std/nspicking.h"

#include <cstdint>

struct NsSampler {
    NsList samples;
    NsVoxelBuffer voxel_buffer;
    NsVoxelBuffer voxel_buffer2, voxel_buffer3, voxel_buffer4;
    const NsVoxelInfo* voxel_info;
    int32_t is_running;
    // The tracer walked back onto its own samples and kept the loop (one too big to erase); the
    // model is not drawn while it is set. Cleared when samples go and when a trace starts.
    int32_t found_loop;
    NsMutex mutex;
};

struct NsSample {
    NsSampler* owner;
    uint64_t id;
    int32_t is_selected;
    uint64_t threshold_lum_u8;
    float threshold;
    float contrast;
    NsPoint3f probe;
    NsPoint3f center;
    NsVector3f direction;
    NsPoint3f wall1, wall2;
    NsPoint3f segment1, segment2;
    float radius;
    float length;
    float probe_angle;
    double volume;
    double surface_area;
    uint64_t num_probe_steps;
    uint64_t probe_step;
    int64_t box_width, box_height, box_length;
    NsImage images[3];
    NsByteArray distances;
    NsByteArray normals;
    int32_t has_surface;
    uint32_t kernel_type;
    NsPoint3s box_c1, box_c2;
};

using nssamplertype = NsListNode*;

void ns_sampler_construct(NsSampler* sampler);
void ns_sampler_destruct(NsSampler* sampler);
NsError ns_sampler_init(NsSampler* sampler, const NsVoxelInfo* voxel_info, const NsImage* image, const NsImage* image2,
                        const NsImage* image3, const NsImage* image4);
void ns_sampler_lock(NsSampler* sampler);
void ns_sampler_unlock(NsSampler* sampler);
bool ns_sampler_trylock(NsSampler* sampler);

uint64_t ns_sampler_size(const NsSampler* sampler);
nssamplertype ns_sampler_begin(const NsSampler* sampler);
nssamplertype ns_sampler_end(const NsSampler* sampler);
nssamplertype ns_sampler_last(const NsSampler* sampler);
inline NsSample* ns_sample(nssamplertype node) { return node ? static_cast<NsSample*>(node->data) : nullptr; }
NsError ns_sampler_add(NsSampler* sampler, nssamplertype* out);
void ns_sampler_remove(NsSampler* sampler, nssamplertype node);
void ns_sampler_remove_selected(NsSampler* sampler);
void ns_sampler_clear(NsSampler* sampler);
void ns_sampler_select_all(NsSampler* sampler, bool flag);
NsError ns_sampler_select_by_aabbox(NsSampler* sampler, const NsAABBox3d* box);
NsError ns_sampler_select_by_rect(NsSampler* sampler, const int32_t* rect, const NsProjector* projector);
bool ns_sampler_is_running(const NsSampler* sampler);
bool ns_sampler_found_loop(const NsSampler* sampler);

float ns_sample_get_threshold(nssamplertype node);
void ns_sample_set_threshold(nssamplertype node, float threshold);
float ns_sample_get_contrast(nssamplertype node);
void ns_sample_set_contrast(nssamplertype node, float contrast);
float ns_sample_get_radius(nssamplertype node);
float ns_sample_get_length(nssamplertype node);
double ns_sample_get_volume(nssamplertype node);
double ns_sample_get_surface_area(nssamplertype node);
uint64_t ns_sample_num_probe_steps(nssamplertype node);
void ns_sample_get_probe(nssamplertype node, NsPoint3f* out);
void ns_sample_get_center(nssamplertype node, NsPoint3f* out);
void ns_sample_set_box(nssamplertype node, const NsPoint3s* c1, const NsPoint3s* c2);
void ns_sample_scale_radius(nssamplertype node, float percent, float minimum);
void ns_sample_decrease_probe_angle(nssamplertype node);
void ns_sample_increase_probe_angle(nssamplertype node);
void ns_sample_next_probe_step(nssamplertype node);
void ns_sample_prev_probe_step(nssamplertype node);

NsError ns_sampler_write_table(NsSampler* sampler, const char* file_name);

// The sampler's drawings through the render state's groups: the sample windows (voxel boxes,
// kind 5), the section walls and segments (lines), the ray-burst surfaces (triangles), the ids
// (text), the selected samples' boxes and the last sample's sphere.
void ns_sampler_render_boxes(const NsSampler* sampler, NsRenderState* state);
void ns_sampler_render_sections(const NsSampler* sampler, NsRenderState* state);
void ns_sampler_render_surfaces(const NsSampler* sampler, NsRenderState* state);
void ns_sampler_render_ids(const NsSampler* sampler, NsRenderState* state);
void ns_sampler_render_selected(const NsSampler* sampler, NsRenderState* state);
void ns_sampler_render_last(const NsSampler* sampler, NsRenderState* state);

// The voxel box around a client point P that a sample's threshold is taken from.
void ns_grafting_sampling_box(const NsVoxelInfo* info, const NsPoint3f* P, const NsPoint3i* clamp, bool is_2d,
                              int32_t min_window, NsPoint3i* c1, NsPoint3i* c2, float radius, float scalar);
void ns_grafting_box_values(const NsVoxelBuffer* buffer, float* out, uint64_t count, const NsPoint3i* c1, const NsPoint3i* c2);

struct NsSamplerJitter {
    int16_t x, y, z;
};

// One sample measured at V1 (probe count 0, a 64-ray burst) or with one ray square to V1-V2 at its
// middle probe position. A dark point or a zero radius makes no sample (valid 0).
NsError ns_sampler_run(NsSampler* sampler, const NsImage* image, const NsPoint3f* V1, const NsPoint3f* V2,
                       uint64_t probe_count, const NsVoxelInfo* voxel_info, double average_intensity,
                       const NsSamplerJitter* jitter, int32_t use_2d_sampling, float aabbox_scalar, int32_t min_window,
                       int32_t use_fixed_threshold, float threshold_value, float* radius, float* length, int32_t* valid);
// The same in the plane at depth z (micrometres): both points in that plane, the threshold window
// two-dimensional and no jitter across the plane.
NsError ns_sampler_run_2d(NsSampler* sampler, const NsImage* image, const NsPoint2f* V1, const NsPoint2f* V2, float z,
                          uint64_t probe_count, const NsVoxelInfo* voxel_info, double average_intensity, int16_t jitter_x,
                          int16_t jitter_y, int32_t min_window, int32_t use_fixed_threshold, float aabbox_scalar,
                          float threshold_value, float* radius, float* length, int32_t* valid);
NsError ns_sampler_resample(nssamplertype node, const NsImage* image, const NsVoxelInfo* voxel_info, double average_intensity,
                            const NsSamplerJitter* jitter, float* radius);
