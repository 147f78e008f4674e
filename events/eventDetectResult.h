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
// changes. 256 when it is shorter than the settings record, -108 without memory (nothing
// changed either way); 260 when a set's stored count runs past the block (the events inside it
// are kept, the sets after it are empty); else 0. Counts are never trusted beyond the bytes
// there are, so a bad count allocates nothing large; on a detector with data, stored positions
// are brought into its trace.
statusT eventDetectReadResult(EventDetect* detector, const uint8_t* bytes, int64_t length);
