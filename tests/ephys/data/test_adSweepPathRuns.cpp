// The sweep path finds each pixel column's run of samples from the column's edge instead of
// testing every sample; these cases hold it to the per-sample grouping it replaces.
#include <gtest/gtest.h>

#include "ephys/data/AdConv.h"

#include <cmath>
#include <random>
#include <vector>

namespace {

// The grouping by one floor test per sample: a group of samples sharing a column is its first
// sample, then its smallest and its largest value, all at the x of its first sample.
SweepPath perSampleReference(AdConv& rec, const SweepFrame& frame)
{
    SweepPath path;
    int64_t first = 0, last = 0;
    if (!rec.displayedSamples(&first, &last))
        return path;
    const short* d = rec.channelData(0);
    last = std::min<int64_t>(last, rec.samples.w_ - 1);
    const double interval = rec.intervalSec(), start = rec.disp_starttime;
    const double perSecond = (frame.right - frame.left) / (rec.disp_stoptime - rec.disp_starttime);
    auto offsetOf = [&](int64_t i) { return (double(i) * interval - start) * perSecond; };
    auto yOf = [&](short c) { return rec.channels[0].displayY(c, frame.bottom, frame.top); };
    double groupX = frame.left + offsetOf(first), column = std::floor(offsetOf(first));
    short lo = d[first], hi = d[first];
    int64_t n = 1;
    path.push_back({groupX, yOf(d[first]), true});
    auto close = [&] {
        if (n < 2)
            return;
        path.push_back({groupX, yOf(lo), false});
        path.push_back({groupX, yOf(hi), false});
    };
    for (int64_t i = first + 1; i <= last; ++i) {
        const double offset = offsetOf(i);
        if (std::floor(offset) == column) {
            lo = std::min(lo, d[i]);
            hi = std::max(hi, d[i]);
            ++n;
            continue;
        }
        close();
        column = std::floor(offset);
        groupX = frame.left + offset;
        lo = hi = d[i];
        n = 1;
        path.push_back({groupX, yOf(d[i]), false});
    }
    close();
    return path;
}

} // namespace

TEST(AdSweepPathRuns, SameGroupsAsTestingEverySample)
{
    AdConv rec;
    rec.board = 0;
    rec.channel_num = 1;
    rec.interval_unit = 7;   // 0.14 ms: column edges rarely fall on a sample
    const int n = 20011;
    rec.sampling_num = n;
    rec.duration = n * rec.intervalSec();
    ASSERT_EQ(0, rec.clearData());
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> noise(-3000, 3000);
    for (int i = 0; i < n; ++i)
        rec.samples.at(0, 0)[i] = short(noise(rng));
    rec.setDataLoaded(true);
    rec.channels[0].scaleMode = 0;
    rec.channels[0].dispmin = -4000;
    rec.channels[0].dispmax = 4000;
    struct Case {
        double start, stop;
        SweepFrame frame;
    } cases[] = {
        {0, rec.duration, {0, 640, 300, 0}},             // about 31 samples a column
        {0, rec.duration, {10.25, 333.75, 0, 300}},      // fractional edges
        {0.1234, 0.1301, {0, 640, 300, 0}},              // zoomed in: several columns a sample
        {0.5, 2.7, {-50, 1950, 300, 0}},                 // a frame starting left of 0
        {0, rec.duration, {0, 3, 300, 0}},               // everything in a few columns
        {0, rec.duration, {640, 0, 300, 0}},             // a frame of negative width
        {0.00001, rec.duration * 0.999, {0, 20000, 300, 0}},   // about one sample a column
    };
    for (const Case& c : cases) {
        rec.setDisplayRange(c.start, c.stop);
        SweepPath got;
        ASSERT_TRUE(rec.sweepPath(0, c.frame, &got)) << c.start;
        const SweepPath want = perSampleReference(rec, c.frame);
        ASSERT_EQ(want.size(), got.size()) << c.start << " " << c.frame.right;
        for (size_t k = 0; k < want.size(); ++k) {
            ASSERT_EQ(want[k].x, got[k].x) << k;
            ASSERT_EQ(want[k].y, got[k].y) << k;
            ASSERT_EQ(want[k].move, got[k].move) << k;
        }
    }
}
