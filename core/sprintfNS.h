#pragma once
// printf-style formatting for the whole program.
//
// One engine serves the platform-string formatters (sprintfNS, errorMessage, ...) and the byte
// string cstring. Arguments are passed as C++ values and carry their type with them, so a format
// that does not match its arguments can never read the wrong memory: every conversion takes the
// next argument and converts it to what the conversion asks for. "%@" prints a platform string
// (QString, QByteArray, QUrl, cstring, C string) or the decimal text of a number; "%n" is never
// honoured. A missing argument prints as 0 or as the empty text.
//
// Text that comes from outside the program is passed as an argument ("%@"), never as the format.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace qvfmt {

// One argument as the engine sees it.
struct FmtArg {
  enum Kind : uint8_t { kInt, kUInt, kDouble, kString, kPointer };
  Kind kind = kInt;
  long long i = 0;
  unsigned long long u = 0;
  double d = 0.0;
  const void* p = nullptr;
  const char* s = nullptr;  // kString: bytes, not necessarily NUL-terminated
  size_t n = 0;             // kString: byte count
};

template <class T>
concept HasCText = requires(const T& t) {
  { t.text() } -> std::convertible_to<const char*>;
};

// Adapts one C++ value to an FmtArg, keeping converted text alive for the call.
class Holder {
 public:
  FmtArg a;

  Holder(const QString& v) : keep_(v.toUtf8()) { setString(keep_.constData(), size_t(keep_.size())); }
  Holder(const QByteArray& v) { setString(v.constData(), size_t(v.size())); }
  Holder(const QUrl& v) : keep_(v.toString().toUtf8()) { setString(keep_.constData(), size_t(keep_.size())); }
  Holder(const std::string& v) { setString(v.data(), v.size()); }
  Holder(std::string_view v) { setString(v.data(), v.size()); }
  Holder(const char* v) { setCString(v); }
  Holder(char* v) { setCString(v); }
  Holder(const unsigned char* v) { setCString(reinterpret_cast<const char*>(v)); }
  Holder(unsigned char* v) { setCString(reinterpret_cast<const char*>(v)); }
  Holder(const signed char* v) { setCString(reinterpret_cast<const char*>(v)); }
  Holder(std::nullptr_t) { a.kind = FmtArg::kPointer; }
  Holder(bool v) { setInt(v ? 1 : 0); }
  Holder(float v) { setDouble(v); }
  Holder(double v) { setDouble(v); }
  Holder(long double v) { setDouble(double(v)); }
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  Holder(T v) {
    if constexpr (std::is_signed_v<T>)
      setInt((long long)v);
    else {
      a.kind = FmtArg::kUInt;
      a.u = (unsigned long long)v;
      a.i = (long long)v;
      a.d = double(v);
    }
  }
  template <class T>
    requires std::is_enum_v<T>
  Holder(T v) : Holder(std::underlying_type_t<T>(v)) {}
  template <class T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char> && !std::is_same_v<std::remove_cv_t<T>, unsigned char> &&
             !std::is_same_v<std::remove_cv_t<T>, signed char>)
  Holder(T* v) {
    a.kind = FmtArg::kPointer;
    a.p = (const void*)v;
  }
  template <class T>
    requires HasCText<T>
  Holder(const T& v) {
    setCString(v.text());
  }

  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

 private:
  void setInt(long long v) {
    a.kind = FmtArg::kInt;
    a.i = v;
    a.u = (unsigned long long)v;
    a.d = double(v);
  }
  void setDouble(double v) {
    a.kind = FmtArg::kDouble;
    a.d = v;
  }
  void setString(const char* s, size_t n) {
    a.kind = FmtArg::kString;
    a.s = s ? s : "";
    a.n = s ? n : 0;
  }
  void setCString(const char* s) { setString(s, s ? std::char_traits<char>::length(s) : 0); }

  QByteArray keep_;
};

// Where formatted bytes go: a growing std::string, or a fixed buffer that cuts what does not fit.
class Sink {
 public:
  explicit Sink(std::string* out) : str_(out) {}
  Sink(char* buf, size_t capacity) : buf_(buf), cap_(capacity) {}
  void put(const char* s, size_t n);
  size_t size() const { return str_ ? str_->size() : len_; }

 private:
  std::string* str_ = nullptr;
  char* buf_ = nullptr;
  size_t cap_ = 0;  // bytes usable, the NUL not counted
  size_t len_ = 0;
};

// Formats into the sink. Returns false when the format is malformed past repair (never happens for
// well-formed formats); the text up to that point stays in the sink.
bool formatTo(Sink& sink, const char* format, const FmtArg* args, size_t nargs);

// Convenience: the formatted bytes as a std::string. A null format gives the empty text.
std::string formatToString(const char* format, const FmtArg* args, size_t nargs);

template <class... A>
std::string format(const char* fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return formatToString(fmt, nullptr, 0);
  } else {
    const Holder h[] = {Holder(args)...};
    FmtArg a[sizeof...(A)];
    for (size_t k = 0; k < sizeof...(A); ++k) a[k] = h[k].a;
    return formatToString(fmt, a, sizeof...(A));
  }
}

// Formats into a fixed buffer of `capacity` bytes (NUL included): at most capacity - 1 bytes are
// written, then a NUL. Returns the number of bytes written, or -1 for a malformed format.
template <class... A>
long long formatToBuffer(char* buf, size_t capacity, const char* fmt, const A&... args) {
  Sink sink(buf, capacity ? capacity - 1 : 0);
  bool ok;
  if constexpr (sizeof...(A) == 0) {
    ok = formatTo(sink, fmt, nullptr, 0);
  } else {
    const Holder h[] = {Holder(args)...};
    FmtArg a[sizeof...(A)];
    for (size_t k = 0; k < sizeof...(A); ++k) a[k] = h[k].a;
    ok = formatTo(sink, fmt, a, sizeof...(A));
  }
  if (capacity) buf[sink.size()] = 0;
  return ok ? (long long)sink.size() : -1;
}

}  // namespace qvfmt

// The program's common formatter: printf-style with "%@" for strings. Never returns a null string;
// a null format gives the empty string.
template <class... A>
QString sprintfNS(const char* format, const A&... args) {
  const std::string s = qvfmt::format(format, args...);
  return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
