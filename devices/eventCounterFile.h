#pragma once
// The event-counter file (".counter"): a recorded train of on/off edges with its start time,
// the length of the rate window and the time range the window showed. Window-free, so that
// reading and writing run in tests and batches.
//
// Layout (native byte order, little-endian on every supported processor):
//   0  float32  format version (1.0 written; not examined when read)
//   4  int32    start time, whole seconds since 1970
//   8  uint16   start time fraction, 1/65535 s
//  10  float32  rate window, seconds
//  14  float32  shown range start, seconds
//  18  float32  shown range end, seconds
//  22  int64    number E of edge times
//  30  E x float64  edge times in seconds from the start: rising, falling, rising, ...
//
// Status codes: 0; 257 Command-period while reading; 260 a file shorter than its header or
// than its edge count claims; -108 no memory for the edges; 256 or the file system's error
// when the file cannot be located, opened or written.

#include "core/geometry.h"
#include "core/listT.h"
#include "core/qvStatus.h"

#include <QByteArray>

#include <cstdint>

class fileT;

struct EventCounterRecording {
    static constexpr int64_t kHeaderSize = 30;
    // The file's creator and type code, '????'.
    static constexpr uint32_t kFileCode = 0x3f3f3f3f;

    float version = 1.0f;
    int32_t startSec = 0;          // the record's experiment time
    uint16_t startFraction = 0;    // sub-second part in 1/65535 s
    double speedWindowSec = 3.0;
    vec2<double> disprangeSec{0.0, 0.0};
    listT<double> eventsSec{0, 1000};

    // Start time in seconds since 1970: whole seconds + fraction / 65535.
    double expTimeSec() const { return double(startSec) + double(startFraction) / 65535.0; }
};

// Reads a whole file's bytes. The edge count is checked against the bytes there before any
// memory is taken for the edges.
statusT parseEventCounter(const void* bytes, int64_t size, EventCounterRecording* out);

// Opens the file's data fork and reads it, the edges in pieces of at most 16 MiB with a
// Command-period test before each piece. `out` is only changed on success.
statusT readEventCounterFile(fileT& file, EventCounterRecording* out);

// The file's bytes, with `shownRange` stored as the shown range (the graph's time axis when
// saved from a window).
QByteArray encodeEventCounter(const EventCounterRecording& rec, const vec2<double>& shownRange);

// Writes the bytes to a new file beside the target and renames it over the target, so that a
// failed save leaves the previous file as it was; the file gets creator and type '????'.
statusT writeEventCounterFile(fileT& file, const EventCounterRecording& rec, const vec2<double>& shownRange);
