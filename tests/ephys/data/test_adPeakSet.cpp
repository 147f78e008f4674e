#include <gtest/gtest.h>

#include "ephys/data/AdPeak.h"
#include "tests/ephys/data/packetFixtures.h"
#include "core/qvStatus.h"

#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using fixtures::fileAt;

namespace {

// Writes values at byte offsets of a buffer in one byte order, to build expected blocks by hand.
struct Bytes {
    std::vector<uint8_t> b;
    bool le;
    Bytes(size_t n, bool littleEndian) : b(n, 0), le(littleEndian) {}
    void put(size_t at, uint64_t v, int size)
    {
        for (int i = 0; i < size; ++i) {
            const int shift = 8 * (le ? i : size - 1 - i);
            b[at + size_t(i)] = uint8_t(v >> shift);
        }
    }
    void i16(size_t at, int v) { put(at, uint16_t(int16_t(v)), 2); }
    void i32(size_t at, int64_t v) { put(at, uint32_t(v), 4); }
    void f32(size_t at, float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        put(at, bits, 4);
    }
};

// Four measures covering the two union forms, a cleared measure and an unknown mode.
void setFourMeasures(AdPeak& rec)
{
    rec.exp_time_of_peak_calc = 1700000000;
    rec.markedInPlot = true;
    rec.smoothenForSlope = false;

    AdPeak::Peak& a = *rec.peak(0);
    a.peakchan = 1;
    a.peak_mode = AdPeak::kPeakMax;
    a.stim_time_ms = 7;
    a.baseline_from_ms = 0.5;         // microseconds: -500
    a.baseline_width_ms = 40;         // whole ms: 40
    a.is_peak_manual = true;
    a.peak_search_from_ms = 2000000;  // whole ms: 2000000
    a.peak_search_width_ms = 2.5;     // microseconds: -2500
    a.peak_width_pre_100us = 30;
    a.peak_width_post_100us = 15;
    a.base = -12;
    a.peak_time_u = 345;
    a.peakval = 678;

    AdPeak::Peak& b = *rec.peak(1);
    b.peakchan = 0;
    b.ignore_me = true;
    b.peak_mode = AdPeak::kTau;
    b.fitType = 1;
    b.peak_search_from_ms = 3.25;
    b.peak_search_width_ms = 12.5;
    const double k[5] = {1.5, -2, 0.25, 3, 0.125};
    std::copy(std::begin(k), std::end(k), b.k);

    // Measure 2 stays cleared. Measure 3 has a mode this program does not know.
    AdPeak::Peak& d = *rec.peak(3);
    d.peakchan = 2;
    d.peak_mode = 11;
    d.peak_search_from_ms = 4;
}

std::vector<uint8_t> expectedFourMeasures(bool le)
{
    Bytes e(192, le);
    e.i16(0, 192);
    e.i16(2, 4);
    e.i32(4, 1700000000);  // the stamp: the sweep's recording time, seconds since 1970
    // Measure 0 at 8.
    e.i16(8, 1);
    e.i16(10, 0);
    e.i16(12, 1);
    e.i32(14, 7);
    e.i32(18, -500);
    e.i16(22, 40);
    e.i16(24, 1);
    e.i32(26, 2000000);
    e.i16(30, -2500);
    e.i16(32, 30);
    e.i16(34, 15);
    e.i16(36, -12);
    e.i32(38, 345);
    e.i16(42, 678);
    // Measure 1 at 44: the fit form.
    e.i16(44, 0);
    e.i16(46, 1);
    e.i16(48, 5);
    e.i16(50, 1);
    e.f32(52, 3.25f);
    e.f32(56, 12.5f);
    const float k[5] = {1.5f, -2, 0.25f, 3, 0.125f};
    for (int j = 0; j < 5; ++j)
        e.f32(60 + 4 * size_t(j), k[j]);
    // Measure 2 at 80: cleared (no channel, mode 8, search 0 + 50 ms, baseline 0 + 10 ms).
    e.i16(80, -1);
    e.i16(82, 0);
    e.i16(84, 8);
    e.i32(86, 0);
    e.i32(90, 0);
    e.i16(94, -10000);
    e.i16(96, 0);
    e.i32(98, 0);
    e.i16(102, 50);
    e.i16(104, 20);
    e.i16(106, 20);
    // Measure 3 at 116: only its channel, switch and mode.
    e.i16(116, 2);
    e.i16(118, 0);
    e.i16(120, 11);
    e.i16(152, 1);
    e.i16(154, 0);
    return e.b;
}

std::vector<uint8_t> setBytes(AdPeak& rec)
{
    AdPeakSet set;
    std::memset(&set, 0xAB, sizeof set);  // toPeakSet writes every byte
    rec.toPeakSet(&set);
    const auto* p = reinterpret_cast<const uint8_t*>(&set);
    return std::vector<uint8_t>(p, p + sizeof set);
}

// A header of a one-channel sweep of 200 samples at 1 ms (board 0, 50 units).
AdConvHeader headerOf(AdPeak& rec)
{
    rec.interval_unit = 50;
    rec.setSampleCount(200);
    rec.exp_time = 1700000100;
    AdConvHeader h;
    std::memset(&h, 0, sizeof h);
    ElOp::storeU16(reinterpret_cast<uint8_t*>(&h) + 4, 692, true);
    rec.putHeader(&h.eh);
    return h;
}

uint8_t* adpkOf(AdConvHeader& h) { return h.adpk; }

} // namespace

TEST(AdPeakSetBytes, fourMeasuresInEitherByteOrder)
{
    fixtures::useUtc();
    for (bool le : {true, false}) {
        AdPeak rec;
        rec.isIntel = le;
        setFourMeasures(rec);
        EXPECT_EQ(setBytes(rec), expectedFourMeasures(le)) << (le ? "little" : "big") << "-endian";
    }
}

TEST(AdPeakSetBytes, timeEncoding)
{
    struct Start {
        double ms;
        int32_t stored;
    } starts[] = {
        {0.5, -500},          {2000000, 2000000}, {1000000, -1000000000}, {1000000.7, 1000000},
        {0.0014, -1},         {0, 0},             {-3, 0},                {std::nan(""), 0},
        {5e12, 2147483647},
    };
    for (const Start& c : starts)
        EXPECT_EQ(encodePeakStartMs(c.ms), c.stored) << c.ms;
    struct Width {
        double ms;
        int16_t stored;
    } widths[] = {
        {40, 40}, {30, -30000}, {30.9, 30}, {0.25, -250}, {0, 0}, {-2, 0}, {std::nan(""), 0}, {1e6, 32767},
    };
    for (const Width& c : widths)
        EXPECT_EQ(encodePeakWidthMs(c.ms), c.stored) << c.ms;

    EXPECT_DOUBLE_EQ(decodePeakStartMs(-250), 0.25);
    EXPECT_DOUBLE_EQ(decodePeakStartMs(123), 123);
    EXPECT_DOUBLE_EQ(decodePeakStartMs(std::numeric_limits<int32_t>::min()), 2147483.648);
    EXPECT_DOUBLE_EQ(decodePeakWidthMs(0), 0.001);
    EXPECT_DOUBLE_EQ(decodePeakWidthMs(-2500), 2.5);
    EXPECT_DOUBLE_EQ(decodePeakWidthMs(32767), 32767);
}

TEST(AdPeakSetHeader, measuresRoundTripThroughAHeaderInEitherByteOrder)
{
    fixtures::useUtc();
    for (bool le : {true, false}) {
        AdPeak rec;
        rec.isIntel = le;
        setFourMeasures(rec);
        AdConvHeader h = headerOf(rec);
        EXPECT_EQ(std::vector<uint8_t>(h.adpk, h.adpk + 192), expectedFourMeasures(le));

        AdPeak back;
        back.peak(2)->ignore_me = true;  // taken from the header, not kept
        back.peak(0)->eventPositions.resize(3);
        ASSERT_EQ(back.getHeader(&h.eh), 0);
        EXPECT_EQ(back.isIntel, le);
        EXPECT_EQ(back.exp_time_of_peak_calc, 1700000000);
        EXPECT_TRUE(back.markedInPlot);
        EXPECT_FALSE(back.smoothenForSlope);

        const AdPeak::Peak& a = *back.peak(0);
        EXPECT_EQ(a.peakchan, 1);
        EXPECT_FALSE(a.ignore_me);
        EXPECT_EQ(a.peak_mode, 1);
        EXPECT_EQ(a.stim_time_ms, 7);
        EXPECT_DOUBLE_EQ(a.baseline_from_ms, 0.5);
        EXPECT_DOUBLE_EQ(a.baseline_width_ms, 40);
        EXPECT_TRUE(a.is_peak_manual);
        EXPECT_DOUBLE_EQ(a.peak_search_from_ms, 2000000);
        EXPECT_DOUBLE_EQ(a.peak_search_width_ms, 2.5);
        EXPECT_EQ(a.peak_width_pre_100us, 30);
        EXPECT_EQ(a.peak_width_post_100us, 15);
        EXPECT_EQ(a.base, -12);
        EXPECT_EQ(a.peak_time_u, 345);
        EXPECT_EQ(a.peakval, 678);
        EXPECT_EQ(a.eventPositions.count(), 0) << "the event positions belong to the sweep shown before";

        const AdPeak::Peak& b = *back.peak(1);
        EXPECT_TRUE(b.ignore_me);
        EXPECT_EQ(b.peak_mode, 5);
        EXPECT_EQ(b.fitType, 1);
        EXPECT_DOUBLE_EQ(b.peak_search_from_ms, 3.25);
        EXPECT_DOUBLE_EQ(b.peak_search_width_ms, 12.5);
        EXPECT_DOUBLE_EQ(b.k[1], -2);
        EXPECT_DOUBLE_EQ(b.k[4], 0.125);

        const AdPeak::Peak& c = *back.peak(2);
        EXPECT_FALSE(c.ignore_me);
        EXPECT_EQ(c.peakchan, -1);
        EXPECT_DOUBLE_EQ(c.baseline_width_ms, 10);
        EXPECT_DOUBLE_EQ(c.peak_search_width_ms, 50);

        const AdPeak::Peak& d = *back.peak(3);
        EXPECT_EQ(d.peak_mode, 11);
        EXPECT_EQ(d.peakchan, 2);
        EXPECT_FALSE(d.isValid());
    }
}

TEST(AdPeakSetHeader, fitValuesAreStoredAsSinglePrecision)
{
    fixtures::useUtc();
    AdPeak rec;
    AdPeak::Peak& p = *rec.peak(0);
    p.peak_mode = AdPeak::kTau;
    p.peak_search_from_ms = 0.1;
    p.k[2] = 1.0 / 3.0;
    AdConvHeader h = headerOf(rec);
    AdPeak back;
    ASSERT_EQ(back.getHeader(&h.eh), 0);
    EXPECT_EQ(back.peak(0)->peak_search_from_ms, double(0.1f));
    EXPECT_EQ(back.peak(0)->k[2], double(float(1.0 / 3.0)));
}

// The stamp in a header's block names the sweep its results were measured on: read back from a
// header of that sweep it equals the sweep's recording time, whether the block carries that time
// as the int32 seconds since 1970 it is stored as, or as the seconds since 1904 of the header's
// own time field (blocks this program wrote before). Another sweep's stamp stays another's.
TEST(AdPeakSetHeader, theStampNamesTheSweepItWasMeasuredOn)
{
    fixtures::useUtc();
    constexpr int64_t kSweep = 1700000100;          // headerOf's recording time, since 1970
    constexpr int64_t k1904 = kSweep + 2082844800;  // the same instant since 1904 (UTC)
    struct Case {
        int64_t stored;
        int32_t read;
        const char* what;
    } cases[] = {
        {kSweep, int32_t(kSweep), "seconds since 1970"},
        {k1904, int32_t(kSweep), "seconds since 1904, as the header's time"},
        {kSweep - 60, int32_t(kSweep - 60), "another sweep's time"},
        {0, 0, "never measured"},
    };
    for (bool le : {true, false})
        for (const Case& c : cases) {
            AdPeak rec;
            rec.isIntel = le;
            setFourMeasures(rec);
            AdConvHeader h = headerOf(rec);
            Bytes stamp(4, le);
            stamp.i32(0, c.stored);
            std::copy(stamp.b.begin(), stamp.b.end(), h.adpk + 4);
            AdPeak back;
            ASSERT_EQ(back.getHeader(&h.eh), 0);
            ASSERT_EQ(back.exp_time, kSweep);
            EXPECT_EQ(back.exp_time_of_peak_calc, c.read) << c.what << (le ? " little" : " big") << "-endian";
        }
}

TEST(AdPeakSetHeader, keepIgnoreLeavesTheSwitchesAsTheyAre)
{
    fixtures::useUtc();
    AdPeak src;
    setFourMeasures(src);
    AdPeakSet set;
    src.toPeakSet(&set);

    for (bool keepIgnore : {true, false}) {
        AdPeak dst;
        dst.peak(0)->ignore_me = true;
        dst.peak(1)->ignore_me = false;
        ASSERT_EQ(dst.fromPeakSet(&set, keepIgnore), 0);
        EXPECT_EQ(dst.peak(0)->peakval, 678) << "the other settings are taken either way";
        EXPECT_EQ(dst.peak(0)->ignore_me, keepIgnore);
        EXPECT_EQ(dst.peak(1)->ignore_me, !keepIgnore);
    }
}

TEST(AdPeakSetHeader, aBlockThatIsNoSetOfFourMeasuresChangesNothing)
{
    fixtures::useUtc();
    AdPeak src;
    setFourMeasures(src);
    AdConvHeader good = headerOf(src);

    struct Case {
        const char* what;
        int16_t size;
        int16_t count;
        bool zeroBlock;
    } cases[] = {
        {"never written", 0, 0, true},
        {"size differs", 190, 4, false},
        {"count differs", 192, 3, false},
        {"other byte order", int16_t(0xC000), 0x0400, false},
    };
    for (const Case& c : cases) {
        AdConvHeader h = good;
        if (c.zeroBlock) {
            std::memset(h.adpk, 0, sizeof h.adpk);
        } else {
            ElOp::storeU16(adpkOf(h), uint16_t(c.size), true);
            ElOp::storeU16(adpkOf(h) + 2, uint16_t(c.count), true);
        }
        AdPeak back;
        back.peak(0)->peakchan = 0;
        back.peak(0)->peak_mode = AdPeak::kMean;
        back.peak(0)->peak_search_width_ms = 7;
        back.peak(1)->peak_mode = AdPeak::kTau;
        back.peak(1)->peak_search_width_ms = 9;
        back.exp_time_of_peak_calc = 55;
        ASSERT_EQ(back.getHeader(&h.eh), 0) << c.what << ": reading the measures never fails";
        EXPECT_EQ(back.peak(0)->peakchan, 0) << c.what;
        EXPECT_EQ(back.peak(0)->peak_mode, AdPeak::kMean) << c.what;
        EXPECT_EQ(back.peak(0)->peak_search_width_ms, 7) << c.what;
        EXPECT_EQ(back.peak(1)->peak_search_width_ms, 9) << c.what << ": nor the fit fields";
        EXPECT_EQ(back.exp_time_of_peak_calc, 55) << c.what;
        EXPECT_TRUE(back.smoothenForSlope) << c.what;
    }
}

TEST(AdPeakSetHeader, damagedValuesAreBoundedAndLeaveTheMeasuresInert)
{
    fixtures::useUtc();
    AdPeak rec;
    rec.peak(0)->peak_mode = AdPeak::kPeakMin;
    rec.peak(1)->peak_mode = AdPeak::kTau;
    AdConvHeader h = headerOf(rec);
    uint8_t* s = adpkOf(h);
    // Measure 0: a channel beyond the record's one channel, widths of zero and negative
    // microseconds reading as the least width, a start of the most negative count.
    ElOp::storeU16(s + 8, 5, true);
    ElOp::storeU32(s + 8 + 10, uint32_t(std::numeric_limits<int32_t>::min()), true);
    ElOp::storeU16(s + 8 + 14, 0, true);
    ElOp::storeU16(s + 8 + 22, 0, true);
    // Measure 1: NaN and negative fit window.
    const float nan = std::numeric_limits<float>::quiet_NaN(), negative = -4;
    std::memcpy(s + 44 + 8, &negative, 4);
    std::memcpy(s + 44 + 12, &nan, 4);
    // Measure 2 and 3: modes out of range, below and above.
    ElOp::storeU16(s + 80, 0, true);
    ElOp::storeU16(s + 84, uint16_t(int16_t(-3)), true);
    ElOp::storeU16(s + 116, 0, true);
    ElOp::storeU16(s + 120, 300, true);

    AdPeak back;
    ASSERT_EQ(back.getHeader(&h.eh), 0);
    const AdPeak::Peak& a = *back.peak(0);
    EXPECT_EQ(a.peakchan, 5);
    EXPECT_DOUBLE_EQ(a.baseline_from_ms, 2147483.648);
    EXPECT_DOUBLE_EQ(a.baseline_width_ms, 0.001);
    EXPECT_DOUBLE_EQ(a.peak_search_width_ms, 0.001);
    const AdPeak::Peak& b = *back.peak(1);
    EXPECT_EQ(b.peak_search_from_ms, 0);
    EXPECT_EQ(b.peak_search_width_ms, 0.001);
    EXPECT_EQ(back.peak(2)->peak_mode, -3);
    EXPECT_EQ(back.peak(3)->peak_mode, 300);
    for (int i : {0, 2, 3})
        EXPECT_FALSE(back.peak(i)->isValid()) << i;

    // With samples loaded, evaluating the damaged measures reads nothing outside the sweep.
    ASSERT_EQ(back.clearData(), 0);
    for (int64_t i = 0; i < back.sampleCount(); ++i)
        back.samples.at(0, 0)[i] = short(i);
    back.setDataLoaded(true);
    back.peak(1)->peakchan = 0;
    back.measureAll();
    EXPECT_FALSE(back.peak(0)->resultValid);
    EXPECT_FALSE(back.peak(2)->resultValid);
    EXPECT_FALSE(back.peak(3)->resultValid);
}

TEST(AdPeakSetHeader, putHeaderStoresTheFitFieldsWhateverTheDisplayPartWrote)
{
    fixtures::useUtc();
    // A display part that leaves the block alone: the record still stores its fits.
    struct DisplayOnly : AdPeak {
        void toAdConvHeader(AdConvHeader* h) override { AdConv::toAdConvHeader(h); }
    } rec;
    rec.peak(2)->peak_mode = AdPeak::kTau;
    rec.peak(2)->fitType = 2;
    rec.peak(2)->peak_search_width_ms = 6;
    rec.peak(2)->k[0] = 2.5;
    rec.peak(0)->peakval = 99;  // not a fit: not written by putHeader itself
    AdConvHeader h = headerOf(rec);
    const uint8_t* u = h.adpk + 80 + 6;
    EXPECT_EQ(ElOp::loadU16(u, true), 2);
    float f;
    std::memcpy(&f, u + 6, 4);
    EXPECT_EQ(f, 6.0f);
    std::memcpy(&f, u + 10, 4);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(ElOp::loadU16(h.adpk + 8 + 34, true), 0);
}

TEST(AdPeakSetHeader, recordMode200IsReadAs103)
{
    fixtures::useUtc();
    for (int stored : {200, 100, 103}) {
        AdPeak rec;
        rec.mode = stored;
        AdConvHeader h = headerOf(rec);
        AdPeak back;
        ASSERT_EQ(back.getHeader(&h.eh), 0);
        EXPECT_EQ(back.mode, stored == 200 ? 103 : stored);
    }
}

namespace {

// The older 1024-byte layout with a sweep of 200 samples and the measures of its peak part.
std::vector<uint8_t> legacyHeader(const char* version)
{
    std::vector<uint8_t> p(1024, 0);
    std::memcpy(p.data(), version, 3);
    ElOp::storeU16(p.data() + 10, 100, true);
    ElOp::storeU32(p.data() + 12, 1600000000u, true);
    const float duration = 0.2f;
    uint32_t bits;
    std::memcpy(&bits, &duration, 4);
    ElOp::storeU32(p.data() + 18, bits, true);
    p[22] = 50;
    ElOp::storeU32(p.data() + 28, 200, true);
    ElOp::storeU16(p.data() + 32, 1, true);
    uint8_t* b = p.data();
    ElOp::storeU32(b + 658, 1599999999u, true);
    for (int i = 0; i < 2; ++i) {
        const size_t a2 = 2 * size_t(i), a4 = 4 * size_t(i);
        ElOp::storeU16(b + 652 + a2, uint16_t(i), true);
        ElOp::storeU16(b + 662 + a2, uint16_t(i), true);
        ElOp::storeU16(b + 668 + a2, uint16_t(i == 0 ? 1 : 3), true);
        ElOp::storeU32(b + 674 + a4, uint32_t(11 + i), true);
        ElOp::storeU32(b + 686 + a4, uint32_t(i == 0 ? 5 : -7), true);
        ElOp::storeU16(b + 698 + a2, uint16_t(i == 0 ? 20 : 0), true);
        ElOp::storeU16(b + 704 + a2, 1, true);
        ElOp::storeU32(b + 710 + a4, uint32_t(40 + i), true);
        ElOp::storeU16(b + 722 + a2, uint16_t(30 + i), true);
        ElOp::storeU16(b + 728 + a2, uint16_t(12 + i), true);
        ElOp::storeU16(b + 734 + a2, uint16_t(14 + i), true);
        ElOp::storeU16(b + 740 + a2, uint16_t(-20 - i), true);
        ElOp::storeU32(b + 746 + a4, uint32_t(150 + i), true);
        ElOp::storeU16(b + 758 + a2, uint16_t(400 + i), true);
    }
    return p;
}

} // namespace

TEST(AdPeakSetLegacy, measuresZeroAndOneComeFromTheOlderLayout)
{
    AdPeak rec;
    rec.is_old_version = true;
    rec.isIntel = true;
    rec.headersize = 1024;
    rec.peak(3)->peakchan = 0;
    const auto h = legacyHeader("1.2");
    ASSERT_EQ(rec.getHeader(reinterpret_cast<const ElOpHeader*>(h.data())), 0);
    EXPECT_EQ(rec.exp_time_of_peak_calc, 1599999999) << "taken unchanged, like the older layout's time";
    const AdPeak::Peak& a = *rec.peak(0);
    const AdPeak::Peak& b = *rec.peak(1);
    EXPECT_EQ(a.peakchan, 0);
    EXPECT_EQ(b.peakchan, 1);
    EXPECT_FALSE(a.ignore_me);
    EXPECT_TRUE(b.ignore_me);
    EXPECT_EQ(a.peak_mode, 1);
    EXPECT_EQ(b.peak_mode, 3);
    EXPECT_EQ(b.stim_time_ms, 12);
    EXPECT_DOUBLE_EQ(a.baseline_from_ms, 5) << "plain milliseconds";
    EXPECT_DOUBLE_EQ(b.baseline_from_ms, 0) << "at least 0";
    EXPECT_DOUBLE_EQ(a.baseline_width_ms, 20);
    EXPECT_DOUBLE_EQ(b.baseline_width_ms, 0.001) << "at least 0.001";
    EXPECT_TRUE(a.is_peak_manual);
    EXPECT_DOUBLE_EQ(b.peak_search_from_ms, 41);
    EXPECT_DOUBLE_EQ(b.peak_search_width_ms, 31);
    EXPECT_EQ(b.peak_width_pre_100us, 13);
    EXPECT_EQ(b.peak_width_post_100us, 15);
    EXPECT_EQ(b.base, -21);
    EXPECT_EQ(b.peak_time_u, 151);
    EXPECT_EQ(b.peakval, 401);
    EXPECT_EQ(rec.peak(3)->peakchan, 0) << "the older layout has only two measures";
    EXPECT_FALSE(rec.peak(3)->ignore_me);
}

TEST(AdPeakSetLegacy, versionsUpTo11SwitchEveryMeasureOff)
{
    for (const char* version : {"1.1", "1.0"}) {
        AdPeak rec;
        rec.is_old_version = true;
        rec.isIntel = true;
        rec.headersize = 1024;
        const auto h = legacyHeader(version);
        ASSERT_EQ(rec.getHeader(reinterpret_cast<const ElOpHeader*>(h.data())), 0) << version;
        for (int i = 0; i < AdPeak::kMeasureCount; ++i) {
            EXPECT_TRUE(rec.peak(i)->ignore_me) << version << " " << i;
            EXPECT_EQ(rec.peak(i)->peakchan, -1) << version << ": nothing else is read";
        }
    }
}

TEST(AdPeakSetFile, measuresAreSavedWithEachSweepAndRewrittenWithTheHeader)
{
    fixtures::useUtc();
    QTemporaryDir dir;
    const QString path = dir.filePath("peaks.dta");
    fixtures::writeAll(path, {});
    for (int k = 0; k < 2; ++k) {
        AdPeak rec;
        rec.interval_unit = 50;
        ASSERT_EQ(rec.setSampleCount(100), 0);
        rec.exp_time = 1700000000 + k;
        rec.setDataID(k == 0 ? "pk_0001" : "pk_0002", false);
        rec.setFile(fileAt(path));
        ASSERT_EQ(rec.clearData(), 0);
        for (int64_t i = 0; i < 100; ++i)
            rec.samples.at(0, 0)[i] = short(i == 40 ? 500 + k : 10);
        rec.setDataLoaded(true);
        AdPeak::Peak& p = *rec.peak(k);
        p.peakchan = 0;
        p.peak_mode = AdPeak::kPeakMax;
        p.peak_width_pre_100us = 0;
        p.peak_width_post_100us = 0;
        ASSERT_EQ(p.measure(), 0);
        ASSERT_EQ(p.peakval, 500 + k);
        ASSERT_EQ(rec.saveToFile(2), 0);
    }

    AdPeak rec;
    rec.setFile(fileAt(path));
    ASSERT_EQ(rec.readFromFile(0, 0, false), 0);
    EXPECT_EQ(rec.peak(0)->peakchan, 0);
    EXPECT_EQ(rec.peak(0)->peakval, 500);
    EXPECT_EQ(rec.peak(0)->peak_time_u, 40);
    EXPECT_EQ(rec.peak(1)->peakchan, -1);
    EXPECT_EQ(rec.exp_time_of_peak_calc, rec.exp_time) << "the stored results belong to this sweep";

    ASSERT_EQ(rec.readFromFile(1, 1, false), 0);
    EXPECT_EQ(rec.peak(0)->peakchan, -1) << "each sweep brings its own measures";
    EXPECT_EQ(rec.peak(1)->peakchan, 0);
    EXPECT_EQ(rec.peak(1)->peakval, 501);
    EXPECT_EQ(rec.exp_time_of_peak_calc, rec.exp_time);

    // A changed measure goes back with a header rewrite of the current packet.
    rec.peak(1)->peak_search_from_ms = 12.5;
    rec.peak(2)->peakchan = 0;
    rec.peak(2)->peak_mode = AdPeak::kTau;
    rec.peak(2)->k[2] = 0.5;
    rec.setDataLoaded(true);
    ASSERT_EQ(rec.saveToFile(1), 0);

    AdPeak back;
    back.setFile(fileAt(path));
    ASSERT_EQ(back.readFromFile(2, 0, false), 0);
    EXPECT_EQ(back.dataIDString(), QString("pk_0002"));
    EXPECT_DOUBLE_EQ(back.peak(1)->peak_search_from_ms, 12.5);
    EXPECT_EQ(back.peak(1)->peakval, 501);
    EXPECT_EQ(back.peak(2)->peak_mode, AdPeak::kTau);
    EXPECT_DOUBLE_EQ(back.peak(2)->k[2], 0.5);
    ASSERT_EQ(back.readFromFile(0, 0, false), 0);
    EXPECT_EQ(back.peak(0)->peakval, 500) << "the first packet is untouched";
}
