#include "app/model/BufferedPrintDialog.h"

#include "ephys/data/AdConv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

int16_t word(const std::vector<uint8_t>& r, size_t at)
{
    int16_t v = 0;
    std::memcpy(&v, r.data() + at, 2);
    return v;
}

float lineWidthOf(const std::vector<uint8_t>& r)
{
    float v = 0;
    std::memcpy(&v, r.data() + 28, 4);
    return v;
}

} // namespace

TEST(PrintBuffer, startsWithThreeBySixFramesAndItsSwitches)
{
    BufferedPrintDialog b;
    EXPECT_EQ(b.framesPerSheet(), 18);
    EXPECT_TRUE(b.title.empty());
    const auto rec = b.fillPageSettings();
    ASSERT_EQ(rec.size(), 82u);
    EXPECT_EQ(word(rec, 0), 20);
    EXPECT_EQ(word(rec, 2), 20);
    EXPECT_EQ(word(rec, 4), 100);
    EXPECT_EQ(word(rec, 6), 100);
    EXPECT_EQ(word(rec, 8), 0);    // no frame border
    EXPECT_EQ(word(rec, 10), 1);   // one panel for all channels
    EXPECT_EQ(word(rec, 12), 3);
    EXPECT_EQ(word(rec, 14), 6);
    EXPECT_EQ(word(rec, 16), 1);   // detailed frames
    EXPECT_EQ(word(rec, 18), 1);   // the further switch
    EXPECT_EQ(word(rec, 24), 0);   // no grid in the panels
    EXPECT_EQ(word(rec, 26), 1);   // page label
    EXPECT_EQ(lineWidthOf(rec), 1.0f);
    for (size_t i : {20u, 21u, 22u, 23u})
        EXPECT_EQ(rec[i], 0) << i;
    for (size_t i = 32; i < 82; ++i)
        EXPECT_EQ(rec[i], 0) << i;
}

TEST(PrintBuffer, launchPreparationOnce)
{
    BufferedPrintDialog b;
    b.prepareAtLaunch();
    EXPECT_TRUE(b.pageSetUp);
    EXPECT_EQ(b.pageCount, 1);
    EXPECT_EQ(b.framePosition, 0);
    b.prepareAtLaunch();   // already set up: nothing more
    EXPECT_EQ(b.pageCount, 1);
    EXPECT_EQ(b.framePosition, 0);
    // the later page handling starts from that state: 18 frames fill the sheet
    for (int i = 0; i < 18; ++i)
        b.advanceFrame();
    EXPECT_EQ(b.sheetsPrinted, 1);
    EXPECT_EQ(b.pageCount, 2);
}

TEST(PrintBuffer, settingsRecordCarriesEverySetting)
{
    BufferedPrintDialog a;
    a.gridCounts[0] = 2;
    a.gridCounts[1] = 5;
    a.frameBorder = true;
    a.oneChannelPanel = false;
    a.detailedFrame = false;
    a.furtherSwitch = false;
    a.gridInPanels = true;
    a.pageLabel = false;
    a.lineWidth = 2.5;
    std::vector<uint8_t> rec;
    ASSERT_TRUE(a.fillPrefRecord(0, 2111, rec));
    // The first eight bytes are ignored when read.
    std::memset(rec.data(), 0x7f, 8);

    BufferedPrintDialog b;
    b.takePrefRecord(0, 2111, rec);
    EXPECT_EQ(b.framesPerSheet(), 10);
    EXPECT_TRUE(b.frameBorder);
    EXPECT_FALSE(b.oneChannelPanel);
    EXPECT_FALSE(b.detailedFrame);
    EXPECT_FALSE(b.furtherSwitch);
    EXPECT_TRUE(b.gridInPanels);
    EXPECT_FALSE(b.pageLabel);
    EXPECT_EQ(b.lineWidth, 2.5);
    std::vector<uint8_t> again;
    ASSERT_TRUE(b.fillPrefRecord(0, 2111, again));
    EXPECT_EQ(word(again, 0), 20);   // written anew
    EXPECT_EQ(std::vector<uint8_t>(again.begin() + 8, again.end()), std::vector<uint8_t>(rec.begin() + 8, rec.end()));

    // A switch is on for any non-zero word; a line width of 0 is written as 1.0.
    rec[8] = 0;
    rec[9] = 0x80;
    const float zero = 0;
    std::memcpy(rec.data() + 28, &zero, 4);
    b.takePrefRecord(0, 2111, rec);
    EXPECT_TRUE(b.frameBorder);
    EXPECT_EQ(lineWidthOf(b.fillPageSettings()), 1.0f);

    // A stored width beyond 32,767 (or infinite) is read as 32,767, the widest a page is
    // stroked with: a million took minutes a panel.
    for (const float stored : {1e6f, std::numeric_limits<float>::infinity()}) {
        std::memcpy(rec.data() + 28, &stored, 4);
        b.takePrefRecord(0, 2111, rec);
        EXPECT_EQ(b.lineWidth, 32767.0) << stored;
    }

    // Too short: nothing changes.
    b.takePrefRecord(0, 2111, std::vector<uint8_t>(10, 0));
    EXPECT_EQ(b.framesPerSheet(), 10);
    EXPECT_TRUE(b.gridInPanels);
}

TEST(PrintBuffer, textsOfThePrintedRecord)
{
    BufferedPrintDialog b;
    // Without a record every count is 0 and there is no title.
    EXPECT_EQ(b.titleText(), "");
    EXPECT_EQ(b.panelCount(), 0);
    EXPECT_EQ(b.headerLineCount(), 0);

    AdConv rec;
    std::memcpy(rec.data_id, "cell001234", 11);   // ten characters and the terminator
    rec.channel_num = 3;
    rec.channels[0].dispsw = 1;
    rec.channels[1].dispsw = 0;
    rec.channels[2].dispsw = 1;
    rec.channels[3].dispsw = 1;   // beyond the channel count
    b.record = &rec;
    // No data yet: no panels and no header lines, the title is still the data ID.
    EXPECT_EQ(b.titleText(), "cell001234");
    EXPECT_EQ(b.panelCount(), 0);
    EXPECT_EQ(b.headerLineCount(), 0);

    ASSERT_EQ(rec.samples.setShape(50, 3), 0);
    EXPECT_EQ(b.panelCount(), 2);
    struct Case {
        bool detailed;
        const char* comment;
        int lines;
    } const cases[] = {{true, "", 3}, {true, "after wash", 4}, {false, "after wash", 1}, {false, "", 1}};
    for (const Case& c : cases) {
        b.detailedFrame = c.detailed;
        rec.setComment(c.comment);
        EXPECT_EQ(b.headerLineCount(), c.lines) << c.detailed << " " << c.comment;
    }

    // The page label carries the buffer's own title.
    EXPECT_EQ(b.pageLabelText(), "");
    b.title = "Experiment 4";
    EXPECT_EQ(b.pageLabelText(), "Experiment 4");
    MacAdPrintDialog& family = b;
    EXPECT_EQ(family.pageLabelText(), "Experiment 4");
}
