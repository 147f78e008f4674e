// The picture options: the exclusive choices, the channel pair that never ends both off, which
// controls the image allows, the "simply as in window" switch, Cancel giving back the record, and
// the record's round trip through the preference file.
#include <gtest/gtest.h>

#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImagePictureOptions.h"
#include "image/core/ImageLinkRecord.h"
#include "core/pref.h"

#include <cstdint>
#include <memory>

namespace {

SeqPictureImageFacts pictFacts()
{
    SeqPictureImageFacts f;
    f.hasImage = true;
    f.isSequence = true;
    f.hasRois = true;
    f.binnedFramePixels = 100;
    f.displayMode = 0;
    f.channelsShown = 2;
    return f;
}

struct PictOptionsTest : ::testing::Test {
    void SetUp() override { Pref(kSeqPictureSimplyAsInWindowKey).setValue(false); }
    void TearDown() override { Pref(kSeqPictureSimplyAsInWindowKey).setValue(QVariant()); }
};

} // namespace

TEST_F(PictOptionsTest, defaultRecordSetsBytesZeroThreeFiveSix)
{
    const SeqPictureOptions r = seqPictureOptionsDefault();
    for (size_t i = 0; i < r.size(); ++i)
        EXPECT_EQ(r[i], (i == 0 || i == 3 || i == 5 || i == 6) ? 1 : 0) << i;
}

TEST_F(PictOptionsTest, exclusiveChoicesClearTheOthers)
{
    SeqPictureOptions r = seqPictureOptionsDefault();
    SeqPictureOptionsDialog d(&r, pictFacts());
    d.click(17, true);  // byte 2 set: 0 and 1 cleared by the normalisation
    EXPECT_EQ(r[2], 1);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0);
    d.click(6, true);   // byte 1 set: byte 2 cleared
    EXPECT_EQ(r[1], 1);
    EXPECT_EQ(r[2], 0);
    EXPECT_EQ(r[0], 0);
    d.click(5, true);   // byte 0 set: both others cleared
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], 0);
}

TEST_F(PictOptionsTest, hundredPercentZoomGreysAndClearsTheThirdChoice)
{
    SeqPictureOptions r{};
    r[2] = 1;
    SeqPictureOptionsDialog d(&r, pictFacts());
    EXPECT_TRUE(d.controlEnabled(17));
    d.click(8, true);  // byte 4 toggles on
    EXPECT_EQ(r[4], 1);
    EXPECT_EQ(r[2], 0);
    EXPECT_FALSE(d.controlEnabled(17));
    d.click(8, true);
    EXPECT_EQ(r[4], 0);
    EXPECT_TRUE(d.controlEnabled(17));
}

TEST_F(PictOptionsTest, channelPairNeverEndsBothOff)
{
    struct Case {
        uint8_t b5, b6;
        int32_t tag;
        uint8_t want5, want6;
    } cases[] = {
        {1, 0, 9, 0, 1},   // switching 5 off with 6 off turns 6 on
        {1, 1, 9, 0, 1},
        {0, 1, 9, 1, 1},
        {0, 1, 11, 1, 0},  // switching 6 off turns 5 on
        {1, 1, 11, 1, 0},
        {1, 0, 11, 1, 1},
    };
    for (const Case& c : cases) {
        SeqPictureOptions r{};
        r[5] = c.b5;
        r[6] = c.b6;
        SeqPictureOptionsDialog d(&r, pictFacts());
        d.click(c.tag, false);
        EXPECT_EQ(r[5], c.want5) << int(c.b5) << int(c.b6) << " tag " << c.tag;
        EXPECT_EQ(r[6], c.want6) << int(c.b5) << int(c.b6) << " tag " << c.tag;
        EXPECT_TRUE(r[5] || r[6]);
    }
}

TEST_F(PictOptionsTest, eachToggleTagFlipsItsOwnByteOnly)
{
    const struct {
        int32_t tag;
        int byte;
    } cases[] = {{3, 17}, {7, 3}, {13, 8}, {14, 9}, {21, 10}, {25, 11}, {15, 12},
                 {16, 13}, {22, 14}, {26, 15}, {27, 16}, {23, 18}, {24, 7}, {20, 19}};
    for (const auto& c : cases) {
        SeqPictureOptions r = seqPictureOptionsDefault();
        const SeqPictureOptions before = r;
        SeqPictureOptionsDialog d(&r, pictFacts());
        d.click(c.tag, true);
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(r[size_t(i)], i == c.byte ? uint8_t(!before[size_t(i)]) : before[size_t(i)])
                << "tag " << c.tag << " byte " << i;
    }
}

TEST_F(PictOptionsTest, largeFramesGreyTheFirstChoiceAboveSixteenMillionPixels)
{
    SeqPictureOptions r = seqPictureOptionsDefault();
    SeqPictureImageFacts f = pictFacts();
    f.binnedFramePixels = 4000 * 4000;
    EXPECT_TRUE(SeqPictureOptionsDialog(&r, f).controlEnabled(5));
    f.binnedFramePixels = int64_t(4001) * 4000;
    EXPECT_FALSE(SeqPictureOptionsDialog(&r, f).controlEnabled(5));
}

TEST_F(PictOptionsTest, roiControlGreyedWithoutRoisKeepsItsByte)
{
    SeqPictureOptions r = seqPictureOptionsDefault();
    SeqPictureImageFacts f = pictFacts();
    f.hasRois = false;
    SeqPictureOptionsDialog d(&r, f);
    EXPECT_FALSE(d.controlEnabled(7));
    EXPECT_TRUE(d.controlState(7));
    EXPECT_EQ(r[3], 1);
}

TEST_F(PictOptionsTest, plotAvailabilityFollowsByteSeven)
{
    SeqPictureOptions r{};
    r[0] = r[5] = 1;
    SeqPictureImageFacts f = pictFacts();
    f.plotHasData[0] = true;        // raw1 has data, window closed
    f.plotWindowVisible[4] = true;  // ratio window shown, no data
    SeqPictureOptionsDialog d(&r, f);
    EXPECT_FALSE(d.controlEnabled(13));
    EXPECT_TRUE(d.controlEnabled(15));
    d.click(24, true);  // byte 7: judged by the data
    EXPECT_TRUE(d.controlEnabled(13));
    EXPECT_FALSE(d.controlEnabled(15));
    // A plain image offers every plot item.
    SeqPictureImageFacts plain = f;
    plain.isSequence = false;
    SeqPictureOptionsDialog p(&r, plain);
    for (int32_t tag : SeqPictureOptionsDialog::kPlotTags)
        EXPECT_TRUE(p.controlEnabled(tag)) << tag;
}

TEST_F(PictOptionsTest, channelPairEnabledOnlyWithTwoPlanesOutsideMerge)
{
    const struct {
        bool hasImage;
        int32_t mode;
        int64_t planes;
        bool enabled;
    } cases[] = {{false, 0, 1, true}, {true, 0, 2, true}, {true, 0, 1, false}, {true, 5, 3, false}, {true, 8, 3, true}};
    for (const auto& c : cases) {
        SeqPictureOptions r = seqPictureOptionsDefault();
        SeqPictureImageFacts f = pictFacts();
        f.hasImage = c.hasImage;
        f.displayMode = c.mode;
        f.channelsShown = c.planes;
        SeqPictureOptionsDialog d(&r, f);
        EXPECT_EQ(d.controlEnabled(9), c.enabled) << c.mode << " " << c.planes;
        EXPECT_EQ(d.controlEnabled(11), c.enabled) << c.mode << " " << c.planes;
    }
}

TEST_F(PictOptionsTest, simplyAsInWindowGreysAllAndLeavesBytesUnnormalised)
{
    Pref(kSeqPictureSimplyAsInWindowKey).setValue(true);
    SeqPictureOptions r{};
    r[0] = r[1] = r[2] = r[4] = 1;  // not a valid choice: left alone
    SeqPictureOptionsDialog d(&r, pictFacts());
    EXPECT_FALSE(d.boxEnabled());
    EXPECT_FALSE(d.controlEnabled(5));
    EXPECT_FALSE(d.controlEnabled(13));
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 1);
    EXPECT_EQ(r[2], 1);
    Pref(kSeqPictureSimplyAsInWindowKey).setValue(false);
    d.refresh();
    EXPECT_TRUE(d.boxEnabled());
    EXPECT_EQ(r[2], 0);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 1);
}

TEST_F(PictOptionsTest, missingSimplyAsInWindowIsStoredAsNo)
{
    Pref(kSeqPictureSimplyAsInWindowKey).setValue(QVariant());
    SeqPictureOptions r = seqPictureOptionsDefault();
    SeqPictureOptionsDialog d(&r, pictFacts());
    EXPECT_TRUE(d.boxEnabled());
    EXPECT_TRUE(Pref(kSeqPictureSimplyAsInWindowKey).value().isValid());
}

TEST_F(PictOptionsTest, cancelAfterSeveralChangesGivesBackTheRecordExactly)
{
    SeqPictureOptions r = seqPictureOptionsDefault();
    r[12] = 1;
    const SeqPictureOptions before = r;
    SeqPictureOptionsDialog d(&r, pictFacts());
    d.click(17, true);
    d.click(9, false);
    d.click(13, true);
    d.click(8, true);
    d.click(20, true);
    EXPECT_NE(r, before);
    EXPECT_EQ(d.cancel(), 257);
    EXPECT_EQ(r, before);
}

TEST_F(PictOptionsTest, okKeepsTheChangedRecord)
{
    SeqPictureOptions r = seqPictureOptionsDefault();
    SeqPictureOptionsDialog d(&r, pictFacts());
    d.click(13, true);
    EXPECT_EQ(d.ok(), 0);
    EXPECT_EQ(r[8], 1);
}

TEST_F(PictOptionsTest, recordRoundTripsThroughThePreferenceFile)
{
    SeqPictureOptions& g = seqPictureOptions();
    const SeqPictureOptions keep = g;
    g = seqPictureOptionsDefault();
    g[19] = 1;
    g[0] = 0;
    const SeqPictureOptions want = g;
    saveSeqPictureOptions();
    g = seqPictureOptionsDefault();
    loadSeqPictureOptions();
    EXPECT_EQ(g, want);
    // A malformed stored value leaves the record alone.
    Pref("SeqImage_PictOption").setValue(QString("01x"));
    loadSeqPictureOptions();
    EXPECT_EQ(g, want);
    Pref("SeqImage_PictOption").setValue(QVariant());
    g = keep;
}

TEST_F(PictOptionsTest, factsOfASequenceImage)
{
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(2, 2), 2, 6, 4, 2, 1, 1, nullptr, nullptr, 0), 0);
    const SeqPictureImageFacts f = seqPictureImageFacts(&img);
    EXPECT_TRUE(f.hasImage);
    EXPECT_TRUE(f.isSequence);
    EXPECT_FALSE(f.hasRois);
    EXPECT_EQ(f.binnedFramePixels, 6 * 4);
    EXPECT_FALSE(seqPictureImageFacts(nullptr).hasImage);
}

namespace {

// A plot entry whose window is open and shown as the test says.
struct PictPlotEntry : SeqImagePlotEntry {
    PictPlotEntry(int32_t kind, bool open, bool shown) : SeqImagePlotEntry(kind), open_(open), shown_(shown) {}
    bool hasData() const override { return true; }
    bool isOpen() const override { return open_; }
    bool isVisible() const override { return shown_; }
    int64_t firstFrameAtOrAfter(float) const override { return 0; }
    int64_t lastFrameAtOrBefore(float) const override { return 0; }
    bool open_, shown_;
};

} // namespace

// With the plots judged by their windows, each plot item follows its own window: raw1's shows,
// raw2's is open but hidden, the ratio plot's is closed, even once the image has shown plots.
TEST_F(PictOptionsTest, RegressionPlotItemsFollowTheirOwnWindows)
{
    const auto kept = SeqImage::hooks().makePlot;
    SeqImage::hooks().makePlot = [](SeqImage*, int32_t kind) -> std::unique_ptr<SeqImagePlotEntry> {
        if (kind < 1001 || kind > 1009)
            return nullptr;
        return std::make_unique<PictPlotEntry>(kind, kind == 1001 || kind == 1002, kind == 1001);
    };
    {
        SeqImageOffline img(1);
        ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 6, 4, 2, 1, 1, nullptr, nullptr, 0), 0);
        img.plotsShown = true;
        const SeqPictureImageFacts f = seqPictureImageFacts(&img);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(f.plotWindowVisible[i], i == 0) << "plot " << i;
        SeqPictureOptions r = seqPictureOptionsDefault();
        SeqPictureOptionsDialog d(&r, f);
        EXPECT_TRUE(d.controlEnabled(13));   // raw1
        EXPECT_FALSE(d.controlEnabled(14));  // raw2, hidden
        EXPECT_FALSE(d.controlEnabled(15));  // ratio, closed
    }
    SeqImage::hooks().makePlot = kept;
}

// The linked-window item is offered only while the image follows another window; the image it
// follows is not linked to anything itself.
TEST_F(PictOptionsTest, RegressionLinkedWindowItemOfferedWhileTheImageIsLinked)
{
    SeqImageOffline a(1), b(1);
    ASSERT_EQ(a.setupNewImage(vec2<int>(1, 1), 2, 6, 4, 1, 1, 1, nullptr, nullptr, 0), 0);
    ASSERT_EQ(b.setupNewImage(vec2<int>(1, 1), 2, 6, 4, 1, 1, 1, nullptr, nullptr, 0), 0);
    SeqPictureOptions r = seqPictureOptionsDefault();
    EXPECT_FALSE(seqPictureImageFacts(&a).state18);
    EXPECT_FALSE(SeqPictureOptionsDialog(&r, seqPictureImageFacts(&a)).controlEnabled(23));
    linkRecords(&a.seqLink, &b.seqLink);
    EXPECT_TRUE(seqPictureImageFacts(&a).state18);
    EXPECT_TRUE(SeqPictureOptionsDialog(&r, seqPictureImageFacts(&a)).controlEnabled(23));
    EXPECT_FALSE(seqPictureImageFacts(&b).state18);
    unlinkRecords(&a.seqLink, &b.seqLink);
    EXPECT_FALSE(seqPictureImageFacts(&a).state18);
}
