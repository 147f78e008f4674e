// The slice-0 buffer of a software z stack taken by a live image (the sequence path): when it
// cannot be had the frame is refused with 266 and its message, nothing is exposed, and the
// frames already taken stay as the camera gave them. A failed allocation used to end the
// program from the acquisition thread.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <cstring>
#include <vector>

#include "acquisition/BioImageDialog.h"
#include "image/formats/NativeImageFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "acquisition/SimulatedCamera.h"
#include "tests/support/alertRecorder.h"
#include "app/prefs/prefRecords.h"
#include "platform/dispatch/qvDispatch.h"
#include "tests/acquisition/recordingFocus.h"

namespace {

constexpr const char* kZBufferMessage = "Memory shortage for the z stack buffer.";

// Makes the buffer fail from the `failFrom`-th allocation on (0-based) while it lives, and keeps
// the byte counts asked for.
struct ZBufferFailure {
    explicit ZBufferFailure(int failFrom)
    {
        BioImageOnline::zPlaneBufferFails() = [this, failFrom](int64_t bytes) {
            std::lock_guard<std::mutex> lock(m);
            asked.push_back(bytes);
            return int(asked.size()) - 1 >= failFrom;
        };
    }
    ~ZBufferFailure() { BioImageOnline::zPlaneBufferFails() = nullptr; }
    std::vector<int64_t> askedBytes()
    {
        std::lock_guard<std::mutex> lock(m);
        return asked;
    }
    std::mutex m;
    std::vector<int64_t> asked;
};

::testing::AssertionResult zPlaneIsShot(const uint8_t* p, int w, int h, int64_t shot)
{
    if (!p)
        return ::testing::AssertionFailure() << "no plane";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t got;
            std::memcpy(&got, p + 2 * (int64_t(y) * w + x), 2);
            const double want = SimulatedCamera::pixel(BioImage::kPixelU16, shot, 0, x, y);
            if (got != want)
                return ::testing::AssertionFailure()
                       << "(" << x << ", " << y << ") is " << got << ", shot " << shot << " has " << want;
        }
    return ::testing::AssertionSuccess();
}

struct ZBufferImage : BioImageOnline {
};

class ZStackPlaneBuffer : public ::testing::Test {
protected:
    void TearDown() override
    {
        BioImageOnline::zPlaneBufferFails() = nullptr;
        BioImageDialog::seqStopRequested = false;
    }
};

// Both ways a live image takes frames: one frame of every channel, and frames back to back. A
// first frame is taken whole; the second is refused before any exposure or focus move, and the
// first stays as it was.
TEST_F(ZStackPlaneBuffer, RefusedFrameExposesNothingAndKeepsTheFramesTaken)
{
    const struct {
        const char* path;
        std::function<statusT(ZBufferImage&, int64_t frame)> take;
        int64_t bytesPerAsk;   // 16-bit 12 x 5, one plane per channel asked for
    } cases[] = {
        {"frame of every channel", [](ZBufferImage& im, int64_t) { return im.acquireMultiChannelFrame(0, false); },
         120},
        {"back-to-back frames",
         [](ZBufferImage& im, int64_t f) {
             im.fastContinuous = true;
             return im.acquireFrames(f, 1, nullptr, nullptr, true, false);
         },
         120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RecordingFocus focus(0, 2, 1);   // slices 0, 1, 2 um
        SimulatedCamera cam;
        ZBufferImage im;
        ASSERT_EQ(im.setGeometry(12, 5, BioImage::kPixelU16, 1, 3, 3), 0);
        ASSERT_EQ(im.clearData(), 0);
        im.setBackEnd(&cam);
        im.setExposureCount(1);
        ZBufferFailure failure(1);

        ASSERT_EQ(im.beginExposure(false, 1.0f), 0);
        ASSERT_EQ(c.take(im, 0), 0);
        ASSERT_EQ(im.frameCount, 1);
        ASSERT_EQ(cam.shots(), 3);
        const std::vector<double> movesBefore = focus.moves;

        if (!im.isExposing) {
            ASSERT_EQ(im.beginExposure(true, 1.0f), 0);
        }
        errorMessageText(QString());
        EXPECT_EQ(c.take(im, 1), 266);
        EXPECT_EQ(currentErrorText(), kZBufferMessage);
        EXPECT_EQ(failure.askedBytes(), (std::vector<int64_t>{c.bytesPerAsk, c.bytesPerAsk}));
        EXPECT_EQ(cam.shots(), 3);              // nothing exposed
        EXPECT_EQ(focus.moves, movesBefore);    // the stage stays
        EXPECT_EQ(im.frameCount, 1);            // the refused frame is not counted
        for (int z = 0; z < 3; ++z)
            EXPECT_TRUE(zPlaneIsShot(im.planeBytesAt(0, 0, z), 12, 5, z)) << "slice " << z;
        im.endExposure();
        EXPECT_FALSE(im.isExposing);
    }
}

// Several channels share one buffer of a plane each in a back-to-back run.
TEST_F(ZStackPlaneBuffer, BackToBackRunAsksForAPlanePerChannel)
{
    RecordingFocus focus(0, 2, 1);   // slices 0, 1, 2 um
    SimulatedCamera cam;
    ZBufferImage im;
    ASSERT_EQ(im.setGeometry(12, 5, BioImage::kPixelU16, 3, 2, 2), 0);
    ASSERT_EQ(im.clearData(), 0);
    im.setBackEnd(&cam);
    im.setExposureCount(1);
    ZBufferFailure failure(0);
    ASSERT_EQ(im.beginExposure(false, 1.0f), 0);
    im.fastContinuous = true;
    EXPECT_EQ(im.acquireFrames(0, 2, nullptr, nullptr, true, false), 266);
    EXPECT_EQ(failure.askedBytes(), std::vector<int64_t>{3 * 120});
    EXPECT_EQ(cam.shots(), 0);
    EXPECT_EQ(cam.aborts(), 1);   // the open series is ended as after any failure
    EXPECT_FALSE(im.isExposing);
    EXPECT_EQ(im.frameCount, 0);
}

// A sequence run whose third frame cannot get the buffer ends with the message; the two frames
// taken are kept, backed up and saved as the camera gave them, and the panel is free again.
TEST_F(ZStackPlaneBuffer, SequenceRunEndsWithTheMessageAndKeepsItsFrames)
{
    PrefRecordRegistry::shared().reset();
    QTemporaryDir dir;
    SimulatedCamera cam;
    RecordingFocus focus(0, 2, 1);   // slices 0, 1, 2 um
    AlertRecorder alerts;
    {
        BioImageDialog p0(0), p1(1);
        BioImageDialog::SeqImageT& s = p0.seqImage;
        s.setBackEnd(&cam);
        s.backupFolder = dir.path();
        p0.seqImageURL = QUrl::fromLocalFile(dir.filePath("zrun.dts"));
        ASSERT_EQ(s.setGeometry(12, 5, BioImage::kPixelU16, 1, 5, 1), 0);
        s.requestedFrameN = 5;
        s.zCount = 3;
        s.setExposureCount(1);
        s.setFrameIntervalCount(5);
        ZBufferFailure failure(2);

        ASSERT_EQ(p0.seqAcquisitionStart(false), 0);
        ASSERT_TRUE(qvRunMainQueueUntil([&] { return s.runsEnded > 0; },
                                        dispatch_time(DISPATCH_TIME_NOW, int64_t(20) * int64_t(NSEC_PER_SEC))));
        EXPECT_EQ(s.runStatus, 266);
        EXPECT_EQ(p0.status, 0);
        EXPECT_EQ(s.frameCount, 2);
        EXPECT_EQ(cam.shots(), 6);
        EXPECT_TRUE(s.hasUnsavedRun);
        EXPECT_TRUE(alerts.texts.contains(QString::fromLatin1(kZBufferMessage))) << alerts.texts.join('|').toStdString();
        for (int f = 0; f < 2; ++f)
            for (int z = 0; z < 3; ++z)
                EXPECT_TRUE(zPlaneIsShot(s.planeBytesAt(f, 0, z), 12, 5, f * 3 + z)) << f << "/" << z;

        // The backup written during the run holds them, and so does the saved file.
        SeqImageOffline backup;
        PacketLocation bloc(QUrl::fromLocalFile(s.backupPath()), 0);
        ASSERT_EQ(openImageDataFile(&backup, &bloc, false), 0);
        EXPECT_EQ(backup.frameCount, 5);   // the run's whole area, the frames taken at its start
        ASSERT_EQ(p0.seqImageSave(), 0);
        SeqImageOffline back;
        PacketLocation loc(p0.seqImageURL, 0);
        ASSERT_EQ(openImageDataFile(&back, &loc, false), 0);
        ASSERT_EQ(back.frameCount, 2);
        ASSERT_EQ(back.zCount, 3);
        for (int f = 0; f < 2; ++f)
            for (int z = 0; z < 3; ++z) {
                EXPECT_TRUE(zPlaneIsShot(static_cast<uint8_t*>(backup.rawDataPtr(f, 0, z)), 12, 5, f * 3 + z));
                EXPECT_TRUE(zPlaneIsShot(static_cast<uint8_t*>(back.rawDataPtr(f, 0, z)), 12, 5, f * 3 + z));
            }
        BioImageDialog::seqStopRequested = false;
    }
    PrefRecordRegistry::shared().reset();
}

}  // namespace
