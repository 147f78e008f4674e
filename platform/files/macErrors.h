// Mac OS error numbers as the file layer reports them, and the mapping from errno.
//
// The program's status codes pass operating-system errors through unchanged, and its
// message table knows the classic Mac numbers; so the file layer speaks those numbers
// on Linux too, whatever errno the kernel gave.
#pragma once

#include <cstdint>

using OSStatus = int32_t;

enum : OSStatus {
  noErr = 0,
  dirFulErr = -33,       // folder full
  dskFulErr = -34,       // disk full
  nsvErr = -35,          // no such volume
  ioErr = -36,           // I/O error
  bdNamErr = -37,        // bad file name
  fnOpnErr = -38,        // file not open
  eofErr = -39,          // end of file
  posErr = -40,          // position before the start of the fork
  tmfoErr = -42,         // too many files open
  fnfErr = -43,          // file not found
  wPrErr = -44,          // volume write-protected
  fLckdErr = -45,        // file locked
  vLckdErr = -46,        // volume locked
  fBsyErr = -47,         // file busy (open, or a folder that is not empty)
  dupFNErr = -48,        // an item of that name exists
  opWrErr = -49,         // file already open for writing
  paramErr = -50,        // bad argument
  rfNumErr = -51,        // no open fork of that number
  permErr = -54,         // permission denied
  wrPermErr = -61,       // write permission denied
  memFullErr = -108,     // out of memory
  dirNFErr = -120,       // folder not found
  notAFileErr = -1302,   // a folder where a file is expected
  errFSNotAFolder = -1407,
  errFSRefsDifferent = -1420,
  afpAccessDenied = -5000,
};

// What the failed call was doing when errno came back: a permission error while
// writing (creating, deleting, writing a fork or a companion) is a write-permission
// error; while reading it is a plain permission error.
enum class MacErrContext : uint8_t { read, write };

// The Mac error number for an errno value (0 gives noErr; unknown values give ioErr).
OSStatus macErrorFromErrno(int err, MacErrContext context = MacErrContext::read);
