// Windows following an image in time: every other window with automatic linking, the linked
// window shifted by the link's offset otherwise, and no endless round of windows following back.

#include "sequence/core/ImageTimeLink.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "core/pref.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct SeekLog {
    const void* owner;
    double sec, unixSec;
};

struct TimeLinkFixture : ::testing::Test {
    std::function<std::vector<SeekableWindow>()> saved = seekableWindows();
    std::vector<SeekLog> log;
    SeqImageOnDisk a, b, c;
    void SetUp() override
    {
        for (SeqImageOnDisk* img : {&a, &b, &c})
            ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, 2, 2, 1, 4, 1, nullptr, nullptr, 0), 0);
        a.timeStamps = {0, 500, 1000, 1500};
        a.timeUnitMs = 1.0;
        a.currentFrame = 2;
        a.recordTimeSec = 1000;
        a.recordTimeFraction = 65535 / 2;
        seekableWindows() = [this] {
            std::vector<SeekableWindow> w;
            for (SeqImageOnDisk* img : {&a, &b, &c})
                w.push_back({img, [this, img](double s, double u) -> statusT {
                                 log.push_back({img, s, u});
                                 // A followed window that follows back is cut short.
                                 EXPECT_EQ(syncLinkedWindows(img), 0);
                                 return img == &c ? 256 : 0;
                             }});
            return w;
        };
    }
    void TearDown() override
    {
        seekableWindows() = saved;
        Pref(QStringLiteral("autoSeqLink")).setValue(QVariant());
    }
};

} // namespace

TEST_F(TimeLinkFixture, AutomaticLinkingMovesEveryOtherWindowToTheFrameTime)
{
    Pref(QStringLiteral("autoSeqLink")).setValue(QVariant());   // missing: on
    EXPECT_EQ(syncLinkedWindows(&a), 0);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].owner, &b);
    EXPECT_EQ(log[1].owner, &c);
    EXPECT_DOUBLE_EQ(log[0].sec, 1.0);
    EXPECT_NEAR(log[0].unixSec, 1000.5, 1e-4);
}

TEST_F(TimeLinkFixture, ExplicitLinkMovesOnlyTheLinkedWindowByTheOffset)
{
    Pref(QStringLiteral("autoSeqLink")).setValue(false);
    EXPECT_EQ(syncLinkedWindows(&a), 256) << "no link";
    EXPECT_TRUE(log.empty());
    linkRecords(&a.seqLink, &c.seqLink);
    a.seqLink.timeOffsetSec = 0.25;
    EXPECT_EQ(syncLinkedWindows(&a), 256) << "the window's own answer";
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].owner, &c);
    EXPECT_DOUBLE_EQ(log[0].sec, 1.25);
    linkRecords(&a.seqLink, &b.seqLink);
    log.clear();
    EXPECT_EQ(syncLinkedWindows(&a), 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].owner, &b);
}
