#pragma once
// The corrections of an off-line ratio sequence (HighImage): the in-memory settings and the
// 24-byte HighImageParam record they are stored as in every image header (at byte 816 of the
// 868-byte parameter record), in the header's byte order.

#include "core/qvStatus.h"

#include <cstdint>

struct HighImageSettings {
    int32_t baselineMode = 0;   // 0 none; 1-3 1stLast linear, square, exp; 4-6 baseline sweep fits
    int32_t autoflMode = 0;     // 0 none (fixed background); 1 sweep; 2 external image frames
    bool autoflFitted = true;
    float autoflFactor = 1.0f;
    int64_t autoflImageFrame0 = 0, autoflImageFrameN = 1;
    bool eachPixel = true;
    bool keepBaselineFit = false;
    bool fitOnly = false;
    bool markFailedBaselinePixels = false;
    bool markUnfittedAutoflPixels = false;
    bool useHeadRange = true;
    bool useTailRange = true;
    int32_t base1stLastSqFr0 = 0, base1stLastSqFr1 = 1;
    int64_t base1stLastSqOmitHead = 0, base1stLastSqOmitTail = 0;
    bool divideByBaseline = false;
    // The scalars back at their defaults.
    void resetScalars();
};

constexpr int kHighImageParamBytes = 24;

// Reads the record (`littleEndian`: its byte order): the scalars reset first, then 256 when the
// baseline mode (unsigned) is 7 or more or the autofluorescence mode 3 or more (defaults kept);
// else the fields and *resourceID (byte 18) when given. 0.
statusT highImageParamRead(const uint8_t* record, bool littleEndian, HighImageSettings* s, uint16_t* resourceID);
// Writes the record; bits 9-15 of the flags word are 0.
void highImageParamWrite(const HighImageSettings& s, uint16_t resourceID, bool littleEndian, uint8_t* record);
