// The marks of the detection overlay: only switched-on sets, only events inside the displayed
// range, the user's peak in place of the detected one, placed linearly over the view.
#include <gtest/gtest.h>

#include "events/eventDetect.h"

namespace {

void addEvent(EventDetectSet& set, int32_t peakPos, int32_t userPeakPos = -1)
{
    const int64_t n = set.events.count();
    ASSERT_EQ(0, set.events.resize(n + 1));
    EventDetectUnit u;
    u.peakPos = peakPos;
    u.userPeakPos = userPeakPos;
    *set.events.elementAt(n) = u;
}

} // namespace

TEST(EventDetectOverlay, MarksTheShownEventsOfSwitchedOnSets)
{
    EventDetect d;
    d.sets[0].usesw = true;
    d.sets[0].col = RGBColor{1, 2, 3};
    addEvent(d.sets[0], 100);          // 0.1 s: left edge
    addEvent(d.sets[0], 150);          // 0.15 s
    addEvent(d.sets[0], 300);          // 0.3 s: right edge
    addEvent(d.sets[0], 301);          // past the range
    addEvent(d.sets[0], 50, 200);      // moved by the user to 0.2 s
    d.sets[2].usesw = false;
    addEvent(d.sets[2], 200);          // set switched off
    const std::vector<EventOverlayMark> marks = eventDetectOverlayMarks(d, 1e-3, 0.1, 0.3, 10, 400);
    ASSERT_EQ(size_t(4), marks.size());
    const double want[] = {10, 110, 410, 210};
    for (size_t k = 0; k < marks.size(); ++k) {
        EXPECT_NEAR(want[k], marks[k].x, 1e-9) << k;
        EXPECT_EQ(0, marks[k].set);
        EXPECT_EQ((RGBColor{1, 2, 3}), marks[k].colour);
    }
}

TEST(EventDetectOverlay, NothingForAnEmptyRangeOrABadInterval)
{
    EventDetect d;
    d.sets[0].usesw = true;
    addEvent(d.sets[0], 100);
    EXPECT_TRUE(eventDetectOverlayMarks(d, 1e-3, 0.1, 0.1, 0, 400).empty());
    EXPECT_TRUE(eventDetectOverlayMarks(d, 0, 0, 1, 0, 400).empty());
    EXPECT_TRUE(eventDetectOverlayMarks(d, -1e-3, 0, 1, 0, 400).empty());
}
