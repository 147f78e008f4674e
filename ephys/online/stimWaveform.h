#pragma once
// The stimulus waveform language: one stimulator output's command becomes the 16-bit output
// codes of one sweep.
//
// A command is a list of items separated by ";". An item is a segment "level[,duration]" or one
// or more bracketed groups "[list][list]", either followed by ",count" to repeat it. Levels are
// formulas over s, m (time inside the segment in seconds and milliseconds), n (repeat index),
// c (sweep counter) and the user variables x, y, z (x(i) is number i of the x text); durations
// (ms) and playback parameters over n, c, x, y, z; counts over c, x, y, z. A level may be a data
// reference "{ID[:channel][,factor[,offset[,start[,speed]]]]}" that replays a channel of an
// A/D record, or "{IGOR:wave,...}" for a wave of Igor Pro. A command that starts with a double
// quote names a text file of pulse intervals in milliseconds instead.
//
// Status codes: 0; 256 value file without closing quote, unreadable (a folder too), or holding a
// non-number; 259 formula too long; 264 syntax error (missing "]", negative duration, failing
// data reference, empty command); 265 division by zero; 267 logarithm of a value not above 0;
// 266 (text in errorMessage) for an Igor Pro reference when Igor Pro cannot be reached.

#include "core/listT.h"
#include "core/qvStatus.h"

#include <cstdint>
#include <cstdio>
#include <functional>

class AdConv;

// Finds the A/D record of a data ID (letter case ignored); null when there is none. The record
// stays owned by whoever holds it and must outlive the generation.
using StimRecordFinder = std::function<AdConv*(const char* dataID)>;

struct StimWaveformRequest {
    const char* command = "";
    int16_t* output = nullptr;
    int32_t points = 0;
    uint32_t interval = 0;   // sampling interval in units of 10 ns
    int32_t counter = 0;     // the value of c
    const char* xText = "";
    const char* yText = "";
    const char* zText = "";
    double levelScale = 1.0;  // output codes per level unit
    const StimRecordFinder* finder = nullptr;   // null: no data ID is found
};

// Fills the request's output and answers 0, or a status above. On failure the samples written
// before the failure stay; the caller clears the buffer.
statusT makeStimWaveform(const StimWaveformRequest& request);

// The same, argument by argument.
statusT makeStimWaveform(const char* command, int16_t* output, int32_t points, uint32_t interval, int32_t counter,
                         const char* xText, const char* yText, const char* zText, double levelScale,
                         const StimRecordFinder* finder = nullptr);

// Empties the list, then appends every number of the text in order; any other characters
// separate them, and +infinity ends the list. Numbers are read as the C library reads them
// (signs, exponents, hexadecimal "0x1A"), with "." whatever the locale.
void readNumberList(const char* text, listT<double>* list);

// The pulse train of an open value file: numbers separated by white space, each the time in
// milliseconds from the previous pulse's start to the next one's. 0 at the end of the text or
// when the buffer is full, 256 at a text that is not a number or a stream that cannot be read. `levelScale` gives the pulse
// code (level 1); `interval` in 10 ns units.
statusT stimPulsesFromStream(std::FILE* in, int16_t* output, int32_t points, uint32_t interval, double levelScale);

// The output code of a level: level x scale, held within -32767 .. 32767 (not a number gives
// -32767), truncated toward zero.
int16_t stimLevelCode(double level, double levelScale);

// True when the command names the sweep counter: a letter c or C with no letter before or
// after it.
bool stimCommandUsesCounter(const char* command);
