#pragma once
// The stored records of event detection and the program-wide settings kept with them.
//
// EventDetectRec (282 bytes) holds a detector's settings with its four EventDetectSetRec (48
// bytes each); EventDetectUnit (68 bytes) is one detected event; EventDetectIgorSettings (166
// bytes) are the settings of the export of detected events to Igor Pro. All are fixed layouts
// packed on 2-byte boundaries; a record carries no byte-order flag, so whoever reads or writes
// one passes the order. A record written in the opposite order reads back `detectSetNum` as
// 1024 instead of 4.
//
// The program keeps one default detector record (`defaultEventDetectRec`), which every new
// detector applies, and one EventDetectIgorSettings; the preference file stores both in its
// record 2120 (704 bytes: the default record at 0, the Igor settings at 282, zeros after 448).
//
// Main thread only.

#include "core/rgbColor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One event. Stored byte for byte (native order) in the detected-events block.
struct EventDetectUnit {
    uint8_t isDetected = 0;        // 1 found by detection, 0 added by hand
    uint8_t useUserAmp = 0;        // 1 when the user-set amplitude is used
    uint8_t padding[2] = {};
    int32_t legacyAmpInt = 0;      // used instead of peakAmp when not 0
    int32_t legacyUserAmpInt = 0;  // used instead of userPeakAmp when not 0
    int32_t peakPos = 0;           // point indexes of the detected peak, first and last point
    int32_t startPos = 0;
    int32_t endPos = 0;
    int32_t userPeakPos = -1;      // user-set indexes, -1 when none
    int32_t userStartPos = -1;
    int32_t userEndPos = -1;
    int32_t reserved1 = 0;
    float peakAmp = 0;             // value minus baseline at the peak
    float userPeakAmp = 0;
    float reserved2 = 0;
    float areaSum = 0;             // sum of value minus baseline over the event
    float noiseAtDetect = 0;       // noise level of a noise-scaled threshold, else 0
    int32_t reserved3[2] = {};
};
static_assert(sizeof(EventDetectUnit) == 68);

#pragma pack(push, 2)

struct EventDetectSetRec {
    int16_t usesw;                // set active when not 0
    float detectThresReal;        // sign gives the direction of the events
    float leastNecessaryMsec;     // shortest event kept, ms
    float slopeDetectWidthMsec;   // width of the slope measurement, ms
    float permissibleGapMsec;     // gap bridged inside an event, ms (trigMode 1: end factor)
    RGBColor col;
    float averagePreMsec;         // averaging window before / after a point, ms
    float averagePostMsec;
    float maxAmpDetectWidthMsec;  // width of the maximum-amplitude search, ms
    uint16_t trigMode;            // 0 absolute, 1 hysteresis, 2 noise-scaled
    int16_t reserve[5];
};
static_assert(sizeof(EventDetectSetRec) == 48);

struct EventDetectRec {
    int16_t detectSetNum;         // number of sets; written as 4
    int16_t chan;
    float baselineLimitMsec;
    EventDetectSetRec sets[4];
    int16_t dispMode;             // bit 0 markers, bit 1 spans, bit 2 pulse counts
    int16_t switches;             // bit 0 whole data; bit 1 (read only) fixed baseline
    int16_t dummy;
    float fixedBaselineVal;
    int32_t pulseCountWindowMsec;
    float pulseCountDispScale;
    uint16_t version;
    int16_t pos;
    uint16_t baselineMethod;
    float stdev;
    uint32_t baselineIter;
    int16_t isStraitBaselineInEachEvent;
    uint16_t dummy2;
    float baselineSmooth;
    float baselineWeight;
    int16_t detectAbruptChange;
    int16_t reserve[18];
};
static_assert(sizeof(EventDetectRec) == 282);

// Settings of the export of detected events to Igor Pro. Flags are 0 or 1; widths and counts
// belong to the histogram of each measure.
struct EventDetectIgorSettings {
    uint16_t peakOn;
    uint16_t openTimeOn;
    uint16_t closeTimeOn;
    uint16_t slopeOn;
    uint16_t histogramOn;
    uint16_t gaussFitOn;
    uint16_t binByWidth;          // 1 bins of a width, 0 a number of bins
    float peakBinWidth;
    float openTimeBinWidth;
    float closeTimeBinWidth;
    float slopeBinWidth;
    int32_t peakBinCount;
    int32_t openTimeBinCount;
    int32_t closeTimeBinCount;
    int32_t slopeBinCount;
    uint16_t spareOn;
    float spareBinWidth;
    int32_t spareBinCount;
    uint16_t baseOn;
    float baseBinWidth;
    int32_t baseBinCount;
    uint16_t pulseCountOn;
    int16_t timeUnitCode;         // -4 ps ... 3 days
    uint16_t maxAmpOn;
    float maxAmpBinWidth;
    int32_t maxAmpBinCount;
    uint8_t reserve[86];          // kept as loaded
};
static_assert(sizeof(EventDetectIgorSettings) == 166);

#pragma pack(pop)

// Every multi-byte field byte-swapped (2-byte fields as 16-bit, 4-byte fields as 32-bit
// values, colour channels one by one); reserved and unused fields too.
EventDetectSetRec swappedEventDetectSetRec(const EventDetectSetRec& rec);
EventDetectRec swappedEventDetectRec(const EventDetectRec& rec);

// The built-in defaults, as the program starts with them.
EventDetectRec initialEventDetectRec();
EventDetectIgorSettings initialEventDetectIgorSettings();

// The program-wide default detector record and Igor export settings (native order). They
// start with the built-in defaults.
EventDetectRec& defaultEventDetectRec();
EventDetectIgorSettings& eventDetectIgorSettings();

// ---- preference record 2120 ------------------------------------------------------------------

constexpr size_t kEventDetectPrefRecordSize = 704;
constexpr size_t kEventDetectPrefIgorOffset = 282;

// The 704-byte record: the default detector record and the Igor settings, as they are, then
// zeros.
std::vector<uint8_t> makeEventDetectPrefRecord();
// Takes a stored record into the two program-wide blocks; a shorter record counts as padded
// with zeros to 704 bytes.
void takeEventDetectPrefRecord(const std::vector<uint8_t>& record);
