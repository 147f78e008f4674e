#include "ephys/data/MyFSRead.h"

#include "platform/files/commandPeriod.h"
#include "core/fileT.h"
#include "core/forkIO.h"

statusT MyFSRead(FSIORefNum refnum, int64_t n, void* buf, bool checkCmdPeriod,
                 void (*progress)(double fraction, long context), long context) {
  if (n < 1) return 0;
  auto* p = static_cast<uint8_t*>(buf);
  int64_t total = 0;
  for (int64_t piece = 1; total < n; ++piece) {
    if (checkCmdPeriod && commandPeriodDown()) return kErrCancel;
    const int64_t ask = n - total < kForkReadPiece ? n - total : kForkReadPiece;
    uint64_t got = 0;
    const OSStatus err = FSReadFork(refnum, fsAtMark, 0, uint64_t(ask), p + total, &got, true);
    total += int64_t(got);
    // The end of the fork is a short piece, not a failure of the file system.
    if (err != noErr && err != eofErr) return err;
    if (int64_t(got) < ask) return kErrFileIO;
    if (progress && piece >= 10 && (piece - 10) % 20 == 0) progress(double(total) / double(n), context);
  }
  return total == n ? 0 : kErrFileIO;
}

statusT writeForkData(fileT* f, int64_t n, const void* buf) {
  if (!f) return kErrGeneral;
  return writeForkPieces(f->refnum, buf, n);
}
