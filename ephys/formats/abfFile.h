#pragma once
// The file plumbing under the ABF writer: a process-wide table of 64 open ABF files addressed by
// file number, the descriptor of one open file (abfFileT) and a small data-fork file object
// (forkFileT) with Windows-style access and creation modes. Everything runs on the caller's
// thread; one export runs at a time, so the table is not locked.
//
// Error codes (returned through an error argument with a false result): 1002 bad file number,
// 1003 all 64 slots in use, 1004 the file cannot be created or opened (also: its path is longer
// than 259 characters), 1015 a write was short (the file is cut back to where it began).

#include "core/fileT.h"

#include <cstdint>
#include <string>

constexpr int kAbfMaxFiles = 64;
constexpr size_t kAbfMaxPath = 259;

enum : int {
  kAbfErrBadFileNumber = 1002,
  kAbfErrTooManyFiles = 1003,
  kAbfErrCannotOpen = 1004,
  kAbfErrHeaderRead = 1006,
  kAbfErrDiskFull = 1015,
};

// Access and creation modes (the values of the Windows file interface).
enum : uint32_t {
  kForkAccessRead = 0x80000000u,
  kForkAccessWrite = 0x40000000u,
  kForkCreateAlways = 2,  // create, or empty an existing file
  kForkOpenExisting = 3,
};

// A file reference for `path` with its data fork open as asked, or null (nothing open). A file
// that does not exist is created first with the creator and type "????". Write access with
// kForkCreateAlways empties the file. A path longer than 259 characters is refused rather than
// cut, so that no file lands at a shortened path.
fileT* forkCreateFile(const std::string& path, uint32_t access, uint32_t creation);

class forkFileT {
 public:
  forkFileT() = default;
  ~forkFileT() { close(); }
  forkFileT(const forkFileT&) = delete;
  forkFileT& operator=(const forkFileT&) = delete;

  // readOnly: opens an existing file for reading; else creates or empties it for reading and
  // writing. False leaves the object closed.
  bool open(const std::string& path, bool readOnly);
  bool isOpen() const { return file_ != nullptr; }
  // True only when all n bytes were read; `read` gets the bytes actually read.
  bool read(void* buffer, int64_t n, int64_t* read);
  // True when the write reported no error; `written` gets the bytes that went in.
  bool write(const void* buffer, int64_t n, int64_t* written);
  // origin 0 from the start, 1 from the current position, 2 from the end.
  bool seek(int64_t offset, int origin);
  int64_t position();
  int64_t size();
  // Sets the file's length to the current position.
  bool cutHere();
  void close();
  const std::string& path() const { return path_; }
  uint32_t lastError() const { return lastError_; }

 private:
  std::string path_;
  fileT* file_ = nullptr;
  uint32_t lastError_ = 0;
};

// One open ABF file.
class abfFileT {
 public:
  forkFileT fork;
  uint32_t flags = 0;  // 2 read-only, 4 writing
  std::string path;
  int32_t lastError = 0;
  uint32_t episodes = 0;
  uint32_t sampleTotal = 0;  // samples of all channels written so far

  // Creates or empties the file for writing; false with 1004 recorded.
  bool openForWriting(const std::string& path);
  // Writes n bytes at the current position; a short write moves back, cuts the file where the
  // write began, records 1015 and fails.
  bool writeAll(const void* buffer, int64_t n);
  bool cutHere() { return fork.cutHere(); }
};

void abfResetTable();
// The lowest empty slot, filled with a fresh abfFileT; false with 1003 when all are used.
bool abfTakeSlot(int* fileNumber, int* error);
// The open file of a number, or null (then *error, when given, is 1002).
abfFileT* abfFileOf(int fileNumber, int* error);
// Deletes the slot's file (closing it) and empties the slot; false with 1002 for a number
// outside 0 to 63 or an empty slot.
bool abfClose(int fileNumber, int* error);
void abfCloseAll();
