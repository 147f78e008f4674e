#pragma once
// Fork I/O in pieces, catalog information and the small file utilities.
//
// Reads move at most 16 MiB per fork call and test Command-period before every piece
// (257, nothing more is read; what was read stays in the buffer); a short read is 260.
// Writes move at most 0x7ffffff0 bytes per fork call; a piece written short is 263 and a
// failed write returns the file system's error (dskFulErr -34 for a full disk).

#include "platform/files/fileManager.h"
#include "core/qvStatus.h"
#include "core/sprintfNS.h"

#include <QString>

#include <cstdint>

class cstring;
class fileT;

// A four-character code ('TEXT', 'qvRn'), as a number.
using OSType = uint32_t;

// The 16-byte Finder information of a file: type and creator first.
struct FileInfo {
  OSType fileType = 0;
  OSType fileCreator = 0;
  uint16_t finderFlags = 0;
  int16_t locationV = 0;
  int16_t locationH = 0;
  uint16_t reservedField = 0;
};

// The 16-byte extended Finder information.
struct ExtendedFileInfo {
  int16_t reserved1[4] = {0, 0, 0, 0};
  uint16_t extendedFinderFlags = 0;
  int16_t reserved2 = 0;
  int32_t putAwayFolderID = 0;
};

constexpr int64_t kForkReadPiece = 0x1000000;     // 16 MiB
constexpr int64_t kForkWritePiece = 0x7ffffff0;

// ---- pieces ------------------------------------------------------------------------------------

// Reads `count` bytes from the fork's current position into `buffer` in pieces.
// 0, 257 (Command-period), 260 (fewer bytes than asked) or the file system's error.
// `bytesRead` (may be null) receives the bytes read, also when the read stopped early.
statusT readForkPieces(FSIORefNum fork, void* buffer, int64_t count, int64_t* bytesRead = nullptr);
// The same from byte `offset` of the fork (the position is set by the read itself, without a
// separate seek); a negative offset reads from the current position.
statusT readForkPiecesAt(FSIORefNum fork, int64_t offset, void* buffer, int64_t count, int64_t* bytesRead = nullptr);

// Writes `count` bytes at the fork's current position in pieces: 0 (also for count <= 0),
// 263 when a piece went in short, or the file system's error.
statusT writeForkPieces(FSIORefNum fork, const void* buffer, int64_t count);

// Reads `count` bytes from the current position of the file's open fork, the way a
// Windows-style read call is used. True when all bytes were read without error;
// `bytesRead` receives how far the fork position moved. `overlapped` is ignored.
bool ReadForkCounted(fileT* file, void* buffer, uint32_t count, uint32_t* bytesRead, void* overlapped);

// ---- catalog -----------------------------------------------------------------------------------

// True when the item exists.
bool FSRefValid(const FSRef* ref);

// The Finder information, extended Finder information and whether the item is a folder, each
// only when its pointer is not null. The file system's status.
statusT FSGetFinderInfo(const FSRef* ref, FileInfo* info, ExtendedFileInfo* extendedInfo, bool* isDirectory);

// Sets the item's creator and type codes (0 leaves a code as it is) and then bumps the
// modification date of its folder. notAFileErr (-1302) for a folder.
statusT FSChangeCreatorType(const FSRef* ref, OSType creator, OSType type);

// Sets the item's content-modification date to now, one second later than before when the
// clock reads the date the item already has, so that the date always changes. 0 also when the
// date cannot be written; the file system's status when the item cannot be read.
statusT FSBumpDate(const FSRef* ref);
// The same with the clock's reading given.
statusT FSBumpDateAt(const FSRef* ref, UTCDateTime now);

// The item's name (UTF-8) into `out`; `out` is emptied on an error.
statusT GetFileName(const FSRef* ref, cstring* out);

// ---- utilities ---------------------------------------------------------------------------------

// `base` with the formatted component appended as a path component ("a/b" appends two levels);
// `base` itself when the component is empty; the empty string when `base` is null (no folder).
// Never null.
QString appendPathComponentString(const QString& base, const QString& component);
template <class... A>
QString appendPathComponentf(const QString& base, const char* format, const A&... args) {
  return appendPathComponentString(base, sprintfNS(format, args...));
}

// Capacity of the path buffers of MakeTempFileName and MakeTempFile.
constexpr int kTempPathCapacity = 264;

// The path `folder`/`prefix` followed by `unique` in lower-case hexadecimal, copied into `out`
// (kTempPathCapacity bytes). With `unique` 0 a number is drawn until no item of that name exists
// and an empty file of that name is created; the number is returned, 0 when the file could not
// be made. With a given `unique` the name is only formed and `unique` is returned.
unsigned MakeTempFileName(const char* folder, const char* prefix, unsigned unique, char* out);
// MakeTempFileName in the system's temporary folder.
unsigned MakeTempFile(const char* prefix, unsigned unique, char* out);

// Copies `src` into a field of exactly `width` bytes: its first `width` bytes, padded with
// spaces when shorter. No terminating NUL.
void CopyPadded(char* dst, const char* src, int width);
