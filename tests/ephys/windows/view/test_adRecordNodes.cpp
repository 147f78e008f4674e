#include <gtest/gtest.h>

#include "ephys/windows/view/AdDialogPlus.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/dispatch/qvDispatch.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Record lists take their nodes from shared blocks: records made, dropped and made again on
// several threads, in any order, keep what they hold and never share a place.

namespace {

void nameNodeRecord(AdDialog& r, int list, int n)
{
    std::snprintf(r.data_id, sizeof r.data_id, "%02u%06u", unsigned(list) % 100u, unsigned(n) % 1000000u);
    r.fpos = int64_t(list) * 1000000 + n;
}

bool nodeRecordHoldsItsName(AdDialog& r)
{
    char id[sizeof r.data_id];
    const int64_t list = r.fpos / 1000000, n = r.fpos % 1000000;
    std::snprintf(id, sizeof id, "%02u%06u", unsigned(list) % 100u, unsigned(n) % 1000000u);
    return std::string(id) == r.data_id;
}

// Fills the list with copies of `proto` (copies take their choices from their source off the
// main thread), drops a random part, fills again.
void churnNodes(AdMeanT& list, AdDialog& proto, int which, uint32_t seed, int rounds)
{
    std::mt19937 rng(seed);
    int made = 0;
    for (int round = 0; round < rounds; ++round) {
        const int add = 200 + int(rng() % 700);
        for (int i = 0; i < add; ++i) {
            list.add(proto);
            nameNodeRecord(*list.last(), which, made++);
        }
        for (auto* c = list.head; c; c = c->next)
            c->mark = rng() % 3 == 0 ? 1 : 0;
        list.removeMarked();
    }
}

} // namespace

TEST(AdRecordNodes, RecordsKeepTheirPlacesThroughChurnOnSeveralThreads)
{
    ApplicationNS::shared();
    constexpr int kLists = 4;
    std::vector<AdMeanT> lists(kLists);
    std::vector<AdDialog> protos(kLists);
    std::vector<std::thread> workers;
    for (int k = 1; k < kLists; ++k)
        workers.emplace_back([&lists, &protos, k] { churnNodes(lists[size_t(k)], protos[size_t(k)], k, 100u + uint32_t(k), 6); });
    churnNodes(lists[0], protos[0], 0, 100u, 6);
    for (auto& w : workers)
        w.join();
    std::set<const void*> places;
    int64_t total = 0;
    for (int k = 0; k < kLists; ++k) {
        AdMeanT& l = lists[size_t(k)];
        int64_t count = 0;
        for (auto* c = l.head; c; c = c->next, ++count) {
            EXPECT_TRUE(nodeRecordHoldsItsName(c->item)) << k << " " << c->item.data_id;
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(c) % 16);
            EXPECT_TRUE(places.insert(c).second);
        }
        EXPECT_EQ(l.count(), count);
        total += count;
    }
    EXPECT_GT(total, 2000);   // several blocks of nodes
    // A list copied node by node, and its source emptied: the copies hold the names.
    AdMeanT copy(lists[1]);
    lists[1].deleteAll();
    for (auto* c = copy.head; c; c = c->next)
        EXPECT_TRUE(nodeRecordHoldsItsName(c->item));
    // Everything given back and made again.
    for (auto& l : lists)
        l.deleteAll();
    copy.deleteAll();
    churnNodes(lists[2], protos[2], 2, 7u, 3);
    for (auto* c = lists[2].head; c; c = c->next)
        EXPECT_TRUE(nodeRecordHoldsItsName(c->item));
    qvDrainMainQueue();
}
