#pragma once
// StackReg alignment of an image sequence (translation only): every frame is registered against
// frame 0 and the shift found for it becomes the frame's entry in the image's shift-correction
// table, in every z slice. The registration runs in the program (OpenCV's phase correlation):
// the ImageJ plug-in this feature was made for is not available here. The shifts pass through
// the plug-in's per-frame record, so that a record list read from its result text and one
// computed here are stored alike.

#include "core/qvStatus.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class BioImage;

namespace stackreg {

// One aligned frame: its number and the landmark (d, e) of the reference that lands on (b, c)
// in the frame; the frame's shift is (b - d, c - e) pixels.
struct ShiftRecord {
    int32_t frame = 0;
    double d = 0, e = 0, b = 0, c = 0;
    double dx() const { return b - d; }
    double dy() const { return c - e; }
};

// The result text: numbers separated by white space, five per record (frame, b, c, d, e), read
// as 32-bit floats; an incomplete last group is dropped, and so is everything after
// `maxRecords` records (a record for a frame the image does not have has no place).
std::vector<ShiftRecord> parseResultText(const QByteArray& text, int64_t maxRecords);

// Registers frames 1 … n - 1 of sub-region 0, channel 0 against frame 0. 0; 256 for fewer than
// two frames or without pixels; -108 without memory.
statusT registerFrames(BioImage* image, std::vector<ShiftRecord>* records);

// The largest shift stored and its frame (counted from 1).
struct LargestShift {
    double dx = 0, dy = 0;
    int64_t frame = 0;
};

// Rebuilds the shift table from the records (record i shifts frame i + 1; frame 0 keeps zero;
// records past the table are dropped; rotations stay zero), marks the corrected planes stale
// and tells the image. False without records or table.
bool applyShifts(BioImage* image, const std::vector<ShiftRecord>& records, LargestShift* largest);

// The command: throws away the present table, registers, stores, and reports in the Log (the
// logger): "stackReg: maximun shift was (%.1f, %.1f) at frame %ld", or "stackReg: error: %@".
statusT stackReg(BioImage* image, const std::function<void(const QString&)>& log);

} // namespace stackreg
