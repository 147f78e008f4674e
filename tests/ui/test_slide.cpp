// The slide text field's stepping, driven through a scripted text field: the mouse positions
// and button events come from a list, so every slide runs exactly as a drag or a wheel would.
#include <gtest/gtest.h>

#include <ostream>

#include <deque>
#include <string>
#include <vector>

#include <QLineEdit>

#include "ui/SlideTextEdit.h"

namespace {

class ScriptedField : public SlideTextEditCore {
public:
    std::string text;
    std::deque<vec2<double>> drags; // positions of the dragged events, then the mouse-up
    vec2<double> mouse{50, 10};     // mouse position before the first event
    int actions = 0;
    bool continuous = false;
    bool alternative = false;
    std::vector<SlideCursor> cursors;

    void getText(cstring& out) override { out.set(text.c_str()); }
    void setText(const char* t) override { text = t ? t : ""; }
    void setSelection(int32_t, int32_t) override {}
    void selectAll() override {}
    int32_t justification() override { return -2; }
    int32_t textWidth(const char*, int32_t n) override { return 4 * n; }
    vec2<double> mouseLocation() override { return mouse; }
    TrackingEvent nextTrackingEvent() override
    {
        if (drags.empty())
            return kMouseUp;
        mouse = drags.front();
        drags.pop_front();
        return kMouseDragged;
    }
    bool alternativeStepHeld() override { return alternative; }
    void setCursor(SlideCursor c) override { cursors.push_back(c); }
    bool isContinuous() override { return continuous; }
    void emitAction() override { ++actions; }
};

// The field: x from 0 to 100, y from 0 to 20 (y up).
rectT<double> fieldBounds()
{
    rectT<double> r;
    r.o.x = 0;
    r.o.y = 0;
    r.s.x = 100;
    r.s.y = 20;
    return r;
}

struct Rules {
    bool integerValues = true;
    bool linearStep = true;
    float step = 1.0f;
    bool autoStep = true;
    int32_t autoStepKind = 10;
    double minMax[2] = {-134217727.0, 134217727.0};
    const char* format = "";
    int32_t valueCount = 0;
    const void* values = nullptr;
    SlideTextEditCallback callback = nullptr;
    void* context = nullptr;
};

bool runSlide(ScriptedField& f, int32_t kind, const Rules& r, double alternativeStep = -1.0)
{
    std::string current = f.text;
    return f.slide(kind, current.c_str(), fieldBounds(), r.integerValues, r.linearStep, r.step, alternativeStep,
                   r.autoStep, r.autoStepKind, r.minMax, r.format, r.valueCount, r.values, r.callback, r.context,
                   77);
}

TEST(SlideDrag, SevenPointsBelowStepsDownThreeThenBackRestoresAndAnswersFalse)
{
    ScriptedField f;
    f.text = "10";
    f.drags = {{50, -7}};
    Rules r;
    // Released 7 points below: trunc(7 / 3 + 1) = 3 steps down.
    EXPECT_TRUE(runSlide(f, 0, r));
    EXPECT_EQ(f.text, "7");

    ScriptedField g;
    g.text = "10";
    g.drags = {{50, -7}, {50, 5}};
    EXPECT_FALSE(runSlide(g, 0, r));
    EXPECT_EQ(g.text, "10");
}

TEST(SlideDrag, AboveTheFieldStepsUpFromTheFirstPoint)
{
    ScriptedField f;
    f.text = "0";
    // One point above the top edge is one step; every 3 points more is one more step.
    f.drags = {{50, 21}};
    Rules r;
    EXPECT_TRUE(runSlide(f, 0, r));
    EXPECT_EQ(f.text, "1");
    f.drags = {{50, 27}};
    EXPECT_TRUE(runSlide(f, 0, r));
    EXPECT_EQ(f.text, "4"); // from 1: trunc(6/3 + 1) = 3
}

TEST(SlideDrag, LeavingTheBandRestoresAndComingBackResumes)
{
    Rules r;
    ScriptedField f;
    f.text = "5";
    f.continuous = true;
    // Below (2 steps), then 11 points right of the right edge, then back in the band.
    f.drags = {{50, -4}, {111, -4}, {105, -4}};
    EXPECT_TRUE(runSlide(f, 0, r));
    EXPECT_EQ(f.text, "3");
    // Reports: 3 (step), 5 (start value on leaving), 3 (resumed).
    // No callback: the continuous field's action reports each change.
    EXPECT_EQ(f.actions, 3);

    ScriptedField g;
    g.text = "5";
    g.drags = {{50, -4}, {-11, -4}};
    EXPECT_FALSE(runSlide(g, 0, r)); // released outside
    EXPECT_EQ(g.text, "5");
}

TEST(SlideDrag, CallbackGetsEveryStepInsteadOfTheAction)
{
    std::vector<float> seen;
    struct Ctx {
        std::vector<float>* seen;
        int64_t tag = 0;
    } ctx{&seen};
    Rules r;
    r.callback = [](int64_t tag, void* c, float v) {
        auto* k = static_cast<Ctx*>(c);
        k->seen->push_back(v);
        k->tag = tag;
    };
    r.context = &ctx;
    ScriptedField f;
    f.text = "10";
    f.continuous = true;
    f.drags = {{50, -1}, {50, -4}, {50, 10}};
    EXPECT_FALSE(runSlide(f, 0, r)); // ends inside with the starting text
    EXPECT_EQ(seen, (std::vector<float>{9, 8, 10}));
    EXPECT_EQ(ctx.tag, 77);
    EXPECT_EQ(f.actions, 0);
}

TEST(SlideDrag, AlternativeStepWhileHeld)
{
    Rules r;
    ScriptedField f;
    f.text = "0";
    f.alternative = true;
    f.drags = {{50, 21}};
    EXPECT_TRUE(runSlide(f, 0, r, 10.0));
    EXPECT_EQ(f.text, "10");
    ASSERT_FALSE(f.cursors.empty());
    EXPECT_EQ(f.cursors.front(), SlideTextEditCore::kCursorUpDownDot);
}

TEST(SlideWheel, StepsAndAnswersTrueEvenAtTheLimit)
{
    Rules r;
    ScriptedField f;
    f.text = "3";
    EXPECT_TRUE(runSlide(f, -2, r));
    EXPECT_EQ(f.text, "5");
    r.minMax[0] = 0;
    r.minMax[1] = 5;
    EXPECT_TRUE(runSlide(f, -2, r));
    EXPECT_EQ(f.text, "5");
    EXPECT_TRUE(runSlide(f, 1, r));
    EXPECT_EQ(f.text, "4");
}

struct WheelCase {
    const char* name;
    const char* start;
    bool integerValues;
    bool linearStep;
    int32_t autoStepKind;
    double lo, hi;
    const char* format;
    int32_t steps;
    const char* want;
};

void PrintTo(const WheelCase& c, std::ostream* os)
{
    *os << c.name;
}

class SlideWheelTable : public ::testing::TestWithParam<WheelCase> {};

TEST_P(SlideWheelTable, ShowsTheSteppedValue)
{
    const WheelCase& c = GetParam();
    Rules r;
    r.integerValues = c.integerValues;
    r.linearStep = c.linearStep;
    r.autoStepKind = c.autoStepKind;
    r.minMax[0] = c.lo;
    r.minMax[1] = c.hi;
    r.format = c.format;
    ScriptedField f;
    f.text = c.start;
    EXPECT_TRUE(runSlide(f, -c.steps, r));
    EXPECT_EQ(f.text, c.want) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SlideWheelTable,
    ::testing::Values(
        WheelCase{"whole values round with %.0f", "12.7", true, true, 10, -1e6, 1e6, "", 1, "14"},
        WheelCase{"exponent text keeps %e", "1e3", false, true, 10, -1e6, 1e6, "", 1, "1.001000e+03"},
        WheelCase{"fractional values use %g", "2.5", false, true, 10, -1e6, 1e6, "", -1, "1.5"},
        WheelCase{"limits in either order", "0", true, true, 10, 10, -10, "", -25, "-10"},
        WheelCase{"start clamped into the limits", "50", true, true, 10, 10, -10, "", -1, "9"},
        WheelCase{"text that is no number starts at 0", "abc", true, true, 10, -100, 100, "", 2, "2"},
        WheelCase{"own format", "1", false, true, 10, -100, 100, "%.2f V", 1, "2.00 V"},
        WheelCase{"1-2-5 decade steps", "20", true, false, 3, -1e6, 1e6, "", 1, "50"},
        WheelCase{"fine decade steps", "15", true, false, 10, -1e6, 1e6, "", -1, "14"},
        WheelCase{"decade steps clamped", "50", true, false, 3, 0, 60, "", 1, "60"}));

TEST(SlideList, IntegerListPositionsAndLimits)
{
    static const int32_t list[] = {1, 2, 5, 10};
    Rules r;
    r.valueCount = 4;
    r.values = list;
    struct Case {
        int32_t steps;
        const char* want;
    };
    for (Case c : {Case{1, "10"}, Case{-1, "2"}, Case{10, "10"}, Case{-10, "1"}}) {
        ScriptedField f;
        f.text.assign(1, '3');
        EXPECT_TRUE(runSlide(f, -c.steps, r));
        EXPECT_EQ(f.text, c.want) << c.steps;
    }
    // A start above every entry stands on the last one.
    ScriptedField f;
    f.text = "99";
    EXPECT_TRUE(runSlide(f, 1, r));
    EXPECT_EQ(f.text, "5");
}

TEST(SlideList, FloatListIgnoresTheLimits)
{
    static const float list[] = {0.5f, 1.5f, 2.5f};
    Rules r;
    r.integerValues = false;
    r.valueCount = 3;
    r.values = list;
    r.minMax[0] = 0;
    r.minMax[1] = 1;
    ScriptedField f;
    f.text = "1.2";
    EXPECT_TRUE(runSlide(f, -1, r));
    EXPECT_EQ(f.text, "2.5");
}

TEST(SlideCaret, LeftAndRightJustifiedEstimates)
{
    ScriptedField f;
    f.text = "12345";
    // 4 points per character plus 3 points of slack: x 10 is reached with two characters.
    EXPECT_EQ(f.caretAt(fieldBounds(), 10), 3);
    EXPECT_EQ(f.caretAt(fieldBounds(), 500), 5);
    struct Right : ScriptedField {
        int32_t justification() override { return -1; }
    } g;
    g.text = "12345";
    EXPECT_EQ(g.caretAt(fieldBounds(), 99), 5);
    EXPECT_EQ(g.caretAt(fieldBounds(), 90), 3);
}

TEST(SlideSetup, FourFieldsFromMaskStepsAndFormats)
{
    SlideTextEdit a, b, d;
    SlideTextEdit* const fields[4] = {&a, &b, nullptr, &d};
    const double minMax[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const double steps[4] = {0.5, 2, 3, 4};
    const QString formats[4] = {QString("%.1f"), QString(), QString(), QString("%g")};
    setupSlideTextEdits(fields, 0x01000100, minMax, 0, nullptr, nullptr, steps, formats, nullptr);
    EXPECT_FALSE(a.integerValues);
    EXPECT_TRUE(b.integerValues);
    EXPECT_TRUE(d.integerValues);
    EXPECT_FALSE(a.autoStep);
    EXPECT_EQ(a.step, 0.5f);
    EXPECT_EQ(b.minValue, 2);
    EXPECT_EQ(d.maxValue, 7);
    EXPECT_STREQ(a.format.text(), "%.1f");
    EXPECT_STREQ(b.format.text(), "");
    EXPECT_EQ(a.autoStepKind, 0);

    const int64_t kinds01 = (int64_t(10) << 32) | 3;
    setupSlideTextEditsAutostep(fields, 0, kinds01, int64_t(3) << 32, minMax, 0, formats, nullptr, nullptr,
                                nullptr);
    EXPECT_EQ(a.autoStepKind, 3);
    EXPECT_EQ(b.autoStepKind, 10);
    EXPECT_EQ(d.autoStepKind, 3);
    EXPECT_FALSE(a.linearStep);
    EXPECT_TRUE(a.autoStep);
    EXPECT_EQ(a.step, 0.0f);
    EXPECT_FALSE(b.integerValues);
}

TEST(SlideModel, ConstructionValues)
{
    SlideTextEdit s;
    EXPECT_TRUE(s.integerValues);
    EXPECT_TRUE(s.linearStep);
    EXPECT_TRUE(s.autoStep);
    EXPECT_EQ(s.step, 1.0f);
    EXPECT_EQ(s.minValue, -134217727.0);
    EXPECT_EQ(s.maxValue, 134217727.0);
    EXPECT_EQ(s.autoStepKind, 10);
    EXPECT_TRUE(s.format.isEmpty());
    EXPECT_EQ(s.format.pascalString(), nullptr); // no storage
    EXPECT_EQ(s.valueCount, 0);
}

} // namespace

namespace {

// The start value is clamped into the limits only for free stepping (valueCount 0); a negative
// count leaves it as typed, while every step is clamped in both cases.
TEST(SlideWheel, NegativeValueCountLeavesTheStartUnclamped)
{
    struct Case {
        int32_t valueCount;
        int32_t steps;
        const char* want;
    };
    for (Case c : {Case{0, -1, "9"}, Case{-1, -1, "10"}, Case{-1, -45, "5"}, Case{0, 1, "10"}}) {
        Rules r;
        r.minMax[0] = -10;
        r.minMax[1] = 10;
        r.valueCount = c.valueCount;
        ScriptedField f;
        f.text = "50";
        EXPECT_TRUE(runSlide(f, -c.steps, r));
        EXPECT_EQ(f.text, c.want) << "count " << c.valueCount << " steps " << c.steps;
    }
}

// setValue: the given format wins, then the field's own format, else the value as a float.
TEST(SlideModel, SetValueFormats)
{
    QLineEdit field;
    SlideTextEdit s(&field);
    s.setValue(QString("%.3f"), 2.5);
    EXPECT_EQ(field.text(), "2.500");
    s.format.set("%.1f mV");
    s.setValue(QString(), 2.24);
    EXPECT_EQ(field.text(), "2.2 mV");
    s.format.set("caf\xC3");
    s.setValue(QString(), 1.0);
    EXPECT_EQ(field.text(), ""); // a format that is not UTF-8 counts as empty
    s.format.clear();
    s.setValue(QString(), 0.1);
    EXPECT_EQ(field.text(), "0.1");
    SlideTextEdit none;
    none.setValue(QString("%g"), 1.0); // no field: nothing
}

} // namespace

namespace {

// Regression: the text "nan" (a value the field shows for a result that is no number, or typed)
// started the slide at the value it names, and every step from it showed "nan" again and reported
// it: the field could not be slid off it. It starts at 0 as any other text that is no number.
TEST(SlideWheel, NotANumberTextStartsAtZero)
{
    struct Case {
        const char* text;
        bool integerValues;
        double lo, hi;
        int32_t valueCount;
        int32_t steps;
        const char* want;
        float reported;
    };
    const Case cases[] = {
        {"nan", true, -100, 100, 0, 1, "1", 1.0f},
        {"NaN", false, -100, 100, 0, -2, "-2", -2.0f},
        {"-nan", true, 100, -100, 0, 3, "3", 3.0f},
        {"nan", true, 5, 10, 0, 1, "6", 6.0f},   // 0 clamped into the limits first
        {"nan", true, 5, 10, -1, 1, "5", 5.0f},  // unclamped start, clamped step
        {"nan(1)", false, -10, 10, 0, 1, "1", 1.0f},
    };
    for (const Case& c : cases) {
        std::vector<float> seen;
        Rules r;
        r.integerValues = c.integerValues;
        r.minMax[0] = c.lo;
        r.minMax[1] = c.hi;
        r.valueCount = c.valueCount;
        r.callback = [](int64_t, void* ctx, float v) { static_cast<std::vector<float>*>(ctx)->push_back(v); };
        r.context = &seen;
        ScriptedField f;
        f.text = c.text;
        EXPECT_TRUE(runSlide(f, -c.steps, r));
        EXPECT_EQ(f.text, c.want) << c.text << " count " << c.valueCount;
        ASSERT_EQ(seen.size(), 1u) << c.text;
        EXPECT_EQ(seen[0], c.reported) << c.text;
    }

    // A drag from "nan" 7 points below the field: three steps down from 0.
    ScriptedField g;
    g.text = "nan";
    g.drags = {{50, -7}};
    EXPECT_TRUE(runSlide(g, 0, Rules()));
    EXPECT_EQ(g.text, "-3");
}

} // namespace
