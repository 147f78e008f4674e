#pragma once
// The program-wide sequence settings as preference record 2204 (282 bytes, little-endian): the
// ROI display options, the keep-among-segments choices for ROIs, the plot options, the picture
// options and the settings of several sequence dialogs. The settings this program keeps live in
// their own globals (seqRoiGlobals, seqPlotOptions, seqPictureOptions); the bytes of settings
// that have no home here yet are kept as read and written back unchanged.

#include "core/rgbColor.h"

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
// Forgets the kept bytes (tests; a fresh start): they are back at their start values.
void resetSequenceSettingsRecord();

// Preference record 2206, the default ROI colour table: 20 colours of three little-endian uint16
// (red, green, blue), 120 bytes.
constexpr size_t kRoiColorTableRecordSize = 120;
constexpr size_t kRoiColorTableRecordColors = 20;

// Sets the first 20 colours of `table` (grown to 20 when shorter) from a stored record; a shorter
// record counts as filled up with zeros, a longer one is cut.
void readRoiColorTableRecord(std::vector<RGBColor>* table, const uint8_t* record, size_t length);
// The 120-byte record of the first 20 colours of `table`; colours it lacks are written as zero.
std::vector<uint8_t> writeRoiColorTableRecord(const std::vector<RGBColor>& table);
