#include "lib/QvNeuron/ns/src/std/nsgraph.h"

#include <cstdlib>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/std/nsgraph"

namespace {

// The finalize of every edge list: the record of a half-edge whose node is being erased.
void graphHalfEdgeRelease(void* data)
{
    auto* edge = static_cast<NsGraphEdge*>(data);
    if (edge->mirror) {
        NsListNode* mirrorNode = edge->mirror;
        auto* mirror = static_cast<NsGraphEdge*>(mirrorNode->data);
        mirror->mirror = nullptr;
        ns_list_unlink(&ns_graph_vertex(edge->dest)->edges, mirrorNode);
        graphHalfEdgeRelease(mirror);
        std::free(mirrorNode);
    }
    NsGraph* graph = ns_graph_vertex(edge->src)->graph;
    if (graph->edge_finalize)
        graph->edge_finalize(edge->data);
    std::free(edge);
}

void graphVertexRelease(void* data)
{
    auto* vertex = static_cast<NsGraphVertex*>(data);
    ns_list_clear(&vertex->edges);
    if (vertex->graph->vertex_finalize)
        vertex->graph->vertex_finalize(vertex->data);
    std::free(vertex);
}

} // namespace

void ns_graph_construct(NsGraph* graph, bool directed, NsFinalizeFunc vertex_finalize, NsFinalizeFunc edge_finalize)
{
    ns_list_construct(&graph->vertices, graphVertexRelease);
    graph->is_directed = directed ? 1 : 0;
    graph->vertex_finalize = vertex_finalize;
    graph->edge_finalize = edge_finalize;
}

void ns_graph_clear(NsGraph* graph) { ns_list_clear(&graph->vertices); }
void ns_graph_destruct(NsGraph* graph) { ns_graph_clear(graph); }

NsError ns_graph_add_vertex(NsGraph* graph, void* data, nsgraphvertex* out)
{
    auto* vertex = static_cast<NsGraphVertex*>(std::calloc(1, sizeof(NsGraphVertex)));
    if (!vertex)
        return ns_error_nomem();
    ns_list_construct(&vertex->edges, graphHalfEdgeRelease);
    vertex->graph = graph;
    vertex->data = data;
    NsListNode* node = nullptr;
    const NsError e = ns_list_insert(&graph->vertices, ns_list_end(&graph->vertices), vertex, &node);
    if (ns_error_is_failure(e)) {
        std::free(vertex);
        return e;
    }
    if (out)
        *out = node;
    return 0;
}

NsError ns_graph_add_edge(nsgraphvertex source, nsgraphvertex destination, void* data, void* mirror_data, nsgraphedge* out,
                          nsgraphedge* out_mirror)
{
    auto* a = static_cast<NsGraphEdge*>(std::calloc(1, sizeof(NsGraphEdge)));
    auto* b = static_cast<NsGraphEdge*>(std::calloc(1, sizeof(NsGraphEdge)));
    NsList* srcEdges = &ns_graph_vertex(source)->edges;
    NsList* destEdges = &ns_graph_vertex(destination)->edges;
    NsListNode* na = nullptr;
    NsListNode* nb = nullptr;
    if (!a || !b || ns_error_is_failure(ns_list_insert(srcEdges, ns_list_end(srcEdges), a, &na))) {
        std::free(a);
        std::free(b);
        return ns_error_nomem();
    }
    if (ns_error_is_failure(ns_list_insert(destEdges, ns_list_end(destEdges), b, &nb))) {
        ns_list_unlink(srcEdges, na);
        std::free(na);
        std::free(a);
        std::free(b);
        return ns_error_nomem();
    }
    *a = NsGraphEdge{source, destination, nb, data, 0};
    *b = NsGraphEdge{destination, source, na, mirror_data, 0};
    if (out)
        *out = na;
    if (out_mirror)
        *out_mirror = nb;
    return 0;
}

void ns_graph_erase_edge(nsgraphedge edge)
{
    ns_list_erase(&ns_graph_vertex(ns_graph_edge(edge)->src)->edges, edge);
}

void ns_graph_remove_vertex(NsGraph* graph, nsgraphvertex vertex, bool remove_incoming)
{
    if (remove_incoming && graph->is_directed) {
        for (NsListNode* v = ns_graph_begin_vertices(graph); v != ns_graph_end_vertices(graph); v = v->next) {
            NsList* edges = &ns_graph_vertex(v)->edges;
            NsListNode* e = ns_list_begin(edges);
            while (e != ns_list_end(edges)) {
                // Erasing a half-edge may also unlink its mirror from this very list.
                NsListNode* next = e->next;
                if (ns_graph_edge(e)->dest == vertex) {
                    if (ns_graph_edge(e)->mirror == next)
                        next = next->next;
                    ns_list_erase(edges, e);
                }
                e = next;
            }
        }
    }
    ns_list_erase(&graph->vertices, vertex);
}

uint64_t ns_graph_num_vertices(const NsGraph* graph) { return graph->vertices.size; }

uint64_t ns_graph_num_edges(const NsGraph* graph)
{
    uint64_t sum = 0;
    for (NsListNode* v = ns_graph_begin_vertices(graph); v != ns_graph_end_vertices(graph); v = v->next)
        sum += ns_graph_vertex(v)->edges.size;
    return graph->is_directed ? sum : sum / 2;
}

void ns_graph_color_vertices(NsGraph* graph, uint64_t color)
{
    for (NsListNode* v = ns_graph_begin_vertices(graph); v != ns_graph_end_vertices(graph); v = v->next)
        ns_graph_vertex(v)->color = color;
}

void ns_graph_color_edges(NsGraph* graph, uint64_t color)
{
    for (NsListNode* v = ns_graph_begin_vertices(graph); v != ns_graph_end_vertices(graph); v = v->next)
        for (NsListNode* e = ns_graph_vertex_begin_edges(v); e != ns_graph_vertex_end_edges(v); e = e->next)
            ns_graph_edge(e)->color = color;
}

void ns_graph_vertex_color_recursive(nsgraphvertex vertex, uint64_t color)
{
    // An explicit stack keeps deep trees off the call stack; the visiting order is depth first
    // in list order as in the recursive form.
    NsVector stack;
    if (ns_error_is_failure(ns_vector_construct(&stack, 16, nullptr)))
        return;
    if (ns_graph_vertex(vertex)->color == color) {
        ns_vector_destruct(&stack);
        return;
    }
    ns_graph_vertex(vertex)->color = color;
    ns_vector_push_back(&stack, ns_graph_vertex_begin_edges(vertex));
    while (ns_vector_size(&stack)) {
        auto* e = static_cast<NsListNode*>(stack.end[-1]);
        if (e->data == nullptr) { // sentinel: this vertex is done
            --stack.end;
            continue;
        }
        stack.end[-1] = e->next;
        nsgraphvertex dest = ns_graph_edge(e)->dest;
        if (ns_graph_vertex(dest)->color != color) {
            ns_graph_vertex(dest)->color = color;
            if (ns_error_is_failure(ns_vector_push_back(&stack, ns_graph_vertex_begin_edges(dest))))
                break;
        }
    }
    ns_vector_destruct(&stack);
}

NsError ns_graph_copy(NsGraph* destination, const NsGraph* source, NsGraphCopyFunc vertex_copy, NsGraphCopyFunc edge_copy)
{
    if (destination->vertex_finalize != source->vertex_finalize)
        ns_warn(NS_WARNING_LEVEL_CAUTION,
                "The destination graphs vertex finalize function may not be valid for the source graphs vertices.");
    if (destination->edge_finalize != source->edge_finalize)
        ns_warn(NS_WARNING_LEVEL_CAUTION,
                "The destination graphs edge finalize function may not be valid for the source graphs edges.");
    NsHashTable map;
    NsError error = ns_hash_table_construct(&map, ns_pointer_hash, ns_pointer_equal, nullptr, nullptr);
    if (ns_error_is_failure(error))
        return error;
    for (NsListNode* s = ns_graph_begin_vertices(source); s != ns_graph_end_vertices(source); s = s->next) {
        void* data = ns_graph_vertex(s)->data;
        if (vertex_copy && ns_error_is_failure(error = vertex_copy(&data, ns_graph_vertex(s)->data)))
            goto done;
        nsgraphvertex d = nullptr;
        if (ns_error_is_failure(error = ns_graph_add_vertex(destination, data, &d))) {
            if (destination->vertex_finalize)
                destination->vertex_finalize(data);
            goto done;
        }
        if (ns_error_is_failure(error = ns_hash_table_add(&map, s, d)))
            goto done;
    }
    for (NsListNode* s = ns_graph_begin_vertices(source); s != ns_graph_end_vertices(source); s = s->next) {
        void* dv = nullptr;
        if (!ns_verify(ns_hash_table_lookup(&map, s, &dv)))
            continue;
        auto* d = static_cast<NsListNode*>(dv);
        for (NsListNode* e = ns_graph_vertex_begin_edges(s); e != ns_graph_vertex_end_edges(s); e = e->next) {
            NsGraphEdge* edge = ns_graph_edge(e);
            void* d2v = nullptr;
            if (!ns_hash_table_lookup(&map, edge->dest, &d2v))
                continue;
            if (!source->is_directed && edge->dest == s) {
                if (ns_hash_table_exists(&map, e))
                    continue;
                if (edge->mirror && ns_error_is_failure(error = ns_hash_table_add(&map, edge->mirror, edge->mirror)))
                    goto done;
            }
            void* data = edge->data;
            if (edge_copy && ns_error_is_failure(error = edge_copy(&data, edge->data)))
                goto done;
            auto* d2 = static_cast<NsListNode*>(d2v);
            if (!source->is_directed) {
                void* mirrorData = edge->mirror ? ns_graph_edge(edge->mirror)->data : nullptr;
                if (edge_copy && ns_error_is_failure(error = edge_copy(&mirrorData, mirrorData))) {
                    if (destination->edge_finalize)
                        destination->edge_finalize(data);
                    goto done;
                }
                if (ns_error_is_failure(error = ns_graph_add_edge(d, d2, data, mirrorData, nullptr, nullptr))) {
                    if (destination->edge_finalize) {
                        destination->edge_finalize(data);
                        destination->edge_finalize(mirrorData);
                    }
                    goto done;
                }
            } else {
                auto* half = static_cast<NsGraphEdge*>(std::calloc(1, sizeof(NsGraphEdge)));
                NsList* edges = &ns_graph_vertex(d)->edges;
                if (!half || ns_error_is_failure(error = ns_list_insert(edges, ns_list_end(edges), half, nullptr))) {
                    std::free(half);
                    if (destination->edge_finalize)
                        destination->edge_finalize(data);
                    error = ns_error_nomem();
                    goto done;
                }
                *half = NsGraphEdge{d, d2, nullptr, data, 0};
            }
        }
        if (!source->is_directed)
            ns_hash_table_remove(&map, s);
    }
done:
    ns_hash_table_destruct(&map);
    return error;
}
