#pragma once
// The time stamp printed on image windows: which units make up the text of a frame time, how
// many decimals follow the last unit, and where, how large and in which colour it is drawn. One
// program-wide record serves every window.

#include <QString>

#include <cstdint>

struct TimeStampFormat {
    bool days = false;          // mark "d"
    bool hours = false;         // mark "h"
    bool minutes = true;        // mark "'"
    bool seconds = true;        // mark '"'
    bool milliseconds = false;  // three digits
    bool microseconds = false;  // in brackets
    bool show = false;
    bool leftAligned = false;   // else at the right edge
    bool atTop = false;         // else at the bottom edge
    int32_t fontSize = 12;      // points, 2 to 96
    int32_t decimals = 0;       // after the last unit, 0 to 10
    uint16_t color[3] = {0, 0, 0};
};

// The stored form in the image-window settings: a flag word (bit 8 days, 7 hours, 6 minutes,
// 5 seconds, 4 milliseconds, 3 microseconds, 0 show, 1 left, 2 top), then font size, decimals
// and colour. A stored font size of 0 or below means nothing was stored: the record keeps its
// values. Sizes read back are kept within 2..96 and 0..10.
uint16_t timeStampFlags(const TimeStampFormat& format);
void applyStoredTimeStamp(TimeStampFormat& format, uint16_t flags, int32_t fontSize, int32_t decimals,
                          const uint16_t color[3]);

// The record every image window reads (the values it has when the program starts, until the
// stored settings replace them).
TimeStampFormat& timeStampFormat();

// The text of a time in milliseconds: "-" for negative times, then each set unit from days down
// (a unit left out keeps its amount for the next one shown), each number preceded by the mark of
// the unit before it; milliseconds in three digits, microseconds as "[%3d"; with decimals the
// remaining fraction of the smallest set unit in exactly that many digits (truncated); finally the
// mark of the last unit.
QString formatTimeStamp(const TimeStampFormat& format, double ms);
