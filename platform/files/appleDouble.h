// AppleDouble companions: where a file's resource fork and Finder information live.
//
// Linux file systems have no resource fork and no Finder information. macOS keeps both
// for files on such volumes in a companion file "._name" beside the file, in the
// AppleDouble format (version 2). Reading and writing the same format means a file that
// travels between a Mac and Linux keeps its type and creator codes and its resources.
//
// Layout (all numbers big-endian):
//   0   magic 0x00051607
//   4   version 0x00020000
//   8   16 filler bytes
//   24  number of entries (16-bit)
//   26  entries of 12 bytes: id, offset from the start of the file, length
// Entry 9 holds the 32 bytes of Finder information (macOS may append more of its own
// behind them; those bytes are kept as they are). Entry 2 holds the resource fork.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/macErrors.h"

struct AppleDoubleEntry {
  uint32_t id = 0;
  std::vector<uint8_t> data;
};

class AppleDouble {
 public:
  static constexpr uint32_t kMagic = 0x00051607;
  static constexpr uint32_t kVersion1 = 0x00010000;
  static constexpr uint32_t kVersion2 = 0x00020000;
  static constexpr uint32_t kResourceForkId = 2;
  static constexpr uint32_t kFinderInfoId = 9;
  static constexpr size_t kFinderInfoSize = 32;
  static constexpr size_t kHeaderSize = 26;
  static constexpr size_t kEntrySize = 12;
  // A companion larger than this is not read (a resource fork is at most 16 MiB).
  static constexpr uint64_t kMaxCompanionSize = 256ull << 20;

  AppleDouble();

  // Reads a companion from memory. False (and this object left empty) when the bytes
  // are not a well-formed companion: wrong magic or version, a table that runs past
  // the end, an entry outside the bytes, entry id 0 or an id given twice.
  bool parse(const uint8_t* bytes, size_t size);
  // The companion's bytes: the header, the table and the entries back to back in the
  // order of the table, so a companion written by a Mac keeps the offsets of its entries.
  std::vector<uint8_t> serialize() const;

  // The entry with that id, or nullptr.
  const std::vector<uint8_t>* entry(uint32_t id) const;
  // The entry with that id, appended at the end of the table when missing.
  std::vector<uint8_t>& entryForWriting(uint32_t id);

  // The 32 bytes of Finder information (zero when there is no entry; a shorter entry is
  // filled up with zeros).
  void finderInfo(uint8_t out[kFinderInfoSize]) const;
  // Replaces the first 32 bytes of the Finder information entry, keeping what follows.
  void setFinderInfo(const uint8_t in[kFinderInfoSize]);

  // The resource fork (empty when there is no entry).
  std::vector<uint8_t> resourceFork() const;
  void setResourceFork(std::vector<uint8_t> bytes);

  const std::vector<AppleDoubleEntry>& entries() const { return entries_; }

 private:
  uint8_t filler_[16];
  std::vector<AppleDoubleEntry> entries_;
};

// "dir/._name" for "dir/name".
std::string appleDoubleCompanionPath(const std::string& path);
// True for names of the form "._name" (listings hide them).
bool isAppleDoubleCompanionName(std::string_view name);

// Reads the companion of the item at `path`. No companion: noErr with *exists false and
// `out` empty. A companion that cannot be parsed: ioErr. Other failures: the Mac error.
OSStatus readAppleDoubleCompanion(const std::string& path, AppleDouble* out, bool* exists);
// Writes the companion of the item at `path`: a new file in the same folder, renamed
// over the old companion once it is complete, so a failure never leaves half a companion.
OSStatus writeAppleDoubleCompanion(const std::string& path, const AppleDouble& companion);
// Removes the companion of the item at `path`; noErr when there is none.
OSStatus removeAppleDoubleCompanion(const std::string& path);
