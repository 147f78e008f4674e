#pragma once
// Small functions kept with the camera images and used elsewhere: a time span as text, the names
// the camera summary shows for a few camera-setting codes, and a binned region added to a list.

#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QString>

class fileT;

#include <cstdint>
#include <vector>

class UtilPanelControls;
struct DispLutRecord;

// The 20-byte time-format record: bytes 0-5 show days, hours, minutes, seconds, milliseconds and
// microseconds (non-zero: shown); a 32-bit count of decimals of the smallest unit shown at 16.
constexpr int kTimeFormatRecordSize = 20;
// `ms` as text: each unit shown takes what the larger ones left, followed by its mark (d, h, ',
// ", none for milliseconds, [ ] around microseconds); decimals give the rest in the smallest unit.
QString formatTimeStamp(const uint8_t* record, double ms);

QString cameraControllerName(int16_t code);
QString cameraChipName(int16_t code);
QString cameraGainName(int16_t code);
QString cameraAdcSpeedName(int16_t code);

// A named readout option of a camera (speeds, gains, ports ...) with its values. A list of them
// owns its options: clearing the list disposes of them, last to first.
struct CameraReadoutOption {
    QString name;
    std::vector<int> values;
};
using CameraReadoutOptions = std::vector<CameraReadoutOption>;

// Appends to `regions` the part of r that lies in the frame (chip pixels, divided by the binning
// per axis): 0, or 256 (nothing appended) when the list already holds `maxCount` regions.
statusT appendBinnedRegion(std::vector<rectT<int>>& regions, int64_t maxCount, const rectT<int>& frame, int binX,
                           int binY, const rectT<int>& r);

// The auto-gain cut-offs (percent) after a drag on the cut-off button that ended (dx, dy) away
// from the press point, in the button's own coordinates (y growing downwards): moving left
// raises the low cut-off, moving down raises the high one. The low one stays between 0 and the high one, the high one
// between the new low one and 100 (the bounds swap when they are the other way round); both
// are truncated toward zero. Non-numbers leave a cut-off where it was.
void dragAutoGainCutoffs(int32_t* low, int32_t* high, double dx, double dy);

// A live image's new display range in the image side panel: its colour table drawn again and the
// range text of fields 13 (minimum / colour-table minimum) and 12 (maximum / colour-table
// maximum), with two decimals for float pixels.
void showRangeInUtilPanel(UtilPanelControls& panel, const DispLutRecord& record, int pixelType);

// The dated line a failed acquisition leaves in the Log window (with a beep):
// "\n[MM/dd/yyyy HH:mm:ss] <stored error>"; nothing for a code that shows no message.
void logAcquisitionError(int64_t code);

// The Log line of an image a segment series saved: "<record time> saved <what> (data id:
// \"<id>\" in file \"<file name>\").\n", the record time as the local HH:mm:ss.
QString segmentSaveLogLine(const QString& what, uint32_t recordTimeSec, const char* dataID, const QString& path);
// The data ID of the next record an image appends to `file`: the ID after `dataID` (11 bytes,
// NUL-terminated; empty: the file's name and 0001), or, with `countOnFromFile`, after the file's
// last record when it has one. Written back into `dataID`.
void nextRecordDataID(const fileT& file, char* dataID, bool countOnFromFile);
// Takes the data ID of `file`'s last record into `dataID` (11 bytes, at most 10 characters and a
// NUL), empty for a file without records, so that the next ID counts on from the file itself
// and never from a file the image was saved into before. 0 when the file gave an ID, 256 when not.
int64_t adoptFileDataID(const fileT& file, char* dataID);
// The clock time of the Log's run lines ("\n[HH:mm:ss seq start]").
QString logClockTime();
