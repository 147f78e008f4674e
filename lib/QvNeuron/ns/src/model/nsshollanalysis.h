#pragma once
// Sholl analysis: concentric shells around the model's first origin, each with the dendrite
// length, volume and lateral surface inside it, its branch points and its spines. The dendrite
// stage visits, for each edge, only the shells the edge reaches, adding to each shell in the same
// edge order as a shell-by-shell walk would, so the sums are the same.
//
// Vertex Sholl distances are left in each vertex's saved_function word as the bits of a float.

#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/std/nsthread.h"

#include <vector>

// More shells than this (a tiny delta over a wide range) are refused with (28, 2).
constexpr uint64_t NS_SHOLL_MAX_ANNULI = 1000000;

struct NsShollAnnulus {
    uint64_t index = 0;
    float start_radius = 0;   // included
    float end_radius = 0;     // excluded
    int32_t spine_count = 0;
    int32_t type_counts[5] = {0, 0, 0, 0, 0};   // invalid, stubby, thin, mushroom, other
    std::vector<int32_t> class_counts;           // one per classifier class, when there is one
    double dendrite_volume = 0;
    double dendrite_surface_area = 0;
    double dendrite_length = 0;
    int32_t branch_points = 0;
};

struct NsSpinesClassifier;

struct NsShollAnalysis {
    std::vector<NsShollAnnulus> annuli;
    NsSpinesClassifier* classifier = nullptr;   // current when the run made the annuli
    NsModel* model = nullptr;
    float center[3] = {0, 0, 0};
    float min_radius = 0, max_radius = 0, radius_delta = 0;
    uint64_t annulus_count = 0;
    NsProgress* progress = nullptr;
};

void ns_sholl_analysis_construct(NsShollAnalysis* sholl);
void ns_sholl_analysis_destruct(NsShollAnalysis* sholl);
NsError ns_sholl_analysis_run(NsShollAnalysis* sholl, NsModel* model, NsProgress* progress, float min_radius,
                              float max_radius, float radius_delta);
// Appends the table of the last run to the Log window (the library's print output).
NsError ns_sholl_analysis_write(const NsShollAnalysis* sholl);
uint64_t ns_sholl_analysis_num_annuli(const NsShollAnalysis* sholl);
const float* ns_sholl_analysis_center(const NsShollAnalysis* sholl);
