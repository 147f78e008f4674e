#pragma once
// NsOctree: a small octree over objects of any kind, whose box test (supplied by the caller) says
// whether an object touches a box. An object sits in every leaf it touches; a leaf holding more
// than max objects splits, unless it is at max depth or narrower than min size.

#include "lib/QvNeuron/ns/src/std/nserror.h"
#include "lib/QvNeuron/ns/src/std/nsgeometry.h"
#include "lib/QvNeuron/ns/src/std/nslist.h"

#include <cstdint>

using NsOctreeBoxFunc = bool (*)(const void* object, const NsAABBox3d* box);

struct NsOctreeNode {
    NsVector objects;            // filled only in leaves
    NsAABBox3d box;
    bool has_min_threshold;      // the leaf's smallest threshold of its objects, once computed
    float min_threshold;
    NsOctreeNode* children[8];   // all null in a leaf
};

struct NsOctree {
    NsOctreeNode* root;
    NsAABBox3d box;
    uint64_t count;
    uint64_t max_objects;
    uint64_t max_depth;
    uint64_t capacity;
    double min_size;
    NsOctreeBoxFunc func;
};

void ns_octree_construct(NsOctree* octree);
void ns_octree_destruct(NsOctree* octree);
// Frees every node; the count is 0, parameters and box stay.
void ns_octree_clear(NsOctree* octree);
void ns_octree_set_box(NsOctree* octree, const NsAABBox3d* box);
void ns_octree_set_max_objects(NsOctree* octree, uint64_t n);
void ns_octree_set_max_depth(NsOctree* octree, uint64_t n);
void ns_octree_set_capacity(NsOctree* octree, uint64_t n);
void ns_octree_set_min_size(NsOctree* octree, double size);
void ns_octree_set_func(NsOctree* octree, NsOctreeBoxFunc func);
NsOctreeBoxFunc ns_octree_get_func(const NsOctree* octree);
// 0 or 49 (the octree keeps what it had); added (may be null) says whether a leaf took it.
NsError ns_octree_add(NsOctree* octree, void* object, bool* added);
// Appends to `leaves` (node pointers) every leaf whose box passes the test with the query.
NsError ns_octree_intersect(const NsOctree* octree, const void* query, NsVector* leaves);
// Every leaf in tree order.
void ns_octree_visit_leaves(const NsOctree* octree, void (*visit)(NsOctreeNode* leaf, void* user), void* user);
inline bool ns_octree_node_is_leaf(const NsOctreeNode* node) { return node->children[0] == nullptr; }
