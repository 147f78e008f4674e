#pragma once
// The 6,144-byte header of an ABF 1.8 file (the Axon Binary File format), held in memory in
// the file's own layout: little-endian numbers and fixed-width texts at fixed byte offsets.
// The routines here start a header, fill in the writer's defaults, and set the channel units
// and the sample interval; the rest is set by the ABF export and the ABF writer.

#include <cstddef>
#include <cstdint>

constexpr size_t kAbfHeaderSize = 6144;

struct AbfHeaderRec {
  unsigned char bytes[kAbfHeaderSize];
};

// Byte offsets of the fields the routines here set or read.
enum : size_t {
  kAbfSignature = 0,               // "ABF "
  kAbfFileVersion = 4,             // float32 1.8
  kAbfOperationMode = 8,           // int16; 3 gap-free, 5 episodic with two intervals
  kAbfHeaderVersion = 32,          // float32 1.8
  kAbfFileType = 36,               // int16 1
  kAbfDataSectionBlock = 40,       // int32, in 512-byte blocks
  kAbfDataFormat = 100,            // int16 0: 16-bit integer samples
  kAbfChannelCount = 118,          // int16
  kAbfADCChannelCount = 120,       // int16
  kAbfSampleInterval = 122,        // float32, microseconds
  kAbfSecondSampleInterval = 126,  // float32, microseconds
  kAbfSamplesPerEpisode = 138,     // int32
  kAbfADCRange = 244,              // float32
  kAbfDACRange = 248,              // float32
  kAbfADCResolution = 252,         // int32
  kAbfDACResolution = 256,         // int32
  kAbfSamplingSequence = 410,      // 16 x int16
  kAbfADCChannelName = 442,        // 16 x 10 text
  kAbfADCUnits = 602,              // 16 x 8 text
  kAbfInstrumentScale = 922,       // 16 x float32
  kAbfInstrumentOffset = 986,      // 16 x float32
  kAbfDACChannelName = 1306,       // 4 x 10 text
  kAbfDACUnits = 1346,             // 4 x 8 text
  kAbfHeaderSizeField = 2034,      // int32 6144
};

// Little-endian field access (offsets within the header; no bounds test beyond the record).
int16_t abfGetInt16(const AbfHeaderRec* header, size_t offset);
int32_t abfGetInt32(const AbfHeaderRec* header, size_t offset);
float abfGetFloat(const AbfHeaderRec* header, size_t offset);
void abfSetInt16(AbfHeaderRec* header, size_t offset, int16_t value);
void abfSetInt32(AbfHeaderRec* header, size_t offset, int32_t value);
void abfSetFloat(AbfHeaderRec* header, size_t offset, float value);

// Zeroes all 6,144 bytes, writes the signature, both version numbers (1.8) and the header
// size, then fills in the writer's defaults (abfHeaderDefaults).
void abfHeaderInit(AbfHeaderRec* header);

// The writer's defaults for every field except the signature, the version numbers and the
// header size, which keep what the record holds: one ADC channel at 100 µs, ranges ±10.24 V at
// 16 bits, sixteen input channels "AI #n" in "pA", four outputs "AO #n" in "mV", and the rest
// of the writer's fixed values. Cannot fail.
void abfHeaderDefaults(AbfHeaderRec* header);

// Refreshes the fields that repeat other fields of the header (older readers look for the
// values at their ABF 1.x places). Run by abfHeaderDefaults and whenever the header is written.
void abfRefreshCopiedFields(AbfHeaderRec* header);

// The clean-up of a header: it holds no resources, so there is nothing to do.
void abfHeaderRelease(AbfHeaderRec* header);

// Copies at most 8 bytes of `units` into the channel's units field and fills the rest with
// blanks; no terminator. The header has room for channels 0 to 15; others are ignored.
void abfSetChannelUnits(AbfHeaderRec* header, uint32_t channel, const char* units);

// Sets the sample interval (µs). In operation mode 5 with a second interval the smaller of
// the two becomes `interval` and the other keeps its ratio to it; otherwise only the first
// interval changes.
void abfSetSampleInterval(AbfHeaderRec* header, float interval);
