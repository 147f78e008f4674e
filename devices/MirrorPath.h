#pragma once
// Moving the scan mirrors: a path of mirror positions between two points that starts and ends
// at rest (half a sine period), clamped to the mirrors' limits; and a short list of output
// values sent to the scanner interface as a static waveform.

#include <cstdint>
#include <vector>

constexpr double kMirrorLimit = 9.6657;

struct MirrorPoint {
    double x = 0, y = 0;
};

// Writes n samples from a to b at *cursor and advances it: (x, y) floats, or (x, y, extra) when
// `extra` is given (12 bytes a sample). `easing` (n values running 0 .. n - 1) or, when null,
// the built-in sine easing. Nothing for n < 1.
void makeMirrorPath(int64_t n, const double* easing, uint8_t** cursor, MirrorPoint a, MirrorPoint b,
                    const int32_t* extra = nullptr);

// The 308-byte waveform record of a static output: the values three times over as floats in
// `buffer` (sized here), the in-range flag for values within -5 .. 5.
std::vector<uint8_t> staticOutputRecord(int32_t n, const double* values, std::vector<float>& buffer);

// Sends the values as a repeated static waveform: the status of the interface's run (-8 when
// `handle` is no interface), -108 without memory.
int32_t speedySetStaticOutput(void* handle, int32_t n, const double* values);
