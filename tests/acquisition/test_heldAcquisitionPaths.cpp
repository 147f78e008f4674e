// Paths of a camera panel that only a failing or held resource reaches: a take whose z-stack
// buffer cannot be allocated, and a quit asked while frames are still on their way to the backup
// file. Frames are compared with the simulated camera's pattern; the backup file is read back
// through the native image reader.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "acquisition/BioImageDialog.h"
#include "acquisition/CameraBackup.h"
#include "image/formats/NativeImageFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "acquisition/SimulatedCamera.h"
#include "tests/support/alertRecorder.h"
#include "app/prefs/prefRecords.h"
#include "platform/dispatch/qvDispatch.h"
#include "ui/wincNS.h"

namespace {

bool runMainUntil(const std::function<bool()>& done, int seconds = 20)
{
    return qvRunMainQueueUntil(done, dispatch_time(DISPATCH_TIME_NOW, int64_t(seconds) * int64_t(NSEC_PER_SEC)));
}

// Plane `p` (16-bit, w x h) holds the simulated camera's shot `shot` of channel `channel`.
::testing::AssertionResult holdsShot16(const void* p, int w, int h, int64_t shot, int32_t channel)
{
    if (!p)
        return ::testing::AssertionFailure() << "no plane";
    const auto* b = static_cast<const uint8_t*>(p);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t v = 0;
            std::memcpy(&v, b + 2 * (int64_t(y) * w + x), 2);
            const double want = SimulatedCamera::pixel(2, shot, channel, x, y);
            if (double(v) != want)
                return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << v << ", shot " << shot
                                                     << " has " << want;
        }
    return ::testing::AssertionSuccess();
}

// A focus link that makes a take's z stack a software one: connected, no hardware scan.
class SoftwareStackFocus : public FocusDriveLink {
public:
    SoftwareStackFocus() { shared() = this; }
    ~SoftwareStackFocus() override { shared() = nullptr; }
    SoftwareStackFocus(const SoftwareStackFocus&) = delete;
    SoftwareStackFocus& operator=(const SoftwareStackFocus&) = delete;
    bool isConnected() const override { return true; }
    bool scansByHardware() const override { return false; }
    void scanRange(double* a, double* b, double* s) const override { *a = 10, *b = 14, *s = 2; }
    statusT moveTo(double um) override
    {
        std::lock_guard<std::mutex> lock(m);
        moves.push_back(um);
        return 0;
    }
    double position() const override { return 0.0; }
    size_t moveCount() const
    {
        std::lock_guard<std::mutex> lock(m);
        return moves.size();
    }

private:
    mutable std::mutex m;
    std::vector<double> moves;
};

// Holds the backup write of one frame on the writer's thread until released.
class BackupWriteHold {
public:
    void install(int64_t frame)
    {
        frame_ = frame;
        CameraBackupWriter::beforeWrite() = [this](int64_t n) {
            if (n != frame_)
                return;
            std::unique_lock<std::mutex> lock(m_);
            reached_ = true;
            cv_.notify_all();
            cv_.wait(lock, [&] { return released_; });
        };
    }
    // Called only once no writer is left that could still call the hook.
    void uninstall() { CameraBackupWriter::beforeWrite() = nullptr; }
    bool waitReached()
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return reached_; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_);
        released_ = true;
        cv_.notify_all();
    }

private:
    int64_t frame_ = -1;
    std::mutex m_;
    std::condition_variable cv_;
    bool reached_ = false, released_ = false;
};

class HeldAcquisitionPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        p0 = std::make_unique<BioImageDialog>(0);
        p1 = std::make_unique<BioImageDialog>(1);
        p0->fullImage.setBackEnd(&cam);
        p0->seqImage.setBackEnd(&cam);
        p0->seqImage.backupFolder = dir.path();
        p0->seqImageURL = QUrl::fromLocalFile(dir.filePath("run.dts"));
        setLogAppender([this](const QString& s) { logged << s; });
    }
    void TearDown() override
    {
        // A held write is let go first: the panels' writers wait for it as they go.
        hold.release();
        runMainUntil([&] { return p0->status == 0 && p1->status == 0; });
        p1.reset();
        p0.reset();
        hold.uninstall();
        setLogAppender(nullptr);
        BioImageDialog::FullImageT::zStackBufferFails() = nullptr;
        BioImageDialog::confirmSaveDialog() = nullptr;
        BioImageDialog::seqStopRequested = false;
        PrefRecordRegistry::shared().reset();
    }

    // A take of the full image (16-bit 16 x 8, one channel, three slices) run to its end.
    void take(bool* completed)
    {
        BioImageDialog::FullImageT& full = p0->fullImage;
        ASSERT_EQ(full.setGeometry(16, 8, 2, 1, 1, 3), 0);
        full.snapDurMsec = 5;
        *completed = false;
        ASSERT_EQ(full.startExposure(false, [completed] { *completed = true; }), 0);
        ASSERT_TRUE(runMainUntil([&] { return *completed; }));
        // The Log lines of the take's end are written through the main queue.
        qvDrainMainQueue();
    }

    QTemporaryDir dir;
    SimulatedCamera cam;
    BackupWriteHold hold;
    std::unique_ptr<BioImageDialog> p0, p1;
    QStringList logged;
};

// ---- the z-stack buffer of a take ----

// A take whose z-stack buffer could not be had copied slice 0 into a null buffer. It is refused
// now: the failure is logged, nothing is exposed, no slice is visited or written, and the panel is
// free again.
TEST_F(HeldAcquisitionPaths, ZStackTakeWithoutItsBufferIsRefusedAndCopiesNothing)
{
    SoftwareStackFocus focus;
    BioImageDialog::FullImageT& full = p0->fullImage;

    // The same take with its buffer: three slices, each its own exposure in slice order.
    bool completed = false;
    const int64_t first = cam.shots();
    take(&completed);
    EXPECT_EQ(full.lastResult, 0);
    ASSERT_EQ(cam.shots() - first, 3);
    EXPECT_EQ(focus.moveCount(), 3u);
    for (int z = 0; z < 3; ++z)
        EXPECT_TRUE(holdsShot16(full.planeBytesAt(0, 0, z), 16, 8, first + z, 0)) << "slice " << z;

    // Now the buffer cannot be allocated.
    std::vector<int64_t> asked;
    BioImageDialog::FullImageT::zStackBufferFails() = [&](int64_t bytes) {
        asked.push_back(bytes);
        return true;
    };
    logged.clear();
    const int64_t before = cam.shots();
    take(&completed);
    EXPECT_EQ(asked, std::vector<int64_t>{16 * 8 * 2});   // one plane of each channel
    EXPECT_EQ(full.lastResult, kErrMessage);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].endsWith("] Memory shortage for the z stack buffer.")) << logged[0].toStdString();
    EXPECT_EQ(cam.shots(), before);          // nothing exposed
    EXPECT_EQ(focus.moveCount(), 3u);        // no slice visited
    EXPECT_EQ(p0->status, 0);
    // The frame stays as the take's start cleared it: no slice received a copy.
    for (int z = 0; z < 3; ++z) {
        const uint8_t* plane = full.planeBytesAt(0, 0, z);
        ASSERT_NE(plane, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(plane, plane + 16 * 8 * 2), std::vector<uint8_t>(16 * 8 * 2, 0)) << z;
    }

    // The next take with memory to spare is whole again.
    BioImageDialog::FullImageT::zStackBufferFails() = nullptr;
    const int64_t again = cam.shots();
    take(&completed);
    EXPECT_EQ(full.lastResult, 0);
    for (int z = 0; z < 3; ++z)
        EXPECT_TRUE(holdsShot16(full.planeBytesAt(0, 0, z), 16, 8, again + z, 0)) << "slice " << z;
}

// ---- the quit question while backup frames are pending ----

// A frame still on its way to the backup file holds the quit, even with the camera idle; once the
// write goes on the quit is allowed and the file holds every frame handed over.
TEST_F(HeldAcquisitionPaths, PendingBackupWriteRefusesTheQuitUntilItIsWritten)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    constexpr int kW = 16, kH = 8, kFrames = 4;
    ASSERT_EQ(s.setGeometry(kW, kH, 2, 1, kFrames, 1), 0);
    ASSERT_EQ(s.clearData(), 0);
    for (int f = 0; f < kFrames; ++f) {
        auto* plane = reinterpret_cast<uint16_t*>(s.planeBytesAt(f, 0, 0));
        for (int i = 0; i < kW * kH; ++i)
            plane[i] = uint16_t(1000 * f + i);
    }
    const QString path = dir.filePath("held.dts");
    ASSERT_EQ(s.openBackup(path), 0);
    hold.install(1);
    for (int f = 0; f < kFrames; ++f)
        s.backupFrame(f);
    ASSERT_TRUE(hold.waitReached());
    CameraBackupWriter* w = s.backupWriter();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pending(), 3);   // frame 1 held, 2 and 3 behind it

    AlertRecorder alerts;
    ASSERT_EQ(p0->status, 0);
    EXPECT_TRUE(p0->refuseQuit());
    EXPECT_EQ(alerts.texts, QStringList{"Cannot quit now. Background backup saving is running."});
    // Asking changed nothing: the frames are still on their way.
    EXPECT_EQ(w->pending(), 3);
    EXPECT_EQ(w->framesWritten(), 1);

    hold.release();
    w->waitIdle();
    EXPECT_FALSE(p0->refuseQuit());
    EXPECT_EQ(alerts.texts.size(), 1);   // no second alert
    ASSERT_EQ(s.closeBackup(), 0);

    EXPECT_EQ(QFile(path).size(), 1024 + 4 * kFrames + kFrames * kW * kH * 2 + 4);
    SeqImageOffline back;
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(openImageDataFile(&back, &loc, false), 0);
    ASSERT_EQ(back.frameCount, kFrames);
    for (int f = 0; f < kFrames; ++f) {
        const auto* plane = static_cast<const uint16_t*>(back.rawDataPtr(f, 0, 0));
        ASSERT_NE(plane, nullptr);
        for (int i = 0; i < kW * kH; ++i)
            ASSERT_EQ(plane[i], uint16_t(1000 * f + i)) << "frame " << f << " pixel " << i;
    }
}

// During a run whose backup lags behind a held write the quit question names the backup; once
// the write goes on the run stops and ends with every frame it took in its backup, and the quit
// is allowed after the unsaved run is answered.
TEST_F(HeldAcquisitionPaths, QuitDuringARunWithAHeldBackupWriteNamesTheBackup)
{
    BioImageDialog::SeqImageT& s = p0->seqImage;
    constexpr int kW = 20, kH = 8, kFrames = 200;
    ASSERT_EQ(s.setGeometry(kW, kH, 2, 1, kFrames, 1), 0);
    s.requestedFrameN = kFrames;
    s.setExposureCount(2);
    s.setFrameIntervalCount(5);
    hold.install(1);
    const int ended = s.runsEnded;
    ASSERT_EQ(p0->seqAcquisitionStart(false), 0);
    ASSERT_TRUE(hold.waitReached());
    CameraBackupWriter* w = s.backupWriter();
    ASSERT_NE(w, nullptr);
    const QString path = w->path();

    AlertRecorder alerts;
    EXPECT_TRUE(p0->refuseQuit());
    EXPECT_EQ(alerts.texts, QStringList{"Cannot quit now. Background backup saving is running."});

    hold.release();
    p0->seqStop();
    ASSERT_TRUE(runMainUntil([&] { return s.runsEnded > ended; }));
    EXPECT_EQ(s.backupWriter(), nullptr);   // closed by the run's end, every frame written
    const int64_t taken = s.frameCount;
    ASSERT_GE(taken, 2);
    EXPECT_LT(taken, kFrames);

    SeqImageOffline back;
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(openImageDataFile(&back, &loc, false), 0);
    ASSERT_EQ(back.frameCount, kFrames);   // sized for the planned run
    for (int64_t f = 0; f < taken; ++f)
        ASSERT_TRUE(holdsShot16(back.rawDataPtr(f, 0, 0), kW, kH, f, 0)) << "frame " << f;

    // The unsaved run is asked about; answering "don't save" lets the program quit.
    int asked = 0;
    BioImageDialog::confirmSaveDialog() = [&](BioImageDialog&) { return ++asked, 1; };
    alerts.texts.clear();
    EXPECT_FALSE(p0->refuseQuit());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(alerts.texts.isEmpty());
}

}  // namespace
