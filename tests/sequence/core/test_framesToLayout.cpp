// Frames copied into the front layout: which frames go, in which order, where the image is left,
// and what stops the run.
#include <gtest/gtest.h>

#include "sequence/core/FramesToLayout.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <vector>

namespace {

struct LayoutSink : ::testing::Test {
    FramesToLayoutHooks saved = framesToLayoutHooks();
    std::vector<int64_t> added;
    SeqImageOnDisk img;
    void SetUp() override
    {
        ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, 2, 2, 1, 10, 1, nullptr, nullptr, 0), 0);
        framesToLayoutHooks().addShownFrame = [this](SeqImageOnDisk* image) -> statusT {
            EXPECT_TRUE(image->dispBufferStale) << "each frame is drawn anew before it is copied";
            added.push_back(image->currentFrame);
            return 0;
        };
        framesToLayoutHooks().stopRequested = nullptr;
    }
    void TearDown() override { framesToLayoutHooks() = saved; }
};

} // namespace

TEST_F(LayoutSink, ARunOfFramesForwardOrBackwardEndingAtTheFirstOrLastFrame)
{
    struct Case {
        int64_t start, count;
        std::vector<int64_t> frames;
        int64_t leftAt;
    } cases[] = {
        {4, 3, {4, 5, 6}, 6},
        {1, -3, {1, 0}, 0},   // stops at the first frame
        {8, 5, {8, 9}, 9},    // and at the last
        {0, 1, {0}, 0},
        {9, -1, {9}, 9},
    };
    for (const Case& c : cases) {
        added.clear();
        img.setFrame(5, false);
        EXPECT_EQ(framesToLayout(&img, c.start, c.count, 1), 0) << c.start << " " << c.count;
        EXPECT_EQ(added, c.frames) << c.start << " " << c.count;
        EXPECT_EQ(img.currentFrame, c.leftAt);
    }
}

TEST_F(LayoutSink, BadArgumentsAddNothing)
{
    struct Case {
        int64_t start, count;
        int32_t segments;
    } cases[] = {{0, 0, 1}, {-1, 2, 1}, {10, 1, 1}, {10, -1, -1}, {0, 3, 0}};
    for (const Case& c : cases) {
        img.setFrame(3, false);
        EXPECT_EQ(framesToLayout(&img, c.start, c.count, c.segments), 256) << c.start << " " << c.count;
        EXPECT_TRUE(added.empty());
        EXPECT_EQ(img.currentFrame, 3) << "nothing changed";
    }
}

TEST_F(LayoutSink, ARefusedElementOrAStopEndsTheRunKeepingWhatWasAdded)
{
    framesToLayoutHooks().addShownFrame = [this](SeqImageOnDisk* image) -> statusT {
        added.push_back(image->currentFrame);
        return added.size() == 2 ? 256 : 0;
    };
    EXPECT_EQ(framesToLayout(&img, 0, 5, 1), 256);
    EXPECT_EQ(added, (std::vector<int64_t>{0, 1}));
    framesToLayoutHooks().addShownFrame = nullptr;   // no front layout
    EXPECT_EQ(framesToLayout(&img, 0, 5, 1), 256);
    added.clear();
    framesToLayoutHooks().addShownFrame = [this](SeqImageOnDisk* image) -> statusT {
        added.push_back(image->currentFrame);
        return 0;
    };
    framesToLayoutHooks().stopRequested = [this] { return added.size() >= 3; };
    int ended = 0;
    framesToLayoutHooks().runEnded = [&ended] { ++ended; };
    EXPECT_EQ(framesToLayout(&img, 2, 6, 1), 257);
    EXPECT_EQ(added, (std::vector<int64_t>{2, 3, 4}));
    EXPECT_EQ(ended, 1) << "the run's end is told once (the cursor goes back)";
    EXPECT_EQ(framesToLayout(&img, 2, 0, 1), 256);
    EXPECT_EQ(ended, 1) << "a run refused before it starts has nothing to end";
}
