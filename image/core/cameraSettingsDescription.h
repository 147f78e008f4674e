#pragma once
// Readable text for the controller, sensor and readout settings that images of a Princeton
// camera keep in their stored image parameters (shown by the image information text).

#include <QString>

#include <cstddef>
#include <cstdint>

// The controller type's name; "unknown" outside 0 to 21.
QString cameraControllerName(int32_t type);
// The CCD sensor's name; "unknown" below -1 or above 105 (a few codes have an empty name).
QString ccdSensorName(int32_t type);
// One line of the readout settings of a settings block (at least 48 bytes; shorter: empty).
// With `nativeOrder` clear the fields are stored big-endian and are swapped.
QString cameraSettingsDescription(const void* block, size_t size, bool nativeOrder);
// The readout speed in MHz for index 0 to 3; "--" otherwise.
const char* readoutSpeedName(int32_t index);
