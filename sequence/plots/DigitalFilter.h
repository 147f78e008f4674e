#pragma once
// The digital-filter setting of a plot data set, its stored form inside tagged blocks, and the
// filtering of one time course by it (the A/D channels' filter, on real-valued samples).

#include "core/qvStatus.h"
#include "core/taggedBlock.h"

#include <QString>

#include <cstdint>

struct DigitalFilter {
  int32_t mode = 0;  // 0 none, 1 moving average, 2 linear regression, 3 Butterworth, 4 FFT,
                     // 5 Bessel, 6 wavelet, 7 running median
  int32_t k = 0;     // 1, 2, 7: window in points; 3-6: pass, 0 low, 1 high, 2 band
  double p[5] = {0, 0, 0, 0, 0};  // order (3, 5); cut-off or centre Hz; band width Hz;
                                  // wavelet family; wavelet member index (6)
  int64_t error = 0;              // nonzero when the last filtering with it failed; not stored

  // Set: its own values are shown rather than the remembered ones.
  bool isSet() const { return mode == 1 || mode == 2 ? k != 0 : p[1] > 0; }
};

// The display name, "error" appended when the last filtering failed; see digitalFilterName of
// the A/D filter ("" for no filter when `quiet`).
QString digitalFilterName(const DigitalFilter& f, bool quiet);

// Appends the stored form: format 1, mode, k, the parameter count 5, the five parameters.
void writeDigitalFilter(const DigitalFilter& f, taggedBlockT& block);

// Reads a stored form at *pos (never past `end`) and moves *pos past it: mode and k, the first
// min(count, 5) parameters (the rest keep their values), further parameters skipped. 0, or 260
// when the element ends inside the record (nothing read beyond it; *pos = end). A record stored
// big-endian is read with `littleEndian` false.
statusT readDigitalFilter(DigitalFilter* f, const uint8_t** pos, const uint8_t* end, bool littleEndian = true);

// Filters n samples at fs hertz. 0; 270 for mode 0 or above 7 (`out` untouched); 256 for
// settings that make no filter (a window below 1, an IIR design refused, a pass other than
// 0-2) or values the numerical library refuses, `out` then holding the unfiltered values; the
// wavelet mode answers the wavelet library's status.
statusT applyDigitalFilter(const DigitalFilter& f, const double* in, float* out, int64_t n, double fs);
// The same on float samples, filtered in place.
statusT applyDigitalFilterInPlace(const DigitalFilter& f, float* x, int64_t n, double fs);
