#pragma once
// ROI lists as plain text: one rectangle per line, "left\ttop\twidth\theight\n" of each ROI's
// integer rectangle; one block of lines per frame when any ROI changes shape along the frames.
// Reading takes white-space separated numbers, four to a record, as left, top, width, height
// (format 1) or left, top, right, bottom (format 2).
//
// The text is parsed and checked in full before anything is replaced: a text without four
// numbers, or with a value that is not a finite number in a record, leaves the ROIs as they are.

#include "sequence/roi/Roi.h"
#include "core/qvStatus.h"

#include <QString>

#include <array>
#include <vector>

using RoiRecord = std::array<float, 4>;

// The text of the ROI list.
QString roiListAsText(const refsT<Roi>& rois, int64_t frameCount);

// The complete records of the text, read up to the first token that is not a number.
std::vector<RoiRecord> roiTextRecords(const QString& text);

// Builds the ROI list of the text into `out` (emptied first): 0; 266 with the message "No text
// data in the clipboard for ROI" when there are fewer than four numbers, or "The ROI text holds a
// value that is not a finite number." when a record used holds one.
statusT roiListFromText(const QString& text, int format, bool perFrame, int64_t frameCount, refsT<Roi>& out);
