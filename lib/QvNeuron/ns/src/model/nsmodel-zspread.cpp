#include "lib/QvNeuron/ns/src/model/nsmodel-zspread.h"

#include "lib/QvNeuron/ns/src/image/nsrayburst.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-thresholds.h"
#include "lib/QvNeuron/ns/src/std/nsfile.h"

#include <algorithm>
#include <cmath>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel-zspread"

namespace {

// The mean angle of the vertex's edges to the z axis, each folded into [0, pi/2]; pi/2 alone.
double meanAngleToZ(const NsModelVertex* v)
{
    if (v->edges.empty())
        return M_PI / 2;
    double sum = 0;
    for (const NsModelEdgeLink& e : v->edges) {
        const double d[3] = {double(e.dest->position[0]) - v->position[0], double(e.dest->position[1]) - v->position[1],
                             double(e.dest->position[2]) - v->position[2]};
        const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        double a = len > 0 ? std::acos(std::clamp(d[2] / len, -1.0, 1.0)) : 0.0;
        a = std::clamp(a, 0.0, M_PI);
        sum += a > M_PI / 2 ? M_PI - a : a;
    }
    return sum / double(v->edges.size());
}

} // namespace

NsError ns_model_compute_z_spread_divisor(NsModel* model, const NsSettings* settings, const NsImage* image,
                                          const NsBox3s* roi, bool use_2d, int32_t min_window, float* divisor,
                                          NsProgress* progress, float aabbox_scalar)
{
    *divisor = 1.0f;
    NsError e = ns_model_establish_thresholds(settings, image, roi, use_2d, min_window, aabbox_scalar, model, progress);
    if (ns_error_is_failure(e))
        return e;
    NsRayburst burst;
    if (ns_error_is_failure(e = ns_rayburst_construct(&burst, NS_RAYBURST_KERNEL_3D_TARGET, 0, NS_RAYBURST_INTERP_BILINEAR,
                                                      image, &settings->voxel_info, nullptr))) {
        ns_rayburst_destruct(&burst);
        return e;
    }
    ns_progress_set_title(progress, "Computing z-axis spread divisor...");
    ns_progress_num_iters(progress, model->vertices.size());
    ns_progress_begin(progress);
    ns_rayburst_set_normal(&burst, 0, 0, 1);
    for (const auto& p : model->vertices) {
        NsModelVertex* v = p.get();
        ns_rayburst_set_threshold(&burst, v->threshold);
        const NsPoint3f at = {v->position[0], v->position[1], v->position[2]};
        ns_rayburst_run(&burst, &at);
        float length = 0;
        ns_rayburst_lengths(&burst, 2, &length);
        const float theta = float(meanAngleToZ(v));
        const float ratio = v->radius > 0 ? (2 * length) / (2 * v->radius) : 1.0f;
        v->z_spread_divisor = std::max(1.0f, std::sin(theta) * ratio);
        ns_progress_next_iter(progress);
    }
    ns_progress_end(progress);
    const uint64_t n = model->vertices.size();
    if (n > 0) {
        double sum = 0;
        for (const auto& v : model->vertices)
            sum += v->z_spread_divisor;
        const double average = sum / double(n);
        ns_println("The average z-spread-divisor is %f (count=%llu)", average, static_cast<unsigned long long>(n));
        double kept = 0;
        uint64_t count = 0;
        for (const auto& v : model->vertices)
            if (average / 2 <= v->z_spread_divisor && v->z_spread_divisor <= average) {
                kept += v->z_spread_divisor;
                ++count;
            }
        if (count > 0) {
            *divisor = float(kept / double(count));
            ns_println("The z-spread-divisor is %f (count=%llu)", double(*divisor), static_cast<unsigned long long>(count));
        }
    }
    ns_rayburst_destruct(&burst);
    return 0;
}
