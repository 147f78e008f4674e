// The event-information window's texts and actions on a detector: stepping, deleting,
// inserting, reverting, corrected positions clamped as the window clamps them, and one undo.

#include "events/eventDetectInfoModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// 100 points 2 ms apart, shown in ms; values rise by 1 a point.
class InfoDetector : public EventDetect {
public:
    int refreshes = 0;
    std::pair<double, double> shown{0.0, 0.1};
    float valueAt(int64_t i) const override { return float(i); }
    double msOfPoint(int64_t i) const override { return 2.0 * double(i); }
    int64_t pointsForMs(double ms) const override { return int64_t(ms / 2.0); }
    int64_t pointCount() const override { return 100; }
    bool hasData() const override { return true; }
    QString dataName() const override { return QStringLiteral("rec"); }
    QString valueUnit() const override { return QStringLiteral("mV"); }
    void setNeedsRedraw() override { ++refreshes; }
    std::pair<double, double> shownTimeRange() const override { return shown; }
    void setShownTimeRange(double a, double b) override { shown = {a, b}; }
};

void addInfoEvent(EventDetectSet& set, int32_t start, int32_t peak, int32_t end, float amp)
{
    const int64_t n = set.events.count();
    ASSERT_EQ(0, set.events.resize(n + 1));
    EventDetectUnit u;
    u.isDetected = 1;
    u.startPos = start;
    u.peakPos = peak;
    u.endPos = end;
    u.peakAmp = amp;
    *set.events.elementAt(n) = u;
}

void prepareInfo(InfoDetector& d)
{
    d.sets[0].usesw = true;
    d.baseline.baselineMethod = 3;
    d.baseline.fixedBaselineVal = 1.5;
    d.resultsValid = true;
    addInfoEvent(d.sets[0], 10, 12, 20, 4);
    addInfoEvent(d.sets[0], 40, 45, 50, 6);
}

} // namespace

TEST(EventDetectInfoModel, theFieldsOfTheSelectedEvent)
{
    InfoDetector d;
    prepareInfo(d);
    d.selectedEvent = 7;   // clamped into the set and stored back
    d.sets[0].slopeDetectWidthMsec = 4;   // two points
    d.baseline.stdev = 0.25f;
    const EventInfoFields f = eventInfoFields(&d);
    EXPECT_EQ(d.selectedEvent, 1);
    EXPECT_EQ(f.dataLine, QStringLiteral("data id: rec  chan#: 1"));
    EXPECT_TRUE(f.eventsUsable);
    EXPECT_EQ(f.number, QStringLiteral("2"));
    EXPECT_EQ(f.count, QStringLiteral(" / 2"));
    EXPECT_EQ(f.start, QStringLiteral("40"));
    EXPECT_EQ(f.peak, QStringLiteral("45"));
    EXPECT_EQ(f.end, QStringLiteral("50"));
    EXPECT_EQ(f.startTime, QStringLiteral("80.0"));
    EXPECT_EQ(f.peakTime, QStringLiteral("90.0"));
    EXPECT_EQ(f.peakValue, QStringLiteral("6.00"));
    EXPECT_EQ(f.valueUnit, QStringLiteral("[mV]"));
    EXPECT_EQ(f.slope, QStringLiteral("0.500 [mV/msec]"));   // 2 over 4 ms
    EXPECT_EQ(f.unitLabel, QStringLiteral("ms:"));
    EXPECT_EQ(f.baseline, QStringLiteral("baseline 1.50, sd 0.25"));
    EXPECT_FALSE(f.revertEnabled);   // detected, never edited

    // An empty set in use: every event field "-", insert still enabled.
    d.selectedSet = 1;
    d.sets[1].usesw = true;
    EventInfoFields e = eventInfoFields(&d);
    EXPECT_FALSE(e.eventsUsable);
    EXPECT_TRUE(e.insertEnabled);
    EXPECT_EQ(e.start, QStringLiteral("-"));
    EXPECT_TRUE(e.valueUnit.isEmpty());
    // A set not in use: not even insert. No detector: "data id: -".
    d.sets[1].usesw = false;
    EXPECT_FALSE(eventInfoFields(&d).insertEnabled);
    EXPECT_EQ(eventInfoFields(nullptr).dataLine, QStringLiteral("data id: -"));
}

// Regression: the slope shown was the change over the window's points divided by the window in
// ms: 5 ms at 2 ms a point is 2 points, 4 ms, and the values' 0.5 mV/ms read 0.400; it is the
// slope the event tables give, over the time the points span. A window of no points has none.
TEST(EventDetectInfoModel, RegressionTheSlopeIsOverTheTimeItsPointsSpan)
{
    InfoDetector d;
    prepareInfo(d);
    const struct {
        float widthMs;
        const char* slope;
    } cases[] = {{5.0f, "0.500 [mV/msec]"}, {1.0f, "-"}};
    for (const auto& c : cases) {
        d.sets[0].slopeDetectWidthMsec = c.widthMs;
        EXPECT_EQ(eventInfoFields(&d).slope, QString::fromLatin1(c.slope)) << c.widthMs;
    }
}

TEST(EventDetectInfoModel, typedPositionsAreClampedAsEachFieldClampsThem)
{
    struct Case {
        const char* what;
        int tag;
        double value;
        int32_t userStart, userPeak, userEnd;
    } cases[] = {
        {"start index past the end: one below it", 6, 99, 19, -1, -1},
        {"start time past the end: the end itself", 8, 1000.0, 20, -1, -1},
        {"end index before the start: one after it", 11, 0, -1, -1, 11},
        {"end time far out: the last point", 12, 1e6, -1, -1, 99},
        {"peak index outside the event: its start", 19, 2, -1, 10, -1},
        {"peak time inside", 200, 30.0, -1, 15, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InfoDetector d;
        prepareInfo(d);
        d.selectedEvent = 0;
        ASSERT_EQ(eventInfoAction(d, c.tag, c.value, false), 0);
        const EventDetectUnit& u = *d.sets[0].events.elementAt(0);
        EXPECT_EQ(u.userStartPos, c.userStart);
        EXPECT_EQ(u.userPeakPos, c.userPeak);
        EXPECT_EQ(u.userEndPos, c.userEnd);
        EXPECT_TRUE(d.modified);
        EXPECT_TRUE(eventInfoCanUndo(d));
        EXPECT_TRUE(eventInfoFields(&d).revertEnabled);
    }
}

TEST(EventDetectInfoModel, deleteInsertRevertAndOneUndo)
{
    InfoDetector d;
    prepareInfo(d);
    d.selectedEvent = 0;
    // Insert after the first: a hand-made copy 10 points past its peak, selected.
    ASSERT_EQ(eventInfoAction(d, 4, 0, false), 0);
    ASSERT_EQ(d.sets[0].events.count(), 3);
    EXPECT_EQ(d.selectedEvent, 1);
    const EventDetectUnit& added = *d.sets[0].events.elementAt(1);
    EXPECT_EQ(added.isDetected, 0);
    EXPECT_EQ(added.userPeakPos, 22);
    EXPECT_EQ(added.userStartPos, 22);
    EXPECT_FLOAT_EQ(added.userPeakAmp, 4.0f);
    // Revert leaves an inserted event as it is (an undo copy is still taken).
    ASSERT_EQ(eventInfoAction(d, 20, 0, false), 0);
    EXPECT_EQ(d.sets[0].events.elementAt(1)->userPeakPos, 22);
    // Undo brings back the state before the last edit that saved one: the three events.
    ASSERT_EQ(eventInfoUndo(d), 0);
    EXPECT_EQ(d.sets[0].events.count(), 3);
    EXPECT_FALSE(eventInfoCanUndo(d));
    EXPECT_EQ(eventInfoUndo(d), 0);   // twice: nothing left, nothing changes
    EXPECT_EQ(d.sets[0].events.count(), 3);

    // Delete the last: the index follows the shortened list; deleting the only event leaves -1.
    d.selectedEvent = 2;
    ASSERT_EQ(eventInfoAction(d, 3, 0, false), 0);
    EXPECT_EQ(d.selectedEvent, 1);
    InfoDetector one;
    one.sets[0].usesw = true;
    one.resultsValid = true;
    addInfoEvent(one.sets[0], 1, 2, 3, 1);
    ASSERT_EQ(eventInfoAction(one, 3, 0, false), 0);
    EXPECT_EQ(one.selectedEvent, -1);
    EXPECT_EQ(eventInfoFields(&one).number, QStringLiteral("-"));
    // Into the empty set an event can still be inserted: event 0, positions unset.
    ASSERT_EQ(eventInfoAction(one, 4, 0, false), 0);
    EXPECT_EQ(one.selectedEvent, 0);
    EXPECT_EQ(one.sets[0].events.elementAt(0)->userPeakPos, -1);
}

// Regression: the copy was taken after the amplitude switch was set, so undoing the first edit
// of a detected event's peak value showed the old user value (0) instead of its detected one.
TEST(EventDetectInfoModel, undoOfAFirstPeakValueEditBringsBackTheDetectedValue)
{
    InfoDetector d;
    prepareInfo(d);
    d.selectedEvent = 0;
    ASSERT_EQ(eventInfoAction(d, 10, 9.5, false), 0);
    EXPECT_EQ(eventInfoFields(&d).peakValue, QStringLiteral("9.50"));
    ASSERT_EQ(eventInfoUndo(d), 0);
    EXPECT_EQ(eventInfoFields(&d).peakValue, QStringLiteral("4.00"));
    // The same value again changes nothing and takes no copy.
    ASSERT_EQ(eventInfoAction(d, 10, 0.0, false), 0);
    EXPECT_FALSE(eventInfoCanUndo(d));
}

TEST(EventDetectInfoModel, draggingTakesNoUndoCopyAndSteppingScrollsTheOwner)
{
    InfoDetector d;
    prepareInfo(d);
    d.selectedEvent = 0;
    ASSERT_EQ(eventInfoAction(d, 19, 15, true), 0);
    EXPECT_EQ(d.sets[0].events.elementAt(0)->userPeakPos, 15);
    EXPECT_FALSE(eventInfoCanUndo(d));
    // The second event's peak (90 ms) lies inside the shown 0..100 ms: nothing moves.
    ASSERT_EQ(eventInfoAction(d, 1, 0, false), 0);
    EXPECT_EQ(d.selectedEvent, 1);
    EXPECT_DOUBLE_EQ(d.shown.first, 0.0);
    // Shown 0..0.06 s: the range moves to start a third of its width before the peak.
    d.shown = {0.0, 0.06};
    ASSERT_EQ(eventInfoAction(d, 17, 2, false), 0);
    EXPECT_NEAR(d.shown.first, 0.07, 1e-12);
    EXPECT_NEAR(d.shown.second, 0.13, 1e-12);
    // A set chosen that is not 0..3 changes nothing; an unknown tag is refused.
    ASSERT_EQ(eventInfoAction(d, 24, 7, false), 0);
    EXPECT_EQ(d.selectedSet, 0);
    EXPECT_EQ(eventInfoAction(d, 55, 0, false), kErrNotSupported);
}

namespace {

// The same trace drawn over a 200 x 100 rectangle: values 0 at the bottom to 100 at the top.
class MouseInfoDetector : public InfoDetector {
public:
    float displayMax() const override { return 100.0f; }
    float displayMin() const override { return 0.0f; }
};

} // namespace

TEST(EventDetectInfoModel, eventAddedByHandGoesInPeakOrderAboveTheBaselineAndCanBeUndone)
{
    MouseInfoDetector d;
    prepareInfo(d);   // events peaking at 12 and 45, fixed baseline 1.5
    // 100 points over 200 pixels: x 60 is point 30; y 20 of 100 (top 100) the value 80.
    const rectT<double> r({0, 0}, {200, 100});
    ASSERT_EQ(0, eventInfoAddEventAtMouse(d, r, {0.0, 0.2}, {60.5, 20.0}, nullptr));
    ASSERT_EQ(3, d.sets[0].events.count());
    EXPECT_EQ(1, d.selectedEvent) << "between the two, in peak order";
    const EventDetectUnit& u = *d.sets[0].events.elementAt(1);
    EXPECT_EQ(0, u.isDetected);
    EXPECT_EQ(30, eventDetectStartPoint(u));
    EXPECT_EQ(30, eventDetectPeakPoint(u));
    EXPECT_EQ(30, eventDetectEndPoint(u));
    EXPECT_FLOAT_EQ(80.0f - 1.5f, eventDetectPeakValue(u));
    EXPECT_TRUE(d.modified);
    const EventInfoFields f = eventInfoFields(&d);
    EXPECT_EQ("2", f.number.toStdString());
    EXPECT_EQ("30", f.peak.toStdString());

    // Past the last event it goes last; undo takes back only the last addition.
    ASSERT_EQ(0, eventInfoAddEventAt(d, 90, 10.0));
    EXPECT_EQ(3, d.selectedEvent);
    ASSERT_EQ(4, d.sets[0].events.count());
    ASSERT_TRUE(eventInfoCanUndo(d));
    ASSERT_EQ(0, eventInfoUndo(d));
    EXPECT_EQ(3, d.sets[0].events.count());
    EXPECT_EQ(30, eventDetectPeakPoint(*d.sets[0].events.elementAt(1)));
}

TEST(EventDetectInfoModel, eventIsNotAddedWhereTheDetectorCannotTakeIt)
{
    struct Case {
        const char* what;
        int64_t point;
        double value;
        bool setInUse, valid;
    };
    const Case cases[] = {
        {"set not in use", 30, 5, false, true},
        {"results not valid", 30, 5, true, false},
        {"before the trace", -1, 5, true, true},
        {"past the trace", 100, 5, true, true},
        {"value not a number", 30, std::nan(""), true, true},
        {"value infinite", 30, INFINITY, true, true},
    };
    for (const Case& c : cases) {
        InfoDetector d;
        prepareInfo(d);
        d.sets[0].usesw = c.setInUse;
        d.resultsValid = c.valid;
        EXPECT_EQ(kErrNotSupported, eventInfoAddEventAt(d, c.point, c.value)) << c.what;
        EXPECT_EQ(2, d.sets[0].events.count()) << c.what;
        EXPECT_FALSE(d.modified) << c.what;
    }
    // A mouse left of the rectangle lies before the first point.
    MouseInfoDetector d;
    prepareInfo(d);
    EXPECT_EQ(kErrNotSupported,
              eventInfoAddEventAtMouse(d, rectT<double>({10, 0}, {200, 100}), {0.0, 0.2}, {2.0, 50.0}, nullptr));
    EXPECT_EQ(2, d.sets[0].events.count());
}

namespace {

// The owner window as the event information reaches it: the records it gets, its invalidations.
struct RecordingOwner : EventInfoOwnerWindow {
    std::vector<int64_t> codes;
    std::vector<int> order;   // 1 invalidated, 2 a record
    int64_t answer = 0;
    int64_t doCommand(int64_t code, int64_t, int64_t) override
    {
        codes.push_back(code);
        order.push_back(2);
        return answer;
    }
    void invalidateView() override { order.push_back(1); }
};

} // namespace

TEST(EventDetectInfoModel, commandRecordsWithAndWithoutADetectorOrOwner)
{
    InfoDetector d;
    prepareInfo(d);
    d.dispMode = 1;
    RecordingOwner owner;
    owner.answer = 7;
    eventInfoOwnerWindowFinder() = [&](EventDetect& det) -> EventInfoOwnerWindow* {
        return &det == &d ? &owner : nullptr;
    };
    struct Case {
        int64_t code;
        bool withDetector;
        int64_t answer;
        bool handled;
    };
    const Case cases[] = {
        {30011, true, 7, true},  {30014, true, 7, true},    {30011, false, 270, true}, {30013, false, 270, true},
        {30019, true, 0, true},  {30019, false, 270, true}, {30030, true, 0, true},    {30030, false, 1, true},
        {30020, true, 0, false}, {30020, false, 270, true}, {30031, true, 0, false},   {30031, false, 256, true},
        {30048, true, 256, true}, {30048, false, 256, true}, {30049, false, 0, true},  {31035, false, 0, true},
        {30015, true, 0, false}, {30010, true, 0, false},
    };
    for (const Case& c : cases) {
        bool handled = !c.handled;
        EXPECT_EQ(c.answer, eventInfoCommand(c.withDetector ? &d : nullptr, c.code, 0, 0, &handled)) << c.code;
        EXPECT_EQ(c.handled, handled) << c.code << " with detector " << c.withDetector;
    }
    EXPECT_EQ((std::vector<int64_t>{30011, 30014}), owner.codes) << "only the File records, only with a detector";

    // A detector whose window is not found: the File records are refused, the broadcast is 0.
    InfoDetector stray;
    prepareInfo(stray);
    bool handled = false;
    EXPECT_EQ(270, eventInfoCommand(&stray, 30012, 0, 0, &handled));
    EXPECT_EQ(0, eventInfoCommand(&stray, 31035, 0, 0, &handled));
    // A detector with a window of its own (no owner window) gets the broadcast there.
    struct OwnWindowDetector : InfoDetector {
        int64_t windowCommand(int64_t code, int64_t, int64_t) override
        {
            received.push_back(code);
            return 0;
        }
        std::vector<int64_t> received;
    };
    OwnWindowDetector own;
    prepareInfo(own);
    EXPECT_EQ(0, eventInfoCommand(&own, 31035, 0, 0, &handled));
    EXPECT_EQ((std::vector<int64_t>{31035}), own.received);

    // The broadcast reaches the owner, its view invalidated first while markers or spans show.
    owner.order.clear();
    EXPECT_EQ(0, eventInfoCommand(&d, 31035, 0, 0, &handled));
    EXPECT_EQ((std::vector<int>{1, 2}), owner.order);
    owner.order.clear();
    d.dispMode = 4;   // pulse counts only
    eventInfoCommand(&d, 31035, 0, 0, &handled);
    EXPECT_EQ((std::vector<int>{2}), owner.order);
    owner.order.clear();
    d.dispMode = 2;
    d.resultsValid = false;
    eventInfoCommand(&d, 31035, 0, 0, &handled);
    EXPECT_EQ((std::vector<int>{2}), owner.order) << "no valid results: nothing to invalidate";

    // Undo's validation follows the undo copy; the undo itself restores the events.
    d.resultsValid = true;
    ASSERT_EQ(0, eventInfoAction(d, 3, 0, false));   // delete the selected event
    EXPECT_EQ(0, eventInfoCommand(&d, 30048, 0, 0, &handled));
    EXPECT_EQ(0, eventInfoCommand(&d, 30049, 0, 0, &handled));
    EXPECT_EQ(2, d.sets[0].events.count());
    EXPECT_EQ(256, eventInfoCommand(&d, 30048, 0, 0, &handled));
    eventInfoOwnerWindowFinder() = nullptr;
}

// A detector that no owner window finder knows but that has a window of its own (an A/D
// window's): the File menu's import and export records, sent to the information while it is the
// main window, build and run that window's items there, with the window's answers.
TEST(EventDetectInfoModel, fileRecordsReachTheDetectorsOwnWindow)
{
    eventInfoOwnerWindowFinder() = [](EventDetect&) -> EventInfoOwnerWindow* { return nullptr; };
    struct OwnWindowDetector : InfoDetector {
        int64_t windowCommand(int64_t code, int64_t value1, int64_t) override
        {
            received.emplace_back(code, value1);
            return code == 30014 ? 263 : 0;
        }
        std::vector<std::pair<int64_t, int64_t>> received;
    };
    OwnWindowDetector own;
    prepareInfo(own);
    const std::pair<int64_t, int64_t> answers[] = {{30011, 0}, {30012, 0}, {30013, 0}, {30014, 263}};
    for (const auto& [code, answer] : answers) {
        bool handled = false;
        EXPECT_EQ(answer, eventInfoCommand(&own, code, 1000 + code, 0, &handled)) << code;
        EXPECT_TRUE(handled) << code;
    }
    EXPECT_EQ((std::vector<std::pair<int64_t, int64_t>>{{30011, 31011}, {30012, 31012}, {30013, 31013}, {30014, 31014}}),
              own.received);
    eventInfoOwnerWindowFinder() = nullptr;
}

namespace {

// The same points shown in seconds (time unit 0).
class SecondsDetector : public InfoDetector {
public:
    int timeUnit() const override { return 0; }
    double displayTimeFactor() const override { return 1.0; }
    QString displayTimeName() const override { return QStringLiteral("s"); }
};

} // namespace

// The steps and limits of the dragged fields, from the selected event (start 40, peak 45, end 50
// of 100 points 2 ms apart), times in the unit the fields show.
TEST(EventDetectInfoModel, draggedFieldsStepWithinTheSelectedEvent)
{
    InfoDetector ms;
    prepareInfo(ms);
    ms.selectedEvent = 1;
    SecondsDetector sec;
    prepareInfo(sec);
    sec.selectedEvent = 1;
    struct Case {
        EventDetect* d;
        int tag;
        bool integer;
        double step, minimum, maximum;
        const char* format;
    };
    const Case cases[] = {
        {&ms, 10, false, 0.1, 0.000001, 1000000, "%.2f"},
        {&ms, 17, true, 1, 1, 2, ""},
        {&ms, 6, true, 1, 0, 49, ""},
        {&ms, 8, false, 1, 0, 98, "%.1f"},
        {&ms, 11, true, 1, 41, 99, ""},
        {&ms, 12, false, 1, 82, 198, "%.1f"},
        {&ms, 19, true, 1, 40, 50, ""},
        {&ms, 200, false, 0.1, 80, 100, "%.1f"},
        // Shown in seconds, the time limits are seconds too.
        {&sec, 8, false, 1, 0, 0.098, "%.1f"},
        {&sec, 12, false, 1, 0.082, 0.198, "%.1f"},
        {&sec, 200, false, 0.1, 0.080, 0.100, "%.1f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EventInfoDragRule r;
        ASSERT_TRUE(eventInfoDragRule(*c.d, c.tag, &r));
        EXPECT_EQ(r.integer, c.integer);
        EXPECT_DOUBLE_EQ(r.step, c.step);
        EXPECT_NEAR(r.minimum, c.minimum, 1e-12);
        EXPECT_NEAR(r.maximum, c.maximum, 1e-12);
        EXPECT_EQ(r.format, QString::fromLatin1(c.format));
    }
    EventInfoDragRule r;
    EXPECT_FALSE(eventInfoDragRule(ms, 22, &r)) << "the slope is no field";
    EXPECT_FALSE(eventInfoDragRule(ms, 3, &r));
    // Without a selected event only the peak value is set up.
    InfoDetector empty;
    empty.sets[0].usesw = true;
    empty.resultsValid = true;
    EXPECT_TRUE(eventInfoDragRule(empty, 10, &r));
    for (int tag : {17, 6, 8, 11, 12, 19, 200})
        EXPECT_FALSE(eventInfoDragRule(empty, tag, &r)) << tag;
}

// The peak value of an event below its baseline drags within the same range below 0: a drag
// that starts by holding the value in a positive range would turn the event over.
TEST(EventDetectInfoModel, RegressionThePeakValueOfANegativeEventDragsBelowZero)
{
    InfoDetector d;
    prepareInfo(d);
    addInfoEvent(d.sets[0], 60, 62, 70, -6);
    struct Case {
        int32_t selected;
        double minimum, maximum;
    };
    const Case cases[] = {{1, 0.000001, 1000000}, {2, -1000000, -0.000001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        d.selectedEvent = c.selected;
        EventInfoDragRule r;
        ASSERT_TRUE(eventInfoDragRule(d, 10, &r));
        EXPECT_DOUBLE_EQ(r.minimum, c.minimum);
        EXPECT_DOUBLE_EQ(r.maximum, c.maximum);
        EXPECT_DOUBLE_EQ(r.step, 0.1);
    }
}

// A detector asked to draw at once goes to the owner window the event information finds, else
// it asks for a redraw.
TEST(EventDetectInfoModel, displayNowDrawsTheOwnerWindowAtOnce)
{
    struct Owner : EventInfoOwnerWindow {
        int drawn = 0, invalidated = 0;
        int64_t doCommand(int64_t, int64_t, int64_t) override { return 0; }
        void invalidateView() override { ++invalidated; }
        void displayNow() override { ++drawn; }
    } owner;
    InfoDetector d;
    d.displayNow();
    EXPECT_EQ(d.refreshes, 1) << "no owner window: a redraw asked for";
    eventInfoOwnerWindowFinder() = [&owner](EventDetect&) -> EventInfoOwnerWindow* { return &owner; };
    d.displayNow();
    eventInfoOwnerWindowFinder() = nullptr;
    EXPECT_EQ(owner.drawn, 1);
    EXPECT_EQ(owner.invalidated, 0);
    EXPECT_EQ(d.refreshes, 1);
}
