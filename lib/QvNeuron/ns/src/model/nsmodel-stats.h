#pragma once
// Morphometry by branch order: the trees leaving each soma cut into branches (maximal runs of
// edges of one order label), each with its order, length and mean diameter, grouped by connected
// component, and written as a table of counts, means and deviations per order followed by the
// list of branches. Built, written and destructed in that order.

#include "lib/QvNeuron/ns/src/model/nsmodel.h"

#include <vector>

struct NsModelStatsBranch {
    uint64_t order;
    float length;          // edge lengths, plus the tip's radius for a branch ending at a tip
    float mean_diameter;   // over the branch's vertices, its start and origins excluded
};

struct NsModelStats {
    std::vector<std::vector<NsModelStatsBranch>> lists;   // by component number
};

NsError ns_model_stats_construct(NsModelStats* stats, NsModel* model);
NsError ns_model_stats_write(const NsModelStats* stats, const char* file_name);
void ns_model_stats_destruct(NsModelStats* stats);
