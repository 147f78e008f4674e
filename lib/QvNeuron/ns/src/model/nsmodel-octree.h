#pragma once
// The model's octrees over edges and vertices, and the boxes, frusta and line tests that express
// regions around the model.

#include "lib/QvNeuron/ns/src/image/nsvoxel.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/model/nsoctree.h"
#include "lib/QvNeuron/ns/src/std/nsgeometry.h"
#include "lib/QvNeuron/ns/src/std/nsthread.h"

enum : int { NS_MODEL_EDGE_OCTREE = 0, NS_MODEL_VERTEX_OCTREE = 1 };

// Edge objects are NsModelEdgeLink*, vertex objects NsModelVertex*.
bool ns_model_edge_touches_box(const void* edge, const NsAABBox3d* box);
bool ns_model_vertex_touches_box(const void* vertex, const NsAABBox3d* box);

// Over the model's bounding cube grown by the margin; nothing without vertices.
NsError ns_model_build_edge_octree(NsModel* model, uint64_t max_objects, uint64_t max_depth, uint64_t capacity,
                                   NsOctreeBoxFunc func, NsProgress* progress, double margin, double min_size);
NsError ns_model_build_edge_octree_in_box(NsModel* model, const NsAABBox3d* box, uint64_t max_objects, uint64_t max_depth,
                                          uint64_t capacity, NsModelEdgeFilter filter, NsProgress* progress);
NsError ns_model_build_vertex_octree_in_box(NsModel* model, const NsAABBox3d* box, uint64_t max_objects,
                                            uint64_t max_depth, uint64_t capacity, NsModelVertexFilter filter,
                                            NsProgress* progress);
// The chosen octree's leaves whose box passes `func` with the query, func standing in for the
// octree's own test during the call.
NsError ns_model_octree_intersect(NsModel* model, int which, const void* query, NsOctreeBoxFunc func, NsVector* leaves);
// set_colour(user, 1, 0, 0) for a leaf holding objects, (0, 0, 0.1) for an empty one; then draw.
void ns_model_octree_draw_leaves(NsModel* model, int which, void (*set_colour)(void* user, float r, float g, float b),
                                 void (*draw_leaf)(const NsOctreeNode* leaf, void* user), void* user);

// The cube around all vertex spheres, keeping their box's centre; unchanged without vertices.
void ns_model_bounding_cube(const NsModel* model, NsAABBox3d* box);
void ns_model_box_from_corners(const NsPoint3f* min, const NsPoint3f* max, NsAABBox3d* box);
void ns_model_box_from_voxels(const NsPoint3s* c1, const NsPoint3s* c2, const NsVector3f* voxel_size, NsAABBox3d* box);
// Two view points of a slice view; along the viewing axis (z for view 0, x for 1, y for 2) the
// box spans +-1.7014117e38.
void ns_model_box_from_drag(const NsPoint2s* a, const NsPoint2s* b, const NsVoxelInfo* info, int axis,
                            const NsPoint2s* corner, float zoom, NsAABBox3d* box);
void ns_model_box_from_center(const NsPoint3f* centre, const NsVector3f* half, NsAABBox3d* box);
void ns_model_cube_from_center(const NsPoint3d* centre, double half, NsAABBox3d* box);
void ns_box_grow(NsPoint3f* min, NsPoint3f* max, const NsPoint3f* point, float radius);
void ns_model_edge_to_frustum(const NsModelEdgeLink* edge, NsConicalFrustumd* frustum);

struct NsLine3d {
    NsPoint3d P1, P2;
};
// The point on each line closest to the other (a's first). Parallel or degenerate lines have no
// such pair: false, and the segment is left alone.
bool ns_lines_closest_points(const NsLine3d* a, const NsLine3d* b, NsLine3d* segment);
