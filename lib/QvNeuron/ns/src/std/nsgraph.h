#pragma once
// Adjacency-list graph with untyped vertex and edge data; every edge made by ns_graph_add_edge is
// two mirrored half-edges, and erasing either half removes both.

#include "lib/QvNeuron/ns/src/std/nshash.h"

#include <cstdint>

struct NsGraph;

struct NsGraphVertex {
    NsList edges;
    NsGraph* graph;
    void* data;
    uint64_t color;
};

struct NsGraphEdge {
    NsListNode* src;
    NsListNode* dest;
    NsListNode* mirror;
    void* data;
    uint64_t color;
};

struct NsGraph {
    NsList vertices;
    int32_t is_directed;
    NsFinalizeFunc vertex_finalize;
    NsFinalizeFunc edge_finalize;
};

// Vertex and half-edge handles are list nodes.
using nsgraphvertex = NsListNode*;
using nsgraphedge = NsListNode*;

using NsGraphCopyFunc = NsError (*)(void** slot, void* data);

void ns_graph_construct(NsGraph* graph, bool directed, NsFinalizeFunc vertex_finalize, NsFinalizeFunc edge_finalize);
void ns_graph_destruct(NsGraph* graph);
void ns_graph_clear(NsGraph* graph);
NsError ns_graph_add_vertex(NsGraph* graph, void* data, nsgraphvertex* out);
NsError ns_graph_add_edge(nsgraphvertex source, nsgraphvertex destination, void* data, void* mirror_data, nsgraphedge* out,
                          nsgraphedge* out_mirror);
void ns_graph_remove_vertex(NsGraph* graph, nsgraphvertex vertex, bool remove_incoming);
void ns_graph_erase_edge(nsgraphedge edge);
uint64_t ns_graph_num_vertices(const NsGraph* graph);
uint64_t ns_graph_num_edges(const NsGraph* graph);
void ns_graph_color_vertices(NsGraph* graph, uint64_t color);
void ns_graph_color_edges(NsGraph* graph, uint64_t color);
void ns_graph_vertex_color_recursive(nsgraphvertex vertex, uint64_t color);
NsError ns_graph_copy(NsGraph* destination, const NsGraph* source, NsGraphCopyFunc vertex_copy, NsGraphCopyFunc edge_copy);

inline NsGraphVertex* ns_graph_vertex(nsgraphvertex v) { return static_cast<NsGraphVertex*>(v->data); }
inline NsGraphEdge* ns_graph_edge(nsgraphedge e) { return static_cast<NsGraphEdge*>(e->data); }
inline nsgraphvertex ns_graph_begin_vertices(const NsGraph* graph) { return ns_list_begin(&graph->vertices); }
inline nsgraphvertex ns_graph_end_vertices(const NsGraph* graph) { return ns_list_end(&graph->vertices); }
inline nsgraphedge ns_graph_vertex_begin_edges(nsgraphvertex v) { return ns_list_begin(&ns_graph_vertex(v)->edges); }
inline nsgraphedge ns_graph_vertex_end_edges(nsgraphvertex v) { return ns_list_end(&ns_graph_vertex(v)->edges); }
inline uint64_t ns_graph_vertex_num_edges(nsgraphvertex v) { return ns_graph_vertex(v)->edges.size; }
