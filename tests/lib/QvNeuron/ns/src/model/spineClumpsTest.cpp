// The clumps of spine detection on hand-made voxel tables: plateaus, ties, merge partners and the
// merge on one core and on all cores.

#include "lib/QvNeuron/ns/src/model/nsmodel-spines-detect.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

class SpineClumps : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ns_library_init(), 0u);
        ns_settings_init(&settings_);
        run_.model = &model_;
        run_.spines = model_.spines;
        run_.settings = &settings_;
        ns_spines_voxel_table_own(&run_);
    }
    void TearDown() override
    {
        ns_spines_clumps_free(&run_);
        ns_voxel_table_clear(&model_.spines->voxel_table);
    }
    _NsVoxel* add(int x, int y, int z, float dts, float intensity)
    {
        auto* r = new NsSpineVoxel;
        r->dts = dts;
        r->value = uint64_t(intensity);
        _NsVoxel* e = nullptr;
        const NsPoint3s p = {int16_t(x), int16_t(y), int16_t(z), 0};
        EXPECT_EQ(ns_voxel_table_add(&model_.spines->voxel_table, &p, reinterpret_cast<uint64_t>(r), &e, intensity), 0u);
        return e;
    }
    NsError passes()
    {
        NsError e = ns_spines_clump_dts_pass(&run_);
        return ns_error_is_failure(e) ? e : ns_spines_clump_intensity_pass(&run_);
    }
    NsSettings settings_;
    NsModel model_;
    NsSpinesRun run_;
};

} // namespace

TEST_F(SpineClumps, aPlateauIsOneClumpAndTiesGoToTheNeighbourScannedFirst)
{
    NsPrintCapture log;
    std::vector<_NsVoxel*> plateau;
    for (int x = 0; x < 5; ++x)
        plateau.push_back(add(x, 0, 0, 1.0f, 100));
    ASSERT_EQ(passes(), 0u);
    ASSERT_EQ(run_.clumps.size(), 1u);
    for (_NsVoxel* v : plateau) {
        EXPECT_EQ(ns_spine_voxel(v)->clump_id, 1u);
        EXPECT_EQ(ns_spine_voxel(v)->dts_clump_id, 1u);
        EXPECT_TRUE(v->flags & NS_SPINE_VOXEL_CORE);
    }
    ns_spines_clumps_free(&run_);
    ns_voxel_table_clear(&model_.spines->voxel_table);

    // Two equal peaks joined only through dimmer voxels start two clumps; the dip between them
    // touches both equally and joins the one met first from the last offset down (+x).
    const float dts[] = {1.0f, 0.9f, 0.8f, 0.9f, 1.0f}, bright[] = {200, 150, 100, 150, 200};
    std::vector<_NsVoxel*> row;
    for (int x = 0; x < 5; ++x)
        row.push_back(add(x, 0, 0, dts[x], bright[x]));
    add(9, 9, 9, -0.5f, 250);   // inside the dendrite: clump 0
    run_.config.max_clump_pinch = 1.0;
    run_.config.max_clump_dts_range = 0.1;
    ASSERT_EQ(passes(), 0u);
    ASSERT_EQ(run_.clumps.size(), 2u);
    const uint32_t left = ns_spine_voxel(row[0])->clump_id, right = ns_spine_voxel(row[4])->clump_id;
    EXPECT_NE(left, right);
    EXPECT_EQ(ns_spine_voxel(row[1])->clump_id, left);
    EXPECT_EQ(ns_spine_voxel(row[2])->clump_id, right);
    EXPECT_EQ(ns_spine_voxel(row[3])->clump_id, right);
    // Intensity ratio 200 / 150 from the left, DTS ratio 1: no partners.
    for (const NsSpineClump* c : run_.clumps)
        EXPECT_TRUE(c->mergers.empty());
    EXPECT_NE(log.text.find("Clump-0 size = 1"), std::string::npos);
}

TEST_F(SpineClumps, aWeakPinchMakesPartnersEvaluatedOncePerSide)
{
    NsPrintCapture log;
    const float dts[] = {1.0f, 0.9f, 0.8f, 0.9f, 1.0f}, bright[] = {200, 150, 100, 150, 200};
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 3; ++y)   // several voxels of each side touch the other clump
            add(x, y, 0, dts[x], bright[x] + float(y) * 0.001f);
    run_.config.max_clump_pinch = 2.0;
    run_.config.max_clump_dts_range = 0.1;
    ASSERT_EQ(passes(), 0u);
    ASSERT_EQ(run_.clumps.size(), 2u);
    NsSpineClump *a = run_.clumps[0], *b = run_.clumps[1];
    // Both sides find the pinch weak: each lists the other twice (once per side's evaluation).
    EXPECT_EQ(a->neighbours.size(), 1u);
    EXPECT_EQ(b->neighbours.size(), 1u);
    ASSERT_FALSE(a->mergers.empty());
    for (const NsSpineClump* m : a->mergers)
        EXPECT_EQ(m, b);
    for (const NsSpineClump* m : b->mergers)
        EXPECT_EQ(m, a);
    EXPECT_EQ(a->mergers.size(), b->mergers.size());
}

// Two cores (200) with a dark gap between them: the interface voxel of each side has intensity 0
// and the layer behind it 100, so the pinch ratio is infinite: the deepest dip there is, not a
// weak one. The DTS is flat, so the DTS range gives no merge either. A zero interface used to
// count as a ratio of 0 and merged the two.
TEST_F(SpineClumps, aDarkInterfaceOfZeroIntensityIsAPinchNotAMerger)
{
    NsPrintCapture log;
    const float bright[] = {200, 100, 0, 0, 100, 200};
    std::vector<_NsVoxel*> row;
    for (int x = 0; x < 6; ++x)
        row.push_back(add(x, 0, 0, 1.0f, bright[x]));
    run_.config.max_clump_pinch = 0.5;
    run_.config.max_clump_dts_range = 0.1;
    ASSERT_EQ(passes(), 0u);
    ASSERT_EQ(run_.clumps.size(), 2u);
    const uint32_t left = ns_spine_voxel(row[0])->clump_id, right = ns_spine_voxel(row[5])->clump_id;
    EXPECT_NE(left, right);
    EXPECT_EQ(ns_spine_voxel(row[2])->clump_id, left);
    EXPECT_EQ(ns_spine_voxel(row[3])->clump_id, right);
    for (const NsSpineClump* c : run_.clumps) {
        EXPECT_EQ(c->neighbours.size(), 1u);
        EXPECT_TRUE(c->mergers.empty()) << c->id;
    }
}

// The seed tool re-examines the clump under the seed while a run holds its clumps: the
// evaluation runs again with its partners printed; elsewhere nothing happens.
TEST_F(SpineClumps, reexaminingAClumpPrintsItsPartnersOnlyWhileTheClumpsExist)
{
    NsPrintCapture log;
    const float dts[] = {1.0f, 0.9f, 0.8f, 0.9f, 1.0f}, bright[] = {200, 150, 100, 150, 200};
    for (int x = 0; x < 5; ++x)
        add(x, 0, 0, dts[x], bright[x]);
    run_.config.max_clump_pinch = 2.0;
    run_.config.max_clump_dts_range = 0.1;
    ASSERT_EQ(passes(), 0u);
    ASSERT_EQ(run_.clumps.size(), 2u);
    const NsPoint3s origin = {0, 0, 0, 0};
    NsSpineClump* left = ns_spine_voxel(ns_voxel_table_find(&model_.spines->voxel_table, &origin))->clump;
    ASSERT_NE(left, nullptr);
    const size_t partners = left->mergers.size();
    log.text.clear();
    EXPECT_EQ(ns_model_spines_reexamine_clump(&model_, 0, 0, 0), 0u);
    const NsSpineClump* right = left == run_.clumps[0] ? run_.clumps[1] : run_.clumps[0];
    EXPECT_EQ(log.text.rfind(std::to_string(left->id) + " : " + std::to_string(right->id) + "(", 0), 0u) << log.text;
    EXPECT_EQ(log.text.back(), '\n');
    // Its own lists are built again from nothing: the same partner, listed once by this evaluation.
    EXPECT_EQ(left->neighbours.size(), 1u);
    EXPECT_EQ(left->mergers.size(), partners / 2);
    // A voxel outside the table, and any voxel once the clumps are gone, does nothing.
    log.text.clear();
    EXPECT_EQ(ns_model_spines_reexamine_clump(&model_, 40, 40, 40), 0u);
    ns_spines_clumps_free(&run_);
    EXPECT_EQ(model_.spines->clump_run, nullptr);
    EXPECT_EQ(ns_model_spines_reexamine_clump(&model_, 0, 0, 0), 0u);
    EXPECT_EQ(log.text, "");
}

TEST_F(SpineClumps, oneCoreAndAllCoresGiveTheSamePartners)
{
    NsPrintCapture log;
    // A long strip of peaks with dips of random depth between them.
    std::mt19937 random(41);
    std::uniform_real_distribution<float> dip(60, 190);
    for (int x = 0; x < 3000; ++x) {
        const bool peak = x % 4 == 0;
        const float b = peak ? 200 : x % 4 == 2 ? dip(random) : 195 - float(x % 7);
        for (int y = 0; y < 3; ++y)
            for (int z = 0; z < 2; ++z)
                add(x, y, z, 0.5f + float((x * 7) % 11) * 0.05f, b + float(y + z) * 0.01f);
    }
    run_.config.max_clump_pinch = 0.9;
    run_.config.max_clump_dts_range = 0.2;
    auto partners = [&] {
        std::string s;
        for (const NsSpineClump* c : run_.clumps) {
            s += std::to_string(c->id) + ":";
            for (const NsSpineClump* m : c->mergers)
                s += std::to_string(m->id) + ",";
            s += ";";
        }
        return s;
    };
    ns_spines_set_merge_concurrency(1);
    ASSERT_EQ(passes(), 0u);
    const std::string one = partners();
    ASSERT_GT(run_.clumps.size(), 100u);
    ns_spines_set_merge_concurrency(0);
    ASSERT_EQ(passes(), 0u);
    EXPECT_EQ(partners(), one);
    EXPECT_NE(one.find(","), std::string::npos);   // some pairs merge
}

namespace {
// What the progress sheet is told: every title, and at every update the percent and the
// record's count of iterations and of iterations done, under the title in force. Updates may
// come from the merge tasks' threads.
struct ClumpProgressRecorder {
    struct Update {
        std::string title;
        float percent, done, total;
    };
    NsProgress progress;
    std::string title;
    std::vector<Update> updates;
    std::mutex lock;
    ClumpProgressRecorder()
    {
        ns_progress_construct(
            &progress, nullptr,
            [](void* user, float percent) {
                auto* r = static_cast<ClumpProgressRecorder*>(user);
                const std::lock_guard<std::mutex> held(r->lock);
                r->updates.push_back({r->title, percent, r->progress.curr_iter, r->progress.num_iters});
            },
            [](void* user, const char* text) {
                auto* r = static_cast<ClumpProgressRecorder*>(user);
                const std::lock_guard<std::mutex> held(r->lock);
                r->title = text ? text : "";
            },
            nullptr, this);
    }
    std::vector<Update> of(const std::string& wanted) const
    {
        std::vector<Update> u;
        for (const Update& k : updates)
            if (k.title == wanted)
                u.push_back(k);
        return u;
    }
};
} // namespace

// The merge stage's sheet stood at 0 % until the stage ended: the tasks never counted their
// clumps. Each clump's evaluation is one iteration, on one core and on all of them.
TEST_F(SpineClumps, theMergeProgressStoodStillUntilTheStageEnded)
{
    NsPrintCapture log;
    // Forty peaks along a row, each a clump: 200, 150, 100, 150, 200, ..., 200.
    const float bright[] = {200, 150, 100, 150};
    for (int x = 0; x <= 156; ++x)
        add(x, 0, 0, 1.0f, bright[x % 4]);
    run_.config.max_clump_pinch = 0.9;
    run_.config.max_clump_dts_range = 0.1;
    for (const unsigned tasks : {1u, 0u}) {
        SCOPED_TRACE(tasks);
        ClumpProgressRecorder recorder;
        run_.progress = &recorder.progress;
        ns_spines_set_merge_concurrency(tasks);
        const NsError e = passes();
        ns_spines_set_merge_concurrency(0);
        run_.progress = nullptr;
        ASSERT_EQ(e, 0u);
        ASSERT_EQ(run_.clumps.size(), 40u);
        const auto merge = recorder.of("Computing clump mergers...");
        ASSERT_FALSE(merge.empty());
        float done = 0, last = -1;
        std::set<float> between;
        for (const auto& u : merge) {
            EXPECT_EQ(u.total, 40.0f);
            EXPECT_LE(u.done, u.total);
            EXPECT_GE(u.percent, last);
            last = u.percent;
            done = std::max(done, u.done);
            if (u.percent > 0 && u.percent < 100)
                between.insert(u.percent);
        }
        EXPECT_EQ(done, 40.0f);
        EXPECT_EQ(merge.back().percent, 100.0f);
        // One update for each clump's share of the whole: 2.5 % steps, floored.
        EXPECT_EQ(between.size(), 39u);
    }
}

namespace {
// Reads "x y z" lines and prints each voxel's 26-connected label from scipy.ndimage.label.
const char* kPythonLabel = R"(
import sys
import numpy as np
from scipy import ndimage
pts = np.loadtxt(sys.stdin, dtype=int, ndmin=2)
mask = np.zeros(pts.max(axis=0) + 2, dtype=bool)
mask[pts[:, 0], pts[:, 1], pts[:, 2]] = True
labels, n = ndimage.label(mask, structure=np.ones((3, 3, 3)))
print(n)
print(' '.join(str(labels[x, y, z]) for x, y, z in pts))
)";

} // namespace

TEST_F(SpineClumps, clumpsJoinedByEveryPartnerAreScipysConnectedComponents)
{
    NsPrintCapture log;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> at(0, 39), up(0, 7);
    std::uniform_real_distribution<float> value(50, 250), dist(0.1f, 2.0f);
    std::vector<_NsVoxel*> voxels;
    std::string input;
    for (int blob = 0; blob < 60; ++blob) {
        const int cx = at(random), cy = at(random), cz = up(random);
        for (int k = 0; k < 12; ++k) {
            const int x = cx + up(random) / 3, y = cy + up(random) / 3, z = cz + up(random) / 4;
            const NsPoint3s p = {int16_t(x), int16_t(y), int16_t(z), 0};
            if (ns_voxel_table_find(&model_.spines->voxel_table, &p))
                continue;
            voxels.push_back(add(x, y, z, dist(random), value(random)));
            input += std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
        }
    }
    // Every touching pair becomes partners.
    run_.config.max_clump_pinch = 1e9;
    run_.config.max_clump_dts_range = 1e9;
    ASSERT_EQ(passes(), 0u);
    std::map<const NsSpineClump*, const NsSpineClump*> parent;
    auto root = [&](const NsSpineClump* c) {
        while (parent[c] != c)
            c = parent[c] = parent[parent[c]];
        return c;
    };
    for (const NsSpineClump* c : run_.clumps)
        parent[c] = c;
    for (const NsSpineClump* c : run_.clumps)
        for (const NsSpineClump* m : c->mergers)
            parent[root(c)] = root(m);
    std::string out;
    ASSERT_TRUE(runPythonScript(kPythonLabel, input, "", &out)) << out;
    const uint64_t n = std::stoull(out);
    std::vector<uint64_t> theirs;
    {
        std::istringstream in(out.substr(out.find('\n') + 1));
        for (uint64_t l; in >> l;)
            theirs.push_back(l);
    }
    ASSERT_EQ(theirs.size(), voxels.size());
    std::map<uint64_t, uint64_t> toTheirs, toOurs;
    std::set<uint64_t> roots;
    for (size_t i = 0; i < voxels.size(); ++i) {
        const uint64_t r = root(ns_spine_voxel(voxels[i])->clump)->id;
        roots.insert(r);
        EXPECT_TRUE(toTheirs.emplace(r, theirs[i]).first->second == theirs[i]) << i;
        EXPECT_TRUE(toOurs.emplace(theirs[i], r).first->second == r) << i;
    }
    EXPECT_EQ(roots.size(), n);
    EXPECT_GT(n, 5u);
    EXPECT_GT(run_.clumps.size(), n);   // the watershed cut some components
}

namespace {
using SpineMaxima = SpineClumps;
}

TEST_F(SpineMaxima, onlyStrictlyHigherNeighboursAndTerminalTipsRemoveAMaximum)
{
    NsPrintCapture log;
    run_.length = 5;   // a stack: slices 0 and 4 never hold maxima
    _NsVoxel* equalA = add(1, 1, 2, 1.0f, 100);
    _NsVoxel* equalB = add(2, 1, 2, 1.0f, 100);
    _NsVoxel* lower = add(3, 1, 2, 0.5f, 100);
    _NsVoxel* higher = add(9, 9, 2, 2.0f, 100);
    _NsVoxel* belowHigher = add(9, 9, 1, 1.5f, 100);
    _NsVoxel* onTop = add(20, 20, 4, 3.0f, 100);
    _NsVoxel* inside = add(30, 30, 2, -1.0f, 100);
    inside->flags |= NS_SPINE_VOXEL_INSIDE;
    _NsVoxel* terminal = add(40, 40, 2, 1.2f, 100);
    terminal->flags |= NS_SPINE_VOXEL_AT_TERMINAL;
    ASSERT_EQ(ns_spines_find_maxima(&run_), 0u);
    struct Case {
        const _NsVoxel* v;
        bool maximum;
    } cases[] = {{equalA, true}, {equalB, true}, {lower, false}, {higher, true}, {belowHigher, false},
                 {onTop, false}, {inside, false}, {terminal, false}};
    for (const Case& c : cases)
        EXPECT_EQ(bool(c.v->flags & NS_SPINE_VOXEL_MAXIMUM), c.maximum) << c.v->position.x;
    // Largest DTS first (no dendrite: every stretch key is 1).
    ASSERT_EQ(run_.maxima.size(), 3u);
    EXPECT_EQ(run_.maxima[0].entry, higher);
    EXPECT_DOUBLE_EQ(run_.maxima[0].stretch_key, 1.0);
    EXPECT_EQ(ns_spine_voxel(run_.maxima[1].entry)->dts, 1.0f);

    // A single slice: the last slice may hold maxima.
    run_.length = 1;
    ns_voxel_table_clear(&model_.spines->voxel_table);
    _NsVoxel* flat = add(5, 5, 0, 1.0f, 100);
    ASSERT_EQ(ns_spines_find_maxima(&run_), 0u);
    EXPECT_TRUE(flat->flags & NS_SPINE_VOXEL_MAXIMUM);
}

// Maxima of equal DTS (times the stretch key) come out in the order of the library's list sort, as
// the library's other lists are ordered: a short list (up to 12) takes each one in front of its
// equals, so they come out against the table order; a longer one is split in two halves sorted so,
// the first half ahead (the larger maximum, first in the table, opens the list here). The maxima
// are grown in this order and the first tip to reach a voxel takes it, so the order decides which
// tip a spine grows from.
TEST_F(SpineMaxima, RegressionEqualMaximaComeOutInTheOrderOfTheListSort)
{
    NsPrintCapture log;
    run_.length = 1;
    struct Case {
        int count;                   // isolated voxels of DTS 1 at x = 2, 4, 6, ..., after one of 2 at 0
        std::vector<int> expected;   // the x of the equal ones in the order of the maxima
    };
    const Case cases[] = {
        {1, {2}},
        {3, {6, 4, 2}},
        {11, {22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2}},
        {12, {10, 8, 6, 4, 2, 24, 22, 20, 18, 16, 14, 12}},
    };
    for (const Case& c : cases) {
        ns_voxel_table_clear(&model_.spines->voxel_table);
        _NsVoxel* higher = add(0, 0, 0, 2.0f, 100);
        for (int i = 1; i <= c.count; ++i)
            add(2 * i, 0, 0, 1.0f, 100);
        ASSERT_EQ(ns_spines_find_maxima(&run_), 0u);
        ASSERT_EQ(run_.maxima.size(), size_t(c.count) + 1);
        EXPECT_EQ(run_.maxima[0].entry, higher) << c.count;
        std::vector<int> order;
        for (size_t i = 1; i < run_.maxima.size(); ++i)
            order.push_back(run_.maxima[i].entry->position.x);
        EXPECT_EQ(order, c.expected) << c.count;
    }
}
