// A take of the full frame whose z stack is built slice by slice (a focus drive without a scan of
// its own): each slice is shown as it is finished, the take ends showing its last slice, and a
// take that fails or is stopped part way keeps in every slice what the camera wrote there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "acquisition/BioImageDialog.h"
#include "acquisition/SimulatedCamera.h"
#include "app/prefs/prefRecords.h"
#include "core/qvStatus.h"
#include "devices/DeviceElement.h"
#include "platform/dispatch/qvDispatch.h"
#include "tests/acquisition/recordingFocus.h"
#include "ui/wincNS.h"

namespace zstacktake {

constexpr int kW = 16, kH = 8, kSlices = 3;

bool waitFor(const std::function<bool()>& done)
{
    return qvRunMainQueueUntil(done, dispatch_time(DISPATCH_TIME_NOW, int64_t(20) * int64_t(NSEC_PER_SEC)));
}

// The 16-bit plane the simulated camera gives for `shot` (channel 0), and its value range,
// from the camera's own pattern.
std::vector<uint16_t> shotPlane(int64_t shot)
{
    std::vector<uint16_t> p(size_t(kW * kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            p[size_t(y * kW + x)] = uint16_t(SimulatedCamera::pixel(BioImage::kPixelU16, shot, 0, x, y));
    return p;
}

std::vector<uint16_t> planeOf(BioImageDialog::FullImageT& full, int64_t z)
{
    std::vector<uint16_t> p(size_t(kW * kH), 0xFFFF);
    if (const uint8_t* b = full.planeBytesAt(0, 0, z))
        std::memcpy(p.data(), b, p.size() * 2);
    return p;
}

// The window side of the panel: records what the full frame shows each time it is drawn.
class SliceWindow : public BioImageDialog::Window {
public:
    struct Drawn {
        bool busy;
        int framesShown;   // frame displays before this drawing
        int64_t z;
        std::vector<uint16_t> plane;
        double dispMin, dispMax;
    };
    BioImageDialog* panel = nullptr;
    std::vector<Drawn> drawn;
    std::vector<int64_t> frameShownAtSlice;

    bool isOpen() const override { return true; }
    bool isVisible() const override { return true; }
    void frame(double* x, double* y, double* w, double* h) const override { *x = *y = *w = *h = 0; }
    void bringToFront(BioImageDialog::Part) override {}
    void showImageWindow(BioImageDialog::Part part) override
    {
        if (part == BioImageDialog::Part::FullImage)
            frameShownAtSlice.push_back(panel->fullImage.currentZSlice());
    }
    void refresh() override
    {
        BioImageDialog::FullImageT& full = panel->fullImage;
        const int64_t z = full.currentZSlice();
        const DispLutRecord& r = full.channelRecord(0);
        drawn.push_back({(panel->status & BioImageDialog::kBusy) != 0, int(frameShownAtSlice.size()), z,
                         planeOf(full, z), r.dispMin, r.dispMax});
    }
};

class ZStackTake : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        setLogAppender([this](const QString& s) { logged << s; });
        p0 = std::make_unique<BioImageDialog>(0);
        p1 = std::make_unique<BioImageDialog>(1);
        auto saved = BioImageDialog::windowFactory();
        BioImageDialog::windowFactory() = [this](BioImageDialog& p) -> std::unique_ptr<BioImageDialog::Window> {
            auto w = std::make_unique<SliceWindow>();
            w->panel = &p;
            window = w.get();
            return w;
        };
        ASSERT_TRUE(p0->ensureWindow());
        BioImageDialog::windowFactory() = saved;
    }
    void TearDown() override
    {
        waitFor([&] { return p0->status == 0; });
        p1.reset();
        p0.reset();
        setLogAppender(nullptr);
        BioImageDialog::seqStopRequested = false;
        PrefRecordRegistry::shared().reset();
    }

    // A take of a 16-bit 16 x 8 one-channel frame of three slices through `cam`, run to its end.
    void take(SimulatedCamera& cam)
    {
        BioImageDialog::FullImageT& full = p0->fullImage;
        full.setBackEnd(&cam);
        ASSERT_EQ(full.setGeometry(kW, kH, BioImage::kPixelU16, 1, 1, kSlices), 0);
        full.snapDurMsec = 5;
        full.isAutoGain = true;
        bool completed = false;
        ASSERT_EQ(full.startExposure(false, [&completed] { completed = true; }), 0);
        ASSERT_TRUE(waitFor([&] { return completed; }));
        qvDrainMainQueue();
    }

    RecordingFocus focus{0, 4, 2};   // three slices: 0, 2 and 4 um
    std::unique_ptr<BioImageDialog> p0, p1;
    SliceWindow* window = nullptr;
    QStringList logged;
};

// Slices 0 and 1 are drawn as each is finished, each as the current slice with its own value range
// as the display range; the whole frame is then shown on its last slice, where the take leaves it.
TEST_F(ZStackTake, EachSliceIsShownAsItIsTakenAndTheTakeEndsOnTheLast)
{
    SimulatedCamera cam;
    take(cam);
    BioImageDialog::FullImageT& full = p0->fullImage;
    ASSERT_EQ(full.lastResult, 0);
    ASSERT_EQ(cam.shots(), kSlices);
    ASSERT_EQ(focus.moves.size(), size_t(kSlices));

    std::vector<SliceWindow::Drawn> slices;
    for (const SliceWindow::Drawn& d : window->drawn)
        if (d.busy && d.framesShown == 0)
            slices.push_back(d);
    ASSERT_EQ(slices.size(), size_t(kSlices - 1)) << "slices shown before the whole frame";
    for (int64_t z = 0; z < kSlices - 1; ++z) {
        const SliceWindow::Drawn& d = slices[size_t(z)];
        EXPECT_EQ(d.z, z);
        const std::vector<uint16_t> want = shotPlane(z);
        EXPECT_EQ(d.plane, want) << "slice " << z;
        const auto [lo, hi] = std::minmax_element(want.begin(), want.end());
        EXPECT_EQ(d.dispMin, double(*lo)) << "slice " << z;
        EXPECT_EQ(d.dispMax, double(*hi)) << "slice " << z;
    }
    EXPECT_EQ(window->frameShownAtSlice, std::vector<int64_t>{kSlices - 1});
    EXPECT_EQ(full.currentZSlice(), kSlices - 1);
    for (int64_t z = 0; z < kSlices; ++z)
        EXPECT_EQ(planeOf(full, z), shotPlane(z)) << "slice " << z;

    // A focus run afterwards has one slice, and shows it.
    full.focusDurMsec = 5;
    ASSERT_EQ(full.startExposure(true, nullptr), 0);
    EXPECT_EQ(full.currentZSlice(), 0);
    EXPECT_TRUE(p0->stopFocus());
}

// A take whose exposure of slice k fails after the camera delivered it (its end answers the code),
// or is stopped there: the slices up to k hold what the camera wrote, the later ones stay as
// the take's start cleared them. Slice 0 used to be overwritten with the empty copy kept for it,
// and a later slice was left empty.
TEST_F(ZStackTake, FailedOrStoppedSliceKeepsWhatTheCameraWrote)
{
    struct Case {
        int64_t failingSlice;
        statusT code;
    };
    for (const Case c : {Case{0, 256}, Case{1, 257}, Case{2, 256}}) {
        SCOPED_TRACE(testing::Message() << "slice " << c.failingSlice << ", code " << c.code);
        SimulatedCamera cam;
        cam.faults.push_back({SimulatedCamera::Hook::Stop, c.failingSlice, c.code});
        take(cam);
        BioImageDialog::FullImageT& full = p0->fullImage;
        EXPECT_EQ(full.lastResult, c.code);
        ASSERT_EQ(cam.shots(), c.failingSlice + 1);
        for (int64_t z = 0; z < kSlices; ++z) {
            const std::vector<uint16_t> want = z <= c.failingSlice ? shotPlane(z) : std::vector<uint16_t>(size_t(kW * kH), 0);
            EXPECT_EQ(planeOf(full, z), want) << "slice " << z;
        }
        EXPECT_EQ(p0->status, 0);
        focus.moves.clear();
    }
}

// Notes, as each exposure starts, its channel and how many times the focus drive has moved.
class SliceOrderCamera : public SimulatedCamera {
public:
    explicit SliceOrderCamera(const RecordingFocus& f) : focusDrive(f) {}
    statusT startExposure(BioImageOnline& image, int64_t frame, int32_t channel) override
    {
        {
            std::lock_guard<std::mutex> lock(m);
            starts.push_back({channel, focusDrive.moves.size()});
        }
        return SimulatedCamera::startExposure(image, frame, channel);
    }
    std::vector<std::pair<int32_t, size_t>> seen()
    {
        std::lock_guard<std::mutex> lock(m);
        return starts;
    }

private:
    const RecordingFocus& focusDrive;
    std::mutex m;
    std::vector<std::pair<int32_t, size_t>> starts;
};

// A take of three channels (F1, F2, dark) over three slices exposes slice after slice, every
// channel of a slice before the next, the focus moved before each slice; each channel of each
// slice ends holding the shot taken for it.
TEST_F(ZStackTake, ChannelsOfASliceAreTakenTogetherAfterItsFocusMove)
{
    FilterDrive drive;
    ASSERT_EQ(drive.connect(), 0);
    drive.useFilter = true;
    BioImageDialog::FullImageT& full = p0->fullImage;
    full.takePlaneSw = {true, true, true, false, false, false};
    SliceOrderCamera cam(focus);
    full.setBackEnd(&cam);
    ASSERT_EQ(full.setGeometry(kW, kH, BioImage::kPixelU16, 1, 1, kSlices), 0);
    full.snapDurMsec = 3;
    bool completed = false;
    ASSERT_EQ(full.startExposure(false, [&completed] { completed = true; }), 0);
    ASSERT_TRUE(waitFor([&] { return completed; }));
    qvDrainMainQueue();
    ASSERT_EQ(full.lastResult, 0);
    ASSERT_EQ(full.chanN, 3);
    ASSERT_EQ(full.zCount, kSlices);
    std::vector<std::pair<int32_t, size_t>> want;
    for (int64_t z = 0; z < kSlices; ++z)
        for (int32_t c = 0; c < 3; ++c)
            want.push_back({c, size_t(z + 1)});
    EXPECT_EQ(cam.seen(), want);
    EXPECT_EQ(focus.moves, (std::vector<double>{0, 2, 4}));
    for (int64_t z = 0; z < kSlices; ++z)
        for (int32_t c = 0; c < 3; ++c) {
            std::vector<uint16_t> wantPlane(size_t(kW * kH)), got(size_t(kW * kH), 0xFFFF);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    wantPlane[size_t(y * kW + x)] =
                        uint16_t(SimulatedCamera::pixel(BioImage::kPixelU16, 3 * z + c, c, x, y));
            if (const uint8_t* b = full.planeBytesAt(0, c, z))
                std::memcpy(got.data(), b, got.size() * 2);
            EXPECT_EQ(got, wantPlane) << "slice " << z << ", channel " << c;
        }
    EXPECT_EQ(drive.position(), 0);
    drive.savePositionNames();
}

}  // namespace zstacktake
