#pragma once
// The quantum-dot tracker's last settings, kept between runs and in the preference file
// (record 2500). The tracker dialog stores its final settings here and starts from them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::size_t kTrackerRecordSize = 968;
using TrackerRecord = std::array<uint8_t, kTrackerRecordSize>;

// The settings of the last tracker (zero but for the 3-D view defaults until a tracker stored
// some; a record whose first 32-bit word is not positive is not applied to a new tracker).
TrackerRecord& lastTrackerRecord();

// A stored block of exactly the record's size replaces the last settings; any other size
// (an older or damaged record) leaves them as they are.
void loadTrackerPrefs(const std::vector<uint8_t>& block);
// The block becomes the record's size and receives the last settings.
void saveTrackerPrefs(std::vector<uint8_t>& block);
