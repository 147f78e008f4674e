// The stored detector settings: byte layout, both byte orders, the rules for odd values, the
// program-wide defaults and the preference record that keeps them.

#include "events/eventDetect.h"
#include "events/eventDetectRec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// A record built byte by byte, in either byte order, independent of the record structs.
class RawRecord {
public:
    explicit RawRecord(bool bigEndian, size_t size = 282) : big_(bigEndian), bytes_(size, 0) {}

    void u16(size_t at, uint16_t v)
    {
        put(at, v, 2);
    }
    void u32(size_t at, uint32_t v) { put(at, v, 4); }
    void f32(size_t at, float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        put(at, bits, 4);
    }
    uint32_t get(size_t at, int width) const
    {
        uint32_t v = 0;
        for (int i = 0; i < width; ++i) {
            const int shift = big_ ? 8 * (width - 1 - i) : 8 * i;
            v |= uint32_t(bytes_[at + size_t(i)]) << shift;
        }
        return v;
    }
    float getF(size_t at) const
    {
        const uint32_t bits = get(at, 4);
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    int16_t getI16(size_t at) const { return int16_t(uint16_t(get(at, 2))); }

    EventDetectRec rec() const
    {
        EventDetectRec r;
        std::memcpy(&r, bytes_.data(), sizeof r);
        return r;
    }
    static RawRecord of(const EventDetectRec& r, bool bigEndian)
    {
        RawRecord raw(bigEndian);
        std::memcpy(raw.bytes_.data(), &r, sizeof r);
        return raw;
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    void put(size_t at, uint32_t v, int width)
    {
        for (int i = 0; i < width; ++i) {
            const int shift = big_ ? 8 * (width - 1 - i) : 8 * i;
            bytes_[at + size_t(i)] = uint8_t(v >> shift);
        }
    }
    bool big_;
    std::vector<uint8_t> bytes_;
};

// The program runs little-endian: this machine's order is the little-endian one.
constexpr bool kNative = false;
constexpr bool kSwapped = true;

// A record with a distinct value in every field the detector reads, in the given order.
RawRecord handBuiltRecord(bool bigEndian)
{
    RawRecord r(bigEndian);
    r.u16(0, 4);
    r.u16(2, 5);                         // chan
    r.f32(4, 250.5f);                    // baselineLimitMsec
    for (size_t s = 0; s < 4; ++s) {
        const size_t at = 8 + 48 * s;
        r.u16(at + 0, s == 2 ? 0 : uint16_t(7 + s));   // usesw: any non-zero value counts
        r.f32(at + 2, -1.5f - float(s));                 // detectThresReal
        r.f32(at + 6, 3.25f + float(s));                 // leastNecessaryMsec
        r.f32(at + 10, 4.5f + float(s));                 // slopeDetectWidthMsec
        r.f32(at + 14, 0.75f * float(s));                // permissibleGapMsec
        r.u16(at + 18, uint16_t(0x1234 + s));            // col
        r.u16(at + 20, uint16_t(0x5678 + s));
        r.u16(at + 22, uint16_t(0x9ABC + s));
        r.f32(at + 24, 1.125f + float(s));               // averagePreMsec
        r.f32(at + 28, 2.375f + float(s));               // averagePostMsec
        r.f32(at + 32, 9.0f + float(s));                 // maxAmpDetectWidthMsec
        r.u16(at + 36, uint16_t(s));                     // trigMode 0, 1, 2, 3
    }
    r.u16(200, 5);                       // dispMode
    r.u16(202, 1);                       // switches: whole data, no fixed baseline
    r.f32(206, -60.0f);                  // fixedBaselineVal
    r.u32(210, 25);                      // pulseCountWindowMsec
    r.f32(214, 2.5f);                    // pulseCountDispScale
    r.u16(220, 3);                       // pos
    r.u16(222, 0xFFFF);                  // baselineMethod, unsigned
    r.f32(224, 0.0625f);                 // stdev
    r.u32(228, 0x000002BCu);             // baselineIter (700)
    r.u16(232, 9);                       // isStraitBaselineInEachEvent
    r.f32(236, 12.5f);                   // baselineSmooth
    r.f32(240, 0.75f);                   // baselineWeight
    r.u16(244, 2);                       // detectAbruptChange
    return r;
}

void expectHandBuiltSettings(const EventDetect& d)
{
    EXPECT_EQ(d.chan, 5);
    EXPECT_EQ(d.pos, 3);
    EXPECT_EQ(d.baseline.baselineLimitMsec, 250.5);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const EventDetectSet& set = d.sets[s];
        EXPECT_EQ(set.usesw, s != 2);
        EXPECT_EQ(set.detectThresReal, -1.5f - float(s));
        EXPECT_EQ(set.leastNecessaryMsec, 3.25f + float(s));
        EXPECT_EQ(set.slopeDetectWidthMsec, 4.5f + float(s));
        EXPECT_EQ(set.permissibleGapMsec, 0.75f * float(s));
        EXPECT_EQ(set.col, (RGBColor{uint16_t(0x1234 + s), uint16_t(0x5678 + s), uint16_t(0x9ABC + s)}));
        EXPECT_EQ(set.averagePreMsec, 1.125f + float(s));
        EXPECT_EQ(set.averagePostMsec, 2.375f + float(s));
        EXPECT_EQ(set.maxAmpDetectWidthMsec, 9.0f + float(s));
        EXPECT_EQ(set.trigHysteresis, s == 1);
        EXPECT_EQ(set.trigNoise, s == 2);
    }
    EXPECT_EQ(d.dispMode, 5);
    EXPECT_TRUE(d.wholeData);
    EXPECT_EQ(d.baseline.fixedBaselineVal, -60.0);
    EXPECT_EQ(d.pulseCountWindowMsec, 25);
    EXPECT_EQ(d.pulseCountDispScale, 2.5f);
    EXPECT_EQ(d.baseline.baselineMethod, 65535);
    EXPECT_EQ(d.baseline.stdev, 0.0625f);
    EXPECT_EQ(d.baseline.baselineIter, 700u);
    EXPECT_TRUE(d.baseline.isStraitBaselineInEachEvent);
    EXPECT_EQ(d.baseline.baselineSmooth, 12.5);
    EXPECT_EQ(d.baseline.baselineWeight, 0.75);
    EXPECT_TRUE(d.baseline.detectAbruptChange);
}

// Every test starts and ends with the built-in program-wide settings.
class EventDetectRecTest : public ::testing::Test {
protected:
    void SetUp() override { resetGlobals(); }
    void TearDown() override { resetGlobals(); }
    static void resetGlobals()
    {
        defaultEventDetectRec() = initialEventDetectRec();
        eventDetectIgorSettings() = initialEventDetectIgorSettings();
    }
};

} // namespace

TEST_F(EventDetectRecTest, HandBuiltRecordAppliesInBothByteOrders)
{
    for (bool big : {kNative, kSwapped}) {
        SCOPED_TRACE(big ? "swapped" : "native");
        EventDetect d;
        d.resultsValid = true;
        d.modified = true;
        EXPECT_EQ(d.setParamFromRec(handBuiltRecord(big).rec(), !big), 0);
        expectHandBuiltSettings(d);
        EXPECT_FALSE(d.resultsValid);
        EXPECT_FALSE(d.modified);
    }
}

TEST_F(EventDetectRecTest, WrittenRecordHasTheStoredLayoutInBothByteOrders)
{
    EventDetect d;
    d.setParamFromRec(handBuiltRecord(kNative).rec(), true);
    for (bool big : {kNative, kSwapped}) {
        SCOPED_TRACE(big ? "swapped" : "native");
        EventDetectRec out;
        std::memset(static_cast<void*>(&out), 0xCC, sizeof out);
        d.getParamToRec(out, !big);
        const RawRecord raw = RawRecord::of(out, big);
        // Equal to the hand-built record except where writing differs from what was read: set
        // flags as 0 or 1 and trigMode 3 (neither switch) written as 0.
        RawRecord expected = handBuiltRecord(big);
        for (size_t s = 0; s < 4; ++s) {
            expected.u16(8 + 48 * s, s == 2 ? 0 : 1);
            if (s == 3)
                expected.u16(8 + 48 * s + 36, 0);
        }
        expected.u16(232, 1);
        expected.u16(244, 1);
        EXPECT_EQ(RawRecord::of(out, big).rec().detectSetNum, big ? 1024 : 4) << "read natively";
        EXPECT_EQ(raw.get(0, 2), 4u);
        EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&out), reinterpret_cast<const uint8_t*>(&out) + 282),
                  expected.bytes());
    }
}

TEST_F(EventDetectRecTest, SwappedRecordReadNativelyShows1024AndRoundTrips)
{
    EventDetect a;
    a.setParamFromRec(handBuiltRecord(kNative).rec(), true);
    EventDetectRec swapped;
    a.getParamToRec(swapped, false);
    uint8_t first[2];
    std::memcpy(first, &swapped, 2);
    EXPECT_EQ(first[0], 0x00);
    EXPECT_EQ(first[1], 0x04);
    EXPECT_EQ(swapped.detectSetNum, 1024);

    EventDetect b;
    b.setParamFromRec(swapped, false);
    expectHandBuiltSettings(b);
    EventDetectRec again;
    b.getParamToRec(again, false);
    EXPECT_EQ(std::memcmp(&again, &swapped, sizeof again), 0);
}

TEST_F(EventDetectRecTest, FixedBaselineSwitchSelectsMethod3AndIsNotWrittenBack)
{
    RawRecord raw = handBuiltRecord(kNative);
    raw.u16(222, 1);        // moving average stored ...
    raw.u16(202, 2);        // ... but the fixed-baseline switch is on, whole data off
    EventDetect d;
    d.setParamFromRec(raw.rec(), true);
    EXPECT_EQ(d.baseline.baselineMethod, 3);
    EXPECT_FALSE(d.wholeData);
    EventDetectRec out;
    d.getParamToRec(out, true);
    EXPECT_EQ(out.switches, 0);
    EXPECT_EQ(out.baselineMethod, 3);
}

TEST_F(EventDetectRecTest, SmoothFactorNotAboveZeroReadsAsOne)
{
    struct Case {
        float stored;
        double expected;
    };
    const Case cases[] = {
        {0.0f, 1.0},
        {-0.0f, 1.0},
        {-3.0f, 1.0},
        {std::numeric_limits<float>::quiet_NaN(), 1.0},
        {1e-30f, double(1e-30f)},
        {250.0f, 250.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        for (bool big : {kNative, kSwapped}) {
            RawRecord raw = handBuiltRecord(big);
            raw.f32(236, c.stored);
            EventDetect d;
            d.setParamFromRec(raw.rec(), !big);
            EXPECT_EQ(d.baseline.baselineSmooth, c.expected);
        }
    }
}

TEST_F(EventDetectRecTest, UnusedFieldsAreIgnoredOnReadingAndZeroOnWriting)
{
    RawRecord raw = handBuiltRecord(kNative);
    for (size_t at : {size_t(204), size_t(218), size_t(234)})
        raw.u16(at, 0xBEEF);
    for (size_t at = 246; at < 282; ++at)
        raw.bytes()[at] = 0xA5;
    for (size_t s = 0; s < 4; ++s)
        for (size_t at = 38; at < 48; ++at)
            raw.bytes()[8 + 48 * s + at] = 0x5A;
    raw.u16(0, 2);          // detectSetNum is not read either

    EventDetect d;
    d.setParamFromRec(raw.rec(), true);
    expectHandBuiltSettings(d);

    EventDetectRec out;
    d.getParamToRec(out, true);
    const RawRecord back = RawRecord::of(out, kNative);
    EXPECT_EQ(back.get(0, 2), 4u);
    for (size_t at : {size_t(204), size_t(218), size_t(234)})
        EXPECT_EQ(back.get(at, 2), 0u) << at;
    for (size_t at = 246; at < 282; ++at)
        ASSERT_EQ(back.get(at, 1), 0u) << at;
    for (size_t s = 0; s < 4; ++s)
        for (size_t at = 38; at < 48; ++at)
            ASSERT_EQ(back.get(8 + 48 * s + at, 1), 0u) << s << " " << at;
}

TEST_F(EventDetectRecTest, WritingNarrowsMembersToTheirStoredWidths)
{
    EventDetect d;
    d.chan = 70000;                         // low 16 bits: 4464
    d.pos = -1;
    d.dispMode = 0x10007;
    d.baseline.baselineMethod = 65536 + 4;
    d.baseline.baselineLimitMsec = 0.1;
    d.baseline.fixedBaselineVal = 1e40;     // beyond float: infinity
    d.baseline.baselineSmooth = 1.0 / 3.0;
    d.baseline.baselineWeight = 0.99999999;
    d.sets[0].trigHysteresis = true;        // both set: hysteresis wins
    d.sets[0].trigNoise = true;
    d.sets[1].trigHysteresis = false;
    d.sets[1].trigNoise = true;
    EventDetectRec out;
    d.getParamToRec(out, true);
    EXPECT_EQ(out.chan, 4464);
    EXPECT_EQ(out.pos, -1);
    EXPECT_EQ(out.dispMode, 7);
    EXPECT_EQ(out.baselineMethod, 4);
    EXPECT_EQ(float(out.baselineLimitMsec), 0.1f);
    EXPECT_TRUE(std::isinf(float(out.fixedBaselineVal)));
    EXPECT_EQ(float(out.baselineSmooth), float(1.0 / 3.0));
    EXPECT_EQ(float(out.baselineWeight), float(0.99999999));
    EXPECT_EQ(out.sets[0].trigMode, 1);
    EXPECT_EQ(out.sets[1].trigMode, 2);
    EXPECT_EQ(out.sets[2].trigMode, 0);

    // Read back, the narrowed values are what the detector gets.
    EventDetect e;
    e.setParamFromRec(out, true);
    EXPECT_EQ(e.chan, 4464);
    EXPECT_EQ(e.baseline.baselineMethod, 4);
    EXPECT_EQ(e.baseline.baselineLimitMsec, double(0.1f));
    EXPECT_TRUE(e.sets[0].trigHysteresis);
    EXPECT_FALSE(e.sets[0].trigNoise);
}

TEST_F(EventDetectRecTest, InitialDefaultsHaveTheStoredLayout)
{
    const EventDetectRec def = initialEventDetectRec();
    const RawRecord raw = RawRecord::of(def, kNative);
    EXPECT_EQ(raw.get(0, 2), 4u);
    EXPECT_EQ(raw.get(2, 2), 0u);
    EXPECT_EQ(raw.getF(4), 100.0f);
    for (size_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const size_t at = 8 + 48 * s;
        EXPECT_EQ(raw.get(at, 2), s == 0 ? 1u : 0u);
        EXPECT_EQ(raw.getF(at + 2), 1.0f);
        EXPECT_EQ(raw.getF(at + 6), 2.0f);
        EXPECT_EQ(raw.getF(at + 10), 2.0f);
        EXPECT_EQ(raw.getF(at + 14), 0.0f);
        EXPECT_EQ(raw.get(at + 18, 2), 0xF000u);
        EXPECT_EQ(raw.get(at + 20, 2), 0u);
        EXPECT_EQ(raw.get(at + 22, 2), 0u);
        for (size_t o = 24; o < 48; ++o)
            EXPECT_EQ(raw.get(at + o, 1), 0u) << o;
    }
    EXPECT_EQ(raw.get(200, 2), 3u);
    EXPECT_EQ(raw.get(202, 2), 3u);
    EXPECT_EQ(raw.getF(206), 0.0f);
    EXPECT_EQ(raw.get(210, 4), 1u);
    EXPECT_EQ(raw.getF(214), 1.0f);
    EXPECT_EQ(raw.get(222, 2), 0u);
    EXPECT_EQ(raw.get(228, 4), 100u);
    EXPECT_EQ(raw.getF(236), 1e8f);
    EXPECT_EQ(raw.getF(240), 0.001f);
    for (size_t at : {size_t(204), size_t(218), size_t(220), size_t(224), size_t(232), size_t(234), size_t(244)})
        EXPECT_EQ(raw.get(at, 2), 0u) << at;
    for (size_t at = 246; at < 282; ++at)
        EXPECT_EQ(raw.get(at, 1), 0u) << at;
}

TEST_F(EventDetectRecTest, NewDetectorUsesTheProgramDefaults)
{
    EventDetect d;
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(d.sets[s].index, s);
        EXPECT_EQ(d.sets[s].owner, &d);
        EXPECT_EQ(d.sets[s].usesw, s == 0);
        EXPECT_EQ(d.sets[s].col, (RGBColor{0xF000, 0, 0}));
        EXPECT_EQ(d.sets[s].events.nItem, 0);
    }
    EXPECT_EQ(d.baseline.owner, &d);
    // The initial switches carry the fixed-baseline bit: method 3 at 0.0 until the user picks one.
    EXPECT_EQ(d.baseline.baselineMethod, 3);
    EXPECT_EQ(d.baseline.fixedBaselineVal, 0.0);
    EXPECT_TRUE(d.wholeData);
    EXPECT_EQ(d.baseline.abruptChangeLevel, 0.8);
    EXPECT_EQ(d.baseline.baselineWeight, double(0.001f));
    EXPECT_EQ(d.baseline.baselineSmooth, double(1e8f));
    EXPECT_EQ(d.selectedSet, 0);
    EXPECT_EQ(d.selectedEvent, 0);
    EXPECT_FALSE(d.resultsValid);
    EXPECT_FALSE(d.modified);

    // Changed program defaults reach new detectors and loadDefaults.
    defaultEventDetectRec().sets[2].usesw = 1;
    defaultEventDetectRec().switches = 0;
    defaultEventDetectRec().baselineMethod = 4;
    EventDetect e;
    EXPECT_TRUE(e.sets[2].usesw);
    EXPECT_EQ(e.baseline.baselineMethod, 4);
    EXPECT_FALSE(e.wholeData);
    d.sets[0].detectThresReal = 99.0f;
    d.loadDefaults();
    EXPECT_TRUE(d.sets[2].usesw);
    EXPECT_EQ(d.sets[0].detectThresReal, 1.0f);
    EXPECT_EQ(d.baseline.baselineMethod, 4);
}

TEST_F(EventDetectRecTest, IgorSettingsDefaultsHaveTheStoredLayout)
{
    const EventDetectIgorSettings s = initialEventDetectIgorSettings();
    uint8_t b[166];
    std::memcpy(b, &s, sizeof b);
    auto u16 = [&](size_t at) { return unsigned(b[at] | (b[at + 1] << 8)); };
    auto i32 = [&](size_t at) { return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24); };
    auto f32 = [&](size_t at) {
        const uint32_t bits = uint32_t(i32(at));
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    };
    // Flags: peak, open time, close time, slope, histogram, Gaussian fit, bins by width.
    const unsigned flags[] = {1, 1, 0, 0, 1, 1, 1};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(u16(2 * i), flags[i]) << i;
    for (size_t at : {size_t(14), size_t(18), size_t(22), size_t(26), size_t(58), size_t(72)})
        EXPECT_EQ(f32(at), 1.0f) << at;
    for (size_t at : {size_t(30), size_t(34), size_t(38), size_t(42), size_t(52), size_t(62), size_t(76)})
        EXPECT_EQ(i32(at), 20) << at;
    EXPECT_EQ(u16(46), 1u);          // spareOn
    EXPECT_EQ(f32(48), 5.0f);        // spareBinWidth
    EXPECT_EQ(u16(56), 1u);          // baseOn
    EXPECT_EQ(u16(66), 0u);          // pulseCountOn
    EXPECT_EQ(u16(68), 0u);          // timeUnitCode: seconds
    EXPECT_EQ(u16(70), 0u);          // maxAmpOn
    for (size_t at = 80; at < 166; ++at)
        EXPECT_EQ(b[at], 0) << at;
}

TEST_F(EventDetectRecTest, PrefRecordHoldsBothBlocksThenZeros)
{
    defaultEventDetectRec().chan = 6;
    eventDetectIgorSettings().timeUnitCode = -3;
    eventDetectIgorSettings().reserve[85] = 0x77;
    const std::vector<uint8_t> rec = makeEventDetectPrefRecord();
    ASSERT_EQ(rec.size(), 704u);
    EXPECT_EQ(std::memcmp(rec.data(), &defaultEventDetectRec(), 282), 0);
    EXPECT_EQ(std::memcmp(rec.data() + 282, &eventDetectIgorSettings(), 166), 0);
    EXPECT_EQ(rec[2], 6);
    EXPECT_EQ(rec[282 + 68], 0xFD);
    EXPECT_EQ(rec[282 + 165], 0x77);
    for (size_t at = 448; at < 704; ++at)
        ASSERT_EQ(rec[at], 0) << at;
}

TEST_F(EventDetectRecTest, PrefRecordIsTakenAsItIsWithShortEntriesPadded)
{
    // A full record with a distinct byte everywhere: both blocks take their bytes unchanged,
    // swapped-looking or odd values included.
    std::vector<uint8_t> full(704);
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = uint8_t(i * 13 + 5);
    takeEventDetectPrefRecord(full);
    EXPECT_EQ(std::memcmp(&defaultEventDetectRec(), full.data(), 282), 0);
    EXPECT_EQ(std::memcmp(&eventDetectIgorSettings(), full.data() + 282, 166), 0);
    std::vector<uint8_t> back = makeEventDetectPrefRecord();
    EXPECT_TRUE(std::equal(full.begin(), full.begin() + 448, back.begin()));

    struct Case {
        size_t size;
    };
    for (Case c : {Case{0}, Case{100}, Case{282}, Case{300}, Case{448}, Case{800}}) {
        SCOPED_TRACE(c.size);
        std::vector<uint8_t> stored(c.size);
        for (size_t i = 0; i < stored.size(); ++i)
            stored[i] = uint8_t(i * 7 + 1);
        takeEventDetectPrefRecord(stored);
        const std::vector<uint8_t> now = makeEventDetectPrefRecord();
        for (size_t i = 0; i < 448; ++i)
            ASSERT_EQ(now[i], i < stored.size() ? stored[i] : 0) << i;
    }
}

TEST_F(EventDetectRecTest, SetConversionHonoursTheByteOrder)
{
    EventDetectSet set;
    set.usesw = true;
    set.detectThresReal = -2.0f;
    set.col = RGBColor{0x0102, 0x0304, 0x0506};
    set.trigNoise = true;
    EventDetectSetRec swapped;
    eventDetectSetToRec(set, swapped, false);
    uint8_t b[48];
    std::memcpy(b, &swapped, 48);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(b[2], 0xC0);                          // -2.0f is 0xC0000000
    EXPECT_EQ(b[18], 0x01);
    EXPECT_EQ(b[19], 0x02);
    EXPECT_EQ(b[22], 0x05);
    EXPECT_EQ(b[23], 0x06);
    EXPECT_EQ(b[36], 0);
    EXPECT_EQ(b[37], 2);

    EventDetectSet back;
    EXPECT_EQ(eventDetectSetFromRec(back, swapped, false), 0);
    EXPECT_TRUE(back.usesw);
    EXPECT_EQ(back.detectThresReal, -2.0f);
    EXPECT_EQ(back.col, set.col);
    EXPECT_TRUE(back.trigNoise);
    EXPECT_FALSE(back.trigHysteresis);

    // Read in the wrong order, the trigger mode is 512 and neither switch is set.
    EventDetectSet wrong;
    eventDetectSetFromRec(wrong, swapped, true);
    EXPECT_FALSE(wrong.trigNoise);
    EXPECT_FALSE(wrong.trigHysteresis);
    EXPECT_TRUE(wrong.usesw);
}

namespace {

// A detector whose source holds `channels` channels of 100 points.
class ChannelDetector : public EventDetect {
public:
    explicit ChannelDetector(int32_t channels) : channels_(channels) {}
    bool hasData() const override { return true; }
    int32_t dataSetCount() const override { return channels_; }
    int64_t pointCount() const override { return 100; }

private:
    int32_t channels_;
};

} // namespace

// Regression: stored values were applied as they stood, so a pulse-count window of 0 divided by
// zero, a negative one never ended, four billion baseline iterations ran for hours and a channel
// past the source was read.
TEST_F(EventDetectRecTest, RegressionStoredValuesNoRunCanUseAreClamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        int16_t chan;
        float limitMs;
        int32_t pulseMs;
        uint32_t iter;
        int32_t wantChan;
        double wantLimit;
        int32_t wantPulse;
        uint32_t wantIter;
    } cases[] = {
        {"in range", 1, 20.0f, 500, 10, 1, 20.0, 500, 10},
        {"pulse window 0", 0, 20.0f, 0, 10, 0, 20.0, 1, 10},
        {"pulse window negative", 0, 20.0f, -1000, 10, 0, 20.0, 1, 10},
        {"iterations", 0, 20.0f, 500, 4000000000u, 0, 20.0, 500, kEventDetectMaxBaselineIter},
        {"channel past the source", 7, 20.0f, 500, 10, 2, 20.0, 500, 10},
        {"negative channel", -3, 20.0f, 500, 10, 0, 20.0, 500, 10},
        {"negative window", 0, -5.0f, 500, 10, 0, 0.0, 500, 10},
        {"window not a number", 0, nan, 500, 10, 0, 0.0, 500, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool big : {kNative, kSwapped}) {
            RawRecord raw = handBuiltRecord(big);
            raw.u16(2, uint16_t(c.chan));
            raw.f32(4, c.limitMs);
            raw.u32(210, uint32_t(c.pulseMs));
            raw.u32(228, c.iter);
            ChannelDetector d(3);
            d.setParamFromRec(raw.rec(), !big);
            EXPECT_EQ(d.chan, c.wantChan);
            EXPECT_EQ(d.baseline.baselineLimitMsec, c.wantLimit);
            EXPECT_EQ(d.pulseCountWindowMsec, c.wantPulse);
            EXPECT_EQ(d.baseline.baselineIter, c.wantIter);
        }
    }
    // without data the channel keeps its stored number (the source may come later)
    RawRecord raw = handBuiltRecord(kNative);
    raw.u16(2, 7);
    EventDetect plain;
    plain.setParamFromRec(raw.rec(), true);
    EXPECT_EQ(plain.chan, 7);
}
