#include "core/cstring.h"

#include <QStringDecoder>

#include <cstring>
#include <limits>
#include <memory>

namespace {
constexpr int kErrBadArgument = 256;
constexpr int kErrMemory = -108;
}  // namespace

char* cstring::formatBuffer() {
  // One buffer per thread instead of 100 KB on the caller's stack: worker threads of the
  // thread pool have small stacks, and formatting still never allocates per call.
  thread_local std::unique_ptr<char[]> buffer(new char[kFormatBuffer]);
  return buffer.get();
}

bool cstring::firstBlock() {
  if (buf.resize(kFirstBlock, true) != 0) return false;
  return true;
}

cstring::cstring(int32_t capacity) {
  if (capacity > 0) buf.resize(int64_t(capacity) + 2, true);
}

cstring::cstring(int64_t n, const void* bytes) {
  firstBlock();
  appendStr(bytes, n, false);
}

cstring::cstring(const QString& s) {
  firstBlock();
  append(s);
}

cstring::cstring(const cstring& src) {
  firstBlock();
  if (!src.buf.p_) {
    // The source has no block: the copy is the empty text in its first block.
    return;
  }
  if (buf.resize(src.buf.count(), false) != 0) {
    if (buf.p_) buf.p_[0] = buf.p_[1] = 0;
    return;
  }
  std::memcpy(buf.p_, src.buf.p_, size_t(src.buf.bytesize_));
}

cstring& cstring::operator=(const cstring& src) {
  if (this == &src) return *this;
  if (!src.buf.p_) {
    clear();
    return *this;
  }
  if (buf.count() != src.buf.count()) {
    // A fresh block: the old text is not needed, and a failure must leave the old text whole.
    heapT<char> fresh(src.buf.count(), false);
    if (!fresh.p_) return *this;
    buf = std::move(fresh);
  }
  std::memcpy(buf.p_, src.buf.p_, size_t(src.buf.bytesize_));
  return *this;
}

cstring::cstring(cstring&& src) noexcept : buf(std::move(src.buf)) {}

cstring& cstring::operator=(cstring&& src) noexcept {
  if (this != &src) buf = std::move(src.buf);
  return *this;
}

int64_t cstring::length() const {
  // Bounded by the block: text written straight into the buffer without its NUL is read up to the
  // block's end, never beyond it.
  if (!buf.p_) return 0;
  return int64_t(strnlen(text(), size_t(buf.bytesize_ - 1)));
}

int cstring::appendStr(const void* src, int64_t n, bool noHook) {
  if (n < 0) return kErrBadArgument;
  if (!src || n == 0) return 0;
  const int64_t len = buf.p_ ? length() : 0;
  if (n > std::numeric_limits<int64_t>::max() - 2 - len) return kErrMemory;
  const int64_t total = len + n;
  const char* from = static_cast<const char*>(src);
  if (int64_t(buf.bytesize_) < total + 2) {
    // The source may lie in this very block (appending part of the own text): find it again
    // after the block has moved.
    const char* oldBlock = reinterpret_cast<const char*>(buf.p_);
    const bool inside = oldBlock && from >= oldBlock && from < oldBlock + buf.bytesize_;
    const ptrdiff_t offset = inside ? from - oldBlock : 0;
    if (buf.resize(total + 2, false) != 0) return kErrMemory;
    if (inside) from = reinterpret_cast<const char*>(buf.p_) + offset;
  }
  char* block = reinterpret_cast<char*>(buf.p_);
  std::memmove(block + len + 1, from, size_t(n));
  block[total + 1] = 0;
  block[0] = char(uint8_t(total < 255 ? total : 255));
  if (!noHook) changed();
  return 0;
}

int cstring::append(const char* s) {
  if (!s) return 0;
  return appendStr(s, int64_t(std::strlen(s)), false);
}

int cstring::append(const QString& s) {
  if (s.isEmpty()) return 0;
  const QByteArray u = s.toUtf8();
  return appendStr(u.constData(), u.size(), false);
}

void cstring::clear() {
  if (buf.p_ && buf.bytesize_ >= 2) {
    buf.p_[0] = 0;
    buf.p_[1] = 0;
  } else if (buf.p_) {
    buf.p_[0] = 0;
  }
}

int cstring::set(const char* s) {
  if (s && buf.p_ && s >= text() && s < reinterpret_cast<const char*>(buf.p_) + buf.bytesize_) {
    // Setting from the own text: keep a copy before clearing.
    cstring keep(int64_t(std::strlen(s)), s);
    clear();
    return append(keep.text());
  }
  clear();
  return append(s);
}

int cstring::set(const void* p, int64_t n) {
  const char* c = static_cast<const char*>(p);
  if (c && n > 0 && buf.p_ && c >= reinterpret_cast<const char*>(buf.p_) &&
      c < reinterpret_cast<const char*>(buf.p_) + buf.bytesize_) {
    cstring keep(n, p);
    clear();
    return appendStr(keep.text(), n, false);
  }
  clear();
  return appendStr(p, n, false);
}

int cstring::set(const QString& s) {
  clear();
  return append(s);
}

int cstring::setBufsize(int64_t n) {
  if (n < 0) return kErrBadArgument;
  if (n > std::numeric_limits<int64_t>::max() - 2) return kErrMemory;
  const bool hadBlock = buf.p_ != nullptr;
  const int64_t len = hadBlock ? length() : 0;
  if (buf.count() != n + 2) {
    if (buf.resize(n + 2, false) != 0) return kErrMemory;
    if (!hadBlock) buf.p_[0] = buf.p_[1] = 0;
  }
  if (n < len) {
    char* block = reinterpret_cast<char*>(buf.p_);
    block[n + 1] = 0;
    const int64_t rest = length();
    block[0] = char(uint8_t(rest < 255 ? rest : 255));
  }
  return 0;
}

QString cstring::toNSString() const { return decodeUtf8Strict(text(), length()); }

QString decodeUtf8Strict(const char* bytes, int64_t n) {
  if (!bytes || n <= 0) return QString("");
  // Keep a leading byte-order mark as a character, as the platform's strict decoding does; a
  // sequence cut off at the end is an error, not a state kept for more bytes.
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
  QString s = decoder.decode(QByteArrayView(bytes, qsizetype(n)));
  if (decoder.hasError() || s.isNull()) return QString("");
  return s;
}

QString cStringFieldToNS(int64_t n, const char* field) {
  if (!field || n <= 0) return QString("");
  const void* nul = std::memchr(field, 0, size_t(n));
  if (nul) return decodeUtf8Strict(field, static_cast<const char*>(nul) - field);
  // No NUL within the field: all n bytes are the text.
  return decodeUtf8Strict(field, n);
}
