#pragma once
// NsModel: a traced neuron as an undirected graph of sample vertices (position and radius in
// micrometres) joined by edges, with the list of origins (the roots of the traced trees) and the
// list of seeds (where automatic tracing started).
//
// Vertices are addressed by pointer (the vertex handle); they stay where they are until they are
// removed. Each undirected edge is two records, one on each end vertex's edge list, each the
// mirror of the other; both carry the same section, order and function type. Origin and seed
// positions are positions in their lists.
//
// Error results are ns error words: 0 is success; out of memory is code 49 at level 3.
//
// Memory: the vertices, the vertex list's nodes and the edge records come from the model's pool
// (nsmodel-pool.h), a few large blocks rather than an allocation each; a vertex's edge list finds
// the pool through the vertex's owner, so a vertex moved to another model (absorb) draws on the
// new owner's pool, which adopted the old one's blocks. Lists of two models are never spliced
// or swapped otherwise: each model's pieces live only as long as its pool.
//
// Threads: the model carries one non-recursive mutex. Writers (clear, merge, keep-edited, removing
// iterations, origin creation) take it for the whole change; renderers only try it and skip a busy
// model. Construct, destruct and the single-vertex and single-edge operations take no lock: their
// callers hold it or own the model.
//
// Every walk over the graph is iterative with visit marks, so a long neurite cannot exhaust a
// worker's stack and a cycle left by editing ends.

#include "lib/QvNeuron/ns/src/model/nsmodel-pool.h"
#include "lib/QvNeuron/ns/src/model/nsoctree.h"
#include "lib/QvNeuron/ns/src/std/nserror.h"
#include "lib/QvNeuron/ns/src/std/nsfile.h"
#include "lib/QvNeuron/ns/src/std/nslist.h"
#include "lib/QvNeuron/ns/src/std/nsthread.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

struct NsModel;
struct NsModelVertex;
struct NsGrafter;
struct NsSpines;

// Function types of vertices and edges; MIXED only for trees whose parts disagree.
enum : uint32_t {
    NS_MODEL_FUNCTION_UNKNOWN = 0,
    NS_MODEL_FUNCTION_SOMA = 1,
    NS_MODEL_FUNCTION_BASAL_DENDRITE = 2,
    NS_MODEL_FUNCTION_APICAL_DENDRITE = 3,
    NS_MODEL_FUNCTION_AXON = 4,
    NS_MODEL_FUNCTION_MIXED = 5,
};

// "Unknown", "Soma", "Basal Dendrite", "Apical Dendrite", "Axon"; "Mixed" for 5, null beyond.
const char* ns_model_function_type_to_string(uint32_t type);

// Vertex flags.
enum : uint64_t {
    NS_MODEL_VERTEX_FLAG_ORIGIN = 1,
    NS_MODEL_VERTEX_FLAG_SELECTED = 2,
    NS_MODEL_VERTEX_FLAG_ORIGIN_OK = 4,
    NS_MODEL_VERTEX_FLAG_EDITED = 8,
    NS_MODEL_VERTEX_FLAG_UNJOINED = 16,
    NS_MODEL_VERTEX_FLAG_HIDDEN = 32,
    NS_MODEL_VERTEX_FLAG_SEED = 64,
    NS_MODEL_VERTEX_FLAG_CONTACT = 128,
};

// Edge flags.
enum : uint64_t {
    NS_MODEL_EDGE_FLAG_ORDER_CENTER = 1,
    NS_MODEL_EDGE_FLAG_SECTION_CENTER = 2,
    NS_MODEL_EDGE_FLAG_TO_CONTACT = 4,
};

// Model flags.
enum : uint8_t {
    NS_MODEL_FLAG_ORDER_CENTERS = 1,     // the order-centre labels of the edges are current
    NS_MODEL_FLAG_SECTION_CENTERS = 2,   // the section-centre labels are current
    NS_MODEL_FLAG_TRACING = 4,           // a tracing job runs: draw only the current iteration
};

// Vertex types, derived from the origin flag and the edge count, never stored.
enum : uint32_t {
    NS_MODEL_VERTEX_ORIGIN = 0,
    NS_MODEL_VERTEX_EXTERNAL = 1,
    NS_MODEL_VERTEX_JUNCTION = 2,
    NS_MODEL_VERTEX_LINE = 3,
};

// The data of one side of an edge.
struct NsModelEdge {
    uint64_t section = 0;
    uint64_t flags = 0;
    uint32_t function_type = NS_MODEL_FUNCTION_UNKNOWN;
    float contrast = 0;
    float contrast_sum = 0;
    float threshold = 0;
    float threshold_sum = 0;             // the model filter reuses it for the longest path beyond
    uint16_t order = 0;
    uint16_t stamp = 0;                  // last render_stamp under which the edge was visited
};

// The pool a model's pieces come from, or null for none (a vertex of no model): then the system
// allocator serves.
inline NsModelPool* ns_model_pool_of(const NsModel* model);

// The allocator of the vertex list and of the edge lists: it reads the model at each call from
// where `model` points (the list's model, or the owner field of the list's vertex), so a vertex
// that changes owner changes pool with it. Two compare equal when they draw on the same pool.
template <typename T>
struct NsModelAllocator {
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::false_type;
    using propagate_on_container_swap = std::false_type;
    using is_always_equal = std::false_type;
    static_assert(alignof(T) <= NsModelPool::kGrain, "pool pieces are aligned to its grain");

    explicit NsModelAllocator(NsModel* const* where) noexcept : model(where) {}
    template <typename U>
    NsModelAllocator(const NsModelAllocator<U>& other) noexcept : model(other.model)
    {
    }

    T* allocate(size_t n)
    {
        NsModelPool* pool = ns_model_pool_of(*model);
        return static_cast<T*>(pool ? pool->allocate(n * sizeof(T)) : ::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept
    {
        if (NsModelPool* pool = ns_model_pool_of(*model))
            pool->deallocate(p, n * sizeof(T));
        else
            ::operator delete(p);
    }
    template <typename U>
    bool operator==(const NsModelAllocator<U>& other) const noexcept
    {
        return ns_model_pool_of(*model) == ns_model_pool_of(*other.model);
    }
    template <typename U>
    bool operator!=(const NsModelAllocator<U>& other) const noexcept
    {
        return !(*this == other);
    }

    NsModel* const* model;
};

// One side of an edge on its source vertex's edge list.
struct NsModelEdgeLink {
    NsModelVertex* src = nullptr;
    NsModelVertex* dest = nullptr;
    NsModelEdgeLink* mirror = nullptr;   // the record on dest's list that points back at src
    NsModelEdge data;
};

using NsModelEdgeList = std::list<NsModelEdgeLink, NsModelAllocator<NsModelEdgeLink>>;

// Frees a vertex of the vertex list to its owner's pool.
struct NsModelVertexDelete {
    void operator()(NsModelVertex* v) const noexcept;
};
using NsModelVertexPtr = std::unique_ptr<NsModelVertex, NsModelVertexDelete>;
using NsModelVertexList = std::list<NsModelVertexPtr, NsModelAllocator<NsModelVertexPtr>>;

// What a vertex holds apart from its place (owner, edges, slot): what a copy of it into another
// model takes.
struct NsModelVertexData {
    uint64_t id = 0;
    uint32_t file_num = 0;               // 0, or the 1-based number of the imported file
    float position[3] = {0, 0, 0};       // x, y, z in micrometres
    float radius = 0;
    float cluster_radius = 0;            // largest distance to the voxels of its tracing cluster
    float z_spread_divisor = 0;          // at least 1 once the z-spread pass ran
    uint64_t flags = 0;
    uint64_t conn_comp = 0;
    uint64_t auto_iter = 0;
    NsModelVertex* next_in_comp = nullptr;
    uint32_t function_type = NS_MODEL_FUNCTION_UNKNOWN;
    float soma_distance = 0;
    float contrast = 0;
    float contrast_sum = 0;
    float threshold = 0;
    float threshold_sum = 0;
    uint64_t scratch = 0;                // per pass: the SWC number, a merge's destination ...
    uint64_t saved_function = 0;
    uint32_t color = 0;                  // visit mark of traversals
};

struct NsModelVertex : NsModelVertexData {
    NsModelVertex() = default;
    // A vertex stays where it was made (edge records and lists point at it); a copy takes its
    // data (NsModelVertexData) into a vertex of its own.
    NsModelVertex(const NsModelVertex&) = delete;
    NsModelVertex& operator=(const NsModelVertex&) = delete;

    NsModel* owner = nullptr;
    // In the order the edges were added; the records come from the owner's pool.
    NsModelEdgeList edges{NsModelAllocator<NsModelEdgeLink>(&owner)};
    // Where the vertex sits in its model's vertex list, so that removing it is no search.
    NsModelVertexList::iterator slot;
};

// A connected component: its index, its origin (or null) and the head of the chain through the
// vertices' next_in_comp.
struct NsModelConnComp {
    uint64_t index = 0;
    NsModelVertex* origin = nullptr;
    NsModelVertex* first = nullptr;
};

struct NsModelTree {
    uint64_t conn_comp = 0;
    uint64_t number = 0;
    uint64_t index = 0;
    uint64_t index_within_function = 0;
    uint32_t function = NS_MODEL_FUNCTION_UNKNOWN;
    NsModelVertex* soma_vertex = nullptr;
    NsModelVertex* first_vertex = nullptr;
    uint32_t done = 0;
};

using NsModelOriginPos = std::list<NsModelVertex*>::iterator;
// Optional predicates consulted before an edge or a vertex is tested against an octree box.
using NsModelEdgeFilter = bool (*)(const NsModelEdgeLink* edge);
using NsModelVertexFilter = bool (*)(const NsModelVertex* vertex);

// Constructed and destructed in place by its owner: the constructor runs ns_model_construct and
// the destructor ns_model_destruct.
struct NsModel {
    NsModel();
    ~NsModel();
    NsModel(const NsModel&) = delete;
    NsModel& operator=(const NsModel&) = delete;

    // First, so that it outlives every list of pieces.
    NsModelPool pool_storage;
    // The pool the model's lists draw on: its own, but for the moment an absorb moves the vertex
    // list's nodes to the absorbing model.
    NsModelPool* pool = &pool_storage;
    NsModel* const self = this;

    std::string name;
    std::list<NsModelVertex*> origins;
    std::list<NsModelVertex*> seeds;
    NsModelVertexList vertices{NsModelAllocator<NsModelVertexPtr>(&self)};   // the vertex list, in creation order
    std::vector<uint8_t> buffer;                          // general buffer of the passes
    std::list<NsModelConnComp> conn_comps;
    std::list<NsModelTree> trees;
    std::vector<float> section_lengths;
    uint64_t auto_iter = 0;
    uint32_t edge_labeling = 0;     // 0 none, 1 centrifugal, 2 centripetal
    uint32_t sectioning_type = 0;   // 0 none, 1 depth-first, 2 breadth-first
    NsMutex mutex;
    uint8_t flags = 0;
    NsModelEdgeFilter edge_octree_filter = nullptr;
    NsModelVertexFilter vertex_octree_filter = nullptr;
    NsAABBox3d edge_octree_box = {};
    NsAABBox3d vertex_octree_box = {};
    NsOctree edge_octree = {};     // one edge handle per undirected edge
    NsOctree vertex_octree = {};   // vertex handles
    uint32_t thresholds_set = 0;
    uint16_t render_stamp = 0;
    NsGrafter* grafter = nullptr;   // the tracing state, made with the model
    NsSpines* spines = nullptr;     // the spines, made with the model
};

inline NsModelPool* ns_model_pool_of(const NsModel* model) { return model ? model->pool : nullptr; }

void ns_model_construct(NsModel* model);
// Empties the model under its lock; the name, auto_iter, section lengths and thresholds_set stay.
void ns_model_clear(NsModel* model);
void ns_model_destruct(NsModel* model);

// The lock. Failures are not errors: each goes to ns_warning as a critical text and the caller
// goes on. trylock sets `locked` to whether it got the mutex.
void ns_model_lock(NsModel* model);
void ns_model_unlock(NsModel* model);
void ns_model_trylock(NsModel* model, bool* locked);
// Renderers: with `wait` they take the lock blocking, otherwise they only try; true when locked
// (the caller then unlocks), false when the model is busy and drawing is skipped.
bool ns_model_render_trylock(NsModel* model, bool wait);

// Holds the model lock for a scope.
class NsModelLocker {
public:
    explicit NsModelLocker(NsModel* model) : model_(model) { ns_model_lock(model_); }
    ~NsModelLocker() { ns_model_unlock(model_); }
    NsModelLocker(const NsModelLocker&) = delete;
    NsModelLocker& operator=(const NsModelLocker&) = delete;

private:
    NsModel* model_;
};

// The next process-wide vertex id: 101 first, then rising over all models.
uint64_t ns_model_new_vertex_id();

// A new vertex as readers and tracers make it: zeroed, owned by the model, flags ORIGIN_OK and a
// new id, appended to the vertex list. Never null (out of memory throws std::bad_alloc, which
// the callers turn into code 49).
NsModelVertex* ns_model_new_vertex(NsModel* model);
uint64_t ns_model_num_vertices(const NsModel* model);
// Undirected edges (each counted once).
uint64_t ns_model_num_edges(const NsModel* model);

// Removes one vertex with its edges on both sides. The vertex leaves `origins` and `seeds` first,
// so that no list keeps a pointer to a freed vertex.
void ns_model_remove_vertex(NsModel* model, NsModelVertex* v);

// Links from -> to: a zeroed record on from's list and its mirror on to's list. Either out
// pointer may be null. 0, or code 49 (level 3) when memory runs out (nothing linked).
NsError ns_model_vertex_add_edge(NsModelVertex* from, NsModelVertex* to, NsModelEdgeLink** forward,
                                 NsModelEdgeLink** backward);
// Removes one undirected edge (both records).
void ns_model_vertex_remove_edge(NsModelEdgeLink* edge);
// The first edge of from that leads to `to`, or null.
NsModelEdgeLink* ns_model_vertex_find_edge(NsModelVertex* from, const NsModelVertex* to);
bool ns_model_vertex_is_origin(const NsModelVertex* v);
uint32_t ns_model_vertex_get_type(const NsModelVertex* v);
float ns_model_vertex_distance(const NsModelVertex* a, const NsModelVertex* b);
// Both records of the edge get the value.
void ns_model_edge_set_section(NsModelEdgeLink* e, uint64_t section);
void ns_model_edge_set_order(NsModelEdgeLink* e, uint16_t order);
void ns_model_edge_set_function_type(NsModelEdgeLink* e, uint32_t type);

// Joins the keeper to every neighbour of the absorbed vertex it lacks (no self-loop, no doubled
// edge; new zeroed edge records) and removes the absorbed vertex. 0 or the first error.
NsError ns_model_vertex_absorb(NsModel* model, NsModelVertex* keeper, NsModelVertex* absorbed);
// The last-added vertex within 0.00001 of the point on every axis, or null.
NsModelVertex* ns_model_find_vertex_by_position(NsModel* model, const float point[3]);

// Origins. Adding appends v, sets its origin flag and the soma function; 0 or code 49. Removing an
// origin element clears the flag and sets the unknown function.
NsError ns_model_add_origin(NsModel* model, NsModelVertex* v, NsModelOriginPos* position = nullptr);
// The first origin whose vertex lies in that component, or origins.end().
NsModelOriginPos ns_model_find_origin_by_conn_comp(NsModel* model, uint64_t index);
void ns_model_remove_origin_by_conn_comp(NsModel* model, uint64_t index);
void ns_model_remove_origin(NsModel* model, NsModelVertex* v);
void ns_model_origin_set_vertex(NsModel* model, NsModelOriginPos position, NsModelVertex* v);

// Seeds: adding appends v and sets its seed flag; removing prints the seed line and clears it.
NsError ns_model_add_seed(NsModel* model, NsModelVertex* v, NsModelOriginPos* position = nullptr);
void ns_model_remove_seed(NsModel* model, NsModelOriginPos position);

// Removes, under the lock, the components that the automatic tracing iterations named in the list
// (unsigned 64-bit numbers stored in the element pointers) grew from their origins, with their
// seeds. 0 is skipped and numbers repeat harmlessly. 0, or code 49.
NsError ns_model_remove_auto_iterations(NsModel* model, const NsList* iterations);
// Removes v's whole component (found from v through every edge), leaves first.
void ns_model_remove_conn_comp(NsModel* model, NsModelVertex* v);

// Removes everything that is not manually edited, under the lock.
void ns_model_keep_edited(NsModel* model);

// Advances render_stamp (32767 wraps to 0) for a pass that visits every undirected edge once;
// ns_model_edge_visit_once answers whether the edge is new under it and stamps both records.
uint16_t ns_model_next_render_stamp(NsModel* model);
bool ns_model_edge_visit_once(NsModel* model, NsModelEdgeLink* e);

// Zeroes the n/8 bytes, rounded up, of a bit array of n bits.
void ns_bits_clear(uint8_t* bits, uint64_t n);

// Every edge's function type from its vertices, in vertex-list order: a soma vertex gives soma
// to its edges that lead to another soma vertex; any other vertex gives its own function type to
// all its edges (both records).
void ns_model_edges_function_from_vertices(NsModel* model);

// Appends a copy of src (vertices, edges, origin and seed membership) to dst under both locks, dst
// first. dst and src must differ. 0, or the first error.
NsError ns_model_merge(NsModel* dst, NsModel* src);
// The same result in dst as ns_model_merge, for a src that is not needed afterwards: its vertices
// (with their edges) are moved to the end of dst instead of copied, and src is left empty (its
// name, grafter and spines stay). No vertex or edge is allocated: src's pool is adopted by dst's
// with its blocks. Only the room to gather the origins and seeds (before anything moves) and
// their entries on dst's lists (after the vertices moved) are allocated.
// With `renumber`, each moved vertex's component number grows by its offset and its colour
// becomes its colour on the way: the numbering of the joined model, for a src numbered on its
// own and a dst whose components were counted first (no edge joins the two).
struct NsModelRenumber {
    uint64_t offset = 0;
    uint32_t colour = 0;
};
void ns_model_absorb(NsModel* dst, NsModel* src, const NsModelRenumber* renumber = nullptr);

// The vertices at exactly the same position (x, y and z equal as floats; a coordinate that is not
// a number equals nothing): for each vertex in vertex-list order, every other vertex at its
// position, in vertex-list order, as (vertex, other) pairs. Found through a table of the
// positions' hashes, not by comparing every pair.
std::vector<std::pair<const NsModelVertex*, const NsModelVertex*>> ns_model_duplicate_vertices(const NsModel* model);

// Numbers the connected components 0, 1, ... depth-first from each unvisited vertex in vertex
// order, into each vertex's conn_comp. Answers the number of components. Every vertex's colour
// ends as 1 (as the given colour with the second form). With `clearSections` every edge's
// section becomes 0 on the way, as ns_model_set_all_sections(model, 0) would.
uint64_t ns_model_number_components(NsModel* model);
uint64_t ns_model_number_components_coloured(NsModel* model, uint32_t colour, bool clearSections = false);

// The mean over src's vertices of the distance to the nearest vertex of dst: in the xy plane
// (2-D) and in space (3-D). 0 when either model has no vertices.
double ns_model_mean_error_2d(const NsModel* src, const NsModel* dst);
double ns_model_mean_error_3d(const NsModel* src, const NsModel* dst);
