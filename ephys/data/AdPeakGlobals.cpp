#include "ephys/data/AdPeakGlobals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The Igor export's own defaults in the block's layout, in the machine's byte order: raw and mean
// steps with their layouts, error bars and colour on (six flags at 0-11), a mean window of 300 s
// at 38 and the axis labels as 20-byte texts from 56. A preference file written before the
// export was ever set up carries these, not a block of zeros (every step off, a window of 0 s).
void putIgorDefaults(uint8_t* block) {
  std::memset(block, 0, AdPeakGlobals::kIgorBlockSize);
  const uint16_t one = 1, window = 300;
  for (int i = 0; i < 6; ++i) std::memcpy(block + 2 * i, &one, 2);
  std::memcpy(block + 38, &window, 2);
  static const char* const labels[8] = {"peak1", "peak2", "peak3", "peak4", "base1", "base2", "base3", "base4"};
  for (int i = 0; i < 8; ++i) std::memcpy(block + 56 + 20 * i, labels[i], std::strlen(labels[i]));
}

}  // namespace

AdPeakGlobals::AdPeakGlobals() {
  resetColors();
  putIgorDefaults(igorPeakPlotSettings);
}

void AdPeakGlobals::resetColors() {
  static const RGB16 peaks[4] = {
      {0x7FFF, 0x0400, 0x0400}, {0x0C63, 0x56B7, 0x7684}, {0x0800, 0x0800, 0xFFFF}, {0xA000, 0xA000, 0x0000}};
  static const RGB16 bases[4] = {
      {0x3FFF, 0x1000, 0x1000}, {0x3000, 0xFFFF, 0x3000}, {0x3000, 0x3000, 0xFFFF}, {0x4000, 0x4000, 0x4000}};
  std::copy(peaks, peaks + 4, peakColor);
  std::copy(bases, bases + 4, baseColor);
}

AdPeakGlobals& adPeakGlobals() {
  static AdPeakGlobals g;
  return g;
}

namespace {

int16_t toInt16(double v) {
  if (!std::isfinite(v)) return 0;
  return int16_t(std::clamp(std::trunc(v), -32768.0, 32767.0));
}

void putColors(uint8_t* at, const RGB16* colors) {
  for (int i = 0; i < 4; ++i) {
    const uint16_t c[3] = {colors[i].red, colors[i].green, colors[i].blue};
    std::memcpy(at + 6 * i, c, 6);
  }
}

void takeColors(const uint8_t* at, RGB16* colors) {
  for (int i = 0; i < 4; ++i) {
    uint16_t c[3];
    std::memcpy(c, at + 6 * i, 6);
    colors[i] = {c[0], c[1], c[2]};
  }
}

} // namespace

statusT saveGlobalSettings(uint8_t* record, const AdPeakGlobals& g) {
  std::memset(record, 0, AdPeakGlobals::kRecordSize);
  putColors(record, g.peakColor);
  putColors(record + 24, g.baseColor);
  std::memcpy(record + 48, g.igorPeakPlotSettings, AdPeakGlobals::kIgorBlockSize);
  const rectT<double>& f = g.peakPlotFrame;
  const int16_t rect[4] = {toInt16(f.minY()), toInt16(f.minX()), toInt16(f.maxY()), toInt16(f.maxX())};
  std::memcpy(record + 340, rect, 8);
  return 0;
}

statusT loadGlobalSettings(const uint8_t* record, AdPeakGlobals& g) {
  takeColors(record, g.peakColor);
  takeColors(record + 24, g.baseColor);
  std::memcpy(g.igorPeakPlotSettings, record + 48, AdPeakGlobals::kIgorBlockSize);
  int16_t rect[4];
  std::memcpy(rect, record + 340, 8);
  const double top = rect[0], left = rect[1], bottom = rect[2], right = rect[3];
  g.peakPlotFrame.o = vec2<double>(std::min(left, right), std::min(top, bottom));
  g.peakPlotFrame.s = vec2<double>(std::fabs(right - left), std::fabs(bottom - top));
  g.peakPlotFrame.changed();
  g.peakPlotFrame.changeEnded();
  return 0;
}
