// Spine classification: the shape decision, the threshold classes, angle classes, and the
// classifier's network over hand-labelled spines.

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-classify.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"

#include <gtest/gtest.h>

#include <vector>

TEST(SpineClassify, thresholdClassesByNeckHeadAndLength)
{
    NsModel m;
    NsSettings settings;
    ns_settings_init(&settings);
    NsPrintCapture log;
    struct Case {
        double head, neck, ratio;
        uint32_t type;
        int32_t neck_found;
    } cases[] = {
        {0.5, 0.4, 1, NS_SPINE_MUSHROOM, 1},
        {0.3, 0.25, 1, NS_SPINE_THIN, 1},
        {0.3, 0.4, 2.5, NS_SPINE_THIN, 0},
        {0.3, 0.4, 2.4, NS_SPINE_STUBBY, 0},
        {0.5, -1, 1, NS_SPINE_STUBBY, 0},   // no neck measured
    };
    for (const Case& c : cases) {
        NsSpinePos s;
        ASSERT_EQ(ns_model_add_spine(&m, &s), 0u);
        (*s)->is_auto = 1;
        (*s)->head_diameter = c.head;
        (*s)->neck_diameter = c.neck;
        (*s)->length_ratio = c.ratio;
    }
    NsSpinePos manual;
    ASSERT_EQ(ns_model_add_spine(&m, &manual), 0u);
    ns_model_spines_classify_by_thresholds(&m, &settings);
    auto s = ns_model_begin_spines(&m);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ((*s)->type, c.type);
        EXPECT_EQ((*s)->has_neck, c.neck_found);
        ++s;
    }
    EXPECT_EQ((*manual)->type, uint32_t(NS_SPINE_OTHER));
    EXPECT_EQ(ns_spine_angle_class(-45), 1);
    EXPECT_EQ(ns_spine_angle_class(90), 2);
    EXPECT_EQ(ns_spine_angle_class(1000), 0);
}

// A spine read from a spine table with a neck diameter of 0 under its head has the narrowest of
// necks: mushroom or thin by its head, not stubby or thin by its length. A neck of 0 counted as no
// neck.
TEST(SpineClassify, RegressionANeckOfDiameterZeroIsANeck)
{
    NsModel m;
    NsSettings settings;
    ns_settings_init(&settings);
    NsPrintCapture log;
    struct Case {
        double head;
        uint32_t type;
    } cases[] = {
        {0.5, NS_SPINE_MUSHROOM},
        {0.3, NS_SPINE_THIN},
    };
    for (const Case& c : cases) {
        NsSpinePos s;
        ASSERT_EQ(ns_model_add_spine(&m, &s), 0u);
        (*s)->is_auto = 1;
        (*s)->head_diameter = c.head;
        (*s)->neck_diameter = 0;
        (*s)->length_ratio = 1;
    }
    ns_model_spines_classify_by_thresholds(&m, &settings);
    auto s = ns_model_begin_spines(&m);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ((*s)->type, c.type);
        EXPECT_EQ((*s)->shape_type, c.type);
        EXPECT_EQ((*s)->has_neck, 1);
        ++s;
    }
}

TEST(SpineClassify, shapeFromTheLayerProfile)
{
    NsSpineShape r;
    const NsSpineLayerEntry one[1] = {{1, 1, 1, 0, 0, 5}};
    ns_spine_decide_shape(one, 1, &r);
    EXPECT_EQ(r.shape_type, 0u);
    // Tip to base: a wide head, a thin neck, then the base layer with no voxels.
    const NsSpineLayerEntry prof[4] = {{0.3, 0.2, 0.6, 0.1, 0.1, 10}, {0.6, 0.2, 0.5, 0.1, 0.1, 8},
                                       {0.9, 0.2, 0.2, 0.1, 0.1, 4}, {1.2, 0.2, 0.3, 0.1, 0.1, 0}};
    ns_spine_decide_shape(prof, 4, &r);
    EXPECT_EQ(r.shape_type, 4u);
    EXPECT_EQ(r.shape_layer, 3u);
    EXPECT_EQ(r.head_layer, 0u);
    EXPECT_EQ(r.neck_layer, 2u);
    EXPECT_EQ(r.has_neck, 1);
    EXPECT_DOUBLE_EQ(r.length, 1.2);
    EXPECT_DOUBLE_EQ(r.length_ratio, 1.2 / 0.3);
}

// The layer walk, the elimination and the head/neck search, each case worked out by hand from
// the profile. The constants are process-wide: the test sets its own and puts them back.
TEST(SpineClassify, layerWalkEliminationAndHeadNeckPairs)
{
    NsSpineClassConstants& k = *ns_spine_class_constants();
    const NsSpineClassConstants saved = k;
    k.invalid_ratio = 1;
    k.max_count_ratio = 0.5;
    k.max_spread_ratio = 0.5;
    k.elim_height = 0.2;
    k.neck_ratio = 1.1;
    struct Case {
        const char* what;
        std::vector<NsSpineLayerEntry> layers;   // height, extent, diameter, count, spread, voxels
        uint32_t type, layer;
        int32_t neck;
        double head, neckDiameter;
        uint32_t headLayer, neckLayer;
        double length, width;
    };
    const Case cases[] = {
        {"the last layer has voxels: the walk takes the first layer below it that passes",
         {{0.3, 0.2, 0.6, 0.1, 0.1, 10}, {0.6, 0.2, 0.5, 0.1, 0.1, 8}, {0.9, 0.3, 0.3, 0.1, 0.1, 4},
          {1.2, 0.3, 0.3, 0.1, 0.1, 5}},
         4, 2, 1, 0.6, 0.3, 0, 2, 0.9, 0.3},
        {"a count share above its limit passes the layer over",
         {{0.3, 0.2, 0.6, 0.1, 0.1, 10}, {0.6, 0.2, 0.5, 0.1, 0.1, 8}, {0.9, 0.3, 0.3, 0.6, 0.1, 4},
          {1.2, 0.3, 0.3, 0.1, 0.1, 5}},
         4, 1, 1, 0.6, 0.5, 0, 1, 0.6, 0.5},
        {"no layer down to the second passes: the first is taken untested",
         {{0.3, 0.2, 0.6, 0.9, 0.9, 10}, {0.2, 0.2, 0.5, 0.1, 0.1, 8}, {0.9, 0.3, 0.3, 0.1, 0.6, 4},
          {1.2, 0.3, 0.3, 0.1, 0.1, 5}},
         4, 0, 0, 0.6, 0.6, 0, 0, 0.3, 0.6},
        {"two layers: the first is taken",
         {{0.3, 0.2, 0.6, 0.9, 0.9, 10}, {1.2, 0.3, 0.3, 0.1, 0.1, 5}},
         4, 0, 0, 0.6, 0.6, 0, 0, 0.3, 0.6},
        {"a layer below the elimination height is no spine",
         {{0.15, 0.1, 0.6, 0.1, 0.1, 10}, {0.18, 0.1, 0.5, 0.1, 0.1, 0}},
         0, 1, 0, -1, -1, 0, 0, 0, 0},
        {"a height over extent of exactly the invalid ratio is no spine",
         {{0.5, 0.2, 0.6, 0.1, 0.1, 10}, {1.0, 1.0, 0.5, 0.1, 0.1, 0}},
         0, 1, 0, -1, -1, 0, 0, 0, 0},
        {"an equal ratio later does not replace the first pair",
         {{0.4, 0.2, 0.4, 0.1, 0.1, 10}, {0.6, 0.2, 0.2, 0.1, 0.1, 8}, {0.9, 0.2, 0.4, 0.1, 0.1, 4},
          {1.2, 0.3, 0.2, 0.1, 0.1, 0}},
         4, 3, 1, 0.4, 0.2, 0, 3, 1.2, 0.2},
        {"the widest head over the narrowest neck wins wherever it lies",
         {{0.4, 0.2, 0.2, 0.1, 0.1, 10}, {0.6, 0.2, 0.5, 0.1, 0.1, 8}, {0.9, 0.2, 0.25, 0.1, 0.1, 0}},
         4, 2, 1, 0.5, 0.25, 1, 2, 0.9, 0.25},
        {"a head not wide enough over its neck has no neck",
         {{0.4, 0.2, 0.3, 0.1, 0.1, 10}, {0.6, 0.2, 0.29, 0.1, 0.1, 8}, {0.9, 0.2, 0.28, 0.1, 0.1, 0}},
         4, 2, 0, 0.3, 0.28, 0, 2, 0.9, 0.28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NsSpineShape r;
        ns_spine_decide_shape(c.layers.data(), c.layers.size(), &r);
        EXPECT_EQ(r.shape_type, c.type);
        EXPECT_EQ(r.shape_layer, c.layer);
        EXPECT_EQ(r.has_neck, c.neck);
        EXPECT_DOUBLE_EQ(r.head_diameter, c.head);
        EXPECT_DOUBLE_EQ(r.neck_diameter, c.neckDiameter);
        if (c.type != 0) {
            EXPECT_EQ(r.head_layer, c.headLayer);
            EXPECT_EQ(r.neck_layer, c.neckLayer);
        }
        EXPECT_DOUBLE_EQ(r.length, c.length);
        EXPECT_DOUBLE_EQ(r.width, c.width);
        EXPECT_DOUBLE_EQ(r.length_ratio, c.width != 0 ? c.length / c.width : 0);
    }
    k = saved;
}

TEST(SpineClassify, theNetworkLearnsFromSelectedSpinesAndTypesOnlyAutomaticOnes)
{
    ASSERT_EQ(ns_library_init(), 0u);
    NsSpinesClassifier* sc = nullptr;
    ASSERT_EQ(ns_spines_classifier_new_from_classes(&sc, "c", "Small, Large"), 0u);
    sc->method = NS_SPINES_CLASSIFIER_BULK;
    NsModel m;
    NsPrintCapture log;
    for (int i = 0; i < 20; ++i) {
        NsSpinePos s;
        ASSERT_EQ(ns_model_add_spine(&m, &s), 0u);
        const bool large = i % 2;
        (*s)->is_auto = 1;
        (*s)->is_selected = 1;
        (*s)->head_diameter = large ? 0.9 + 0.01 * i : 0.2 + 0.01 * i;
        (*s)->neck_diameter = large ? 0.5 : 0.1;
        (*s)->has_neck = large;
        (*s)->max_dts = large ? 1.0f : 0.2f;
        (*s)->length = (*s)->width = large ? 1.0 : 0.3;
        (*s)->xyplane_angle = 0;
        (*s)->type = large ? 2 : 1;
    }
    ASSERT_EQ(ns_model_spines_add_training_samples(&m, sc), 0u);
    EXPECT_EQ(ns_spines_classifier_num_samples(sc), 20u);
    for (auto s = ns_model_begin_spines(&m); s != ns_model_end_spines(&m); ++s)
        (*s)->type = 0;
    NsSpinePos manual;
    ASSERT_EQ(ns_model_add_spine(&m, &manual), 0u);
    ASSERT_EQ(ns_model_spines_classify(&m, sc, nullptr), 0u);
    int right = 0;
    for (auto s = ns_model_begin_spines(&m); s != ns_model_end_spines(&m); ++s)
        if ((*s)->is_auto)
            right += (*s)->type == ((*s)->has_neck ? 2u : 1u) ? 1 : 0;
    EXPECT_EQ(right, 20);
    EXPECT_EQ((*manual)->type, uint32_t(NS_SPINE_OTHER));
    ns_spines_classifier_delete(&sc);
}
