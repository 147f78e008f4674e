#pragma once
// The detected-events block of a detector, as plots store it with their state: the 282-byte
// EventDetectRec in this machine's byte order, then for each of the four sets a uint32 event
// count and that many 68-byte EventDetectUnit records.

#include "events/eventDetect.h"

#include <cstdint>
#include <vector>

// Appends the block of `detector` to `out`.
void eventDetectWriteResult(const EventDetect& detector, std::vector<uint8_t>* out);

// Restores settings and events from a block of `length` bytes, read whole before the detector
// changes: as many sets as the record's `detectSetNum` gives, at most four; a count of 0 or
// less leaves its set empty. 256 when the block is shorter than the settings record or is cut
// off (a count, or records a count announces, past its end), -108 without memory; on any
// failure the detector keeps its settings and events. Counts are never trusted beyond the
// bytes there are, so a bad count allocates nothing large; on a detector with data, stored
// positions are brought into its trace.
statusT eventDetectReadResult(EventDetect* detector, const uint8_t* bytes, int64_t length);
