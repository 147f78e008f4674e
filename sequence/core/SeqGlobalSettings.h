#pragma once
// The program-wide sequence settings as preference record 2204 (282 bytes, little-endian): the
// ROI display options, the keep-among-segments choices for ROIs, the plot options, the picture
// options and the settings of several sequence dialogs. The settings this program keeps live in
// their own globals (seqRoiGlobals, seqPlotOptions, seqPictureOptions); the bytes of settings
// that have no home here yet are kept as read and written back unchanged.

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kSeqSettingsRecordSize = 282;

// Applies a stored record to the globals; a shorter record counts as filled up with zeros, a
// longer one is cut. Zero fields give the start values where the record has a substitute (ROI ID
// font size 9, line thicknesses 1, click-placed ROI size and plot percentages kept).
void readSequenceSettings(const uint8_t* record, size_t length);
// Fills a 282-byte record from the globals and the kept bytes.
std::vector<uint8_t> writeSequenceSettings();
// Forgets the kept bytes (tests; a fresh start).
void resetSequenceSettingsRecord();
