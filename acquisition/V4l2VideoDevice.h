#pragma once
// The video devices of Linux (V4L2) behind VideoDevice: capture devices that stream through
// memory-mapped buffers, delivering 32-bit BGRA frames (converted from YUYV when the device
// offers no BGRA format) on a capture thread of their own.

#include "acquisition/VideoCapture.h"

#include <QStringList>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// YUYV rows (`bytesPerLine` apart) as BGRA pixels, studio-range BT.601 colours.
void yuyvToBgra(const uint8_t* src, int32_t width, int32_t height, int64_t bytesPerLine, uint8_t* dst);

// The layout of a captured buffer as the device's format gives it.
struct V4l2FrameLayout {
    int32_t width = 0, height = 0;
    int64_t bytesPerLine = 0;   // of the buffer's rows
    bool yuyv = false;          // else BGRA
};
// The layout of the format's values: false for no size, or for a frame larger than a camera
// delivers (more than 2^26 pixels or a side past 32,768), which the device must not make the
// program allocate.
bool v4l2FrameLayout(uint32_t width, uint32_t height, uint32_t bytesPerLine, bool yuyv, V4l2FrameLayout* layout);
// One dequeued buffer of `length` bytes mapped, of which the device says `bytesUsed` hold the
// frame: hands it to the sink as BGRA rows (converted into `bgra` from YUYV) when the buffer
// holds a whole frame; false (nothing handed on) when it does not.
bool deliverV4l2Frame(const V4l2FrameLayout& layout, const uint8_t* buffer, size_t length, size_t bytesUsed,
                      std::vector<uint8_t>& bgra, const VideoDevice::FrameSink& sink);

// The capture devices of the folder: the paths of its "videoN" character devices that answer the
// capability query as streaming capture devices, in number order (video2 before video10).
QStringList listV4l2CaptureDevices(const QString& folder = QStringLiteral("/dev"));
// The listed device the ID names, else the first one listed (the default device); empty when
// nothing is listed. Only a listed path is ever chosen, whatever the ID holds.
QString chooseListedVideoDevice(const QStringList& listed, const QString& id);
// The system calls a capture device makes on its descriptor: the system's own unless a test puts
// others in their place. poll answers above 0 when a buffer can be dequeued, 0 when the time ran
// out.
struct V4l2SystemCalls {
    std::function<int(int fd, unsigned long request, void* arg)> ioctl;
    std::function<void*(size_t length, int fd, off_t offset)> mmap;   // MAP_FAILED on failure
    std::function<int(void* address, size_t length)> munmap;
    std::function<int(int fd, int timeoutMs)> poll;
    std::function<int(int fd)> close;
};
V4l2SystemCalls& v4l2SystemCalls();
// The capture device over a descriptor the opener checked (it owns and closes it); null off Linux.
std::unique_ptr<VideoDevice> makeV4l2VideoDevice(int fd, const QString& path);
// Opens the device of the folder the ID names, else the first listed device that opens; null
// when the folder holds no capture device.
std::unique_ptr<VideoDevice> openV4l2VideoDevice(const QString& id, const QString& folder = QStringLiteral("/dev"));
