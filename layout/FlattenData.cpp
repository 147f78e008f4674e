#include "layout/FlattenData.h"

#include "platform/archive/keyedArchive.h"
#include "layout/layoutNewFormatCodec.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Records are little-endian on every machine; these put and take the bytes in that order so
// a big-endian host would write the same files.
template <class T>
void putLE(uint8_t* out, T v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof(T));
  for (size_t i = 0; i < sizeof(T); ++i) out[i] = uint8_t(bits >> (8 * i));
}

template <class T>
T getLE(const uint8_t* in) {
  uint64_t bits = 0;
  for (size_t i = 0; i < sizeof(T); ++i) bits |= uint64_t(in[i]) << (8 * i);
  T v;
  std::memcpy(&v, &bits, sizeof(T));
  return v;
}

}  // namespace

// ---- FlattenData --------------------------------------------------------------------------------

FlattenData::FlattenData(uint32_t tag, size_t capacity) {
  try {
    buf_.resize(std::max(capacity, kHeaderSize));
  } catch (const std::bad_alloc&) {
    failed_ = true;
    buf_.assign(kHeaderSize, 0);
  }
  putLE<uint32_t>(buf_.data(), tag);
  putLE<uint32_t>(buf_.data() + 4, 0);
}

uint32_t FlattenData::tag() const { return getLE<uint32_t>(buf_.data()); }

uint32_t FlattenData::payloadLength() const { return getLE<uint32_t>(buf_.data() + 4); }

void FlattenData::setPayloadLength(uint32_t n) { putLE<uint32_t>(buf_.data() + 4, n); }

QByteArray FlattenData::payload() const {
  return QByteArray(reinterpret_cast<const char*>(buf_.data() + kHeaderSize), qsizetype(payloadLength()));
}

void FlattenData::add(int64_t n, const void* bytes) {
  if (n <= 0) return;
  const size_t used = kHeaderSize + payloadLength();
  const size_t need = used + size_t(n);
  if (need > 0xFFFFFFFFull + kHeaderSize) {
    failed_ = true;
    return;
  }
  if (buf_.size() < need) {
    // Grow by one step of 1024 or to what is needed, whichever is more: the same block sizes
    // as the stored records were always made with.
    const size_t grown = std::max(buf_.size() + 1024, need);
    try {
      buf_.resize(grown);
    } catch (const std::bad_alloc&) {
      failed_ = true;  // the append must not write
      return;
    }
  }
  std::memcpy(buf_.data() + used, bytes, size_t(n));
  setPayloadLength(uint32_t(used - kHeaderSize + size_t(n)));
}

void FlattenData::addUInt8(uint8_t v) { add(1, &v); }

void FlattenData::addInt32(int32_t v) {
  uint8_t b[4];
  putLE(b, v);
  add(4, b);
}

void FlattenData::addUInt32(uint32_t v) {
  uint8_t b[4];
  putLE(b, v);
  add(4, b);
}

void FlattenData::addInt64(int64_t v) {
  uint8_t b[8];
  putLE(b, v);
  add(8, b);
}

void FlattenData::addFloat32(float v) {
  uint8_t b[4];
  putLE(b, v);
  add(4, b);
}

void FlattenData::addFloat64(double v) {
  uint8_t b[8];
  putLE(b, v);
  add(8, b);
}

void FlattenData::addObject(const QVariant& object, bool compress) {
  addArchive(object.isValid() ? layoutArchive(object) : QByteArray(), compress);
}

void FlattenData::addArchive(const QByteArray& archive, bool compress) {
  const int64_t length = archive.size();
  if (compress && length > 0) {
    // Code the archive as 16-bit little-endian words, rounded up to an even length.
    QByteArray even = archive;
    if (even.size() & 1) even.append('\0');
    std::vector<uint16_t> words;
    const statusT st = layoutfmt::encodeNewFormatBlock(reinterpret_cast<const uint8_t*>(even.constData()),
                                                       size_t(even.size()), &words);
    const int64_t codedLength = 8 + 2 * int64_t(words.size());
    if (st == 0 && codedLength < length && codedLength <= INT32_MAX) {
      addInt32(1);
      addInt32(int32_t(codedLength));
      addInt64(length);
      std::vector<uint8_t> bytes(words.size() * 2);
      for (size_t i = 0; i < words.size(); ++i) putLE<uint16_t>(bytes.data() + 2 * i, words[i]);
      add(int64_t(bytes.size()), bytes.data());
      return;
    }
  }
  if (compress) addInt32(0);
  if (length > INT32_MAX) {
    addInt32(0);  // cannot be framed: stored as no object rather than as a broken record
    return;
  }
  addInt32(int32_t(length));
  add(length, archive.constData());
}

// ---- LayoutRecordCursor -------------------------------------------------------------------------

bool LayoutRecordCursor::take(size_t n, void* out) {
  if (remaining() < n || overrun_) {
    overrun_ = true;
    p_ = end_;
    std::memset(out, 0, n);
    return false;
  }
  std::memcpy(out, p_, n);
  p_ += n;
  return true;
}

uint8_t LayoutRecordCursor::readUInt8() {
  uint8_t v = 0;
  take(1, &v);
  return v;
}

int32_t LayoutRecordCursor::readInt32() {
  uint8_t b[4];
  take(4, b);
  return getLE<int32_t>(b);
}

uint32_t LayoutRecordCursor::readUInt32() {
  uint8_t b[4];
  take(4, b);
  return getLE<uint32_t>(b);
}

int64_t LayoutRecordCursor::readInt64() {
  uint8_t b[8];
  take(8, b);
  return getLE<int64_t>(b);
}

float LayoutRecordCursor::readFloat32() {
  uint8_t b[4];
  take(4, b);
  return getLE<float>(b);
}

double LayoutRecordCursor::readFloat64() {
  uint8_t b[8];
  take(8, b);
  return getLE<double>(b);
}

bool LayoutRecordCursor::skip(size_t n) {
  if (remaining() < n || overrun_) {
    overrun_ = true;
    p_ = end_;
    return false;
  }
  p_ += n;
  return true;
}

QByteArray LayoutRecordCursor::readBytesRaw(size_t n) {
  if (n == 0) return QByteArray();
  if (remaining() < n || overrun_) {
    overrun_ = true;
    p_ = end_;
    return QByteArray();
  }
  QByteArray out = QByteArray::fromRawData(reinterpret_cast<const char*>(p_), qsizetype(n));
  p_ += n;
  return out;
}

// ---- archived items ------------------------------------------------------------------------------

namespace {

// Archives of single strings and URLs make most of a document's objects (each element's
// rectangle, file names, data IDs, data files), and the same ones come back save after save: a lab notebook saves every two
// minutes, a document is saved right after it was read. Both directions are pure functions of
// their input, so their results are kept (a bounded table of each, emptied when full) and a
// repeated string is archived, or a repeated small archive read, without building a property
// list. The bytes written are exactly those computed the first time.
class StringArchiveMemo {
 public:
  static constexpr qsizetype kMaxEntries = 1 << 14;
  static constexpr qsizetype kMaxArchive = 1024;  // larger archives are not strings of a rectangle or name

  template <class Key>
  bool archived(const Key& k, QByteArray* out) {
    std::lock_guard<std::mutex> g(lock_);
    const auto& table = tableOf(k);
    const auto it = table.constFind(k);
    if (it == table.constEnd()) return false;
    *out = *it;
    return true;
  }
  template <class Key>
  void keepArchive(const Key& k, const QByteArray& bytes) {
    std::lock_guard<std::mutex> g(lock_);
    auto& table = tableOf(k);
    if (table.size() >= kMaxEntries) table.clear();
    table.insert(k, bytes);
  }
  bool unarchived(const QByteArray& bytes, QVariant* out) {
    std::lock_guard<std::mutex> g(lock_);
    const auto it = objects_.constFind(bytes);
    if (it == objects_.constEnd()) return false;
    *out = *it;
    return true;
  }
  void keepObject(const QByteArray& bytes, const QVariant& object) {
    std::lock_guard<std::mutex> g(lock_);
    if (objects_.size() >= kMaxEntries) objects_.clear();
    objects_.insert(bytes, object);
  }

 private:
  QHash<QString, QByteArray>& tableOf(const QString&) { return strings_; }
  QHash<QUrl, QByteArray>& tableOf(const QUrl&) { return urls_; }
  std::mutex lock_;
  QHash<QString, QByteArray> strings_;
  QHash<QUrl, QByteArray> urls_;
  QHash<QByteArray, QVariant> objects_;  // strings and URLs read
};

StringArchiveMemo& stringArchiveMemo() {
  static StringArchiveMemo memo;
  return memo;
}

template <class Key>
QByteArray archiveKept(const Key& k, const QVariant& object) {
  QByteArray bytes;
  if (stringArchiveMemo().archived(k, &bytes)) return bytes;
  bytes = keyedArchive(object);
  if (bytes.size() <= StringArchiveMemo::kMaxArchive) stringArchiveMemo().keepArchive(k, bytes);
  return bytes;
}

}  // namespace

QByteArray layoutArchive(const QVariant& object) {
  if (!object.isValid()) return QByteArray();
  if (object.typeId() == QMetaType::QString) return archiveKept(object.toString(), object);
  if (object.typeId() == QMetaType::QUrl) return archiveKept(object.toUrl(), object);
  return keyedArchive(object);
}

QVariant layoutUnarchive(const QByteArray& archive) {
  QVariant root;
  if (archive.isEmpty()) return QVariant();
  const bool small = archive.size() <= StringArchiveMemo::kMaxArchive;
  if (small && stringArchiveMemo().unarchived(archive, &root)) return root;
  if (!keyedUnarchive(archive, &root)) return QVariant();
  if (small && (root.typeId() == QMetaType::QString || root.typeId() == QMetaType::QUrl))
    stringArchiveMemo().keepObject(archive, root);
  return root;
}

void skipArchivedItem(LayoutRecordCursor& cursor, bool compressed) {
  if (compressed && cursor.readInt32() == 1) {
    const int32_t L = cursor.readInt32();
    if (L < 8 || !cursor.skip(size_t(L))) cursor.skip(cursor.remaining() + 1);
    return;
  }
  const int32_t n = cursor.readInt32();
  if (n >= 1) cursor.skip(size_t(n));
}

QByteArray deflatArchive(LayoutRecordCursor& cursor, bool compressed, QByteArray* itemBytes) {
  const uint8_t* start = cursor.pos();
  auto keepItem = [&]() {
    if (itemBytes)
      *itemBytes = QByteArray(reinterpret_cast<const char*>(start), qsizetype(cursor.pos() - start));
  };
  if (compressed) {
    const int32_t method = cursor.readInt32();
    if (method == 1) {
      const int32_t L = cursor.readInt32();
      if (L < 8 || size_t(L) > cursor.remaining()) {
        // A length that cannot hold the int64 or runs past the record: nothing more of this
        // record can be trusted.
        cursor.skip(cursor.remaining() + 1);
        keepItem();
        return QByteArray();
      }
      const uint8_t* block = cursor.pos();
      cursor.skip(size_t(L));
      keepItem();
      const int64_t S = getLE<int64_t>(block);
      const size_t codedBytes = size_t(L) - 8;
      // A one-leaf code tree decodes any length from two words, so the stored length alone
      // decides the allocation: a damaged one must not ask for more than an archive can be.
      // Any other tree spends at least one bit on each 16-bit value, so the words give at most
      // 16 values each; a longer archive would be one value repeated, which no archive is (it
      // begins with its format's header).
      if (S <= 0 || S > (int64_t(1) << 31) || uint64_t(S) > 16 * uint64_t(codedBytes) + 2) return QByteArray();
      const size_t evenS = size_t(S + (S & 1));
      std::vector<uint16_t> words(codedBytes / 2);
      for (size_t i = 0; i < words.size(); ++i) words[i] = getLE<uint16_t>(block + 8 + 2 * i);
      QByteArray out;
      try {
        out.resize(qsizetype(evenS));
      } catch (const std::bad_alloc&) {
        return QByteArray();
      }
      if (layoutfmt::decodeNewFormatBlock(words.data(), words.size() * 2, evenS,
                                          reinterpret_cast<uint8_t*>(out.data())) != 0)
        return QByteArray();
      out.truncate(qsizetype(S));
      return out;
    }
  }
  const int32_t n = cursor.readInt32();
  if (n < 1) {
    keepItem();
    return QByteArray();
  }
  QByteArray bytes = cursor.readBytesRaw(size_t(n));
  keepItem();
  if (cursor.overrun()) return QByteArray();
  return QByteArray(bytes.constData(), bytes.size());  // detach from the record
}

QVariant deflatNS(LayoutRecordCursor& cursor, bool compressed, QByteArray* itemBytes) {
  return layoutUnarchive(deflatArchive(cursor, compressed, itemBytes));
}

// ---- text forms ------------------------------------------------------------------------------------

namespace {

QString num(double v) {
  // Whole numbers below 10^15 (most coordinates) print as the integer they are, which is what
  // the general form below gives them.
  if (std::isfinite(v) && v == std::trunc(v) && std::abs(v) < 1e15 && !(v == 0 && std::signbit(v)))
    return QString::number(qint64(v));
  // Shortest form that reads back to the same double; never localised.
  QString s = QString::number(v, 'g', 17);
  const QString shortForm = QString::number(v, 'g', 15);
  if (shortForm.toDouble() == v) s = shortForm;
  return s;
}

// The numbers of a text made of digits, points, minus signs, commas, spaces and braces only (what
// a stored rectangle or point holds), read as the expression below reads them; false for any
// other text.
bool plainNumbersIn(const QString& text, std::vector<double>* out) {
  const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
  for (const QChar c : text)
    if (!isDigit(c) && c != u'.' && c != u'-' && c != u',' && c != u' ' && c != u'{' && c != u'}') return false;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n;) {
    qsizetype j = i;
    if (text[j] == u'-') ++j;
    if (j < n && isDigit(text[j])) {
      while (j < n && isDigit(text[j])) ++j;
      if (j < n && text[j] == u'.') ++j;
      while (j < n && isDigit(text[j])) ++j;
    } else if (j + 1 < n && text[j] == u'.' && isDigit(text[j + 1])) {
      ++j;
      while (j < n && isDigit(text[j])) ++j;
    } else {
      ++i;
      continue;
    }
    out->push_back(QStringView(text).mid(i, j - i).toDouble());
    i = j;
  }
  return true;
}

std::vector<double> numbersIn(const QString& text) {
  std::vector<double> plain;
  if (plainNumbersIn(text, &plain)) return plain;
  static const QRegularExpression re(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?|[-+]?(?:nan|inf)"),
                                     QRegularExpression::CaseInsensitiveOption);
  std::vector<double> out;
  auto it = re.globalMatch(text);
  while (it.hasNext()) out.push_back(it.next().captured(0).toDouble());
  return out;
}

}  // namespace

QString layoutStringFromRect(const rectT<double>& r) {
  return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(num(r.o.x), num(r.o.y), num(r.s.x), num(r.s.y));
}

QString layoutStringFromPoint(const vec2<double>& p) {
  return QStringLiteral("{%1, %2}").arg(num(p.x), num(p.y));
}

bool layoutRectFromString(const QString& text, rectT<double>* out) {
  const std::vector<double> v = numbersIn(text);
  rectT<double> r;
  if (!v.empty()) {
    r.o.x = v[0];
    if (v.size() > 1) r.o.y = v[1];
    if (v.size() > 2) r.s.x = v[2];
    if (v.size() > 3) r.s.y = v[3];
  }
  if (out) *out = r;
  return !v.empty();
}

bool layoutPointFromString(const QString& text, vec2<double>* out) {
  const std::vector<double> v = numbersIn(text);
  vec2<double> p;
  if (!v.empty()) {
    p.x = v[0];
    if (v.size() > 1) p.y = v[1];
  }
  if (out) *out = p;
  return !v.empty();
}
