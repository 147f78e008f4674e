#pragma once
// The string section of an ABF file ("SSCH"): the cache of strings an ABF writer collects,
// the section writer, and the writer's open-file record that holds the cache.
//
// Section layout (little-endian): "SSCH", uint32 version 1, uint32 number of strings, uint32
// extra value, int64 bytes of the strings that follow, 24 reserved zero bytes; then each
// string with its NUL, back to back, in the order they were added.

#include "core/fileT.h"

#include <cstdint>
#include <functional>
#include <vector>

constexpr size_t kAbfStringSectionHeader = 48;
constexpr int kAbfErrorWrite = 1015;  // a write failed or the disk is full

struct abfStringCache {
  std::vector<char*> strings;  // owned, NUL-terminated, in the order they were added
  uint32_t extraValue = 0;     // written unchanged into the section header
};

// No strings, no array, extraValue 0.
void abfStringCacheInit(abfStringCache* cache);
// Deletes every string (first to last), then the array; the cache is left empty.
void abfStringCacheDestroy(abfStringCache* cache);
uint64_t abfStringCacheCount(const abfStringCache* cache);

// Writes the section at the current position of the file's open fork. On success stores the
// byte position of the section header (low 32 bits) in *sectionStart, leaves the position at
// the end of the strings and answers true; false when a position query or a write failed.
bool abfWriteStringSection(abfStringCache* cache, fileT* file, uint32_t* sectionStart);

// The writer's record of one file it writes.
struct abfOpenFile {
  fileT file;              // its data fork is open while the writer works
  abfStringCache strings;  // started when the record is set up, destroyed when torn down
  // Asked with kAbfErrorWrite when writing a section failed: true to try again.
  std::function<bool(int code)> errorCallback;

  abfOpenFile() { abfStringCacheInit(&strings); }
  ~abfOpenFile() { abfStringCacheDestroy(&strings); }
  abfOpenFile(const abfOpenFile&) = delete;
  abfOpenFile& operator=(const abfOpenFile&) = delete;
};

// The string-section step of the writer. No strings: nothing is written, block and count 0,
// true. Otherwise the file is padded with zeros to the next multiple of 512 bytes and the
// section is written there; *sectionBlock gets its 512-byte block number and *stringCount the
// number of strings. A failure asks the error callback whether to retry; false (block and
// count 0) when there is no callback or it declines.
bool abfWriteStrings(abfOpenFile* openFile, uint32_t* sectionBlock, uint32_t* stringCount);
