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

#ifdef __linux__
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// A camera behind the V4L2 system calls as the kernel's video buffer queue keeps one: the format
// cannot change while buffers are allocated, and the buffers stay allocated (and the queue owned
// by the descriptor that asked for them) until a request of 0 buffers or a close. Its frames are
// YUYV 8 x 2 pixels; the first one dequeued is black, every later one white.
class V4l2QueueCamera {
public:
    static constexpr int kFd = 9001;
    static constexpr uint32_t kWidth = 8, kHeight = 2, kBytesPerLine = 2 * kWidth;
    V4l2QueueCamera() : saved_(v4l2SystemCalls())
    {
        V4l2SystemCalls& sys = v4l2SystemCalls();
        sys.ioctl = [this](int fd, unsigned long request, void* arg) { return ioctl(fd, request, arg); };
        sys.mmap = [this](size_t length, int, off_t offset) -> void* {
            std::lock_guard<std::mutex> lock(m_);
            const size_t i = size_t(offset) / kOffsetStep;
            if (i >= buffers_.size() || length > buffers_[i].size())
                return MAP_FAILED;
            return buffers_[i].data();
        };
        sys.munmap = [](void*, size_t) { return 0; };
        sys.poll = [this](int, int) {
            // About a frame every 2 ms while the stream runs and a buffer waits for one.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard<std::mutex> lock(m_);
            return streaming_ && std::find(queued_.begin(), queued_.end(), true) != queued_.end() ? 1 : 0;
        };
        sys.close = [this](int fd) {
            std::lock_guard<std::mutex> lock(m_);
            if (owner_ == fd)
                freeBuffers();
            return 0;
        };
    }
    ~V4l2QueueCamera() { v4l2SystemCalls() = saved_; }
    V4l2QueueCamera(const V4l2QueueCamera&) = delete;
    V4l2QueueCamera& operator=(const V4l2QueueCamera&) = delete;

private:
    static constexpr size_t kOffsetStep = 4096;
    int fail(int code)
    {
        errno = code;
        return -1;
    }
    void freeBuffers()
    {
        buffers_.clear();
        queued_.clear();
        streaming_ = false;
        owner_ = -1;
    }
    int ioctl(int fd, unsigned long request, void* arg)
    {
        std::lock_guard<std::mutex> lock(m_);
        switch (request) {
        case VIDIOC_G_FMT:
        case VIDIOC_S_FMT: {
            if (request == VIDIOC_S_FMT && !buffers_.empty())
                return fail(EBUSY);
            auto* f = static_cast<v4l2_format*>(arg);
            f->fmt.pix.width = kWidth;
            f->fmt.pix.height = kHeight;
            f->fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;   // the only format it has
            f->fmt.pix.field = V4L2_FIELD_NONE;
            f->fmt.pix.bytesperline = kBytesPerLine;
            f->fmt.pix.sizeimage = kBytesPerLine * kHeight;
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* r = static_cast<v4l2_requestbuffers*>(arg);
            if (streaming_ || (owner_ >= 0 && owner_ != fd))
                return fail(EBUSY);
            freeBuffers();
            if (r->count == 0)
                return 0;
            r->count = std::min<uint32_t>(r->count, 4);
            buffers_.assign(r->count, std::vector<uint8_t>(kBytesPerLine * kHeight, 0));
            queued_.assign(r->count, false);
            owner_ = fd;
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->index >= buffers_.size())
                return fail(EINVAL);
            b->length = kBytesPerLine * kHeight;
            b->m.offset = uint32_t(b->index * kOffsetStep);
            return 0;
        }
        case VIDIOC_QBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->index >= buffers_.size())
                return fail(EINVAL);
            queued_[b->index] = true;
            return 0;
        }
        case VIDIOC_DQBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            const auto q = std::find(queued_.begin(), queued_.end(), true);
            if (!streaming_ || q == queued_.end())
                return fail(EAGAIN);
            b->index = uint32_t(q - queued_.begin());
            *q = false;
            std::vector<uint8_t>& buf = buffers_[b->index];
            for (size_t i = 0; i < buf.size(); ++i)
                buf[i] = i % 2 ? 128 : (framesOut_ == 0 ? 16 : 235);
            ++framesOut_;
            b->bytesused = uint32_t(buf.size());
            return 0;
        }
        case VIDIOC_STREAMON:
            if (buffers_.empty())
                return fail(EINVAL);
            streaming_ = true;
            return 0;
        case VIDIOC_STREAMOFF:
            streaming_ = false;
            std::fill(queued_.begin(), queued_.end(), false);
            return 0;
        default:
            return fail(ENOTTY);
        }
    }

    V4l2SystemCalls saved_;
    std::mutex m_;
    std::vector<std::vector<uint8_t>> buffers_;
    std::vector<bool> queued_;
    bool streaming_ = false;
    int owner_ = -1;
    int64_t framesOut_ = 0;
};

}  // namespace

// A V4L2 camera stops after the setup's first frame and streams again when the consumer starts
// it: the buffers of the setup's run are given back before the format is set anew, as a driver
// refuses a format while buffers are allocated.
TEST(VideoCapture, V4l2CameraStreamsAgainAfterTheSetupFrame)
{
    V4l2QueueCamera camera;
    const VideoCapture::Opener saved = VideoCapture::opener();
    VideoCapture::opener() = [](const QString&) {
        return makeV4l2VideoDevice(V4l2QueueCamera::kFd, QStringLiteral("/dev/video0"));
    };
    {
        VideoCapture v;
        ASSERT_EQ(v.setupWithVideoDeviceID(""), 0);
        ASSERT_EQ(v.waitSetup(), 0);
        EXPECT_EQ(v.dim().x, 8);
        EXPECT_EQ(v.dim().y, 2);
        EXPECT_EQ(v.videoDeviceID(), "/dev/video0");
        {
            std::lock_guard<std::mutex> lock(v.lockBuf);
            ASSERT_EQ(v.planeLength(), 16);
            EXPECT_EQ(v.imageBuf()[0], 0);   // the black setup frame
        }
        ASSERT_EQ(v.startSession(), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (v.frameN() < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(v.frameN(), 3);
        EXPECT_TRUE(v.isRunning());
        std::lock_guard<std::mutex> lock(v.lockBuf);
        ASSERT_EQ(v.planeLength(), 16);
        for (size_t plane = 0; plane < 3; ++plane)
            EXPECT_EQ(v.imageBuf()[plane * 16], 255) << plane;   // white frames of the second run
    }
    VideoCapture::opener() = saved;
}
#endif
