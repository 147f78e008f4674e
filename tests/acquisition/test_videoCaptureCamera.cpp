// A camera image fed by a video device through VideoCapture: the grey plane made of the newest
// frame (weights, binning, row padding, frame edges), the exposure cycle over a streaming device
// (one exposure per new frame, a device that stops on its own), and the camera image a window of
// its own is given with and without a device.
#include <gtest/gtest.h>

#include "acquisition/VideoCaptureCamera.h"
#include "tests/acquisition/streamingVideoDevice.h"
#include "platform/dispatch/qvDispatch.h"

#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <vector>

namespace {

// BGRA rows of grey levels (blue = green = red = v), each row padded with `pad` bytes of 0xEE.
std::vector<uint8_t> videoGreyFrame(const std::vector<std::vector<uint8_t>>& rows, int64_t pad)
{
    const int64_t w = int64_t(rows.front().size());
    const int64_t bpr = w * 4 + pad;
    std::vector<uint8_t> b(size_t(bpr * int64_t(rows.size())), 0xEE);
    for (size_t y = 0; y < rows.size(); ++y)
        for (int64_t x = 0; x < w; ++x) {
            uint8_t* p = b.data() + int64_t(y) * bpr + 4 * x;
            p[0] = p[1] = p[2] = rows[y][size_t(x)];
            p[3] = 255;
        }
    return b;
}

bool videoWaitFor(const std::function<bool()>& done, int ms)
{
    return qvRunMainQueueUntil(done, dispatch_time(DISPATCH_TIME_NOW, int64_t(ms) * NSEC_PER_MSEC));
}

const std::vector<std::vector<uint8_t>> kVideoRamp = {{0, 10, 20, 30}, {40, 50, 60, 70}, {80, 90, 100, 110}};

} // namespace

TEST(VideoCaptureCamera, GreyPlaneBinsTheNewestFrame)
{
    const struct Case {
        const char* name;
        int64_t pad;
        int32_t w, h, bin;
        std::vector<uint8_t> want;
    } cases[] = {
        {"whole frame", 0, 4, 3, 1, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110}},
        {"padded rows read without their padding", 12, 4, 3, 1, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110}},
        {"2 x 2 blocks", 0, 2, 1, 2, {25, 45}},
        {"blocks cut by the bottom edge are the mean of what lies inside", 0, 2, 2, 2, {25, 45, 85, 105}},
        {"pixels past the frame are black", 0, 5, 1, 1, {0, 10, 20, 30, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoCaptureCamera cam;
        const std::vector<uint8_t> f = videoGreyFrame(kVideoRamp, c.pad);
        cam.capture().frameArrived(f.data(), 4, 3, 16 + c.pad);
        std::vector<uint8_t> plane(size_t(c.w * c.h), 0x5A);
        ASSERT_TRUE(cam.greyPlane(plane.data(), c.w, c.h, c.bin, c.bin));
        EXPECT_EQ(plane, c.want);
    }
}

TEST(VideoCaptureCamera, GreyIsTheLumaOfTheColours)
{
    const struct {
        uint8_t b, g, r, want;
    } cases[] = {
        {10, 20, 30, 22},   // 0.299 x 30 + 0.587 x 20 + 0.114 x 10 = 22.35
        {0, 0, 255, 76},    // 76.2
        {0, 255, 0, 150},   // 149.7
        {255, 0, 0, 29},    // 29.1
        {255, 255, 255, 255},
    };
    for (const auto& c : cases) {
        VideoCaptureCamera cam;
        const uint8_t px[4] = {c.b, c.g, c.r, 255};
        cam.capture().frameArrived(px, 1, 1, 4);
        uint8_t grey = 0;
        ASSERT_TRUE(cam.greyPlane(&grey, 1, 1, 1, 1));
        EXPECT_EQ(grey, c.want) << int(c.b) << " " << int(c.g) << " " << int(c.r);
    }
    // Nothing arrived yet: nothing to read.
    VideoCaptureCamera none;
    uint8_t grey = 7;
    EXPECT_FALSE(none.greyPlane(&grey, 1, 1, 1, 1));
    EXPECT_EQ(grey, 7);
}

TEST(VideoCaptureCamera, EachExposureTakesTheDevicesNextFrameWhileTheCameraStreams)
{
    StreamingVideoDevices devices(StreamingVideoDevices::halfWhite(8, 4, 8), 8, 4, 8 * 4 + 8);
    VideoCaptureImage image;
    ASSERT_EQ(image.open(QString()), 0);
    EXPECT_EQ(image.width, 8);
    EXPECT_EQ(image.height, 4);
    EXPECT_EQ(image.pixelType, BioImage::kPixelU8);
    // The setup's first frame stopped the device: it streams again only once the camera starts.
    ASSERT_TRUE(videoWaitFor([&] { return !devices.streaming; }, 2000));
    EXPECT_EQ(devices.starts, 1);

    struct Step {
        int32_t bin;
        std::vector<uint8_t> row;
    };
    for (const Step& s : {Step{1, {255, 255, 255, 255, 0, 0, 0, 0}}, Step{2, {255, 255, 0, 0}}}) {
        SCOPED_TRACE(s.bin);
        image.setBinningBoth(s.bin);
        ASSERT_EQ(image.clearData(), 0);   // laid out anew for the binning
        ASSERT_EQ(image.width, 8 / s.bin);
        ASSERT_EQ(image.height, 4 / s.bin);
        ASSERT_EQ(image.startCamera(), 0);
        EXPECT_TRUE(devices.streaming);
        for (int shot = 0; shot < 3; ++shot) {
            const int64_t before = image.videoCamera().capture().frameN();
            ASSERT_EQ(image.grabToDisplay(), 0);
            EXPECT_GT(image.videoCamera().capture().frameN(), before);   // a new frame, not the last one again
            const uint8_t* plane = image.planeBytesAt(0, 0, 0);
            ASSERT_NE(plane, nullptr);
            for (int32_t y = 0; y < image.height; ++y)
                EXPECT_EQ(std::vector<uint8_t>(plane + y * image.width, plane + (y + 1) * image.width), s.row)
                    << "row " << y;
        }
        ASSERT_EQ(image.finishExposure(), 0);
        EXPECT_TRUE(videoWaitFor([&] { return !devices.streaming; }, 2000));
    }
    // A stored layout of another size is never read into: the device's size comes back.
    image.setBinningBoth(1);
    image.setGeometry(100, 100, BioImage::kPixelU16, 3, 5, 1);
    ASSERT_EQ(image.clearData(), 0);
    EXPECT_EQ(image.width, 8);
    EXPECT_EQ(image.height, 4);
    EXPECT_EQ(image.pixelType, BioImage::kPixelU8);
    EXPECT_EQ(image.chanN, 1);
}

// The recorder applies the record its camera type stored last, which may hold another camera
// image's layout: the device's layout stays.
TEST(VideoCaptureCamera, AStoredRecordKeepsTheDevicesLayout)
{
    BioImageOnline other;
    ASSERT_EQ(other.setGeometry(320, 240, BioImage::kPixelU16, 2, 7, 1), 0);
    std::vector<uint8_t> record(BioImage::kParamRecordSize);
    ASSERT_EQ(other.getParamRecord(record.data(), true), 0);

    StreamingVideoDevices devices(StreamingVideoDevices::halfWhite(8, 4, 0), 8, 4, 32);
    VideoCaptureImage image;
    ASSERT_EQ(image.open(QString()), 0);
    ASSERT_EQ(image.setParamRecord(record.data(), false, true), 0);
    EXPECT_EQ(image.width, 8);
    EXPECT_EQ(image.height, 4);
    EXPECT_EQ(image.pixelType, BioImage::kPixelU8);
    EXPECT_EQ(image.chanN, 1);
}

TEST(VideoCaptureCamera, ADeviceThatStopsOnItsOwnFailsTheExposureAtOnce)
{
    StreamingVideoDevices devices(StreamingVideoDevices::halfWhite(8, 4, 0), 8, 4, 32);
    VideoCaptureImage image;
    ASSERT_EQ(image.open(QString()), 0);
    ASSERT_EQ(image.clearData(), 0);
    devices.framesBeforeFailing = 5;
    ASSERT_EQ(image.startCamera(), 0);
    const auto t0 = std::chrono::steady_clock::now();
    statusT st = 0;
    int grabs = 0;
    while (st == 0 && grabs < 100) {
        st = image.grabToDisplay();
        ++grabs;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(st, kErrGeneral);
    EXPECT_LE(grabs, 6);
    // Not the exposure's time limit (the exposure plus 10 s).
    EXPECT_LT(ms, 3000.0);
    image.finishExposure();
}

TEST(VideoCaptureCamera, AWindowsOwnCameraIsTheFirstDeviceElseTheDummyCamera)
{
    QTemporaryDir noDevices;
    ASSERT_TRUE(noDevices.isValid());
    const VideoCapture::Opener saved = VideoCapture::opener();
    installVideoCaptureDevices(noDevices.path());
    const struct {
        int type, wantType;
    } dummies[] = {{BioImage::kPixelU16, BioImage::kPixelU16}, {99, BioImage::kPixelU8}};
    for (const auto& c : dummies) {
        std::unique_ptr<BioImageOnline> image = makeOwnCameraImage(320, 240, c.type);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(dynamic_cast<VideoCaptureImage*>(image.get()), nullptr);
        EXPECT_EQ(image->backEnd(), nullptr);
        EXPECT_EQ(image->cameraName(), "dummy camera");
        EXPECT_EQ(image->width, 320);
        EXPECT_EQ(image->height, 240);
        EXPECT_EQ(image->pixelType, c.wantType);
        EXPECT_EQ(image->clearData(), 0);
    }
    VideoCapture::opener() = saved;

    StreamingVideoDevices devices(StreamingVideoDevices::halfWhite(8, 4, 0), 8, 4, 32);
    std::unique_ptr<BioImageOnline> image = makeOwnCameraImage(320, 240, BioImage::kPixelU16);
    auto* video = dynamic_cast<VideoCaptureImage*>(image.get());
    ASSERT_NE(video, nullptr);
    // Every live image of the program reports the dummy camera's type.
    EXPECT_EQ(image->cameraType(), 100u);
    EXPECT_EQ(image->cameraName(), "dummy camera");
    EXPECT_EQ(image->width, 8);
    EXPECT_EQ(image->height, 4);
    // Let go while the device streams: the device is stopped first.
    ASSERT_EQ(image->clearData(), 0);
    ASSERT_EQ(image->startCamera(), 0);
    EXPECT_TRUE(devices.streaming);
    image.reset();
    EXPECT_FALSE(devices.streaming);
}
