// The full frame's binning, exposure and averaging fields of a camera panel, checked through the
// simulated camera pixel for pixel; selected pixels made from the full frame's mask; the panel's
// own command records (sequence option items, the chosen objective, stop).
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "acquisition/BioImageDialog.h"
#include "devices/DeviceElement.h"
#include "ephys/data/EventMarkOps.h"
#include "acquisition/ObjectiveList.h"
#include "sequence/core/SeqImageCommentMarks.h"
#include "acquisition/SimulatedCamera.h"
#include "tests/support/alertRecorder.h"
#include "core/appleScript.h"
#include "ui/messageT.h"
#include "app/prefs/prefRecords.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/dispatch/qvWindowPost.h"
#include "ui/wincNS.h"

namespace {

bool waitUntil(const std::function<bool()>& done, int seconds = 20)
{
    return qvRunMainQueueUntil(done, dispatch_time(DISPATCH_TIME_NOW, int64_t(seconds) * int64_t(NSEC_PER_SEC)));
}

// Plane 0 of the full frame, at its present size, against shot `shot` of the camera's pattern.
::testing::AssertionResult fullFrameIsShot(BioImageOnline& im, int64_t shot)
{
    const uint8_t* p = im.planeBytesAt(0, 0, 0);
    if (!p)
        return ::testing::AssertionFailure() << "no plane";
    for (int64_t y = 0; y < im.height; ++y)
        for (int64_t x = 0; x < im.width; ++x) {
            const double got = BioImageOnline::pixelValueOf(p, im.pixelType, y * im.width + x);
            const double want = SimulatedCamera::pixel(im.pixelType, shot, 0, x, y);
            if (got != want)
                return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << got << ", shot " << shot
                                                     << " has " << want;
        }
    return ::testing::AssertionSuccess();
}

// A streaming camera whose next read, once held, keeps the plane it was handed until let go and
// then writes into it, as a driver delivering into the buffer it was given.
class HeldReadCamera : public SimulatedCamera {
public:
    std::atomic<bool> holdNext{false};
    statusT readChannel(BioImageOnline& image, int64_t frame, int32_t channel) override
    {
        if (!holdNext.exchange(false))
            return SimulatedCamera::readChannel(image, frame, channel);
        uint8_t* plane = image.planeBytesAt(0, 0, 0);
        const size_t bytes = size_t(image.planeBytes());
        std::unique_lock<std::mutex> lock(m_);
        holding_ = true;
        cv_.wait(lock, [&] { return letGo_; });
        if (plane)
            std::memset(plane, 0x5A, bytes);
        delivered_ = true;
        return 0;
    }
    void letGo()
    {
        std::lock_guard<std::mutex> lock(m_);
        letGo_ = true;
        cv_.notify_all();
    }
    void rearm()
    {
        std::lock_guard<std::mutex> lock(m_);
        holding_ = letGo_ = delivered_ = false;
    }
    bool holding() const { return flag(holding_); }
    bool delivered() const { return flag(delivered_); }

private:
    bool flag(const bool& f) const
    {
        std::lock_guard<std::mutex> lock(m_);
        return f;
    }
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool holding_ = false, letGo_ = false, delivered_ = false;
};

std::vector<int64_t> gPostedCodes;
void recordPostedCode(int64_t code, int64_t, int64_t) { gPostedCodes.push_back(code); }

class FullFrameControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        p0 = std::make_unique<BioImageDialog>(0);
        p1 = std::make_unique<BioImageDialog>(1);
        p0->fullImage.setBackEnd(&cam);
        p0->seqImage.setBackEnd(&cam);
        // A chip of 128 x 64 pixels, 16-bit, read at binning 1.
        ASSERT_EQ(p0->fullImage.setGeometry(128, 64, BioImage::kPixelU16, 1, 1, 1), 0);
        p0->fullImage.snapDurMsec = 2;
        p0->fullImage.focusDurMsec = 2;
    }
    void TearDown() override
    {
        if (p0->status & BioImageDialog::kFocus)
            p0->stopFocus();
        waitUntil([&] { return p0->status == 0 && p1->status == 0; });
        BioImageDialog::confirmSaveDialog() = nullptr;
        BioImageDialog::FullImageT::commandHost() = {};
        BioImageDialog::seqStopRequested = false;
        qvSetWindowPoster(nullptr);
        storeObjectiveList(0, {});
        p1.reset();
        p0.reset();
        PrefRecordRegistry::shared().reset();
    }
    bool take()
    {
        bool done = false;
        if (p0->fullImage.startExposure(false, [&] { done = true; }) != 0)
            return false;
        return waitUntil([&] { return done; });
    }

    SimulatedCamera cam;
    // Outlives the panels, whose runs may still read from it at the end of a test.
    HeldReadCamera held;
    std::unique_ptr<BioImageDialog> p0, p1;
};

} // namespace

TEST_F(FullFrameControls, BinningKeepsTheChipAndScalesTheFrameAndZoom)
{
    // start binning, value typed; binning, binned size and zoom after, status
    const struct {
        int32_t from;
        double value;
        int32_t bin, width, height;
        double zoom;
        int64_t status;
    } cases[] = {
        {1, 2, 2, 64, 32, 200, 0},   {2, 0, 1, 128, 64, 50, 0},  {1, 100, 64, 2, 1, 3000, 0},
        {1, 4.9, 4, 32, 16, 400, 0}, {2, 2, 2, 64, 32, 100, 274}, {1, -3, 1, 128, 64, 100, 274},
    };
    for (const auto& c : cases) {
        BioImageDialog::FullImageT& f = p0->fullImage;
        ASSERT_EQ(f.setGeometry(128, 64, BioImage::kPixelU16, 1, 1, 1), 0);
        f.binningX = f.binningY = 1;
        f.setChipBinning(c.from, c.from);
        f.bin = c.from;
        f.magnification = 100;
        EXPECT_EQ(p0->fullValueAction(9, c.value), c.status) << c.value;
        EXPECT_EQ(f.bin, c.bin) << c.value;
        EXPECT_EQ(f.binningX, c.bin) << c.value;
        EXPECT_EQ(f.binningY, c.bin) << c.value;
        EXPECT_EQ(f.width, c.width) << c.value;
        EXPECT_EQ(f.height, c.height) << c.value;
        EXPECT_DOUBLE_EQ(f.magnification, c.zoom) << c.value;
        EXPECT_EQ(f.frameRect().s.x, 128) << c.value;
        EXPECT_EQ(f.frameRect().s.y, 64) << c.value;
    }
}

TEST_F(FullFrameControls, TakeAfterANewBinningReadsTheBinnedFrame)
{
    BioImageDialog::FullImageT& f = p0->fullImage;
    ASSERT_EQ(p0->fullValueAction(9, 4), 0);
    // The data are cleared at the new size at once.
    ASSERT_NE(f.data(), nullptr);
    EXPECT_EQ(f.dataBytes() >= 32 * 16 * 2, true);
    ASSERT_TRUE(take());
    EXPECT_EQ(f.lastResult, 0);
    EXPECT_EQ(f.width, 32);
    EXPECT_EQ(f.height, 16);
    EXPECT_TRUE(fullFrameIsShot(f, 0));
    // The subregion the camera and the mask see is the binned frame.
    EXPECT_EQ(f.subregionRect(0).s.x, 32);
    EXPECT_EQ(f.subregionRect(0).s.y, 16);
    EXPECT_EQ(f.imageTotalPixelCount(), 32 * 16);
}

TEST_F(FullFrameControls, ALimitedFrameKeepsTheSequenceRegionsOnTheChip)
{
    BioImageDialog::FullImageT& f = p0->fullImage;
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(128, 64, BioImage::kPixelU16, 1, 2, 1), 0);
    s.subregions = {rectT<int>(16, 8, 32, 24)};   // chip pixels at binning 1
    f.setAreaLimited(true);
    ASSERT_EQ(f.regions.size(), 1u);
    ASSERT_EQ(p0->fullValueAction(9, 4), 0);
    ASSERT_EQ(f.regions.size(), 1u);
    EXPECT_EQ(f.regions[0].o.x, 4);
    EXPECT_EQ(f.regions[0].o.y, 2);
    EXPECT_EQ(f.regions[0].s.x, 8);
    EXPECT_EQ(f.regions[0].s.y, 6);
    EXPECT_TRUE(f.isAreaLimited);
}

TEST_F(FullFrameControls, SequenceBinningRescalesRegionsAndSelectedPixels)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(128, 64, BioImage::kPixelU16, 1, 2, 1), 0);
    s.subregions = {rectT<int>(17, 9, 33, 25)};
    s.sparsePixelList = {{10, 4, 0}, {11, 5, 0}, {40, 20, 0}};
    s.stored.sparsePixN = 3;
    ASSERT_TRUE(s.setChipBinning(2, 2));
    EXPECT_EQ(s.width, 64);
    EXPECT_EQ(s.height, 32);
    EXPECT_EQ(s.frameRect().s.x, 128);
    // Truncating, as integer rescaling does; two pixels fall into one.
    EXPECT_EQ(s.subregions[0].o.x, 8);
    EXPECT_EQ(s.subregions[0].o.y, 4);
    EXPECT_EQ(s.subregions[0].s.x, 16);
    EXPECT_EQ(s.subregions[0].s.y, 12);
    const std::vector<std::array<uint16_t, 3>> want{{5, 2, 0}, {20, 10, 0}};
    EXPECT_EQ(s.sparsePixelList, want);
    EXPECT_EQ(s.stored.sparsePixN, 2u);
    EXPECT_FALSE(s.setChipBinning(2, 2));
}

TEST_F(FullFrameControls, ExposureFieldsKeepWholeTimeUnits)
{
    // tag, time unit (ms), value typed; the setting and the text after, status
    const struct {
        int tag;
        double unit, value;
        float setting;
        const char* text;
        int64_t status;
    } cases[] = {
        {41, 1.0, 30.7, 30.0f, "30", 0},      {81, 1.0, 45, 45.0f, "45", 0},
        {41, 0.01, 0.505, 0.5f, "0.50", 0},   {81, 0.1, 0.55, 0.5f, "0.5", 0},
        {41, 1.0, 2, 2.0f, "2", 274},         {81, 1.0, std::nan(""), 2.0f, "2", 274},
        {41, 1.0, 0.2, 1.0f, "1", 0},
    };
    for (const auto& c : cases) {
        BioImageDialog::FullImageT& f = p0->fullImage;
        f.timeUnitMs = c.unit;
        f.snapDurMsec = 2;
        f.focusDurMsec = 2;
        EXPECT_EQ(p0->fullValueAction(c.tag, c.value), c.status) << c.tag << " " << c.value;
        EXPECT_FLOAT_EQ(c.tag == 41 ? f.snapDurMsec : f.focusDurMsec, c.setting) << c.tag << " " << c.value;
        EXPECT_EQ(p0->fullExposureText(c.tag).toStdString(), c.text) << c.tag << " " << c.value;
    }
}

TEST_F(FullFrameControls, ATakeExposesForTheTimeTyped)
{
    ASSERT_EQ(p0->fullValueAction(41, 12), 0);
    ASSERT_TRUE(take());
    EXPECT_EQ(cam.exposureTimes(), std::vector<double>{12.0});
    EXPECT_TRUE(fullFrameIsShot(p0->fullImage, 0));
}

TEST_F(FullFrameControls, AveragingBoxAndCount)
{
    // averaging on, count held, box or field and value; count held and in use after, status
    const struct {
        bool on;
        uint32_t n;
        int tag;
        double value;
        bool onAfter;
        uint32_t nAfter, inUse;
        int64_t status;
    } cases[] = {
        {false, 1, 106, 1, false, 1, 1, 274}, {false, 1, 106, 0, false, 1, 1, 274}, {false, 1, 106, 5, false, 5, 1, 0},
        {true, 1, 106, 4, true, 4, 4, 0},     {true, 4, 106, 4, true, 4, 4, 274},   {true, 4, 106, -2, true, 1, 1, 0},
        {false, 5, 98, 1, true, 5, 5, 0},     {true, 5, 98, 0, false, 5, 1, 0},     {true, 5, 98, 1, true, 5, 5, 274},
    };
    for (const auto& c : cases) {
        BioImageDialog::FullImageT& f = p0->fullImage;
        f.isAverage = c.on;
        f.fullAverageN = c.n;
        EXPECT_EQ(p0->fullValueAction(c.tag, c.value), c.status) << c.tag << " " << c.value;
        EXPECT_EQ(f.isAverage, c.onAfter) << c.tag << " " << c.value;
        EXPECT_EQ(f.fullAverageN, c.nAfter) << c.tag << " " << c.value;
        EXPECT_EQ(f.averageCount(), c.inUse) << c.tag << " " << c.value;
    }
}

TEST_F(FullFrameControls, AnAveragedTakeExposesTheCountTyped)
{
    BioImageDialog::FullImageT& f = p0->fullImage;
    f.isAverage = false;
    ASSERT_EQ(p0->fullValueAction(106, 3), 0);
    ASSERT_EQ(p0->fullValueAction(98, 1), 0);
    ASSERT_TRUE(take());
    EXPECT_EQ(f.lastResult, 0);
    EXPECT_EQ(cam.shots(), 3);
}

TEST_F(FullFrameControls, AFocusRunIsRestartedWithTheNewSettings)
{
    BioImageDialog::FullImageT& f = p0->fullImage;
    ASSERT_EQ(p0->startExposure(true), 0);
    ASSERT_TRUE(waitUntil([&] { return cam.shots() >= 2; }));
    ASSERT_EQ(p0->fullValueAction(81, 3), 0);
    ASSERT_EQ(p0->fullValueAction(9, 2), 0);
    EXPECT_TRUE(p0->status & BioImageDialog::kFocus);
    const int64_t restartedAt = cam.shots();
    ASSERT_TRUE(waitUntil([&] { return cam.shots() >= restartedAt + 2; }));
    ASSERT_TRUE(p0->stopFocus());
    ASSERT_TRUE(waitUntil([&] { return p0->status == 0; }));
    EXPECT_EQ(f.width, 64);
    EXPECT_EQ(f.height, 32);
    // Every shot after the restart took the new exposure time, and the last frame shown is the
    // last shot at the new size.
    const std::vector<double> times = cam.exposureTimes();
    for (size_t i = size_t(restartedAt); i < times.size(); ++i)
        EXPECT_EQ(times[i], 3.0) << i;
    EXPECT_TRUE(fullFrameIsShot(f, cam.readouts().back().shot));
}

// A focus run whose frame is still being read when a setting changes: stopping the run used to
// give up after 10 s, so the new binning freed the frame the camera was still writing into and
// the restart was refused with an alert, the old run still holding the camera. The change now
// waits, however long the frame takes, and the run starts again with the new binning.
TEST_F(FullFrameControls, AFocusFrameThatOutlastsTheStopIsWaitedFor)
{
    BioImageDialog::FullImageT& f = p0->fullImage;
    AlertRecorder alerts;
    held.rearm();
    f.setBackEnd(&held);
    ASSERT_EQ(p0->startExposure(true), 0);
    held.holdNext = true;
    ASSERT_TRUE(waitUntil([&] { return held.holding(); }));
    // The camera hands its frame back only well after the time the stop used to give up at;
    // however late that is, the change must not come before it.
    std::thread camera([&] {
        std::this_thread::sleep_for(std::chrono::seconds(11));
        held.letGo();
    });
    const int64_t st = p0->fullValueAction(9, 2);
    const bool deliveredFirst = held.delivered();
    held.letGo();
    camera.join();
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(deliveredFirst);
    EXPECT_EQ(f.width, 64);
    EXPECT_TRUE(p0->status & BioImageDialog::kFocus);
    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(p0->stopFocus());
    ASSERT_TRUE(waitUntil([&] { return p0->status == 0; }));
    f.setBackEnd(&cam);
}

// ---- selected pixels from the mask ----------------------------------------------------------

class SparseFromMask : public FullFrameControls {
protected:
    // An 8 x 4 full frame whose mask leaves only `clear` unmasked.
    void maskAllBut(const std::vector<std::pair<int, int>>& clear)
    {
        BioImageDialog::FullImageT& f = p0->fullImage;
        ASSERT_EQ(f.setGeometry(8, 4, BioImage::kPixelU16, 1, 1, 1), 0);
        ASSERT_EQ(f.mask.allocatePlanes(), 0);
        std::vector<uint8_t> bytes(32, 1);
        for (const auto& [x, y] : clear)
            bytes[size_t(y * 8 + x)] = 0;
        f.mask.setPlaneFromBytes(bytes.data(), 0);
    }
};

TEST_F(SparseFromMask, UnmaskedPixelsBecomeSequencePixelsInItsBinning)
{
    // full binning, sequence binning; the sequence pixels selected (x, y)
    const struct {
        int32_t fullBin, seqBin;
        std::vector<std::array<uint16_t, 3>> want;
    } cases[] = {
        {1, 1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {5, 3, 0}}},
        // Three full-frame pixels fall into one binned pixel: selected once.
        {1, 2, {{0, 0, 0}, {2, 1, 0}}},
        // A binned full-frame pixel names the chip pixel at its corner.
        {2, 1, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {10, 6, 0}}},
    };
    for (const auto& c : cases) {
        p0->mouseSelectMode = 0;
        maskAllBut({{0, 0}, {1, 0}, {1, 1}, {5, 3}});
        BioImageDialog::FullImageT& f = p0->fullImage;
        f.binningX = f.binningY = c.fullBin;
        BioImageDialog::SeqImageT& s = p0->seqImage;
        // The sequence reads the same chip: 8 x 4 pixels at the full frame's binning.
        ASSERT_EQ(s.setGeometry(8 * c.fullBin / c.seqBin, 4 * c.fullBin / c.seqBin, BioImage::kPixelU16, 1, 2, 1), 0);
        s.binningX = s.binningY = c.seqBin;
        EXPECT_EQ(p0->sparsePixelsFromMask(), 0) << c.fullBin << " " << c.seqBin;
        EXPECT_EQ(p0->mouseSelectMode, 2);
        EXPECT_EQ(s.sparsePixelList, c.want) << c.fullBin << " " << c.seqBin;
        EXPECT_EQ(s.stored.sparsePixN, uint32_t(c.want.size()));
    }
}

TEST_F(SparseFromMask, PaintedPixelsAreReplaced)
{
    maskAllBut({{3, 2}});
    p0->mouseSelectMode = 2;
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(8, 4, BioImage::kPixelU16, 1, 2, 1), 0);
    s.sparsePixelList = {{7, 3, 0}};
    s.stored.sparsePixN = 1;
    EXPECT_EQ(p0->sparsePixelsFromMask(), 0);
    const std::vector<std::array<uint16_t, 3>> want{{3, 2, 0}};
    EXPECT_EQ(s.sparsePixelList, want);
}

TEST_F(SparseFromMask, WithoutAMaskNothingChanges)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    s.sparsePixelList = {{7, 3, 0}};
    s.stored.sparsePixN = 1;
    EXPECT_EQ(p0->sparsePixelsFromMask(), 274);
    EXPECT_EQ(p0->mouseSelectMode, 0);
    EXPECT_EQ(s.sparsePixelList.size(), 1u);
    // A mask made for another frame size is no mask.
    maskAllBut({{3, 2}});
    ASSERT_EQ(p0->fullImage.setGeometry(16, 4, BioImage::kPixelU16, 1, 1, 1), 0);
    EXPECT_EQ(p0->sparsePixelsFromMask(), 274);
    EXPECT_EQ(s.sparsePixelList.size(), 1u);
}

TEST_F(SparseFromMask, CancelledModeChangeKeepsTheFrames)
{
    maskAllBut({{3, 2}});
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(8, 4, BioImage::kPixelU16, 1, 2, 1), 0);
    ASSERT_EQ(s.clearData(), 0);
    s.dataLoaded = true;
    s.hasUnsavedRun = true;
    int asked = 0;
    BioImageDialog::confirmSaveDialog() = [&](BioImageDialog&) {
        ++asked;
        return 6;   // cancel
    };
    EXPECT_EQ(p0->sparsePixelsFromMask(), 257);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(p0->mouseSelectMode, 0);
    EXPECT_TRUE(s.sparsePixelList.empty());
    EXPECT_NE(s.data(), nullptr);
}

// ---- command records -------------------------------------------------------------------------

namespace {

class ObjectiveTurret : public DeviceElement {
public:
    ObjectiveTurret() : DeviceElement(false) { positionNames = {"x10", "x40", "x60"}; }
    int32_t lastPosition() const override { return 2; }
};

} // namespace

TEST_F(FullFrameControls, ChosenObjectiveSetsThePixelSize)
{
    storeObjectiveList(0, QVariantList{QVariantMap{{"name", "x10"}, {"pixelSizeUm", 0.65}},
                                       QVariantMap{{"name", "x40"}, {"pixelSizeUm", 0.1625}}});
    gPostedCodes.clear();
    qvSetWindowPoster(&recordPostedCode);
    ObjectiveTurret turret;
    ASSERT_EQ(turret.connect(), 0);
    ASSERT_EQ(turret.moveTo(1, false, 0, 0), 0);
    p0->seqImage.pixelSizeUm = 1.0f;
    messageT m;
    m.code = 31071;
    m.value1 = int64_t(reinterpret_cast<intptr_t>(&turret));
    // The window goes on with the record after the panel's step.
    EXPECT_EQ(p0->doCommand(m), 270);
    EXPECT_FLOAT_EQ(p0->seqImage.pixelSizeUm, 0.1625f);
    EXPECT_EQ(gPostedCodes, std::vector<int64_t>{31070});
    // A position the list does not name changes nothing.
    ASSERT_EQ(turret.moveTo(2, false, 0, 0), 0);
    gPostedCodes.clear();
    EXPECT_EQ(p0->doCommand(m), 270);
    EXPECT_FLOAT_EQ(p0->seqImage.pixelSizeUm, 0.1625f);
    EXPECT_TRUE(gPostedCodes.empty());
    // Nor does a record without a device.
    m.value1 = 0;
    EXPECT_EQ(p0->doCommand(m), 270);
    turret.savePositionNames();
}

TEST_F(FullFrameControls, SequenceOptionItemsGoToTheSequenceWindow)
{
    std::vector<int64_t> seen;
    BioImageDialog::FullImageT::commandHost().seqWindowCommand = [&](BioImageDialog&, messageT& m) -> int64_t {
        seen.push_back(m.value1);
        return m.value1 == 4017 ? 0 : 270;
    };
    messageT m;
    m.code = 31029;
    m.value1 = 4017;
    EXPECT_EQ(p0->doCommand(m), 0);
    m.code = 31030;
    m.value1 = 4120;
    p0->doCommand(m);   // the window leaves it: the live image answers
    m.value1 = 4000;    // not an item of the sequence: the panel window's own
    EXPECT_EQ(p0->doCommand(m), 270);
    EXPECT_EQ(seen, (std::vector<int64_t>{4017, 4120}));
}

TEST_F(FullFrameControls, StopRecordStopsRunsAndGoesOn)
{
    messageT m;
    m.code = 31005;
    EXPECT_EQ(p0->doCommand(m), 270);
    EXPECT_TRUE(BioImageDialog::seqStopRequested);
}

// The sequence binning fields kept the binned frame size, so a new binning moved the regions on
// the chip and read past its edge.
TEST_F(FullFrameControls, SequenceBinningFieldKeepsTheRegionsOnTheChip)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(128, 64, BioImage::kPixelU16, 1, 2, 1), 0);
    s.subregions = {rectT<int>(16, 8, 32, 24)};
    p0->isBinXEqBinY = true;
    ASSERT_EQ(p0->seqBinningField(11, 4), 0);
    EXPECT_EQ(s.binningX, 4);
    EXPECT_EQ(s.binningY, 4);
    EXPECT_EQ(s.frameRect().s.x, 128);
    EXPECT_EQ(s.frameRect().s.y, 64);
    EXPECT_EQ(s.subregions[0].o.x, 4);
    EXPECT_EQ(s.subregions[0].s.y, 6);
    // Untied: only y, and the x binning keeps its frame width.
    p0->isBinXEqBinY = false;
    ASSERT_EQ(p0->seqBinningField(12, 2), 0);
    EXPECT_EQ(s.width, 32);
    EXPECT_EQ(s.height, 32);
    EXPECT_EQ(s.subregions[0].o.y, 4);
    EXPECT_EQ(s.subregions[0].s.y, 12);
    // Tying them again brings y to x on the same chip.
    p0->seqValueAction(64, 1);
    EXPECT_EQ(s.binningY, 4);
    EXPECT_EQ(s.height, 16);
    EXPECT_EQ(s.subregions[0].s.y, 6);
}

// The help buttons open their pages of the manual in the browser.
TEST_F(FullFrameControls, HelpButtonsOpenTheirManualPages)
{
    QStringList scripts;
    registerAppleScriptHandler(QStringLiteral("Safari"), [&](const QString& source) -> std::optional<AppleScriptReply> {
        scripts << source;
        return AppleScriptReply::text(QString());
    });
    const struct {
        int tag;
        const char* anchor;
    } cases[] = {{57, "imaging.html#segment"},  {59, "imaging.html#filter"},   {75, "imaging.html#eachFrame"},
                 {79, "imaging.html#subRegister"}, {91, "imaging.html#segments"}, {93, "imaging.html#fullFrame"}};
    for (const auto& c : cases) {
        scripts.clear();
        EXPECT_TRUE(p0->action(c.tag)) << c.tag;
        ASSERT_EQ(scripts.size(), 1) << c.tag;
        EXPECT_TRUE(scripts[0].startsWith("tell application \"Safari\" to tell (make new document) to set URL to \"file:"));
        EXPECT_TRUE(scripts[0].endsWith(QStringLiteral("/Qorvane manual/%1\"").arg(c.anchor))) << scripts[0].toStdString();
    }
    EXPECT_EQ(openManualPage(QString()), 256);
    registerAppleScriptHandler(QStringLiteral("Safari"), {});
}

// The full frame's scale settings give the sequence its pixel size and tell every window.
TEST_F(FullFrameControls, ANewFullFramePixelSizeGoesToTheSequence)
{
    gPostedCodes.clear();
    qvSetWindowPoster(&recordPostedCode);
    BioImageDialog::FullImageT::commandHost().fullOptionMenu = [](BioImageDialog& p, int64_t tag) -> int64_t {
        if (tag == 4145)
            p.fullImage.pixelSizeUm = 0.25f;
        return 0;
    };
    p0->seqImage.pixelSizeUm = 1.0f;
    p0->fullImage.doOptionMenu(4032);   // another setting: nothing follows
    EXPECT_FLOAT_EQ(p0->seqImage.pixelSizeUm, 1.0f);
    EXPECT_TRUE(gPostedCodes.empty());
    p0->fullImage.doOptionMenu(4145);
    EXPECT_FLOAT_EQ(p0->seqImage.pixelSizeUm, 0.25f);
    EXPECT_EQ(gPostedCodes, std::vector<int64_t>{31070});
}

// Clearing or releasing the full frame while a stream grabs into it would free the buffer under
// the grab: the stream is stopped first.
TEST_F(FullFrameControls, ClearingTheFrameStopsARunningStreamFirst)
{
    cam.streams = true;
    BioImageDialog::FullImageT& f = p0->fullImage;
    for (bool release : {false, true}) {
        SCOPED_TRACE(release);
        ASSERT_EQ(f.startExposure(true, nullptr), 0);
        ASSERT_TRUE(waitUntil([&] { return f.streamFramesShown >= 2; }));
        if (release)
            f.releaseData();
        else
            EXPECT_EQ(f.clearData(), 0);
        EXPECT_FALSE(f.streamRunning);
        ASSERT_TRUE(waitUntil([&] { return p0->status == 0; }));
        f.streamFramesShown = 0;
    }
}

// A stream stopped while its camera holds a grab: after the 10 s limit the clear or release went
// ahead, and the grab then wrote into data that had been cleared or freed. The clear now waits
// for the grab to end, and the user is told at the limit that the camera does not stop.
TEST_F(FullFrameControls, StreamStopLimitClearsDataTheWorkerStillWrites)
{
    BioImageDialog::FullImageT& f = p0->fullImage;
    for (bool release : {false, true}) {
        SCOPED_TRACE(release);
        held.rearm();
        held.streams = true;
        f.setBackEnd(&held);
        QStringList alerts;
        // The camera hands its grab back once the user has been told (and however the test
        // leaves, so that no run stays held).
        setAlertHandler([&](const AlertRequest& r) {
            alerts << r.text;
            held.letGo();
            return false;
        });
        const std::unique_ptr<HeldReadCamera, void (*)(HeldReadCamera*)> letGoAtExit(&held, [](HeldReadCamera* c) {
            c->letGo();
            setAlertHandler({});
        });
        ASSERT_EQ(f.startExposure(true, nullptr), 0);
        ASSERT_TRUE(waitUntil([&] { return f.streamFramesShown >= 2; }));
        held.holdNext = true;
        ASSERT_TRUE(waitUntil([&] { return held.holding(); }));
        if (release)
            f.releaseData();
        else
            EXPECT_EQ(f.clearData(), 0);
        EXPECT_TRUE(held.delivered());
        EXPECT_FALSE(f.streamRunning);
        held.letGo();
        ASSERT_TRUE(waitUntil([&] { return p0->status == 0; }));
        qvDrainMainQueue();
        // The time-out message, once: the stream's end has nothing more to say.
        EXPECT_EQ(alerts, QStringList{QStringLiteral("Time out!")});
        const uint8_t* plane = f.planeBytesAt(0, 0, 0);
        if (release) {
            EXPECT_EQ(plane, nullptr);
        } else {
            ASSERT_NE(plane, nullptr);
            const size_t bytes = size_t(f.planeBytes());
            EXPECT_EQ(size_t(std::count(plane, plane + bytes, uint8_t(0))), bytes);
        }
        f.setBackEnd(&cam);
        f.streamFramesShown = 0;
    }
}

// A run writes its start into the Log; a series' automatic save writes what it saved where
// (with the panel's segment log on), and every window hears that the run ended.
TEST_F(FullFrameControls, RunsAndSeriesSavesWriteTheirLogLines)
{
    QTemporaryDir dir;
    QStringList log;
    setLogAppender([&](const QString& t) { log << t; });
    gPostedCodes.clear();
    qvSetWindowPoster(&recordPostedCode);
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(8, 4, BioImage::kPixelU16, 1, 2, 1), 0);
    s.requestedFrameN = 2;
    s.setExposureCount(1);
    s.setFrameIntervalCount(2);
    s.backupFolder = dir.path();
    p0->seqImageURL = QUrl::fromLocalFile(dir.filePath("series.dts"));
    p0->isSegmentsLog = true;
    s.isSegmentsAutoRun = true;
    s.isSegmentsAutoSave = true;
    s.seriesRestart = true;
    const int before = s.runsEnded;
    ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
    ASSERT_TRUE(waitUntil([&] { return s.runsEnded > before; }));
    s.isSegmentsAutoRun = false;
    setLogAppender(nullptr);
    ASSERT_GE(log.size(), 2);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\n\\[\\d\\d:\\d\\d:\\d\\d seq start\\]$")).match(log[0]).hasMatch())
        << log[0].toStdString();
    const QString id = QString::fromLatin1(s.dataID, qsizetype(strnlen(s.dataID, 11)));
    ASSERT_FALSE(id.isEmpty());
    const QRegularExpression saved(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d saved seq image \\(data id: \"%1\" in file \"series.dts\"\\)\\.\\n$")
                                       .arg(QRegularExpression::escape(id)));
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& l) { return saved.match(l).hasMatch(); }))
        << log.join("|").toStdString();
    EXPECT_NE(std::find(gPostedCodes.begin(), gPostedCodes.end(), 31055), gPostedCodes.end());
}

// With the panel's "turn off screen" option the screens are dark for every exposure of a take and
// of a run, and light again after it; without it nothing is dimmed.
TEST_F(FullFrameControls, ScreensAreDarkDuringExposuresWhenAsked)
{
    std::vector<bool> calls;
    BioImageDialog::screenDimmer() = [&](bool dim) { calls.push_back(dim); };
    ASSERT_TRUE(take());
    EXPECT_TRUE(calls.empty());
    p0->dimmScreenOnExposure = true;
    ASSERT_TRUE(take());
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    calls.clear();
    BioImageDialog::SeqImageT& s = p0->seqImage;
    QTemporaryDir dir;
    s.backupFolder = dir.path();
    ASSERT_EQ(s.setGeometry(8, 4, BioImage::kPixelU16, 1, 3, 1), 0);
    s.requestedFrameN = 3;
    s.setExposureCount(1);
    s.setFrameIntervalCount(2);
    s.darkFrame = true;   // a leading dark plane, then two frames
    const int before = s.runsEnded;
    ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
    ASSERT_TRUE(waitUntil([&] { return s.runsEnded > before; }));
    EXPECT_EQ(calls, (std::vector<bool>{true, false, true, false, true, false}));
    BioImageDialog::screenDimmer() = nullptr;
}

// An entry of the exposure history brings back the settings it holds.
TEST_F(FullFrameControls, HistoryEntryBringsItsSettingsBack)
{
    BioImageDialog::FullImageT& f = p0->fullImage;
    f.snapDurMsec = 10;
    f.focusDurMsec = 20;
    f.isAutoGain = true;
    f.autoGainMinCut = 5;
    f.autoGainMaxCut = 90;
    f.focusFilterKind = 2;
    f.recordHistory();   // entry 2 after the next one
    ASSERT_EQ(p0->fullValueAction(9, 2), 0);
    f.snapDurMsec = 30;
    f.focusDurMsec = 40;
    f.isAutoGain = false;
    f.focusFilterKind = 1;
    f.recordHistory();
    ASSERT_EQ(f.history.size(), 2u);
    f.autoGainMinCut = 1;
    f.autoGainMaxCut = 99;
    // The entry's plane kind is the one its frames were taken with (the plane flags).
    const int32_t kind = f.history[1].focusFilterKind;
    f.focusFilterKind = kind + 1;
    EXPECT_EQ(p0->applyHistoryEntry(2), 0);
    EXPECT_EQ(f.bin, 1);
    EXPECT_EQ(f.width, 128);
    EXPECT_FLOAT_EQ(f.snapDurMsec, 10.0f);
    EXPECT_FLOAT_EQ(f.focusDurMsec, 20.0f);
    EXPECT_TRUE(f.isAutoGain);
    EXPECT_EQ(f.autoGainMinCut, 5);
    EXPECT_EQ(f.autoGainMaxCut, 90);
    EXPECT_EQ(f.focusFilterKind, kind);
    // An entry without auto gain leaves the cut-offs.
    EXPECT_EQ(p0->applyHistoryEntry(1), 0);
    EXPECT_EQ(f.bin, 2);
    EXPECT_EQ(f.width, 64);
    EXPECT_FALSE(f.isAutoGain);
    EXPECT_EQ(f.autoGainMinCut, 5);
    for (int item : {0, 3, -1})
        EXPECT_EQ(p0->applyHistoryEntry(item), 274) << item;
    // The auto-gain box sets the switch.
    EXPECT_TRUE(p0->settingAction(32, 1));
    EXPECT_TRUE(f.isAutoGain);
}

// "save as" saves a frame the full image holds through the save panel; the sequence's file is
// chosen in one without writing anything.
TEST_F(FullFrameControls, SaveAsAndSequenceFileGoThroughTheirPanels)
{
    QTemporaryDir dir;
    int asked = 0;
    const QString fullPath = dir.filePath("full.dtf");
    BioImageDialog::fullSavePanel() = [&](BioImageDialog&, QString* path, bool*) -> int64_t {
        ++asked;
        *path = fullPath;
        return 0;
    };
    EXPECT_TRUE(p0->action(37));   // no frame: nothing is asked
    EXPECT_EQ(asked, 0);
    ASSERT_TRUE(take());
    EXPECT_TRUE(p0->action(37));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(QFileInfo::exists(fullPath));
    BioImageDialog::fullSavePanel() = nullptr;

    int64_t answer = 257;
    BioImageDialog::seqFilePanel() = [&](BioImageDialog&, QString* path, bool* compress) -> int64_t {
        *path = dir.filePath("chosen.dts");
        *compress = false;
        return answer;
    };
    const QUrl before = p0->seqImageURL;
    EXPECT_EQ(p0->chooseSeqFile(), 257);
    EXPECT_EQ(p0->seqImageURL, before);
    EXPECT_TRUE(p0->seqImage.compressSave);
    answer = 0;
    EXPECT_TRUE(p0->action(54));
    EXPECT_EQ(p0->seqImageURL, QUrl::fromLocalFile(dir.filePath("chosen.dts")));
    EXPECT_FALSE(p0->seqImage.compressSave);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("chosen.dts")));
    BioImageDialog::seqFilePanel() = nullptr;
}

// A saved run is named after the file at first and counts on, and its save is written into the
// Log; the confirm-save question can choose another file first and then save there.
TEST_F(FullFrameControls, SequenceSavesCountTheirDataIdsAndChooseAFile)
{
    QTemporaryDir dir;
    QStringList log;
    setLogAppender([&](const QString& t) { log << t; });
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(8, 4, BioImage::kPixelU16, 1, 2, 1), 0);
    ASSERT_EQ(s.clearData(), 0);
    s.frameCount = 2;
    s.dataLoaded = true;
    std::memset(s.dataID, 0, sizeof s.dataID);
    p0->seqImageURL = QUrl::fromLocalFile(dir.filePath("cells.dts"));
    ASSERT_EQ(p0->seqImageSave(), 0);
    EXPECT_STREQ(s.dataID, "cells_0001");
    ASSERT_EQ(p0->seqImageSave(), 0);
    EXPECT_STREQ(s.dataID, "cells_0002");
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\n\\[\\d\\d:\\d\\d:\\d\\d seq save 'cells.dts' \\(cells_0002\\)\\]$"))
                    .match(log[1])
                    .hasMatch())
        << log[1].toStdString();

    // Item 5 chooses another file and asks again; item 2 then saves there.
    s.hasUnsavedRun = true;
    std::vector<int> answers{5, 2};
    BioImageDialog::confirmSaveDialog() = [&](BioImageDialog&) {
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    BioImageDialog::seqFilePanel() = [&](BioImageDialog&, QString* path, bool*) -> int64_t {
        *path = dir.filePath("other.dts");
        return 0;
    };
    EXPECT_EQ(p0->seqConfirmSave(), 1);
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("other.dts")));
    BioImageDialog::seqFilePanel() = nullptr;
    setLogAppender(nullptr);
}

// Choosing another file in the confirm-save question and then discarding writes nothing: the
// chosen file is not made, the run's file keeps its packets, and the frames are let go.
TEST_F(FullFrameControls, ConfirmSaveAnotherFileThenDiscardWritesNothing)
{
    QTemporaryDir dir;
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(8, 4, BioImage::kPixelU16, 1, 2, 1), 0);
    ASSERT_EQ(s.clearData(), 0);
    s.frameCount = 2;
    s.dataLoaded = true;
    p0->seqImageURL = QUrl::fromLocalFile(dir.filePath("cells.dts"));
    ASSERT_EQ(p0->seqImageSave(), 0);
    const qint64 savedBytes = QFileInfo(dir.filePath("cells.dts")).size();
    ASSERT_GT(savedBytes, 0);
    s.hasUnsavedRun = true;
    std::vector<int> answers{5, 1};
    BioImageDialog::confirmSaveDialog() = [&](BioImageDialog&) {
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    BioImageDialog::seqFilePanel() = [&](BioImageDialog&, QString* path, bool*) -> int64_t {
        *path = dir.filePath("other.dts");
        return 0;
    };
    EXPECT_EQ(p0->seqConfirmSave(), 1);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(p0->seqImageURL, QUrl::fromLocalFile(dir.filePath("other.dts")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("other.dts")));
    EXPECT_EQ(QFileInfo(dir.filePath("cells.dts")).size(), savedBytes);
    EXPECT_FALSE(s.dataLoaded);
    // Nothing is left to ask about.
    EXPECT_EQ(p0->seqConfirmSave(), 2);
    BioImageDialog::seqFilePanel() = nullptr;
}

// A run starts its plots' time span at 0 to 10 s and its list of marks empty (its comment's marks
// stay); at its end the span ends with its last frame.
TEST_F(FullFrameControls, ARunsPlotsSpanItsFrames)
{
    QTemporaryDir dir;
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(8, 4, BioImage::kPixelU16, 1, 3, 1), 0);
    s.requestedFrameN = 3;
    s.setExposureCount(1);
    s.setFrameIntervalCount(15);
    s.backupFolder = dir.path();
    s.setComment("mark1.50sec");
    ElOp::EventMarks* marks = seqImageCommentMarks(&s);
    ASSERT_NE(marks->append(ElOp::EventMark{}), nullptr);
    s.plotTimeRange[0] = 3;
    s.plotTimeRange[1] = 99;
    const int before = s.runsEnded;
    ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
    // The list is read afresh from the comment, whose marks stay.
    EXPECT_EQ(marks->count(), 0);
    EXPECT_EQ(commentMarkTimes(marks).size(), 1u);
    EXPECT_EQ(s.plotTimeRange[0], 0.0);
    ASSERT_TRUE(waitUntil([&] { return s.runsEnded > before; }));
    ASSERT_EQ(s.frameCount, 3);
    EXPECT_DOUBLE_EQ(s.plotTimeRange[1], 0.001 * s.frameTimeSec(2));
    EXPECT_GT(s.plotTimeRange[1], 0.025);   // two intervals of 15 ms
    EXPECT_LT(s.plotTimeRange[1], 10.0);
}

// Start asks about unsaved frames unless Option is held; a save that fails without a message of
// its own says "Save failed!"; pause and resume retitle their buttons.
TEST_F(FullFrameControls, StartSaveAndPauseControls)
{
    struct TitleWindow : BioImageDialog::Window {
        bool isOpen() const override { return true; }
        bool isVisible() const override { return true; }
        void frame(double* x, double* y, double* w, double* h) const override { *x = *y = 0, *w = *h = 100; }
        void bringToFront(BioImageDialog::Part) override {}
        void refresh() override {}
        void setControlText(int tag, const QString& text) override { texts[tag] = text; }
        void setControlEnabled(int tag, bool on) override { enabled[tag] = on; }
        std::map<int, QString> texts;
        std::map<int, bool> enabled;
    };
    TitleWindow* win = nullptr;
    BioImageDialog::windowFactory() = [&](BioImageDialog&) -> std::unique_ptr<BioImageDialog::Window> {
        auto w = std::make_unique<TitleWindow>();
        win = w.get();
        return w;
    };
    BioImageDialog panel(1);
    ASSERT_TRUE(panel.ensureWindow());
    BioImageDialog::windowFactory() = nullptr;
    BioImageDialog::SeqImageT& s = panel.seqImage;
    ASSERT_EQ(s.setGeometry(8, 4, BioImage::kPixelU16, 1, 2, 1), 0);
    ASSERT_EQ(s.clearData(), 0);
    s.dataLoaded = true;
    s.hasUnsavedRun = true;
    s.requestedFrameN = 0;   // a start that gets past the question fails with its message
    int asked = 0;
    BioImageDialog::confirmSaveDialog() = [&](BioImageDialog&) {
        ++asked;
        return 6;
    };
    bool option = false;
    BioImageDialog::optionKeyHeld() = [&] { return option; };
    AlertRecorder alerts;
    EXPECT_TRUE(panel.action(1));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(alerts.texts.isEmpty());   // cancelled: no start
    option = true;
    EXPECT_TRUE(panel.action(1));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(alerts.texts, QStringList{"Number of frame is '0'!"});
    BioImageDialog::optionKeyHeld() = nullptr;
    BioImageDialog::confirmSaveDialog() = nullptr;

    // No file to save into yet: the user is told to choose one.
    panel.seqImageURL = QUrl();
    alerts.texts.clear();
    EXPECT_TRUE(panel.action(2));
    EXPECT_EQ(alerts.texts, QStringList{"No file is chosen for the sequence. Choose one with \"file...\" first."});
    EXPECT_TRUE(s.hasUnsavedRun);
    // A file but no frames to write: a failure without its own text.
    QTemporaryDir saveDir;
    panel.seqImageURL = QUrl::fromLocalFile(saveDir.filePath("run.dta"));
    s.dataLoaded = false;
    alerts.texts.clear();
    EXPECT_TRUE(panel.action(2));
    EXPECT_EQ(alerts.texts, QStringList{"Save failed!"});
    EXPECT_TRUE(s.hasUnsavedRun);
    s.dataLoaded = true;

    EXPECT_TRUE(panel.action(21));
    EXPECT_EQ(win->texts[21], "resume");
    EXPECT_EQ(win->texts[40], "pausing");
    EXPECT_FALSE(win->enabled[40]);
    EXPECT_TRUE(panel.action(21));
    EXPECT_EQ(win->texts[21], "pause");
    EXPECT_EQ(win->texts[40], "stop");
    EXPECT_TRUE(win->enabled[40]);
}

// A focus run's plane kind is written into the frame layout (a leading dark or extra plane, or
// first-F2), and a take clears it: one plane per take switch.
TEST_F(FullFrameControls, FocusPlaneKindsSetTheFrameLayout)
{
    // kind; plane flags, first-F2, channels after
    const struct {
        int32_t kind;
        uint16_t flags;
        bool firstF2;
        int64_t channels;
    } cases[] = {{0, 0x0001, false, 1}, {1, 0, false, 1}, {2, 0, true, 1}, {4, 0x0004, false, 1},
                 {5, 0x0008, false, 1}, {6, 0x0010, false, 1}, {50, 0, false, 2}, {51, 0, false, 3}};
    BioImageDialog::FullImageT& f = p0->fullImage;
    for (const auto& c : cases) {
        f.planeFlags = 0x0002 | 0x0014;   // bit 1 is not a leading plane: it stays
        f.stored.firstF2 = !c.firstF2;
        f.stored.lastF2 = 1;
        f.setupFocusPlanes(c.kind);
        EXPECT_EQ(f.planeFlags, uint16_t(0x0002 | c.flags)) << c.kind;
        EXPECT_EQ(f.stored.firstF2, c.firstF2) << c.kind;
        EXPECT_EQ(f.stored.lastF2, 0) << c.kind;
        EXPECT_EQ(f.chanN, c.channels) << c.kind;
    }
    ASSERT_TRUE(take());
    EXPECT_EQ(f.planeFlags, 0x0002);
    EXPECT_FALSE(f.stored.firstF2);
}

// The history recorded the settings before a focus run set up its planes, so an entry named the
// plane kind of the run before it.
TEST_F(FullFrameControls, HistoryNamesThePlaneKindOfItsOwnRun)
{
    BioImageDialog::FullImageT& f = p0->fullImage;
    f.focusFilterKind = 4;
    ASSERT_EQ(p0->startExposure(true), 0);
    ASSERT_TRUE(p0->stopFocus());
    ASSERT_TRUE(waitUntil([&] { return p0->status == 0; }));
    ASSERT_FALSE(f.history.empty());
    EXPECT_EQ(f.history.front().focusFilterKind, 4);
}

// Quitting let an unsaved run go without asking: the quit now asks, and Cancel keeps the program
// (and the frames).
TEST_F(FullFrameControls, QuitAsksAboutAnUnsavedRun)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    ASSERT_EQ(s.setGeometry(8, 4, BioImage::kPixelU16, 1, 2, 1), 0);
    ASSERT_EQ(s.clearData(), 0);
    s.dataLoaded = true;
    s.hasUnsavedRun = true;
    int asked = 0, answer = 6;
    BioImageDialog::confirmSaveDialog() = [&](BioImageDialog&) {
        ++asked;
        return answer;
    };
    EXPECT_TRUE(p0->refuseQuit());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(s.hasUnsavedRun);
    answer = 1;   // discard
    EXPECT_FALSE(p0->refuseQuit());
    EXPECT_EQ(asked, 2);
    // Nothing unsaved: nothing asked.
    EXPECT_FALSE(p0->refuseQuit());
    EXPECT_EQ(asked, 2);
}
