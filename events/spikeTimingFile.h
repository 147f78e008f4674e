#pragma once
// The ".spike" file: the sums of a spike-timing browser with their child units.
//
// Little-endian, one tagged block of tag 100 whose payload is the file record:
//   file record  u32 100, f64 version 1.0, int32 sum count, sum records
//   sum record   u32 101, f64 version 1.0, unit record (the sum's own data), int32 child count,
//                unit records
//   unit record  u32 102, f64 version 3.0, intervals (f32 array), label, and from version 2 on
//                duration, single, name1..3, timesA, timesB (f64 arrays); from version 3 on
//                continuous, sampleInterval, traceA, traceB (f32 arrays), meanA, meanB, sdA, sdB.
// A string field is a u32 holding the text length + 4, then the bytes; an array field a u32
// byte length, then the elements. Correlograms, test results and display state are not stored.
//
// Status codes: 0; 256 for a wrong tag and for a record that runs past the end of the bytes or
// holds a string length below 4 (neither is ever written); -108 when a list cannot be had.

#include <cstdint>

#include <QByteArray>
#include <QString>

#include "core/qvStatus.h"
#include "events/spikeTiming.h"
#include "core/taggedBlock.h"

// A read position inside a file's bytes; reads never pass `end`.
struct SpikeFileCursor {
    const unsigned char* p = nullptr;
    const unsigned char* end = nullptr;
};

// Appends one unit record / the whole file record to a tagged block.
void writeUnitRecord(const SpikeTimingUnit& unit, taggedBlockT& block);
void writeSpikeFile(const SpikeTimingSumListT& sums, taggedBlockT& block);
// The complete file: block tag 100, payload length, file record.
QByteArray spikeFileBytes(const SpikeTimingSumListT& sums);
// Writes the file to `path` through a new file renamed over the old one. 0 or 256.
statusT writeSpikeFileToPath(const SpikeTimingSumListT& sums, const QString& path);

// Each reads one record at the cursor and advances it. Sums and units read before a failure
// stay in the list.
statusT readFileRecord(SpikeTimingSumListT& sums, SpikeFileCursor& cursor);
statusT readSumRecord(SpikeTimingSum& sum, SpikeFileCursor& cursor);
statusT readUnitRecord(SpikeTimingUnit& unit, SpikeFileCursor& cursor);

// A whole file's bytes: 256 unless the first u32 is 100, then the file record from offset 8.
statusT readSpikeFileBytes(SpikeTimingSumListT& sums, const unsigned char* bytes, int64_t n);
