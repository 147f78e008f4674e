// The model's pool: the pieces of removed vertices and edges are reused, a model absorbed or
// merged into another leaves nothing of its own memory in the other (both destroyed in either
// order, the moved vertices edited in between), and clearing or destroying a model gives every
// block back. Under AddressSanitizer a piece freed to the wrong pool, or used after its pool
// went, is a fault of its own.

#include "lib/QvNeuron/ns/src/model/nsmodel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

NsModelVertex* poolVertex(NsModel* m, float x)
{
    NsModelVertex* v = ns_model_new_vertex(m);
    v->position[0] = x;
    v->radius = 1;
    return v;
}

// A chain of n vertices along x from x0, its first vertex an origin and a seed.
std::vector<NsModelVertex*> poolChain(NsModel* m, int n, float x0)
{
    std::vector<NsModelVertex*> v;
    for (int i = 0; i < n; ++i) {
        v.push_back(poolVertex(m, x0 + float(i)));
        if (i > 0) {
            EXPECT_EQ(ns_model_vertex_add_edge(v[size_t(i)], v[size_t(i - 1)], nullptr, nullptr), 0u);
        }
    }
    EXPECT_EQ(ns_model_add_origin(m, v.front()), 0u);
    EXPECT_EQ(ns_model_add_seed(m, v.front()), 0u);
    return v;
}

// Every vertex is owned by the model, every edge record's mirror points back at it and joins
// the same two vertices, and each record's ends are vertices of the model: what a piece handed
// to the wrong list or reused while still in use breaks.
void expectSoundGraph(NsModel* m)
{
    std::vector<const NsModelVertex*> all;
    for (const auto& v : m->vertices) {
        EXPECT_EQ(v->owner, m);
        EXPECT_EQ(&*v->slot, &v);
        all.push_back(v.get());
    }
    for (const auto& v : m->vertices)
        for (const NsModelEdgeLink& e : v->edges) {
            EXPECT_EQ(e.src, v.get());
            ASSERT_NE(e.mirror, nullptr);
            EXPECT_EQ(e.mirror->mirror, &e);
            EXPECT_EQ(e.mirror->src, e.dest);
            EXPECT_EQ(e.mirror->dest, e.src);
            EXPECT_EQ(e.dest->owner, m);
        }
}

// Sum of the x positions along the edges from each vertex, for comparing two walks of a model.
double edgeSum(const NsModel* m)
{
    double sum = 0;
    for (const auto& v : m->vertices)
        for (const NsModelEdgeLink& e : v->edges)
            sum += double(e.dest->position[0]) - double(v->position[0]) * 0.5;
    return sum;
}

} // namespace

TEST(NsModelPool, removedVerticesAndEdgesAreReusedNotHeaped)
{
    NsModel m;
    std::vector<NsModelVertex*> keep = poolChain(&m, 50, 0);
    const uint64_t kept = m.pool->live();
    uint64_t blocksAfterFirstRound = 0;
    for (int round = 0; round < 200; ++round) {
        // A side branch of 40 vertices on every tenth kept vertex, then removed again: vertex by
        // vertex in one half of the rounds, its edges first and then the vertices in the other.
        std::vector<NsModelVertex*> added;
        for (int i = 0; i < 40; ++i) {
            NsModelVertex* v = poolVertex(&m, 100.0f + float(i));
            ASSERT_EQ(ns_model_vertex_add_edge(v, keep[size_t(i % 5) * 10], nullptr, nullptr), 0u);
            if (!added.empty()) {
                ASSERT_EQ(ns_model_vertex_add_edge(v, added.back(), nullptr, nullptr), 0u);
            }
            added.push_back(v);
        }
        EXPECT_EQ(ns_model_num_vertices(&m), 90u);
        EXPECT_EQ(ns_model_num_edges(&m), 49u + 40u + 39u);
        if (round % 2 == 0) {
            for (NsModelVertex* v : added)
                ns_model_remove_vertex(&m, v);
        } else {
            for (NsModelVertex* v : added)
                while (!v->edges.empty())
                    ns_model_vertex_remove_edge(&v->edges.front());
            for (auto it = added.rbegin(); it != added.rend(); ++it)
                ns_model_remove_vertex(&m, *it);
        }
        // Nothing of the branch is left in use, and the kept chain is whole.
        EXPECT_EQ(m.pool->live(), kept);
        ASSERT_EQ(ns_model_num_vertices(&m), 50u);
        EXPECT_EQ(ns_model_num_edges(&m), 49u);
        if (round == 0)
            blocksAfterFirstRound = m.pool->blockBytes();
    }
    // Later rounds took the freed pieces again instead of new blocks.
    EXPECT_EQ(m.pool->blockBytes(), blocksAfterFirstRound);
    for (size_t i = 0; i + 1 < keep.size(); ++i) {
        EXPECT_NE(ns_model_vertex_find_edge(keep[i], keep[i + 1]), nullptr);
        EXPECT_EQ(keep[i]->position[0], float(i));
    }
    expectSoundGraph(&m);
}

TEST(NsModelPool, absorbedModelsDestroyedInEitherOrderLeaveTheOtherWhole)
{
    for (const bool sourceFirst : {true, false}) {
        SCOPED_TRACE(sourceFirst ? "the absorbed model destroyed first" : "the absorbing model destroyed first");
        auto dst = std::make_unique<NsModel>();
        auto src = std::make_unique<NsModel>();
        poolChain(dst.get(), 30, 0);
        // Enough vertices for several blocks, with holes freed before the move.
        std::vector<NsModelVertex*> moved = poolChain(src.get(), 3000, 1000);
        for (size_t i = 2999; i > 2900; --i)
            ns_model_remove_vertex(src.get(), moved[i]);
        moved.resize(2901);
        ns_model_absorb(dst.get(), src.get());
        EXPECT_EQ(ns_model_num_vertices(dst.get()), 2931u);
        EXPECT_EQ(ns_model_num_vertices(src.get()), 0u);
        EXPECT_EQ(src->pool->live(), 0u);
        EXPECT_EQ(src->pool->blockBytes(), 0u);
        EXPECT_EQ(dst->origins.size(), 2u);
        EXPECT_EQ(dst->seeds.size(), 2u);
        // The emptied model builds again from its own pool.
        poolChain(src.get(), 20, 5000);
        if (sourceFirst) {
            src.reset();
            // The moved vertices are edited after their former model went: new edges, removed
            // edges and vertices, all in the absorbing model's pool.
            for (size_t i = 0; i + 10 < moved.size(); i += 10)
                ASSERT_EQ(ns_model_vertex_add_edge(moved[i], moved[i + 10], nullptr, nullptr), 0u);
            ns_model_vertex_remove_edge(&moved[5]->edges.front());
            for (size_t i = 1; i < moved.size(); i += 7)
                ns_model_remove_vertex(dst.get(), moved[i]);
            expectSoundGraph(dst.get());
            dst.reset();
        } else {
            dst.reset();
            // The emptied model is unharmed by the absorbing one's end.
            EXPECT_EQ(ns_model_num_vertices(src.get()), 20u);
            expectSoundGraph(src.get());
            src.reset();
        }
    }
}

TEST(NsModelPool, mergedCopiesOutliveTheSourceAndTheSourceOutlivesThem)
{
    for (const bool sourceFirst : {true, false}) {
        SCOPED_TRACE(sourceFirst ? "the source destroyed first" : "the destination destroyed first");
        auto dst = std::make_unique<NsModel>();
        auto src = std::make_unique<NsModel>();
        poolChain(dst.get(), 10, 0);
        poolChain(src.get(), 2000, 100);
        const double sourceSum = edgeSum(src.get());
        const uint64_t sourceLive = src->pool->live();
        ASSERT_EQ(ns_model_merge(dst.get(), src.get()), 0u);
        // Nothing was taken from the source's pool for the copies.
        EXPECT_EQ(src->pool->live(), sourceLive);
        EXPECT_EQ(ns_model_num_vertices(dst.get()), 2010u);
        if (sourceFirst) {
            src.reset();
            expectSoundGraph(dst.get());
            // The copies' edges are whole after the source went: the first chain adds nothing.
            NsModel check;
            poolChain(&check, 10, 0);
            EXPECT_DOUBLE_EQ(edgeSum(dst.get()), edgeSum(&check) + sourceSum);
            while (!dst->vertices.empty())
                ns_model_remove_vertex(dst.get(), dst->vertices.back().get());
            EXPECT_EQ(dst->pool->live(), 0u);
        } else {
            dst.reset();
            expectSoundGraph(src.get());
            EXPECT_DOUBLE_EQ(edgeSum(src.get()), sourceSum);
        }
    }
}

TEST(NsModelPool, clearingOrDestroyingAFullModelGivesEveryBlockBack)
{
    // Past the size where blocks are large (and offered to huge pages), with a ring, a loop
    // and a doubled edge among the edges.
    NsModel m;
    std::vector<NsModelVertex*> v = poolChain(&m, 40000, 0);
    ASSERT_EQ(ns_model_vertex_add_edge(v.back(), v.front(), nullptr, nullptr), 0u);
    ASSERT_EQ(ns_model_vertex_add_edge(v[7], v[7], nullptr, nullptr), 0u);
    ASSERT_EQ(ns_model_vertex_add_edge(v[8], v[9], nullptr, nullptr), 0u);
    EXPECT_GT(m.pool->blockBytes(), uint64_t(4) << 20);
    ns_model_clear(&m);
    EXPECT_EQ(m.pool->live(), 0u);
    EXPECT_EQ(m.pool->blockBytes(), 0u);
    // Built again and destroyed full: the leak checker sees any block not given back.
    auto full = std::make_unique<NsModel>();
    poolChain(full.get(), 40000, 0);
    poolChain(&m, 1000, 0);
    full.reset();
    EXPECT_EQ(ns_model_num_vertices(&m), 1000u);
    expectSoundGraph(&m);
}

TEST(NsModelPool, keptVerticesKeepTheirPlacesAcrossRemovalsAndReuse)
{
    // What the editors hold on to (a vertex, its slot, an edge record and its mirror, an origin
    // position) stays valid while the pieces around it are freed and taken again.
    NsModel m;
    std::vector<NsModelVertex*> v = poolChain(&m, 200, 0);
    NsModelVertex* kept = v[100];
    NsModelEdgeLink* forward = nullptr;
    NsModelEdgeLink* backward = nullptr;
    ASSERT_EQ(ns_model_vertex_add_edge(kept, v[150], &forward, &backward), 0u);
    forward->data.section = backward->data.section = 77;
    NsModelOriginPos origin = m.origins.begin();
    const auto slot = kept->slot;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 50; ++i)
            ns_model_remove_vertex(&m, m.vertices.back().get());
        ASSERT_EQ(ns_model_num_vertices(&m), 150u);
        // The new chain's origin and seed leave their lists with its vertices next round.
        std::vector<NsModelVertex*> again = poolChain(&m, 50, 500);
        v[150] = again.front();
        ASSERT_EQ(ns_model_vertex_add_edge(kept, v[150], &forward, &backward), 0u);
    }
    EXPECT_EQ(kept->slot, slot);
    EXPECT_EQ(slot->get(), kept);
    EXPECT_EQ(*origin, v[0]);
    EXPECT_EQ(kept->position[0], 100.0f);
    // The edge to the first chain's far end went with it; the one to the last copy is there,
    // found from both sides.
    EXPECT_EQ(ns_model_vertex_find_edge(kept, v[150])->mirror->src, v[150]);
    EXPECT_EQ(ns_model_vertex_find_edge(v[150], kept)->mirror, ns_model_vertex_find_edge(kept, v[150]));
    EXPECT_EQ(kept->edges.size(), 3u);
    expectSoundGraph(&m);
}

TEST(NsModelPool, absorbedOriginsAndSeedsFollowTheVertexList)
{
    // The origins and seeds join the absorbing model's lists in vertex-list order, whatever the
    // order of the absorbed model's own lists, and a vertex flagged as an origin that its
    // model's list lacks still becomes one.
    for (const bool strayFlag : {false, true}) {
        SCOPED_TRACE(strayFlag ? "with an origin flag the list lacks" : "lists and flags agreeing");
        NsModel dst, src;
        NsModelVertex* a = poolVertex(&src, 0);
        NsModelVertex* b = poolVertex(&src, 1);
        NsModelVertex* c = poolVertex(&src, 2);
        NsModelVertex* d = poolVertex(&src, 3);
        ASSERT_EQ(ns_model_add_origin(&src, c), 0u);
        ASSERT_EQ(ns_model_add_origin(&src, a), 0u);
        ASSERT_EQ(ns_model_add_seed(&src, d), 0u);
        ASSERT_EQ(ns_model_add_seed(&src, b), 0u);
        if (strayFlag)
            d->flags |= NS_MODEL_VERTEX_FLAG_ORIGIN;
        ns_model_absorb(&dst, &src);
        const std::vector<NsModelVertex*> origins(dst.origins.begin(), dst.origins.end());
        const std::vector<NsModelVertex*> seeds(dst.seeds.begin(), dst.seeds.end());
        if (strayFlag) {
            EXPECT_EQ(origins, (std::vector<NsModelVertex*>{a, c, d}));
            EXPECT_EQ(d->function_type, uint32_t(NS_MODEL_FUNCTION_SOMA));
        } else {
            EXPECT_EQ(origins, (std::vector<NsModelVertex*>{a, c}));
        }
        EXPECT_EQ(seeds, (std::vector<NsModelVertex*>{b, d}));
        EXPECT_TRUE(src.origins.empty());
        EXPECT_TRUE(src.seeds.empty());
        expectSoundGraph(&dst);
    }
}
