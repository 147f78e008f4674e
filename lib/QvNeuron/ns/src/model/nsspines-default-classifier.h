#pragma once
// The tracer's default spine classifier, "Orientation_Classifier.nssc", built reproducibly: its
// three classes are the ones the ratio rule of the threshold classification gives (stubby, thin,
// mushroom, with the default neck ratio 1.1, thin ratio 2.5 and mushroom size 0.35), its samples
// synthetic spines labelled by that rule. The shipped file is what this writes; the script
// scripts/make-default-classifier.sh writes it again.

#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"

#include <cstdint>

// One synthetic spine's features (ns_spine_features order: head and neck diameter, neck flag,
// largest distance to the surface, length, width, angle in the xy plane) and its class by the
// ratio rule, from the generator state `seed` (advanced).
struct NsDefaultSpineSample {
    float features[7];
    int32_t type;   // NS_SPINE_STUBBY, NS_SPINE_THIN or NS_SPINE_MUSHROOM
};
NsDefaultSpineSample ns_default_spine_sample(uint64_t* seed);

// The classes and `count` samples from `seed` into a new classifier named
// "Orientation_Classifier". The caller deletes it (ns_spines_classifier_delete).
NsError ns_spines_default_classifier_build(NsSpinesClassifier** out, uint64_t seed, uint64_t count);

// The seed and sample count of the shipped file.
constexpr uint64_t kNsDefaultClassifierSeed = 29215, kNsDefaultClassifierSamples = 900;
