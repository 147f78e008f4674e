#include "lib/QvNeuron/ns/src/model/nssampler-model.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-origins.h"

#include "lib/QvNeuron/ns/src/std/nsfile.h"

#include <cmath>
#include <cstdlib>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/image/nssampler-run"

namespace {

bool traceInsideModel(NsModel* model, const NsPoint3f& c)
{
    NsModelLocker g(model);
    for (const auto& v : model->vertices) {
        const float dx = c.x - v->position[0], dy = c.y - v->position[1], dz = c.z - v->position[2];
        if (std::sqrt(dx * dx + dy * dy + dz * dz) <= v->radius)
            return true;
    }
    return false;
}

struct TraceContext {
    NsSampler* sampler;
    const NsImage* image;
    const NsBox3s* roi;
    const NsVoxelInfo* info;
    const NsSamplerTraceSettings* settings;
};

// One step from S along h; made tells whether a sample was added (the sampler's last).
NsError traceStep(const TraceContext& t, const NsPoint3f& S, const NsVector3f& h, float prevRadius, bool* made)
{
    *made = false;
    const float step = std::max(0.5f * prevRadius, 1.1f * t.info->max_size_xy);
    NsPoint3f p = {S.x + step * h.x, S.y + step * h.y, S.z};
    const float extentX = float(ns_image_width(t.image)) * t.info->size.x;
    const float extentY = float(ns_image_height(t.image)) * t.info->size.y;
    if (p.x < 0.0f || p.x >= extentX || p.y < 0.0f || p.y >= extentY)
        return 0;
    const int32_t ix = ns_voxel_info_client_to_index(t.info, 0, p.x);
    const int32_t iy = ns_voxel_info_client_to_index(t.info, 1, p.y);
    const int32_t sz = ns_voxel_info_client_to_index(t.info, 2, S.z);
    if (ix >= int32_t(ns_image_width(t.image)) || iy >= int32_t(ns_image_height(t.image)))
        return 0;
    int16_t* peaks = nullptr;
    uint64_t count = 0;
    NsError e = ns_profile_find_peaks(t.image, t.roi, ix, iy, 2, &peaks, &count, nullptr);
    if (ns_error_is_failure(e))
        return e;
    int32_t iz = sz;
    if (count == 1) {
        iz = peaks[0];
    } else if (count > 1) {
        iz = peaks[0];
        for (uint64_t i = 1; i < count; ++i)
            if (std::abs(peaks[i] - sz) < std::abs(iz - sz))
                iz = peaks[i];
    }
    std::free(peaks);
    const NsPoint3f at = {float(ix) * t.info->size.x, float(iy) * t.info->size.y, float(iz) * t.info->size.z};
    const NsSamplerTraceSettings& s = *t.settings;
    float radius = 0.0f, length = 0.0f;
    int32_t valid = 0;
    e = ns_sampler_run(t.sampler, t.image, &at, &at, 0, t.info, s.average_intensity, &s.jitter, s.use_2d_sampling,
                       s.aabbox_scalar, s.min_window, s.use_fixed_threshold, s.threshold_value, &radius, &length, &valid);
    *made = !ns_error_is_failure(e) && valid;
    return e;
}

float traceSquareness(const NsSample* s, const NsVector3f& heading)
{
    NsVector3f wall = {s->wall2.x - s->wall1.x, s->wall2.y - s->wall1.y, 0.0f};
    if (ns_vector3f_mag(&wall) <= 0.0f)
        return 90.0f;
    const float theta = ns_vector3f_angle(&wall, &heading) * 57.29577951308232f;
    return std::fabs(90.0f - theta);
}

bool traceInRoi(const TraceContext& t, const NsPoint3f& c)
{
    const int32_t i[3] = {ns_voxel_info_client_to_index(t.info, 0, c.x), ns_voxel_info_client_to_index(t.info, 1, c.y),
                          ns_voxel_info_client_to_index(t.info, 2, c.z)};
    const int32_t lo[3] = {t.roi->c1.x, t.roi->c1.y, t.roi->c1.z}, hi[3] = {t.roi->c2.x, t.roi->c2.y, t.roi->c2.z};
    for (int a = 0; a < 3; ++a)
        if (i[a] < lo[a] || i[a] > hi[a])
            return false;
    return true;
}

// True when the walk closed a loop (and stops).
bool traceLoop(NsSampler* sampler, nssamplertype retained)
{
    if (ns_sampler_size(sampler) < 6)
        return false;
    const NsPoint3f c = ns_sample(retained)->center;
    nssamplertype older = ns_list_iter_offset(ns_sampler_last(sampler), -5);
    for (nssamplertype n = older; n != ns_sampler_end(sampler); n = n->prev) {
        const NsSample* L = ns_sample(n);
        const float dx = c.x - L->center.x, dy = c.y - L->center.y, dz = c.z - L->center.z;
        if (L->radius * L->radius < dx * dx + dy * dy + dz * dz)
            continue;
        ns_println("FOUND LOOP");
        bool small = true;
        const float limit = 4.0f * L->radius;
        for (nssamplertype m = n->next; m != ns_sampler_end(sampler); m = m->next) {
            const float ex = ns_sample(m)->center.x - L->center.x, ey = ns_sample(m)->center.y - L->center.y;
            if (ex * ex + ey * ey > limit * limit)
                small = false;
        }
        if (small) {
            ns_println("ERASING LOOP");
            ns_sampler_lock(sampler);
            while (ns_sampler_last(sampler) != n)
                ns_list_erase(&sampler->samples, ns_sampler_last(sampler));
            uint64_t id = 1;
            for (nssamplertype m = ns_sampler_begin(sampler); m != ns_sampler_end(sampler); m = m->next)
                ns_sample(m)->id = id++;
            ns_sampler_unlock(sampler);
        } else {
            ns_println("LOOP TOO BIG");
            sampler->found_loop = 1;
        }
        return true;
    }
    return false;
}

} // namespace

NsError ns_sampler_to_model(NsSampler* sampler, NsModel* model)
{
    ns_model_clear(model);
    ns_sampler_lock(sampler);
    NsError e = 0;
    {
        NsModelLocker g(model);
        NsModelVertex* previous = nullptr;
        for (nssamplertype n = ns_sampler_begin(sampler); n != ns_sampler_end(sampler); n = n->next) {
            const NsSample* s = ns_sample(n);
            NsModelVertex* v = nullptr;
            try {
                v = ns_model_new_vertex(model);
            } catch (const std::bad_alloc&) {
                e = ns_error_nomem();
                break;
            }
            v->position[0] = s->center.x;
            v->position[1] = s->center.y;
            v->position[2] = s->center.z;
            v->radius = s->radius;
            v->flags = NS_MODEL_VERTEX_FLAG_ORIGIN_OK | NS_MODEL_VERTEX_FLAG_EDITED;
            v->threshold = s->threshold;
            v->contrast = s->contrast;
            if (previous && ns_error_is_failure(e = ns_model_vertex_add_edge(v, previous, nullptr, nullptr)))
                break;
            previous = v;
        }
    }
    ns_sampler_unlock(sampler);
    return ns_error_is_failure(e) ? e : ns_model_create_origins(model);
}

NsError ns_sampler_trace(NsSampler* sampler, nssamplertype prev_sample, const NsPoint3f* V1, const NsPoint3f* V2,
                         NsModel* model, const NsImage* image, const NsBox3s* roi, const NsVoxelInfo* voxel_info,
                         const NsSamplerTraceSettings* settings, uint64_t* num_created_samples, void (*render)(void*),
                         void* user_data, NsProgress* progress)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 NS_MODULE "::__FUNCTION__( sampler=%p, prev_sample=%p, V1={x:%f,y:%f,z:%f}, V2={x:%f,y:%f,z:%f}, "
                           "model=\"%s\", image=%p, roi=%p, do_3d_radii=%d, kernel_type=\"%s\", interp_type=\"%s\", "
                           "voxel_info=%p, average_intensity=%f, jitter={x:%d,y:%d,z:%d}, use_2d_sampling=%d, "
                           "aabbox_scalar=%f, min_window=%d, use_fixed_threshold=%d, threshold_value=%f, "
                           "num_created_samples=%p, render=%p, user_data=%p, progress=%p )",
                 static_cast<void*>(sampler), static_cast<void*>(prev_sample), double(V1->x), double(V1->y), double(V1->z),
                 double(V2->x), double(V2->y), double(V2->z), model->name.c_str(), static_cast<const void*>(image),
                 static_cast<const void*>(roi), int(settings->do_3d_radii),
                 ns_rayburst_kernel_type_to_string(settings->kernel_type) ? ns_rayburst_kernel_type_to_string(settings->kernel_type) : "",
                 ns_rayburst_interp_type_to_string(settings->interp_type), static_cast<const void*>(voxel_info),
                 settings->average_intensity, int(settings->jitter.x), int(settings->jitter.y), int(settings->jitter.z),
                 int(settings->use_2d_sampling), double(settings->aabbox_scalar), int(settings->min_window),
                 int(settings->use_fixed_threshold), double(settings->threshold_value),
                 static_cast<void*>(num_created_samples), reinterpret_cast<void*>(render), user_data,
                 static_cast<void*>(progress));
    if (!prev_sample)
        return ns_error_inval();
    NsVector3f h = {V2->x - V1->x, V2->y - V1->y, 0.0f};
    if (ns_vector3f_mag(&h) <= 1e-5f)
        return 0;
    ns_vector3f_normalize(&h);
    if (traceInsideModel(model, ns_sample(prev_sample)->center))
        return 0;
    const TraceContext t = {sampler, image, roi, voxel_info, settings};
    sampler->found_loop = 0;
    sampler->is_running = 1;
    NsError e = 0;
    NsMatrix44f plus, minus;
    ns_matrix44f_rotation_z(&plus, 0.7853982f);
    ns_matrix44f_rotation_z(&minus, -0.7853982f);
    nssamplertype previous = prev_sample;
    for (;;) {
        if (ns_progress_cancelled(progress))
            break;
        const NsPoint3f S = ns_sample(previous)->center;
        const float prevRadius = ns_sample(previous)->radius;
        NsVector3f headings[3];
        headings[0] = h;
        ns_matrix44f_transform_point3f(&headings[1], &plus, &h);
        ns_matrix44f_transform_point3f(&headings[2], &minus, &h);
        ns_vector3f_normalize(&headings[1]);
        ns_vector3f_normalize(&headings[2]);
        nssamplertype made[3] = {nullptr, nullptr, nullptr};
        for (int k = 0; k < 3 && !ns_error_is_failure(e); ++k) {
            bool ok = false;
            e = traceStep(t, S, headings[k], prevRadius, &ok);
            if (ok)
                made[k] = ns_sampler_last(sampler);
        }
        if (ns_error_is_failure(e))
            break;
        // Equal squareness: C before A before B.
        const int order[3] = {2, 0, 1};
        int best = -1;
        float bestQ = 0.0f;
        for (int k : order)
            if (made[k]) {
                const float q = traceSquareness(ns_sample(made[k]), headings[k]);
                if (best < 0 || q < bestQ) {
                    best = k;
                    bestQ = q;
                }
            }
        for (int k = 0; k < 3; ++k)
            if (made[k] && k != best)
                ns_sampler_remove(sampler, made[k]);
        if (best < 0)
            break;
        nssamplertype retained = made[best];
        const NsPoint3f c = ns_sample(retained)->center;
        if (traceInsideModel(model, c))
            break;
        if (traceLoop(sampler, retained))
            break;
        if (!traceInRoi(t, c)) {
            ns_sampler_remove(sampler, retained);
            break;
        }
        NsVector3f d = {c.x - S.x, c.y - S.y, 0.0f};
        const float dist = ns_vector3f_mag(&d);
        if (dist <= 1e-5f)
            break;
        if (dist > 3.0f * prevRadius && dist > ns_sample(retained)->radius) {
            ns_println("Sampler run hit a jump. Aborting.");
            ns_sampler_remove(sampler, retained);
            break;
        }
        h = {d.x / dist, d.y / dist, 0.0f};
        previous = retained;
        if (render)
            render(user_data);
    }
    sampler->is_running = 0;
    return e;
}
