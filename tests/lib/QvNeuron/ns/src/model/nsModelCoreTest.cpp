// The model's own life: origins and seeds, removing whole tracing iterations, keeping edited
// vertices, absorbing, finding by position, the edge visit stamps and the lock protocol.

#include "lib/QvNeuron/ns/src/model/nsmodel.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestLog.h"
#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

NsModelVertex* coreVertexAt(NsModel* m, float x, float y, float z, uint64_t iter = 0)
{
    NsModelVertex* v = ns_model_new_vertex(m);
    v->position[0] = x;
    v->position[1] = y;
    v->position[2] = z;
    v->radius = 1;
    v->auto_iter = iter;
    return v;
}

// A chain of n vertices from (x0, 0, 0) along x, stamped with the iteration; its first vertex
// becomes an origin and, with `seed`, a seed.
NsModelVertex* coreChain(NsModel* m, int n, float x0, uint64_t iter, bool seed)
{
    NsModelVertex* first = coreVertexAt(m, x0, 0, 0, iter);
    NsModelVertex* prev = first;
    for (int i = 1; i < n; ++i) {
        NsModelVertex* v = coreVertexAt(m, x0 + float(i), 0, 0, iter);
        EXPECT_EQ(ns_model_vertex_add_edge(v, prev, nullptr, nullptr), 0u);
        prev = v;
    }
    EXPECT_EQ(ns_model_add_origin(m, first), 0u);
    if (seed) {
        EXPECT_EQ(ns_model_add_seed(m, first), 0u);
    }
    return first;
}

void pushNumber(NsList* list, uint64_t n) { ASSERT_EQ(ns_list_push_back(list, reinterpret_cast<void*>(uintptr_t(n))), 0u); }

std::string coreWarnings;
void collectWarning(const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    coreWarnings += text;
    coreWarnings += '\n';
}

} // namespace

TEST(NsModelIterations, listWithRepeatsAndZeroRemovesEachIterationOnce)
{
    NsModel m;
    m.name = "raw";
    coreChain(&m, 4, 0, 3, true);
    coreChain(&m, 3, 100, 5, true);
    NsList list;
    ns_list_construct(&list, nullptr);
    pushNumber(&list, 3);
    pushNumber(&list, 0);
    pushNumber(&list, 3);
    pushNumber(&list, 9);   // no origin of its own: nothing happens
    NsTestLog log;
    NsPrintCapture printed;
    ASSERT_EQ(ns_model_remove_auto_iterations(&m, &list), 0u);
    ns_list_destruct(&list);
    // The removal note is echoed to the console along with the log.
    const char* const note = "lib/QvNeuron/ns/src/model/nsmodel::__FUNCTION__:: Removed connected component from "
                             "model \"raw\" with automatic iteration number 3.\n";
    EXPECT_EQ(printed.text, std::string("Removed seed from model \"raw\" with automatic iteration number 3.\n") + note);
    const std::string written = log.text();
    EXPECT_NE(written.find(std::string(": ") + note), std::string::npos) << written;
    EXPECT_NE(written.find("Note: "), std::string::npos) << written;
    ASSERT_EQ(ns_model_num_vertices(&m), 3u);
    for (const auto& v : m.vertices)
        EXPECT_EQ(v->auto_iter, 5u);
    ASSERT_EQ(m.origins.size(), 1u);
    ASSERT_EQ(m.seeds.size(), 1u);
    EXPECT_EQ(m.origins.front()->auto_iter, 5u);
}

TEST(NsModelIterations, originWithoutItsSeedStillLosesItsComponentSilently)
{
    NsModel m;
    coreChain(&m, 5, 0, 4, true);
    ns_model_remove_seed(&m, m.seeds.begin());
    NsList list;
    ns_list_construct(&list, nullptr);
    pushNumber(&list, 4);
    NsTestLog log;
    NsPrintCapture printed;
    ASSERT_EQ(ns_model_remove_auto_iterations(&m, &list), 0u);
    ns_list_destruct(&list);
    EXPECT_EQ(printed.text, "lib/QvNeuron/ns/src/model/nsmodel::__FUNCTION__:: Removed connected component from "
                            "model \"\" with automatic iteration number 4.\n");
    EXPECT_EQ(ns_model_num_vertices(&m), 0u);
    EXPECT_TRUE(m.origins.empty());
}

// With the tracer's logging off, the removal note still reached the Log window; the seed's own
// line is printed, not logged, and stays.
TEST(NsModelIterations, removalNoteReachedTheLogWindowWithLoggingOff)
{
    NsModel m;
    m.name = "raw";
    coreChain(&m, 4, 0, 3, true);
    NsList list;
    ns_list_construct(&list, nullptr);
    pushNumber(&list, 3);
    NsTestLog log(false);
    NsPrintCapture printed;
    ASSERT_EQ(ns_model_remove_auto_iterations(&m, &list), 0u);
    ns_list_destruct(&list);
    EXPECT_EQ(printed.text, "Removed seed from model \"raw\" with automatic iteration number 3.\n");
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(ns_model_num_vertices(&m), 0u);
}

// A component that editing closed into a ring, and one too long to remove by recursion.
TEST(NsModelIterations, ringsAndVeryLongNeuritesAreRemovedWhole)
{
    NsModel m;
    NsModelVertex* first = coreChain(&m, 100000, 0, 2, true);
    NsModelVertex* ring = coreChain(&m, 6, -50, 6, false);
    ASSERT_EQ(ns_model_vertex_add_edge(ring, m.vertices.back().get(), nullptr, nullptr), 0u);
    (void)first;
    NsList list;
    ns_list_construct(&list, nullptr);
    pushNumber(&list, 2);
    pushNumber(&list, 6);
    {
        NsPrintCapture quiet;
        ASSERT_EQ(ns_model_remove_auto_iterations(&m, &list), 0u);
    }
    ns_list_destruct(&list);
    EXPECT_EQ(ns_model_num_vertices(&m), 0u);
    EXPECT_TRUE(m.seeds.empty());
}

// Editing can join the trees of two iterations: removing one takes the other's origin and seed,
// now in the removed component, off their lists too, rather than leaving them pointing at freed
// vertices for the renderer and the next removal.
TEST(NsModelIterations, joinedTreeOfAnotherIterationLeavesTheOriginAndSeedLists)
{
    NsModel m;
    m.name = "raw";
    NsModelVertex* first = coreChain(&m, 3, 0, 3, true);
    NsModelVertex* second = coreChain(&m, 3, 10, 5, true);
    ASSERT_EQ(ns_model_vertex_add_edge(first, second, nullptr, nullptr), 0u);
    coreChain(&m, 2, 50, 7, true);
    NsList list;
    ns_list_construct(&list, nullptr);
    pushNumber(&list, 3);
    pushNumber(&list, 5);
    NsTestLog log;
    NsPrintCapture printed;
    ASSERT_EQ(ns_model_remove_auto_iterations(&m, &list), 0u);
    ns_list_destruct(&list);
    // Iteration 5 had nothing left of its own once 3 went: one seed line and one note.
    EXPECT_EQ(printed.text, "Removed seed from model \"raw\" with automatic iteration number 3.\n"
                            "lib/QvNeuron/ns/src/model/nsmodel::__FUNCTION__:: Removed connected component from "
                            "model \"raw\" with automatic iteration number 3.\n");
    ASSERT_EQ(ns_model_num_vertices(&m), 2u);
    ASSERT_EQ(m.origins.size(), 1u);
    ASSERT_EQ(m.seeds.size(), 1u);
    EXPECT_EQ(m.origins.front()->auto_iter, 7u);
    EXPECT_EQ(m.seeds.front()->auto_iter, 7u);
}

// Deleting a seed vertex left a dangling pointer in the seed list.
TEST(NsModelSeeds, removedSeedVertexLeavesTheSeedList)
{
    NsModel m;
    NsModelVertex* a = coreChain(&m, 3, 0, 1, true);
    NsModelVertex* b = coreChain(&m, 2, 10, 2, true);
    ns_model_remove_vertex(&m, a);
    ASSERT_EQ(m.seeds.size(), 1u);
    EXPECT_EQ(m.seeds.front(), b);
    ASSERT_EQ(m.origins.size(), 1u);
    EXPECT_EQ(m.origins.front(), b);
    EXPECT_EQ(ns_model_num_vertices(&m), 4u);
    EXPECT_EQ(ns_model_num_edges(&m), 2u);
}

TEST(NsModelEdit, keepEditedDropsEverythingElse)
{
    NsModel m;
    coreChain(&m, 4, 0, 1, true);
    ns_model_keep_edited(&m);
    EXPECT_EQ(ns_model_num_vertices(&m), 0u);
    EXPECT_TRUE(m.origins.empty());
    EXPECT_TRUE(m.seeds.empty());

    NsModelVertex* o = coreChain(&m, 4, 0, 1, true);
    o->flags |= NS_MODEL_VERTEX_FLAG_EDITED;
    auto second = std::next(m.vertices.begin());
    (*second)->flags |= NS_MODEL_VERTEX_FLAG_EDITED;
    ns_model_keep_edited(&m);
    EXPECT_EQ(ns_model_num_vertices(&m), 2u);
    EXPECT_EQ(ns_model_num_edges(&m), 1u);
    EXPECT_EQ(m.origins.size(), 1u);
    EXPECT_EQ(m.seeds.size(), 1u);
}

TEST(NsModelEdit, absorbMakesNoSelfLoopAndNoDoubledEdge)
{
    NsModel m;
    NsModelVertex* keeper = coreVertexAt(&m, 0, 0, 0);
    NsModelVertex* gone = coreVertexAt(&m, 1, 0, 0);
    NsModelVertex* shared = coreVertexAt(&m, 0, 1, 0);
    NsModelVertex* own = coreVertexAt(&m, 2, 0, 0);
    ASSERT_EQ(ns_model_vertex_add_edge(keeper, gone, nullptr, nullptr), 0u);
    ASSERT_EQ(ns_model_vertex_add_edge(keeper, shared, nullptr, nullptr), 0u);
    ASSERT_EQ(ns_model_vertex_add_edge(gone, shared, nullptr, nullptr), 0u);
    ASSERT_EQ(ns_model_vertex_add_edge(gone, own, nullptr, nullptr), 0u);
    ASSERT_EQ(ns_model_vertex_absorb(&m, keeper, gone), 0u);
    EXPECT_EQ(ns_model_num_vertices(&m), 3u);
    EXPECT_EQ(keeper->edges.size(), 2u);
    EXPECT_EQ(shared->edges.size(), 1u);
    EXPECT_NE(ns_model_vertex_find_edge(keeper, own), nullptr);
    EXPECT_EQ(ns_model_vertex_find_edge(keeper, keeper), nullptr);
    for (const auto& v : m.vertices)
        for (const NsModelEdgeLink& e : v->edges)
            EXPECT_EQ(e.mirror->mirror, &e);
}

TEST(NsModelFind, positionWithinTheToleranceAndTheLastAddedWins)
{
    NsModel m;
    NsModelVertex* a = coreVertexAt(&m, 0, 0, 0);
    const float edge[3] = {0.00001f, 0, -0.00001f};
    EXPECT_EQ(ns_model_find_vertex_by_position(&m, edge), a);
    const float beyond[3] = {0.000011f, 0, 0};
    EXPECT_EQ(ns_model_find_vertex_by_position(&m, beyond), nullptr);
    NsModelVertex* b = coreVertexAt(&m, 0, 0, 0);
    const float here[3] = {0, 0, 0};
    EXPECT_EQ(ns_model_find_vertex_by_position(&m, here), b);
}

TEST(NsModelOrigins, movingRemovingAndFindingByComponent)
{
    NsModel m;
    NsModelVertex* a = coreChain(&m, 3, 0, 0, false);
    NsModelVertex* b = coreChain(&m, 3, 10, 0, false);
    EXPECT_EQ(ns_model_number_components(&m), 2u);
    EXPECT_EQ(*ns_model_find_origin_by_conn_comp(&m, 1), b);
    EXPECT_EQ(ns_model_find_origin_by_conn_comp(&m, 7), m.origins.end());
    NsModelVertex* tip = m.vertices.back().get();
    ns_model_origin_set_vertex(&m, ns_model_find_origin_by_conn_comp(&m, 1), tip);
    EXPECT_EQ(b->function_type, uint32_t(NS_MODEL_FUNCTION_UNKNOWN));
    EXPECT_FALSE(ns_model_vertex_is_origin(b));
    EXPECT_EQ(tip->function_type, uint32_t(NS_MODEL_FUNCTION_SOMA));
    EXPECT_EQ(ns_model_vertex_get_type(tip), uint32_t(NS_MODEL_VERTEX_ORIGIN));
    ns_model_remove_origin_by_conn_comp(&m, 0);
    EXPECT_FALSE(ns_model_vertex_is_origin(a));
    EXPECT_EQ(a->function_type, uint32_t(NS_MODEL_FUNCTION_UNKNOWN));
    ns_model_remove_origin(&m, tip);
    EXPECT_TRUE(m.origins.empty());
    // Without the origin flag the kind follows the edge count.
    EXPECT_EQ(ns_model_vertex_get_type(a), uint32_t(NS_MODEL_VERTEX_EXTERNAL));
    NsModelVertex* middle = std::next(m.vertices.begin())->get();
    EXPECT_EQ(ns_model_vertex_get_type(middle), uint32_t(NS_MODEL_VERTEX_LINE));
    ASSERT_EQ(ns_model_vertex_add_edge(middle, b, nullptr, nullptr), 0u);
    EXPECT_EQ(ns_model_vertex_get_type(middle), uint32_t(NS_MODEL_VERTEX_JUNCTION));
}

TEST(NsModelMerge, seedsAndOriginsStayMembersInTheCopy)
{
    NsModel dst, src;
    coreChain(&src, 3, 0, 8, true);
    coreChain(&src, 2, 20, 9, false);
    ASSERT_EQ(ns_model_merge(&dst, &src), 0u);
    ASSERT_EQ(dst.origins.size(), 2u);
    ASSERT_EQ(dst.seeds.size(), 1u);
    EXPECT_EQ(dst.seeds.front()->auto_iter, 8u);
    EXPECT_EQ(dst.seeds.front()->owner, &dst);
    for (NsModelVertex* o : dst.origins)
        EXPECT_EQ(o->function_type, uint32_t(NS_MODEL_FUNCTION_SOMA));
    // The copies are the destination's own: removing one leaves the source alone.
    ns_model_remove_vertex(&dst, dst.seeds.front());
    EXPECT_TRUE(dst.seeds.empty());
    EXPECT_EQ(src.seeds.size(), 1u);
    EXPECT_EQ(ns_model_num_vertices(&src), 5u);
}

TEST(NsModel, clearKeepsTheNameIterationAndTracingFlag)
{
    NsModel m;
    m.name = "filtered";
    m.auto_iter = 12;
    m.flags = NS_MODEL_FLAG_ORDER_CENTERS | NS_MODEL_FLAG_SECTION_CENTERS | NS_MODEL_FLAG_TRACING;
    coreChain(&m, 3, 0, 12, true);
    ns_model_clear(&m);
    EXPECT_EQ(m.name, "filtered");
    EXPECT_EQ(m.auto_iter, 12u);
    EXPECT_EQ(m.flags, NS_MODEL_FLAG_TRACING);
    EXPECT_TRUE(m.seeds.empty());
    EXPECT_EQ(ns_model_num_vertices(&m), 0u);
}

TEST(NsModelStamps, eachUndirectedEdgeOnceAndTheStampWraps)
{
    NsModel m;
    coreChain(&m, 5, 0, 0, false);
    m.render_stamp = 32766;
    for (uint16_t expected : {uint16_t(32767), uint16_t(0), uint16_t(1)}) {
        EXPECT_EQ(ns_model_next_render_stamp(&m), expected);
        int visits = 0;
        for (const auto& v : m.vertices)
            for (NsModelEdgeLink& e : v->edges)
                visits += ns_model_edge_visit_once(&m, &e) ? 1 : 0;
        EXPECT_EQ(visits, 4);
    }
}

TEST(NsModelLock, renderersSkipABusyModelUnlessAskedToWait)
{
    NsModel m;
    std::mutex gate;
    std::condition_variable cv;
    bool held = false, release = false;
    std::thread writer([&] {
        ns_model_lock(&m);
        {
            std::lock_guard<std::mutex> g(gate);
            held = true;
        }
        cv.notify_all();
        std::unique_lock<std::mutex> g(gate);
        cv.wait(g, [&] { return release; });
        ns_model_unlock(&m);
    });
    {
        std::unique_lock<std::mutex> g(gate);
        cv.wait(g, [&] { return held; });
    }
    EXPECT_FALSE(ns_model_render_trylock(&m, false));
    bool locked = true;
    ns_model_trylock(&m, &locked);
    EXPECT_FALSE(locked);
    {
        std::lock_guard<std::mutex> g(gate);
        release = true;
    }
    cv.notify_all();
    EXPECT_TRUE(ns_model_render_trylock(&m, true));
    ns_model_unlock(&m);
    writer.join();
    EXPECT_TRUE(ns_model_render_trylock(&m, false));
    ns_model_unlock(&m);
}

TEST(NsModelLock, failuresAreCriticalWarningsNotErrors)
{
    NsModel m;
    ns_mutex_destruct(&m.mutex);
    coreWarnings.clear();
    ns_set_warning_func(collectWarning);
    ns_model_lock(&m);
    bool locked = true;
    ns_model_trylock(&m, &locked);
    ns_model_unlock(&m);
    ns_set_warning_func(nullptr);
    EXPECT_FALSE(locked);
    EXPECT_EQ(coreWarnings, "<3>ns::lib/QvNeuron/ns/src/model/nsmodel::__FUNCTION__()::358 __FUNCTION__ failed.\n"
                            "<3>ns::lib/QvNeuron/ns/src/model/nsmodel::__FUNCTION__()::371 __FUNCTION__ failed.\n"
                            "<3>ns::lib/QvNeuron/ns/src/model/nsmodel::__FUNCTION__()::385 __FUNCTION__ failed.\n");
    // Clearing a model whose mutex is gone still empties it, with the warnings.
    ns_set_warning_func(collectWarning);
    ns_model_clear(&m);
    ns_set_warning_func(nullptr);
    EXPECT_FALSE(ns_model_render_trylock(&m, false));
}

TEST(NsModel, namesOfTheFunctionTypesAndBitClearing)
{
    EXPECT_STREQ(ns_model_function_type_to_string(NS_MODEL_FUNCTION_BASAL_DENDRITE), "Basal Dendrite");
    EXPECT_STREQ(ns_model_function_type_to_string(NS_MODEL_FUNCTION_AXON), "Axon");
    EXPECT_EQ(ns_model_function_type_to_string(6), nullptr);
    uint8_t bits[3] = {0xff, 0xff, 0xff};
    ns_bits_clear(bits, 9);
    EXPECT_EQ(bits[0], 0);
    EXPECT_EQ(bits[1], 0);
    EXPECT_EQ(bits[2], 0xff);
}

// An edge from a vertex to itself put both of its sides on the one list and filled in the last
// one only, leaving a side with no ends: the first pass over the edges crashed on it.
TEST(NsModelEdit, aLoopFromAVertexToItselfHasBothSidesFilledIn)
{
    NsModel m;
    NsModelVertex* v = ns_model_new_vertex(&m);
    NsModelEdgeLink* forward = nullptr;
    NsModelEdgeLink* backward = nullptr;
    ASSERT_EQ(ns_model_vertex_add_edge(v, v, &forward, &backward), 0);
    ASSERT_EQ(v->edges.size(), 2u);
    EXPECT_NE(forward, backward);
    EXPECT_EQ(forward, &v->edges.front());
    EXPECT_EQ(backward, &v->edges.back());
    for (const NsModelEdgeLink& e : v->edges) {
        EXPECT_EQ(e.src, v);
        EXPECT_EQ(e.dest, v);
        ASSERT_NE(e.mirror, nullptr);
        EXPECT_NE(e.mirror, &e);
        EXPECT_EQ(e.mirror->mirror, &e);
    }
    ns_model_edges_function_from_vertices(&m);
    EXPECT_EQ(ns_model_num_edges(&m), 1u);
}
