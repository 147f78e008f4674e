#pragma once
// Block reads and writes of the data files on an open fork, in pieces, so that files of
// several gigabytes pass: reads of at most 16 MiB, writes of at most 0x7FFFFFF0 bytes.

#include "platform/files/fileManager.h"
#include "core/qvStatus.h"

#include <cstdint>

class fileT;

// Reads `n` bytes at the fork's position. With `checkCmdPeriod`, Command-period held before a
// piece ends the read with 257. A short read is 260. `progress` (may be null) is called with the
// fraction read and `context` after the 10th piece and then after every 20th (10, 30, 50, ...).
// 0 at once for n < 1; OS statuses pass through.
statusT MyFSRead(FSIORefNum refnum, int64_t n, void* buf, bool checkCmdPeriod,
                 void (*progress)(double fraction, long context), long context);

// Writes `n` bytes at the open fork's position of `f`: 0, 263 when a piece went in short, or the
// file system's status.
statusT writeForkData(fileT* f, int64_t n, const void* buf);
