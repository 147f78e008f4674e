#pragma once
// The program-wide image-window options in the preference file: record 2203 (278 bytes: the
// save-back and keep switches, the segment animation rate, the memo-output choices and the
// frame time label) and record 2210 (648 bytes: the settings of the image filter dialog). Both
// in native byte order.
//
// Fields whose settings live elsewhere (the export dialog's switch and its setting at offset 22,
// the file openers' switch, the layout options' two bits and the option at offset 46) are left
// in the record as they are: the writer changes only the bytes it owns, so a record read and
// written back keeps them.

#include <cstddef>
#include <cstdint>

constexpr size_t kImageOptionsRecordSize = 278;

// The switches at offset 2 that are not image-window switches. Records written before the
// keep-background switch had its own bit held the layout options in bits 6 and 7; a record
// with `kSwitchLayoutMoved` set holds them in bits 13 and 14 and the keep-background switch in
// bit 6 (bit 7 is the file openers' switch again).
namespace imageoptionswitch {
constexpr uint16_t kBackground = 1u << 6;
constexpr uint16_t kOldLayoutA = 1u << 6;
constexpr uint16_t kOldLayoutB = 1u << 7;
constexpr uint16_t kLayoutA = 1u << 13;
constexpr uint16_t kLayoutB = 1u << 14;
constexpr uint16_t kSwitchLayoutMoved = 1u << 15;
} // namespace imageoptionswitch

// The switch word of a stored record in today's layout: an older word has its layout options
// moved from bits 6 and 7 to bits 13 and 14 and the marker set; a current word is unchanged.
uint16_t currentImageOptionSwitches(uint16_t stored);

// Three settings of the image export dialog kept in record 2203 (offsets 12, 38 and 42); their
// roles belong to the export dialog. Reading limits them: 100 for the first when 0 or less, 1
// for the other two when below 2.
struct ImageExportStoredSettings {
    int16_t setting12 = 100;
    int32_t setting38 = 1;
    int32_t setting42 = 1;
};
ImageExportStoredSettings& imageExportStoredSettings();
constexpr size_t kFilterSettingsRecordSize = 648;

// Sets the options from a stored record 2203 (`size` bytes; missing bytes count as zero). The
// frame-label group (offsets 24 to 37) is read only when its font size at offset 26 is above 0;
// an animation rate that is not a positive number leaves the rate; a record in the older switch
// layout leaves the keep-background switch (it did not store it).
void readImageOptions(const uint8_t* record, size_t size);
// Writes the options into `record` (kImageOptionsRecordSize bytes holding the stored record, or
// zeros): offsets 0, 4, 10, 14 and 28 and bytes 48 to 277 become 0; the switch word is written
// in today's layout.
void writeImageOptions(uint8_t* record);

// Sets the filter settings from a stored record 2210: both box sizes and the frames averaged at
// least 1, the formula at most 127 bytes (cut on a whole UTF-8 character).
void readFilterSettings(const uint8_t* record, size_t size);
// Writes them into `record` (kFilterSettingsRecordSize bytes): the formula NUL-terminated at
// byte 135 at the latest, zeros from byte 140.
void writeFilterSettings(uint8_t* record);
