#include "acquisition/V4l2VideoDevice.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

void yuyvToBgra(const uint8_t* src, int32_t width, int32_t height, int64_t bytesPerLine, uint8_t* dst)
{
    auto clamp8 = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = src + y * bytesPerLine;
        uint8_t* out = dst + int64_t(y) * width * 4;
        for (int32_t x = 0; x < width; ++x) {
            const int Y = row[2 * x] - 16;
            // A last pixel without its pair's colour bytes is grey.
            const bool paired = 4 * (x / 2) + 3 < 2 * width;
            const int U = paired ? row[4 * (x / 2) + 1] - 128 : 0, V = paired ? row[4 * (x / 2) + 3] - 128 : 0;
            out[4 * x + 0] = clamp8((298 * Y + 516 * U + 128) >> 8);
            out[4 * x + 1] = clamp8((298 * Y - 100 * U - 208 * V + 128) >> 8);
            out[4 * x + 2] = clamp8((298 * Y + 409 * V + 128) >> 8);
            out[4 * x + 3] = 255;
        }
    }
}

bool v4l2FrameLayout(uint32_t width, uint32_t height, uint32_t bytesPerLine, bool yuyv, V4l2FrameLayout* layout)
{
    constexpr uint32_t kMaxSide = 32768;
    constexpr uint64_t kMaxPixels = uint64_t(1) << 26;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || uint64_t(width) * height > kMaxPixels)
        return false;
    layout->width = int32_t(width);
    layout->height = int32_t(height);
    layout->yuyv = yuyv;
    layout->bytesPerLine = std::max<int64_t>(bytesPerLine, int64_t(width) * (yuyv ? 2 : 4));
    return true;
}

bool deliverV4l2Frame(const V4l2FrameLayout& layout, const uint8_t* buffer, size_t length, size_t bytesUsed,
                      std::vector<uint8_t>& bgra, const VideoDevice::FrameSink& sink)
{
    if (!buffer || layout.width < 1 || layout.height < 1)
        return false;
    const int64_t pixelBytes = int64_t(layout.width) * (layout.yuyv ? 2 : 4);
    const int64_t need = layout.bytesPerLine * (layout.height - 1) + pixelBytes;
    // The rows are read from the mapped buffer: what the device says it used counts only as far
    // as the buffer goes. A BGRA frame is handed on with its last row's padding, so its buffer
    // holds every row whole.
    const int64_t held = int64_t(std::min(bytesUsed, length));
    if (held < need || (!layout.yuyv && int64_t(length) < layout.bytesPerLine * layout.height))
        return false;
    if (layout.yuyv) {
        bgra.resize(size_t(layout.width) * size_t(layout.height) * 4);
        yuyvToBgra(buffer, layout.width, layout.height, layout.bytesPerLine, bgra.data());
        sink(bgra.data(), layout.width, layout.height, int64_t(layout.width) * 4);
    } else {
        sink(buffer, layout.width, layout.height, layout.bytesPerLine);
    }
    return true;
}

QString chooseListedVideoDevice(const QStringList& listed, const QString& id)
{
    if (listed.isEmpty())
        return {};
    // Compared as given: a path spelt another way (with "..", doubled slashes or a link) is not
    // the listed device and leaves the default.
    return listed.contains(id) ? id : listed.first();
}

#ifdef __linux__
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int v4lIoctl(int fd, unsigned long request, void* arg)
{
    const V4l2SystemCalls& sys = v4l2SystemCalls();
    int r;
    do
        r = sys.ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

class V4l2VideoDevice : public VideoDevice {
public:
    V4l2VideoDevice(int fd, QString path) : fd_(fd), path_(std::move(path)) {}
    ~V4l2VideoDevice() override
    {
        stop();
        if (thread_.joinable())
            thread_.join();
        releaseBuffers();
        v4l2SystemCalls().close(fd_);
    }
    QString uniqueId() const override { return path_; }
    bool isRunning() const override { return running_; }

    statusT start(FrameSink sink) override
    {
        if (thread_.joinable()) {
            if (std::this_thread::get_id() == thread_.get_id())
                return kErrGeneral;
            stop();
            thread_.join();
        }
        releaseBuffers();
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (v4lIoctl(fd_, VIDIOC_G_FMT, &fmt) != 0)
            return kErrGeneral;
        // BGRA in memory when the device has it, else YUYV converted here.
        bool set = false;
        for (const uint32_t f : {uint32_t(V4L2_PIX_FMT_BGR32), uint32_t(V4L2_PIX_FMT_YUYV)}) {
            v4l2_format want = fmt;
            want.fmt.pix.pixelformat = f;
            want.fmt.pix.field = V4L2_FIELD_NONE;
            if (v4lIoctl(fd_, VIDIOC_S_FMT, &want) == 0 && want.fmt.pix.pixelformat == f) {
                fmt = want;
                set = true;
                break;
            }
        }
        if (!set || !v4l2FrameLayout(fmt.fmt.pix.width, fmt.fmt.pix.height, fmt.fmt.pix.bytesperline,
                                     fmt.fmt.pix.pixelformat == V4L2_PIX_FMT_YUYV, &layout_))
            return kErrNotSupported;
        v4l2_requestbuffers req{};
        req.count = 4;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (v4lIoctl(fd_, VIDIOC_REQBUFS, &req) != 0)
            return kErrGeneral;
        requested_ = true;
        if (req.count < 1)
            return kErrGeneral;
        for (uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if (v4lIoctl(fd_, VIDIOC_QUERYBUF, &b) != 0)
                return kErrGeneral;
            void* p = v4l2SystemCalls().mmap(b.length, fd_, off_t(b.m.offset));
            if (p == MAP_FAILED)
                return kErrGeneral;
            buffers_.push_back({p, b.length});
            if (v4lIoctl(fd_, VIDIOC_QBUF, &b) != 0)
                return kErrGeneral;
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (v4lIoctl(fd_, VIDIOC_STREAMON, &type) != 0)
            return kErrGeneral;
        stopRequest_ = false;
        running_ = true;
        thread_ = std::thread([this, sink = std::move(sink)] { captureLoop(sink); });
        return 0;
    }

    // Asks the capture thread to end; it stops the stream itself (also when asked from a frame).
    void stop() override
    {
        stopRequest_ = true;
        running_ = false;
    }

private:
    void captureLoop(const FrameSink& sink)
    {
        std::vector<uint8_t> bgra;
        // A frame that arrives after a stop was asked for is not handed on.
        const FrameSink deliver = [this, &sink](const uint8_t* p, int32_t w, int32_t h, int64_t bpl) {
            if (!stopRequest_)
                sink(p, w, h, bpl);
        };
        while (!stopRequest_) {
            // Bounded waits: a stop is seen within 100 ms even from a silent camera.
            const int n = v4l2SystemCalls().poll(fd_, 100);
            if (n <= 0)
                continue;
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            if (v4lIoctl(fd_, VIDIOC_DQBUF, &b) != 0)
                break;
            if (b.index < buffers_.size())
                deliverV4l2Frame(layout_, static_cast<const uint8_t*>(buffers_[b.index].first), buffers_[b.index].second,
                                 b.bytesused, bgra, deliver);
            v4lIoctl(fd_, VIDIOC_QBUF, &b);
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        v4lIoctl(fd_, VIDIOC_STREAMOFF, &type);
        running_ = false;
    }

    // The buffers go back to the driver as well: while any stay allocated a driver refuses to set
    // a format, so a start after the setup's run would fail.
    void releaseBuffers()
    {
        for (const auto& [p, len] : buffers_)
            v4l2SystemCalls().munmap(p, len);
        buffers_.clear();
        if (requested_) {
            v4l2_requestbuffers none{};
            none.count = 0;
            none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            none.memory = V4L2_MEMORY_MMAP;
            v4lIoctl(fd_, VIDIOC_REQBUFS, &none);
            requested_ = false;
        }
    }

    int fd_;
    QString path_;
    std::thread thread_;
    std::atomic<bool> stopRequest_{false}, running_{false};
    std::vector<std::pair<void*, size_t>> buffers_;
    bool requested_ = false;   // buffers were asked of the driver since the last release
    V4l2FrameLayout layout_;
};

// The capabilities of the device open on fd (its own when it reports them), 0 when it answers
// no capability query.
uint32_t v4lCaptureCaps(int fd)
{
    v4l2_capability cap{};
    if (v4lIoctl(fd, VIDIOC_QUERYCAP, &cap) != 0)
        return 0;
    return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
}

bool v4lIsStreamingCapture(uint32_t caps)
{
    return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

// Only character devices are opened: a plain file, a pipe or a folder of that name is never
// touched.
int v4lOpenCharDevice(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st{};
    if (::stat(name.constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return -1;
    const int fd = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The node may have been replaced between the look and the open.
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The device at the path when it is a streaming capture device, else null.
std::unique_ptr<VideoDevice> v4lOpenPath(const QString& path)
{
    const int fd = v4lOpenCharDevice(path);
    if (fd < 0)
        return nullptr;
    if (!v4lIsStreamingCapture(v4lCaptureCaps(fd))) {
        ::close(fd);
        return nullptr;
    }
    return makeV4l2VideoDevice(fd, path);
}

}  // namespace

V4l2SystemCalls& v4l2SystemCalls()
{
    static V4l2SystemCalls calls{
        [](int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); },
        [](size_t length, int fd, off_t offset) {
            return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
        },
        [](void* address, size_t length) { return ::munmap(address, length); },
        [](int fd, int timeoutMs) {
            pollfd pfd{fd, POLLIN, 0};
            return ::poll(&pfd, 1, timeoutMs);
        },
        [](int fd) { return ::close(fd); },
    };
    return calls;
}

std::unique_ptr<VideoDevice> makeV4l2VideoDevice(int fd, const QString& path)
{
    return std::make_unique<V4l2VideoDevice>(fd, path);
}

QStringList listV4l2CaptureDevices(const QString& folder)
{
    QStringList names = QDir(folder).entryList({QStringLiteral("video*")}, QDir::System | QDir::Files);
    // "video" and a number, nothing else.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString& n) {
                                   const QString digits = n.mid(5);
                                   return digits.isEmpty() ||
                                          !std::all_of(digits.begin(), digits.end(),
                                                       [](QChar c) { return c >= u'0' && c <= u'9'; });
                               }),
                names.end());
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.mid(5).toLongLong() < b.mid(5).toLongLong();
    });
    QStringList devices;
    for (const QString& n : names) {
        const QString path = folder + QLatin1Char('/') + n;
        const int fd = v4lOpenCharDevice(path);
        if (fd < 0)
            continue;
        if (v4lIsStreamingCapture(v4lCaptureCaps(fd)))
            devices << path;
        ::close(fd);
    }
    return devices;
}

std::unique_ptr<VideoDevice> openV4l2VideoDevice(const QString& id, const QString& folder)
{
    const QStringList listed = listV4l2CaptureDevices(folder);
    // The device the ID names, when it is one of the folder's; then the others in their order.
    const QString chosen = chooseListedVideoDevice(listed, id);
    if (chosen.isEmpty())
        return nullptr;
    if (auto d = v4lOpenPath(chosen))
        return d;
    for (const QString& path : listed)
        if (path != chosen)
            if (auto d = v4lOpenPath(path))
                return d;
    return nullptr;
}

#else

V4l2SystemCalls& v4l2SystemCalls()
{
    static V4l2SystemCalls calls;
    return calls;
}

std::unique_ptr<VideoDevice> makeV4l2VideoDevice(int, const QString&)
{
    return nullptr;
}

QStringList listV4l2CaptureDevices(const QString&)
{
    return {};
}

std::unique_ptr<VideoDevice> openV4l2VideoDevice(const QString&, const QString&)
{
    return nullptr;
}

#endif
