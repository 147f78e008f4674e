#pragma once
// The video devices of Linux (V4L2) behind VideoDevice: capture devices that stream through
// memory-mapped buffers, delivering 32-bit BGRA frames (converted from YUYV when the device
// offers no BGRA format) on a capture thread of their own.

#include "acquisition/VideoCapture.h"

// YUYV rows (`bytesPerLine` apart) as BGRA pixels, studio-range BT.601 colours.
void yuyvToBgra(const uint8_t* src, int32_t width, int32_t height, int64_t bytesPerLine, uint8_t* dst);

// Opens the device with the ID (its path, "<folder>/videoN"), else the first capture device of
// the folder in number order; null when the folder holds none that answers as a capture device.
std::unique_ptr<VideoDevice> openV4l2VideoDevice(const QString& id, const QString& folder = QStringLiteral("/dev"));
