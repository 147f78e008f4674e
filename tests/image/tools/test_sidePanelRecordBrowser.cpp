// The side panel's record browser: the packets of the image's file and the frames, channels,
// sub-regions and z slices below them, the frames left out by the check box, opening and
// dragging rows, and the panel's width with the browser open or closed.
#include <gtest/gtest.h>

#include "platform/gui/ApplicationNS.h"
#include "image/tools/BioImageDataBrowser.h"
#include "image/tools/BioImageUtilDlg.h"
#include "ephys/data/ElOp.h"
#include "image/formats/NativeImageFile.h"
#include "platform/gui/PasteboardNS.h"
#include "sequence/core/SeqImageOffline.h"
#include "image/core/TimeStampFormat.h"
#include "platform/gui/WindowNS.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Browser = BioImageUtilDlg::DataBrowser;
constexpr uint32_t kDtid = ElOpDataBrowser::kDataID;

struct Dims {
    int64_t frames, channels, subregions, zs;
};

listT<unsigned long> idList(std::initializer_list<unsigned long> in)
{
    listT<unsigned long> l;
    for (unsigned long id : in) {
        l.resize(l.count() + 1, false);
        *l.elementAt(l.count() - 1) = id;
    }
    return l;
}

// One segment record with the image summary of `d`; frame times (ms) when given.
void addPacket(ElOp& record, int64_t fpos, const char* dataID, const Dims& d, const std::vector<float>& times = {})
{
    ElOp::SeglistRec rec;
    rec.location.fpos = fpos;
    std::strncpy(rec.location.dataID, dataID, 10);
    rec.dataID = cstring("%s", dataID);
    ASSERT_EQ(rec.extra.resize(56 + 8 * d.frames, true), 0);
    uint8_t* x = rec.extra.data();
    std::memset(x, 0, size_t(rec.extra.count()));
    const int64_t counts[4] = {d.frames, d.channels, d.subregions, d.zs};
    std::memcpy(x, counts, sizeof counts);
    if (!times.empty()) {
        x[42] = 1;
        for (size_t i = 0; i < times.size(); ++i)
            std::memcpy(x + 56 + 8 * i + 4, &times[i], 4);
    }
    record.seglist_.add(rec);
}

// The packets of a file as a reader keeps them: the record with its segment list, the packet
// shown (by its position) and the packets it was asked to read.
class RecordPackets : public BioImagePacketSource {
public:
    ElOp record;
    std::vector<int64_t> opened;
    RecordPackets() { record.isSeglistComplete = true; }
    int64_t packetIndex() override
    {
        for (int64_t i = 0; i < record.seglist_.count(); ++i)
            if (record.seglist_.elementAt(i)->location.fpos == record.fpos)
                return i;
        return 0;
    }
    int64_t packetCount() override { return std::max<int64_t>(1, record.seglist_.count()); }
    statusT goToPacket(int64_t index, bool) override
    {
        if (index < 0 || index >= record.seglist_.count())
            return 256;
        record.fpos = record.seglist_.elementAt(index)->location.fpos;
        return 0;
    }
    statusT stepPacket(bool forward, bool show) override { return goToPacket(packetIndex() + (forward ? 1 : -1), show); }
    statusT openPacketAt(int64_t position, bool) override
    {
        opened.push_back(position);
        record.fpos = position;
        return 0;
    }
    int64_t packetPosition() override { return record.fpos; }
    ElOp* packetRecord() override { return &record; }
};

// An image that keeps the window commands it hears.
class HearingImage : public SeqImageOffline {
public:
    HearingImage() : SeqImageOffline(1) {}
    std::vector<int64_t> heard;
    statusT doMenuCommand(int64_t code, int64_t value1, int64_t value2, int64_t* pointer) override
    {
        heard.push_back(code);
        return SeqImageOffline::doMenuCommand(code, value1, value2, pointer);
    }
};

std::unique_ptr<HearingImage> makeHearingImage(int64_t frames)
{
    auto img = std::make_unique<HearingImage>();
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, 8, 6, 1, frames, 1, [](SeqImageOnDisk*) -> statusT { return 0; },
                                 nullptr, 0),
              0);
    return img;
}

struct RecordBrowserTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        Pref(QString::fromLatin1(BioImageUtilDlg::kShowSidePanelKey)).setValue(true);
    }
    void TearDown() override
    {
        panel().attach(nullptr);
        qvDrainMainQueue();
        panel().setRecordBrowserOpen(false);
    }
    static BioImageUtilDlg& panel() { return BioImageUtilDlg::shared(); }
    static Browser& browser() { return panel().dataBrowser(); }
    // The image with `packets` as its packets, attached to the panel.
    RecordPackets* attach(HearingImage& img)
    {
        auto source = std::make_unique<RecordPackets>();
        RecordPackets* p = source.get();
        sources.push_back(p);
        img.packetSource = std::move(source);
        return p;
    }
    static QString text(uint64_t id, uint32_t column = kDtid)
    {
        QVariant v;
        return browser().itemValue(id, column, &v, false) == 0 ? v.toString() : QStringLiteral("<none>");
    }
    static std::vector<uint64_t> childIDs(uint64_t id)
    {
        std::vector<uint64_t> out;
        if (ListViewItem* it = browser().root->find(id))
            for (ListViewItem* c : it->children())
                out.push_back(c->itemID());
        return out;
    }
    static std::vector<QString> childTexts(uint64_t id)
    {
        std::vector<QString> out;
        for (uint64_t c : childIDs(id))
            out.push_back(text(c));
        return out;
    }
    // Opens a row as a click on its disclosure triangle does.
    static void expand(uint64_t id)
    {
        ListViewItem* it = browser().root->find(id);
        ASSERT_NE(it, nullptr);
        browser().outlineView()->expand(browser().model()->indexForItem(it));
    }
    static Qt::CheckState checkState(uint64_t id)
    {
        ListViewItem* it = browser().root->find(id);
        const int col = browser().model()->columnOfProperty(Browser::kExcluded);
        return Qt::CheckState(browser().model()->data(browser().model()->indexForItem(it, col), Qt::CheckStateRole).toInt());
    }
    std::vector<RecordPackets*> sources;
};

} // namespace

TEST_F(RecordBrowserTest, packetRowsOpenIntoTheFirstDimensionWithTwoOrMoreValues)
{
    auto img = makeHearingImage(5);
    RecordPackets* p = attach(*img);
    addPacket(p->record, 0, "cell01", {5, 2, 1, 3});
    addPacket(p->record, 1000, "cell02", {1, 2, 1, 1});
    addPacket(p->record, 2000, "cell03", {1, 1, 1, 1});
    panel().attach(img.get());

    const uint64_t first = Browser::itemOfPacket(0), second = Browser::itemOfPacket(1), third = Browser::itemOfPacket(2);
    EXPECT_EQ(childIDs(0), (std::vector<uint64_t>{first, second, third}));
    EXPECT_EQ(text(first), "cell01");
    EXPECT_EQ(Browser::packetOfItem(second), 1);

    struct Case {
        uint64_t row;
        std::vector<QString> children;
    };
    expand(first);
    ASSERT_EQ(childIDs(first).size(), 5u);
    const uint64_t frame3 = childIDs(first)[2];
    expand(frame3);
    ASSERT_EQ(childIDs(frame3).size(), 2u);
    const uint64_t chan2 = childIDs(frame3)[1];
    expand(chan2);   // the one sub-region is skipped: z slices
    expand(second);  // one frame: channels at once
    const Case cases[] = {
        {first, {"frame: 1", "frame: 2", "frame: 3", "frame: 4", "frame: 5"}},
        {frame3, {"chan: 1", "chan: 2"}},
        {chan2, {"z: 1", "z: 2", "z: 3"}},
        {second, {"chan: 1", "chan: 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.row).toStdString());
        EXPECT_EQ(childTexts(c.row), c.children);
    }
    // A packet of single values and a z row open into nothing.
    QVariant container;
    ASSERT_EQ(browser().itemValue(third, kDataBrowserItemIsContainerProperty, &container, false), 0);
    EXPECT_FALSE(container.toBool());
    ASSERT_EQ(browser().itemValue(childIDs(chan2)[0], kDataBrowserItemIsContainerProperty, &container, false), 0);
    EXPECT_FALSE(container.toBool());
    // Child IDs carry their packet row and their index in the children.
    for (uint64_t id : childIDs(first))
        EXPECT_EQ(Browser::packetOfItem(id), 0);
    const Browser::ChildItem* c = browser().childOf(childIDs(chan2)[2]);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->frame, 2);
    EXPECT_EQ(c->channel, 1);
    EXPECT_EQ(c->subregion, -1);
    EXPECT_EQ(c->z, 2);
}

TEST_F(RecordBrowserTest, theCheckBoxShowsMixedExclusionAndSettingItExcludesEveryFrame)
{
    auto img = makeHearingImage(5);
    RecordPackets* p = attach(*img);
    addPacket(p->record, 0, "cell01", {5, 1, 1, 1});
    addPacket(p->record, 1000, "cell02", {5, 1, 1, 1});
    uint8_t* x = p->record.seglist_.elementAt(0)->extra.data();
    x[56 + 8 * 1] = 1;
    x[56 + 8 * 3] = 1;
    panel().attach(img.get());
    const uint64_t first = Browser::itemOfPacket(0);
    EXPECT_EQ(checkState(first), Qt::PartiallyChecked);
    EXPECT_EQ(checkState(Browser::itemOfPacket(1)), Qt::Unchecked);
    expand(first);
    const std::vector<uint64_t> frames = childIDs(first);
    EXPECT_EQ(checkState(frames[1]), Qt::Checked);
    EXPECT_EQ(checkState(frames[2]), Qt::Unchecked);

    // A click on the mixed box ticks it: every frame of the packet is left out.
    img->heard.clear();
    img->paramsChanged = false;
    const int col = browser().model()->columnOfProperty(Browser::kExcluded);
    ASSERT_TRUE(browser().model()->setData(browser().model()->indexForItem(browser().root->find(first), col),
                                           Qt::Checked, Qt::CheckStateRole));
    for (int f = 0; f < 5; ++f)
        EXPECT_NE(x[56 + 8 * f], 0) << f;
    EXPECT_EQ(checkState(first), Qt::Checked);
    EXPECT_TRUE(img->paramsChanged);
    // The image redraws at once and hears of the change from the main queue.
    EXPECT_EQ(img->heard, (std::vector<int64_t>{31052}));
    qvDrainMainQueue();
    EXPECT_EQ(img->heard, (std::vector<int64_t>{31052, 31055}));

    // A frame row's box: that frame only.
    QVariant off(false);
    ASSERT_EQ(browser().itemValue(frames[4], Browser::kExcluded, &off, true), 0);
    EXPECT_EQ(x[56 + 8 * 4], 0);
    EXPECT_EQ(checkState(first), Qt::PartiallyChecked);
}

TEST_F(RecordBrowserTest, theToggleFlipsSelectedFramesOrEveryFrameOfASelectedPacket)
{
    auto img = makeHearingImage(4);
    RecordPackets* p = attach(*img);
    addPacket(p->record, 0, "cell01", {4, 2, 1, 1});
    addPacket(p->record, 1000, "cell02", {3, 1, 1, 1});
    panel().attach(img.get());
    uint8_t* a = p->record.seglist_.elementAt(0)->extra.data();
    uint8_t* b = p->record.seglist_.elementAt(1)->extra.data();
    b[56] = 1;
    const uint64_t first = Browser::itemOfPacket(0);
    expand(first);
    const uint64_t frame2 = childIDs(first)[1];
    expand(frame2);
    const uint64_t chan1 = childIDs(frame2)[0];
    struct Case {
        std::vector<unsigned long> selected;
        std::vector<int> firstPacket, secondPacket;   // excluded bytes afterwards
    };
    const Case cases[] = {
        {{frame2}, {0, 1, 0, 0}, {1, 0, 0}},
        {{Browser::itemOfPacket(1)}, {0, 1, 0, 0}, {0, 1, 1}},
        {{chan1}, {1, 0, 1, 1}, {0, 1, 1}},   // a channel row stands for its whole packet
        {{frame2, Browser::itemOfPacket(1)}, {1, 1, 1, 1}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned long> selected = c.selected;
        arrayT<unsigned long> ids(selected.data(), int64_t(selected.size()));
        browser().selectItems(ids, 1);
        EXPECT_TRUE(panel().action(Browser::kToggleTag));
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(a[56 + 8 * f], c.firstPacket[size_t(f)]) << f;
        for (int f = 0; f < 3; ++f)
            EXPECT_EQ(b[56 + 8 * f], c.secondPacket[size_t(f)]) << f;
    }
}

TEST_F(RecordBrowserTest, aDraggedRowLocatesItsPlane)
{
    auto img = makeHearingImage(5);
    RecordPackets* p = attach(*img);
    addPacket(p->record, 4096, "cell01", {5, 2, 1, 1});
    p->record.fpos = 4096;
    panel().attach(img.get());
    const uint64_t packet = Browser::itemOfPacket(0);   // the only packet: open already
    const uint64_t frame3 = childIDs(packet)[2];
    expand(frame3);
    const uint64_t chan2 = childIDs(frame3)[1];
    auto pb = PasteboardNS::makeUnique();
    ASSERT_TRUE(browser().writeItemsToPasteboard(idList({chan2, packet}), pb.get()));
    const QList<PasteboardItemNS> items = pb->pasteboardItems();
    ASSERT_EQ(items.size(), 2);
    const QString loc = pbNS::programType(".BioImageInfo.elementLoc");
    EXPECT_EQ(items[0].stringForType(loc), "1 0 2 1 -1 -1]");
    EXPECT_EQ(items[1].stringForType(loc), "1 0 -1 -1 -1 -1]");
    EXPECT_EQ(items[0].stringForType(pbNS::programType(".ElOpInfo.fpos")), "4096");
    EXPECT_EQ(items[0].stringForType(pbNS::programType(".ElOpInfo.dataid")), "cell01");
    // Rows that are not there write nothing.
    EXPECT_FALSE(browser().writeItemsToPasteboard(idList({Browser::itemOfPacket(7)}), pb.get()));
}

TEST_F(RecordBrowserTest, aSinglePacketOpensOnEveryAttachmentAndOpenedPacketsStayOpen)
{
    auto img = makeHearingImage(3);
    RecordPackets* p = attach(*img);
    addPacket(p->record, 0, "cell01", {3, 1, 1, 1});
    panel().attach(img.get());
    const uint64_t packet = Browser::itemOfPacket(0);
    EXPECT_EQ(childIDs(packet).size(), 3u);
    browser().outlineView()->collapse(browser().model()->indexForItem(browser().root->find(packet)));
    EXPECT_EQ(p->record.seglist_.elementAt(0)->extra.data()[40], 0);
    panel().attach(nullptr);
    panel().attach(img.get());
    EXPECT_EQ(childIDs(packet).size(), 3u);
    EXPECT_TRUE(browser().root->find(packet)->isExpanded());

    // Of several packets, the one the user opened opens again; the others stay closed.
    auto other = makeHearingImage(3);
    RecordPackets* q = attach(*other);
    addPacket(q->record, 0, "cell01", {3, 1, 1, 1});
    addPacket(q->record, 1000, "cell02", {2, 1, 1, 1});
    panel().attach(other.get());
    EXPECT_TRUE(childIDs(Browser::itemOfPacket(0)).empty());
    expand(Browser::itemOfPacket(1));
    EXPECT_EQ(q->record.seglist_.elementAt(1)->extra.data()[40], 1);
    panel().attach(img.get());
    panel().attach(other.get());
    EXPECT_TRUE(childIDs(Browser::itemOfPacket(0)).empty());
    EXPECT_EQ(childTexts(Browser::itemOfPacket(1)), (std::vector<QString>{"frame: 1", "frame: 2"}));
}

TEST_F(RecordBrowserTest, theTimeColumnShowsStoredFrameTimesOnly)
{
    auto img = makeHearingImage(3);
    img->timeUnitMs = 1.0;
    img->setLapseInterval(100);   // 100 ms between frames: milliseconds shown
    RecordPackets* p = attach(*img);
    addPacket(p->record, 0, "cell01", {3, 1, 1, 1});
    addPacket(p->record, 1000, "cell02", {3, 1, 1, 1}, {0.0f, 1500.5f, 62250.0f});
    panel().attach(img.get());
    expand(Browser::itemOfPacket(0));
    expand(Browser::itemOfPacket(1));
    TimeStampFormat format = timeStampFormat();
    format.milliseconds = true;
    const std::vector<uint64_t> timed = childIDs(Browser::itemOfPacket(1));
    ASSERT_EQ(timed.size(), 3u);
    EXPECT_EQ(text(timed[1], ElOpDataBrowser::kTime), formatTimeStamp(format, 1500.5));
    EXPECT_EQ(text(timed[2], ElOpDataBrowser::kTime), formatTimeStamp(format, 62250.0));
    EXPECT_NE(formatTimeStamp(format, 1500.5), formatTimeStamp(timeStampFormat(), 1500.5));
    for (uint64_t id : childIDs(Browser::itemOfPacket(0)))
        EXPECT_EQ(text(id, ElOpDataBrowser::kTime), "<none>");
    // Packet rows have no time of their own in this column.
    EXPECT_EQ(text(Browser::itemOfPacket(1), ElOpDataBrowser::kTime), "<none>");
}

TEST_F(RecordBrowserTest, openingARowGoesToItsFrameOrReadsItsPacket)
{
    auto img = makeHearingImage(5);
    RecordPackets* p = attach(*img);
    addPacket(p->record, 0, "cell01", {5, 1, 1, 1});
    addPacket(p->record, 1000, "cell02", {5, 1, 1, 1});
    p->record.fpos = 0;
    panel().attach(img.get());
    expand(Browser::itemOfPacket(0));
    browser().openItem(childIDs(Browser::itemOfPacket(0))[3]);
    EXPECT_EQ(img->currentFrame, 3);
    EXPECT_EQ(panel().getInt(1), 4);
    EXPECT_TRUE(p->opened.empty());
    // The packet row of the shown packet: its first frame.
    browser().openItem(Browser::itemOfPacket(0));
    EXPECT_EQ(img->currentFrame, 0);
    // Another packet is read.
    browser().openItem(Browser::itemOfPacket(1));
    EXPECT_EQ(p->opened, (std::vector<int64_t>{1000}));
}

TEST_F(RecordBrowserTest, aDamagedSummaryGivesOnlyTheFramesItHolds)
{
    auto img = makeHearingImage(2);
    RecordPackets* p = attach(*img);
    addPacket(p->record, 0, "cell01", {2, 1, 1, 1});
    ElOp::SeglistRec* e = p->record.seglist_.elementAt(0);
    const int64_t claimed[4] = {int64_t(1) << 40, -5, -1, 0};
    std::memcpy(e->extra.data(), claimed, sizeof claimed);
    panel().attach(img.get());
    EXPECT_EQ(childTexts(Browser::itemOfPacket(0)), (std::vector<QString>{"frame: 1", "frame: 2"}));
    // A block too short for the summary opens into nothing and shows as text in "linked AD".
    auto other = makeHearingImage(2);
    RecordPackets* q = attach(*other);
    ElOp::SeglistRec rec;
    ASSERT_EQ(rec.extra.resize(12, true), 0);
    std::memcpy(rec.extra.data(), "AD0000042\0zz", 12);
    q->record.seglist_.add(rec);
    panel().attach(other.get());
    EXPECT_TRUE(childIDs(Browser::itemOfPacket(0)).empty());
    EXPECT_EQ(text(Browser::itemOfPacket(0), Browser::kLinkedAD), "AD0000042");
    EXPECT_EQ(text(Browser::itemOfPacket(0), Browser::kExcluded), "<none>");
}

TEST_F(RecordBrowserTest, closedTheBrowserHoldsThePanelAtItsNarrowWidth)
{
    panel().setRecordBrowserOpen(false);
    auto img = makeHearingImage(2);
    RecordPackets* p = attach(*img);
    addPacket(p->record, 0, "cell01", {2, 1, 1, 1});
    addPacket(p->record, 1000, "cell02", {2, 1, 1, 1});
    panel().attach(img.get());
    WindowNS* w = panel().window();
    const double narrow = panel().minWidth();
    ASSERT_GT(narrow, 0);
    const double border = w->frame().width() - w->width();
    EXPECT_EQ(w->maximumWidth(), int(std::ceil(narrow - border)));
    EXPECT_DOUBLE_EQ(w->frame().width(), narrow);
    EXPECT_FALSE(panel().viewWithTag(Browser::kOutlineTag)->isVisibleTo(w));
    // Closed, the browser lists nothing.
    EXPECT_EQ(browser().rowCount(), 0);

    // The panel's button opens it: wider, up to 1,000 points, listing the packets.
    auto* button = panel().contentView()->findChild<QPushButton*>(QStringLiteral("recordBrowserButton"));
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_TRUE(Pref(QString::fromLatin1(BioImageUtilDlg::kShowSidePanelKey)).getBool(false));
    EXPECT_EQ(w->maximumWidth(), int(std::ceil(1000 - border)));
    EXPECT_DOUBLE_EQ(w->frame().width(), panel().widthWithBrowserOpened());
    EXPECT_GT(w->frame().width(), narrow);
    EXPECT_TRUE(panel().viewWithTag(Browser::kOutlineTag)->isVisibleTo(w));
    EXPECT_EQ(browser().rowCount(), 2);
    // The width the user gave it is kept for the next opening. The narrow width is the shared
    // panel's, which boxes of earlier images may have widened: the user's width is taken
    // between it and the widest the panel may be.
    const double wide = narrow + std::floor((1000 - narrow) / 2);
    ASSERT_GT(wide, narrow);
    QRectF f = w->frame();
    f.setWidth(wide);
    w->setFrame(f, false);
    button->click();
    EXPECT_DOUBLE_EQ(w->frame().width(), narrow);
    EXPECT_DOUBLE_EQ(panel().widthWithBrowserOpened(), wide);
    button->click();
    EXPECT_DOUBLE_EQ(w->frame().width(), wide);
}

// Regression: an image destroyed without a window (a script's or a dialog's) stayed the panel's
// image, and the next posted refresh read it after it was freed; its record stayed listed.
TEST_F(RecordBrowserTest, anImageDestroyedWithoutItsWindowLeavesThePanelAndTheBrowser)
{
    struct KeepHooks {
        BioImage::UtilPanelHooks saved = BioImage::utilPanelHooks();
        ~KeepHooks() { BioImage::utilPanelHooks() = saved; }
    } keep;
    BioImageUtilDlg::installImageHooks();
    auto img = makeHearingImage(2);
    RecordPackets* p = attach(*img);
    addPacket(p->record, 0, "cell01", {2, 1, 1, 1});
    panel().attach(img.get());
    EXPECT_EQ(browser().rowCount(), 1);
    img.reset();   // the image detaches itself as it goes
    EXPECT_EQ(panel().currentImage(), nullptr);
    EXPECT_EQ(browser().elOp(), nullptr);
    qvDrainMainQueue();
    EXPECT_TRUE(childIDs(0).empty());
}

// A native file of the program: the browser lists its packets from the reader's segment list.
// An untiled packet's summary holds its pixel count where a tiled one holds its sub-regions:
// the frames open into no sub-region rows (64 of them here before the count was bounded).
TEST_F(RecordBrowserTest, aNativeFileListsItsPacketsAndAnUntiledPixelCountMakesNoSubregionRows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("browse.dts");
    const char* ids[] = {"cell000001", "cell000002"};
    for (int i = 0; i < 2; ++i) {
        SeqImageOffline im(1);
        ASSERT_EQ(im.setupNewImage(vec2<int>(1, 1), 2, 8, 8, 1, 2 + i, 1, [](SeqImageOnDisk*) -> statusT { return 0; },
                                   nullptr, 0),
                  0);
        im.setDataID(ids[i], false);
        ASSERT_EQ(appendNativeImagePacket(&im, fileT(QUrl::fromLocalFile(path))), 0);
    }
    HearingImage img;
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(openImageDataFile(&img, &loc, false), 0);
    panel().attach(&img);
    ASSERT_EQ(browser().rowCount(), 2);
    EXPECT_EQ(text(Browser::itemOfPacket(0)), "cell000001");
    EXPECT_EQ(text(Browser::itemOfPacket(1)), "cell000002");
    expand(Browser::itemOfPacket(1));
    const std::vector<uint64_t> frames = childIDs(Browser::itemOfPacket(1));
    ASSERT_EQ(frames.size(), 3u);
    QVariant container;
    ASSERT_EQ(browser().itemValue(frames[0], kDataBrowserItemIsContainerProperty, &container, false), 0);
    EXPECT_FALSE(container.toBool());
    // The shown packet's frames left out in the browser are what the frame walks skip.
    int64_t entries = -1;
    EXPECT_NE(img.frameTable(1, &entries), nullptr);
    EXPECT_EQ(entries, 2);
    expand(Browser::itemOfPacket(0));
    QVariant on(true);
    ASSERT_EQ(browser().itemValue(childIDs(Browser::itemOfPacket(0))[1], Browser::kExcluded, &on, true), 0);
    const uint8_t* table = img.frameTable(1, &entries);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], 0);
    EXPECT_NE(table[8], 0);

    // Opening the second packet's row reads it into the image, with its own table.
    browser().openItem(Browser::itemOfPacket(1));
    EXPECT_EQ(img.frameCount, 3);
    EXPECT_EQ(QString::fromLatin1(img.dataID), "cell000002");
    table = img.frameTable(1, &entries);
    EXPECT_EQ(entries, 3);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[8], 0);
    panel().attach(nullptr);
}

// Regression: an image given another file keeps its window and the panel, but its old record is
// gone before the panel shows the new one; the browser read the freed record when it redrew.
TEST_F(RecordBrowserTest, aReplacedRecordIsNeverReadAndTheNextRefreshListsTheNewOne)
{
    auto img = makeHearingImage(2);
    RecordPackets* p = attach(*img);
    addPacket(p->record, 0, "cell01", {2, 1, 1, 1});
    panel().attach(img.get());
    ASSERT_EQ(text(Browser::itemOfPacket(0)), "cell01");
    auto fresh = std::make_unique<RecordPackets>();
    addPacket(fresh->record, 0, "other1", {2, 1, 1, 1});
    addPacket(fresh->record, 500, "other2", {2, 1, 1, 1});
    img->packetSource = std::move(fresh);   // the old record goes
    EXPECT_EQ(text(Browser::itemOfPacket(0)), "<none>");
    auto pb = PasteboardNS::makeUnique();
    EXPECT_FALSE(browser().writeItemsToPasteboard(idList({Browser::itemOfPacket(0)}), pb.get()));
    browser().openItem(Browser::itemOfPacket(0));   // nothing happens
    panel().attach(img.get(), true);
    EXPECT_EQ(browser().rowCount(), 2);
    EXPECT_EQ(text(Browser::itemOfPacket(1)), "other2");
}
