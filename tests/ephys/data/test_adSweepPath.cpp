#include <gtest/gtest.h>

#include "ephys/data/AdConv.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Board 0 with 50 interval units: one sample per millisecond.
constexpr double kInterval = 0.001;

// A loaded two-channel record of n samples per channel; channel 1 is the negated channel 0.
void load(AdConv& rec, const std::vector<short>& ch0)
{
    rec.board = 0;
    rec.channel_num = 2;
    rec.interval_unit = 50;
    rec.sampling_num = int32_t(ch0.size());
    rec.duration = double(ch0.size()) * kInterval;
    ASSERT_EQ(0, rec.clearData());
    for (size_t i = 0; i < ch0.size(); ++i) {
        rec.samples.at(0, 0)[i] = ch0[i];
        rec.samples.at(0, 1)[i] = short(-ch0[i]);
    }
    rec.setDisplayRange(0, rec.duration);
    rec.setDataLoaded(true);
    for (AdConvChannel& c : rec.channels) {
        c.scaleMode = 0;
        c.dispmin = -1000;
        c.dispmax = 1000;
    }
}

std::vector<short> sweepRamp(int n, int step = 1)
{
    std::vector<short> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = short(i * step);
    return v;
}

// A frame of a y-down view: 100 points wide, the low end at y = 200.
const SweepFrame kFrame{10, 110, 200, 0};

double yOf(const AdConv& rec, int ch, double count) { return rec.channels[ch].displayY(count, kFrame.bottom, kFrame.top); }

} // namespace

TEST(AdSweepPath, displayRangeOfAChannelByGainOffsetOrByMinMax)
{
    struct Case {
        int16_t scaleMode, offset;
        uint16_t gain;
        int16_t dispmin, dispmax;
        int32_t lo, hi;
    } cases[] = {
        {1, -32767, 65534, 0, 0, -32767, 32766},
        {1, -100, 201, 5, 9, -100, 100},
        {1, 7, 1, 0, 0, 7, 7},          // a gain of 1 shows a single count
        {1, 0, 65534, 0, 0, 0, 65533},  // the upper end is the whole sum, past the 16 bits of a count
        {1, 32767, 65535, 0, 0, 32767, 98301},
        {0, -100, 201, -50, 80, -50, 80},
    };
    for (const Case& c : cases) {
        AdConvChannel ch;
        ch.scaleMode = c.scaleMode;
        ch.offset = c.offset;
        ch.gain = c.gain;
        ch.dispmin = c.dispmin;
        ch.dispmax = c.dispmax;
        EXPECT_EQ(c.lo, ch.displayLow()) << c.offset << " " << c.gain;
        EXPECT_EQ(c.hi, ch.displayHigh()) << c.offset << " " << c.gain;
    }
}

// A full-span display moved up so that offset + gain - 1 passes 32,767 (a wheel turn or a drag
// on a full-range trace): its upper end was taken as a 16-bit count and wrapped below the lower
// end (0 .. -3 for offset 0), so the trace was drawn upside down and 20,000 times too tall, out of
// the frame.
TEST(AdSweepPath, RegressionAFullSpanMovedUpKeepsItsTraceInTheFrame)
{
    AdConv rec;
    load(rec, {0, 16000, 32000, 8000});
    AdConvChannel& ch = rec.channels[0];
    ch.scaleMode = 1;
    ch.offset = 0;
    ch.gain = 65534;
    SweepPath path;
    ASSERT_TRUE(rec.sweepPath(0, kFrame, &path));
    ASSERT_EQ(path.size(), 4u);
    // Count c lies (c - 0) / 65533 of the way from the lower edge (y 200) to the upper (y 0).
    const double expected[4] = {200, 200 - 200 * 16000 / 65533.0, 200 - 200 * 32000 / 65533.0,
                                200 - 200 * 8000 / 65533.0};
    for (size_t i = 0; i < path.size(); ++i) {
        EXPECT_NEAR(path[i].y, expected[i], 1e-9) << i;
        EXPECT_GE(path[i].y, kFrame.top) << i;
        EXPECT_LE(path[i].y, kFrame.bottom) << i;
    }
}

TEST(AdSweepPath, countsMapLinearlyFromTheLowerToTheUpperEdgeInEitherOrientation)
{
    AdConvChannel ch;
    ch.scaleMode = 0;
    ch.dispmin = -100;
    ch.dispmax = 300;
    // y down (bottom below top) and y up.
    EXPECT_DOUBLE_EQ(200, ch.displayY(-100, 200, 0));
    EXPECT_DOUBLE_EQ(0, ch.displayY(300, 200, 0));
    EXPECT_DOUBLE_EQ(150, ch.displayY(0, 200, 0));
    EXPECT_DOUBLE_EQ(50, ch.displayY(0, 0, 200));
    // Outside the range lies outside the frame.
    EXPECT_DOUBLE_EQ(250, ch.displayY(-200, 200, 0));
    ch.dispmax = -100;
    EXPECT_DOUBLE_EQ(200, ch.displayY(12345, 200, 0));
}

TEST(AdSweepPath, fewerSamplesThanPointsFollowEverySampleWithoutClosingStrokes)
{
    AdConv rec;
    load(rec, {0, 100, -100, 500, 1000, -1000, 20, 30, 40, 50, 60});
    rec.setDisplayRange(0, 0.010);
    for (int ch : {0, 1}) {
        SweepPath path;
        ASSERT_TRUE(rec.sweepPath(ch, kFrame, &path)) << ch;
        ASSERT_EQ(11u, path.size()) << ch;
        EXPECT_TRUE(path[0].move);
        const short* d = rec.channelData(ch);
        for (size_t i = 0; i < path.size(); ++i) {
            EXPECT_EQ(i == 0, path[i].move) << i;
            EXPECT_NEAR(10 + 10.0 * double(i), path[i].x, 1e-6) << ch << " " << i;
            EXPECT_DOUBLE_EQ(yOf(rec, ch, d[i]), path[i].y) << ch << " " << i;
        }
    }
}

TEST(AdSweepPath, samplesSharingAPointBecomeOneStrokeFromTheirMinimumToTheirMaximum)
{
    // 1000 samples on 100 points: about ten per point. A square wave of +-100 with a single
    // spike to 900 in the middle of the sweep.
    std::vector<short> wave(1000);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = short(i % 2 ? 100 : -100);
    wave[505] = 900;
    AdConv rec;
    load(rec, wave);
    SweepPath path;
    ASSERT_TRUE(rec.sweepPath(0, kFrame, &path));
    // Far fewer points than samples: a move and at most three points per point of width.
    EXPECT_LE(path.size(), 1u + 3u * 101u);
    EXPECT_GE(path.size(), 3u * 99u);
    EXPECT_TRUE(path[0].move);
    EXPECT_DOUBLE_EQ(yOf(rec, 0, -100), path[0].y);
    std::set<long> columns;
    bool spike = false;
    for (size_t i = 0; i < path.size(); ++i) {
        const SweepPathPoint& p = path[i];
        EXPECT_EQ(i == 0, p.move);
        EXPECT_GE(p.x, kFrame.left - 1e-9);
        EXPECT_LT(p.x, kFrame.right);
        columns.insert(long(std::floor(p.x - kFrame.left + 1e-9)));
        if (p.y == yOf(rec, 0, 900)) {
            spike = true;
            EXPECT_NEAR(kFrame.left + 50.5, p.x, 1.0);
        } else {
            EXPECT_TRUE(p.y == yOf(rec, 0, -100) || p.y == yOf(rec, 0, 100)) << i << " y " << p.y;
        }
    }
    EXPECT_TRUE(spike);
    EXPECT_GE(columns.size(), 99u);
    // Each point of width is one vertical stroke: the two strokes of a column share its x and
    // reach both extremes; the last column closes the path that way too.
    const SweepPathPoint& a = path[path.size() - 2];
    const SweepPathPoint& b = path[path.size() - 1];
    EXPECT_DOUBLE_EQ(a.x, b.x);
    EXPECT_DOUBLE_EQ(yOf(rec, 0, -100), a.y);
    EXPECT_DOUBLE_EQ(yOf(rec, 0, 100), b.y);
}

TEST(AdSweepPath, aGivenSampleArrayIsDrawnInsteadOfTheChannelsAndAGivenPathIsExtended)
{
    AdConv rec;
    load(rec, sweepRamp(11, 10));
    rec.setDisplayRange(0, 0.010);
    const std::vector<short> other(11, 500);
    SweepPath path{{1, 2, true}, {3, 4, false}};
    ASSERT_TRUE(rec.sweepPath(0, kFrame, &path, other.data()));
    ASSERT_EQ(13u, path.size());
    EXPECT_DOUBLE_EQ(1, path[0].x);
    EXPECT_TRUE(path[2].move);
    for (size_t i = 2; i < path.size(); ++i)
        EXPECT_DOUBLE_EQ(yOf(rec, 0, 500), path[i].y);
}

TEST(AdSweepPath, edgeCasesOfTheDisplayedRange)
{
    struct Case {
        std::string name;
        std::function<void(AdConv&)> setUp;
        int channel;
        bool strokes;
        size_t points;
        std::function<void(const AdConv&, const SweepPath&)> check;
    };
    const std::vector<Case> cases = {
        {"an empty display range collapses every point onto the lower edge",
         [](AdConv& r) {
             r.channels[0].dispmin = r.channels[0].dispmax = 5;
         },
         0, true, 11,
         [](const AdConv&, const SweepPath& p) {
             for (const SweepPathPoint& q : p)
                 EXPECT_DOUBLE_EQ(kFrame.bottom, q.y);
         }},
        {"a gain of one shows a single count: all on the lower edge too",
         [](AdConv& r) {
             r.channels[0].scaleMode = 1;
             r.channels[0].gain = 1;
             r.channels[0].offset = 3;
         },
         0, true, 11,
         [](const AdConv&, const SweepPath& p) {
             for (const SweepPathPoint& q : p)
                 EXPECT_DOUBLE_EQ(kFrame.bottom, q.y);
         }},
        {"a display window past the sweep ends at the last sample",
         [](AdConv& r) { r.setDisplayRange(0, 0.020); },
         0, true, 11,
         [](const AdConv&, const SweepPath& p) {
             EXPECT_NEAR(kFrame.left + 50, p.back().x, 1e-6);
         }},
        {"a window starting inside the sweep starts at its first sample",
         [](AdConv& r) { r.setDisplayRange(0.0045, 0.0095); },
         0, true, 6,
         [](const AdConv& r, const SweepPath& p) {
             // samples 4 .. 9; sample 4 lies half a sample left of the frame
             EXPECT_NEAR(kFrame.left - 10, p.front().x, 1e-6);
             EXPECT_DOUBLE_EQ(yOf(r, 0, 40), p.front().y);
             EXPECT_NEAR(kFrame.left + 90, p.back().x, 1e-6);
         }},
        {"a window inside one sample draws nothing",
         [](AdConv& r) { r.setDisplayRange(0.0031, 0.0039); }, 0, false, 0, nullptr},
        {"a window wholly past the sweep draws nothing",
         [](AdConv& r) { r.setDisplayRange(0.5, 0.9); }, 0, false, 0, nullptr},
        {"no sampling interval draws nothing", [](AdConv& r) { r.interval_unit = 0; }, 0, false, 0, nullptr},
        {"a record without loaded data draws nothing", [](AdConv& r) { r.setDataLoaded(false); }, 0, false, 0,
         nullptr},
        {"loaded but without samples draws nothing", [](AdConv& r) { r.samples.setShape(0, 0); }, 0, false, 0,
         nullptr},
        {"a channel past the record's count", nullptr, 2, false, 0, nullptr},
        {"a negative channel", nullptr, -1, false, 0, nullptr},
        {"a single sample", [](AdConv& r) { r.sampling_num = 1; }, 0, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdConv rec;
        load(rec, sweepRamp(11, 10));
        rec.setDisplayRange(0, 0.010);
        if (c.setUp)
            c.setUp(rec);
        SweepPath path;
        EXPECT_EQ(c.strokes, rec.sweepPath(c.channel, kFrame, &path));
        EXPECT_EQ(c.points, path.size());
        if (c.check && !path.empty())
            c.check(rec, path);
    }
}

TEST(AdSweepPath, aChannelOutsideTheRecordStrokesOnlyWhatTheGivenPathHeld)
{
    AdConv rec;
    load(rec, sweepRamp(11, 10));
    SweepPath path{{1, 2, true}, {3, 4, false}};
    EXPECT_TRUE(rec.sweepPath(5, kFrame, &path));
    EXPECT_EQ(2u, path.size());
    // Without samples a held path is not stroked.
    rec.samples.setShape(0, 0);
    EXPECT_FALSE(rec.sweepPath(0, kFrame, &path));
    EXPECT_EQ(2u, path.size());
}

TEST(AdSweepPath, aMatrixShorterThanTheSweepIsNotReadPastItsEnd)
{
    AdConv rec;
    load(rec, sweepRamp(11, 10));
    rec.setDisplayRange(0, 0.010);
    rec.samples.setShape(6, 2);   // the sweep still claims 11 samples
    for (int i = 0; i < 6; ++i)
        rec.samples.at(0, 0)[i] = short(10 * i);
    SweepPath path;
    ASSERT_TRUE(rec.sweepPath(0, kFrame, &path));
    EXPECT_EQ(6u, path.size());
}
