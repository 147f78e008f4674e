#include "lib/QvNeuron/ns/src/model/nsspines-default-classifier.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"

#include <cmath>

namespace {

// A generator of its own (not the C library's, nor a standard distribution, whose sequences
// differ between libraries): the file must come out the same wherever it is built.
double defaultSpineUniform(uint64_t* s)
{
    *s = *s * 6364136223846793005ull + 1442695040888963407ull;
    return double(*s >> 11) * (1.0 / 9007199254740992.0);
}

double defaultSpineBetween(uint64_t* s, double lo, double hi) { return lo + (hi - lo) * defaultSpineUniform(s); }

// Values written with few decimals, so the text of the file is the same on every platform.
float defaultSpineRounded(double v) { return float(std::round(v * 1000.0) / 1000.0); }

} // namespace

NsDefaultSpineSample ns_default_spine_sample(uint64_t* seed)
{
    // The three shapes drawn in turn, each spread around its typical size (micrometres).
    const int shape = int(defaultSpineUniform(seed) * 3.0) % 3;
    double head, neck, length;
    switch (shape) {
    case 0:   // stubby: wide, short, no neck
        head = defaultSpineBetween(seed, 0.25, 0.8);
        neck = defaultSpineUniform(seed) < 0.5 ? 0.0 : head * defaultSpineBetween(seed, 0.92, 1.05);
        length = head * defaultSpineBetween(seed, 0.6, 2.2);
        break;
    case 1:   // thin: long, a small head on a narrow neck or none
        head = defaultSpineBetween(seed, 0.12, 0.32);
        neck = defaultSpineUniform(seed) < 0.5 ? 0.0 : head * defaultSpineBetween(seed, 0.45, 0.85);
        length = head * defaultSpineBetween(seed, 2.9, 7.0);
        break;
    default:   // mushroom: a large head on a narrow neck
        head = defaultSpineBetween(seed, 0.4, 1.0);
        neck = head * defaultSpineBetween(seed, 0.3, 0.75);
        length = head * defaultSpineBetween(seed, 1.0, 3.0);
        break;
    }
    const double width = neck > 0 ? neck : head;
    NsDefaultSpineSample out{};
    out.features[0] = defaultSpineRounded(head);
    out.features[1] = defaultSpineRounded(neck);
    out.features[4] = defaultSpineRounded(length);
    out.features[5] = defaultSpineRounded(width);
    out.features[3] = defaultSpineRounded(head / 2);
    out.features[6] = defaultSpineRounded(defaultSpineBetween(seed, -90, 90));
    // The ratio rule, on the values as written (the defaults of the tracing settings).
    const double h = out.features[0], n = out.features[1], w = out.features[5], l = out.features[4];
    const bool hasNeck = n != 0 && h / n >= 1.1;
    out.features[2] = hasNeck ? 1.0f : -1.0f;
    if (hasNeck)
        out.type = h >= 0.35 ? NS_SPINE_MUSHROOM : NS_SPINE_THIN;
    else
        out.type = (w != 0 ? l / w : 0) >= 2.5 ? NS_SPINE_THIN : NS_SPINE_STUBBY;
    return out;
}

NsError ns_spines_default_classifier_build(NsSpinesClassifier** out, uint64_t seed, uint64_t count)
{
    NsError e = ns_spines_classifier_new_from_classes(out, "Orientation_Classifier", "stubby,thin,mushroom");
    if (ns_error_is_failure(e))
        return e;
    for (uint64_t i = 0; i < count; ++i) {
        const NsDefaultSpineSample s = ns_default_spine_sample(&seed);
        float wanted[3] = {0, 0, 0};
        wanted[s.type - 1] = 1;
        if (ns_error_is_failure(e = ns_spines_classifier_add_sample(*out, s.features, 7, wanted, 3))) {
            ns_spines_classifier_delete(out);
            return e;
        }
    }
    return 0;
}
