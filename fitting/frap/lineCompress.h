#pragma once
// Line compression: a rectangle of one frame reduced to a line (one value per column, or per row
// when vertical) by the mean, the mean above a threshold, or the mean of the N brightest or
// darkest pixels, masked pixels skipped; and a finished line written into a row or column of
// the new image's frame, shifted.
//
// Element types: uint8_t (pixel type 1), uint16_t (2, 4, 5), int16_t (3), float (6), int8_t (7).
// Means are formed in double precision and truncated toward zero (float: stored as float).

#include "core/qvStatus.h"

#include <cstdint>
#include <vector>

class SeqImageOnDisk;

struct LineCompressSettings {
    uint8_t activeRoiOnly = 0;
    uint8_t vertical = 0;
    uint8_t highest = 1;
    uint8_t lowest = 0;
    uint8_t average = 0;
    uint8_t ignoreUnderRange = 0;
    uint8_t ignoreMasked = 0;
    uint8_t ratio = 0;
    uint8_t followRoi = 0;
    int32_t followRoiIndex = 0;
    int32_t extremeN = 1;
    uint8_t fbaseLineFirst = 0;
    uint8_t subtractBackgroundRoi = 0;
};

// The settings the dialog edits, kept for the run.
LineCompressSettings& lineCompressSettings();

// The settings in preference record 2204 (little-endian; bytes past `length` read as 0): the
// options word at 10 (bit 0 active ROI only, 1 vertical, bits 2-3 the method: neither highest,
// bit 2 lowest, bit 3 average; bits 5-8 ignore under range, ignore masked, ratio, follow a ROI),
// the followed ROI's index at 12 and N at 16 (below 2 reads as 1). The two settings the dialog
// does not show keep their values. Writing fills those fields of a 282-byte record.
void readLineCompressSettingsRecord(LineCompressSettings* s, const uint8_t* record, size_t length);
void writeLineCompressSettingsRecord(const LineCompressSettings& s, uint8_t* record);

// Reduces [x0, x1) x [y0, y1) of `data` (row stride `stride` elements) and writes x1 - x0 values
// (rows) or y1 - y0 values (vertical) to dst + dstOffset; nothing for an empty rectangle.
// `mask`: a bit per pixel offset from `data` (set: skipped), or null. "highest" wins over
// "lowest", which wins over "average".
template <typename T>
void compressRectToLine(bool vertical, const T* data, T* dst, int64_t dstOffset, int64_t x0, int64_t x1, int64_t y0,
                        int64_t y1, int64_t stride, bool highest, bool lowest, bool average, bool ignoreUnderRange,
                        T threshold, const uint64_t* mask, int32_t extremeN);

// Writes `src` into row `lineIndex` (or column, vertical) of a frame of frameWidth x frameHeight
// elements, shifted by `shift` elements (the gap filled with 0; a shift beyond the line clears
// it). With `accumulate` the values are added to what the frame holds, with `divide` of 2 or
// more the written values are divided by it; sums are formed wide and saturate to the type.
template <typename T>
void placeCompressedLine(bool vertical, int64_t shift, T* frame, int64_t lineIndex, int64_t frameWidth,
                         int64_t frameHeight, const T* src, bool accumulate, int64_t divide);

// The frame of the dark reference: 0 when the dark frame is flagged; else the leading extra
// frames of the background, extra 1 and extra 2 kinds, plus one for the F2 frame of a
// single-channel image.
int64_t darkFrameIndex(const SeqImageOnDisk& image);

// One frame's line: every sub-region (roiSubregion -1; each at its origin along the line) or the
// rectangle of one sub-region, in the image's display mode; then, with `subtractConstant`, the
// constant subtracted (integer types saturate), else a reference line subtracted element by
// element (unsigned types stop at 0). `bytes` of `line` are cleared first; the element type is
// the data's (the fetched frame's). Under range means not above the whole part of the display
// minimum: a minimum below the type's range leaves no pixel out. 0.
statusT compressFrameLine(SeqImageOnDisk& image, int64_t frame, void* line, int64_t bytes, int32_t roiSubregion,
                          const LineCompressSettings& settings, int64_t x0, int64_t x1, int64_t y0, int64_t y1,
                          int64_t stride, int pixelType, bool subtractConstant, const void* referenceLine,
                          float constant);
