// The panel's size readouts: byte sizes, free disk space and selected-pixel counts as texts, and
// what readouts 86 and 87 show for a panel.
#include <gtest/gtest.h>

#include "acquisition/BioImageDialog.h"
#include "acquisition/panelReadouts.h"
#include "app/prefs/prefRecords.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <map>
#include <memory>

namespace {

TEST(PanelReadoutTexts, ByteSizesPickTheirUnitAtTheThresholds)
{
    struct Case {
        double bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0.0KB"},          {999, "1.0KB"},     {1000, "1KB"},          {1999, "1KB"},
        {999999, "999KB"},     {1000000, "1000KB"}, {1000001, "1.0MB"},     {2560000, "2.6MB"},
        {7.5e9, "7500.0MB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readoutByteSizeText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    EXPECT_EQ(readoutFrameAndRunText(131072, 131072.0 * 100), "frame:131KB/seg:13.1MB");
}

TEST(PanelReadoutTexts, FreeSpaceInWholeUnits)
{
    struct Case {
        int64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {-1, "0 KB free in disk"},          {999, "0 KB free in disk"},
        {999999, "999 KB free in disk"},    {1000000, "1 MB free in disk"},
        {999999999, "999 MB free in disk"}, {1000000000, "1 GB free in disk"},
        {int64_t(4321) * 1000000000 + 999, "4321 GB free in disk"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readoutDiskFreeText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(PanelReadoutTexts, PixelCountsInGroupsOfThree)
{
    struct Case {
        int64_t n;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 pix"},           {7, "7 pix"},                 {999, "999 pix"},
        {1000, "1,000 pix"},    {12005, "12,005 pix"},        {999999, "999,999 pix"},
        {1000000, "1,000,000 pix"}, {12345678, "12,345,678 pix"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readoutPixelCountText(c.n), QString::fromLatin1(c.text)) << c.n;
}

// A file not made yet counts its folder's disk (a missing folder its nearest existing parent);
// no path cannot be told.
TEST(PanelReadoutTexts, FreeSpaceOfARunFileNotYetWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_GT(readoutDiskFreeBytes(dir.filePath("run.dts")), 0);
    EXPECT_GT(readoutDiskFreeBytes(dir.filePath("missing/deeper/run.dts")), 0);
    EXPECT_EQ(readoutDiskFreeBytes(QString()), -1);
}

class ReadoutWindow : public BioImageDialog::Window {
public:
    bool isOpen() const override { return true; }
    bool isVisible() const override { return true; }
    void frame(double* x, double* y, double* w, double* h) const override { *x = *y = 0, *w = *h = 100; }
    void bringToFront(BioImageDialog::Part) override {}
    void refresh() override {}
    void setControlText(int tag, const QString& text) override { texts[tag] = text; }
    std::map<int, QString> texts;
};

// Readout 87 for a 16-bit sequence of 2 channels, 64 x 32 pixels and 50 frames; in sparse-pixel
// mode 3005 shows the selected pixels; 86 shows the free space where the run goes.
TEST(PanelReadouts, SizeAndDiskReadoutsOfAPanel)
{
    PrefRecordRegistry::shared().reset();
    ReadoutWindow* win = nullptr;
    BioImageDialog::windowFactory() = [&](BioImageDialog&) -> std::unique_ptr<BioImageDialog::Window> {
        auto w = std::make_unique<ReadoutWindow>();
        win = w.get();
        return w;
    };
    {
        BioImageDialog p(0);
        ASSERT_TRUE(p.ensureWindow());
        ASSERT_NE(win, nullptr);
        ASSERT_EQ(p.seqImage.setGeometry(64, 32, BioImage::kPixelU16, 2, 1, 1), 0);
        p.seqImage.requestedFrameN = 50;
        p.mouseSelectMode = 1;
        p.updateReadout(87);
        EXPECT_EQ(win->texts[87], "frame:8KB/seg:409KB");   // 8192 bytes a frame
        EXPECT_EQ(win->texts.count(3005), 0u);
        p.mouseSelectMode = 2;
        p.seqImage.stored.sparsePixN = 1234;
        p.updateReadout(87);
        EXPECT_EQ(win->texts[3005], "1,234 pix");

        QTemporaryDir dir;
        p.seqImageURL = QUrl::fromLocalFile(dir.filePath("run.dts"));
        p.updateReadout(86);
        EXPECT_TRUE(win->texts[86].endsWith(" free in disk")) << win->texts[86].toStdString();
        EXPECT_FALSE(win->texts[86].startsWith("0 KB"));
        p.seqImageURL = QUrl();
        p.updateReadout(86);
        EXPECT_EQ(win->texts[86], "0 KB free in disk");
    }
    BioImageDialog::windowFactory() = nullptr;
    PrefRecordRegistry::shared().reset();
}

} // namespace

namespace {

class TimingReadoutWindow : public ReadoutWindow {
public:
    void setControlWarning(int tag, bool warning) override { warnings[tag] = warning; }
    std::map<int, bool> warnings;
};

// Readout 38 is the sequence's timing text, red while it shows the actual duration of a run.
TEST(PanelReadouts, TimingReadoutTakesTheTextAndItsColour)
{
    PrefRecordRegistry::shared().reset();
    TimingReadoutWindow* win = nullptr;
    BioImageDialog::windowFactory() = [&](BioImageDialog&) -> std::unique_ptr<BioImageDialog::Window> {
        auto w = std::make_unique<TimingReadoutWindow>();
        win = w.get();
        return w;
    };
    {
        BioImageDialog p(0);
        ASSERT_TRUE(p.ensureWindow());
        bool red = true;
        const QString plain = p.seqImage.timingText(&red);
        ASSERT_FALSE(red);
        p.updateReadout(38);
        EXPECT_EQ(win->texts[38], plain);
        EXPECT_FALSE(win->warnings[38]);
        p.seqImage.actualDurationMs = 1500;
        p.updateReadout(38);
        EXPECT_EQ(win->texts[38], "actual duration: 1500 ms");
        EXPECT_TRUE(win->warnings[38]);
    }
    BioImageDialog::windowFactory() = nullptr;
    PrefRecordRegistry::shared().reset();
}

} // namespace

namespace {

// Readout 74: the full frame's value range times (sequence binned area / full binned area) x
// (sequence exposure / full exposure); the short form from 10000 on; a full frame with a
// negative minimum or no positive maximum leaves the text as it was.
TEST(PanelReadouts, AssumedSequenceRangeFromTheFullFrame)
{
    PrefRecordRegistry::shared().reset();
    ReadoutWindow* win = nullptr;
    BioImageDialog::windowFactory() = [&](BioImageDialog&) -> std::unique_ptr<BioImageDialog::Window> {
        auto w = std::make_unique<ReadoutWindow>();
        win = w.get();
        return w;
    };
    {
        BioImageDialog p(0);
        ASSERT_TRUE(p.ensureWindow());
        p.fullImage.setBinningX(1), p.fullImage.setBinningY(1);
        p.seqImage.setBinningX(2), p.seqImage.setBinningY(2);
        p.fullImage.setExposureCount(100);
        p.seqImage.setExposureCount(50);   // f = 4 x 0.5 = 2
        DispLutRecord& r = p.fullImage.channelRecord(0);
        struct Case {
            double lo, hi;
            const char* text;
        };
        const Case cases[] = {
            {10, 300, "assumed min/max:20/600"},
            {0, 4999, "assumed min/max:0/9998"},
            {100, 5000, "ass.mn/mx:200/10000"},
            {-1, 300, "ass.mn/mx:200/10000"},   // unchanged
            {0, 0, "ass.mn/mx:200/10000"},      // unchanged
        };
        for (const Case& c : cases) {
            r.dataMin = c.lo;
            r.dataMax = c.hi;
            p.updateReadout(74);
            EXPECT_EQ(win->texts[74], QString::fromLatin1(c.text)) << c.lo << " " << c.hi;
        }
    }
    BioImageDialog::windowFactory() = nullptr;
    PrefRecordRegistry::shared().reset();
}

} // namespace

// Readouts 31, 50 and 51: the run's frames (with the frames taken during an each-frame run), the
// full frame's measured duration and its display range once it holds a frame.
TEST(PanelReadouts, FrameCountDurationAndRangeReadouts)
{
    PrefRecordRegistry::shared().reset();
    ReadoutWindow* win = nullptr;
    BioImageDialog::windowFactory() = [&](BioImageDialog&) -> std::unique_ptr<BioImageDialog::Window> {
        auto w = std::make_unique<ReadoutWindow>();
        win = w.get();
        return w;
    };
    {
        BioImageDialog p(0);
        ASSERT_TRUE(p.ensureWindow());
        p.seqImage.requestedFrameN = 40;
        p.seqImage.frameCount = 7;
        p.updateReadout(31);
        EXPECT_EQ(win->texts[31], "frame num (total) 40");
        p.status = 0x0900;
        p.updateReadout(31);
        EXPECT_EQ(win->texts[31], "frame num (total) 40 7");
        p.status = 0;

        p.fullImage.actualDurationMs = 123;
        p.updateReadout(50);
        EXPECT_EQ(win->texts[50], "actual duration:    123 ms");

        p.updateReadout(51);
        EXPECT_EQ(win->texts[51], "min/max - / -");   // no frame yet
        p.fullImage.dataLoaded = true;
        DispLutRecord& r = p.fullImage.channelRecord(0);
        r.dispMin = 12.4;
        r.dispMax = 3000.6;
        p.updateReadout(51);
        EXPECT_EQ(win->texts[51], "min/max 12/3001");
        r.dispMin = -1;
        p.updateReadout(51);
        EXPECT_EQ(win->texts[51], "min/max - / -");
    }
    BioImageDialog::windowFactory() = nullptr;
}
