#include "ephys/data/PacketLocation.h"

#include "ephys/data/ElOp.h"
#include "core/cstring.h"

#include <cstring>

PacketLocation::PacketLocation(const QUrl& url, int64_t position) : fpos(position), file(url) {}

PacketLocation::PacketLocation(const PacketLocation& other) : fpos(other.fpos), file(other.file) {
  std::memcpy(dataID, other.dataID, kDataIDSize);
}

PacketLocation& PacketLocation::operator=(const PacketLocation& other) {
  if (this != &other) {
    fpos = other.fpos;
    file.set(other.file);
    std::memcpy(dataID, other.dataID, kDataIDSize);
  }
  return *this;
}

void PacketLocation::setDataID(const char* id) {
  std::memset(dataID, 0, kDataIDSize);
  if (!id) return;
  for (size_t i = 0; i < kDataIDSize && id[i] != 0; ++i) dataID[i] = id[i];
}

QString PacketLocation::dataIDString() const { return cStringFieldToNS(int64_t(kDataIDSize), dataID); }

fileT& PacketLocation::fileWithURL() {
  file.setupURL();
  return file;
}

PacketLocation::PacketLocation(const ElOp& record) : fpos(record.fpos), file(record.datafile) {
  char id[kDataIDSize] = {};
  std::memcpy(id, record.data_id, 10);
  setDataID(id);
}
