#pragma once
// cstring: the program's byte string.
//
// One growable block whose byte 0 is a length byte clipped to 255 and whose following bytes are
// the NUL-terminated text, so that the block read from its first byte is also a classic
// length-prefixed string. Texts longer than 255 bytes are kept whole; only the length byte
// saturates, and code that needs the real length uses the NUL (length()).
//
// Formatting (the format constructor, setf, addf) is printf-style ("%@" for platform strings)
// through a 100,000-byte buffer: a formatted text is cut to its first 99,999 bytes. Text that comes
// from outside the program is passed as an argument, never as the format.
//
// Status codes: 0 success, 256 bad argument or a malformed format, -108 out of memory.

#include "core/arrayT.h"
#include "core/sprintfNS.h"

#include <QString>

#include <cstddef>
#include <cstdint>

class cstring {
 public:
  static constexpr int64_t kFirstBlock = 258;        // holds any text of up to 256 bytes
  static constexpr size_t kFormatBuffer = 100000;    // formatted text is cut to 99,999 bytes

  char nilstr = 0;   // the text while there is no block: never a null pointer
  heapT<char> buf;   // byte 0 length, then the text and its NUL

  // The empty text in a cleared first block.
  cstring() { firstBlock(); }

  // A cleared first block, then the formatted text. A null format gives the empty text.
  template <class... A>
  explicit cstring(const char* format, const A&... args) {
    if (!firstBlock()) return;
    if (format) formatAppend(format, args...);
  }

  // Capacity: a cleared block of n + 2 bytes; n <= 0 (or no memory): no block.
  explicit cstring(int32_t capacity);

  // The n bytes at `bytes` (count first).
  cstring(int64_t n, const void* bytes);

  // The UTF-8 bytes of a platform string; a null string gives the empty text.
  cstring(const QString& s);

  // The same bytes as the source's whole block: length byte, text, NUL and what lies behind it.
  cstring(const cstring& src);
  cstring& operator=(const cstring& src);
  cstring(cstring&& src) noexcept;
  cstring& operator=(cstring&& src) noexcept;

  virtual ~cstring() = default;

  // The hook that appendStr runs after it changed the text unless the caller suppressed it.
  // Answers whether it rewrote the text (appendStr ignores the answer).
  virtual bool changed() { return false; }

  // The text: byte 1 of the block, or the empty nilstr when there is no block.
  char* text() { return buf.p_ ? buf.data() + 1 : &nilstr; }
  const char* text() const { return buf.p_ ? buf.data() + 1 : &nilstr; }
  // Length in bytes up to the NUL (the length byte may be stale or saturated).
  int64_t length() const;
  bool isEmpty() const { return *text() == 0; }
  // The length byte (0 without a block).
  uint8_t lengthByte() const { return buf.p_ ? uint8_t(buf.p_[0]) : 0; }
  // The classic length-prefixed form: the block from its first byte (null without a block).
  const unsigned char* pascalString() const { return buf.p_; }

  // Appends exactly n bytes (NULs included: a NUL among them ends the text early, and the length
  // byte still counts them). n < 0: 256, nothing changed. Null or n == 0: 0, no hook.
  // -108 when memory runs out; the text is then unchanged.
  int appendStr(const void* src, int64_t n, bool noHook = false);
  // Appends a NUL-terminated text; null appends nothing.
  int append(const char* s);
  int append(const QString& s);

  // Empties the text (keeps the block).
  void clear();
  int set(const char* s);
  int set(const void* p, int64_t n);
  int set(const QString& s);

  // Formats, then replaces the text (the arguments may point into the old text). A null format
  // clears and answers 0; a malformed format clears and answers 256.
  template <class... A>
  int setf(const char* format, const A&... args) {
    if (!format) {
      clear();
      return 0;
    }
    const long long n = qvfmt::formatToBuffer(formatBuffer(), kFormatBuffer, format, args...);
    clear();
    if (n < 0) return 256;
    return appendStr(formatBuffer(), n, false);
  }
  // Formats and appends. A null format appends nothing and answers 0.
  template <class... A>
  int addf(const char* format, const A&... args) {
    if (!format) return 0;
    return formatAppend(format, args...);
  }

  // Makes the block exactly n + 2 bytes and cuts the text to at most n bytes; the hook does not run.
  // n < 0: 256. -108 when memory runs out, the cstring unchanged.
  int setBufsize(int64_t n);

  // The text decoded as UTF-8; the empty string when the text is empty or not valid UTF-8.
  QString toNSString() const;

 protected:
  // The per-thread formatting buffer of kFormatBuffer bytes (allocated once per thread, never per call).
  static char* formatBuffer();

 private:
  bool firstBlock();
  template <class... A>
  int formatAppend(const char* format, const A&... args) {
    const long long n = qvfmt::formatToBuffer(formatBuffer(), kFormatBuffer, format, args...);
    if (n < 0) return 256;
    return appendStr(formatBuffer(), n, false);
  }
};

// A fixed-width text field of a stored record (n bytes, not necessarily NUL-terminated) as a
// platform string: the text up to the first NUL, or all n bytes; the empty string for an empty
// text or one that is not valid UTF-8.
QString cStringFieldToNS(int64_t n, const char* field);

// UTF-8 bytes decoded strictly: the empty string when they are not valid UTF-8. Never null.
QString decodeUtf8Strict(const char* bytes, int64_t n);
