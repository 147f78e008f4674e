#pragma once
// Spines and the dendrites they sit on: the distance to surface of a point to an edge's frustum,
// the nearest edge of a spine through the model's edge octree, the spines' attachment points,
// their selection by selected vertices, and their SWC node, offset and soma distance.

#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nssettings.h"
#include "lib/QvNeuron/ns/src/std/nsthread.h"

// DTS of the point to the edge (closest point on the axis, radius there, the end vertex when the
// closest point is one; 3.4028235e38 when the point belongs to another edge of that vertex).
float ns_spine_edge_dts(const NsSpines* spines, const NsVector3f* point, const NsModelEdgeLink* edge, NsVector3f* closest,
                        float* threshold, float* contrast, const NsModelVertex** end_vertex, float* radius);
bool ns_spines_octree_edge_test(const void* edge, const NsAABBox3d* box);
bool ns_spines_octree_point_test(const void* point, const NsAABBox3d* box);
// The point test widens each leaf by half this voxel size.
void ns_spines_set_point_test_voxel(const NsVector3f* voxel_size);
// The nearest edge of the spine's position among the octree leaves around it; edge null when
// there is none. Sets the spine's branch order.
NsError ns_model_spines_find_edge(NsSpines* spines, NsSpine* spine, NsVector* leaves, const NsModelVertex** end_vertex,
                                  const NsModelEdgeLink** edge, NsVector3f* closest);
NsError ns_model_spines_recompute_attachments(NsModel* model, const NsSettings* settings, NsProgress* progress);
NsError ns_model_spines_select_on_selected_vertices(NsModel* model, const NsSettings* settings, NsProgress* progress);
NsError ns_model_spines_set_swc_positions(NsModel* model, const NsSettings* settings, bool with_soma_distance,
                                          NsProgress* progress);
