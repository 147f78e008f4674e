#pragma once
// The program-wide image-window options in the preference file: record 2203 (278 bytes: the
// save-back and keep switches, the segment animation rate, the memo-output choices and the
// frame time label) and record 2210 (648 bytes: the settings of the image filter dialog). Both
// in native byte order.
//
// Fields whose settings live elsewhere (the export dialog's choices, the file openers' switch,
// the two layout options in bits 6 and 7 of the switches at offset 2 and the option at offset
// 46) are left in the record as they are: the writer changes only the bytes it owns, so a
// record read and written back keeps them.

#include <cstddef>
#include <cstdint>

constexpr size_t kImageOptionsRecordSize = 278;
constexpr size_t kFilterSettingsRecordSize = 648;

// Sets the options from a stored record 2203 (`size` bytes; missing bytes count as zero). The
// frame-label group (offsets 24 to 37) is read only when its font size at offset 26 is above 0;
// an animation rate that is not a positive number leaves the rate.
void readImageOptions(const uint8_t* record, size_t size);
// Writes the options into `record` (kImageOptionsRecordSize bytes holding the stored record, or
// zeros): offsets 0, 4, 10, 14 and 28 and bytes 48 to 277 become 0.
void writeImageOptions(uint8_t* record);

// Sets the filter settings from a stored record 2210: both box sizes and the frames averaged at
// least 1, the formula at most 127 bytes (cut on a whole UTF-8 character).
void readFilterSettings(const uint8_t* record, size_t size);
// Writes them into `record` (kFilterSettingsRecordSize bytes): the formula NUL-terminated at
// byte 135 at the latest, zeros from byte 140.
void writeFilterSettings(uint8_t* record);
