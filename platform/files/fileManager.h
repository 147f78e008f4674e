// The file-manager stand-in: file references, catalog information and fork I/O.
//
// A file reference is a path. The data fork is the file itself; the resource fork and
// the 32 bytes of Finder information (type and creator codes first) live in the
// AppleDouble companion "._name" beside the item (appleDouble.h); the Finder information is
// written as an extended attribute instead, and read from a companion only when the item has
// no attribute. Every call answers a
// Mac error number (macErrors.h); errno never leaks out.
//
// Forks are opened by number, as the program's readers expect. A data fork reads and
// writes the file directly. A resource fork is held in memory while it is open and
// written back into the companion when it is flushed or closed (the companion is
// replaced as a whole, so a failed write leaves the old companion intact).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/macErrors.h"

// A reference to an item: its absolute, lexically normal path ("/a/b", never a
// trailing slash except for the root).
struct FSRef {
  std::string path;
};

// A date as the classic file manager keeps it: seconds since 1904-01-01 00:00 UTC in
// 48 bits (high 16, low 32) and a fraction in 1/65536 s.
struct UTCDateTime {
  uint16_t highSeconds = 0;
  uint32_t lowSeconds = 0;
  uint16_t fraction = 0;
};

// Seconds between 1904-01-01 and 1970-01-01.
constexpr int64_t kMacEpochOffset = 2082844800;

using FSIORefNum = int32_t;

enum class ForkKind : uint8_t { data, resource };

enum : int8_t { fsRdPerm = 1, fsWrPerm = 2, fsRdWrPerm = 3 };

// Where a fork position or size is counted from.
enum : uint16_t { fsAtMark = 0, fsFromStart = 1, fsFromLEOF = 2, fsFromMark = 3 };

// ---- references -----------------------------------------------------------------

// The reference of an existing item named by a path (relative paths are taken from the
// working folder). fnfErr when nothing is there, dirNFErr when a folder on the way is
// missing or is not a folder, paramErr for an empty path. `isDirectory` may be null.
OSStatus FSPathMakeRef(std::string_view path, FSRef* ref, bool* isDirectory);

// The reference of the item `name` inside the folder `parent`. dirNFErr when the parent
// is not an existing folder, bdNamErr for a name that cannot be a file name ("", ".",
// "..", or one with "/" or NUL in it), fnfErr when the item does not exist (`ref` then
// still names it, so it can be created).
OSStatus FSMakeFSRefUnicode(const FSRef& parent, std::string_view name, FSRef* ref);

// True when an item exists at the reference.
bool FSRefExists(const FSRef& ref);

// noErr when both references name the same item (the same file when both exist, else
// the same path), errFSRefsDifferent otherwise.
OSStatus FSCompareFSRefs(const FSRef& a, const FSRef& b);

// The item's name (the last path component).
OSStatus FSGetItemName(const FSRef& ref, std::string* name);

// The folder that holds the item; fnfErr for the root.
OSStatus FSGetParentRef(const FSRef& ref, FSRef* parent);

// ---- catalog --------------------------------------------------------------------

// Whether the item is a folder; fnfErr when it does not exist.
OSStatus FSGetIsDirectory(const FSRef& ref, bool* isDirectory);

// The data fork's length in bytes (the file's size).
OSStatus FSGetDataForkSize(const FSRef& ref, int64_t* size);

// Creation and content-modification dates; either pointer may be null. Where the file
// system keeps no creation date the modification date stands in for it.
OSStatus FSGetItemDates(const FSRef& ref, UTCDateTime* created, UTCDateTime* modified);

// Sets the content-modification date.
OSStatus FSSetContentModDate(const FSRef& ref, const UTCDateTime& modified);

// The 32 bytes of Finder information: for a file the type, creator, Finder flags and
// location and the extended record. Read from the item's extended attribute
// "user.com.apple.FinderInfo"; an item without it is read from its AppleDouble companion
// (files from a Mac or an older Qorvane); zeros when it has neither. ioErr when only a
// damaged companion is there.
OSStatus FSCatalogGetFinderInfo(const FSRef& ref, uint8_t finderInfo[32]);

// Sets the 32 bytes of Finder information as the item's extended attribute; no companion is
// written, and one already there is left as it is. On a file system without user attributes
// the codes are not kept (noErr).
OSStatus FSCatalogSetFinderInfo(const FSRef& ref, const uint8_t finderInfo[32]);

// ---- creating and deleting ------------------------------------------------------

// Creates an empty file `name` in `parent`. dupFNErr when an item of that name exists.
// A stale companion left without its file is removed first, so the new file starts
// without type codes or resources. `ref` (may be null) receives the new reference.
OSStatus FSCreateFileUnicode(const FSRef& parent, std::string_view name, FSRef* ref);

// Creates a folder `name` in `parent` (dupFNErr when an item of that name exists).
OSStatus FSCreateDirectoryUnicode(const FSRef& parent, std::string_view name, FSRef* ref);

// Deletes a file together with its companion, or an empty folder (fBsyErr when the
// folder is not empty or a fork of the file is open).
OSStatus FSDeleteObject(const FSRef& ref);

// ---- forks ----------------------------------------------------------------------

// Opens a fork of an existing file. The data fork needs the file; the resource fork of
// a file without one opens empty. notAFileErr for a folder; opWrErr when the fork is
// already open for writing here and write permission is asked again; paramErr for a
// bad permission. `refNum` is 0 after a failure.
OSStatus FSOpenFork(const FSRef& ref, ForkKind fork, int8_t permission, FSIORefNum* refNum);

// Reads `count` bytes at the position chosen by `posMode` and `posOffset`, and leaves
// the fork's position behind them. `actual` (may be null) gets the number of bytes read;
// eofErr when the fork ended before `count` bytes. `cacheHint` false tells the system
// not to keep the data in its cache.
OSStatus FSReadFork(FSIORefNum refNum, uint16_t posMode, int64_t posOffset, uint64_t count, void* buffer,
                    uint64_t* actual, bool cacheHint = true);

// Writes `count` bytes likewise; the fork grows as needed. On a failure `actual` tells
// how many bytes reached the fork. dskFulErr when the disk (or the file-size limit) is
// full, wrPermErr when the fork was opened read-only.
OSStatus FSWriteFork(FSIORefNum refNum, uint16_t posMode, int64_t posOffset, uint64_t count, const void* buffer,
                     uint64_t* actual, bool cacheHint = true);

OSStatus FSGetForkPosition(FSIORefNum refNum, int64_t* position);
// posErr for a position before the start of the fork.
OSStatus FSSetForkPosition(FSIORefNum refNum, uint16_t posMode, int64_t posOffset);
OSStatus FSGetForkSize(FSIORefNum refNum, int64_t* size);
// Sets the fork's length (cutting or extending it with zeros); the position is kept
// unless it lies past the new end.
OSStatus FSSetForkSize(FSIORefNum refNum, uint16_t posMode, int64_t posOffset);

// Writes a changed resource fork into the companion; for a data fork, hands the written
// data to the disk.
OSStatus FSFlushFork(FSIORefNum refNum);

// Closes the fork (flushing it first). The number is released even when the flush fails;
// the flush's error is returned. rfNumErr for a number that is not open.
OSStatus FSCloseFork(FSIORefNum refNum);
