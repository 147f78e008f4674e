#pragma once
// The time units of the A/D exports (code -4 ps to 3 d), the point of a time, and numbers written as text in the C
// locale ("." whatever the desktop's locale says), as files and Igor Pro commands need them.

#include <cstdint>
#include <string>

struct AdTimeUnit {
  const char* shortName;  // "ps" .. "d": column headings and Igor x units
  const char* longName;   // "psec" .. "day"
  const char* spelled;    // "picoseconds" .. "days"
  double factor;          // from seconds to the unit
  double inverse;         // from the unit back to seconds
};

// The code of frames: a time-course plot of an image whose frames have no times (none recorded,
// no frame interval set) counts frames in place of seconds, and shows them in this unit
// ("frame", factor 1).
constexpr int kAdTimeUnitFrames = 100;

// The row of a code (-4 to 3, or frames), or null for any other.
const AdTimeUnit* adTimeUnit(int code);
// Short name and factor of a code; "" and 1 for a code without a row.
const char* adTimeUnitText(int code);
double adTimeUnitFactor(int code);

// The sample point of a time: t / dt truncated and clamped to 0 .. points - 1 (1 when dt <= 0).
int64_t adPointOfTime(double t, double dt, int64_t points);

// printf's "%.*f" and "%.*g" in the C locale.
std::string cFixed(double value, int precision);
std::string cGeneral(double value, int precision);
