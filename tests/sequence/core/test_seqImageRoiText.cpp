// The ROI set's text exchange through the program's pasteboard: the copy, the format dialog's
// preset and per-frame offer, the remembered format, and refusals that leave the ROIs alone.
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageRoiText.h"
#include "core/qvStatus.h"

#include <gtest/gtest.h>

namespace {

bool rtRect(const rectT<int>& r, int x, int y, int w, int h)
{
    return r.o == vec2<int>(x, y) && r.s == vec2<int>(w, h);
}

struct TextImage {
    SeqImageOffline img{1};
    QString board;
    struct Asked {
        int preset;
        bool offered;
    };
    std::vector<Asked> asked;
    int answerFormat = 1;
    bool answerPerFrame = false;
    bool answerOk = true;
    explicit TextImage(int frames)
    {
        EXPECT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 100, 80, 1, frames, 1, nullptr, nullptr, 0), 0);
        RoiTextPasteboard& b = roiTextPasteboard();
        b.setString = [this](const QString& t) { board = t; };
        b.string = [this] { return board; };
        b.chooseFormat = [this](int* format, bool* perFrame, bool offered) {
            asked.push_back({*format, offered});
            *format = answerFormat;
            *perFrame = answerPerFrame;
            return answerOk;
        };
        roiTextImportFormat() = 1;
    }
    ~TextImage()
    {
        roiTextPasteboard() = RoiTextPasteboard();
        roiTextImportFormat() = 1;
    }
};

} // namespace

TEST(SeqImageRoiText, PerFrameBoxNeedsTwoRecordsPerFrame)
{
    const struct {
        int64_t records, frames;
        bool offered;
    } cases[] = {{2, 1, false}, {4, 2, true}, {3, 2, false}, {6, 3, true}, {100, 1, false}, {0, 0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(roiTextPerFrameEnabled(c.records, c.frames), c.offered) << c.records << " " << c.frames;
}

TEST(SeqImageRoiText, CopyThenPasteRoundTripsAndTheFormatIsRemembered)
{
    TextImage t(1);
    t.img.roiList.add(Roi(rectT<double>(10, 20, 30, 40)));
    t.img.roiList.add(Roi(rectT<double>(5.7, 6.2, -3.9, 8.8)));
    roiSetCopyAsText(&t.img);
    EXPECT_EQ(t.board, QStringLiteral("10\t20\t30\t40\n2\t6\t3\t8\n"));

    // Format 2 chosen: 10 10 50 60 is a ROI at (10, 10) of 40 × 50; the per-frame box was not
    // offered for a one-frame image, so a box left on does not count.
    t.board = QStringLiteral("10 10 50 60");
    t.answerFormat = 2;
    t.answerPerFrame = true;
    ASSERT_EQ(roiSetPasteText(&t.img), 0);
    ASSERT_EQ(t.img.roiList.count(), 1);
    EXPECT_TRUE(rtRect(seqImageRoiRectInt(&t.img, 0, 0), 10, 10, 40, 50));
    ASSERT_EQ(t.asked.size(), 1u);
    EXPECT_EQ(t.asked[0].preset, 1);
    EXPECT_FALSE(t.asked[0].offered);
    EXPECT_EQ(roiTextImportFormat(), 2);
    // The next paste offers format 2 first.
    t.answerFormat = 2;
    ASSERT_EQ(roiSetPasteText(&t.img), 0);
    EXPECT_EQ(t.asked.back().preset, 2);
}

TEST(SeqImageRoiText, RefusalsAndCancelLeaveTheRoisAsTheyWere)
{
    TextImage t(3);
    t.img.roiList.add(Roi(rectT<double>(1, 2, 3, 4)));
    const struct {
        const char* text;
        bool ok;
        statusT status;
        size_t asked;
    } cases[] = {
        {"", true, 266, 0},              // no text
        {"1 2 3", true, 266, 0},         // fewer than four numbers
        {"1 2 3 4", false, 257, 1},      // Cancel
        {"1 2 nan 4", true, 266, 2},     // a record that is not a finite number
    };
    for (const auto& c : cases) {
        t.board = QString::fromLatin1(c.text);
        t.answerOk = c.ok;
        EXPECT_EQ(roiSetPasteText(&t.img), c.status) << c.text;
        EXPECT_EQ(t.asked.size(), c.asked) << c.text;
        ASSERT_EQ(t.img.roiList.count(), 1) << c.text;
        EXPECT_TRUE(rtRect(seqImageRoiRectInt(&t.img, 0, 0), 1, 2, 3, 4)) << c.text;
    }
    // Without a dialog nothing can be pasted.
    roiTextPasteboard().chooseFormat = nullptr;
    t.board = QStringLiteral("5 6 7 8");
    EXPECT_EQ(roiSetPasteText(&t.img), 257);
    EXPECT_EQ(t.img.roiList.count(), 1);
}

// Three frames and six records: the box is offered, and per frame the records make two ROIs.
TEST(SeqImageRoiText, PerFrameRecordsMakeTwoRoisOnThreeFrames)
{
    TextImage t(3);
    t.board = QStringLiteral("0 0 5 5  10 10 5 5\n0 0 5 5  10 10 5 5\n0 0 6 6  10 10 5 5\n");
    t.answerPerFrame = true;
    ASSERT_EQ(roiSetPasteText(&t.img), 0);
    ASSERT_EQ(t.asked.size(), 1u);
    EXPECT_TRUE(t.asked[0].offered);
    ASSERT_EQ(t.img.roiList.count(), 2);
    EXPECT_TRUE(rtRect(seqImageRoiRectInt(&t.img, 0, 1), 0, 0, 5, 5));
    EXPECT_TRUE(rtRect(seqImageRoiRectInt(&t.img, 0, 2), 0, 0, 6, 6));
    EXPECT_EQ(t.img.roiList.elementAt(0)->elements.count(), 2);
    EXPECT_EQ(t.img.roiList.elementAt(1)->elements.count(), 1);
}
