#include <gtest/gtest.h>

#include "ephys/windows/AdWindowSettings.h"

#include <cstring>
#include <vector>

namespace {

template <class T>
T field(const std::vector<uint8_t>& b, size_t offset)
{
    T v;
    std::memcpy(&v, b.data() + offset, sizeof(T));
    return v;
}

template <class T>
void setField(std::vector<uint8_t>& b, size_t offset, T v)
{
    std::memcpy(b.data() + offset, &v, sizeof(T));
}

} // namespace

TEST(AdWindowSettings, DefaultsAsTheProgramStarts)
{
    AdWindowSettings s;
    EXPECT_FALSE(s.keepDisplayOnRead);
    EXPECT_FALSE(s.keepPeakSetOnRead);
    EXPECT_TRUE(s.advanceAfterLog);
    EXPECT_TRUE(s.autoSaveBackHeader);
    EXPECT_FALSE(s.usePrefPeakSet);
    EXPECT_EQ(1, s.lineWidth);
    // Items 0-6 and 8 on, 7 and 9 off.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(i != 7 && i != 9, s.hasSummaryItem(uint16_t(1u << i))) << i;
    EXPECT_EQ(0xffff, s.channelColors[0].red);
    EXPECT_EQ(0x0a00, s.channelColors[0].green);
    EXPECT_EQ(0x0a00, s.channelColors[0].blue);
    EXPECT_EQ(0x8000, s.channelColors[7].red);
    EXPECT_EQ(0x8000, s.channelColors[7].blue);
}

TEST(AdWindowSettings, Record2110RoundTripsAtItsExactSize)
{
    AdWindowSettings a;
    a.keepDisplayOnRead = true;
    a.advanceAfterLog = false;
    a.usePrefPeakSet = true;
    a.autoSaveBackHeader = false;
    a.summaryItems = adSummary::kDataID | adSummary::kGains;
    a.channelColors[3] = RGB16{1, 2, 3};
    // The measures' colours are the peak measures' shared tables.
    const AdPeakGlobals savedGlobals = adPeakGlobals();
    adPeakGlobals().peakColor[2] = RGB16{4, 5, 6};
    adPeakGlobals().baseColor[1] = RGB16{7, 8, 9};
    for (size_t i = 0; i < a.prefPeakSet.size(); ++i)
        a.prefPeakSet[i] = uint8_t(i * 7);
    a.peakDialogFrame = rectT<double>(10, 20, 300, 400);
    a.lineWidth = 3;
    a.extractTimeRangeOn = 1;
    a.extractStart = 0.25;
    a.extractEnd = 1.5;
    a.extractAveragingOn = 1;
    a.extractInterval = 0.001;
    a.extractWindow = 0.004;
    a.textCount = 7;
    a.rawGainFactor = 50.0;
    a.rawIntervalUs = 20;
    a.rawWholeFile = false;

    std::vector<uint8_t> buf(AdWindowSettings::kRecordSize, 0xee);
    a.save(buf.data());
    ASSERT_EQ(612u, buf.size());
    EXPECT_EQ(1, field<int16_t>(buf, 0));
    EXPECT_EQ(0, field<int16_t>(buf, 4));
    // The peak dialog frame is a classic Rect: top, left, bottom, right.
    EXPECT_EQ(20, field<int16_t>(buf, 312));
    EXPECT_EQ(10, field<int16_t>(buf, 314));
    EXPECT_EQ(420, field<int16_t>(buf, 316));
    EXPECT_EQ(310, field<int16_t>(buf, 318));
    EXPECT_EQ(3, field<int16_t>(buf, 354));
    EXPECT_DOUBLE_EQ(0.25, field<double>(buf, 372));
    // Zeroed ranges, and the two ranges the record leaves as they were.
    for (size_t i : {304u, 311u, 356u, 363u, 422u, 611u})
        EXPECT_EQ(0, buf[i]) << i;
    for (size_t i : {296u, 299u, 412u, 421u})
        EXPECT_EQ(0xee, buf[i]) << i;

    EXPECT_EQ(4, field<uint16_t>(buf, 54 + 12));
    EXPECT_EQ(9, field<uint16_t>(buf, 78 + 6 + 4));
    adPeakGlobals().resetColors();
    AdWindowSettings b;
    EXPECT_EQ(0, b.load(buf.data(), buf.size()));
    EXPECT_EQ(5, adPeakGlobals().peakColor[2].green);
    EXPECT_EQ(7, adPeakGlobals().baseColor[1].red);
    EXPECT_TRUE(b.keepDisplayOnRead);
    EXPECT_FALSE(b.advanceAfterLog);
    EXPECT_TRUE(b.usePrefPeakSet);
    EXPECT_FALSE(b.autoSaveBackHeader);
    EXPECT_EQ(a.summaryItems, b.summaryItems);
    for (size_t c = 0; c < 8; ++c) {
        EXPECT_EQ(a.channelColors[c].red, b.channelColors[c].red) << c;
        EXPECT_EQ(a.channelColors[c].green, b.channelColors[c].green) << c;
        EXPECT_EQ(a.channelColors[c].blue, b.channelColors[c].blue) << c;
    }
    EXPECT_EQ(a.prefPeakSet, b.prefPeakSet);
    EXPECT_TRUE(b.peakDialogFrame.sameAs(a.peakDialogFrame));
    EXPECT_EQ(3, b.lineWidth);
    EXPECT_EQ(7, b.textCount);
    EXPECT_DOUBLE_EQ(50.0, b.rawGainFactor);
    EXPECT_EQ(20, b.rawIntervalUs);
    EXPECT_FALSE(b.rawWholeFile);
    EXPECT_DOUBLE_EQ(50.0, field<double>(buf, 320));
    EXPECT_EQ(20, field<int32_t>(buf, 328));
    EXPECT_DOUBLE_EQ(1.5, b.extractEnd);
    EXPECT_DOUBLE_EQ(0.004, b.extractWindow);

    std::vector<uint8_t> again(AdWindowSettings::kRecordSize, 0xee);
    b.save(again.data());
    EXPECT_EQ(buf, again);
    adPeakGlobals() = savedGlobals;
}

TEST(AdWindowSettings, ShortRecordLoadsWithZeroForMissingFields)
{
    const AdPeakGlobals savedGlobals = adPeakGlobals();
    std::vector<uint8_t> shortRecord(100, 0);
    setField<int16_t>(shortRecord, 4, 1);   // advanceAfterLog
    AdWindowSettings s;
    s.lineWidth = 5;
    s.autoSaveBackHeader = true;
    s.load(shortRecord.data(), shortRecord.size());
    EXPECT_TRUE(s.advanceAfterLog);
    EXPECT_FALSE(s.autoSaveBackHeader);
    EXPECT_EQ(1, s.lineWidth);   // a stored 0 is width 1
    EXPECT_EQ(0, s.summaryItems);
    EXPECT_EQ(1, s.textCount);   // at least 1
    adPeakGlobals() = savedGlobals;
}

TEST(AdWindowSettings, PeakDialogFrameWithRightBeforeLeftGetsPositiveWidth)
{
    std::vector<uint8_t> rec(612, 0);
    setField<int16_t>(rec, 312, 50);    // top
    setField<int16_t>(rec, 314, 400);   // left
    setField<int16_t>(rec, 316, 10);    // bottom
    setField<int16_t>(rec, 318, 100);   // right
    const AdPeakGlobals savedGlobals = adPeakGlobals();
    AdWindowSettings s;
    s.load(rec.data(), rec.size());
    adPeakGlobals() = savedGlobals;
    EXPECT_DOUBLE_EQ(100, s.peakDialogFrame.o.x);
    EXPECT_DOUBLE_EQ(10, s.peakDialogFrame.o.y);
    EXPECT_DOUBLE_EQ(300, s.peakDialogFrame.s.x);
    EXPECT_DOUBLE_EQ(40, s.peakDialogFrame.s.y);
}

TEST(AdWindowSettings, CurrentPeakDialogFrameIsWrittenWhenItsWindowExists)
{
    AdWindowSettings s;
    s.peakDialogFrame = rectT<double>(1, 2, 3, 4);
    const rectT<double> current(100, 200, -30, 40);
    std::vector<uint8_t> buf(612, 0);
    s.save(buf.data(), &current);
    EXPECT_EQ(200, field<int16_t>(buf, 312));
    EXPECT_EQ(70, field<int16_t>(buf, 314));
    EXPECT_EQ(240, field<int16_t>(buf, 316));
    EXPECT_EQ(100, field<int16_t>(buf, 318));
}

TEST(AdWindowSettings, Record2109ClampsOnLoadNotOnSave)
{
    std::vector<uint8_t> rec(360, 0xff);
    struct Case {
        int16_t kind, first, second;
        float value;
        uint16_t expectKind, expectFirst, expectSecond;
        float expectValue;
    };
    const Case cases[] = {
        {5, 200, -3, 20000.0f, 2, 100, 0, 10000.0f},
        {-1, 50, 100, -5.0f, 0, 50, 100, 0.0f},
        {1, 0, 99, 12.5f, 1, 0, 99, 12.5f},
    };
    for (size_t u = 0; u < 3; ++u) {
        const size_t o = u * 40;
        setField<uint16_t>(rec, o, uint16_t(u));
        setField<int16_t>(rec, o + 2, cases[u].kind);
        setField<int16_t>(rec, o + 4, cases[u].first);
        setField<int16_t>(rec, o + 6, cases[u].second);
        setField<float>(rec, o + 8, cases[u].value);
        setField<uint32_t>(rec, o + 12, 0xdeadbeef);
    }
    AdWindowSettings s;
    EXPECT_EQ(0, s.loadIgor(rec.data(), rec.size()));
    for (size_t u = 0; u < 3; ++u) {
        EXPECT_EQ(u != 0, s.igorUnits[u].enabled) << u;
        EXPECT_EQ(cases[u].expectKind, s.igorUnits[u].kind) << u;
        EXPECT_EQ(cases[u].expectFirst, s.igorUnits[u].first) << u;
        EXPECT_EQ(cases[u].expectSecond, s.igorUnits[u].second) << u;
        EXPECT_FLOAT_EQ(cases[u].expectValue, s.igorUnits[u].value) << u;
        EXPECT_EQ(0xdeadbeefu, s.igorUnits[u].word) << u;
    }
    // Saving writes what is held, unchecked, with zero trailing bytes.
    s.igorUnits[7].kind = 9;
    std::vector<uint8_t> out(360, 0xaa);
    s.saveIgor(out.data());
    EXPECT_EQ(9, field<uint16_t>(out, 7 * 40 + 2));
    EXPECT_EQ(1, field<uint16_t>(out, 40));
    for (size_t i = 16; i < 40; ++i)
        EXPECT_EQ(0, out[i]) << i;
    for (size_t i = 320; i < 360; ++i)
        EXPECT_EQ(0, out[i]) << i;
}

TEST(AdMeanWindowSettings, Record2115StoresAClassicRectAndThreeFlags)
{
    AdMeanWindowSettings a;
    a.frame = rectT<double>(10, 20, 300, -50);
    a.returnToSource = false;
    a.clearAfterTransfer = true;
    a.clearAfterLog = true;
    const std::vector<uint8_t> rec = a.encode();
    ASSERT_EQ(54u, rec.size());
    EXPECT_EQ(-30, field<int16_t>(rec, 0));
    EXPECT_EQ(10, field<int16_t>(rec, 2));
    EXPECT_EQ(20, field<int16_t>(rec, 4));
    EXPECT_EQ(310, field<int16_t>(rec, 6));
    EXPECT_EQ(0, field<int16_t>(rec, 8));
    EXPECT_EQ(1, field<int16_t>(rec, 10));
    EXPECT_EQ(1, field<int16_t>(rec, 12));
    for (size_t i = 14; i < 54; ++i)
        EXPECT_EQ(0, rec[i]);

    AdMeanWindowSettings b;
    EXPECT_EQ(0, b.decode(rec.data(), rec.size()));
    EXPECT_DOUBLE_EQ(10, b.frame.o.x);
    EXPECT_DOUBLE_EQ(-30, b.frame.o.y);
    EXPECT_DOUBLE_EQ(300, b.frame.s.x);
    EXPECT_DOUBLE_EQ(50, b.frame.s.y);
    EXPECT_FALSE(b.returnToSource);
    EXPECT_TRUE(b.clearAfterTransfer);
    EXPECT_TRUE(b.clearAfterLog);
    EXPECT_EQ(rec, b.encode());
}

TEST(AdMeanWindowSettings, DefaultsAndNonZeroFlagWords)
{
    AdMeanWindowSettings d;
    EXPECT_DOUBLE_EQ(50, d.frame.o.x);
    EXPECT_DOUBLE_EQ(70, d.frame.o.y);
    EXPECT_DOUBLE_EQ(250, d.frame.s.x);
    EXPECT_DOUBLE_EQ(200, d.frame.s.y);
    EXPECT_TRUE(d.returnToSource);
    EXPECT_TRUE(d.clearAfterTransfer);
    EXPECT_FALSE(d.clearAfterLog);

    std::vector<uint8_t> rec(54, 0);
    setField<int16_t>(rec, 12, -7);
    d.decode(rec.data(), rec.size());
    EXPECT_FALSE(d.returnToSource);
    EXPECT_FALSE(d.clearAfterTransfer);
    EXPECT_TRUE(d.clearAfterLog);
}

TEST(AdMeanWindowSettings, EdgesAtTheInt16EndsShortAndMissingRecordsReadSafely)
{
    struct Case {
        const char* what;
        std::vector<int16_t> words;   // top, left, bottom, right, then the three flags
        double x, y, w, h;
        bool returnToSource, clearAfterTransfer, clearAfterLog;
    };
    const Case cases[] = {
        {"widest frame", {-32768, -32768, 32767, 32767, 1, 1, 1}, -32768, -32768, 65535, 65535, true, true, true},
        {"edges swapped at the ends", {32767, 32767, -32768, -32768, 0, 0, 0}, -32768, -32768, 65535, 65535, false,
         false, false},
        {"flags of any value", {0, 0, 10, 10, -32768, 32767, 256}, 0, 0, 10, 10, true, true, true},
        {"cut after left", {30, 40}, 0, 0, 40, 30, false, false, false},
        {"empty", {}, 0, 0, 0, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> rec(2 * c.words.size());
        for (size_t i = 0; i < c.words.size(); ++i)
            setField<int16_t>(rec, 2 * i, c.words[i]);
        AdMeanWindowSettings s;
        EXPECT_EQ(0, s.decode(rec.data(), rec.size()));
        EXPECT_DOUBLE_EQ(c.x, s.frame.o.x);
        EXPECT_DOUBLE_EQ(c.y, s.frame.o.y);
        EXPECT_DOUBLE_EQ(c.w, s.frame.s.x);
        EXPECT_DOUBLE_EQ(c.h, s.frame.s.y);
        EXPECT_EQ(c.returnToSource, s.returnToSource);
        EXPECT_EQ(c.clearAfterTransfer, s.clearAfterTransfer);
        EXPECT_EQ(c.clearAfterLog, s.clearAfterLog);
        // Written and read again, the frame stays where it is.
        AdMeanWindowSettings again;
        again.decode(s.encode().data(), AdMeanWindowSettings::kRecordSize);
        EXPECT_EQ(s.encode(), again.encode());
    }
    AdMeanWindowSettings none;
    EXPECT_EQ(0, none.decode(nullptr, AdMeanWindowSettings::kRecordSize));
    EXPECT_DOUBLE_EQ(0, none.frame.s.x);
    EXPECT_FALSE(none.returnToSource);
}
