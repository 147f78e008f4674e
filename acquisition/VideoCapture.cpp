#include "acquisition/VideoCapture.h"

#include "acquisition/V4l2VideoDevice.h"
#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <chrono>

VideoDevice::~VideoDevice() = default;

VideoCapture::Opener& VideoCapture::opener()
{
    static Opener f;
    return f;
}

void installVideoCaptureDevices(const QString& folder)
{
    VideoCapture::opener() = [folder](const QString& id) { return openV4l2VideoDevice(id, folder); };
}

VideoCapture::VideoCapture() = default;

VideoCapture::~VideoCapture()
{
    // The device goes first: its capture thread may be delivering into the buffer.
    if (device_ && device_->isRunning())
        device_->stop();
    device_.reset();
}

statusT VideoCapture::setupWithVideoDeviceID(const QString& id)
{
    {
        std::lock_guard<std::mutex> lock(initLock_);
        initArmed_ = true;
        initDone_ = false;
    }
    std::unique_ptr<VideoDevice> device = opener() ? opener()(id) : nullptr;
    if (!device)
        return kErrGeneral;
    if (device_ && device_->isRunning())
        device_->stop();
    dim_ = vec2<int>(0, 0);
    // The new device is in place before it starts: its first frame may come at once.
    std::unique_ptr<VideoDevice> before = std::move(device_);
    device_ = std::move(device);
    if (startSession() != 0) {
        device_ = std::move(before);
        return kErrGeneral;
    }
    videoDeviceID_ = device_->uniqueId();
    return 0;
}

statusT VideoCapture::waitSetup()
{
    auto done = [this] {
        std::lock_guard<std::mutex> lock(initLock_);
        return !initArmed_ || initDone_;
    };
    if (done())
        return 0;
    // Frames may come through the main queue: it keeps running while this waits.
    return qvRunMainQueueUntil(done, dispatch_time(DISPATCH_TIME_NOW, int64_t(2000) * NSEC_PER_MSEC)) ? 0
                                                                                                      : kErrTimeout;
}

statusT VideoCapture::startSession()
{
    if (!device_)
        return kErrGeneral;
    return device_->start(
        [this](const uint8_t* bgra, int32_t w, int32_t h, int64_t bpr) { frameArrived(bgra, w, h, bpr); });
}

void VideoCapture::stopSession()
{
    if (device_)
        device_->stop();
}

void VideoCapture::frameArrived(const uint8_t* bgra, int32_t width, int32_t height, int64_t bytesPerRow)
{
    if (bufBusy_.exchange(true))
        return;
    if (dim_.x == 0) {
        // The first frame fixes the size and ends the setup's run of the device.
        dim_ = vec2<int>(width, height);
        if (device_)
            device_->stop();
        std::lock_guard<std::mutex> lock(initLock_);
        if (initArmed_)
            initDone_ = true;
    }
    // A frame of another layout than the size learnt, or without whole pixels, is not read.
    if (bgra && width == dim_.x && height == dim_.y && height > 0 && bytesPerRow >= int64_t(width) * 4) {
        const int64_t n = bytesPerRow / 4 * height;
        std::lock_guard<std::mutex> lock(lockBuf);
        if (int64_t(imageBuf_.size()) != 3 * n)
            imageBuf_.assign(size_t(3 * n), 0);
        uint8_t* red = imageBuf_.data();
        uint8_t* green = red + n;
        uint8_t* blue = green + n;
        for (int64_t i = 0; i < n; ++i) {
            red[i] = bgra[4 * i + 2];
            green[i] = bgra[4 * i + 1];
            blue[i] = bgra[4 * i];
        }
    }
    ++frameN_;
    bufBusy_ = false;
}
