// The ROI blink clock: 0.9 s off, 0.2 s on, in turn, once the first sequence image asks for it
// and the window layer has installed its timer; each turn delivers the tick; a timer installed
// again lets the old chain lapse; quitting stops it. And when a ROI is drawn in its blink state.

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqRoiBlink.h"
#include "platform/dispatch/qvAppFlags.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

struct FakeBlinkTimer {
    std::vector<double> delays;
    std::vector<std::function<void()>> steps;
    int ticks = 0;
    void install()
    {
        SeqRoiBlinkClock::shared().install(
            [this](double s, std::function<void()> step) {
                delays.push_back(s);
                steps.push_back(std::move(step));
            },
            [this] { ++ticks; });
    }
    ~FakeBlinkTimer() { SeqRoiBlinkClock::shared().install({}, {}); }
};

}  // namespace

TEST(SeqRoiBlink, OffForNineTenthsOnForTwoTenthsAndATickEachTurn)
{
    SeqImage first;   // asks for the clock
    FakeBlinkTimer timer;
    SeqRoiBlinkClock& clock = SeqRoiBlinkClock::shared();
    const bool startPhase = clock.phase();
    timer.install();
    ASSERT_EQ(timer.steps.size(), 1u);
    EXPECT_TRUE(clock.running());
    for (int turn = 0; turn < 4; ++turn) {
        timer.steps.back()();
        EXPECT_EQ(clock.phase(), bool((turn % 2 == 0) != startPhase)) << turn;
        EXPECT_DOUBLE_EQ(timer.delays.back(), clock.phase() ? 0.2 : 0.9) << turn;
    }
    EXPECT_EQ(timer.ticks, 4);
    EXPECT_EQ(timer.steps.size(), 5u);

    // Installed again: the old chain's pending turn does nothing, the new chain runs.
    const std::function<void()> stale = timer.steps.back();
    timer.install();
    const size_t scheduled = timer.steps.size();
    const bool phase = clock.phase();
    stale();
    EXPECT_EQ(clock.phase(), phase);
    EXPECT_EQ(timer.steps.size(), scheduled);
    timer.steps.back()();
    EXPECT_NE(clock.phase(), phase);
}

TEST(SeqRoiBlink, HighlightBlinksOnScreenOnlyWithASelectedRoi)
{
    FakeBlinkTimer timer;
    struct BlinkImage : SeqImageOnDisk {
        BlinkImage() { EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 1, 16, 16, 1, 1, 1, nullptr, nullptr, 0), 0); }
    } seq;
    timer.install();
    SeqRoiBlinkClock& clock = SeqRoiBlinkClock::shared();
    if (!clock.phase())
        timer.steps.back()();
    ASSERT_TRUE(clock.phase());
    EXPECT_FALSE(seqRoiBlinkOn(seq, false, true)) << "no ROI selected";
    EXPECT_TRUE(seqRoiBlinkOn(seq, true, true)) << "a ROI being edited";
    const rectT<double> r(1, 1, 4, 4);
    ASSERT_EQ(roiSetAddRect(&seq, &r, -1), 0);
    seq.activeRoi = 0;
    EXPECT_TRUE(seqRoiBlinkOn(seq, false, true));
    EXPECT_FALSE(seqRoiBlinkOn(seq, false, false)) << "pictures and paper never blink";
    timer.steps.back()();
    EXPECT_FALSE(seqRoiBlinkOn(seq, false, true)) << "the off phase";
}

TEST(SeqRoiBlink, ASecondImageStartsNoSecondClock)
{
    SeqImage first;
    FakeBlinkTimer timer;
    timer.install();
    ASSERT_EQ(timer.steps.size(), 1u);
    {
        SeqImage second;
        SeqImage third;
        EXPECT_EQ(timer.steps.size(), 1u) << "one chain of turns for all images";
    }
    // Each turn schedules exactly one next turn.
    timer.steps.back()();
    timer.steps.back()();
    EXPECT_EQ(timer.steps.size(), 3u);
    EXPECT_EQ(timer.ticks, 2);
}
