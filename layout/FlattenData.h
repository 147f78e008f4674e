#pragma once
// The byte-level pieces of layout element records: the growable block records are written
// into (FlattenData), the bounded cursor they are read with (LayoutRecordCursor), archived
// objects inside records (plain and method items) and the text forms of rectangles.
//
// Every number in a layout record is little-endian whatever the machine; fields follow each
// other without padding. Objects are stored as keyed archives (binary property lists in the
// keyed-archiver object graph), optionally compressed with the "newformat" codec.

#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <vector>

// A growable block whose first 8 bytes are the uint32 tag and the uint32 payload length,
// followed by the payload. The capacity is the allocated size of the whole block.
class FlattenData {
 public:
  static constexpr uint32_t kLayoutElementTag = 1501;
  static constexpr size_t kHeaderSize = 8;

  explicit FlattenData(uint32_t tag = kLayoutElementTag, size_t capacity = 1024);

  uint32_t tag() const;
  uint32_t payloadLength() const;
  size_t capacity() const { return buf_.size(); }
  // The header and the payload: size() == 8 + payloadLength().
  const uint8_t* bytes() const { return buf_.data(); }
  size_t size() const { return kHeaderSize + payloadLength(); }
  // The payload alone (a copy).
  QByteArray payload() const;
  // True once an append could not get memory; such an append wrote nothing.
  bool failed() const { return failed_; }

  // Appends n raw bytes; nothing for n <= 0. Grows to max(capacity + 1024, needed) bytes.
  void add(int64_t n, const void* bytes);
  void add(const QByteArray& bytes) { add(bytes.size(), bytes.constData()); }
  void addUInt8(uint8_t v);
  void addInt32(int32_t v);
  void addUInt32(uint32_t v);
  void addInt64(int64_t v);
  void addFloat32(float v);
  void addFloat64(double v);

  // Appends an object as an archived item: a plain item (int32 n + n archive bytes; n = 0 for
  // no object) without compression, a method item with it (method 1 and the coded archive when
  // that is strictly shorter, else method 0 and a plain item).
  void addObject(const QVariant& object, bool compress);
  // The same for bytes that already are an archive (empty = no object).
  void addArchive(const QByteArray& archive, bool compress);

 private:
  void setPayloadLength(uint32_t n);
  std::vector<uint8_t> buf_;
  bool failed_ = false;
};

// Reads a record in place. Every read stays inside [begin, end): a read that does not fit
// consumes the rest, answers zero and marks the cursor overrun, so a damaged record can never
// make a reader look past its bytes.
class LayoutRecordCursor {
 public:
  LayoutRecordCursor() = default;
  LayoutRecordCursor(const uint8_t* begin, const uint8_t* end) : p_(begin), end_(end) {}
  LayoutRecordCursor(const char* begin, size_t n)
      : p_(reinterpret_cast<const uint8_t*>(begin)), end_(reinterpret_cast<const uint8_t*>(begin) + n) {}

  const uint8_t* pos() const { return p_; }
  const uint8_t* end() const { return end_; }
  size_t remaining() const { return size_t(end_ - p_); }
  bool overrun() const { return overrun_; }
  bool atEnd() const { return p_ >= end_; }

  uint8_t readUInt8();
  int32_t readInt32();
  uint32_t readUInt32();
  int64_t readInt64();
  float readFloat32();
  double readFloat64();
  // Advances n bytes; false (and overrun) when fewer remain.
  bool skip(size_t n);
  // The next n bytes without copying (the record must outlive the result); empty and
  // overrun when fewer remain.
  QByteArray readBytesRaw(size_t n);

 private:
  bool take(size_t n, void* out);
  const uint8_t* p_ = nullptr;
  const uint8_t* end_ = nullptr;
  bool overrun_ = false;
};

// ---- archived items ----------------------------------------------------------------------------
// The keyed archive of an object (empty for an invalid QVariant or what cannot be archived).
QByteArray layoutArchive(const QVariant& object);
// The object of an archive; invalid for empty or unreadable bytes.
QVariant layoutUnarchive(const QByteArray& archive);

// Reads one archived item and answers the archive's bytes (empty = no object). With
// `compressed` the item is a method item. `itemBytes`, when given, receives the whole item as
// stored (method word included), so it can be written back byte for byte. A method-1 item
// that does not decode answers empty but still consumes its declared length.
QByteArray deflatArchive(LayoutRecordCursor& cursor, bool compressed, QByteArray* itemBytes = nullptr);
// Steps over one archived item as deflatArchive reads it, without decoding or copying it (text
// collection needs no pictures); a length past the record marks the cursor overrun.
void skipArchivedItem(LayoutRecordCursor& cursor, bool compressed);
// The same, unarchived (deflatNS): an invalid QVariant for no object.
QVariant deflatNS(LayoutRecordCursor& cursor, bool compressed, QByteArray* itemBytes = nullptr);

// ---- text forms ---------------------------------------------------------------------------------
// "{{x, y}, {w, h}}" and "{x, y}", numbers in the shortest form that reads back exactly, "."
// as decimal point whatever the locale.
QString layoutStringFromRect(const rectT<double>& r);
QString layoutStringFromPoint(const vec2<double>& p);
// Parses those forms (blanks allowed, missing numbers are 0); false when the text holds no
// number at all. The out value is the zero rectangle / point then.
bool layoutRectFromString(const QString& text, rectT<double>* out);
bool layoutPointFromString(const QString& text, vec2<double>* out);
