#pragma once
// Image series of an older laboratory camera program ("Dovek Lab format"): a 100-byte text header
// with a title and up to four numbers separated by "*", a numeric header with the geometry, and
// the frames, each after one row that is skipped. Numeric fields are little-endian when byte 99 is
// '@', else big-endian.

#include "core/qvStatus.h"

#include <QString>

#include <cstddef>
#include <cstdint>

class PacketLocation;
class SeqImageOnDisk;

struct DovekHeaderRecord {
    char title[101] = {};
    int32_t frameInterval = 1;    // C, in time-stamp units (at least 1)
    int32_t shutterInterval = 0;  // D, milliseconds
    int32_t sweeps = 1;           // A (at least 1)
    int32_t sweepInterval = 0;    // B, seconds
    int32_t frames = 1;           // F
    bool littleEndian = true;
    int32_t pixelType = 0;        // little-endian files: the pixel code when 1, 5 or 10, else 2; big-endian: 0
    int16_t field104 = 0;
    int32_t x0 = 0, y0 = 0, binX = 1, binY = 1;
    int32_t width = 0;
    int32_t rowsPerFrame = 0;     // the skipped row included
    int32_t shutterFrames = 0;
    int32_t baselineWindow = 2;
};

// Parses the headers of a file held in memory. 0; 256 for a file shorter than its headers; 266
// "token in comment too much!" for five numbers in the text header.
statusT readDovekHeaderRecord(DovekHeaderRecord* record, const uint8_t* bytes, size_t size);

// Reads a lab-format file into the image (one channel of unsigned 16-bit frames). With `derived`
// the fitted and baseline variants read it: no offset of multi-sweep data, format code 7. 0;
// the header statuses; 260 when the file holds fewer frame bytes than its header claims (checked
// before anything is allocated); 256 for an empty frame or no frame at all (a total row count of
// 0); the window's status with `show`.
statusT readDovekLabFile(SeqImageOnDisk* image, PacketLocation* request, bool derived, bool show);

// The lab image's line after the sequence information: sweeps, their interval and the shutter
// interval, joined by `separator`.
QString dovekInfoLine(const DovekHeaderRecord& record, QChar separator);
