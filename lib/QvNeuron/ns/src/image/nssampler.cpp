#include "lib/QvNeuron/ns/src/image/nssampler.h"

#include "lib/QvNeuron/ns/src/std/nsfile.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/image/nssampler"

namespace {

void samplerSampleRelease(void* data)
{
    auto* s = static_cast<NsSample*>(data);
    ns_byte_array_destruct(&s->distances);
    ns_byte_array_destruct(&s->normals);
    for (NsImage& image : s->images)
        ns_image_destruct(&image);
    std::free(s);
}

void samplerRenumber(NsSampler* sampler)
{
    uint64_t id = 1;
    for (NsListNode* n = ns_list_begin(&sampler->samples); n != ns_list_end(&sampler->samples); n = n->next)
        ns_sample(n)->id = id++;
}

void samplerProbeFromStep(NsSample* s)
{
    if (s->num_probe_steps == 0)
        return;
    const float along = s->length / float(s->num_probe_steps) * float(s->probe_step);
    s->probe = {s->segment1.x + s->direction.x * along, s->segment1.y + s->direction.y * along,
                s->segment1.z + s->direction.z * along};
}

NsError samplerToggle(NsSampler* sampler, bool (*hit)(const NsSample*, const void*), const void* user)
{
    NsList hits;
    ns_list_construct(&hits, nullptr);
    bool anySelected = false;
    for (NsListNode* n = ns_list_begin(&sampler->samples); n != ns_list_end(&sampler->samples); n = n->next) {
        NsSample* s = ns_sample(n);
        if (!hit(s, user))
            continue;
        if (ns_error_is_failure(ns_list_push_back(&hits, s))) {
            ns_list_destruct(&hits);
            return ns_error_nomem();
        }
        anySelected = anySelected || s->is_selected;
    }
    for (NsListNode* n = ns_list_begin(&hits); n != ns_list_end(&hits); n = n->next)
        static_cast<NsSample*>(n->data)->is_selected = anySelected ? 0 : 1;
    ns_list_destruct(&hits);
    return 0;
}

bool samplerHitsBox(const NsSample* s, const void* user)
{
    NsAABBox3d cube;
    const double r = s->radius;
    ns_aabbox3d_set(&cube, s->center.x - r, s->center.y + r, s->center.z + r, 2 * r, 2 * r, 2 * r);
    return ns_aabbox3d_intersects_aabbox(&cube, static_cast<const NsAABBox3d*>(user));
}

struct SamplerRectHit {
    const int32_t* rect;
    const NsProjector* projector;
};

bool samplerHitsRect(const NsSample* s, const void* user)
{
    const auto* h = static_cast<const SamplerRectHit*>(user);
    NsSphered sphere;
    ns_sphered_set(&sphere, s->center.x, s->center.y, s->center.z, s->radius);
    return ns_projector_sphere_intersects_rect(&sphere, h->rect, h->projector);
}

NsSample* samplerNode(nssamplertype node) { return ns_sample(node); }

// ---- measurement ------------------------------------------------------------------------------

struct SamplerProbe {
    const NsVoxelBuffer* vb;
    const NsVoxelInfo* info;
    NsRayburst* caster;
    double average;
    NsSamplerJitter jitter;
    int32_t use2d;
    float scalar;
    int32_t minWindow;
    int32_t fixed;
    float fixedValue;
    NsPoint3i clamp;
};

struct SamplerResult {
    float radius = 0.0f;
    NsPoint3f centre{}, wall1{}, wall2{};
    float threshold = 0.0f, contrast = 0.0f;
    NsPoint3i c1{}, c2{};
};

bool samplerIndex(const SamplerProbe& p, const NsPoint3f& at, NsPoint3i* index)
{
    *index = {ns_voxel_info_client_to_index(p.info, 0, at.x), ns_voxel_info_client_to_index(p.info, 1, at.y),
              ns_voxel_info_client_to_index(p.info, 2, at.z)};
    return index->x >= 0 && index->y >= 0 && index->z >= 0 && index->x < p.vb->width && index->y < p.vb->height &&
           index->z < p.vb->length;
}

// The intensity at a client point; points outside the image count as dark.
float samplerIntensity(const SamplerProbe& p, const NsPoint3f& at)
{
    NsPoint3i i;
    if (!samplerIndex(p, at, &i))
        return -1.0f;
    return float(p.vb->get(p.vb, i.x, i.y, i.z));
}

void samplerJitterMeasure(const SamplerProbe& p, const NsPoint3i& centre, SamplerResult* best)
{
    best->radius = 0.0f;
    for (int dz = -p.jitter.z; dz <= p.jitter.z; ++dz)
        for (int dy = -p.jitter.y; dy <= p.jitter.y; ++dy)
            for (int dx = -p.jitter.x; dx <= p.jitter.x; ++dx) {
                const NsPoint3i q = {centre.x + dx, centre.y + dy, centre.z + dz};
                if (q.x < 0 || q.y < 0 || q.z < 0 || q.x >= p.vb->width || q.y >= p.vb->height || q.z >= p.vb->length)
                    continue;
                const NsPoint3f at = {float(q.x) * p.info->size.x, float(q.y) * p.info->size.y, float(q.z) * p.info->size.z};
                ns_rayburst_run(p.caster, &at);
                NsPoint3f c, a, b;
                float r = 0.0f;
                ns_rayburst_get_result(p.caster, &c, &a, &b, &r);
                if (r > best->radius) {
                    best->radius = r;
                    best->centre = c;
                    best->wall1 = a;
                    best->wall2 = b;
                }
            }
}

NsError samplerMeasure(const SamplerProbe& p, const NsPoint3f& P, SamplerResult* out)
{
    out->radius = 0.0f;
    const float V = samplerIntensity(p, P);
    if (p.average > double(V))
        return 0;
    double threshold = p.fixed ? double(p.fixedValue) : (double(V) + p.average) / 2.0;
    double contrast = p.fixed ? double(p.fixedValue) : 0.0;
    ns_rayburst_set_threshold(p.caster, float(threshold));
    ns_rayburst_run(p.caster, &P);
    const float r0 = ns_rayburst_radius(p.caster);
    ns_grafting_sampling_box(p.info, &P, &p.clamp, p.use2d != 0, p.minWindow, &out->c1, &out->c2, r0, p.scalar);
    if (!p.fixed) {
        const uint64_t n = uint64_t(out->c2.x - out->c1.x + 1) * uint64_t(out->c2.y - out->c1.y + 1) *
                           uint64_t(out->c2.z - out->c1.z + 1);
        std::vector<float> values;
        try {
            values.resize(size_t(n));
        } catch (const std::bad_alloc&) {
            return ns_error_nomem();
        }
        ns_grafting_box_values(p.vb, values.data(), n, &out->c1, &out->c2);
        NsThresholdStats stats;
        floatTwoClassThreshold(values.data(), n, &stats, 1, p.vb->num_levels);
        threshold = stats.threshold;
        contrast = stats.half_separation;
    }
    out->threshold = float(threshold);
    out->contrast = float(contrast);
    ns_rayburst_set_threshold(p.caster, float(threshold));
    NsPoint3i m;
    samplerIndex(p, P, &m);
    SamplerResult best = *out;
    samplerJitterMeasure(p, m, &best);
    out->radius = best.radius;
    out->centre = best.centre;
    out->wall1 = best.wall1;
    out->wall2 = best.wall2;
    return 0;
}

void samplerStore(NsSample* s, const SamplerResult& r, NsVoxelBuffer* vb)
{
    s->radius = r.radius;
    s->center = r.centre;
    s->wall1 = r.wall1;
    s->wall2 = r.wall2;
    s->threshold = r.threshold;
    s->threshold_lum_u8 = ns_voxel_buffer_to_lum_u8(vb, uint64_t(std::max(0.0f, r.threshold)));
    s->contrast = r.contrast;
}

} // namespace

void ns_sampler_construct(NsSampler* sampler)
{
    std::memset(static_cast<void*>(sampler), 0, sizeof *sampler);
    ns_list_construct(&sampler->samples, samplerSampleRelease);
    sampler->is_running = 0;
    ns_mutex_zero(&sampler->mutex);
    ns_mutex_construct(&sampler->mutex);
}

void ns_sampler_destruct(NsSampler* sampler)
{
    ns_list_destruct(&sampler->samples);
    ns_mutex_destruct(&sampler->mutex);
}

NsError ns_sampler_init(NsSampler* sampler, const NsVoxelInfo* voxel_info, const NsImage* image, const NsImage* image2,
                        const NsImage* image3, const NsImage* image4)
{
    sampler->voxel_info = voxel_info;
    NsError e = ns_voxel_buffer_init(&sampler->voxel_buffer, image);
    const NsImage* more[3] = {image2, image3, image4};
    NsVoxelBuffer* buffers[3] = {&sampler->voxel_buffer2, &sampler->voxel_buffer3, &sampler->voxel_buffer4};
    for (int i = 0; i < 3 && !ns_error_is_failure(e); ++i)
        if (more[i] && ns_image_pixel_type(more[i]) != 0)
            e = ns_voxel_buffer_init(buffers[i], more[i]);
    return e;
}

void ns_sampler_lock(NsSampler* sampler)
{
    if (!ns_mutex_is_constructed(&sampler->mutex) || ns_error_is_failure(ns_mutex_lock(&sampler->mutex)))
        ns_warning("<3>ns::lib/QvNeuron/ns/src/image/nssampler::__FUNCTION__()::137 __FUNCTION__ failed.");
}

bool ns_sampler_trylock(NsSampler* sampler)
{
    bool locked = false;
    if (!ns_mutex_is_constructed(&sampler->mutex) || ns_error_is_failure(ns_mutex_trylock(&sampler->mutex, &locked))) {
        ns_warning("<3>ns::lib/QvNeuron/ns/src/image/nssampler::__FUNCTION__()::155 __FUNCTION__ failed.");
        return false;
    }
    return locked;
}

void ns_sampler_unlock(NsSampler* sampler)
{
    if (!ns_mutex_is_constructed(&sampler->mutex) || ns_error_is_failure(ns_mutex_unlock(&sampler->mutex)))
        ns_warning("<3>ns::lib/QvNeuron/ns/src/image/nssampler::__FUNCTION__()::173 __FUNCTION__ failed.");
}

uint64_t ns_sampler_size(const NsSampler* sampler) { return ns_list_size(&sampler->samples); }
nssamplertype ns_sampler_begin(const NsSampler* sampler) { return ns_list_begin(&sampler->samples); }
nssamplertype ns_sampler_end(const NsSampler* sampler) { return ns_list_end(&sampler->samples); }
nssamplertype ns_sampler_last(const NsSampler* sampler) { return ns_list_rev_begin(&sampler->samples); }

NsError ns_sampler_add(NsSampler* sampler, nssamplertype* out)
{
    ns_sampler_lock(sampler);
    auto* s = static_cast<NsSample*>(std::calloc(1, sizeof(NsSample)));
    if (!s) {
        ns_sampler_unlock(sampler);
        return ns_error_nomem();
    }
    for (NsImage& image : s->images)
        ns_image_construct(&image);
    NsError error;
    ns_verify_call(error, ns_byte_array_construct( &s->distances, 0 ));
    ns_verify_call(error, ns_byte_array_construct( &s->normals, 0 ));
    s->owner = sampler;
    NsListNode* node = nullptr;
    error = ns_list_insert(&sampler->samples, ns_list_end(&sampler->samples), s, &node);
    if (ns_error_is_failure(error)) {
        samplerSampleRelease(s);
        ns_sampler_unlock(sampler);
        return error;
    }
    samplerRenumber(sampler);
    ns_sampler_unlock(sampler);
    if (out)
        *out = node;
    return 0;
}

void ns_sampler_remove(NsSampler* sampler, nssamplertype node)
{
    if (!node)
        return;
    ns_sampler_lock(sampler);
    ns_list_erase(&sampler->samples, node);
    samplerRenumber(sampler);
    sampler->found_loop = 0;
    ns_sampler_unlock(sampler);
}

void ns_sampler_remove_selected(NsSampler* sampler)
{
    ns_sampler_lock(sampler);
    NsListNode* n = ns_list_begin(&sampler->samples);
    while (n != ns_list_end(&sampler->samples))
        n = ns_sample(n)->is_selected ? ns_list_erase(&sampler->samples, n) : n->next;
    samplerRenumber(sampler);
    sampler->found_loop = 0;
    ns_sampler_unlock(sampler);
}

void ns_sampler_clear(NsSampler* sampler)
{
    ns_sampler_lock(sampler);
    ns_list_clear(&sampler->samples);
    sampler->found_loop = 0;
    ns_sampler_unlock(sampler);
}

void ns_sampler_select_all(NsSampler* sampler, bool flag)
{
    for (NsListNode* n = ns_list_begin(&sampler->samples); n != ns_list_end(&sampler->samples); n = n->next)
        ns_sample(n)->is_selected = flag ? 1 : 0;
}

NsError ns_sampler_select_by_aabbox(NsSampler* sampler, const NsAABBox3d* box) { return samplerToggle(sampler, samplerHitsBox, box); }

NsError ns_sampler_select_by_rect(NsSampler* sampler, const int32_t* rect, const NsProjector* projector)
{
    const SamplerRectHit h = {rect, projector};
    return samplerToggle(sampler, samplerHitsRect, &h);
}

bool ns_sampler_is_running(const NsSampler* sampler) { return sampler->is_running != 0; }
bool ns_sampler_found_loop(const NsSampler* sampler) { return sampler && sampler->found_loop != 0; }

float ns_sample_get_threshold(nssamplertype node) { return node ? samplerNode(node)->threshold : 0.0f; }

void ns_sample_set_threshold(nssamplertype node, float threshold)
{
    if (!node)
        return;
    NsSample* s = samplerNode(node);
    s->threshold = threshold;
    if (s->owner && s->owner->voxel_buffer.get)
        s->threshold_lum_u8 = ns_voxel_buffer_to_lum_u8(&s->owner->voxel_buffer, uint64_t(std::max(0.0f, threshold)));
}

float ns_sample_get_contrast(nssamplertype node) { return node ? samplerNode(node)->contrast : 0.0f; }
void ns_sample_set_contrast(nssamplertype node, float contrast)
{
    if (node)
        samplerNode(node)->contrast = contrast;
}
float ns_sample_get_radius(nssamplertype node) { return node ? samplerNode(node)->radius : 0.0f; }
float ns_sample_get_length(nssamplertype node) { return node ? samplerNode(node)->length : 0.0f; }
double ns_sample_get_volume(nssamplertype node) { return node ? samplerNode(node)->volume : 0.0; }
double ns_sample_get_surface_area(nssamplertype node) { return node ? samplerNode(node)->surface_area : 0.0; }
uint64_t ns_sample_num_probe_steps(nssamplertype node) { return node ? samplerNode(node)->num_probe_steps : 0; }

void ns_sample_get_probe(nssamplertype node, NsPoint3f* out)
{
    if (node)
        *out = samplerNode(node)->probe;
}

void ns_sample_get_center(nssamplertype node, NsPoint3f* out)
{
    if (node)
        *out = samplerNode(node)->center;
}

void ns_sample_set_box(nssamplertype node, const NsPoint3s* c1, const NsPoint3s* c2)
{
    if (!node)
        return;
    NsSample* s = samplerNode(node);
    s->box_c1 = *c1;
    s->box_c2 = *c2;
    s->box_width = int64_t(c2->x) - c1->x + 1;
    s->box_height = int64_t(c2->y) - c1->y + 1;
    s->box_length = int64_t(c2->z) - c1->z + 1;
}

void ns_sample_scale_radius(nssamplertype node, float percent, float minimum)
{
    if (!node)
        return;
    NsSample* s = samplerNode(node);
    const float r = std::max(minimum, percent / 100.0f * s->radius);
    s->radius = r;
    for (NsPoint3f* wall : {&s->wall1, &s->wall2}) {
        NsVector3f d;
        ns_vector3f_sub(&d, wall, &s->center);
        ns_vector3f_normalize(&d);
        *wall = {s->center.x + r * d.x, s->center.y + r * d.y, s->center.z + r * d.z};
    }
}

namespace {

void samplerTurn(nssamplertype node, float degrees)
{
    if (!node)
        return;
    NsSample* s = samplerNode(node);
    s->probe_angle += degrees;
    if (s->probe_angle >= 360.0f)
        s->probe_angle -= 360.0f;
    if (s->probe_angle < 0.0f)
        s->probe_angle += 360.0f;
    samplerProbeFromStep(s);
}

} // namespace

void ns_sample_decrease_probe_angle(nssamplertype node) { samplerTurn(node, -5.0f); }
void ns_sample_increase_probe_angle(nssamplertype node) { samplerTurn(node, 5.0f); }

void ns_sample_next_probe_step(nssamplertype node)
{
    if (!node)
        return;
    NsSample* s = samplerNode(node);
    if (s->probe_step < s->num_probe_steps)
        ++s->probe_step;
    samplerProbeFromStep(s);
}

void ns_sample_prev_probe_step(nssamplertype node)
{
    if (!node)
        return;
    NsSample* s = samplerNode(node);
    if (s->probe_step > 0)
        --s->probe_step;
    samplerProbeFromStep(s);
}

NsError ns_sampler_write_table(NsSampler* sampler, const char* file_name)
{
    NsFile file;
    ns_file_construct(&file);
    NsError e = ns_file_open(&file, file_name, NS_FILE_MODE_WRITE);
    if (ns_error_is_failure(e))
        return e;
    // A trace may add and remove samples meanwhile: the table is read under the sampler's lock.
    ns_sampler_lock(sampler);
    e = ns_file_print(&file, "%*s\t%*s\t%*s\t%*s\t%*s\t%*s\n", 6, "ID", 10, "WIDTH", 10, "X", 10, "Y", 10, "Z", 10, "LENGTH");
    for (NsListNode* n = ns_list_begin(&sampler->samples); !ns_error_is_failure(e) && n != ns_list_end(&sampler->samples);
         n = n->next) {
        const NsSample* s = ns_sample(n);
        e = ns_file_print(&file, "%*lld\t%*.*f\t%*.*f\t%*.*f\t%*.*f\t%*.*f\n", 6, static_cast<long long>(s->id), 10, 6,
                          double(2.0f * s->radius), 10, 6, double(s->center.x), 10, 6, double(s->center.y), 10, 6,
                          double(s->center.z), 10, 6, double(s->length));
    }
    ns_sampler_unlock(sampler);
    const NsError closed = ns_file_close(&file);
    ns_file_destruct(&file);
    return ns_error_is_failure(e) ? e : closed;
}

namespace {

template <typename Fn>
void samplerForEach(const NsSampler* sampler, Fn fn)
{
    for (NsListNode* n = ns_list_begin(&sampler->samples); n != ns_list_end(&sampler->samples); n = n->next)
        fn(ns_sample(n));
}

} // namespace

void ns_sampler_render_boxes(const NsSampler* sampler, NsRenderState* state)
{
    ns_render_state_set_color(state, ns_palette_color(1));
    ns_render_group(state, state->callbacks.voxel_boxes, NS_RENDER_KIND_VOXEL_BOXES, [&](NsRenderVoxelBoxFunc draw) {
        samplerForEach(sampler, [&](const NsSample* s) {
            ns_render_state_set_color(state, ns_palette_color(1));
            draw(state, &s->box_c1, &s->box_c2);
        });
    });
}

void ns_sampler_render_sections(const NsSampler* sampler, NsRenderState* state)
{
    ns_render_group(state, state->callbacks.lines, NS_RENDER_KIND_LINES, [&](NsRenderLineFunc draw) {
        samplerForEach(sampler, [&](const NsSample* s) {
            NsVector4f a = ns_render_point(s->wall1), b = ns_render_point(s->wall2);
            ns_render_state_set_color(state, ns_color_pack(0, 96, 255, 255));
            draw(state, &a, &b, s);
            a = ns_render_point(s->segment1), b = ns_render_point(s->segment2);
            ns_render_state_set_color(state, ns_color_pack(255, 127, 0, 255));
            draw(state, &a, &b, s);
        });
    });
}

void ns_sampler_render_surfaces(const NsSampler* sampler, NsRenderState* state)
{
    ns_render_group(state, state->callbacks.triangles, NS_RENDER_KIND_TRIANGLES, [&](NsRenderTriangleFunc draw) {
        samplerForEach(sampler, [&](const NsSample* s) {
            if (!s->has_surface || s->distances.size == 0)
                return;
            const NsVector3f* dirs = ns_rayburst_kernel_type_directions(s->kernel_type);
            const uint16_t* tris = ns_rayburst_kernel_type_triangles(s->kernel_type);
            const uint64_t rays = ns_rayburst_kernel_type_num_directions(s->kernel_type);
            if (!dirs || !tris || s->distances.size < rays * sizeof(float))
                return;
            const auto* dist = reinterpret_cast<const float*>(s->distances.data);
            const bool normals = s->normals.size >= rays * sizeof(NsVector3f);
            const auto* norm = reinterpret_cast<const NsVector3f*>(s->normals.data);
            ns_render_state_set_color(state, ns_color_pack(255, 174, 0, 255));
            for (uint64_t t = 0; t < ns_rayburst_kernel_type_num_triangles(s->kernel_type); ++t) {
                NsVector4f v[3], nv[3];
                for (int k = 0; k < 3; ++k) {
                    const uint16_t i = tris[3 * t + uint64_t(k)];
                    nv[k] = ns_render_point(normals ? norm[i] : dirs[i]);
                    v[k] = {s->center.x + dist[i] * dirs[i].x, s->center.y + dist[i] * dirs[i].y, s->center.z + dist[i] * dirs[i].z,
                            1.0f};
                }
                draw(state, &nv[0], &v[0], &nv[1], &v[1], &nv[2], &v[2]);
            }
        });
    });
}

void ns_sampler_render_ids(const NsSampler* sampler, NsRenderState* state)
{
    if (!sampler->voxel_info)
        return;
    ns_render_group(state, state->callbacks.text, NS_RENDER_KIND_TEXT, [&](NsRenderTextFunc draw) {
        samplerForEach(sampler, [&](const NsSample* s) {
            const NsVector4f at = {float(s->box_c1.x) * sampler->voxel_info->size.x, float(s->box_c1.y) * sampler->voxel_info->size.y,
                                   float(s->box_c1.z) * sampler->voxel_info->size.z, 1.0f};
            char text[32];
            std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(s->id));
            ns_render_state_set_color(state, ns_palette_color(1));
            draw(state, &at, text);
        });
    });
}

void ns_sampler_render_selected(const NsSampler* sampler, NsRenderState* state)
{
    ns_render_state_set_color(state, ns_palette_color(1));
    ns_render_group(state, state->callbacks.boxes, NS_RENDER_KIND_BOXES, [&](NsRenderBoxFunc draw) {
        samplerForEach(sampler, [&](const NsSample* s) {
            if (!s->is_selected)
                return;
            NsAABBox3d cube;
            const double r = s->radius;
            ns_aabbox3d_set(&cube, s->center.x - r, s->center.y + r, s->center.z + r, 2 * r, 2 * r, 2 * r);
            ns_render_state_set_color(state, ns_palette_color(1));
            draw(state, &cube);
        });
    });
}

void ns_sampler_render_last(const NsSampler* sampler, NsRenderState* state)
{
    if (ns_sampler_size(sampler) == 0)
        return;
    ns_render_group(state, state->callbacks.spheres, NS_RENDER_KIND_SPHERES, [&](NsRenderSphereFunc draw) {
        const NsSample* s = ns_sample(ns_sampler_last(sampler));
        const NsVector4f c = ns_render_point(s->center);
        ns_render_state_set_color(state, ns_palette_color(4));
        draw(state, &c, s->radius);
    });
}

void ns_grafting_sampling_box(const NsVoxelInfo* info, const NsPoint3f* P, const NsPoint3i* clamp, bool is_2d,
                              int32_t min_window, NsPoint3i* c1, NsPoint3i* c2, float radius, float scalar)
{
    const float e = radius * scalar;
    const float ez = is_2d ? 0.0f : e;
    NsPoint3f lo = {std::max(0.0f, P->x - e), std::max(0.0f, P->y - e), std::max(0.0f, P->z - ez)};
    NsPoint3f hi = {std::max(0.0f, P->x + e), std::max(0.0f, P->y + e), std::max(0.0f, P->z + ez)};
    int32_t a[3] = {ns_voxel_info_client_to_index(info, 0, lo.x), ns_voxel_info_client_to_index(info, 1, lo.y),
                    ns_voxel_info_client_to_index(info, 2, lo.z)};
    int32_t b[3] = {ns_voxel_info_client_to_index(info, 0, hi.x), ns_voxel_info_client_to_index(info, 1, hi.y),
                    ns_voxel_info_client_to_index(info, 2, hi.z)};
    const int32_t m[3] = {ns_voxel_info_client_to_index(info, 0, P->x), ns_voxel_info_client_to_index(info, 1, P->y),
                          ns_voxel_info_client_to_index(info, 2, P->z)};
    const int32_t limit[3] = {clamp->x, clamp->y, clamp->z};
    for (int k = 0; k < 3; ++k) {
        const int32_t reach = std::max(m[k] - a[k], b[k] - m[k]);
        a[k] = m[k] - reach;
        b[k] = m[k] + reach;
        if ((k < 2 || !is_2d) && b[k] - a[k] + 1 < min_window) {
            const int32_t half = min_window / 2;
            a[k] = m[k] - half;
            b[k] = m[k] + half;
        }
        a[k] = std::clamp(a[k], 0, limit[k]);
        b[k] = std::clamp(b[k], 0, limit[k]);
    }
    *c1 = {a[0], a[1], a[2]};
    *c2 = {b[0], b[1], b[2]};
}

void ns_grafting_box_values(const NsVoxelBuffer* vb, float* out, uint64_t count, const NsPoint3i* c1, const NsPoint3i* c2)
{
    if (c1->x > c2->x || c1->y > c2->y || c1->z > c2->z)
        return;
    uint64_t i = 0;
    for (int32_t z = c1->z; z <= c2->z; ++z)
        for (int32_t y = c1->y; y <= c2->y; ++y)
            for (int32_t x = c1->x; x <= c2->x && i < count; ++x)
                out[i++] = float(vb->get(vb, x, y, z));
}

NsError ns_sampler_run(NsSampler* sampler, const NsImage* image, const NsPoint3f* V1, const NsPoint3f* V2,
                       uint64_t probe_count, const NsVoxelInfo* voxel_info, double average_intensity,
                       const NsSamplerJitter* jitter, int32_t use_2d_sampling, float aabbox_scalar, int32_t min_window,
                       int32_t use_fixed_threshold, float threshold_value, float* radius, float* length, int32_t* valid)
{
    *valid = 1;
    *radius = *length = 0.0f;
    NsVoxelBuffer vb;
    NsError e = ns_voxel_buffer_init(&vb, image);
    if (ns_error_is_failure(e))
        return e;
    if (!vb.get)
        return ns_error_noimp();
    SamplerProbe probe = {&vb, voxel_info, nullptr, average_intensity, *jitter, use_2d_sampling, aabbox_scalar, min_window,
                          use_fixed_threshold, threshold_value, {vb.width - 1, vb.height - 1, vb.length - 1}};
    if (double(samplerIntensity(probe, *V1)) < average_intensity || double(samplerIntensity(probe, *V2)) < average_intensity) {
        *valid = 0;
        ns_println("Invalid sample.");
        return 0;
    }
    NsRayburst caster;
    e = ns_rayburst_construct(&caster, probe_count == 0 ? NS_RAYBURST_KERNEL_2D_RADIUS_64 : NS_RAYBURST_KERNEL_2D_SINGLE, 1,
                              NS_RAYBURST_INTERP_BILINEAR, image, voxel_info, nullptr);
    if (ns_error_is_failure(e)) {
        ns_rayburst_destruct(&caster);
        return e;
    }
    probe.caster = &caster;
    nssamplertype node = nullptr;
    e = ns_sampler_add(sampler, &node);
    if (ns_error_is_failure(e)) {
        ns_rayburst_destruct(&caster);
        return e;
    }
    NsSample* s = ns_sample(node);
    s->segment1 = *V1;
    s->segment2 = *V2;
    s->length = ns_point3f_distance(V1, V2);
    if (s->length > 0.0f)
        s->direction = {(V2->x - V1->x) / s->length, (V2->y - V1->y) / s->length, (V2->z - V1->z) / s->length};
    *length = s->length;
    if (probe_count == 0) {
        s->probe = *V1;
    } else {
        s->num_probe_steps = probe_count;
        s->probe_step = probe_count / 2;
        s->probe_angle = 90.0f;
        samplerProbeFromStep(s);
        if (std::fabs(V1->x - V2->x) <= 1e-5f && std::fabs(V1->y - V2->y) <= 1e-5f) {
            *radius = *length = 0.0f;
            *valid = 0;
            ns_println("Invalid sample.");
            ns_sampler_remove(sampler, node);
            ns_println("Zero vector in X,Y. Can not rotate vector around z. Aborting");
            ns_rayburst_destruct(&caster);
            return 0;
        }
        NsPoint2f normal;
        ns_vector2f_from_segment_angle(&normal, V1->x, V1->y, V2->x, V2->y, 90.0f);
        ns_rayburst_set_normal_xy(&caster, normal.x, normal.y);
    }
    SamplerResult r;
    e = samplerMeasure(probe, s->probe, &r);
    if (!ns_error_is_failure(e) && r.radius > 0.0f) {
        samplerStore(s, r, &vb);
        const NsPoint3s c1 = {int16_t(r.c1.x), int16_t(r.c1.y), int16_t(r.c1.z), 0};
        const NsPoint3s c2 = {int16_t(r.c2.x), int16_t(r.c2.y), int16_t(r.c2.z), 0};
        ns_sample_set_box(node, &c1, &c2);
        *radius = r.radius;
    }
    if (ns_error_is_failure(e) || std::fabs(r.radius) <= 1e-5f) {
        *radius = *length = 0.0f;
        *valid = 0;
        if (!ns_error_is_failure(e))
            ns_println("Invalid sample.");
        ns_sampler_remove(sampler, node);
    }
    ns_rayburst_destruct(&caster);
    return e;
}

NsError ns_sampler_run_2d(NsSampler* sampler, const NsImage* image, const NsPoint2f* V1, const NsPoint2f* V2, float z,
                          uint64_t probe_count, const NsVoxelInfo* voxel_info, double average_intensity, int16_t jitter_x,
                          int16_t jitter_y, int32_t min_window, int32_t use_fixed_threshold, float aabbox_scalar,
                          float threshold_value, float* radius, float* length, int32_t* valid)
{
    const NsPoint3f a = {V1->x, V1->y, z}, b = {V2->x, V2->y, z};
    const NsSamplerJitter jitter = {jitter_x, jitter_y, 0};
    return ns_sampler_run(sampler, image, &a, &b, probe_count, voxel_info, average_intensity, &jitter, 1, aabbox_scalar,
                          min_window, use_fixed_threshold, threshold_value, radius, length, valid);
}

NsError ns_sampler_resample(nssamplertype node, const NsImage* image, const NsVoxelInfo* voxel_info, double average_intensity,
                            const NsSamplerJitter* jitter, float* radius)
{
    *radius = 0.0f;
    NsSample* s = ns_sample(node);
    if (!s)
        return ns_error_inval();
    NsVoxelBuffer vb;
    NsError e = ns_voxel_buffer_init(&vb, image);
    if (ns_error_is_failure(e))
        return e;
    if (!vb.get)
        return ns_error_noimp();
    NsRayburst caster;
    e = ns_rayburst_construct(&caster, NS_RAYBURST_KERNEL_2D_SINGLE, 1, NS_RAYBURST_INTERP_BILINEAR, image, voxel_info, nullptr);
    if (ns_error_is_failure(e)) {
        ns_rayburst_destruct(&caster);
        return e;
    }
    SamplerProbe probe = {&vb, voxel_info, &caster, average_intensity, *jitter, 1, 0.0f, 0, 1, s->threshold,
                          {vb.width - 1, vb.height - 1, vb.length - 1}};
    if (double(samplerIntensity(probe, s->probe)) >= average_intensity) {
        NsPoint2f normal;
        ns_vector2f_from_segment_angle(&normal, s->segment1.x, s->segment1.y, s->segment2.x, s->segment2.y, s->probe_angle);
        ns_rayburst_set_normal_xy(&caster, normal.x, normal.y);
        ns_rayburst_set_threshold(&caster, s->threshold);
        NsPoint3i m;
        samplerIndex(probe, s->probe, &m);
        SamplerResult best;
        samplerJitterMeasure(probe, m, &best);
        if (best.radius > 0.0f) {
            s->radius = best.radius;
            s->center = best.centre;
            s->wall1 = best.wall1;
            s->wall2 = best.wall2;
            *radius = best.radius;
        }
        if (std::fabs(best.radius) <= 1e-5f)
            ns_println("Invalid sample.");
    }
    ns_rayburst_destruct(&caster);
    return 0;
}
