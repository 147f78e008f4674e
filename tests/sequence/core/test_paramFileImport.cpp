// Parameter-file import: untitled entries dropped, the tick states of the tree, the depth-first
// application of ticked entries with their choices remembered, and the ROI import's choice of
// shape and colour entries.
#include <gtest/gtest.h>

#include "sequence/core/SeqParamFileImport.h"
#include "sequence/core/BioImageParam.h"
#include "core/pref.h"

#include <QStringList>

namespace {

SeqParam pfEntry(const QString& name, uint32_t tag)
{
    SeqParam p;
    p.name = name;
    p.tag = tag;
    p.id = int16_t(tag);
    return p;
}

// display (tag 3) with children "lut" and "range"; "" (untitled, tag 4); "ROI color" (tag 9).
ExternalPrefFile pfTree()
{
    ExternalPrefFile f;
    f.params.push_back(pfEntry("display", 3));
    f.params.push_back(pfEntry("", 4));
    f.params.push_back(pfEntry("ROI color", 9));
    f.params[0].addChild(pfEntry("lut", 30));
    f.params[0].addChild(pfEntry("range", 31));
    return f;
}

QStringList pfNames(const std::vector<const SeqParam*>& v)
{
    QStringList s;
    for (const SeqParam* p : v)
        s << p->name;
    return s;
}

} // namespace

TEST(ParamFileImport, untitledTopLevelEntriesAreDropped)
{
    ExternalPrefFile f = pfTree();
    seqParamPruneUntitled(&f);
    ASSERT_EQ(f.params.size(), size_t(2));
    EXPECT_EQ(f.params[0].name, "display");
    EXPECT_EQ(f.params[1].name, "ROI color");
    ExternalPrefFile blank;
    blank.params.push_back(pfEntry("", 1));
    blank.params.push_back(pfEntry("", 2));
    seqParamPruneUntitled(&blank);
    EXPECT_TRUE(blank.params.empty());
    EXPECT_EQ(seqParamApplyChosen(&blank, [](const SeqParam&) { return statusT(0); }), 0);
}

TEST(ParamFileImport, tickingAParentDisablesItsChildrenAndAppliesItWhole)
{
    ExternalPrefFile f = pfTree();
    seqParamPruneUntitled(&f);
    SeqParam& display = f.params[0];
    SeqParam& lut = display.children[0];
    seqParamSetChosen(&lut, true);
    EXPECT_EQ(seqParamDisplayState(display), -1);  // some children ticked: mixed
    EXPECT_EQ(seqParamDisplayState(lut), 1);
    EXPECT_TRUE(seqParamBoxEnabled(lut));
    std::vector<const SeqParam*> applied;
    const auto record = [&](const SeqParam& e) {
        applied.push_back(&e);
        return statusT(0);
    };
    EXPECT_EQ(seqParamApplyChosen(&f, record), 1);
    EXPECT_EQ(pfNames(applied), QStringList{"lut"});

    seqParamSetChosen(&display, true);
    EXPECT_EQ(seqParamDisplayState(display), 1);
    EXPECT_FALSE(seqParamBoxEnabled(lut));
    EXPECT_FALSE(seqParamBoxEnabled(display.children[1]));
    applied.clear();
    EXPECT_EQ(seqParamApplyChosen(&f, record), 1);
    EXPECT_EQ(pfNames(applied), QStringList{"display"});

    seqParamSetChosen(&display, false);
    EXPECT_TRUE(seqParamBoxEnabled(lut));
    seqParamSetChosen(&lut, false);
    EXPECT_EQ(seqParamDisplayState(display), 0);
}

TEST(ParamFileImport, choicesAreRememberedPerKeyPath)
{
    ExternalPrefFile f = pfTree();
    seqParamPruneUntitled(&f);
    seqParamSetChosen(&f.params[0].children[1], true);
    seqParamSetChosen(&f.params[1], true);
    int failing = 0;
    // An entry that fails to apply is skipped; the rest are applied.
    EXPECT_EQ(seqParamApplyChosen(&f,
                                  [&](const SeqParam& e) {
                                      if (e.name == "range") {
                                          ++failing;
                                          return statusT(256);
                                      }
                                      return statusT(0);
                                  }),
              1);
    EXPECT_EQ(failing, 1);
    EXPECT_TRUE(Pref(ExternalPrefFile::enabledKey(f.params[0].children[1])).getBool(false));
    EXPECT_FALSE(Pref(ExternalPrefFile::enabledKey(f.params[0].children[0])).getBool(true));
    EXPECT_FALSE(Pref(ExternalPrefFile::enabledKey(f.params[0])).getBool(true));
    EXPECT_TRUE(Pref(ExternalPrefFile::enabledKey(f.params[1])).getBool(false));
    for (const SeqParam* p : {&f.params[0], &f.params[0].children[0], &f.params[0].children[1], &f.params[1]})
        Pref(ExternalPrefFile::enabledKey(*p)).setValue(QVariant());
}

TEST(ParamFileImport, roiImportChoosesShapeAndColourSources)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> tags;
        int64_t fileFrames;
        QStringList childKeys;
        QStringList want;
    };
    const Case cases[] = {
        {"per-frame shapes for the same frame count", {1, 8, 25, 9}, 10, {}, {"8", "9"}},
        {"per-frame shapes for another frame count fall back", {1, 8, 25, 9}, 4, {}, {"25", "9"}},
        {"no archived shapes: the uniform shape", {1, 8, 7}, 4, {}, {"7"}},
        {"per-frame shapes without the parameter entry", {8, 7}, 10, {}, {"7"}},
        {"old file: shape and colour inside the parameters", {1}, 10, {"ROIshape", "ROIcolor"},
         {"ROIshape", "ROIcolor"}},
        {"colour missing only", {1, 25}, 10, {"ROIshapes", "ROIcolor"}, {"25", "ROIcolor"}},
    };
    for (const Case& c : cases) {
        ExternalPrefFile f;
        for (uint32_t t : c.tags)
            f.params.push_back(pfEntry(QString::number(t), t));
        for (const QString& k : c.childKeys)
            f.params[0].addChild(pfEntry(k, 0));
        QStringList applied;
        const int n = seqParamImportRois(
            f, 10, [&](const SeqParam&) { return c.fileFrames; },
            [&](const SeqParam& e) {
                applied << e.name;
                return statusT(0);
            });
        EXPECT_EQ(applied, c.want) << c.what;
        EXPECT_EQ(n, int(c.want.size())) << c.what;
    }
}

TEST(ParamFileImport, roiImportFallsBackWhenAnEntryFailsToApply)
{
    ExternalPrefFile f;
    f.params.push_back(pfEntry("25", 25));
    f.params.push_back(pfEntry("7", 7));
    QStringList applied;
    seqParamImportRois(f, 3, nullptr, [&](const SeqParam& e) {
        applied << e.name;
        return e.tag == 25 ? statusT(256) : statusT(0);
    });
    EXPECT_EQ(applied, (QStringList{"25", "7"}));
}

// Regression: the ROI import from a parameter file never took the file's per-frame rectangles
// (entry 8), as nothing read the frame count of its image-parameter entry; that count, in the
// entry's own byte order, decides whether they fit the image.
TEST(ParamFileImport, RegressionPerFrameRectanglesFollowTheFrameCountOfTheParameterRecord)
{
    for (const bool little : {true, false}) {
        SeqParam params = pfEntry(QStringLiteral("1"), 1);
        params.littleEndian = little;
        std::vector<uint8_t> record(bip::kSize, 0);
        BioImageParamView(record.data(), little).setS32(bip::frameN, 10);
        params.blocks.push_back({record, 0});
        EXPECT_EQ(seqParamRecordFrameCount(params), 10) << little;
        for (const int64_t frames : {int64_t(10), int64_t(4)}) {
            ExternalPrefFile f;
            f.params.push_back(params);
            f.params.push_back(pfEntry(QStringLiteral("8"), 8));
            f.params.push_back(pfEntry(QStringLiteral("7"), 7));
            QStringList applied;
            seqParamImportRois(f, frames, seqParamRecordFrameCount, [&](const SeqParam& e) {
                applied << e.name;
                return statusT(0);
            });
            EXPECT_EQ(applied, frames == 10 ? QStringList{"8"} : QStringList{"7"}) << little << " " << frames;
        }
    }
    SeqParam shortRecord = pfEntry(QStringLiteral("1"), 1);
    shortRecord.blocks.push_back({std::vector<uint8_t>(100, 0), 0});
    EXPECT_EQ(seqParamRecordFrameCount(shortRecord), -1);
}
