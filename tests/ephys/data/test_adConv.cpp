#include <gtest/gtest.h>

#include "ephys/data/AdConv.h"
#include "tests/support/damagedInputs.h"
#include "tests/ephys/data/packetFixtures.h"
#include "core/qvStatus.h"

#include <QFileInfo>

#include <cstring>
#include <functional>
#include <limits>
#include <random>

using fixtures::fileAt;

TEST(AdConvRecord, aNewRecordHasTheDefaults)
{
    AdConv rec;
    EXPECT_EQ(rec.channel_num, 1);
    EXPECT_EQ(rec.sampleCount(), 1);
    EXPECT_DOUBLE_EQ(rec.duration, 0.2);
    EXPECT_DOUBLE_EQ(rec.disp_starttime, 0);
    EXPECT_DOUBLE_EQ(rec.disp_stoptime, 0.2);
    EXPECT_EQ(rec.board, 0);
    EXPECT_EQ(rec.boardName(), QString("PCN2198"));
    EXPECT_EQ(rec.headersize, 692);
    EXPECT_EQ(rec.mode, 100);
    EXPECT_EQ(rec.dataversion[0], 6);
    EXPECT_STREQ(rec.defaultExtension(), "dta");
    for (const AdConvChannel& c : rec.channels) {
        EXPECT_EQ(c.offset, -32767);
        EXPECT_EQ(c.offset + c.gain - 1, 32766);
        EXPECT_STREQ(c.scaleUnit, "mV");
        EXPECT_DOUBLE_EQ(c.scale, 4.8828125);
        EXPECT_EQ(c.scaleMode, 1);
        EXPECT_EQ(c.dispsw, 1);
        EXPECT_EQ(c.owner, &rec);
    }
    EXPECT_TRUE(rec.isEmpty());
}

TEST(AdConvRecord, boardTable)
{
    struct Case {
        int code;
        const char* name;
        double step;  // with two channels
        double scale;
    } cases[] = {
        {0, "PCN2198", 0.02, 4.8828125},      {1, "ADM5198", 0.01, 4.8828125},   {2, "ITC16", 0.002, 0.3125},
        {3, "NIDAQ", 0.002, 2.44140625},      {4, "ITC18", 0.0025, 0.3125},      {5, "no card", 0.001, 1.0},
        {6, "no card", 0.001, 1.0},           {7, "Dummy A/D", 0.001, 1.0},      {8, "NIDAQmx", 0.001, 0.30518043793392846},
        {9, "NISpeedy", 0.001, 0.30517578125}, {10, "no card", 0.001, 1.0},       {-1, "no card", 0.001, 1.0},
    };
    for (const Case& c : cases) {
        AdConv rec(c.code);
        rec.channel_num = 2;
        EXPECT_EQ(rec.boardName(), QString(c.name)) << c.code;
        EXPECT_DOUBLE_EQ(rec.intervalStep(), c.step) << c.code;
        EXPECT_DOUBLE_EQ(rec.defaultScale(), c.scale) << c.code;
    }
}

TEST(AdConvRecord, showRecordIsNotSupportedByTheRecordItself)
{
    AdConv rec;
    EXPECT_EQ(rec.showRecord(3, 0, 0), 270);
    EXPECT_EQ(rec.readSweep(3, 0, 0), 270);
}

TEST(AdConvRecord, displayRangeIsOrderedAndClamped)
{
    AdConv rec;
    EXPECT_EQ(rec.setDisplayRange(0.3, 0.1), 256);
    EXPECT_DOUBLE_EQ(rec.disp_starttime, 0.1);
    EXPECT_DOUBLE_EQ(rec.disp_stoptime, 0.3);
    EXPECT_EQ(rec.setDisplayRange(-1, 50), 256);
    EXPECT_DOUBLE_EQ(rec.disp_starttime, 0);
    EXPECT_DOUBLE_EQ(rec.disp_stoptime, 20);
    EXPECT_EQ(rec.setDisplayRange(0.05, 0.15), 0);
}

TEST(AdConvRecord, durationAndSampleCount)
{
    AdConv rec(7);  // 1 us steps
    EXPECT_EQ(rec.setDuration(0), 256);
    EXPECT_DOUBLE_EQ(rec.duration, 0.2);
    ASSERT_EQ(rec.setDuration(0.5), 0);
    EXPECT_EQ(rec.sampleCount(), 500000);
    ASSERT_EQ(rec.setSampleCount(1000), 0);
    EXPECT_EQ(rec.sampleCount(), 1000);
    EXPECT_NEAR(rec.duration, 0.001, 1e-12);
    EXPECT_DOUBLE_EQ(rec.disp_stoptime, 0.1) << "the window is clamped to the new length";

    AdConv adm(1);  // 10 us steps, at most 65536 samples
    const int64_t before = adm.sampleCount();
    EXPECT_EQ(adm.setDuration(0.6554), 256);
    EXPECT_EQ(adm.sampleCount(), before);
    EXPECT_EQ(adm.setSampleCount(65537), 256);
    EXPECT_EQ(adm.setDuration(0.65), 0);
}

// 1.2 s at 0.1 ms divides to 11999.999... in floating point; the record asked for 12,000
// samples and lost the last one.
TEST(AdConvRecord, WholeNumberOfIntervalsIsNotCutShort)
{
    AdConv rec(7);
    rec.interval_unit = 100;
    ASSERT_EQ(rec.setDuration(1.2), 0);
    EXPECT_EQ(rec.sampleCount(), 12000);
    ASSERT_EQ(rec.setDuration(1.20004), 0);
    EXPECT_EQ(rec.sampleCount(), 12000);
    ASSERT_EQ(rec.setDuration(0.00035), 0);
    EXPECT_EQ(rec.sampleCount(), 3);
}

// A whole number of intervals is taken up to a thousandth of a sample at most: a billionth of
// the count, the slack once used alone, is a whole sample at a billion samples, so 2,000 s at
// 1 us had 2,000,000,001 samples, and a count a hundredth short of a whole one at ten million
// samples was raised to it. The counts are d / interval worked by hand.
TEST(AdConvRecord, RegressionALongSweepGetsNoSampleBeyondItsLength)
{
    struct Case {
        double seconds;
        int32_t units;     // of 1 us on board 7
        int64_t samples;
    } cases[] = {
        {2000.0, 1, 2000000000},         // exactly 2e9 intervals
        {1234.567891, 1, 1234567891},    // exactly that many
        {1000.0000995, 100, 10000000},   // 10,000,000.995 intervals of 0.1 ms
        {1000.0000995, 1, 1000000099},   // 1,000,000,099.5 intervals of 1 us
        {1500.0001, 100, 15000001},      // whole, divides to 15,000,000.999999998
        {1.2, 100, 12000},               // whole, divides to 11,999.999999999998
    };
    for (const Case& c : cases) {
        AdConv rec(7);
        rec.interval_unit = c.units;
        ASSERT_EQ(rec.setDuration(c.seconds), 0) << c.seconds;
        EXPECT_EQ(rec.sampleCount(), c.samples) << c.seconds << " s at " << c.units << " us";
        // The interval set on a sweep of that length counts its samples the same way.
        AdConv other(7);
        other.duration = c.seconds;
        other.interval_unit = 7;
        ASSERT_EQ(other.setIntervalUnits(c.units), 0) << c.seconds;
        EXPECT_EQ(other.sampleCount(), c.samples) << c.seconds << " s at " << c.units << " us, set as interval";
    }
}

TEST(AdConvRecord, channelDataOutsideTheChannels)
{
    AdConv rec;
    rec.channel_num = 2;
    rec.sampling_num = 4;
    ASSERT_EQ(rec.clearData(), 0);
    EXPECT_NE(rec.channelData(0), nullptr);
    EXPECT_NE(rec.channelData(1), nullptr);
    EXPECT_EQ(rec.channelData(2), nullptr);
    EXPECT_EQ(rec.channelData(8), nullptr);
    EXPECT_EQ(rec.channelData(-1), nullptr);
    EXPECT_EQ(rec.dataSize(), 16);
}

TEST(AdConvRecord, setChannelNumKeepsTheTimingValid)
{
    // Board 2: 8 channels at most, interval step 1 µs per channel, 5 to 32767 units.
    AdConv r(2);
    r.interval_unit = 100;
    ASSERT_EQ(r.setChannelNum(1), 0);
    r.duration = 0.2;
    ASSERT_EQ(r.setChannelNum(2), 0);
    EXPECT_EQ(r.sampling_num, 1000); // 100 units x 2 µs = 200 µs per point
    ASSERT_EQ(r.setChannelNum(4), 0);
    EXPECT_EQ(r.sampling_num, 500); // twice the channels: half the points
    ASSERT_EQ(r.setChannelNum(3), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(r.channels[i].dispsw, i < 3 ? 1 : 0) << i;
    ASSERT_EQ(r.setChannelNum(8), 0);
    const int32_t points = r.sampling_num;
    EXPECT_EQ(r.setChannelNum(9), 256);
    EXPECT_EQ(r.setChannelNum(0), 256);
    EXPECT_EQ(r.channel_num, 8);
    EXPECT_EQ(r.sampling_num, points);
    // An interval count below the board's minimum is raised to it.
    r.interval_unit = 1;
    ASSERT_EQ(r.setChannelNum(1), 0);
    EXPECT_EQ(r.interval_unit, 5);
    // A duration shorter than one point still gives one point.
    AdConv z(7);
    z.interval_unit = 1000;
    z.duration = 1e-9;
    ASSERT_EQ(z.setChannelNum(2), 0);
    EXPECT_EQ(z.sampling_num, 1);
    // Board 1 refuses more than 65,536 points: the interval count comes back, the points stay.
    AdConv b(1);
    b.interval_unit = 1;
    b.duration = 10;
    b.sampling_num = 7;
    ASSERT_EQ(b.setChannelNum(2), 0);
    EXPECT_EQ(b.sampling_num, 7);
    EXPECT_EQ(b.setChannelNum(3), 256);
}

TEST(AdConvRecord, setIntervalUnitsClampsToTheBoardAndKeepsTheDuration)
{
    struct Case {
        const char* what;
        int board;
        double duration;
        int32_t oldUnits, oldSamples;
        int32_t asked;
        statusT expect;
        int32_t expectUnits, expectSamples;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        // Board 2, one channel: a unit is 1 µs, 5 to 32767 units.
        {"within the limits", 2, 0.01, 100, 100, 50, 0, 50, 200},
        {"below the minimum", 2, 0.01, 100, 100, 2, 256, 5, 2000},
        {"above the maximum", 2, 1.0, 100, 100, 40000, 256, 32767, 30},
        {"shorter than one point", 2, 1e-9, 100, 100, 10, 0, 10, 1},
        // Board 1 (10 µs units) holds 65,536 points at most: refused, nothing changes.
        {"sample count refused", 1, 1.0, 10, 10000, 1, 256, 10, 10000},
        {"board 1 within its count", 1, 1.0, 1, 7, 10, 0, 10, 10000},
        // Board 0 allows 0 units: no interval, one point.
        {"zero interval", 0, 1.0, 5, 9, 0, 0, 0, 1},
        // A damaged duration is never an undefined conversion.
        {"duration not a number", 7, nan, 1, 9, 1000, 0, 1000, 1},
        {"duration beyond any count", 7, 1e30, 1, 9, 1000, 256, 1, 9},
    };
    for (const Case& c : cases) {
        AdConv r(c.board);
        r.channel_num = 1;
        r.duration = c.duration;
        r.interval_unit = c.oldUnits;
        r.sampling_num = c.oldSamples;
        EXPECT_EQ(c.expect, r.setIntervalUnits(c.asked)) << c.what;
        EXPECT_EQ(c.expectUnits, r.interval_unit) << c.what;
        EXPECT_EQ(c.expectSamples, r.sampling_num) << c.what;
    }
}

TEST(AdConvRecord, channelSettingsRecordRoundTrip)
{
    AdConv rec;
    AdConvChannel& c = rec.channels[1];
    c.scale = 0.5;
    c.scale0 = -12;
    c.setUnit("pA");
    c.dmin = -100;
    c.dmax = 200;
    c.scaleMode = 0;
    c.dispmin = -5;
    c.dispmax = 6;
    c.gain = 60000;
    c.offset = -3;
    c.dispsw = 0;
    heapT<unsigned char> block;
    ASSERT_EQ(c.flatten(&block), 0);
    EXPECT_EQ(ElOp::loadU32(block.data(), true), 1000u);
    EXPECT_EQ(ElOp::loadU32(block.data() + 4, true), 50u);
    EXPECT_EQ(ElOp::loadU32(block.data() + 8 + 38, true), 60000u) << "gain zero-extended";
    AdConvChannel back;
    ASSERT_EQ(back.deflatten(block.data() + 8, 50), 0);
    EXPECT_DOUBLE_EQ(back.scale, 0.5);
    EXPECT_EQ(back.scale0, -12);
    EXPECT_STREQ(back.scaleUnit, "pA");
    EXPECT_EQ(back.gain, 60000);
    EXPECT_EQ(back.dispmax, 6);
    EXPECT_EQ(back.scaleMode, 1) << "always 1 when taken back";
    EXPECT_EQ(back.dispsw, 0);
    EXPECT_EQ(back.deflatten(block.data() + 8, 49), 256);
}

// The settings record byte for byte against the layout packed by Python's struct module
// ('<di6siiiiiiii'): the 16-bit fields widen with their sign, the gain without one.
TEST(AdConvRecord, channelSettingsRecordHasItsStoredLayout)
{
    AdConv rec;
    AdConvChannel& c = rec.channels[2];
    c.scale = 0.5;
    c.scale0 = -12;
    c.setUnit("pA");
    c.dmin = -100;
    c.dmax = 200;
    c.scaleMode = 0;
    c.dispmin = -5;
    c.dispmax = 6;
    c.gain = 60000;
    c.offset = -3;
    c.dispsw = 0;
    const unsigned char packed[50] = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xe0, 0x3f, 0xf4, 0xff, 0xff, 0xff, 0x70, 0x41, 0x00, 0x00, 0x00,
        0x00, 0x9c, 0xff, 0xff, 0xff, 0xc8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xfb, 0xff, 0xff, 0xff,
        0x06, 0x00, 0x00, 0x00, 0x60, 0xea, 0x00, 0x00, 0xfd, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00};
    heapT<unsigned char> block;
    ASSERT_EQ(c.flatten(&block), 0);
    ASSERT_EQ(ElOp::loadU32(block.data() + 4, true), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(block.data()[8 + i], packed[i]) << "byte " << i;

    // Taken back from 32-bit values that do not fit: each is narrowed to its 16 bits, any
    // nonzero switch shows the channel, and the display goes by gain and offset.
    const unsigned char wide[50] = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xc0, 0x01, 0x80, 0x34, 0x12, 0x6e, 0x41, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x80, 0xff, 0x7f, 0xff, 0xff, 0xff, 0xff, 0x05, 0x00, 0x00, 0x00, 0x05, 0x00, 0x01, 0x00,
        0x90, 0xee, 0xfe, 0xff, 0x78, 0x56, 0x34, 0x12, 0xc0, 0x63, 0xff, 0xff, 0x07, 0x00, 0x00, 0x00};
    AdConvChannel back;
    ASSERT_EQ(back.deflatten(wide, 50), 0);
    EXPECT_DOUBLE_EQ(back.scale, -2.5);
    EXPECT_EQ(back.scale0, -32767);
    EXPECT_STREQ(back.scaleUnit, "nA");
    EXPECT_EQ(back.dmin, -32768);
    EXPECT_EQ(back.dmax, -1);
    EXPECT_EQ(back.scaleMode, 1);
    EXPECT_EQ(back.dispmin, 5);
    EXPECT_EQ(back.dispmax, -4464);
    EXPECT_EQ(back.gain, 22136);
    EXPECT_EQ(back.offset, 25536);
    EXPECT_EQ(back.dispsw, 1);
}

// The samples per channel are held in 32 bits: a length or a count beyond them is refused and
// the record keeps its time base, where the count used to wrap to a negative or a far smaller
// number (3,000 s at 1 us is 3e9 samples).
TEST(AdConvRecord, RegressionASweepBeyondA32BitSampleCountIsRefused)
{
    AdConv rec(7);  // 1 us steps, no limit of its own on the count
    ASSERT_EQ(rec.setDuration(0.5), 0);
    EXPECT_EQ(rec.setDuration(3000), 256);
    EXPECT_DOUBLE_EQ(rec.duration, 0.5);
    EXPECT_EQ(rec.sampleCount(), 500000);
    EXPECT_EQ(rec.setSampleCount(int64_t(1) << 31), 256);
    EXPECT_DOUBLE_EQ(rec.duration, 0.5);
    EXPECT_EQ(rec.sampleCount(), 500000);
    ASSERT_EQ(rec.setSampleCount(2147483647), 0);
    EXPECT_EQ(rec.sampleCount(), 2147483647);
    EXPECT_NEAR(rec.duration, 2147.483647, 1e-6);
}

TEST(AdConvRecord, offsetIsClampedAndReported)
{
    struct Probe : AdConv {
        int changed = -1;
        void channelOffsetChanged(int ch) override { changed = ch; }
    } rec;
    rec.channels[3].setOffset(-40000);
    EXPECT_EQ(rec.channels[3].offset, -32767);
    EXPECT_EQ(rec.changed, 3);
}

namespace {

AdConv* makeEightChannelRecord(AdConv* rec)
{
    rec->board = 7;
    rec->channel_num = 8;
    rec->interval_unit = 20;
    rec->setDuration(0.5);
    rec->setDisplayRange(0.1, 0.4);
    rec->exp_time = 1234567890;
    rec->exp_time_subsec = 777;
    rec->setDataID("hdr_0001", false);
    rec->setComment("eight channels");
    for (int ch = 0; ch < 8; ++ch) {
        AdConvChannel& c = rec->channels[ch];
        c.dmin = int16_t(-100 - ch);
        c.dmax = int16_t(100 + ch);
        c.dispmin = int16_t(-50 - ch);
        c.dispmax = int16_t(50 + ch);
        c.dispsw = ch % 2;
        c.scale = 0.25 * (ch + 1);
        c.scale0 = int16_t(ch);
        char unit[6];
        std::snprintf(unit, sizeof unit, "u%d", ch);
        c.setUnit(unit);
        c.scaleMode = 0;
        c.gain = uint16_t(1000 + ch);
        c.offset = int16_t(-10 - ch);
    }
    rec->filters[0] = {3, 7, {1.5, 2.5, 3.5}};
    rec->filters[1] = {1, 2, {0.25, 0, 0}};
    return rec;
}

} // namespace

TEST(AdConvHeaderTest, littleEndianRoundTripOfEightChannels)
{
    fixtures::useUtc();
    AdConv rec;
    makeEightChannelRecord(&rec);
    AdConvHeader h;
    std::memset(&h, 0, sizeof h);
    ElOp::storeU16(reinterpret_cast<uint8_t*>(&h) + 4, 692, true);
    rec.putHeader(&h.eh);
    const auto* b = reinterpret_cast<const uint8_t*>(&h);
    EXPECT_EQ(b[155], 0);
    EXPECT_EQ(ElOp::loadU16(b + 204, true), 8);

    AdConv back;
    ASSERT_EQ(back.getHeader(&h.eh), 0);
    EXPECT_EQ(back.board, 7);
    EXPECT_EQ(back.channel_num, 8);
    EXPECT_EQ(back.interval_unit, 20);
    EXPECT_EQ(back.sampleCount(), rec.sampleCount());
    EXPECT_DOUBLE_EQ(back.duration, 0.5);
    EXPECT_DOUBLE_EQ(back.disp_starttime, 0.1);
    EXPECT_DOUBLE_EQ(back.disp_stoptime, 0.4);
    EXPECT_EQ(back.exp_time, 1234567890);
    EXPECT_EQ(back.exp_time_subsec, 777);
    EXPECT_EQ(back.dataIDString(), QString("hdr_0001"));
    EXPECT_EQ(back.commentString(), QString("eight channels"));
    for (int ch = 0; ch < 8; ++ch) {
        const AdConvChannel& a = rec.channels[ch];
        const AdConvChannel& c = back.channels[ch];
        EXPECT_EQ(c.dmin, a.dmin) << ch;
        EXPECT_EQ(c.dmax, a.dmax) << ch;
        EXPECT_EQ(c.dispmin, a.dispmin) << ch;
        EXPECT_EQ(c.dispmax, a.dispmax) << ch;
        EXPECT_EQ(c.dispsw, a.dispsw) << ch;
        EXPECT_DOUBLE_EQ(c.scale, a.scale) << ch;
        EXPECT_EQ(c.scale0, a.scale0) << ch;
        EXPECT_STREQ(c.scaleUnit, a.scaleUnit) << ch;
        EXPECT_EQ(c.gain, a.gain) << ch;
        EXPECT_EQ(c.offset, a.offset) << ch;
        EXPECT_EQ(c.scaleMode, ch < 2 ? 0 : 1) << ch;
    }
    EXPECT_EQ(back.filters[0].type, 3u);
    EXPECT_EQ(back.filters[0].k, 7);
    EXPECT_DOUBLE_EQ(back.filters[0].param[2], 3.5);
    EXPECT_DOUBLE_EQ(back.filters[1].param[0], 0.25);
}

TEST(AdConvHeaderTest, bigEndianHeaderSwapsEverythingButTheFilters)
{
    AdConv le, be;
    makeEightChannelRecord(&le);
    makeEightChannelRecord(&be);
    be.isIntel = false;
    AdConvHeader hl{}, hb{};
    le.putHeader(&hl.eh);
    be.putHeader(&hb.eh);
    const auto* l = reinterpret_cast<const uint8_t*>(&hl);
    const auto* b = reinterpret_cast<const uint8_t*>(&hb);
    // Field by field from offset 156: each multi-byte field is reversed.
    const std::pair<size_t, size_t> fields[] = {{156, 8}, {164, 8}, {172, 8}, {180, 2}, {182, 4}, {186, 8},
                                                {194, 8}, {202, 2}, {204, 2}, {206, 2}, {224, 8}, {264, 2},
                                                {464, 2}, {500, 2}, {510, 8}, {528, 2}, {670, 8}};
    for (auto [at, n] : fields)
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(b[at + i], l[at + n - 1 - i]) << at;
    EXPECT_EQ(std::memcmp(b + 472, l + 472, 28), 0) << "the filter block is little-endian in both";
    EXPECT_EQ(std::memcmp(b + 244, l + 244, 12), 0) << "unit texts are bytes";

    AdConv back;
    ASSERT_EQ(back.getHeader(&hb.eh), 0);
    EXPECT_FALSE(back.isIntel);
    EXPECT_EQ(back.channels[5].gain, be.channels[5].gain);
    EXPECT_DOUBLE_EQ(back.channels[1].scale, be.channels[1].scale);
    EXPECT_DOUBLE_EQ(back.filters[0].param[1], 2.5);
}

TEST(AdConvHeaderTest, storedValuesAreCheckedOnReading)
{
    AdConv rec;
    rec.board = 7;
    AdConvHeader h{};
    rec.putHeader(&h.eh);
    auto* b = reinterpret_cast<uint8_t*>(&h);
    struct Case {
        uint16_t channelNum;
        int expect;
    } counts[] = {{0xF003, 3}, {12, 8}, {1, 1}};
    for (const Case& c : counts) {
        ElOp::storeU16(b + 204, c.channelNum, true);
        AdConv back;
        ASSERT_EQ(back.getHeader(&h.eh), 0);
        EXPECT_EQ(back.channel_num, c.expect) << c.channelNum;
    }
    ElOp::storeU16(b + 204, 1, true);
    ElOp::storeU16(b + 206, uint16_t(int16_t(-32768)), true);
    ElOp::storeU16(b + 208, 100, true);  // channel 2 dmin
    ElOp::storeU16(b + 212, 50, true);   // channel 2 dmax
    AdConv back;
    ASSERT_EQ(back.getHeader(&h.eh), 0);
    EXPECT_EQ(back.channels[0].dmin, -32767);
    EXPECT_EQ(back.channels[1].dmin, 50);
    EXPECT_EQ(back.channels[1].dmax, 100);
}

TEST(AdConvHeaderTest, filtersAreReadFromVersionFiveOn)
{
    for (bool le : {true, false}) {
        AdConv rec;
        rec.isIntel = le;
        rec.filters[0] = {2, 9, {4, 5, 6}};
        AdConvHeader h{};
        rec.putHeader(&h.eh);
        auto* b = reinterpret_cast<uint8_t*>(&h);
        b[6] = uint8_t((b[6] & 0x80) | 4);  // data version 4
        AdConv back;
        back.filters[0] = {1, 1, {0, 0, 0}};
        ASSERT_EQ(back.getHeader(&h.eh), 0);
        EXPECT_EQ(back.filters[0].type, 1u) << le;
        b[6] = uint8_t((b[6] & 0x80) | 5);
        ASSERT_EQ(back.getHeader(&h.eh), 0);
        EXPECT_EQ(back.filters[0].type, 2u) << le;
        EXPECT_DOUBLE_EQ(back.filters[0].param[2], 6.0);
    }
}

namespace {

// The header of a 4156-byte packet (header 692 bytes) that stores no sample count, with the
// given channel count.
AdConvHeader headerWithoutSampleCount(uint16_t channels)
{
    AdConv rec;
    rec.board = 7;
    rec.channel_num = 2;
    rec.interval_unit = 10;
    rec.setDuration(1.0);
    rec.packetSizeInFile_ = 4156;
    AdConvHeader h{};
    rec.putHeader(&h.eh);
    auto* b = reinterpret_cast<uint8_t*>(&h);
    ElOp::storeU16(b + 4, 692, true);
    ElOp::storeU32(b + 182, 0, true);
    ElOp::storeU16(b + 204, channels, true);
    return h;
}

} // namespace

TEST(AdConvHeaderTest, aZeroSampleCountIsRepairedFromThePacketSizeWithOneAlert)
{
    int alerts = 0;
    setAlertHandler([&](const AlertRequest&) {
        ++alerts;
        return false;
    });
    for (int run = 0; run < 2; ++run) {
        AdConvHeader h = headerWithoutSampleCount(2);
        AdConv back;
        back.headersize = 692;
        ASSERT_EQ(back.getHeader(&h.eh), 0);
        EXPECT_EQ(back.sampleCount(), 865);
        EXPECT_DOUBLE_EQ(back.disp_stoptime, back.duration);
    }
    EXPECT_LE(alerts, 1) << "the alert is shown once per run";
    setAlertHandler(nullptr);
}

TEST(AdConvHeaderTest, aChannelCountOfZeroReadsAsOneChannel)
{
    // With no stored sample count the sweep is sized from the packet by the channel count: a
    // count of 0 must not divide by zero.
    setAlertHandler([](const AlertRequest&) { return false; });
    AdConvHeader h = headerWithoutSampleCount(0);
    AdConv back;
    back.headersize = 692;
    ASSERT_EQ(back.getHeader(&h.eh), 0);
    EXPECT_EQ(back.channel_num, 1);
    EXPECT_EQ(back.sampleCount(), (3464 - 4) / 2);
    setAlertHandler(nullptr);
}

TEST(AdConvHeaderTest, aNegativeSampleCountIsRefused)
{
    AdConv rec;
    AdConvHeader h{};
    rec.putHeader(&h.eh);
    ElOp::storeU32(reinterpret_cast<uint8_t*>(&h) + 182, 0xfffffff0u, true);
    AdConv back;
    EXPECT_EQ(back.getHeader(&h.eh), 256);
}

TEST(AdConvHeaderTest, theTimeBaseIsTakenFromTheStoredMicrosecondsAndTheBoard)
{
    // Expected values worked out by hand from the board's step (board 7: 1 us per unit; board 0:
    // 20 us, at most 56 units; board 1: 10 us, at most 65,536 samples; board 2: 1 us per channel,
    // at least 5 units).
    struct Case {
        const char* what;
        int16_t board;
        uint16_t channels;
        double duration;
        uint16_t storedUnits;
        double usec;
        int32_t storedSamples;
        statusT status;
        int32_t units;
        int64_t samples;
    } cases[] = {
        {"the stored units stand within 6 of the microseconds", 7, 1, 0.5, 20, 25.0, 25000, 0, 20, 25000},
        {"the microseconds win from 6 units up", 7, 1, 0.5, 20, 30.0, 16666, 0, 30, 16666},
        {"the stored units stand above the microseconds", 7, 1, 0.5, 20, 10.0, 50000, 0, 20, 50000},
        {"units past the board's maximum are clamped and refused", 0, 1, 0.5, 50, 2000.0, 500, 256, 56, 446},
        {"units below the board's minimum are clamped and refused", 2, 2, 0.2, 3, 6.0, 66666, 256, 5, 20000},
        {"a sample count the board refuses keeps the previous units", 1, 1, 1.0, 1, 10.0, 100000, 256, 77, -1},
    };
    for (const Case& c : cases) {
        AdConv rec;
        AdConvHeader h{};
        rec.putHeader(&h.eh);
        auto* b = reinterpret_cast<uint8_t*>(&h);
        ElOp::storeU16(b + 4, 692, true);
        uint64_t bits = 0;
        std::memcpy(&bits, &c.duration, 8);
        ElOp::storeU64(b + 156, bits, true);
        ElOp::storeU16(b + 180, c.storedUnits, true);
        ElOp::storeU32(b + 182, uint32_t(c.storedSamples), true);
        std::memcpy(&bits, &c.usec, 8);
        ElOp::storeU64(b + 194, bits, true);
        ElOp::storeU16(b + 202, uint16_t(c.board), true);
        ElOp::storeU16(b + 204, c.channels, true);
        AdConv back;
        back.interval_unit = 77;
        back.sampling_num = 1234;
        EXPECT_EQ(back.getHeader(&h.eh), c.status) << c.what;
        EXPECT_EQ(back.interval_unit, c.units) << c.what;
        EXPECT_EQ(back.sampleCount(), c.samples < 0 ? 1234 : c.samples) << c.what;
    }
}

TEST(AdConvHeaderTest, theRateAndTheMicrosecondsAreWrittenFromTheUnits)
{
    struct Case {
        int16_t board;
        int16_t channels;
        int32_t units;
        double usec;
        double rate;
    } cases[] = {{7, 1, 20, 20.0, 50000.0}, {2, 2, 10, 20.0, 50000.0}, {0, 1, 50, 1000.0, 1000.0}};
    for (const Case& c : cases) {
        AdConv rec;
        rec.board = c.board;
        rec.channel_num = c.channels;
        rec.interval_unit = c.units;
        AdConvHeader h{};
        rec.putHeader(&h.eh);
        const auto* b = reinterpret_cast<const uint8_t*>(&h);
        double usec = 0, rate = 0;
        const uint64_t u = ElOp::loadU64(b + 194, true), r = ElOp::loadU64(b + 186, true);
        std::memcpy(&usec, &u, 8);
        std::memcpy(&rate, &r, 8);
        EXPECT_NEAR(usec, c.usec, 1e-9) << c.board;
        EXPECT_NEAR(rate, c.rate, 1e-6) << c.board;
        EXPECT_EQ(ElOp::loadU16(b + 180, true), uint16_t(c.units)) << c.board;
    }
}

TEST(AdConvFile, sweepsRoundTripThroughAPacketFile)
{
    fixtures::useUtc();
    QTemporaryDir dir;
    const QString path = dir.filePath("sweeps.dta");
    fixtures::writeAll(path, {});
    std::mt19937 rng(7);
    std::vector<std::vector<short>> written;
    for (int k = 0; k < 3; ++k) {
        AdConv rec;
        rec.board = 7;
        rec.channel_num = 2;
        rec.interval_unit = 100;
        ASSERT_EQ(rec.setSampleCount(400 + 100 * k), 0);
        rec.exp_time = 1000 + k;
        rec.setDataID(("sw_000" + std::to_string(k)).c_str(), false);
        rec.setFile(fileAt(path));
        ASSERT_EQ(rec.clearData(), 0);
        std::vector<short> all;
        for (int ch = 0; ch < 2; ++ch)
            for (int64_t i = 0; i < rec.sampleCount(); ++i) {
                const short v = short(ch == 0 ? 5 : int(rng() % 2000) - 1000);
                rec.samples.at(0, ch)[i] = v;
                all.push_back(v);
            }
        written.push_back(all);
        rec.setDataLoaded(true);
        ASSERT_EQ(rec.saveToFile(2), 0);
    }
    AdConv rec;
    rec.setFile(fileAt(path));
    ASSERT_EQ(rec.readFromFile(0, 0, false), 0);
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            ASSERT_EQ(rec.readFromFile(1, 1, false), 0) << k;
        }
        EXPECT_EQ(rec.dataIDString(), QString::fromStdString("sw_000" + std::to_string(k)));
        ASSERT_EQ(rec.sampleCount(), 400 + 100 * k);
        std::vector<short> all;
        for (int ch = 0; ch < 2; ++ch)
            all.insert(all.end(), rec.channelData(ch), rec.channelData(ch) + rec.sampleCount());
        EXPECT_EQ(all, written[size_t(k)]) << k;
    }
    EXPECT_EQ(rec.readFromFile(1, 1, false), 261);

    listT<ElOp::ElopPacketInfo> list;
    ASSERT_EQ(rec.listPackets(&list, nullptr), 0);
    EXPECT_EQ(list.count(), 3);
}

TEST(AdConvFile, sampleCountBeyondThePacketIsAShortRead)
{
    // The header claims about 2 GB of samples in a file of 183 bytes: refused before allocating.
    AdConv rec;
    rec.setFile(fixtures::fileAt(QString::fromStdString(damaged::path("adconv-1.bin"))));
    EXPECT_EQ(rec.readFromFile(0, 0, false), 260);
    EXPECT_EQ(rec.channelData(0), nullptr);
}

TEST(AdConvFile, packetSizeSmallerThanItsHeaderEndsTheWalk)
{
    // The first packet stores a size of 0: stepping forward would stay on it for ever.
    AdConv rec;
    rec.setFile(fixtures::fileAt(QString::fromStdString(damaged::path("adconv-2.bin"))));
    uint8_t header[ElOp::kHeaderReadSize];
    ASSERT_EQ(rec.readPacket(0, 0, false, header), 0);
    EXPECT_EQ(rec.readPacket(1, 1, false, header), 260);
    rec.fpos = 0;
    EXPECT_EQ(rec.readPacket(1, 1, false, nullptr), 260);
    listT<ElOp::ElopPacketInfo> list;
    ASSERT_EQ(rec.listPackets(&list, nullptr), 0);
    EXPECT_EQ(list.count(), 1);
}

namespace {

// Appends one sweep to the packet file at `path` (board 7, interval unit 100): `samples` values
// per channel, value(ch, i) each.
statusT appendSweep(const QString& path, int channels, int64_t samples, int32_t time,
                    const std::function<short(int, int64_t)>& value)
{
    AdConv rec;
    rec.board = 7;
    rec.channel_num = channels;
    rec.interval_unit = 100;
    if (statusT st = rec.setSampleCount(samples); st != 0)
        return st;
    rec.exp_time = time;
    rec.setFile(fixtures::fileAt(path));
    if (statusT st = rec.clearData(); st != 0)
        return st;
    for (int ch = 0; ch < channels; ++ch)
        for (int64_t i = 0; i < samples; ++i)
            rec.samples.at(0, ch)[i] = value(ch, i);
    rec.setDataLoaded(true);
    return rec.saveToFile(2);
}

// Reads the packet file `bytes` from `path` into `back` with its sample count made `samples`.
statusT readClaiming(const QString& path, std::vector<uint8_t> bytes, uint32_t samples, AdConv* back)
{
    ElOp::storeU32(bytes.data() + 182, samples, true);
    fixtures::writeAll(path, bytes);
    back->setFile(fixtures::fileAt(path));
    return back->readFromFile(0, 0, false);
}

} // namespace

TEST(AdConvFile, compressedSampleCountBeyondItsCodedBitsIsRefusedBeforeAllocating)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("coded.dta");
    fixtures::writeAll(path, {});
    // Channel 0 flat, channel 1 a tree of several leaves.
    ASSERT_EQ(appendSweep(path, 2, 500, 1000, [](int ch, int64_t i) { return short(ch == 0 ? 5 : i % 7 - 3); }), 0);
    std::vector<uint8_t> bytes = fixtures::readAll(path);
    ASSERT_EQ(std::memcmp(bytes.data() + 692, "newformat", 9), 0);

    const struct {
        uint32_t samples;
        statusT want;
    } cases[] = {{500, 0}, {2000000000u, 270}};
    for (const auto& c : cases) {
        AdConv back;
        EXPECT_EQ(readClaiming(path, bytes, c.samples, &back), c.want) << c.samples;
        EXPECT_EQ(back.channelData(0) != nullptr, c.want == 0) << c.samples;
    }
}

// A block whose channels are all flat codes any count in two words a channel: a 906-byte file
// asked for 3.6 GB. Such a sweep is read up to a fixed size, refused beyond it before allocating.
TEST(AdConvFile, flatOnlyBlockClaimingGigabytesIsRefusedBeforeAllocating)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("flat.dta");
    fixtures::writeAll(path, {});
    ASSERT_EQ(appendSweep(path, 2, 1000, 1000, [](int ch, int64_t) { return short(ch == 0 ? 7 : -3); }), 0);
    std::vector<uint8_t> bytes = fixtures::readAll(path);
    ASSERT_EQ(std::memcmp(bytes.data() + 692, "newformat", 9), 0);

    const uint32_t limitPerChannel = uint32_t(AdConv::kMaxFlatSweepBytes / 2 / 2);
    const struct {
        uint32_t samples;
        statusT want;
    } cases[] = {{1000, 0}, {limitPerChannel + 1, 270}, {900000000u, 270}, {2000000000u, 270}};
    for (const auto& c : cases) {
        AdConv back;
        EXPECT_EQ(readClaiming(path, bytes, c.samples, &back), c.want) << c.samples;
        if (c.want == 0) {
            ASSERT_NE(back.channelData(1), nullptr);
            EXPECT_EQ(back.channelData(0)[999], 7);
            EXPECT_EQ(back.channelData(1)[0], -3);
        } else {
            EXPECT_EQ(back.channelData(0), nullptr) << c.samples;
        }
    }
}

TEST(AdConvFile, shortLastPacketOfAFlatCompressedChannelIsListed)
{
    // One flat channel codes to a few words: the whole packet is shorter than a full header read.
    QTemporaryDir dir;
    const QString path = dir.filePath("flat.dta");
    fixtures::writeAll(path, {});
    for (int k = 0; k < 2; ++k)
        ASSERT_EQ(appendSweep(path, 1, 1000, 1000 + k, [k](int, int64_t) { return short(7 + k); }), 0);
    const int64_t size = QFileInfo(path).size();
    ASSERT_LT(size, 2 * ElOp::kHeaderReadSize) << "both packets are short";
    AdConv rec;
    rec.setFile(fixtures::fileAt(path));
    ASSERT_EQ(rec.makeSeglist(), 0);
    EXPECT_TRUE(rec.isSeglistComplete);
    EXPECT_EQ(rec.seglist()->count(), 2);
    ASSERT_EQ(rec.readFromFile(0, 0, false), 0);
    ASSERT_EQ(rec.readFromFile(1, 1, false), 0);
    EXPECT_EQ(rec.channelData(0)[999], 8);
    listT<ElOp::ElopPacketInfo> list;
    ASSERT_EQ(rec.listPackets(&list, nullptr), 0);
    EXPECT_EQ(list.count(), 2);
}

namespace {

// One packet of the older generation: a 1024-byte header of the legacy layout, plain samples of
// one channel, and the trailer.
std::vector<uint8_t> legacyPacket(const char* version, int16_t board, uint8_t intervalUnits, float duration,
                                  int32_t samples, int32_t unixTime, const char* id, const char* comment,
                                  const std::vector<short>& data)
{
    std::vector<uint8_t> p(1024, 0);
    std::memcpy(p.data(), version, 3);
    ElOp::storeU16(p.data() + 10, 100, true);
    ElOp::storeU32(p.data() + 12, uint32_t(unixTime), true);
    ElOp::storeU16(p.data() + 16, uint16_t(board), true);
    uint32_t bits;
    std::memcpy(&bits, &duration, 4);
    ElOp::storeU32(p.data() + 18, bits, true);
    p[22] = intervalUnits;
    ElOp::storeU32(p.data() + 28, uint32_t(samples), true);
    ElOp::storeU16(p.data() + 32, 1, true);
    ElOp::storeU16(p.data() + 42, uint16_t(int16_t(-300)), true);
    ElOp::storeU16(p.data() + 46, 300, true);
    ElOp::storeU16(p.data() + 50, uint16_t(int16_t(-1000)), true);
    ElOp::storeU16(p.data() + 54, 1000, true);
    std::strncpy(reinterpret_cast<char*>(p.data() + 58), comment, 127);
    const double window[2] = {0, double(duration)};
    for (int i = 0; i < 2; ++i) {
        uint64_t b;
        std::memcpy(&b, &window[i], 8);
        ElOp::storeU64(p.data() + 572 + 8 * i, b, true);
    }
    std::memcpy(p.data() + 588, id, std::min<size_t>(10, std::strlen(id)));
    p[598] = 1;
    const double scale = 0.5;
    uint64_t sb;
    std::memcpy(&sb, &scale, 8);
    ElOp::storeU64(p.data() + 608, sb, true);
    std::memcpy(p.data() + 628, "pA", 2);
    ElOp::storeU16(p.data() + 644, 2000, true);
    ElOp::storeU16(p.data() + 648, uint16_t(int16_t(-1000)), true);
    for (short v : data) {
        p.push_back(uint8_t(v & 0xff));
        p.push_back(uint8_t((v >> 8) & 0xff));
    }
    const uint32_t size = uint32_t(p.size() + 4);
    for (int i = 0; i < 4; ++i)
        p.push_back(uint8_t(size >> (8 * i)));
    return p;
}

} // namespace

TEST(AdConvLegacy, olderPacketsAreReadWithTheirOwnLayout)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("old.dat");
    std::vector<short> a(200), b(200);
    for (int i = 0; i < 200; ++i) {
        a[size_t(i)] = short(i * 3 - 250);
        b[size_t(i)] = short(-i);
    }
    // Version 1.1 keeps its board (7: 1 us steps): 100 units of 1 us over 0.02 s are 200 samples.
    auto bytes = legacyPacket("1.1", 7, 100, 0.02f, 200, 1600000000, "old_0001", "first", a);
    const auto second = legacyPacket("1.1", 7, 100, 0.02f, 200, 1600000001, "old_0002", "second", b);
    bytes.insert(bytes.end(), second.begin(), second.end());
    fixtures::writeAll(path, bytes);

    AdConv rec;
    rec.setFile(fileAt(path));
    ASSERT_EQ(rec.readFromFile(0, 0, false), 0);
    EXPECT_TRUE(rec.is_old_version);
    EXPECT_EQ(rec.headersize, 1024);
    EXPECT_EQ(rec.board, 7);
    EXPECT_EQ(rec.sampleCount(), 200);
    EXPECT_EQ(rec.exp_time, 1600000000) << "the legacy time is taken unchanged";
    EXPECT_EQ(rec.dataIDString(), QString("old_0001"));
    EXPECT_EQ(rec.commentString(), QString("first"));
    EXPECT_STREQ(rec.channels[0].scaleUnit, "pA");
    EXPECT_DOUBLE_EQ(rec.channels[0].scale, 0.5);
    EXPECT_EQ(rec.channels[0].gain, 2000);
    EXPECT_EQ(std::vector<short>(rec.channelData(0), rec.channelData(0) + 200), a);
    EXPECT_EQ(rec.saveToFile(2), 256) << "old packets are never written";

    ASSERT_EQ(rec.readFromFile(1, 1, false), 0);
    EXPECT_EQ(rec.dataIDString(), QString("old_0002"));
    EXPECT_EQ(std::vector<short>(rec.channelData(0), rec.channelData(0) + 200), b);

    // The base record walks the same file through a temporary A/D record's reading.
    ElOp base;
    base.setFile(fileAt(path));
    listT<ElOp::ElopPacketInfo> list;
    ASSERT_EQ(base.listPackets(&list, nullptr), 0);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.elementAt(1)->position, int64_t(1024 + 400 + 4));
}

TEST(AdConvLegacy, versionsBeforeOnePointOneUseBoardZeroAndTheDisplayRangeAsGain)
{
    const auto p = legacyPacket("1.0", 7, 5, 0.02f, 200, 1600000000, "", "", {});
    AdConv rec;
    rec.is_old_version = true;
    rec.isIntel = true;
    rec.headersize = 1024;
    ASSERT_EQ(rec.getHeader(reinterpret_cast<const ElOpHeader*>(p.data())), 0);
    EXPECT_EQ(rec.board, 0);
    EXPECT_EQ(rec.interval_unit, 5);
    EXPECT_EQ(rec.channels[0].scaleMode, 1);
    EXPECT_EQ(rec.channels[0].gain, 2000);   // dispmax - dispmin
    EXPECT_EQ(rec.channels[0].offset, -1000);
    EXPECT_DOUBLE_EQ(rec.channels[0].scale, 4.8828125) << "reset to the board's scale";
    EXPECT_EQ(std::strlen(rec.data_id), 10u) << "an empty ID is made from the time";
}

TEST(AdConvLegacy, aNegativeSampleCountIsNoSweep)
{
    // A damaged count must not ask for a sweep of negative size: the header reads as no
    // samples, and the file's packet is refused as damaged, as for the newer layout.
    const auto p = legacyPacket("1.1", 7, 100, 0.02f, -5, 1600000000, "old_0001", "", {});
    AdConv rec;
    rec.is_old_version = true;
    rec.isIntel = true;
    rec.headersize = 1024;
    ASSERT_EQ(rec.getHeader(reinterpret_cast<const ElOpHeader*>(p.data())), 0);
    EXPECT_EQ(rec.sampleCount(), 0);

    QTemporaryDir dir;
    const QString path = dir.filePath("old.dat");
    fixtures::writeAll(path, p);
    AdConv file;
    file.setFile(fileAt(path));
    const statusT st = file.readFromFile(0, 0, false);
    EXPECT_EQ(st, 260);
    EXPECT_EQ(file.channelData(0), nullptr);
}
