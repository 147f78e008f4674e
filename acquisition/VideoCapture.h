#pragma once
// VideoCapture: a capture source for the cameras the operating system offers as video devices. It
// opens one device, learns the frame size from the first frame (which also stops the device), and
// from then on keeps the newest frame as three planes of 8-bit red, green and blue, read under
// `lockBuf`, with a frame counter. The device itself is reached through `VideoDevice`; the
// program's opener (installVideoCaptureDevices) lists and opens the V4L2 capture devices of /dev.

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/geometry.h"
#include "core/qvStatus.h"

class VideoDevice {
public:
    // One frame: 32-bit pixels blue, green, red, alpha in memory; rows `bytesPerRow` apart.
    using FrameSink = std::function<void(const uint8_t* bgra, int32_t width, int32_t height, int64_t bytesPerRow)>;
    virtual ~VideoDevice();
    virtual QString uniqueId() const = 0;
    // Starts delivering frames to the sink (on any thread): 0, or the failure.
    virtual statusT start(FrameSink sink) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

class VideoCapture {
public:
    // Opens the device with the ID, or the default device when the ID is empty or no device has
    // it; null when there is no video device at all. Set at start-up (installVideoCaptureDevices).
    using Opener = std::function<std::unique_ptr<VideoDevice>(const QString& id)>;
    static Opener& opener();

    VideoCapture();
    ~VideoCapture();
    VideoCapture(const VideoCapture&) = delete;
    VideoCapture& operator=(const VideoCapture&) = delete;

    // Opens the device (see Opener) and runs it until the first frame: 0; 256 without a device or
    // when it cannot start (the device open before stays). Afterwards videoDeviceID() names the
    // device opened.
    statusT setupWithVideoDeviceID(const QString& id);
    // 0 once the first frame after a setup arrived (at once without a setup); 268 after 2000 ms
    // without it. The main queue keeps running while it waits.
    statusT waitSetup();
    // The frame size is known.
    bool ready() const { return dim_.x != 0; }
    // Starts the device again after the setup (every frame then replaces the buffer): 0, or 256
    // without a device.
    statusT startSession();
    void stopSession();
    bool isRunning() const { return device_ && device_->isRunning(); }

    // One frame from the device. A frame that arrives while another is converted is dropped
    // and not counted.
    void frameArrived(const uint8_t* bgra, int32_t width, int32_t height, int64_t bytesPerRow);

    int64_t frameN() const { return frameN_; }
    void setFrameN(int64_t n) { frameN_ = n; }
    vec2<double> dim() const { return vec2<double>(dim_.x, dim_.y); }
    QString videoDeviceID() const { return videoDeviceID_; }
    // The newest frame: red, green and blue planes of planeLength() bytes each; pixel (x, y) of a
    // plane at y x (bytes per row / 4) + x. Read under lockBuf.
    const std::vector<uint8_t>& imageBuf() const { return imageBuf_; }
    int64_t planeLength() const { return int64_t(imageBuf_.size() / 3); }
    std::mutex lockBuf;

private:
    std::unique_ptr<VideoDevice> device_;
    QString videoDeviceID_;
    vec2<int> dim_{0, 0};
    std::atomic<int64_t> frameN_{0};
    std::vector<uint8_t> imageBuf_;
    std::atomic<bool> bufBusy_{false};
    // The first frame after a setup: armed by a setup, set by its first frame.
    std::mutex initLock_;
    bool initArmed_ = false, initDone_ = false;
};

// The program's opener: the V4L2 capture devices of the folder (/dev for the program), only
// those listed there ever opened.
void installVideoCaptureDevices(const QString& folder = QStringLiteral("/dev"));
