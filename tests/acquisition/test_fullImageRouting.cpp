// The full-frame image's command routing: which records reach the panel's sequence image, the
// quit record stopping a stream, Duplicate, the menu-command chain, the context menu and the
// hand-off of presses to the sequence's ROI editor.
#include <gtest/gtest.h>

#include "acquisition/BioImageDialog.h"
#include "tests/acquisition/rampFrame.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageRoiContextMenu.h"
#include "image/core/imageWindowMove.h"
#include "ui/messageT.h"
#include "app/prefs/prefRecords.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/qvStatus.h"

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A panel window that only counts its refreshes.
class RoutingCountingWindow : public BioImageDialog::Window {
public:
    explicit RoutingCountingWindow(int* counter) : counter_(counter) {}
    bool isOpen() const override { return true; }
    bool isVisible() const override { return true; }
    void frame(double* x, double* y, double* w, double* h) const override { *x = *y = *w = *h = 0; }
    void bringToFront(BioImageDialog::Part) override {}
    void refresh() override { ++*counter_; }

private:
    int* counter_;
};

class FullImageRouting : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        BioImageDialog::windowFactory() = [this](BioImageDialog& d) -> std::unique_ptr<BioImageDialog::Window> {
            return std::make_unique<RoutingCountingWindow>(d.panelIndex() == 0 ? &refresh0 : &refresh1);
        };
        p0 = std::make_unique<BioImageDialog>(0);
        p1 = std::make_unique<BioImageDialog>(1);
        ASSERT_TRUE(p0->ensureWindow());
        ASSERT_TRUE(p1->ensureWindow());
        refresh0 = refresh1 = 0;
        setAlertHandler([this](const AlertRequest& r) {
            alerts.push_back(r.text);
            return false;
        });
    }
    void TearDown() override
    {
        BioImageDialog::FullImageT::commandHost() = {};
        BioImageDialog::seqStopRequested = false;
        setAlertHandler(nullptr);
        p1.reset();
        p0.reset();
        BioImageDialog::windowFactory() = nullptr;
        PrefRecordRegistry::shared().reset();
    }
    // A 6 x 4 frame whose pixel i holds base + i.
    void takeFrame(uint16_t base) { takeRampFrame(p0->fullImage, base); }
    static messageT record(int64_t code, int64_t v1 = 0)
    {
        messageT m;
        m.code = code;
        m.value1 = v1;
        return m;
    }
    std::unique_ptr<BioImageDialog> p0, p1;
    int refresh0 = 0, refresh1 = 0;
    std::vector<QString> alerts;
};

TEST_F(FullImageRouting, OptionRecordsReachTheSequenceOnlyForItsTags)
{
    auto& host = BioImageDialog::FullImageT::commandHost();
    std::vector<std::pair<int64_t, int64_t>> toSeq;
    int pictureOptions = 0;
    host.seqWindowCommand = [&](BioImageDialog& d, messageT& m) -> int64_t {
        EXPECT_EQ(&d, p0.get());
        toSeq.emplace_back(m.code, m.value1);
        return 7;   // a status only the sequence's handler gives
    };
    host.seqPictureOptions = [&](BioImageDialog& d) -> int64_t {
        EXPECT_EQ(&d, p0.get());
        ++pictureOptions;
        return 0;
    };
    struct Case {
        int64_t code, tag;
        int64_t answer;      // expected status
        bool reachesSeq;     // through the sequence's window
        bool pictures;       // the picture-options dialog
    };
    const Case cases[] = {
        {31030, 4031, 0, false, true},       // the picture options of the sequence, for this image
        {31029, 4031, 7, true, false},       // its validation goes to the sequence
        {31030, 4017, 7, true, false},  {31029, 4019, 7, true, false}, {31030, 4047, 7, true, false},
        {31030, 4053, 7, true, false},  {31030, 4068, 7, true, false}, {31030, 4102, 7, true, false},
        {31030, 4144, 7, true, false},
        {31030, 4018, kErrNotSupported, false, false},   // not one of the sequence's items
        {31030, 4046, kErrNotSupported, false, false},
        {31030, 4054, kErrNotSupported, false, false},
        {31030, 4145, kErrNotSupported, false, false},
        {31030, 4065, kErrNotSupported, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " / " << c.tag);
        toSeq.clear();
        pictureOptions = 0;
        messageT m = record(c.code, c.tag);
        EXPECT_EQ(p0->fullImage.doCommand(m), c.answer);
        EXPECT_EQ(toSeq.size(), c.reachesSeq ? 1u : 0u);
        if (c.reachesSeq && !toSeq.empty()) {
            EXPECT_EQ(toSeq[0], std::make_pair(c.code, c.tag));
        }
        EXPECT_EQ(pictureOptions, c.pictures ? 1 : 0);
    }
}

TEST_F(FullImageRouting, SelectRecordFollowsShiftAgainstTheSelectionMode)
{
    auto& host = BioImageDialog::FullImageT::commandHost();
    bool shift = false;
    host.shiftHeld = [&] { return shift; };
    struct Case {
        int32_t mode;
        bool shift;
        bool handled;   // the full image redraws and the sequence gets the record
    };
    for (const Case c : {Case{0, false, true}, Case{0, true, false}, Case{1, true, true}, Case{1, false, false},
                         Case{2, false, false}, Case{2, true, false}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " shift " << c.shift);
        p0->mouseSelectMode = c.mode;
        shift = c.shift;
        refresh0 = 0;
        messageT m = record(31035);
        p0->fullImage.doCommand(m);
        EXPECT_EQ(refresh0, c.handled ? 1 : 0);
    }
}

TEST_F(FullImageRouting, SequenceRedrawRecordOnlyForThePanelsOwnSequence)
{
    messageT own = record(31059, int64_t(intptr_t(static_cast<BioImage*>(&p0->seqImage))));
    EXPECT_EQ(p0->fullImage.doCommand(own), 0);
    EXPECT_EQ(refresh0, 1);
    messageT other = record(31059, int64_t(intptr_t(static_cast<BioImage*>(&p1->seqImage))));
    EXPECT_EQ(p0->fullImage.doCommand(other), kErrNotSupported);
    EXPECT_EQ(refresh0, 1);
}

TEST_F(FullImageRouting, LiveImageDefaultsStopRequestAndSaveAs)
{
    messageT stop = record(31005);
    p0->fullImage.doCommand(stop);
    EXPECT_TRUE(BioImageDialog::seqStopRequested);
    // The sequence image as a live image: Save As is not offered...
    messageT saveAs = record(30008);
    EXPECT_EQ(p0->seqImage.BioImageOnline::doCommand(saveAs), kErrNotSupported);
    // ...while the full frame answers it through its own save (no frame: refused).
    EXPECT_EQ(p0->fullImage.doCommand(saveAs), kErrGeneral);
    takeFrame(10);
    messageT validate = record(30007);
    EXPECT_EQ(p0->fullImage.doCommand(validate), 0);
}

TEST_F(FullImageRouting, QuitRecordStopsARunningStreamBeforeItReturns)
{
    auto& f = p0->fullImage;
    f.streamStopRequest = false;
    f.streamRunning = true;
    std::thread grabber([&f] {
        while (!f.streamStopRequest)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        f.streamRunning = false;
    });
    messageT quit = record(30004);
    f.doCommand(quit);
    EXPECT_FALSE(f.streamRunning);
    grabber.join();
}

TEST_F(FullImageRouting, DuplicateCopiesTheFrameIntoAnImageTheWindowOwns)
{
    auto& host = BioImageDialog::FullImageT::commandHost();
    std::unique_ptr<SeqImageOffline> opened;
    host.openDuplicate = [&](std::unique_ptr<SeqImageOffline>& img) -> int64_t {
        opened = std::move(img);
        return 0;
    };
    messageT validate = record(30055), dup = record(30056);
    EXPECT_EQ(p0->fullImage.doCommand(validate), kErrGeneral);
    EXPECT_EQ(p0->fullImage.doCommand(dup), kErrGeneral);
    EXPECT_FALSE(opened);

    takeFrame(1000);
    p0->fullImage.setDataID("FRAME00007", false);
    p0->fullImage.channelRecord(0).dispMin = 1003;
    p0->fullImage.channelRecord(0).dispMax = 1017;
    EXPECT_EQ(p0->fullImage.doCommand(validate), 0);
    ASSERT_EQ(p0->fullImage.doCommand(dup), 0);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->pixelsPerFrame(), 24);
    EXPECT_EQ(opened->subregionRect(0).s.x, 6);
    EXPECT_TRUE(opened->dataLoaded);
    EXPECT_EQ(std::string(opened->dataID, 10), "FRAME00007");
    EXPECT_EQ(opened->dispLut[0].dispMin, 1003);
    EXPECT_EQ(opened->dispLut[0].dispMax, 1017);
    for (int i = 0; i < 24; ++i) {
        uint16_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(opened->rawDataPtr(0, 0, 0)) + 2 * i, 2);
        ASSERT_EQ(v, 1000 + i) << "pixel " << i;
    }
    // The copy is its own: a new take leaves it alone.
    takeFrame(5);
    uint16_t first;
    std::memcpy(&first, opened->rawDataPtr(0, 0, 0), 2);
    EXPECT_EQ(first, 1000);

    // A window that cannot open: its status, and the copy is gone (the sanitizer checks).
    host.openDuplicate = [](std::unique_ptr<SeqImageOffline>&) -> int64_t { return kErrGeneral; };
    EXPECT_EQ(p0->fullImage.doCommand(dup), kErrGeneral);
}

TEST_F(FullImageRouting, DuplicateCarriesTheFrameParameterRecordAndOffsetsItsWindow)
{
    auto& host = BioImageDialog::FullImageT::commandHost();
    std::unique_ptr<SeqImageOffline> opened;
    host.openDuplicate = [&](std::unique_ptr<SeqImageOffline>& img) -> int64_t {
        const statusT st = img->openWindow(1, "copy", nullptr, 1, -1, 0);
        opened = std::move(img);
        return st;
    };
    struct Move {
        const ImageBase* image;
        double right, down;
    };
    std::vector<Move> moves;
    imageWindowMover() = [&](ImageBase* image, double right, double down) { moves.push_back({image, right, down}); };

    takeFrame(1000);
    auto& f = p0->fullImage;
    f.pixelSizeUm = 0.625f;
    f.setExposureCount(42);
    for (size_t i = 0; i < sizeof f.stored.seqParam; ++i)
        f.stored.seqParam[i] = uint8_t(255 - i);
    std::memcpy(f.stored.linkedAdDataId, "AD00000077", 10);
    messageT dup = record(30056);
    ASSERT_EQ(f.doCommand(dup), 0);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->pixelSizeUm, 0.625f);
    EXPECT_EQ(std::memcmp(opened->stored.seqParam, f.stored.seqParam, sizeof f.stored.seqParam), 0);
    EXPECT_STREQ(opened->stored.linkedAdDataId, "AD00000077");
    EXPECT_EQ(opened->stored.cameraType, f.cameraType());
    // The copy keeps its own one-frame layout: the pixels are still where they were.
    EXPECT_EQ(opened->pixelsPerFrame(), 24);
    uint16_t first = 0;
    std::memcpy(&first, opened->rawDataPtr(0, 0, 0), 2);
    EXPECT_EQ(first, 1000);
    // Its window opened, then moved 20 points right and 20 down.
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].image, static_cast<const ImageBase*>(opened.get()));
    EXPECT_EQ(moves[0].right, 20);
    EXPECT_EQ(moves[0].down, 20);

    // A window that does not open is not moved (and the copy is gone).
    host.openDuplicate = [](std::unique_ptr<SeqImageOffline>&) -> int64_t { return kErrGeneral; };
    EXPECT_EQ(f.doCommand(dup), kErrGeneral);
    EXPECT_EQ(moves.size(), 1u);
    imageWindowMover() = nullptr;
}

TEST_F(FullImageRouting, OptionItemRefreshingBothPanels)
{
    auto& host = BioImageDialog::FullImageT::commandHost();
    host.fullOptionMenu = [](BioImageDialog&, int64_t tag) -> int64_t { return tag == 4065 ? 0 : kErrNotSupported; };
    EXPECT_EQ(p0->fullImage.doOptionMenu(4065), 0);
    EXPECT_EQ(refresh0, 1);
    EXPECT_EQ(refresh1, 1);
    EXPECT_EQ(p0->fullImage.doOptionMenu(4064), kErrNotSupported);
    EXPECT_EQ(refresh0, 1);
}

TEST_F(FullImageRouting, MenuCommandChainStopsAtTheFirstHandler)
{
    auto& host = BioImageDialog::FullImageT::commandHost();
    std::vector<std::string> calls;
    int64_t window = kErrNotSupported, option = kErrNotSupported, seqWindow = kErrNotSupported,
            seqOption = kErrNotSupported;
    host.fullWindowCommand = [&](BioImageDialog&, messageT&) { calls.push_back("window"); return window; };
    host.fullOptionMenu = [&](BioImageDialog&, int64_t) { calls.push_back("option"); return option; };
    host.seqWindowCommand = [&](BioImageDialog&, messageT&) { calls.push_back("seqWindow"); return seqWindow; };
    host.seqOptionMenu = [&](BioImageDialog&, int64_t) { calls.push_back("seqOption"); return seqOption; };
    struct Case {
        int64_t window, option, seqWindow, seqOption;
        bool handled;
        std::vector<std::string> calls;
        size_t alerts;
    };
    const Case cases[] = {
        {0, 0, 0, 0, true, {"window"}, 0},
        {270, 0, 0, 0, true, {"window", "option"}, 0},
        {270, 256, 0, 0, true, {"window", "option"}, 1},   // a failure is shown and counts as handled
        {270, 270, 0, 0, true, {"window", "option", "seqWindow"}, 0},
        {270, 270, 270, 0, true, {"window", "option", "seqWindow", "seqOption"}, 0},
        {270, 270, 270, 266, true, {"window", "option", "seqWindow", "seqOption"}, 1},
        {270, 270, 270, 270, false, {"window", "option", "seqWindow", "seqOption"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window << " " << c.option << " " << c.seqWindow << " " << c.seqOption);
        window = c.window, option = c.option, seqWindow = c.seqWindow, seqOption = c.seqOption;
        calls.clear();
        alerts.clear();
        EXPECT_EQ(p0->fullImage.runMenuCommand(4200), c.handled);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(alerts.size(), c.alerts);
    }
}

// A panel whose sequence holds one rectangle ROI at (20, 20) 30 x 30 sensor pixels, the full
// frame shown at 100 % with binning 2 (a sensor pixel is half a point).
class FullImageRoiHandOff : public FullImageRouting {
protected:
    void SetUp() override
    {
        FullImageRouting::SetUp();
        auto& s = p0->seqImage;
        ASSERT_EQ(s.setGeometry(128, 128, BioImage::kPixelU16, 1, 1, 1), 0);
        s.roiList.add(Roi(rectT<double>(20, 20, 30, 30)));
        s.lastCalcMs = 50;   // the ROI moves at the release
        p0->mouseSelectMode = 0;
    }
    static BioImageDialog::FullImageT::RegionMouse at(double x, double y, bool shift = false)
    {
        BioImageDialog::FullImageT::RegionMouse m;
        m.pos = vec2<double>(x, y);
        m.shift = shift;
        m.fullBinning = 2;
        m.viewHeight = 256;
        return m;
    }
    rectT<double> roi() { return roiBoundsAtFrame(p0->seqImage.roiList.elementAt(0), 0); }
};

TEST_F(FullImageRoiHandOff, PressWithoutRegionEditingMovesTheSequencesRoi)
{
    auto& f = p0->fullImage;
    int selected = 0;
    BioImageDialog::FullImageT::commandHost().selectFullWindow = [&](BioImageDialog&) { ++selected; };
    // Mode 0 without Shift: not a region edit; the ROI editor takes the press inside the ROI.
    EXPECT_FALSE(f.mouseDownInImage(at(17, 17)));
    EXPECT_TRUE(f.pressForRoiEditor);
    EXPECT_TRUE(f.roiDragInProgress());
    EXPECT_EQ(selected, 1);
    EXPECT_GE(refresh0, 1);
    EXPECT_TRUE(f.mouseDraggedInImage(at(22, 27)));   // 5 and 10 points: 10 and 20 sensor pixels
    f.mouseUpInImage();
    EXPECT_FALSE(f.roiDragInProgress());
    const rectT<double> r = roi();
    EXPECT_DOUBLE_EQ(r.o.x, 30);
    EXPECT_DOUBLE_EQ(r.o.y, 40);
    EXPECT_DOUBLE_EQ(r.s.x, 30);
    EXPECT_DOUBLE_EQ(r.s.y, 30);
    // The regions are left as they were.
    EXPECT_FALSE(f.regionEditing);
}

TEST_F(FullImageRoiHandOff, RegionEditingPressesNeverReachTheRoiEditor)
{
    auto& f = p0->fullImage;
    EXPECT_TRUE(f.mouseDownInImage(at(17, 17, true)));
    EXPECT_FALSE(f.roiDragInProgress());
    f.mouseDraggedInImage(at(40, 40, true));
    f.mouseUpInImage();
    const rectT<double> r = roi();
    EXPECT_DOUBLE_EQ(r.o.x, 20);
    EXPECT_DOUBLE_EQ(r.o.y, 20);
    // A drag without a press taken by either side does nothing.
    EXPECT_FALSE(f.mouseDraggedInImage(at(50, 50)));
}

TEST_F(FullImageRoiHandOff, ContextMenuOffersTheRoiUnderThePressAndRunsItsItems)
{
    auto& f = p0->fullImage;
    auto& host = BioImageDialog::FullImageT::commandHost();
    host.imageContextMenu = [](BioImageDialog&, std::vector<PanelMenuItem>* items) {
        items->push_back(PanelMenuItem::make(QStringLiteral("own item"), 4500));
    };
    std::vector<PanelMenuItem> items;
    EXPECT_TRUE(f.buildContextMenu(1, &items));
    EXPECT_TRUE(items.empty());

    f.mouseDownInImage(at(17, 17));
    f.mouseUpInImage();
    EXPECT_TRUE(f.buildContextMenu(0, &items));
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].tag, 4500);
    bool offersRemove = false;
    for (const PanelMenuItem& it : items)
        offersRemove = offersRemove || it.tag == kRoiMenuRemove;
    EXPECT_TRUE(offersRemove);

    // The menu's command: neither the window nor the option menu takes it; the ROI goes.
    EXPECT_TRUE(f.runMenuCommand(kRoiMenuRemove));
    EXPECT_EQ(p0->seqImage.roiList.count(), 0);
}

} // namespace
