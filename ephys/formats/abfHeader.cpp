#include "ephys/formats/abfHeader.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

void setText(AbfHeaderRec* h, size_t offset, size_t width, const char* text, char pad) {
  size_t n = text ? std::strlen(text) : 0;
  if (n > width) n = width;
  if (n) std::memcpy(h->bytes + offset, text, n);
  std::memset(h->bytes + offset + n, pad, width - n);
}

void fillFloat(AbfHeaderRec* h, size_t offset, int count, float value) {
  for (int i = 0; i < count; ++i) abfSetFloat(h, offset + 4 * size_t(i), value);
}

}  // namespace

int16_t abfGetInt16(const AbfHeaderRec* h, size_t offset) {
  const unsigned char* p = h->bytes + offset;
  return int16_t(uint16_t(p[0] | (p[1] << 8)));
}

int32_t abfGetInt32(const AbfHeaderRec* h, size_t offset) {
  const unsigned char* p = h->bytes + offset;
  return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

float abfGetFloat(const AbfHeaderRec* h, size_t offset) {
  uint32_t bits = uint32_t(abfGetInt32(h, offset));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

void abfSetInt16(AbfHeaderRec* h, size_t offset, int16_t value) {
  unsigned char* p = h->bytes + offset;
  p[0] = uint8_t(uint16_t(value));
  p[1] = uint8_t(uint16_t(value) >> 8);
}

void abfSetInt32(AbfHeaderRec* h, size_t offset, int32_t value) {
  unsigned char* p = h->bytes + offset;
  uint32_t v = uint32_t(value);
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

void abfSetFloat(AbfHeaderRec* h, size_t offset, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  abfSetInt32(h, offset, int32_t(bits));
}

void abfHeaderInit(AbfHeaderRec* header) {
  std::memset(header->bytes, 0, kAbfHeaderSize);
  std::memcpy(header->bytes + kAbfSignature, "ABF ", 4);
  abfSetFloat(header, kAbfFileVersion, 1.8f);
  abfSetFloat(header, kAbfHeaderVersion, 1.8f);
  abfSetInt32(header, kAbfHeaderSizeField, int32_t(kAbfHeaderSize));
  abfHeaderDefaults(header);
}

void abfHeaderDefaults(AbfHeaderRec* header) {
  AbfHeaderRec d;
  std::memset(d.bytes, 0, kAbfHeaderSize);
  AbfHeaderRec* h = &d;

  abfSetInt16(h, kAbfOperationMode, 3);  // gap-free
  abfSetInt16(h, kAbfFileType, 1);
  abfSetInt16(h, kAbfADCChannelCount, 1);
  abfSetFloat(h, kAbfSampleInterval, 100.0f);
  abfSetInt32(h, kAbfSamplesPerEpisode, 512);
  abfSetInt32(h, 142, 16);
  abfSetInt32(h, 146, 1);
  for (size_t at : {198, 200, 202, 204, 206}) abfSetInt16(h, at, 1);
  abfSetInt32(h, 214, 10);
  abfSetInt32(h, 218, 16384);
  abfSetInt16(h, 230, 1);
  abfSetFloat(h, 234, 1.0f);
  abfSetInt32(h, 238, 5);
  abfSetFloat(h, kAbfADCRange, 10.24f);
  abfSetFloat(h, kAbfDACRange, 10.24f);
  abfSetInt32(h, kAbfADCResolution, 32768);
  abfSetInt32(h, kAbfDACResolution, 32768);
  abfSetInt16(h, 260, 2);
  setText(h, 294, 16, "", ' ');

  char name[16];
  for (int i = 0; i < 16; ++i) {
    abfSetInt16(h, 378 + 2 * size_t(i), int16_t(i));
    abfSetInt16(h, kAbfSamplingSequence + 2 * size_t(i), int16_t(i == 0 ? 0 : -1));
    std::snprintf(name, sizeof name, "AI #%-8d", i);
    setText(h, kAbfADCChannelName + 10 * size_t(i), 10, name, ' ');
    setText(h, kAbfADCUnits + 8 * size_t(i), 8, "pA", ' ');
  }
  fillFloat(h, 730, 16, 1.0f);
  fillFloat(h, 794, 16, 1.0f);
  fillFloat(h, kAbfInstrumentScale, 16, 0.1f);
  fillFloat(h, kAbfInstrumentOffset, 16, 0.0f);
  fillFloat(h, 1050, 16, 1.0f);
  fillFloat(h, 1178, 16, 100000.0f);
  for (int j = 0; j < 4; ++j) {
    std::snprintf(name, sizeof name, "AO #%-8d", j);
    setText(h, kAbfDACChannelName + 10 * size_t(j), 10, name, ' ');
    setText(h, kAbfDACUnits + 8 * size_t(j), 8, "mV", ' ');
    abfSetFloat(h, 1378 + 4 * size_t(j), 20.0f);
  }
  setText(h, 1764, 80, "", ' ');
  abfSetFloat(h, 1882, 100.0f);
  abfSetFloat(h, 1886, -100.0f);
  abfSetFloat(h, 1894, 1.0f);
  abfSetFloat(h, 1902, 1.0f);
  setText(h, 1910, 2, "+", ' ');
  setText(h, 1912, 8, "", ' ');
  abfSetInt16(h, 1938, 2);
  for (size_t at : {1972, 1974, 1976, 1978}) abfSetInt16(h, at, 1);
  abfSetInt16(h, 1980, 64);
  abfSetInt32(h, 1982, 1);
  abfSetFloat(h, 2022, 0.1f);
  abfSetInt16(h, 2028, -1);
  abfSetInt16(h, 2032, 2);
  fillFloat(h, 2074, 4, 1.0f);
  abfSetInt16(h, 2688, 1);
  abfSetFloat(h, 2708, 1.0f);
  abfSetFloat(h, 2712, 1.0f);
  setText(h, 2736, 512, "", ' ');
  setText(h, 3376, 1024, "", ' ');
  abfSetInt16(h, 4460, 1);
  abfSetInt16(h, 4462, 1);
  fillFloat(h, 4576, 16, 1.0f);
  fillFloat(h, 4640, 16, 100000.0f);
  abfSetInt16(h, 4832, 1);
  setText(h, 5154, 128, "", ' ');
  abfSetInt16(h, 5414, 1);
  abfSetInt16(h, 5420, 1);
  abfSetInt16(h, 5424, -3);
  for (int k = 0; k < 8; ++k) {
    size_t k2 = 2 * size_t(k);
    abfSetInt32(h, 5434 + 4 * size_t(k), 3);
    abfSetInt16(h, 5530 + k2, 10);
    abfSetInt16(h, 5562 + k2, 10);
    abfSetInt16(h, 5546 + k2, 90);
    abfSetInt16(h, 5578 + k2, 90);
    abfSetInt16(h, 5626 + k2, -2);
  }
  // "IN #0" and "IN #1", padded with NULs.
  setText(h, 5836, 10, "IN #0", '\0');
  setText(h, 5846, 10, "IN #1", '\0');
  fillFloat(h, 5934, 16, 100000.0f);
  abfRefreshCopiedFields(h);

  // Everything but the identification, which stays the caller's.
  unsigned char keep[4][4];
  const size_t kept[4] = {kAbfSignature, kAbfFileVersion, kAbfHeaderVersion, kAbfHeaderSizeField};
  for (int i = 0; i < 4; ++i) std::memcpy(keep[i], header->bytes + kept[i], 4);
  std::memcpy(header->bytes, d.bytes, kAbfHeaderSize);
  for (int i = 0; i < 4; ++i) std::memcpy(header->bytes + kept[i], keep[i], 4);
}

void abfRefreshCopiedFields(AbfHeaderRec* h) {
  abfSetFloat(h, 268, abfGetFloat(h, 4576));
  abfSetFloat(h, 272, abfGetFloat(h, 4640));
  std::memcpy(h->bytes + 310, h->bytes + 5154, 56);
  abfSetFloat(h, 1620, abfGetFloat(h, 2708));
  std::memcpy(h->bytes + 1634, h->bytes + 2736, 84);
  abfSetInt16(h, 1720, abfGetInt16(h, 3260) != 1 ? 1 : 0);
  uint16_t bits = uint16_t(abfGetInt16(h, 5412));
  int16_t lowest = 16;
  for (int b = 0; b < 16; ++b)
    if (bits & (1u << b)) {
      lowest = int16_t(b);
      break;
    }
  abfSetInt16(h, 1848, lowest);
  abfSetInt16(h, 1850, abfGetInt16(h, 5626));
  abfSetInt16(h, 1860, abfGetInt16(h, 5420));
  abfSetInt16(h, 1862, abfGetInt16(h, 5424));
  abfSetInt32(h, 1876, abfGetInt32(h, 5434));
  abfSetInt16(h, 1936, abfGetInt16(h, 4460));
}

void abfHeaderRelease(AbfHeaderRec* /*header*/) {}

void abfSetChannelUnits(AbfHeaderRec* header, uint32_t channel, const char* units) {
  // A channel past the sixteenth would land in the gain fields that follow the units.
  if (channel > 15) return;
  setText(header, kAbfADCUnits + 8 * size_t(channel), 8, units, ' ');
}

void abfSetSampleInterval(AbfHeaderRec* header, float v) {
  float first = abfGetFloat(header, kAbfSampleInterval);
  float second = abfGetFloat(header, kAbfSecondSampleInterval);
  // A zero first interval has no ratio to keep.
  if (abfGetInt16(header, kAbfOperationMode) != 5 || second == 0.0f || first == 0.0f) {
    abfSetFloat(header, kAbfSampleInterval, v);
    return;
  }
  if (second > first) {
    abfSetFloat(header, kAbfSecondSampleInterval, second * (v / first));
    abfSetFloat(header, kAbfSampleInterval, v);
  } else {
    abfSetFloat(header, kAbfSampleInterval, (v / second) * first);
    abfSetFloat(header, kAbfSecondSampleInterval, v);
  }
}
