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

// The ABF export of A/D records: `channels` (indices, at most 16) of every record, one after
// the other, as one gap-free episode at the first record's sampling interval, units and scales
// (each record's own zero levels). Records without samples are skipped.
bool abfExportAdRecords(const std::string& path, const std::vector<AdConv*>& records, const std::vector<int>& channels,
                        int* error);
