#include "ephys/data/AdConv.h"
#include "ephys/online/stimWaveform.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTenthMs = 10000;   // 0.1 ms in 10-ns units

// One run of the run-length description: `count` samples of `value`.
struct Span {
    int count;
    int value;
};

std::vector<int16_t> expand(const std::vector<Span>& runs, int total)
{
    std::vector<int16_t> out;
    for (const Span& r : runs)
        out.insert(out.end(), size_t(r.count), int16_t(r.value));
    // The rest holds the last value written unless the table says otherwise.
    const int16_t fill = out.empty() ? 0 : out.back();
    out.resize(size_t(total), fill);
    return out;
}

struct Generated {
    statusT status;
    std::vector<int16_t> samples;
};

Generated generate(const std::string& command, int points, const char* x = "", double scale = 1000.0,
                   uint32_t interval = kTenthMs, const StimRecordFinder* finder = nullptr, int counter = 0)
{
    Generated g;
    g.samples.assign(size_t(points), int16_t(-12345));
    g.status = makeStimWaveform(command.c_str(), g.samples.data(), points, interval, counter, x, "", "", scale, finder);
    return g;
}

struct Case {
    const char* command;
    const char* x;
    std::vector<Span> runs;   // then the last value to the end
};

// Commands worked out by hand at 0.1 ms sampling and 1000 codes per level unit.
TEST(StimWaveform, CommandsGiveTheSamplesWorkedOutByHand)
{
    const Case cases[] = {
        {"5", "", {{1, 5000}}},
        {"5,0", "", {{1, 0}}},
        {"1,10", "", {{100, 1000}}},
        {"1,10;0", "", {{100, 1000}, {1, 0}}},
        {"1,0.05", "", {{1, 1000}}},
        {"0,10;1,10,3", "", {{100, 0}, {300, 1000}}},
        {"[n,1],3", "", {{10, 0}, {10, 1000}, {10, 2000}}},
        {"[[n,1]],3", "", {{30, 0}}},
        {"[n,1,2],2", "", {{10, 0}, {30, 1000}}},
        {"40,10", "", {{100, 32767}}},
        {"-40,10", "", {{100, -32767}}},
        {"x(2),10", "1 2 3", {{100, 3000}}},
        {"x(5),10", "1 2 3", {{100, 0}}},
        {"x,10", "-.-", {{100, 0}}},
        {"x,10", "a2.5b", {{100, 2500}}},
        {"2,1;[3,1][4,1];0", "", {{10, 2000}, {10, 3000}, {10, 4000}, {1, 0}}},
        {"  1 , 1 ; 2 , 1 ", "", {{10, 1000}, {10, 2000}}},
        // 0.25 ms at 0.1 ms: 0, 100, 200 µs are written, at 300 the duration has passed.
        {"1,0.25;0", "", {{3, 1000}, {1, 0}}},
        // The count is read once, before the repetitions: n inside the group runs 0, 1, 2.
        {"[1,n+1;0,1],3", "", {{10, 1000}, {10, 0}, {20, 1000}, {10, 0}, {30, 1000}, {10, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const Generated g = generate(c.command, 400, c.x);
        ASSERT_EQ(g.status, 0);
        EXPECT_EQ(g.samples, expand(c.runs, 400));
    }
}

TEST(StimWaveform, FailuresAnswerTheirCodes)
{
    const struct {
        const char* command;
        statusT status;
    } cases[] = {
        {"1,-5", 264}, {"[1,10", 264}, {"ln(-1),10", 267}, {"0/0,10", 265}, {"", 264}, {"   ", 264},
        {"1,1;[2,1", 264}, {"1,(", 264}, {"{nothing},10", 264}, {"\"no closing quote", 256},
        {"\"/nonexistent/folder/pulses.txt\"", 256}, {"1,sqrt(-1)", 264},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(generate(c.command, 1000).status, c.status);
    }
}

TEST(StimWaveform, FormulaLevelsFollowTheSegmentClock)
{
    const Generated sine = generate("sin(m),10", 200);
    ASSERT_EQ(sine.status, 0);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(sine.samples[size_t(i)], int16_t(std::trunc(1000.0 * std::sin(i * 0.1)))) << i;
    EXPECT_EQ(sine.samples[199], sine.samples[99]);
    // Without a duration a formula runs to the end of the buffer.
    const Generated open = generate("sin(m)", 200);
    ASSERT_EQ(open.status, 0);
    EXPECT_EQ(open.samples[199], int16_t(std::trunc(1000.0 * std::sin(19.9))));

    const Generated ramp = generate("s,1000", 10050);
    ASSERT_EQ(ramp.status, 0);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(ramp.samples[size_t(i)], i / 10) << i;
    EXPECT_EQ(ramp.samples[10049], 999);

    // The time restarts at 0 in every segment.
    const Generated two = generate("m,1;m,1", 20);
    ASSERT_EQ(two.status, 0);
    EXPECT_EQ(two.samples[0], 0);
    EXPECT_EQ(two.samples[9], 900);
    EXPECT_EQ(two.samples[10], 0);
    EXPECT_EQ(two.samples[19], 900);
}

TEST(StimWaveform, IntervalsThatAreNoWholeMicrosecondsKeepExactTime)
{
    // 33.33 µs per sample: t = floor(k x 3333 / 100) µs; 1 ms ends at the first t >= 1000,
    // sample 30 (t = 999) is still inside, sample 31 (t = 1033) ends it after being written.
    const Generated g = generate("1,1;0", 40, "", 1000.0, 3333);
    ASSERT_EQ(g.status, 0);
    int ones = 0;
    while (ones < 40 && g.samples[size_t(ones)] == 1000)
        ++ones;
    EXPECT_EQ(ones, 31);
    EXPECT_EQ(g.samples[31], 0);
}

TEST(StimWaveform, ExampleCommandsOfTheStimulator)
{
    // "0,10;[[y*(n+1),2*(n+1);0,2*(n+1)],5],3" with y = 0.12: after 10 ms of 0, three times a
    // staircase of five pulses of height 0.12 (n + 1) and width 2 (n + 1) ms, each followed by
    // a pause as long.
    std::vector<int16_t> out(3000 + 100);
    ASSERT_EQ(makeStimWaveform("0,10;[[y*(n+1),2*(n+1);0,2*(n+1)],5],3", out.data(), int32_t(out.size()), kTenthMs, 0,
                               "0.01", "0.12", "0", 1000.0),
              0);
    std::vector<Span> runs{{100, 0}};
    for (int rep = 0; rep < 3; ++rep)
        for (int n = 0; n < 5; ++n) {
            runs.push_back({20 * (n + 1), int(std::trunc(0.12 * (n + 1) * 1000.0))});
            runs.push_back({20 * (n + 1), 0});
        }
    const std::vector<int16_t> expected = expand(runs, int(out.size()));
    EXPECT_EQ(out, expected);
}

TEST(StimWaveform, ReadNumberListTakesEveryNumberInOrder)
{
    const struct {
        const char* text;
        std::vector<double> numbers;
    } cases[] = {
        {"1 2 3", {1, 2, 3}},
        {"1,5;2.5", {1, 5, 2.5}},
        {"-.-", {}},
        {"a1b-2c", {1, -2}},
        {"1e3 .5", {1000, 0.5}},
        {"3-4", {3, -4}},
        {"5 1e999 7", {5}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        listT<double> list;
        list.resize(4);
        readNumberList(c.text, &list);
        std::vector<double> got;
        for (int64_t i = 0; i < list.count(); ++i)
            got.push_back(*list.elementAt(i));
        EXPECT_EQ(got, c.numbers);
    }
}

// Regression: hexadecimal numbers, which the C library's conversion reads, were split at the
// "x" ("0x10" gave 0 and 10). The values are the C library's strtod on the same texts.
TEST(StimWaveform, RegressionHexadecimalNumbersAreReadWhole)
{
    const struct {
        const char* text;
        std::vector<double> numbers;
    } cases[] = {
        {"0x10", {16}},
        {"0x1p-2 3", {0.25, 3}},
        {"-0x1A", {-26}},
        {"0X1e", {30}},
        {"0x1P+3", {8}},
        {"0x1ep-1", {15}},
        {"0x.8", {0.5}},
        // No hexadecimal digit after the prefix: only the 0 is a number.
        {"0x", {0}},
        {"0xg5", {0, 5}},
        {"0x-5", {0, -5}},
        {"0xinf", {0}},
        {"0x1p-99999 2", {0, 2}},
        {"4 0x1p99999 7", {4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        listT<double> list;
        readNumberList(c.text, &list);
        std::vector<double> got;
        for (int64_t i = 0; i < list.count(); ++i)
            got.push_back(*list.elementAt(i));
        EXPECT_EQ(got, c.numbers);
    }
    // The user variables take them: x(1) of "1 0x10" is 16.
    const Generated g = generate("x(1),1", 10, "1 0x10", 1.0);
    ASSERT_EQ(g.status, 0);
    EXPECT_EQ(g.samples[0], 16);
}

TEST(StimWaveform, CounterAndUserVariablesReachTheFormulas)
{
    std::vector<int16_t> out(10);
    ASSERT_EQ(makeStimWaveform("c+x+y+z,1", out.data(), 10, kTenthMs, 4, "0.5", "0.25 9", "0.125", 1000.0), 0);
    EXPECT_EQ(out[0], 4875);
    // A count over c: c = 2 gives two pulses.
    ASSERT_EQ(makeStimWaveform("[1,0.1;0,0.1],c;5", out.data(), 10, kTenthMs, 2, "", "", "", 1000.0), 0);
    EXPECT_EQ(out, (std::vector<int16_t>{1000, 0, 1000, 0, 5000, 5000, 5000, 5000, 5000, 5000}));
}

TEST(StimWaveform, NamesOfTheSweepCounterAreFound)
{
    const struct {
        const char* command;
        bool uses;
    } cases[] = {{"sin(c),10", true}, {"cos(m),10", false}, {"C", true}, {"x*c+1", true}, {"abc", false},
                 {"1,10;[c,1],2", true}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(stimCommandUsesCounter(c.command), c.uses) << c.command;
}

// A record of two channels at 0.1 ms: channel 2 holds i - 5000 at sample i.
class StimDataReference : public ::testing::Test {
protected:
    AdConv record{7};
    StimRecordFinder finder = [this](const char* id) -> AdConv* {
        return QString::fromLatin1(id).compare(QStringLiteral("ABC123"), Qt::CaseInsensitive) == 0 ? &record : nullptr;
    };

    void SetUp() override
    {
        record.interval_unit = 100;
        record.channel_num = 2;
        ASSERT_EQ(record.setSampleCount(20000), 0);
        ASSERT_EQ(record.samples.setShape(20000, 2, true), 0);
        for (int i = 0; i < 20000; ++i)
            *record.samples.at(i, 1) = short(i - 5000);
        record.channels[1].scale = 0.5;
        record.channels[1].scale0 = -2;
    }
};

TEST_F(StimDataReference, ReplaysTheChannelFromTheStartAtTheSpeed)
{
    // From 0.50005 s (half a sample past 0.5 s, so that no index sits on a rounding edge) at
    // double speed: sample 5000 + 2k at output sample k; value ((2k + 2) x 0.5 + 1) x 3.
    const Generated g = generate("{abc123:2,3,1,0.50005,2},10;0", 120, "", 1.0, kTenthMs, &finder);
    ASSERT_EQ(g.status, 0);
    for (int k = 0; k < 100; ++k)
        ASSERT_EQ(g.samples[size_t(k)], int16_t((2 * k + 2) * 0.5 * 3 + 3)) << k;
    EXPECT_EQ(g.samples[100], 0);
    // Past the record's end the replay gives 0.
    const Generated late = generate("{ABC123:2,1,0,1.99955},1", 10, "", 1.0, kTenthMs, &finder);
    ASSERT_EQ(late.status, 0);
    EXPECT_EQ(late.samples[4], (19999 - 5000 + 2) / 2);
    EXPECT_EQ(late.samples[5], 0);
}

TEST_F(StimDataReference, FailingReferencesAreSyntaxErrors)
{
    for (const char* command : {"{ABC123:3},10", "{ABC123:0},10", "{ABC124},10", "{ABC123:2,1,0", "{ABC123:2,1/0},1",
                                "{ABCDEFGHIJK},1", "{ABC123:x},1"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(generate(command, 10, "", 1.0, kTenthMs, &finder).status, 264);
    }
    // Channel 1 is the default.
    EXPECT_EQ(generate("{ A B C 1 2 3 },1", 10, "", 1.0, kTenthMs, &finder).status, 0);
}

TEST(StimWaveform, IgorReferencesNeedIgorPro)
{
    EXPECT_EQ(generate("{IGOR:wave0},10", 10).status, kErrMessage);
    EXPECT_EQ(generate("{igor:},10", 10).status, kErrMessage);
}

class StimValueFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string write(const char* text)
    {
        const QString path = dir.filePath(QStringLiteral("pulses.txt"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return path.toStdString();
    }
};

TEST_F(StimValueFile, PulsesFollowTheIntervals)
{
    const std::string path = write("5\n10\n");
    const Generated g = generate("\"" + path + "\" ignored", 300);
    ASSERT_EQ(g.status, 0);
    EXPECT_EQ(g.samples, expand({{50, 0}, {2, 1000}, {98, 0}, {2, 1000}, {1, 0}}, 300));
}

TEST_F(StimValueFile, AWordAmongTheNumbersFailsWhereItStands)
{
    const std::string path = write("5 oops 10");
    const Generated g = generate("\"" + path + "\"", 300);
    EXPECT_EQ(g.status, 256);
    EXPECT_EQ(g.samples[50], 1000);
    EXPECT_EQ(g.samples[51], 1000);
    EXPECT_EQ(g.samples[52], -12345);   // left for the caller to clear
}

// Regression: a value file read as "%lf" reads takes hexadecimal intervals; 0x10 failed with 256.
TEST_F(StimValueFile, RegressionHexadecimalIntervalsArePulseTimes)
{
    const std::string path = write("0x5 0xa\n");
    const Generated g = generate("\"" + path + "\"", 300);
    ASSERT_EQ(g.status, 0);
    EXPECT_EQ(g.samples, expand({{50, 0}, {2, 1000}, {98, 0}, {2, 1000}, {1, 0}}, 300));
}

// Regression: a folder opens for reading on Linux and then reads nothing, so a quoted folder
// gave a silent sweep of zeros and no failure; it cannot be read as a file of intervals.
TEST_F(StimValueFile, RegressionAFolderIsNoValueFile)
{
    const std::string folder = dir.path().toStdString();
    EXPECT_EQ(generate("\"" + folder + "\"", 300).status, 256);
    // The same folder with a file of intervals in it still names that file.
    const std::string path = write("5");
    EXPECT_EQ(generate("\"" + path + "\"", 300).status, 0);
}

TEST_F(StimValueFile, PulsesNarrowerThanASampleTakeOneSample)
{
    // 1 ms sampling: the pulse is one sample wide. After a negative interval the next one counts
    // from 0 ms, which lies before the samples written, so the third pulse follows at once.
    const std::string path = write("2 -5 3");
    const Generated g = generate("\"" + path + "\"", 8, "", 1.0, 100000);
    ASSERT_EQ(g.status, 0);
    EXPECT_EQ(g.samples, (std::vector<int16_t>{0, 0, 1, 1, 0, 0, 0, 0}));
}

// Regression: a duration of 2^32 µs or more wrapped to a short one.
TEST(StimWaveform, DurationsOfFourBillionMicrosecondsDoNotWrap)
{
    const Generated g = generate("1,4294968;0", 200);
    ASSERT_EQ(g.status, 0);
    EXPECT_EQ(g.samples, expand({{200, 1000}}, 200));
}

// Regression: a huge count of repetitions that write nothing kept the generation busy.
TEST(StimWaveform, EmptyRepetitionsWithoutEndFinish)
{
    const Generated g = generate("[5],2000000000", 50);
    ASSERT_EQ(g.status, 0);
    EXPECT_EQ(g.samples, expand({{50, 5000}}, 50));
}

// Regression (found by fuzzing): one sample written between long runs of empty repetitions
// started their count again, so the bound never held.
TEST(StimWaveform, EmptyRepetitionsBetweenWrittenSamplesFinish)
{
    const Generated g = generate("[5,0.1;7,0,1000000],2000000000", 50);
    ASSERT_EQ(g.status, 0);
    EXPECT_EQ(g.samples, expand({{50, 5000}}, 50));
}

} // namespace

namespace {

// Random texts over the language's own characters: every one ends in a status of the list,
// inside the buffer (the sanitizer run checks the bounds).
TEST(StimWaveform, RandomCommandsEndInAKnownStatus)
{
    const std::string alphabet = "0123456789.,;[]{}()+-*/%^<>=?:smncxyzSINCOLGEXPQRTFMDA \t";
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<int16_t> out(300 + 8);
    for (int trial = 0; trial < 3000; ++trial) {
        std::string command;
        const uint32_t length = next() % 40;
        for (uint32_t i = 0; i < length; ++i)
            command.push_back(alphabet[next() % alphabet.size()]);
        // Guard samples after the buffer must stay untouched.
        std::fill(out.begin() + 300, out.end(), int16_t(4242));
        const statusT st = makeStimWaveform(command.c_str(), out.data(), 300, kTenthMs, 2, "1 2", "3", "", 1000.0);
        EXPECT_TRUE(st == 0 || st == 259 || st == 264 || st == 265 || st == 267) << command << " " << st;
        for (size_t i = 300; i < out.size(); ++i)
            ASSERT_EQ(out[i], 4242) << command;
    }
}

} // namespace
