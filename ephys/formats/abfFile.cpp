#include "ephys/formats/abfFile.h"

#include "platform/files/fileManager.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace {
constexpr uint32_t kUnknownCode = 0x3F3F3F3Fu;  // "????"
std::unique_ptr<abfFileT> gTable[kAbfMaxFiles];
}  // namespace

fileT* forkCreateFile(const std::string& path, uint32_t access, uint32_t creation) {
  if (path.empty() || path.size() > kAbfMaxPath) return nullptr;
  if ((access & (kForkAccessRead | kForkAccessWrite)) == 0) return nullptr;
  auto f = std::make_unique<fileT>(QUrl::fromLocalFile(QString::fromUtf8(path.data(), qsizetype(path.size()))));
  // "Open existing" never makes a file of a missing one.
  if (!f->isExist() && (creation == kForkOpenExisting || f->create(kUnknownCode, kUnknownCode) != 0)) return nullptr;
  if (f->setupFSRef() != 0 || !f->isFrefValid) return nullptr;
  statusT status;
  if ((access & kForkAccessWrite) && creation == kForkCreateAlways)
    status = f->openDataFork();
  else if (access & kForkAccessWrite)
    status = f->openForUpdate();
  else
    status = f->open();
  if (status != 0 || f->refnum == 0) return nullptr;
  return f.release();
}

bool forkFileT::open(const std::string& path, bool readOnly) {
  close();
  file_ = readOnly ? forkCreateFile(path, kForkAccessRead, kForkOpenExisting)
                   : forkCreateFile(path, kForkAccessRead | kForkAccessWrite, kForkCreateAlways);
  if (!file_) return false;
  path_ = path;
  return true;
}

bool forkFileT::read(void* buffer, int64_t n, int64_t* read) {
  if (read) *read = 0;
  if (!file_ || n < 0) return false;
  uint64_t got = 0;
  const OSStatus err = FSReadFork(file_->refnum, fsAtMark, 0, uint64_t(n), buffer, &got);
  if (read) *read = int64_t(got);
  if (err != noErr && err != eofErr) lastError_ = uint32_t(err);
  return int64_t(got) == n;
}

bool forkFileT::write(const void* buffer, int64_t n, int64_t* written) {
  if (written) *written = 0;
  if (!file_ || n < 0) return false;
  const int64_t before = position();
  const statusT status = file_->write(n, buffer);
  if (written) *written = position() - before;
  if (status != 0) lastError_ = uint32_t(status);
  return status == 0;
}

bool forkFileT::seek(int64_t offset, int origin) {
  if (!file_) return false;
  const uint16_t mode = origin == 0 ? fsFromStart : origin == 1 ? fsFromMark : fsFromLEOF;
  return FSSetForkPosition(file_->refnum, mode, offset) == noErr;
}

int64_t forkFileT::position() {
  int64_t at = 0;
  if (!file_ || FSGetForkPosition(file_->refnum, &at) != noErr) return 0;
  return at;
}

int64_t forkFileT::size() {
  int64_t n = 0;
  if (!file_ || FSGetForkSize(file_->refnum, &n) != noErr) return 0;
  return n;
}

bool forkFileT::cutHere() {
  return file_ && FSSetForkSize(file_->refnum, fsFromStart, position()) == noErr;
}

void forkFileT::close() {
  if (!file_) return;
  file_->close();
  delete file_;
  file_ = nullptr;
  path_.clear();
}

bool abfFileT::openForWriting(const std::string& p) {
  if (!fork.open(p, false)) {
    lastError = kAbfErrCannotOpen;
    return false;
  }
  path = p;
  flags = 4;
  return true;
}

bool abfFileT::writeAll(const void* buffer, int64_t n) {
  int64_t written = 0;
  if (fork.write(buffer, n, &written) && written == n) return true;
  fork.seek(-written, 1);
  fork.cutHere();
  lastError = kAbfErrDiskFull;
  return false;
}

void abfResetTable() {
  for (auto& slot : gTable) slot.reset();
}

bool abfTakeSlot(int* fileNumber, int* error) {
  for (int i = 0; i < kAbfMaxFiles; ++i) {
    if (gTable[i]) continue;
    gTable[i] = std::make_unique<abfFileT>();
    *fileNumber = i;
    return true;
  }
  if (error) *error = kAbfErrTooManyFiles;
  return false;
}

abfFileT* abfFileOf(int fileNumber, int* error) {
  if (fileNumber < 0 || fileNumber >= kAbfMaxFiles || !gTable[fileNumber]) {
    if (error) *error = kAbfErrBadFileNumber;
    return nullptr;
  }
  return gTable[fileNumber].get();
}

bool abfClose(int fileNumber, int* error) {
  if (!abfFileOf(fileNumber, error)) return false;
  gTable[fileNumber].reset();
  return true;
}

void abfCloseAll() {
  for (auto& slot : gTable) slot.reset();
}
