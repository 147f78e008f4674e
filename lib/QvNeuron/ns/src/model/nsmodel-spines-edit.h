#pragma once
// The merge selection: for every detached spine, the nearest attached spine without a neck whose
// tip lies near the detached one's base, inside a band around its axis, is selected.

#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"

// 1 when the file's group "spines" holds "merge_value" and "merge_power" (stored), else 0.
int ns_model_spines_read_merge_constants(NsSpines* spines, const char* config_file);
// (29, 2) without the constants, the selection untouched.
NsError ns_model_spines_merge(NsModel* model, const char* config_file);
