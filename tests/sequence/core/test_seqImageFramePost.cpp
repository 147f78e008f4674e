// Frame selection of a sequence tells the windows through the window poster.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sequence/core/SeqImage.h"
#include "platform/dispatch/qvWindowPost.h"

namespace {

struct Posted {
    int64_t code, value1, value2;
    bool operator==(const Posted&) const = default;
};
std::vector<Posted> gPosted;
void recordPost(int64_t code, int64_t v1, int64_t v2) { gPosted.push_back({code, v1, v2}); }

struct PosterInstalled : ::testing::Test {
    qvWindowPosterFn previous = nullptr;
    void SetUp() override
    {
        previous = qvWindowPoster();
        qvSetWindowPoster(&recordPost);
        gPosted.clear();
    }
    void TearDown() override { qvSetWindowPoster(previous); }
};

struct LineScanSeq : SeqImage {
    bool lineScan = false;
    bool isLineScanMode() const override { return lineScan; }
};

TEST_F(PosterInstalled, FrameSelectionPostsTheFrameChangeAndInLineScanModeTheDataChange)
{
    struct Case {
        bool lineScan;
        std::vector<int64_t> codes;
    };
    const Case cases[] = {
        {false, {31044}},
        {true, {31044, 31052}},
    };
    for (const Case& c : cases) {
        gPosted.clear();
        LineScanSeq seq;
        seq.lineScan = c.lineScan;
        BioImage& image = seq;
        EXPECT_EQ(image.selectFrame(3, true), 0);
        EXPECT_EQ(seq.currentFrame, 3); // the frame is current before the windows hear of it
        const auto self = int64_t(reinterpret_cast<intptr_t>(&image));
        std::vector<Posted> expected;
        for (int64_t code : c.codes)
            expected.push_back({code, self, 0});
        EXPECT_EQ(gPosted, expected) << c.lineScan;
    }
}

TEST(SeqImageFramePost, WithoutAPosterNothingIsPostedAndTheFrameStillChanges)
{
    const qvWindowPosterFn previous = qvWindowPoster();
    qvSetWindowPoster(nullptr);
    gPosted.clear();
    SeqImage seq;
    EXPECT_EQ(seq.selectFrame(2, false), 0);
    EXPECT_EQ(seq.currentFrame, 2);
    EXPECT_TRUE(gPosted.empty());
    qvPostToWindows(31044, 1, 2); // harmless without a poster
    EXPECT_TRUE(gPosted.empty());
    qvSetWindowPoster(previous);
}

} // namespace
