// The data browser's broadcast block posts its captured record through the window poster.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/core/dataBrowserBroadcast.h"
#include "platform/dispatch/qvWindowPost.h"

namespace {

std::vector<std::vector<int64_t>> gPosts;
void record(int64_t code, int64_t v1, int64_t v2) { gPosts.push_back({code, v1, v2}); }

TEST(DataBrowserBroadcast, TheBlockPostsItsCapturedRecordEachTimeItRuns)
{
    const qvWindowPosterFn previous = qvWindowPoster();
    qvSetWindowPoster(&record);
    gPosts.clear();
    int64_t code = 31055, v1 = 1234, v2 = 0;
    std::function<void()> block = dataBrowserBroadcastBlock(code, v1, v2);
    code = v1 = v2 = -1; // captured by value: later changes do not reach the block
    EXPECT_TRUE(gPosts.empty()); // making the block posts nothing
    block();
    block();
    const std::vector<std::vector<int64_t>> expected{{31055, 1234, 0}, {31055, 1234, 0}};
    EXPECT_EQ(gPosts, expected);
    // Without a poster (no window layer) running it does nothing.
    qvSetWindowPoster(nullptr);
    block();
    EXPECT_EQ(gPosts.size(), 2u);
    qvSetWindowPoster(previous);
}

} // namespace
