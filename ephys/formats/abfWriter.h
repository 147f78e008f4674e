#pragma once
// Writing A/D sweeps as an ABF 1.8 file: a 6,144-byte header (abfHeader.h) followed by the
// multiplexed 16-bit samples of one gap-free episode. The client resets the file table, builds
// the header, creates the file, appends the interleaved samples of each record, finishes the
// header and closes the file (abfFile.h). abfExportAdRecords does all of that for A/D records.
//
// Every call answers true, or false with one of the codes of abfFile.h in *error.

#include "ephys/formats/abfFile.h"
#include "ephys/formats/abfHeader.h"

#include <cstdint>
#include <string>
#include <vector>

class AdConv;

// Creates the file and writes the header; *fileNumber is its slot. The header's data section
// starts at block 12 and the sections this writer never writes are zeroed; the client's record
// receives the header as written. A failed header write deletes the file again.
bool abfCreate(const std::string& path, int* fileNumber, uint32_t flags, AbfHeaderRec* header, int* error);

// Appends `count` interleaved samples at the end of the file and records the running sample
// total (offset 10) and the episode count 1 (offset 16) in the client's header.
bool abfAppend(int fileNumber, AbfHeaderRec* header, uint32_t flags, const int16_t* samples, uint32_t startTime,
               uint32_t count, int* error);

// Completes the header in the file: sample total and episodes from the file's size. A header
// whose section pointers are set already is taken as finished and left as it is.
bool abfFinish(int fileNumber, AbfHeaderRec* header, int* error);

// Writes the header at byte 0 as stored: signature, versions and the copied fields refreshed.
bool abfWriteHeader(abfFileT* file, const AbfHeaderRec* header);

// The client's settings of exported channel n: its place in the sampling sequence, its unit
// (8 characters, space-padded) and its instrument scale 1 / `scale` (physical units per count),
// with the instrument offset 0 (see abfExportSample).
void abfSetExportChannel(AbfHeaderRec* header, int n, const char* unit, double scale);

// A stored sample of a channel whose physical value is scale x (count - zero): the count moved by
// the zero level, within the 16-bit range. The file's instrument offset stays 0, because the
// readers of ABF files apply that offset with opposite signs; moving the counts gives every
// reader the same values.
int16_t abfExportSample(int count, int zero);

// The same for a file channel of `fileScale` (physical units per count, from abfExportScale)
// that holds samples of a record channel of `scale`: the physical value scale x (count - zero)
// in counts of the file, rounded. A record scale that is 0 or not a number counts as 1, as the
// header's instrument scale takes it.
int16_t abfExportSample(int count, int zero, double scale, double fileScale);

// The scale of a file channel that holds channel `channel` of each record (the first `points`
// samples of each; all of them when `points` is negative). An ABF 1.8 file has one scale per
// channel for all its sweeps, so records of different scales share one: the finest of theirs
// (the first record's sign), made coarser where the values moved by the zero levels would not
// fit: rescaled counts stay within ±32766, which every reader takes as values. Records of one
// scale whose moved counts fit in 16 bits keep that scale and their counts.
double abfExportScale(const std::vector<AdConv*>& records, int channel, int64_t points = -1);

// The ABF export of A/D records: `channels` (indices, at most 16) of every record, one after
// the other, as one gap-free episode at the first record's sampling interval and units, each
// channel at the scale abfExportScale gives it (each record's own zero levels and scales
// rescaled to it). Records without samples are skipped.
bool abfExportAdRecords(const std::string& path, const std::vector<AdConv*>& records, const std::vector<int>& channels,
                        int* error);
