#include "ephys/formats/abfStrings.h"

#include "ephys/formats/abfFileIO.h"

#include <cstring>

namespace {

void putLe32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void putLe64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

void sectionHeader(unsigned char* h, uint32_t count, uint32_t extra, int64_t total) {
  std::memset(h, 0, kAbfStringSectionHeader);
  std::memcpy(h, "SSCH", 4);
  putLe32(h + 4, 1);
  putLe32(h + 8, count);
  putLe32(h + 12, extra);
  putLe64(h + 16, uint64_t(total));
}

}  // namespace

void abfStringCacheInit(abfStringCache* cache) {
  cache->strings = std::vector<char*>();
  cache->extraValue = 0;
}

void abfStringCacheDestroy(abfStringCache* cache) {
  for (char* s : cache->strings) delete[] s;
  std::vector<char*>().swap(cache->strings);
}

uint64_t abfStringCacheCount(const abfStringCache* cache) { return cache->strings.size(); }

bool abfWriteStringSection(abfStringCache* cache, fileT* file, uint32_t* sectionStart) {
  abfFileIO io;
  if (!io.attach(file)) return false;
  int64_t start = 0;
  if (!io.getPosition(&start)) return false;
  uint32_t count = uint32_t(cache->strings.size());
  unsigned char header[kAbfStringSectionHeader];
  sectionHeader(header, count, cache->extraValue, 0);
  if (!io.write(header, sizeof header)) return false;
  int64_t stringsStart = 0;
  if (!io.getPosition(&stringsStart)) return false;
  for (const char* s : cache->strings) {
    // The header written above stays in the file, with total 0, when a string fails.
    if (!io.write(s, int64_t(std::strlen(s)) + 1)) return false;
  }
  int64_t end = 0;
  if (!io.getPosition(&end)) return false;
  sectionHeader(header, count, cache->extraValue, end - stringsStart);
  io.seek(start);
  io.write(header, sizeof header);
  io.seek(end);
  if (sectionStart) *sectionStart = uint32_t(start);
  return true;
}

bool abfWriteStrings(abfOpenFile* openFile, uint32_t* sectionBlock, uint32_t* stringCount) {
  *sectionBlock = 0;
  *stringCount = 0;
  uint64_t count = abfStringCacheCount(&openFile->strings);
  if (count == 0) return true;
  abfFileIO io;
  for (;;) {
    bool ok = io.attach(&openFile->file);
    int64_t position = 0;
    ok = ok && io.getPosition(&position);
    if (ok) {
      static const unsigned char zeros[512] = {0};
      int64_t pad = (512 - position % 512) % 512;
      ok = io.write(zeros, pad);
      uint32_t start = 0;
      ok = ok && abfWriteStringSection(&openFile->strings, &openFile->file, &start);
      if (ok) {
        *sectionBlock = uint32_t((position + pad) / 512);
        *stringCount = uint32_t(count);
        return true;
      }
      io.seek(position);  // a retry starts where this attempt began
    }
    if (!openFile->errorCallback || !openFile->errorCallback(kAbfErrorWrite)) return false;
  }
}
