#pragma once
// Preference record 2205: the process-wide default 3-D view record, 232 bytes in this
// machine's byte order.

#include <cstdint>
#include <vector>

namespace view3d {

constexpr int16_t kPrefRecordId = 2205;

// Writes the process-wide default record into `block` (resized to 232 bytes). Always true.
bool fillPrefRecord(std::vector<uint8_t>& block);
// Takes a stored record as the process-wide default. A block shorter than 232 bytes (written
// by an older version) is refused and the default stays; false then.
bool takePrefRecord(const std::vector<uint8_t>& block);

} // namespace view3d
