#pragma once
// NsModel: a traced neuron as an undirected graph of sample vertices (position and radius in
// micrometres) joined by edges, with the list of origins (the roots of the traced trees).
//
// Vertices are addressed by pointer (the vertex handle); they stay where they are until they are
// removed. Each undirected edge is two records, one on each end vertex's edge list, each the
// mirror of the other; both carry the same section, order and function type.
//
// Error results are ns error words: 0 is success.
//
// Threads: the model carries one mutex. Writers (merge, clear) take it for the whole change;
// drawing takes it while it reads. Construct, destruct and the single-vertex and single-edge
// operations take no lock: their callers hold it or own the model.

#include "lib/QvNeuron/ns/src/std/nserror.h"
#include "lib/QvNeuron/ns/src/std/nsfile.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

struct NsModel;
struct NsModelVertex;

// Function types of vertices and edges.
enum : uint32_t {
    NS_MODEL_FUNCTION_UNKNOWN = 0,
    NS_MODEL_FUNCTION_SOMA = 1,
    NS_MODEL_FUNCTION_BASAL_DENDRITE = 2,
    NS_MODEL_FUNCTION_APICAL_DENDRITE = 3,
    NS_MODEL_FUNCTION_AXON = 4,
};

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

// The data of one side of an edge.
struct NsModelEdge {
    uint64_t section = 0;
    uint64_t flags = 0;
    uint32_t function_type = NS_MODEL_FUNCTION_UNKNOWN;
    uint16_t order = 0;
    uint16_t stamp = 0;
};

// One side of an edge on its source vertex's edge list.
struct NsModelEdgeLink {
    NsModelVertex* src = nullptr;
    NsModelVertex* dest = nullptr;
    NsModelEdgeLink* mirror = nullptr;   // the record on dest's list that points back at src
    NsModelEdge data;
};

struct NsModelVertex {
    uint64_t id = 0;
    uint32_t file_num = 0;               // 0, or the 1-based number of the imported file
    NsModel* owner = nullptr;
    float position[3] = {0, 0, 0};       // x, y, z in micrometres
    float radius = 0;
    uint64_t flags = 0;
    uint64_t conn_comp = 0;
    uint64_t auto_iter = 0;
    uint32_t function_type = NS_MODEL_FUNCTION_UNKNOWN;
    uint64_t scratch = 0;
    uint32_t color = 0;                  // visit mark of traversals
    float threshold = 0;                 // of the sample the vertex was made from
    float contrast = 0;
    std::list<NsModelEdgeLink> edges;    // in the order the edges were added
};

struct NsModel {
    NsModel() = default;
    NsModel(const NsModel&) = delete;
    NsModel& operator=(const NsModel&) = delete;

    std::string name;
    std::list<NsModelVertex*> origins;
    std::list<std::unique_ptr<NsModelVertex>> vertices;   // the vertex list, in creation order
    uint64_t auto_iter = 0;
    uint8_t flags = 0;
    std::mutex mutex;
};

// The next process-wide vertex id: 101 first, then rising over all models.
uint64_t ns_model_new_vertex_id();

// Empties the model under its lock; the name and auto_iter stay.
void ns_model_clear(NsModel* model);

// A new vertex as readers and tracers make it: zeroed, owned by the model, flags ORIGIN_OK and a
// new id, appended to the vertex list. Never null (out of memory throws std::bad_alloc, which
// the callers turn into code 49).
NsModelVertex* ns_model_new_vertex(NsModel* model);
uint64_t ns_model_num_vertices(const NsModel* model);
// Undirected edges (each counted once).
uint64_t ns_model_num_edges(const NsModel* model);

// Links from -> to: a zeroed record on from's list and its mirror on to's list. Either out
// pointer may be null. 0, or code 49 (level 3) when memory runs out (nothing linked).
NsError ns_model_vertex_add_edge(NsModelVertex* from, NsModelVertex* to, NsModelEdgeLink** forward,
                                 NsModelEdgeLink** backward);
// The first edge of from that leads to `to`, or null.
NsModelEdgeLink* ns_model_vertex_find_edge(NsModelVertex* from, const NsModelVertex* to);
bool ns_model_vertex_is_origin(const NsModelVertex* v);
float ns_model_vertex_distance(const NsModelVertex* a, const NsModelVertex* b);

// Appends v to the origins, sets its origin flag and the soma function. 0 or code 49.
NsError ns_model_add_origin(NsModel* model, NsModelVertex* v);

// Every edge's function type from its vertices, in vertex-list order: a soma vertex gives soma
// to its edges that lead to another soma vertex; any other vertex gives its own function type to
// all its edges (both records).
void ns_model_edges_function_from_vertices(NsModel* model);

// Clears the origins and makes, for each connected component, its vertex of the largest radius
// (the first of equal ones) an origin. 0 or the first error.
NsError ns_model_create_origins(NsModel* model);

// Appends a copy of src (vertices, edges, origin membership) to dst under both locks, dst first.
// dst and src must differ. 0, or the first error.
NsError ns_model_merge(NsModel* dst, NsModel* src);

// Numbers the connected components 0, 1, ... depth-first from each unvisited vertex in vertex
// order, into each vertex's conn_comp. Answers the number of components.
uint64_t ns_model_number_components(NsModel* model);

// The mean over src's vertices of the distance to the nearest vertex of dst: in the xy plane
// (2-D) and in space (3-D). 0 when either model has no vertices.
double ns_model_mean_error_2d(const NsModel* src, const NsModel* dst);
double ns_model_mean_error_3d(const NsModel* src, const NsModel* dst);
