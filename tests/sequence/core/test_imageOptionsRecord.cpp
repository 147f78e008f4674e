// The image-window options and the filter settings in their preference records 2203 and 2210:
// which bytes hold what, the limits applied on reading, and the bytes left to other owners.
#include <gtest/gtest.h>

#include "image/core/BioImage.h"
#include "sequence/core/BioImageFilter.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/ImageOptionsRecord.h"
#include "image/core/TimeStampFormat.h"
#include "image/core/memoOut.h"

#include "tests/support/pythonPeer.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The globals the records hold, put back after each test.
struct ImageOptionsRecordTest : ::testing::Test {
    BioImage::KeepParamSwitches keep = BioImage::keepParams;
    ImageWindowSettings window = imageWindowSettings();
    MemoOutOption memo = globalMemoOutOption();
    TimeStampFormat stamp = timeStampFormat();
    BioImageFilterParam filter = bioImageFilterSettings();
    ImageExportStoredSettings exportSettings = imageExportStoredSettings();
    void TearDown() override
    {
        imageExportStoredSettings() = exportSettings;
        BioImage::keepParams = keep;
        imageWindowSettings() = window;
        globalMemoOutOption() = memo;
        timeStampFormat() = stamp;
        bioImageFilterSettings() = filter;
    }
};

template <class T>
T recordField(const std::vector<uint8_t>& r, size_t at)
{
    T v;
    std::memcpy(&v, r.data() + at, sizeof v);
    return v;
}

template <class T>
void setRecordField(std::vector<uint8_t>& r, size_t at, T v)
{
    std::memcpy(r.data() + at, &v, sizeof v);
}

std::vector<uint8_t> writtenOptions(std::vector<uint8_t> r = std::vector<uint8_t>(kImageOptionsRecordSize, 0))
{
    writeImageOptions(r.data());
    return r;
}

} // namespace

TEST_F(ImageOptionsRecordTest, EachSwitchHasItsBitAndReadsBack)
{
    struct Case {
        int bit;
        bool* value;
    };
    BioImage::KeepParamSwitches& k = BioImage::keepParams;
    ImageWindowSettings& g = imageWindowSettings();
    const Case cases[] = {{2, &g.saveBackParams}, {3, &k.displayRange}, {4, &k.windowPosition}, {5, &k.mask},
                          {6, &k.background},     {8, &k.master},         {10, &g.cursorShapeFixed},
                          {12, &k.all}};
    for (const Case& c : cases) {
        for (const Case& o : cases)
            *o.value = false;
        *c.value = true;
        const std::vector<uint8_t> r = writtenOptions();
        EXPECT_EQ(recordField<uint16_t>(r, 2), uint16_t((1u << c.bit) | imageoptionswitch::kSwitchLayoutMoved))
            << "bit " << c.bit;
        *c.value = false;
        readImageOptions(r.data(), r.size());
        EXPECT_TRUE(*c.value) << "bit " << c.bit;
        for (const Case& o : cases) {
            if (o.value != c.value) {
                EXPECT_FALSE(*o.value) << "bit " << o.bit << " read from bit " << c.bit;
            }
        }
    }
}

TEST_F(ImageOptionsRecordTest, RateMemoSwitchesAndFrameLabelRoundTrip)
{
    imageWindowSettings().animationRate = 37.5f;
    MemoOutOption& m = globalMemoOutOption();
    m = MemoOutOption{};
    m.delimiter = 2;
    m.dataId = 0;        // switch 0
    m.roiMeanF1 = 0;     // switch 13
    m.acquisitionVariant = 1;   // switch 17 (off by default)
    m.adComment = 0;     // switch 19
    m.withDate = 0;      // not stored
    TimeStampFormat& t = timeStampFormat();
    t.show = true;
    t.hours = true;
    t.fontSize = 18;
    t.decimals = 3;
    t.color[0] = 100;
    t.color[1] = 200;
    t.color[2] = 65535;
    const std::vector<uint8_t> r = writtenOptions();
    EXPECT_FLOAT_EQ(recordField<float>(r, 6), 37.5f);
    EXPECT_EQ(recordField<uint32_t>(r, 16), 0xFFFFFu & ~((1u << 0) | (1u << 13) | (1u << 19)));
    EXPECT_EQ(recordField<int16_t>(r, 20), 2);
    EXPECT_EQ(recordField<uint16_t>(r, 24), timeStampFlags(t));
    EXPECT_EQ(recordField<uint16_t>(r, 26), 18);
    EXPECT_EQ(recordField<int16_t>(r, 30), 3);
    EXPECT_EQ(recordField<uint16_t>(r, 36), 65535);

    imageWindowSettings().animationRate = 1;
    m = MemoOutOption{};
    m.acquisitionVariant = 0;
    m.withDate = 1;
    timeStampFormat() = TimeStampFormat{};
    readImageOptions(r.data(), r.size());
    EXPECT_FLOAT_EQ(imageWindowSettings().animationRate, 37.5f);
    EXPECT_EQ(m.delimiter, 2);
    EXPECT_EQ(m.dataId, 0);
    EXPECT_EQ(m.recordingTime, 1);
    EXPECT_EQ(m.roiMeanF1, 0);
    EXPECT_EQ(m.acquisitionVariant, 1);
    EXPECT_EQ(m.roiMeanF2, 1);
    EXPECT_EQ(m.adComment, 0);
    EXPECT_EQ(m.withDate, 1) << "the with-date flag is not in the record";
    EXPECT_TRUE(timeStampFormat().show);
    EXPECT_TRUE(timeStampFormat().hours);
    EXPECT_EQ(timeStampFormat().fontSize, 18);
    EXPECT_EQ(timeStampFormat().decimals, 3);
    EXPECT_EQ(timeStampFormat().color[1], 200);
}

TEST_F(ImageOptionsRecordTest, AZeroLabelSizeLeavesTheFrameLabelAndABadRateTheRate)
{
    timeStampFormat().fontSize = 22;
    timeStampFormat().show = true;
    imageWindowSettings().animationRate = 12;
    std::vector<uint8_t> r(kImageOptionsRecordSize, 0);
    setRecordField<uint16_t>(r, 24, 0);   // "show" off, no units
    setRecordField<float>(r, 6, 0.0f);
    readImageOptions(r.data(), r.size());
    EXPECT_EQ(timeStampFormat().fontSize, 22);
    EXPECT_TRUE(timeStampFormat().show);
    EXPECT_FLOAT_EQ(imageWindowSettings().animationRate, 12);
    // A record cut short reads as zeros past its end.
    readImageOptions(r.data(), 4);
    EXPECT_FLOAT_EQ(imageWindowSettings().animationRate, 12);
}

TEST_F(ImageOptionsRecordTest, BytesOfOtherOwnersSurviveAndTheRestIsZeroed)
{
    // The export dialog's bit 1 and its setting at 22, the file openers' bit 7, an unlisted bit
    // 9 and the option at 46 belong elsewhere. The record is in today's switch layout.
    using namespace imageoptionswitch;
    std::vector<uint8_t> r(kImageOptionsRecordSize, 0xA5);
    setRecordField<uint16_t>(r, 2, uint16_t((1u << 1) | (1u << 7) | (1u << 9) | (1u << 2) | kLayoutA | kSwitchLayoutMoved));
    imageWindowSettings().saveBackParams = false;
    BioImage::keepParams = {};
    imageWindowSettings().cursorShapeFixed = false;
    const std::vector<uint8_t> w = writtenOptions(r);
    EXPECT_EQ(recordField<uint16_t>(w, 2), uint16_t((1u << 1) | (1u << 7) | (1u << 9) | kLayoutA | kSwitchLayoutMoved));
    for (size_t at : {22u, 23u, 46u, 47u})
        EXPECT_EQ(w[at], 0xA5) << "byte " << at;
    for (size_t at : {0u, 1u, 4u, 5u, 10u, 11u, 14u, 15u, 28u, 29u})
        EXPECT_EQ(w[at], 0) << "byte " << at;
    for (size_t at = 48; at < kImageOptionsRecordSize; ++at)
        ASSERT_EQ(w[at], 0) << "byte " << at;
}

TEST_F(ImageOptionsRecordTest, KeepBackgroundIsStoredInBit6AndReadBack)
{
    // Bit 6 used to be left to the layout options, so the keep-background choice was lost on
    // every save.
    using namespace imageoptionswitch;
    for (const bool on : {true, false}) {
        BioImage::keepParams = {};
        BioImage::keepParams.background = on;
        imageWindowSettings().saveBackParams = false;
        imageWindowSettings().cursorShapeFixed = false;
        const std::vector<uint8_t> r = writtenOptions();
        EXPECT_EQ(recordField<uint16_t>(r, 2), uint16_t((on ? kBackground : 0) | kSwitchLayoutMoved)) << on;
        BioImage::keepParams.background = !on;
        readImageOptions(r.data(), r.size());
        EXPECT_EQ(BioImage::keepParams.background, on);
        EXPECT_FALSE(BioImage::keepParams.mask);
    }
}

TEST_F(ImageOptionsRecordTest, OlderSwitchWordsKeepTheirMeaning)
{
    // Records written before the switch had its bit: bit 6 and 7 are the layout options, which
    // move to 13 and 14; the keep-background switch is left as it was on reading.
    using namespace imageoptionswitch;
    struct Case {
        uint16_t stored;
        bool backgroundBefore;
        bool backgroundAfter;
        uint16_t current;   // the word today's writer starts from
    };
    const Case cases[] = {
        {kOldLayoutA, false, false, kLayoutA | kSwitchLayoutMoved},
        {kOldLayoutA, true, true, kLayoutA | kSwitchLayoutMoved},
        {kOldLayoutB | (1u << 3), false, false, kLayoutB | (1u << 3) | kSwitchLayoutMoved},
        {kOldLayoutA | kOldLayoutB | (1u << 1), true, true, kLayoutA | kLayoutB | (1u << 1) | kSwitchLayoutMoved},
        {0, true, true, kSwitchLayoutMoved},
        // Today's words are taken as they are.
        {kBackground | kSwitchLayoutMoved, false, true, kBackground | kSwitchLayoutMoved},
        {kLayoutB | (1u << 7) | kSwitchLayoutMoved, true, false, kLayoutB | (1u << 7) | kSwitchLayoutMoved},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(currentImageOptionSwitches(c.stored), c.current) << std::hex << c.stored;
        std::vector<uint8_t> r(kImageOptionsRecordSize, 0);
        setRecordField<uint16_t>(r, 2, c.stored);
        BioImage::keepParams = {};
        BioImage::keepParams.background = c.backgroundBefore;
        readImageOptions(r.data(), r.size());
        EXPECT_EQ(BioImage::keepParams.background, c.backgroundAfter) << std::hex << c.stored;
        EXPECT_EQ(BioImage::keepParams.displayRange, (c.stored & (1u << 3)) != 0) << std::hex << c.stored;
        const std::vector<uint8_t> w = writtenOptions(r);
        const uint16_t expect = uint16_t((c.current & ~kBackground) | (c.backgroundAfter ? kBackground : 0));
        EXPECT_EQ(recordField<uint16_t>(w, 2), expect) << std::hex << c.stored;
    }
}

TEST_F(ImageOptionsRecordTest, ExportSettingsAreLimitedOnReadingAndWrittenBack)
{
    struct Case {
        int16_t at12;
        int32_t at38, at42;
        int16_t read12;
        int32_t read38, read42;
    };
    const Case cases[] = {
        {0, 0, 0, 100, 1, 1},        {-5, -7, 1, 100, 1, 1},   {1, 2, 2, 1, 2, 2},
        {75, 9, 1000, 75, 9, 1000}, {32767, INT32_MIN, INT32_MAX, 32767, 1, INT32_MAX},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> r(kImageOptionsRecordSize, 0);
        setRecordField<int16_t>(r, 12, c.at12);
        setRecordField<int32_t>(r, 38, c.at38);
        setRecordField<int32_t>(r, 42, c.at42);
        imageExportStoredSettings() = {7, 7, 7};
        readImageOptions(r.data(), r.size());
        const ImageExportStoredSettings& e = imageExportStoredSettings();
        EXPECT_EQ(e.setting12, c.read12) << c.at12;
        EXPECT_EQ(e.setting38, c.read38) << c.at38;
        EXPECT_EQ(e.setting42, c.read42) << c.at42;
        const std::vector<uint8_t> w = writtenOptions(std::vector<uint8_t>(kImageOptionsRecordSize, 0));
        EXPECT_EQ(recordField<int16_t>(w, 12), c.read12);
        EXPECT_EQ(recordField<int32_t>(w, 38), c.read38);
        EXPECT_EQ(recordField<int32_t>(w, 42), c.read42);
    }
}

TEST_F(ImageOptionsRecordTest, ARecordPackedByPythonReadsItsFields)
{
    ASSERT_TRUE(pypeer::hasModules("struct"));
    // Native (little-endian here) layout, packed field by field independently of the reader.
    const QString hex = pypeer::run(QStringLiteral(
        "import struct\n"
        "r = bytearray(278)\n"
        "struct.pack_into('<H', r, 2, (1 << 3) | (1 << 8) | (1 << 12))\n"
        "struct.pack_into('<f', r, 6, 24.0)\n"
        "struct.pack_into('<I', r, 16, 0b1010)\n"
        "struct.pack_into('<h', r, 20, 1)\n"
        "struct.pack_into('<HHHhHHH', r, 24, 0x21, 30, 0, 2, 7, 8, 9)\n"
        "print(r.hex())\n"));
    ASSERT_FALSE(hex.startsWith("ERROR")) << hex.toStdString();
    const QByteArray bytes = QByteArray::fromHex(hex.trimmed().toLatin1());
    ASSERT_EQ(size_t(bytes.size()), kImageOptionsRecordSize);
    BioImage::keepParams = {};
    readImageOptions(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    EXPECT_TRUE(BioImage::keepParams.displayRange);
    EXPECT_TRUE(BioImage::keepParams.master);
    EXPECT_TRUE(BioImage::keepParams.all);
    EXPECT_FALSE(BioImage::keepParams.mask);
    EXPECT_FALSE(imageWindowSettings().saveBackParams);
    EXPECT_FLOAT_EQ(imageWindowSettings().animationRate, 24.0f);
    const MemoOutOption& m = globalMemoOutOption();
    EXPECT_EQ(m.dataId, 0);
    EXPECT_EQ(m.recordingTime, 1);
    EXPECT_EQ(m.frame, 0);
    EXPECT_EQ(m.exposure, 1);
    EXPECT_EQ(m.delimiter, 1);
    const TimeStampFormat& t = timeStampFormat();
    EXPECT_TRUE(t.show);
    EXPECT_TRUE(t.seconds);
    EXPECT_FALSE(t.minutes);
    EXPECT_EQ(t.fontSize, 30);
    EXPECT_EQ(t.decimals, 2);
    EXPECT_EQ(t.color[0], 7);
    EXPECT_EQ(t.color[2], 9);
}

TEST_F(ImageOptionsRecordTest, FilterSettingsAreLimitedOnReadingAndTheirTextCut)
{
    BioImageFilterParam& p = bioImageFilterSettings();
    p = BioImageFilterParam{};
    p.kind = 11;
    p.sizeX = 5;
    p.sizeY = 0;          // stored as it is, read back as 1
    p.averageFrames = 0;  // read back as 1
    std::strcpy(p.formula, "x*2+1");
    p.frameMode = 2;
    p.frameCount = 9;
    std::vector<uint8_t> r(kFilterSettingsRecordSize, 0xEE);
    writeFilterSettings(r.data());
    EXPECT_EQ(recordField<int16_t>(r, 0), 11);
    EXPECT_EQ(recordField<int16_t>(r, 2), 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 8)), "x*2+1");
    EXPECT_EQ(r[135], 0);
    EXPECT_EQ(recordField<int16_t>(r, 136), 2);
    EXPECT_EQ(recordField<int16_t>(r, 138), 9);
    for (size_t at = 140; at < kFilterSettingsRecordSize; ++at)
        ASSERT_EQ(r[at], 0) << at;
    p = BioImageFilterParam{};
    readFilterSettings(r.data(), r.size());
    EXPECT_EQ(p.kind, 11);
    EXPECT_EQ(p.sizeX, 5);
    EXPECT_EQ(p.sizeY, 1);
    EXPECT_EQ(p.averageFrames, 1);
    EXPECT_STREQ(p.formula, "x*2+1");
    EXPECT_EQ(p.frameMode, 2);
    EXPECT_EQ(p.frameCount, 9);

    // A stored text of 200 letters without its NUL: its first 127; one that would be cut inside
    // a two-byte character stops before that character.
    std::vector<uint8_t> longText(kFilterSettingsRecordSize, 0);
    std::memset(longText.data() + 8, 'a', 128);
    readFilterSettings(longText.data(), longText.size());
    EXPECT_EQ(std::strlen(p.formula), 127u);
    std::memset(longText.data() + 8, 'b', 126);
    longText[8 + 126] = 0xC3;   // "é" across bytes 126 and 127
    longText[8 + 127] = 0xA9;
    readFilterSettings(longText.data(), longText.size());
    EXPECT_EQ(std::strlen(p.formula), 126u);
    // Zero box sizes and averaging in a stored record.
    std::vector<uint8_t> zero(kFilterSettingsRecordSize, 0);
    readFilterSettings(zero.data(), zero.size());
    EXPECT_EQ(p.sizeX, 1);
    EXPECT_EQ(p.sizeY, 1);
    EXPECT_EQ(p.averageFrames, 1);
}
