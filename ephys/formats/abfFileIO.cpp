#include "ephys/formats/abfFileIO.h"

#include "core/fileT.h"

bool abfFileIO::attach(fileT* file) {
  file_ = (file != nullptr && file->refnum != 0) ? file : nullptr;
  return file_ != nullptr;
}

void abfFileIO::detach() { file_ = nullptr; }

bool abfFileIO::getPosition(int64_t* position) {
  return file_ != nullptr && position != nullptr && FSGetForkPosition(file_->refnum, position) == noErr;
}

bool abfFileIO::write(const void* bytes, int64_t n) {
  if (file_ == nullptr || n < 0) return false;
  return file_->write(n, bytes) == 0;
}

bool abfFileIO::seek(int64_t position) {
  return file_ != nullptr && position >= 0 && FSSetForkPosition(file_->refnum, fsFromStart, position) == noErr;
}
