// Extraction of a part of a sweep, plain or averaged into bins, and the sampling interval set
// by board that the averaging relies on.
#include <gtest/gtest.h>

#include "ephys/data/AdConv.h"
#include "ephys/windows/AdExtraction.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Board 1 (10 µs steps), two channels, 1,000 samples 100 µs apart: channel 0 counts up from 0,
// channel 1 down from 0.
struct Source {
    AdConv rec{1};
    Source()
    {
        rec.setChannelNum(2);
        rec.interval_unit = 10;
        EXPECT_EQ(0, rec.setSampleCount(1000));
        EXPECT_EQ(0, rec.samples.setShape(1000, 2));
        for (int i = 0; i < 1000; ++i) {
            *rec.samples.at(i, 0) = short(i);
            *rec.samples.at(i, 1) = short(-i);
        }
        rec.databuf_valid = true;
    }
};

// Gives a record (of the source's board) the source's header fields that matter here.
void takeHeader(const AdConv& src, AdConv& out)
{
    out.setChannelNum(src.channel_num);
    out.interval_unit = src.interval_unit;
    out.duration = src.duration;
    out.sampling_num = src.sampling_num;
}

} // namespace

TEST(AdSamplingInterval, SetByBoardWithClampingAndRefusals)
{
    // 25 µs on board 1 (10 µs steps) gives 2 units: the truncation is not reported.
    AdConv r{1};
    r.duration = 0.1;
    EXPECT_EQ(0, r.setSamplingInterval(2500));
    EXPECT_EQ(2, r.interval_unit);
    EXPECT_EQ(5000, r.sampling_num);
    // Below the board's least interval: clamped, reported, and it stands.
    EXPECT_EQ(256, r.setSamplingInterval(500));
    EXPECT_EQ(1, r.interval_unit);
    EXPECT_EQ(10000, r.sampling_num);
    // A sample count the board refuses (more than 65,536) restores the old interval.
    r.duration = 10;
    r.interval_unit = 1000;
    EXPECT_EQ(256, r.setSamplingInterval(10000));
    EXPECT_EQ(1000, r.interval_unit);
    // Board 0 sets nothing.
    AdConv z;
    const int32_t units = z.interval_unit;
    EXPECT_EQ(256, z.setSamplingInterval(2500));
    EXPECT_EQ(units, z.interval_unit);
}

TEST(AdExtraction, TheWholeSweepOrATimeRangeIsCopied)
{
    Source s;
    AdConv whole{1};
    takeHeader(s.rec, whole);
    ASSERT_EQ(0, adExtractSweep(s.rec, whole, {}));
    ASSERT_EQ(1000, whole.samples.w_);
    EXPECT_EQ(0, std::memcmp(whole.samples.data(), s.rec.samples.data(), 2000 * sizeof(short)));

    struct Case {
        const char* what;
        double a, b;
        statusT status;
        int64_t first, count;
    } cases[] = {
        {"inside", 0.01, 0.02, 0, 100, 101},
        {"past the end: clamped", 0.05, 7.0, 0, 500, 500},
        {"before the start: clamped", -1.0, 0.0005, 0, 0, 6},
        {"no length", 0.01, 0.01, 256, 0, 0},
        {"reversed", 0.02, 0.01, 256, 0, 0},
    };
    for (const Case& c : cases) {
        AdConv out{1};
    takeHeader(s.rec, out);
        AdExtractionRequest q;
        q.timeRange = true;
        q.start = c.a;
        q.end = c.b;
        ASSERT_EQ(c.status, adExtractSweep(s.rec, out, q)) << c.what;
        if (c.status != 0)
            continue;
        const double dt = s.rec.intervalSec();
        const int64_t first = int64_t(std::max(c.a, 0.0) / dt);
        EXPECT_NEAR(double(c.first), double(first), 1.0) << c.what;
        ASSERT_EQ(out.sampling_num, out.samples.w_) << c.what;
        EXPECT_NEAR(double(c.count), double(out.samples.w_), 1.0) << c.what;
        for (int64_t i = 0; i < out.samples.w_; ++i) {
            ASSERT_EQ(*s.rec.samples.at(first + i, 0), *out.samples.at(i, 0)) << c.what << " " << i;
            ASSERT_EQ(*s.rec.samples.at(first + i, 1), *out.samples.at(i, 1)) << c.what << " " << i;
        }
    }
    AdConv empty{1};
    takeHeader(s.rec, empty);
    s.rec.databuf_valid = false;
    EXPECT_EQ(256, adExtractSweep(s.rec, empty, {}));
}

TEST(AdExtraction, BinsAverageTheirSamplesTruncatedTowardZero)
{
    Source s;
    const double dt = s.rec.intervalSec();
    AdConv out{1};
    takeHeader(s.rec, out);
    AdExtractionRequest q;
    q.averaging = true;
    q.interval = 0.001;   // 1 ms
    q.window = 2 * dt;    // two samples: means of i and i + 1 end in .5
    ASSERT_EQ(2, int64_t(q.window / dt));
    ASSERT_EQ(0, adExtractSweep(s.rec, out, q));
    EXPECT_NEAR(0.001, out.intervalSec(), 1e-12);
    ASSERT_EQ(100, out.samples.w_);
    EXPECT_EQ(100, out.sampling_num);
    for (int64_t j = 0; j < out.samples.w_; ++j) {
        const int64_t i = int64_t((0 + double(j) * out.intervalSec()) / dt);
        EXPECT_EQ(short(i), *out.samples.at(j, 0)) << j;    // (2i + 1) / 2 toward zero
        EXPECT_EQ(short(-i), *out.samples.at(j, 1)) << j;   // not -(i + 1)
    }
    // A window shorter than one sample: zeros.
    AdConv zeros{1};
    takeHeader(s.rec, zeros);
    q.window = dt / 2;
    ASSERT_EQ(0, adExtractSweep(s.rec, zeros, q));
    ASSERT_GT(zeros.samples.w_, 0);
    for (int64_t j = 0; j < zeros.samples.w_; ++j)
        ASSERT_EQ(0, *zeros.samples.at(j, 0));
}

// The bins were stepped by the interval asked for while the record kept the one its board
// allows: a 5 µs request on a 10 µs board made twice the bins the record's timing holds.
TEST(AdExtraction, BinsFollowTheIntervalTheRecordKeeps)
{
    Source s;
    AdConv out{1};
    takeHeader(s.rec, out);
    AdExtractionRequest q;
    q.averaging = true;
    q.interval = 5e-6;
    q.window = 0;
    ASSERT_EQ(0, adExtractSweep(s.rec, out, q));
    EXPECT_NEAR(1e-5, out.intervalSec(), 1e-15);
    EXPECT_NEAR(10000, double(out.samples.w_), 1.0);
    EXPECT_EQ(out.sampling_num, out.samples.w_);
    EXPECT_NEAR(s.rec.duration, out.duration, 1e-5);
}

// An interval of 0 or less never stepped the bins on: the extraction looped for ever.
TEST(AdExtraction, AnIntervalNotAboveZeroIsRefused)
{
    Source s;
    for (double interval : {0.0, -0.001, std::numeric_limits<double>::quiet_NaN()}) {
        AdConv out{1};
    takeHeader(s.rec, out);
        AdExtractionRequest q;
        q.averaging = true;
        q.interval = interval;
        q.window = 0.001;
        EXPECT_EQ(256, adExtractSweep(s.rec, out, q)) << interval;
    }
}
