#include "lib/QvNeuron/ns/src/gui/nstools-spine.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-octree.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-manual.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-thresholds.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"
#include "lib/QvNeuron/ns/src/std/nserror.h"

#include <QFile>

namespace {

// One sample at a point (0 probes); the sample is taken off the sampler again. False without one.
bool spineSampleAt(NsSampler* sampler, const MeasureInputs& in, const NsPoint3f& at, NsPoint3f* centre,
                   float* threshold, float* radius, NsError* error)
{
    bool is2d = false;
    float scalar = 1.0f;
    int32_t minWindow = 0;
    ns_grafting_read_params(QFile::encodeName(in.paramsPath).constData(), &is2d, &scalar, &minWindow);
    float length = 0;
    int32_t valid = 0;
    *error = ns_sampler_run(sampler, in.volume, &at, &at, 0, in.voxelInfo, in.averageIntensity, &in.jitter,
                            is2d ? 1 : 0, scalar, minWindow, in.useFixedThreshold, in.fixedThreshold, radius, &length,
                            &valid);
    if (ns_error_is_failure(*error) || !valid)
        return false;
    const nssamplertype last = ns_sampler_last(sampler);
    if (centre)
        ns_sample_get_center(last, centre);
    *threshold = ns_sample_get_threshold(last);
    ns_sampler_remove(sampler, last);
    return true;
}

} // namespace

SpineMeasurer spineLayerMeasurer(const NsSettings* settings, const NsImage* volume, uint32_t interpType,
                                 uint32_t kernelType)
{
    if (!settings || !volume)
        return {};
    return [=](NsModel* model, NsSpinePos spine, const NsPoint3f& base, float threshold, bool* remove) {
        int32_t flag = 0;
        const NsVector3f from{base.x, base.y, base.z};
        const NsError e = ns_model_spines_measure_manual(model, settings, volume, interpType, kernelType, &**spine, &from,
                                                         &flag, threshold);
        *remove = flag != 0;
        return e;
    };
}

NsError spineCreate(NsModel* model, NsSampler* sampler, const MeasureInputs& in, const NsPoint3f& centre,
                    const NsPoint3f& base, const SpineMeasurer& measure, bool* created)
{
    if (created)
        *created = false;
    ns_println("NEW SPINE WILL BE CENTERED AT %.2f,%.2f,%.2f", double(centre.x), double(centre.y), double(centre.z));
    ns_println("jitter=%d,%d,%d", in.jitter.x, in.jitter.y, in.jitter.z);
    NsPoint3f c{};
    float threshold = 0, radius = 0;
    NsError e = 0;
    if (!spineSampleAt(sampler, in, centre, &c, &threshold, &radius, &e)) {
        if (ns_error_is_failure(e))
            ns_println("not enough memory to create spine");
        return e;
    }
    ns_println("ok to create a spine since a sample was found.");
    ns_println("NEW SPINE WILL BE CENTERED AT %.2f,%.2f,%.2f", double(c.x), double(c.y), double(c.z));
    // Sampled again at the refined centre: its radius and threshold are the spine's.
    float again = 0;
    if (spineSampleAt(sampler, in, c, nullptr, &again, &radius, &e))
        threshold = again;
    else if (ns_error_is_failure(e))
        return e;
    NsSpinePos spine;
    if (const NsError added = ns_model_add_spine(model, &spine); ns_error_is_failure(added)) {
        ns_println("not enough memory to create spine");
        return added;
    }
    ns_spine_set_position(spine, c.x, c.y, c.z);
    ns_spine_set_is_auto(spine, 0);
    const NsPoint3d cd{double(c.x), double(c.y), double(c.z)};
    NsAABBox3d bounds;
    ns_model_cube_from_center(&cd, 0.15, &bounds);
    ns_spine_set_bounds(spine, &bounds);
    ns_spine_set_head_diameter(spine, 2.0 * double(radius));
    ns_model_select_all_spines(model, 0);
    ns_spine_set_is_selected(spine, 1);
    bool remove = false;
    if (measure && !ns_error_is_failure(measure(model, spine, base, threshold, &remove)) && remove) {
        ns_println("Removing spine...");
        ns_model_remove_spine(model, spine);
        return 0;
    }
    if (created)
        *created = true;
    return 0;
}

std::vector<std::pair<int32_t, QString>> spineMenuItems()
{
    std::vector<std::pair<int32_t, QString>> items;
    if (const NsSpinesClassifier* c = ns_spines_classifier_current()) {
        for (const NsSpinesClass& k : c->classes)
            items.emplace_back(72840 + k.value, QString::fromStdString(k.name));
    } else {
        const char* names[] = {"Stubby", "Thin", "Mushroom", "Other"};
        for (int i = 0; i < 4; ++i)
            items.emplace_back(72840 + i, QString::fromLatin1(names[i]));
    }
    items.emplace_back(72839, QStringLiteral("Delete"));
    items.emplace_back(72838, QStringLiteral("Add to Classifier"));
    return items;
}

bool spineCommand(NsModel* model, int32_t tag, const std::function<void()>& addToClassifier)
{
    if (!model)
        return false;
    if (const NsSpinesClassifier* c = ns_spines_classifier_current()) {
        const NsSpinesClassPos k = ns_spines_classifier_find_class_by_value(c, tag - 72840);
        if (k != c->classes.end()) {
            ns_model_set_selected_spines_type(model, uint32_t(k->value));
            return true;
        }
        if (tag == 72839) {
            ns_model_remove_selected_spines(model);
            return true;
        }
        if (tag == 72838 && addToClassifier)
            addToClassifier();
        return false;
    }
    if (tag == 72839) {
        ns_model_remove_selected_spines(model);
        return true;
    }
    if (tag >= 72840 && tag <= 72843) {
        ns_model_set_selected_spines_type(model, uint32_t(tag - 72840 + 1));
        return true;
    }
    return false;
}
