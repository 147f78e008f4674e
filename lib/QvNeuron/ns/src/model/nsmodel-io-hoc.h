#pragma once
// HOC files for the NEURON simulator: one soma section per origin, one dendrite section per model
// section with its 3-D points, the connect statements of the tree, and per origin a procedure
// that fills SectionLists by tree function. The model is sectioned depth-first for the writing
// and its previous sectioning is restored afterwards.

#include "lib/QvNeuron/ns/src/image/nsvoxel.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"

enum : uint64_t { NS_HOC_ACCESS_SOMAS = 2 };

NsError ns_model_write_hoc(NsModel* model, const NsVoxelInfo* voxel_info, const char* file_name, uint64_t flags,
                           const char* soma_name, const char* dend_name, const char* mixed_name, const char* unknown_name,
                           const char* soma_list_name, const char* basal_name, const char* apical_name,
                           const char* axon_name);
