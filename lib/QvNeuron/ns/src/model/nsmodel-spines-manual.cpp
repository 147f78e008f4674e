#include "lib/QvNeuron/ns/src/model/nsmodel-spines-manual.h"

#include "lib/QvNeuron/ns/src/image/nsrayburst.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-attach.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel-spines-manual"

namespace {

NsVector3f manualSub(const NsVector3f& a, const NsVector3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double manualDot(const NsVector3f& a, const NsVector3f& b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }
NsVector3f manualUnit(const NsVector3f& v)
{
    const double l = std::sqrt(manualDot(v, v));
    return l > 0 ? NsVector3f{float(v.x / l), float(v.y / l), float(v.z / l)} : NsVector3f{0, 0, 0};
}

// The smallest DTS of the point over every edge of the model (the first edge wins ties).
float manualNearest(NsModel* model, const NsVector3f& P, const NsModelEdgeLink** nearest, NsVector3f* closest)
{
    float best = FLT_MAX;
    if (nearest)
        *nearest = nullptr;
    for (auto& v : model->vertices)
        for (const NsModelEdgeLink& e : v->edges) {
            NsVector3f c;
            const float d = ns_spine_edge_dts(model->spines, &P, &e, &c, nullptr, nullptr, nullptr, nullptr);
            if ((nearest && !*nearest) || d < best) {
                best = d;
                if (nearest)
                    *nearest = &e;
                if (closest)
                    *closest = c;
            }
        }
    return best;
}

struct ManualState {
    NsVoxelTable table{};
    bool table_made = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~ManualState()
    {
        if (table_made)
            ns_voxel_table_destruct(&table);
        ns_println("TIME TO CALC INFO. WAS %f seconds.",
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
};

} // namespace

NsError ns_model_spines_measure_manual(NsModel* model, const NsSettings* settings, const NsImage* image,
                                       uint32_t interp_type, uint32_t kernel_type, NsSpine* spine,
                                       const NsVector3f* point, int32_t* remove, float threshold)
{
    ManualState st;
    *remove = 0;
    NsError e = ns_voxel_table_construct(&st.table, nullptr);
    if (ns_error_is_failure(e))
        return e;
    st.table_made = true;
    ns_voxel_table_use_pool(&st.table, true);
    const int32_t W = int32_t(ns_image_width(image)), H = int32_t(ns_image_height(image)), Lz = int32_t(ns_image_length(image));
    if (ns_error_is_failure(e = ns_voxel_table_set_dimensions(&st.table, uint64_t(W), uint64_t(H), uint64_t(Lz))))
        return e;
    NsVoxelBuffer voxels;
    if (ns_error_is_failure(e = ns_voxel_buffer_init(&voxels, image)))
        return e;
    NsSpines* spines = model->spines;
    spines->stretch_factor = 1.0f;
    spine->is_analyzed = 1;
    const NsVector3f P = point ? *point : spine->position;

    const NsModelEdgeLink* edge = nullptr;
    NsVector3f C{};
    float d0 = manualNearest(model, P, &edge, &C);
    if (!edge) {
        ns_println("CANT FIND INFO. FOR SPINE... NO EDGES!");
        return 0;
    }
    spine->attach_point = C;
    const NsVector3f up{0, 0, 1}, out = manualSub(spine->position, spine->attach_point);
    spine->xyplane_angle = double(ns_vector3f_angle(&out, &up)) * 57.29577951308232 - 90.0;
    spine->section_number = edge->data.section;
    if (spine->section_number == 0) {
        ns_println("RUNNING SECTIONING for manual spine addition.");
        if (ns_error_is_failure(e = ns_model_section(model, 1, nullptr)) ||
            ns_error_is_failure(e = ns_model_calc_section_lengths(model)))
            return e;
        spine->section_number = edge->data.section;
    }
    spine->section_length = ns_model_section_length(model, spine->section_number);
    spine->branch_order = edge->data.order;

    d0 = std::min(d0, FLT_MAX);
    const float far = settings->spine.max_voxel_distance;
    if (d0 > far) {
        ns_println("The spine is far from the edge set. Not computing DTS,volume,S.A.,etc...");
        return 0;
    }
    // Steepest ascent of the distance to surface through the bright voxels.
    const NsVoxelInfo& vi = settings->voxel_info;
    auto toVoxel = [](float v, float inv) { return int16_t(std::clamp(int64_t(v * inv + 0.5f), int64_t(0), int64_t(65535))); };
    NsPoint3s V{toVoxel(P.x, vi.one_over_size.x), toVoxel(P.y, vi.one_over_size.y), toVoxel(P.z, vi.one_over_size.z), 0};
    float best = d0;
    const uint64_t level = threshold > 0 ? uint64_t(threshold) : 0;
    for (;;) {
        bool found = false;
        float top = -FLT_MAX;
        NsPoint3s next{};
        for (int k = 0; k < 26; ++k) {
            const NsPoint3s o = ns_voxel_offsets_26()[k];
            const int32_t x = V.x + o.x, y = V.y + o.y, z = V.z + o.z;
            if (x < 0 || y < 0 || z < 0 || x >= W || y >= H || z >= Lz || ns_voxel_get(&voxels, x, y, z) < level)
                continue;
            const NsPoint3s N{int16_t(x), int16_t(y), int16_t(z), 0};
            float d;
            if (const _NsVoxel* hit = ns_voxel_table_find(&st.table, &N)) {
                const uint32_t bits = uint32_t(hit->value);
                std::memcpy(&d, &bits, sizeof d);
            } else {
                const NsVector3f Q{x * vi.size.x, y * vi.size.y, z * vi.size.z};
                d = manualNearest(model, Q, nullptr, nullptr);
                uint32_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                if (ns_error_is_failure(e = ns_voxel_table_add(&st.table, &N, bits, nullptr, 0.0f)))
                    return e;
            }
            if (d < far && d > top) {
                top = d;
                next = N;
                found = true;
            }
        }
        if (!found || !(top > best))
            break;
        V = next;
        best = top;
    }
    spine->peak_dts = spine->max_dts = best;
    ns_println("MANUAL SPINE MAX-DTS is %f", double(best));
    spine->max_dts_point = {V.x * vi.size.x, V.y * vi.size.y, V.z * vi.size.z};
    spine->min_dts = -1;

    for (const auto& other : spines->list) {
        if (other.get() == spine)
            continue;
        const NsVector3f d = manualSub(other->max_dts_point, spine->max_dts_point);
        if (std::fabs(d.x) <= 1e-5f && std::fabs(d.y) <= 1e-5f && std::fabs(d.z) <= 1e-5f) {
            ns_println("The spine is a DUPLICATE and should be removed.");
            *remove = 1;
            return 0;
        }
    }
    const NsVector3f u = manualUnit(manualSub(spine->attach_point, spine->max_dts_point));
    const NsVector3f& M = spine->max_dts_point;
    spine->axis_end = {M.x + spine->peak_dts * u.x, M.y + spine->peak_dts * u.y, M.z + spine->peak_dts * u.z};
    spine->axis = manualUnit(manualSub(spine->axis_end, M));
    spine->center = {(spine->attach_point.x + spine->position.x) / 2, (spine->attach_point.y + spine->position.y) / 2,
                     (spine->attach_point.z + spine->position.z) / 2};

    NsRayburst rb;
    if (ns_error_is_failure(e = ns_rayburst_construct(&rb, kernel_type, 0, interp_type, image, &vi, nullptr)))
        return e;
    ns_rayburst_set_threshold(&rb, threshold);
    spine->threshold = level;
    const NsVector3f MP = manualSub(M, spine->position);
    const float cut = float(spine->peak_dts - 0.5 * std::sqrt(manualDot(MP, MP)));
    ns_rayburst_set_max_distance(&rb, true, double(cut) * cut);
    spine->ray_origin = {(M.x + spine->position.x) / 2, (M.y + spine->position.y) / 2, (M.z + spine->position.z) / 2};
    ns_rayburst_run(&rb, &spine->ray_origin);
    spine->volume = ns_rayburst_volume(&rb);
    spine->surface_area = ns_rayburst_surface_area(&rb);
    ns_println("MANUAL: VOLUME = %f, SURFACE_AREA = %f", spine->volume, spine->surface_area);
    spine->attach_sa = 0;

    spine->ray_directions = rb.directions;
    spine->ray_count = rb.num_rays;
    spine->ray_triangles = rb.triangles;
    spine->triangle_count = rb.triangles ? rb.num_triangles : 0;
    // The burst's own ray records: the cut and the flattening shorten them in place.
    auto* rays = const_cast<NsRayburstRay*>(ns_rayburst_rays(&rb));
    const uint64_t n = rb.num_rays;
    spine->ray_distances.assign(n, 0.0f);
    ns_rayburst_lengths(&rb, 2, spine->ray_distances.data());
    spine->ray_flags.assign((n + 7) / 8, 0);
    auto flagged = [&](uint64_t i) { return (spine->ray_flags[i / 8] >> (i % 8)) & 1; };
    for (uint64_t i = 0; i < n; ++i)
        if (spine->ray_distances[i] >= cut) {
            spine->ray_flags[i / 8] |= uint8_t(1u << (i % 8));
            spine->ray_distances[i] = cut;
            rays[i].length = cut;
        }
    // The rays stopped by the cut lie on the dendrite side: flatten them to the plane of the
    // farthest free ray so the spine does not bulge into the dendrite.
    const NsVector3f w = manualUnit(manualSub(spine->attach_point, spine->ray_origin));
    float m = FLT_MAX;
    bool anyClear = false;
    for (uint64_t i = 0; i < n; ++i)
        if (!flagged(i)) {
            const NsVector3f& d = rb.directions[i];
            const float p = float(spine->ray_distances[i] * manualDot(d, w));
            m = anyClear ? std::max(m, p) : p;
            anyClear = true;
        }
    if (!(anyClear && m <= 0)) {
        for (uint64_t i = 0; i < n; ++i) {
            if (!flagged(i))
                continue;
            const float p = float(spine->ray_distances[i] * manualDot(rb.directions[i], w));
            if (p > m) {
                spine->ray_distances[i] = cut * m / p;
                rays[i].length = spine->ray_distances[i];
            }
        }
        ns_rayburst_compute_volume_and_surface(&rb, 1.0f);
        spine->volume = ns_rayburst_volume(&rb);
        spine->surface_area = ns_rayburst_surface_area(&rb);
        ns_println("MANUAL: VOLUME = %f, SURFACE_AREA = %f (ADJUSTED)", spine->volume, spine->surface_area);
    }
    double any = 0, all = 0;
    const float sf = spine->stretch_factor != 0 ? spine->stretch_factor : 1.0f;
    for (uint64_t t = 0; t < spine->triangle_count; ++t) {
        const uint16_t* tri = spine->ray_triangles + 3 * t;
        NsVector3f c[3];
        int count = 0;
        for (int k = 0; k < 3; ++k) {
            const NsVector3f& d = rb.directions[tri[k]];
            const float l = spine->ray_distances[tri[k]];
            const NsVector3f& o = spine->ray_origin;
            c[k] = {o.x + l * d.x, o.y + l * d.y, o.z + l * d.z / sf};
            count += flagged(tri[k]);
        }
        const NsVector3f a = manualSub(c[1], c[0]), b = manualSub(c[2], c[0]);
        const NsVector3f x{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        const double area = 0.5 * std::sqrt(manualDot(x, x));
        if (count > 0)
            any += area;
        if (count == 3)
            all += area;
    }
    spine->attach_sa = std::min((any + all) * 0.5, spine->surface_area);
    spine->non_attach_sa = spine->surface_area - spine->attach_sa;
    if (double(vi.surface_area) / 100.0 > std::fabs(spine->non_attach_sa)) {
        ns_println("MANUAL: NON-ATTACH-SA is too small!!!");
        *remove = 1;
    }
    if (spine->attach_sa > spine->non_attach_sa) {
        ns_println("MANUAL: ATTACH-SA > NON-ATTACH-SA");
        *remove = 1;
    }
    ns_println("MANUAL: ATTACH-SA = %f, NON-ATTACH-SA = %f, BOTH = %f", spine->attach_sa, spine->non_attach_sa,
               spine->attach_sa + spine->non_attach_sa);
    ns_rayburst_destruct(&rb);
    return 0;
}

NsError ns_model_spines_recompute_manual(NsModel* model, const NsSettings* settings, const NsImage* image,
                                         NsSampler* sampler, const NsManualSampling* sampling, uint32_t interp_type,
                                         uint32_t kernel_type, NsProgress* progress)
{
    const NsManualSampling none;
    const NsManualSampling& s = sampling ? *sampling : none;
    ns_progress_set_title(progress, "Recomputing manual spines...");
    uint64_t manual = 0;
    if (model->spines)
        for (const auto& spine : model->spines->list)
            manual += spine->is_auto == 0;
    ns_progress_num_iters(progress, manual);
    ns_progress_begin(progress);
    if (model->spines) {
        for (const auto& spine : model->spines->list) {
            if (spine->is_auto != 0)
                continue;
            const NsPoint3f P = spine->position;
            float radius = 0, length = 0;
            int32_t valid = 0;
            NsError e = ns_sampler_run(sampler, image, &P, &P, 0, &settings->voxel_info, s.average_intensity, &s.jitter,
                                       s.use_2d_sampling, s.aabbox_scalar, s.min_window, settings->threshold.use_fixed,
                                       settings->threshold.fixed_value, &radius, &length, &valid);
            if (ns_error_is_failure(e))
                return e;
            if (valid) {
                const nssamplertype sample = ns_sampler_last(sampler);
                const float threshold = ns_sample_get_threshold(sample);
                ns_sampler_remove(sampler, sample);
                int32_t remove = 0;   // kept: recomputing never removes a spine the user placed
                e = ns_model_spines_measure_manual(model, settings, image, interp_type, kernel_type, spine.get(), nullptr,
                                                   &remove, threshold);
                if (ns_error_is_failure(e))
                    return e;
            }
            ns_progress_next_iter(progress);
        }
    }
    ns_progress_end(progress);
    return 0;
}
