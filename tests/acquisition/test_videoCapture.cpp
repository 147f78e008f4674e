// The video capture source over an injected device: the default device for an unknown ID, the
// wait for the first frame, the stop after it, and the conversion of padded BGRA rows into planes.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "acquisition/V4l2VideoDevice.h"
#include "acquisition/VideoCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct FakeDevices {
    struct Device : VideoDevice {
        QString id;
        FakeDevices* owner = nullptr;
        bool running = false;
        FrameSink sink;
        QString uniqueId() const override { return id; }
        statusT start(FrameSink s) override
        {
            if (owner->startFails)
                return 263;
            sink = std::move(s);
            running = true;
            ++owner->starts;
            return 0;
        }
        void stop() override { running = false; }
        bool isRunning() const override { return running; }
        // The device's next frame (nothing while it is stopped).
        void deliver(const std::vector<uint8_t>& bgra, int w, int h, int64_t bpr)
        {
            if (running)
                sink(bgra.data(), w, h, bpr);
        }
    };
    std::vector<QString> ids{"cam-default", "cam-usb"};
    bool startFails = false;
    int starts = 0;
    Device* last = nullptr;
    VideoCapture::Opener saved = VideoCapture::opener();
    FakeDevices()
    {
        VideoCapture::opener() = [this](const QString& id) -> std::unique_ptr<VideoDevice> {
            if (ids.empty())
                return nullptr;
            auto d = std::make_unique<Device>();
            d->owner = this;
            d->id = std::find(ids.begin(), ids.end(), id) != ids.end() ? id : ids.front();
            last = d.get();
            return d;
        };
    }
    ~FakeDevices() { VideoCapture::opener() = saved; }
};

// A frame whose pixel (x, y) is blue x, green y, red x + y, alpha 255, rows `bpr` bytes long.
std::vector<uint8_t> frame(int w, int h, int64_t bpr)
{
    std::vector<uint8_t> b(size_t(bpr * h), 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = b.data() + y * bpr + 4 * x;
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + y), p[3] = 255;
        }
    return b;
}

}  // namespace

TEST(VideoCapture, EmptyOrUnknownIdOpensTheDefaultDevice)
{
    FakeDevices devices;
    for (const char* id : {"", "no-such-camera"}) {
        VideoCapture v;
        ASSERT_EQ(v.setupWithVideoDeviceID(id), 0) << id;
        EXPECT_EQ(v.videoDeviceID(), "cam-default") << id;
    }
    VideoCapture v;
    ASSERT_EQ(v.setupWithVideoDeviceID("cam-usb"), 0);
    EXPECT_EQ(v.videoDeviceID(), "cam-usb");
}

TEST(VideoCapture, NoDeviceOrNoStartIsAFailure)
{
    FakeDevices devices;
    VideoCapture v;
    ASSERT_EQ(v.setupWithVideoDeviceID("cam-usb"), 0);
    devices.startFails = true;
    EXPECT_EQ(v.setupWithVideoDeviceID(""), kErrGeneral);
    EXPECT_EQ(v.videoDeviceID(), "cam-usb");   // the device open before stays
    devices.ids.clear();
    EXPECT_EQ(v.setupWithVideoDeviceID(""), kErrGeneral);
}

// The first frame fixes the size, stops the device and releases every later wait at once;
// without a setup there is nothing to wait for.
TEST(VideoCapture, FirstFrameEndsTheSetupRun)
{
    FakeDevices devices;
    VideoCapture v;
    EXPECT_EQ(v.waitSetup(), 0);
    ASSERT_EQ(v.setupWithVideoDeviceID(""), 0);
    EXPECT_FALSE(v.ready());
    const std::vector<uint8_t> f = frame(8, 4, 32);
    devices.last->deliver(f, 8, 4, 32);
    EXPECT_TRUE(v.ready());
    EXPECT_EQ(v.dim().x, 8);
    EXPECT_EQ(v.dim().y, 4);
    EXPECT_FALSE(v.isRunning());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(v.waitSetup(), 0);
    devices.last->deliver(f, 8, 4, 32);   // stopped: nothing arrives
    EXPECT_EQ(v.frameN(), 1);
    ASSERT_EQ(v.startSession(), 0);
    devices.last->deliver(f, 8, 4, 32);
    EXPECT_EQ(v.frameN(), 2);
}

TEST(VideoCapture, CameraWithoutFramesTimesOut)
{
    FakeDevices devices;
    VideoCapture v;
    ASSERT_EQ(v.setupWithVideoDeviceID(""), 0);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(v.waitSetup(), kErrTimeout);
    EXPECT_GE(t.elapsed(), 1990);
    EXPECT_FALSE(v.ready());
}

// Rows of a 640-pixel frame padded to 2,592 bytes give planes of 648 x height bytes; pixel (x, y)
// lies at y x 648 + x in each, red, green and blue in that order.
TEST(VideoCapture, PaddedRowsKeepTheirLengthInThePlanes)
{
    FakeDevices devices;
    VideoCapture v;
    ASSERT_EQ(v.setupWithVideoDeviceID(""), 0);
    constexpr int w = 640, h = 5;
    const std::vector<uint8_t> f = frame(w, h, 2592);
    devices.last->deliver(f, w, h, 2592);
    std::lock_guard<std::mutex> lock(v.lockBuf);
    ASSERT_EQ(v.planeLength(), 648 * h);
    const uint8_t* red = v.imageBuf().data();
    const uint8_t* green = red + 648 * h;
    const uint8_t* blue = green + 648 * h;
    for (int y = 0; y < h; ++y)
        for (int x : {0, 1, 255, 639}) {
            const size_t i = size_t(y * 648 + x);
            EXPECT_EQ(red[i], uint8_t(x + y));
            EXPECT_EQ(green[i], uint8_t(y));
            EXPECT_EQ(blue[i], uint8_t(x));
        }
}

// A frame of another size than the one learnt, or rows shorter than its pixels, is counted but
// not read: the buffer keeps the last good frame and nothing is read past the frame.
TEST(VideoCapture, FrameOfAnotherLayoutIsNotRead)
{
    FakeDevices devices;
    VideoCapture v;
    ASSERT_EQ(v.setupWithVideoDeviceID(""), 0);
    devices.last->deliver(frame(4, 2, 16), 4, 2, 16);
    ASSERT_EQ(v.startSession(), 0);
    const std::vector<uint8_t> shortRows(8 * 2, 9);
    devices.last->deliver(shortRows, 4, 2, 8);
    devices.last->deliver(frame(6, 2, 24), 6, 2, 24);
    EXPECT_EQ(v.frameN(), 3);
    std::lock_guard<std::mutex> lock(v.lockBuf);
    ASSERT_EQ(v.planeLength(), 8);
    EXPECT_EQ(v.imageBuf()[3], 3);   // red of (3, 0) of the first frame
}

// Without a capture device the V4L2 opener finds nothing: an empty folder, or a "video0" that is
// no device (it answers no capability query); the setup then fails with 256.
TEST(VideoCapture, FolderWithoutCaptureDeviceOpensNothing)
{
    QTemporaryDir dir;
    EXPECT_EQ(openV4l2VideoDevice("", dir.path()), nullptr);
    QFile fake(dir.filePath("video0"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("not a camera");
    fake.close();
    EXPECT_EQ(openV4l2VideoDevice(dir.filePath("video0"), dir.path()), nullptr);
    const VideoCapture::Opener saved = VideoCapture::opener();
    VideoCapture::opener() = [&](const QString& id) { return openV4l2VideoDevice(id, dir.path()); };
    VideoCapture v;
    EXPECT_EQ(v.setupWithVideoDeviceID(""), kErrGeneral);
    VideoCapture::opener() = saved;
}

// YUYV to BGRA against the BT.601 studio-range formulas, evaluated in floating point by hand:
// black, white, a saturated red and blue pair, and an odd last pixel without its colour bytes.
TEST(VideoCapture, YuyvBecomesBgra)
{
    // Pixels 0-1: Y 16 / 235 with neutral colour; pixels 2-3: Y 81 with U 90 V 240 (red), then
    // Y 41 with the same pair; pixel 4: Y 126 alone (odd width).
    const uint8_t row[10] = {16, 128, 235, 128, 81, 90, 41, 240, 126, 200};
    uint8_t out[5 * 4];
    yuyvToBgra(row, 5, 1, 10, out);
    auto ref = [](double Y, double U, double V, int c) {
        const double y = 1.164 * (Y - 16), u = U - 128, v = V - 128;
        const double bgr[3] = {y + 2.018 * u, y - 0.391 * u - 0.813 * v, y + 1.596 * v};
        return std::clamp(bgr[c], 0.0, 255.0);
    };
    const double px[5][3] = {{16, 128, 128}, {235, 128, 128}, {81, 90, 240}, {41, 90, 240}, {126, 128, 128}};
    for (int i = 0; i < 5; ++i) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out[4 * i + c], ref(px[i][0], px[i][1], px[i][2], c), 1.5) << i << " " << c;
        EXPECT_EQ(out[4 * i + 3], 255);
    }
}

// Only "videoN" character devices that answer as capture devices are listed: a plain file, a
// pipe, a folder, a character device that is no camera (a link to /dev/null) and names other
// than "video" and a number are not.
TEST(VideoCapture, ListingKeepsOnlyCaptureDevicesOfTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_TRUE(listV4l2CaptureDevices(dir.path()).isEmpty());
    QFile plain(dir.filePath("video0"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("not a camera");
    plain.close();
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("video1")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("video2")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), dir.filePath("video3")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), dir.filePath("videox")));
    EXPECT_TRUE(listV4l2CaptureDevices(dir.path()).isEmpty());
    EXPECT_EQ(openV4l2VideoDevice(dir.filePath("video1"), dir.path()), nullptr);
    EXPECT_EQ(openV4l2VideoDevice(QStringLiteral("/dev/null"), dir.path()), nullptr);
    // The plain file was only looked at.
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    EXPECT_EQ(plain.readAll(), QByteArray("not a camera"));
}

// The ID chooses among the listed devices only; anything else, however close, is the default.
TEST(VideoCapture, TheIdChoosesOnlyAListedDevice)
{
    const QStringList listed = {QStringLiteral("/dev/video0"), QStringLiteral("/dev/video2")};
    const struct {
        const char* id;
        const char* chosen;
    } cases[] = {
        {"", "/dev/video0"},
        {"/dev/video2", "/dev/video2"},
        {"/dev/video0", "/dev/video0"},
        {"/dev/video1", "/dev/video0"},
        {"/dev/video0/../video2", "/dev/video0"},
        {"/dev//video2", "/dev/video0"},
        {"/dev/../etc/passwd", "/dev/video0"},
        {"video2", "/dev/video0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseListedVideoDevice(listed, QString::fromUtf8(c.id)), QString::fromUtf8(c.chosen)) << c.id;
    EXPECT_TRUE(chooseListedVideoDevice({}, QStringLiteral("/dev/video0")).isEmpty());
}
