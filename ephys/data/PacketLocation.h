#pragma once
// PacketLocation: where one stored data record lies, and the request to open it: the file,
// the byte position of the record's packet in it (0 is the first packet; 0 with an empty data
// ID stands for the whole file) and the record's data ID.

#include "core/fileT.h"

#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>

class ElOp;

class PacketLocation {
 public:
  static constexpr size_t kDataIDSize = 11;

  int64_t fpos = 0;               // byte position of the packet in the file
  fileT file;                     // the data file
  char dataID[kDataIDSize] = {};  // 11 characters, NUL-terminated when shorter

  PacketLocation() = default;
  // A location of a file URL and a packet position, with an empty data ID.
  PacketLocation(const QUrl& url, int64_t position);
  // The location of a record's current packet: its data file, `fpos` and the first 10
  // characters of its data ID.
  explicit PacketLocation(const ElOp& record);
  // The copy has a file reference of its own (without the original's open fork).
  PacketLocation(const PacketLocation& other);
  PacketLocation& operator=(const PacketLocation& other);
  ~PacketLocation() = default;

  // Copies at most 11 bytes of `id`; a shorter ID is followed by NULs. Null empties it.
  void setDataID(const char* id);
  // The data ID as text (up to its NUL, or all 11 bytes); empty when it is not valid UTF-8.
  QString dataIDString() const;
  // The file with its URL made from its other forms when it has none yet (the URL stays
  // empty when it cannot be made).
  fileT& fileWithURL();
};
