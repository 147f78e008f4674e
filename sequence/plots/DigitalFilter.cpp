#include "sequence/plots/DigitalFilter.h"

#include "ephys/data/AdFilter.h"
#include "core/byteOrder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

FilterRecord asRecord(const DigitalFilter& f) {
  FilterRecord r;
  r.mode = f.mode < 0 ? 0u : uint32_t(f.mode);
  r.k = f.k;
  // Orders above the largest design filter with the largest (NaN stays NaN and is refused).
  r.param[0] = f.p[0] > 6 ? 6 : f.p[0];
  r.param[1] = f.p[1];
  r.param[2] = f.p[2];
  r.waveletFamily = f.p[3];
  // A plot's wavelet member index is held inside its family's table: one below it takes the
  // first member (the A/D filter's own records send such an index to the last).
  r.waveletMember = f.p[4] < 0 ? 0.0 : f.p[4];
  return r;
}

template <class T>
void appendValue(taggedBlockT& block, T v) {
  appendToTaggedBlock(block, sizeof v, &v);
}

}  // namespace

void writeDigitalFilter(const DigitalFilter& f, taggedBlockT& block) {
  appendValue<int32_t>(block, 1);
  appendValue<int32_t>(block, f.mode);
  appendValue<int32_t>(block, f.k);
  appendValue<int32_t>(block, 5);
  for (double v : f.p) appendValue<double>(block, v);
}

statusT readDigitalFilter(DigitalFilter* f, const uint8_t** pos, const uint8_t* end, bool littleEndian) {
  const uint8_t* p = *pos;
  if (!p || !end || end < p || end - p < 16) {
    *pos = end;
    return kErrFileIO;
  }
  // An entry of a file written big-endian keeps that order in its records.
  const bool swap = littleEndian != (std::endian::native == std::endian::little);
  int32_t head[4];
  for (int i = 0; i < 4; ++i) head[i] = loadField<int32_t>(p + 4 * i, swap);
  p += sizeof head;
  f->mode = head[1];
  f->k = head[2];
  // The stored count is not trusted: only whole parameters inside the element are read.
  const int64_t count = std::max<int32_t>(head[3], 0);
  const int64_t inside = (end - p) / int64_t(sizeof(double));
  const int64_t take = std::min<int64_t>({count, 5, inside});
  for (int64_t i = 0; i < take; ++i) f->p[i] = loadField<double>(p + i * int64_t(sizeof(double)), swap);
  if (count > inside) {
    *pos = end;
    return kErrFileIO;
  }
  *pos = p + count * int64_t(sizeof(double));
  return 0;
}

statusT applyDigitalFilter(const DigitalFilter& f, const double* in, float* out, int64_t n, double fs) {
  const FilterRecord r = asRecord(f);
  return filterSamples(&r, in, out, n, fs);
}

statusT applyDigitalFilterInPlace(const DigitalFilter& f, float* x, int64_t n, double fs) {
  const FilterRecord r = asRecord(f);
  return filterSamplesInPlace(&r, x, n, fs);
}

QString digitalFilterName(const DigitalFilter& f, bool quiet) {
  // Mode 0 is named before the record is made: a negative mode is an unknown one, not none.
  FilterRecord r = asRecord(f);
  if (f.mode < 0) r.mode = 8;
  return digitalFilterName(r, f.error != 0, quiet);
}
