// Paste special: the chosen parts of a copied image's settings applied to another sequence.
#include <gtest/gtest.h>

#include "BioImageParam.h"
#include "SeqImageOffline.h"
#include "SeqImagePasteSpecial.h"

#include <cstring>
#include <functional>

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
    EXPECT_EQ(target.pixelSizeUm, 1.0f);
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
             return t.roiColors.size() == 20 && t.roiColors[0] == RGBColor{0x1200, 0x3400, 0x5600} &&
                    t.roiColors[1] == RGBColor{0, 0, 0};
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
