#include "lib/QvNeuron/ns/src/model/nsoctree.h"

#include <new>
#include <vector>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsoctree"

namespace {

NsOctreeNode* newNode(const NsAABBox3d& box, uint64_t capacity)
{
    auto* node = new (std::nothrow) NsOctreeNode{};
    if (!node)
        return nullptr;
    if (ns_error_is_failure(ns_vector_construct(&node->objects, capacity, nullptr))) {
        delete node;
        return nullptr;
    }
    node->box = box;
    return node;
}

void freeNodes(NsOctreeNode* root)
{
    std::vector<NsOctreeNode*> stack;
    if (root)
        stack.push_back(root);
    while (!stack.empty()) {
        NsOctreeNode* n = stack.back();
        stack.pop_back();
        for (NsOctreeNode* c : n->children)
            if (c)
                stack.push_back(c);
        ns_vector_destruct(&n->objects);
        delete n;
    }
}

// The eight octants of a box (corner of least x, largest y and z; sizes along +x, -y, -z).
void octants(const NsAABBox3d& b, NsAABBox3d out[8])
{
    const double w = b.width / 2, h = b.height / 2, l = b.length / 2;
    for (int i = 0; i < 8; ++i)
        ns_aabbox3d_set(&out[i], b.O.x + ((i & 1) ? w : 0), b.O.y - ((i & 2) ? h : 0), b.O.z - ((i & 4) ? l : 0), w, h, l);
}

struct Pending {
    NsOctreeNode* node;
    uint64_t depth;
};

// Adds one object below node; leaves that take it set *taken.
NsError addAt(NsOctree* o, NsOctreeNode* start, uint64_t startDepth, void* object, bool* taken)
{
    std::vector<Pending> stack{{start, startDepth}};
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        NsOctreeNode* n = p.node;
        if (!o->func(object, &n->box))
            continue;
        if (!ns_octree_node_is_leaf(n)) {
            for (int i = 7; i >= 0; --i)
                stack.push_back(Pending{n->children[i], p.depth + 1});
            continue;
        }
        NsError e = ns_vector_push_back(&n->objects, object);
        if (ns_error_is_failure(e))
            return e;
        *taken = true;
        if (ns_vector_size(&n->objects) <= o->max_objects || p.depth >= o->max_depth || n->box.width < o->min_size)
            continue;
        NsAABBox3d parts[8];
        octants(n->box, parts);
        for (int i = 0; i < 8; ++i) {
            n->children[i] = newNode(parts[i], o->capacity);
            if (!n->children[i]) {
                for (int j = 0; j < i; ++j) {
                    freeNodes(n->children[j]);
                    n->children[j] = nullptr;
                }
                return ns_error_nomem();
            }
        }
        const uint64_t held = ns_vector_size(&n->objects);
        for (uint64_t k = 0; k < held; ++k) {
            bool ignored = false;
            for (NsOctreeNode* c : n->children)
                if (ns_error_is_failure(e = addAt(o, c, p.depth + 1, ns_vector_at(&n->objects, k), &ignored)))
                    return e;
        }
        ns_vector_clear(&n->objects);
    }
    return 0;
}

} // namespace

void ns_octree_construct(NsOctree* octree)
{
    *octree = NsOctree{};
    octree->max_objects = 16;
    octree->max_depth = 8;
    octree->capacity = 16;
}

void ns_octree_destruct(NsOctree* octree) { ns_octree_clear(octree); }

void ns_octree_clear(NsOctree* octree)
{
    freeNodes(octree->root);
    octree->root = nullptr;
    octree->count = 0;
}

void ns_octree_set_box(NsOctree* octree, const NsAABBox3d* box) { octree->box = *box; }
void ns_octree_set_max_objects(NsOctree* octree, uint64_t n) { octree->max_objects = n; }
void ns_octree_set_max_depth(NsOctree* octree, uint64_t n) { octree->max_depth = n; }
void ns_octree_set_capacity(NsOctree* octree, uint64_t n) { octree->capacity = n; }
void ns_octree_set_min_size(NsOctree* octree, double size) { octree->min_size = size; }
void ns_octree_set_func(NsOctree* octree, NsOctreeBoxFunc func) { octree->func = func; }
NsOctreeBoxFunc ns_octree_get_func(const NsOctree* octree) { return octree->func; }

NsError ns_octree_add(NsOctree* octree, void* object, bool* added)
{
    if (added)
        *added = false;
    if (!octree->func)
        return ns_error_inval();
    if (!octree->root && !(octree->root = newNode(octree->box, octree->capacity)))
        return ns_error_nomem();
    bool taken = false;
    const NsError e = addAt(octree, octree->root, 0, object, &taken);
    if (taken)
        ++octree->count;
    if (added)
        *added = taken;
    return e;
}

NsError ns_octree_intersect(const NsOctree* octree, const void* query, NsVector* leaves)
{
    if (!octree->root || !octree->func)
        return 0;
    std::vector<NsOctreeNode*> stack{octree->root};
    while (!stack.empty()) {
        NsOctreeNode* n = stack.back();
        stack.pop_back();
        if (!octree->func(query, &n->box))
            continue;
        if (ns_octree_node_is_leaf(n)) {
            const NsError e = ns_vector_push_back(leaves, n);
            if (ns_error_is_failure(e))
                return e;
        } else {
            for (int i = 7; i >= 0; --i)
                stack.push_back(n->children[i]);
        }
    }
    return 0;
}

void ns_octree_visit_leaves(const NsOctree* octree, void (*visit)(NsOctreeNode* leaf, void* user), void* user)
{
    std::vector<NsOctreeNode*> stack;
    if (octree->root)
        stack.push_back(octree->root);
    while (!stack.empty()) {
        NsOctreeNode* n = stack.back();
        stack.pop_back();
        if (ns_octree_node_is_leaf(n)) {
            visit(n, user);
            continue;
        }
        for (int i = 7; i >= 0; --i)
            stack.push_back(n->children[i]);
    }
}
