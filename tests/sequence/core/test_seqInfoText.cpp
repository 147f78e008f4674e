// The sequence's items of the information text: the ROI header with its note on ignored pixels,
// per ROI its number, rectangle and means at the current frame, the separators, and the text
// ending after the header while plot updates are halted.

#include "sequence/core/SeqImageOnDisk.h"
#include "image/core/memoOut.h"
#include "sequence/core/SeqInfoRichText.h"

#include <gtest/gtest.h>

namespace {

struct InfoTextImage : SeqImageOnDisk {
    InfoTextImage(int64_t channels = 1)
    {
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 1, 32, 24, channels, 1, 1, nullptr, nullptr, 0), 0);
        setDataLoaded(true);
    }
};

// The means the measurements would give: 10 x (ROI + 1) + channel.
struct MeanHook {
    decltype(SeqImage::Hooks::roiMeanOfFrameCore) saved = SeqImage::hooks().roiMeanOfFrameCore;
    MeanHook()
    {
        SeqImage::hooks().roiMeanOfFrameCore = [](SeqImage*, int64_t, int32_t roi, int32_t channel, const void*, int) {
            return float(10 * (roi + 1) + channel) + 0.125f;
        };
    }
    ~MeanHook() { SeqImage::hooks().roiMeanOfFrameCore = saved; }
};

QString sequenceTail(InfoTextImage& img, const MemoOutOption& o)
{
    const QString whole = img.infoText(&o);
    const QString base = img.BioImage::infoText(&o);
    EXPECT_TRUE(whole.startsWith(base));
    return whole.mid(base.size());
}

}  // namespace

TEST(SeqInfoText, RoiNumbersRectanglesAndMeansFollowTheOptions)
{
    MeanHook means;
    InfoTextImage img(2);
    const rectT<double> a(2, 3, 10, 6), b(20, 4, -5, 8);
    ASSERT_EQ(roiSetAddRect(&img, &a, -1), 0);
    ASSERT_EQ(roiSetAddRect(&img, &b, -1), 0);
    MemoOutOption o;
    EXPECT_EQ(sequenceTail(img, o), QStringLiteral(", ROI, 1:(2 3 12 9), 10.1, 11.1, 2:(15 4 20 12), 20.1, 21.1"));
    o.roiMeanF2 = 0;
    o.roiNumbers = 0;
    o.delimiter = 2;
    EXPECT_EQ(sequenceTail(img, o), QStringLiteral("\tROI\t(2 3 12 9)\t10.1\t(15 4 20 12)\t20.1"));
    // Neither rectangles nor first-channel means: no header; numbers alone still come.
    o.roiRects = 0;
    o.roiMeanF1 = 0;
    o.roiNumbers = 1;
    EXPECT_EQ(sequenceTail(img, o), QStringLiteral("\t1:\t2:"));
    // Halted plot updates end the text after the header.
    o = MemoOutOption();
    img.haltPlotUpdate = true;
    EXPECT_EQ(sequenceTail(img, o), QStringLiteral(", ROI"));
}

TEST(SeqInfoText, IgnoredPixelNoteNamesEachRule)
{
    InfoTextImage img;
    const rectT<double> a(1, 1, 4, 4);
    ASSERT_EQ(roiSetAddRect(&img, &a, -1), 0);
    img.haltPlotUpdate = true;
    const struct {
        bool autoMask, cutoff, masked;
        const char* note;
    } cases[] = {
        {false, false, false, ""},
        {true, false, false, "(ignored pixels under thres)"},
        {false, true, false, "(ignored pixels under thres(f1))"},
        {false, false, true, "(ignored pixels masked)"},
        {true, true, true, "(ignored pixels under thres/under thres(f1)/masked)"},
        {false, true, true, "(ignored pixels under thres(f1)/masked)"},
    };
    for (const auto& c : cases) {
        img.ratio.autoMask = c.autoMask;
        img.ratio.cutoffDimmPixel = c.cutoff;
        img.ignoreMaskedPixels = c.masked;
        EXPECT_EQ(sequenceTail(img, MemoOutOption()), QStringLiteral(", ROI") + QString::fromLatin1(c.note)) << c.note;
    }
    // Without any ROI nothing is added.
    InfoTextImage bare;
    EXPECT_EQ(sequenceTail(bare, MemoOutOption()), QString());
}

TEST(SeqInfoText, RichTextGivesEachRoiNumberItsRoiColour)
{
    // The ROI numbers were written plainly, without their ROI colours.
    InfoTextImage img;
    const rectT<double> a(2, 3, 10, 6), b(20, 4, -5, 8), c(1, 1, 4, 4);
    ASSERT_EQ(roiSetAddRect(&img, &a, -1), 0);
    ASSERT_EQ(roiSetAddRect(&img, &b, -1), 0);
    ASSERT_EQ(roiSetAddRect(&img, &c, -1), 0);
    img.roiColors = {RGBColor{0, 65535, 0}, RGBColor{0x1200, 0x3400, 0xab00}};   // no entry for ROI 3
    MemoOutOption o;
    o.roiRects = 0;
    o.roiMeanF1 = 0;
    o.delimiter = 2;
    const QString plain = img.infoText(&o);
    const QString base = img.BioImage::infoText(&o).toHtmlEscaped();
    const QString rich = seqInfoRichText(img, &o);
    const QString tail = QStringLiteral(
        "\t<span style=\"color:#00ff00\">1:</span>"
        "\t<span style=\"color:#1234ab\">2:</span>"
        "\t<span style=\"color:#f00000\">3:</span></span>");
    EXPECT_EQ(rich, QStringLiteral("<span style=\"white-space:pre-wrap\">") + base + tail);
    // The plain text stays as it was, and without ROI numbers nothing is coloured.
    EXPECT_EQ(img.infoText(&o), plain);
    o.roiNumbers = 0;
    o.roiRects = 1;
    EXPECT_FALSE(seqInfoRichText(img, &o).contains(QStringLiteral("color:")));
}

// While the tomography window shows a section, its line comes before the ROI items, in
// unbinned pixels truncated toward zero; a window without a line object gives zeros, and no
// open window gives no item.
TEST(SeqInfoText, TheTomographyLineStandsBeforeTheRois)
{
    auto saved = SeqImage::hooks().tomographyLine;
    MeanHook means;
    InfoTextImage img;
    const rectT<double> a(2, 3, 10, 6);
    ASSERT_EQ(roiSetAddRect(&img, &a, -1), 0);
    MemoOutOption o;
    o.roiMeanF1 = 0;
    o.roiMeanF2 = 0;
    o.roiNumbers = 0;
    struct Case {
        bool open;
        vec2<vec2<double>> line;
        const char* tail;
    } cases[] = {
        {true, {{10.9, 20.2}, {-3.7, 41.0}}, ", tomography(10 20)-(-3 41)), ROI, (2 3 12 9)"},
        {true, {}, ", tomography(0 0)-(0 0)), ROI, (2 3 12 9)"},
        {false, {{10, 20}, {30, 40}}, ", ROI, (2 3 12 9)"},
    };
    for (const Case& c : cases) {
        SeqImage::hooks().tomographyLine = [&](SeqImage* image, vec2<vec2<double>>* line) {
            EXPECT_EQ(image, static_cast<SeqImage*>(&img));
            *line = c.line;
            return c.open;
        };
        EXPECT_EQ(sequenceTail(img, o), QString::fromLatin1(c.tail));
    }
    SeqImage::hooks().tomographyLine = saved;
}
