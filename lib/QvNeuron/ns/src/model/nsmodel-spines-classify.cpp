#include "lib/QvNeuron/ns/src/model/nsmodel-spines-classify.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel-spines-classify"

NsSpineClassConstants* ns_spine_class_constants()
{
    static NsSpineClassConstants constants;
    return &constants;
}

void ns_spine_decide_shape(const NsSpineLayerEntry* e, uint64_t n, NsSpineShape* r)
{
    const NsSpineClassConstants& k = *ns_spine_class_constants();
    *r = NsSpineShape{4, uint32_t(n ? n - 1 : 0), 0, -1, 0, -1, 0, 0, 0, 0};
    if (n == 0) {
        r->shape_type = 0;
        return;
    }
    uint64_t chosen = n - 1;
    if (e[n - 1].voxel_count != 0) {
        r->shape_layer = uint32_t(n >= 2 ? n - 2 : 0);
        if (n < 2) {
            r->shape_type = 0;
            r->shape_layer = 0;
            return;
        }
        chosen = 0;
        if (n > 2) {
            for (uint64_t i = n - 2; i >= 1; --i) {
                const double ratio = e[i].extent != 0 ? e[i].height / e[i].extent : 0;
                if (ratio > k.invalid_ratio && e[i].count_share <= k.max_count_ratio && e[i].spread_share <= k.max_spread_ratio) {
                    chosen = i;
                    break;
                }
            }
        }
    }
    r->shape_layer = uint32_t(chosen);
    const NsSpineLayerEntry& c = e[chosen];
    const double ratio = c.extent != 0 ? c.height / c.extent : 0;
    if (k.elim_height > c.height || k.invalid_ratio >= ratio) {
        r->shape_type = 0;
        return;
    }
    uint64_t head = 0, neck = chosen;
    double best = e[neck].diameter != 0 ? e[head].diameter / e[neck].diameter : 0;
    for (uint64_t j = 1; j <= chosen; ++j)
        for (uint64_t m = 0; m < j; ++m) {
            const double q = e[j].diameter != 0 ? e[m].diameter / e[j].diameter : 0;
            if (q > best) {
                best = q;
                head = m;
                neck = j;
            }
        }
    r->head_diameter = e[head].diameter;
    r->head_layer = uint32_t(head);
    r->neck_diameter = e[neck].diameter;
    r->neck_layer = uint32_t(neck);
    r->length = c.height;
    r->width = c.diameter;
    r->length_ratio = r->width != 0 ? r->length / r->width : 0;
    if (best >= k.neck_ratio)
        r->has_neck = 1;
}

int ns_spine_angle_class(double angle)
{
    const double a = std::fabs(angle);
    return a <= 45 ? 1 : a <= 90 ? 2 : 0;
}

void ns_model_spines_classify_by_thresholds(NsModel* model, const NsSettings* settings)
{
    NsSpineClassConstants& k = *ns_spine_class_constants();
    k.neck_ratio = settings->spines.neck_ratio;
    k.thin_ratio = settings->spines.thin_ratio;
    k.mushroom_size = settings->spines.mushroom_size;
    for (auto s = ns_model_begin_spines(model); s != ns_model_end_spines(model); ++s) {
        NsSpine& sp = **s;
        if (!sp.is_auto)
            continue;
        sp.has_neck = 0;
        uint32_t type;
        // A neck of diameter 0 under a head is as narrow as a neck gets (the ratio is infinite);
        // an unmeasured neck (-1) gives a negative ratio and no neck.
        if (sp.head_diameter / sp.neck_diameter >= k.neck_ratio) {
            sp.has_neck = 1;
            type = sp.head_diameter >= k.mushroom_size ? NS_SPINE_MUSHROOM : NS_SPINE_THIN;
        } else {
            type = sp.length_ratio >= k.thin_ratio ? NS_SPINE_THIN : NS_SPINE_STUBBY;
        }
        sp.shape_type = sp.type = type;
    }
}

void ns_spine_features(const NsSpine& s, float f[7])
{
    f[0] = float(s.head_diameter);
    f[1] = float(s.neck_diameter);
    f[2] = s.has_neck ? 1.0f : -1.0f;
    f[3] = s.max_dts;
    f[4] = float(s.length);
    f[5] = float(s.width);
    f[6] = float(s.xyplane_angle);
}

namespace {

// Calls visit(spine, features, outputs) for every automatic spine with an output buffer of one
// float per class; stops at the first error.
template <typename Visit>
NsError forAutoSpines(NsModel* model, NsSpinesClassifier* classifier, Visit&& visit)
{
    std::vector<float> out;
    try {
        out.resize(ns_spines_classifier_num_classes(classifier));
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    for (auto s = ns_model_begin_spines(model); s != ns_model_end_spines(model); ++s) {
        if (!(*s)->is_auto)
            continue;
        float f[7];
        ns_spine_features(**s, f);
        const NsError e = visit(**s, f, &out);
        if (ns_error_is_failure(e))
            return e;
    }
    return 0;
}

} // namespace

NsError ns_model_spines_classify(NsModel* model, NsSpinesClassifier* classifier, NsProgress* progress)
{
    return forAutoSpines(model, classifier, [&](NsSpine& sp, const float* f, std::vector<float>* out) -> NsError {
        const uint64_t n = out->size();
        int32_t valid = 0;
        const NsError e = ns_spines_classifier_run(classifier, f, 7, out->data(), n, &valid, progress);
        if (!ns_error_is_failure(e))
            sp.type = valid ? uint32_t(ns_spines_classifier_best_class(out->data(), n)) : 0;
        return e;
    });
}

NsError ns_model_spines_add_training_samples(NsModel* model, NsSpinesClassifier* classifier)
{
    return forAutoSpines(model, classifier, [&](NsSpine& sp, const float* f, std::vector<float>* out) -> NsError {
        const uint64_t n = out->size();
        if (!sp.is_selected || sp.type < 1 || sp.type > n)
            return 0;
        std::fill(out->begin(), out->end(), 0.0f);
        (*out)[sp.type - 1] = 1.0f;
        return ns_spines_classifier_add_sample(classifier, f, 7, out->data(), n);
    });
}
