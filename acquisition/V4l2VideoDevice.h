#pragma once
// The video devices of Linux (V4L2) behind VideoDevice: capture devices that stream through
// memory-mapped buffers, delivering 32-bit BGRA frames (converted from YUYV when the device
// offers no BGRA format) on a capture thread of their own.

#include "acquisition/VideoCapture.h"

#include <QStringList>

// YUYV rows (`bytesPerLine` apart) as BGRA pixels, studio-range BT.601 colours.
void yuyvToBgra(const uint8_t* src, int32_t width, int32_t height, int64_t bytesPerLine, uint8_t* dst);

// The capture devices of the folder: the paths of its "videoN" character devices that answer the
// capability query as streaming capture devices, in number order (video2 before video10).
QStringList listV4l2CaptureDevices(const QString& folder = QStringLiteral("/dev"));
// The listed device the ID names, else the first one listed (the default device); empty when
// nothing is listed. Only a listed path is ever chosen, whatever the ID holds.
QString chooseListedVideoDevice(const QStringList& listed, const QString& id);
// Opens the device of the folder the ID names, else the first listed device that opens; null
// when the folder holds no capture device.
std::unique_ptr<VideoDevice> openV4l2VideoDevice(const QString& id, const QString& folder = QStringLiteral("/dev"));
