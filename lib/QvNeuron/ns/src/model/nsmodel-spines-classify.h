#pragma once
// Spine classification: the shape decision from a spine's layer profile, the type by the
// settings' thresholds or by the current classifier's network over seven spine features, and the
// training samples taken from hand-labelled spines.

#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nssettings.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"

struct NsSpineLayerEntry {
    double height;         // from the tip
    double extent;         // width of the layer's voxel box
    double diameter;
    double count_share;
    double spread_share;
    uint64_t voxel_count;
};

struct NsSpineShape {
    uint32_t shape_type;
    uint32_t shape_layer;
    int32_t has_neck;
    double head_diameter;
    uint32_t head_layer;
    double neck_diameter;
    uint32_t neck_layer;
    double length_ratio, length, width;
};

// The process-wide constants of the shape decision and the threshold classification.
struct NsSpineClassConstants {
    double neck_ratio = 1.1, thin_ratio = 2.5, mushroom_size = 0.35, elim_height = 0.2;
    double invalid_ratio = 0, max_count_ratio = 1, max_spread_ratio = 1;
};
NsSpineClassConstants* ns_spine_class_constants();

void ns_spine_decide_shape(const NsSpineLayerEntry* entries, uint64_t n, NsSpineShape* result);
// 1 for |angle| <= 45, 2 for 45 < |angle| <= 90, else 0.
int ns_spine_angle_class(double angle);
void ns_model_spines_classify_by_thresholds(NsModel* model, const NsSettings* settings);
// The seven features: head and neck diameter, +-1 for a neck, max DTS, length, width, angle.
void ns_spine_features(const NsSpine& spine, float features[7]);
NsError ns_model_spines_classify(NsModel* model, NsSpinesClassifier* classifier, NsProgress* progress);
NsError ns_model_spines_add_training_samples(NsModel* model, NsSpinesClassifier* classifier);
