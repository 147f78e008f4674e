#include <gtest/gtest.h>

#include "ephys/data/AdConv.h"
#include "ephys/windows/AdSoundPlayback.h"

namespace {

// Two channels of 1,000 samples, 1 ms apart (1 s), the second channel's display range by
// gain/offset.
struct SoundRecord {
    AdConv rec;
    SoundRecord()
    {
        rec.channel_num = 2;
        rec.sampling_num = 1000;
        rec.interval_unit = 50;
        EXPECT_EQ(rec.clearData(), 0);
        rec.databuf_valid = true;
        for (int i = 0; i < 1000; ++i) {
            rec.samples.at(0, 0)[i] = short(i);
            rec.samples.at(0, 1)[i] = short(-i);
        }
        for (int c = 0; c < 2; ++c)
            rec.channels[c].dispsw = 1;
        rec.channels[1].scaleMode = 1;
        rec.channels[1].offset = -1000;
        rec.channels[1].gain = 2000;
    }
};

// The displayed range in samples, clamped to the record; the range's order does not matter.
TEST(AdSoundPlayback, rangeIsTruncatedAndClamped)
{
    struct Case {
        double start, stop;
        bool plays;
        int64_t from, count;
    } cases[] = {
        {0.1, 0.2, true, 100, 100},
        {0.1009, 0.2009, true, 100, 100},   // truncated, not rounded
        {-5, 0.05, true, 0, 50},            // before the first sample
        {0.9, 7, true, 900, 99},            // past the last sample: up to sample 999
        {0.3, 0.31, true, 300, 10},         // ten samples: the stream is eleven long
        {0.3, 0.309, false, 300, 9},        // too short
    };
    for (const Case& c : cases) {
        SoundRecord r;
        r.rec.disp_starttime = c.start;
        r.rec.disp_stoptime = c.stop;
        AdSoundPlayback p;
        EXPECT_EQ(c.plays, adSoundPlayback(r.rec, 0, 1, &p)) << c.start << ".." << c.stop;
        EXPECT_EQ(c.from, p.from) << c.start << ".." << c.stop;
        EXPECT_EQ(c.count, p.count) << c.start << ".." << c.stop;
    }
}

// Panel 0's channel plays first; a hidden or missing channel is left out; none at all plays
// nothing. Each channel's raw display range is mapped onto -32767 .. 32767.
TEST(AdSoundPlayback, channelsAndTheirMaps)
{
    SoundRecord r;
    r.rec.disp_starttime = 0;
    r.rec.disp_stoptime = 0.5;
    AdSoundPlayback p;
    ASSERT_TRUE(adSoundPlayback(r.rec, 1, 0, &p));
    ASSERT_EQ((std::vector<int>{1, 0}), p.channels);
    ASSERT_EQ(2u, p.sources.size());
    EXPECT_EQ(r.rec.samples.at(0, 1), p.sources[0]);
    EXPECT_DOUBLE_EQ(1000.0, p.samplesPerSec);
    EXPECT_EQ(-1000, p.maps[0].sourceLow);
    EXPECT_EQ(1999, p.maps[0].sourceRange) << "offset .. offset + gain - 1";
    EXPECT_EQ(-32767, p.maps[0].targetLow);
    EXPECT_EQ(65534, p.maps[0].targetRange);
    EXPECT_EQ(-32767, p.maps[0].map(-1000));
    EXPECT_EQ(32767, p.maps[0].map(999));

    r.rec.channels[1].dispsw = 0;
    ASSERT_TRUE(adSoundPlayback(r.rec, 1, 0, &p));
    EXPECT_EQ((std::vector<int>{0}), p.channels);
    EXPECT_FALSE(adSoundPlayback(r.rec, 1, -1, &p)) << "the only panel channel is hidden";
    EXPECT_FALSE(adSoundPlayback(r.rec, 5, -1, &p)) << "no such channel";
    r.rec.databuf_valid = false;
    EXPECT_FALSE(adSoundPlayback(r.rec, 0, 1, &p)) << "no data";
}

} // namespace
