// Paste special: the chosen parts of a copied image's settings applied to another sequence.
#include <gtest/gtest.h>

#include "sequence/core/BioImageParam.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImagePasteSpecial.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <functional>
#include <vector>

namespace {

struct PasteSpecialTest : ::testing::Test {
    void TearDown() override
    {
        copiedImageSettings().rois.setCount(0);
        copiedImageSettings().activeRoi = -1;
    }
};

PasteSpecialChoices only(std::initializer_list<int> words)
{
    PasteSpecialChoices c;
    for (int w : words)
        c.setWord(w, true);
    return c;
}

// A record of a source image, its sequence settings set by hand where the source has no say.
struct Source {
    SeqImageOffline image;
    uint8_t record[bip::kSize] = {};
    void store() { image.getParamRecord(record, true); }
    uint8_t* seq() { return record + bip::seqparam; }
};

} // namespace

TEST_F(PasteSpecialTest, NothingChosenStillMarksTheHeaderAndTouchesNothing)
{
    Source src;
    src.image.pixelSizeUm = 0.25f;
    src.store();
    SeqImageOffline target;
    target.roiList.add(Roi(rectT<double>(1, 2, 3, 4)));
    const std::vector<RGBColor> colors = target.roiColors;
    EXPECT_EQ(pasteSpecial(target, src.record, PasteSpecialChoices()), 0);
    EXPECT_TRUE(target.headerNeedsSaving);
    EXPECT_EQ(target.roiList.count(), 1);
    EXPECT_EQ(target.roiColors, colors);
    EXPECT_EQ(target.pixelSizeUm, 0.0f);   // still uncalibrated
}

TEST_F(PasteSpecialTest, EachWordCarriesItsOwnPart)
{
    struct Case {
        const char* what;
        int word;
        std::function<void(Source&)> prepare;
        std::function<bool(SeqImageOffline&)> applied;
    };
    const Case cases[] = {
        {"pixel size", PasteSpecialChoices::kPixelSize, [](Source& s) { s.image.pixelSizeUm = 0.25f; },
         [](SeqImageOffline& t) { return t.pixelSizeUm == 0.25f; }},
        {"scale bar", PasteSpecialChoices::kScaleBar,
         [](Source& s) {
             s.image.scaleLength = 42.0f;
             s.image.stored.scaleParams[0] = 7;
         },
         [](SeqImageOffline& t) { return t.scaleLength == 42.0f && t.stored.scaleParams[0] == 7; }},
        {"background", PasteSpecialChoices::kBackground,
         [](Source& s) {
             s.image.stored.fixedBackgroundOn = true;
             s.image.stored.backgroundValue[1] = 12.5;
         },
         [](SeqImageOffline& t) { return t.stored.fixedBackgroundOn && t.stored.backgroundValue[1] == 12.5; }},
        {"oval switch", PasteSpecialChoices::kRoiOval, [](Source& s) { s.seq()[347] = 1 << 4; },
         [](SeqImageOffline& t) { return t.ovalRois; }},
        {"time range", PasteSpecialChoices::kTimeRange,
         [](Source& s) {
             const float from = 2.5f, to = 30.0f;
             std::memcpy(s.seq() + 306, &from, 4);
             std::memcpy(s.seq() + 310, &to, 4);
         },
         [](SeqImageOffline& t) { return t.plotTimeRange[0] == 2.5 && t.plotTimeRange[1] == 30.0; }},
        {"colours from the high bytes", PasteSpecialChoices::kRoiColors,
         [](Source& s) {
             s.seq()[186] = 0x12;   // colour 0: red, green, blue at the even offsets
             s.seq()[187] = 0xEE;   // a byte of the plot frames, not of the colour
             s.seq()[188] = 0x34;
             s.seq()[190] = 0x56;
         },
         [](SeqImageOffline& t) {
             // Colour 1 is the source image's own (the program-wide table's), to 8 bits.
             const RGBColor c1 = globalRoiColorTable()[1];
             return t.roiColors.size() == 20 && t.roiColors[0] == RGBColor{0x1200, 0x3400, 0x5600} &&
                    t.roiColors[1] == RGBColor{uint16_t(c1.red & 0xFF00), uint16_t(c1.green & 0xFF00),
                                               uint16_t(c1.blue & 0xFF00)};
         }},
    };
    for (const Case& c : cases) {
        Source src;
        src.store();
        c.prepare(src);
        // Preparing the image needs a new record; preparing the sequence bytes must survive it.
        if (c.word != PasteSpecialChoices::kRoiOval && c.word != PasteSpecialChoices::kTimeRange &&
            c.word != PasteSpecialChoices::kRoiColors)
            src.store();
        SeqImageOffline unchosen;
        pasteSpecial(unchosen, src.record, only({}));
        EXPECT_FALSE(c.applied(unchosen)) << c.what;
        SeqImageOffline target;
        EXPECT_EQ(pasteSpecial(target, src.record, only({c.word})), 0) << c.what;
        EXPECT_TRUE(c.applied(target)) << c.what;
    }
}

TEST_F(PasteSpecialTest, RoiShapesAreCopiesOfTheKeptRois)
{
    SeqImageOffline copied;
    copied.roiList.add(Roi(rectT<double>(1, 2, 3, 4)));
    copied.roiList.add(Roi(rectT<double>(5, 6, 7, 8)));
    copied.activeRoi = 1;
    ASSERT_EQ(copyImageSettings(copied), 0);
    SeqImageOffline target;
    target.roiList.add(Roi(rectT<double>(50, 50, 5, 5)));
    pasteSpecial(target, copiedImageSettings().param, only({PasteSpecialChoices::kRoiShapes}));
    ASSERT_EQ(target.roiList.count(), 2);
    EXPECT_EQ(target.roiList.elementAt(1)->elementAt(0)->bounds().o, vec2<double>(5, 6));
    // Copies: changing the target leaves the kept ROIs alone.
    target.roiList.elementAt(0)->moveBy(vec2<double>(10, 10), 0);
    EXPECT_EQ(copiedImageSettings().rois.elementAt(0)->elementAt(0)->bounds().o, vec2<double>(1, 2));
    EXPECT_EQ(target.roiList.elementAt(0)->elementAt(0)->owner, target.roiList.elementAt(0));
}

TEST_F(PasteSpecialTest, ActiveRoiIsKeptWithinTheImagesRois)
{
    struct Case {
        int16_t storedRois;
        int32_t copiedActive;
        int targetRois;
        int32_t expected;
    };
    const Case cases[] = {
        {5, 4, 0, 0},    // no ROIs: 0 is stored, which names none
        {5, 4, 2, 1},    // fewer ROIs than the index: the last
        {3, 9, 5, 2},    // the record's last rectangle when lower
        {4, 1, 3, 1},    // the copied index when lower
        {0, 2, 3, -1},   // no rectangles: none
        {3, -1, 3, -1},  // nothing active in the copy: none
    };
    for (const Case& c : cases) {
        uint8_t record[bip::kSize] = {};
        BioImageParamView(record, BioImageParamView::littleEndianFor(true)).setS16(bip::seqparam, c.storedRois);
        copiedImageSettings().activeRoi = c.copiedActive;
        SeqImageOffline target;
        for (int i = 0; i < c.targetRois; ++i)
            target.roiList.add(Roi(rectT<double>(i, i, 1, 1)));
        pasteSpecial(target, record, only({PasteSpecialChoices::kActiveRoi}));
        EXPECT_EQ(target.activeRoi, c.expected) << c.storedRois << " " << c.copiedActive << " " << c.targetRois;
    }
}

TEST_F(PasteSpecialTest, ChoiceWordsAreLittleEndianWordsInRecordOrder)
{
    PasteSpecialChoices c;
    c.setWord(PasteSpecialChoices::kCorrection, true);
    c.setWord(PasteSpecialChoices::kBackground, true);
    EXPECT_EQ(c.bytes[0], 1);
    EXPECT_EQ(c.bytes[56], 1);
    EXPECT_EQ(c.bytes[4], 0);
    EXPECT_TRUE(c.word(15));
    EXPECT_FALSE(c.word(16));
    EXPECT_EQ(PasteSpecialChoices::tagOfWord(PasteSpecialChoices::kWholeRecord), 9);
    EXPECT_EQ(PasteSpecialChoices::tagOfWord(PasteSpecialChoices::kCorrection), 100);
}

TEST_F(PasteSpecialTest, AShortStoredRecordIsFilledWithZeros)
{
    std::vector<uint8_t> full(bip::kSize, 0xAB);
    setCopiedImageParam(full.data(), full.size());
    const uint8_t part[3] = {1, 2, 3};
    setCopiedImageParam(part, sizeof part);
    EXPECT_TRUE(copiedImageSettings().hasParam);
    EXPECT_EQ(copiedImageSettings().param[2], 3);
    EXPECT_EQ(copiedImageSettings().param[3], 0);
    EXPECT_EQ(copiedImageSettings().param[bip::kSize - 1], 0);
}

TEST(PasteSpecialPlots, CompactDisplayValuesDecodeSignMantissaAndExponent)
{
    const struct {
        uint16_t stored;
        double value;
    } cases[] = {
        {0x0000, 0.0},
        {uint16_t(512 << 5 | 1), 5.0},                    // 0.5 x 10
        {uint16_t(512 << 5 | 0x10 | 2), 0.005},           // 0.5 / 100
        {uint16_t(0x8000 | 512 << 5 | 1), -5.0},
        {uint16_t(1023 << 5 | 15), 1023.0 / 1024 * 1e15},
        {uint16_t(256 << 5), 0.25},                       // exponent 0
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(seqCompactDisplayValue(c.stored), c.value) << std::hex << c.stored;
}

namespace {

void pastePut16(uint8_t* at, uint16_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}

void pastePutF32(uint8_t* at, float f)
{
    uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    for (int k = 0; k < 4; ++k)
        at[k] = uint8_t(u >> (8 * k));
}

// A step record of the extended union: two values in bytes 1, 3 and 5, 7 (low byte first).
void pastePutStep(uint8_t* step, uint16_t first, uint16_t second)
{
    step[1] = uint8_t(first);
    step[3] = uint8_t(first >> 8);
    step[5] = uint8_t(second);
    step[7] = uint8_t(second >> 8);
}

struct PlotCall {
    int32_t kind;
    double a, b;
    bool operator==(const PlotCall& o) const { return kind == o.kind && a == o.a && b == o.b; }
};

} // namespace

TEST(PasteSpecialPlots, PlotRangesAndWindowSizesReachThePlotsOfEachKind)
{
    ASSERT_TRUE(BioImageParamView::littleEndianFor(true)) << "the record is written for a little-endian host";
    SeqImageOffline source;
    uint8_t record[bip::kSize] = {};
    source.getParamRecord(record, true);
    uint8_t* seq = record + bip::seqparam;
    pastePutF32(seq + 314, 1.5f);
    pastePutF32(seq + 318, 9.5f);
    pastePutF32(seq + 322, 2.0f);
    pastePutF32(seq + 326, 3.0f);
    pastePutF32(seq + 330, 0.5f);
    pastePutF32(seq + 334, 4.0f);
    // raw1 frame: top 10, left 20, bottom 110, right 220.
    pastePut16(seq + 162, 10);
    pastePut16(seq + 164, 20);
    pastePut16(seq + 166, 110);
    pastePut16(seq + 168, 220);
    // raw3: frame left 5, top 6, right 105, bottom 56; range 5 .. 50. ratioF3F4: range -0.005 .. 0.
    pastePutStep(seq + 186, 5, 6);
    pastePutStep(seq + 194, 105, 56);
    pastePutStep(seq + 202, uint16_t(512 << 5 | 1), uint16_t(512 << 5 | 2));
    pastePutStep(seq + 298, uint16_t(0x8000 | 512 << 5 | 0x10 | 2), 0);
    seq[186] = 0x77;   // a colour byte between the step bytes, never read as a plot value

    std::vector<PlotCall> ranges, sizes;
    pastePlotHooks().setRange = [&](SeqImageOnDisk&, int32_t kind, double bottom, double top) {
        ranges.push_back({kind, bottom, top});
    };
    pastePlotHooks().setSize = [&](SeqImageOnDisk&, int32_t kind, double w, double h) { sizes.push_back({kind, w, h}); };

    SeqImageOffline untouched;
    pasteSpecial(untouched, record, only({PasteSpecialChoices::kTimeRange}));
    EXPECT_TRUE(ranges.empty());
    EXPECT_TRUE(sizes.empty());

    SeqImageOffline target;
    EXPECT_EQ(pasteSpecial(target, record, only({PasteSpecialChoices::kPlotRanges, PasteSpecialChoices::kPlotSizes})), 0);
    const std::vector<PlotCall> expectRanges = {
        {1001, 1.5, 9.5}, {1002, 2, 3},   {1005, 0.5, 4}, {1006, 0.5, 4}, {1003, 5, 50},
        {1004, 0, 0},     {1006, 0, 0},   {1007, 0, 0},   {1009, -0.005, 0}};
    EXPECT_EQ(ranges, expectRanges);
    ASSERT_EQ(sizes.size(), 8u) << "raw1, raw2, ratio, then raw3, raw4, ratioF2, ratioF3, ratioF3F4; never ratioF4";
    EXPECT_EQ(sizes[0], (PlotCall{1001, 200, 100}));
    EXPECT_EQ(sizes[3], (PlotCall{1003, 100, 50}));
    for (const PlotCall& c : sizes)
        EXPECT_NE(c.kind, 1008);
    pastePlotHooks() = PastePlotHooks();
}

// Preference records 2208 (the record Copy keeps) and 2209 (the choices), as stored and read back.
TEST(PasteSpecialRecords, StoredChoiceWordsAreOnWhenNotZeroAndTheRestIsCarried)
{
    struct Word {
        uint32_t stored;
        bool on;
    };
    const Word words[] = {{0, false}, {1, true}, {2, true}, {0x100, true}, {0x80000000u, true}, {0xFFFFFFFFu, true}};
    std::vector<uint8_t> record(PasteSpecialChoices::kSize);
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = uint8_t(i * 7 + 1);
    for (size_t k = 0; k < PasteSpecialChoices::kWords; ++k) {
        const uint32_t v = words[k % std::size(words)].stored;
        for (size_t b = 0; b < 4; ++b)
            record[4 * k + b] = uint8_t(v >> (8 * b));
    }
    PasteSpecialChoices c;
    readPasteSpecialChoicesRecord(&c, record.data(), record.size());
    for (int k = 1; k <= PasteSpecialChoices::kWords; ++k)
        EXPECT_EQ(c.word(k), words[size_t(k - 1) % std::size(words)].on) << k;
    EXPECT_EQ(writePasteSpecialChoicesRecord(c), record);   // the 104 bytes after the words too

    // A longer record is cut; a shorter one leaves nothing of the choices before it.
    std::vector<uint8_t> longer = record;
    longer.resize(PasteSpecialChoices::kSize + 9, 0xEE);
    PasteSpecialChoices fromLonger;
    readPasteSpecialChoicesRecord(&fromLonger, longer.data(), longer.size());
    EXPECT_EQ(writePasteSpecialChoicesRecord(fromLonger), record);

    const uint8_t shortRecord[5] = {0, 0, 0, 0, 9};   // word 1 off, word 2 on from its low byte
    readPasteSpecialChoicesRecord(&c, shortRecord, sizeof shortRecord);
    EXPECT_FALSE(c.word(PasteSpecialChoices::kBackground));
    EXPECT_TRUE(c.word(PasteSpecialChoices::kRatio));
    for (int k = PasteSpecialChoices::kActiveRoi; k <= PasteSpecialChoices::kWords; ++k)
        EXPECT_FALSE(c.word(k)) << k;
    const std::vector<uint8_t> written = writePasteSpecialChoicesRecord(c);
    ASSERT_EQ(written.size(), PasteSpecialChoices::kSize);
    EXPECT_TRUE(std::all_of(written.begin() + 5, written.end(), [](uint8_t b) { return b == 0; }));

    readPasteSpecialChoicesRecord(&c, nullptr, PasteSpecialChoices::kSize);
    EXPECT_EQ(writePasteSpecialChoicesRecord(c), std::vector<uint8_t>(PasteSpecialChoices::kSize, 0));
}

TEST(PasteSpecialRecords, TheKeptParameterRecordIsTakenWholeCutOrFilledUp)
{
    std::vector<uint8_t> record(bip::kSize + 4);
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = uint8_t(i % 251 + 1);
    struct Case {
        const char* what;
        const uint8_t* bytes;
        size_t length;
        size_t kept;   // bytes of `record` the kept record starts with; zeros follow
    };
    const Case cases[] = {
        {"whole", record.data(), bip::kSize, bip::kSize},
        {"longer", record.data(), record.size(), bip::kSize},
        {"short", record.data(), 100, 100},
        {"empty", record.data(), 0, 0},
        {"none", nullptr, bip::kSize, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CopiedImageSettings kept;
        std::fill(std::begin(kept.param), std::end(kept.param), uint8_t(0xCC));
        readCopiedImageParamRecord(&kept, c.bytes, c.length);
        EXPECT_TRUE(kept.hasParam);
        const std::vector<uint8_t> written = writeCopiedImageParamRecord(kept);
        ASSERT_EQ(written.size(), bip::kSize);
        std::vector<uint8_t> expected(record.begin(), record.begin() + std::ptrdiff_t(c.kept));
        expected.resize(bip::kSize, 0);
        EXPECT_EQ(written, expected);
    }
}
