#include "core/sprintfNS.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qvfmt {

void Sink::put(const char* s, size_t n) {
  if (n == 0) return;
  if (str_) {
    str_->append(s, n);
    return;
  }
  if (len_ >= cap_) return;
  const size_t k = n < cap_ - len_ ? n : cap_ - len_;
  std::memcpy(buf_ + len_, s, k);
  len_ += k;
}

namespace {

// Runs snprintf for one conversion, growing a scratch buffer when the result is long
// (a width or precision of thousands is legal).
template <class V>
void emitSpec(Sink& sink, const char* spec, V value) {
  char small[512];
  int r = std::snprintf(small, sizeof small, spec, value);
  if (r < 0) return;
  if (size_t(r) < sizeof small) {
    sink.put(small, size_t(r));
    return;
  }
  std::string big(size_t(r) + 1, '\0');
  r = std::snprintf(big.data(), big.size(), spec, value);
  if (r > 0) sink.put(big.data(), size_t(r));
}

void emitString(Sink& sink, const char* s, size_t n, bool leftAlign, long width, long precision) {
  if (precision >= 0 && size_t(precision) < n) n = size_t(precision);
  const size_t pad = width > 0 && size_t(width) > n ? size_t(width) - n : 0;
  static const char spaces[] = "                                ";
  auto padOut = [&] {
    for (size_t left = pad; left > 0;) {
      const size_t k = left < 32 ? left : 32;
      sink.put(spaces, k);
      left -= k;
    }
  };
  if (!leftAlign) padOut();
  sink.put(s, n);
  if (leftAlign) padOut();
}

// Integer value of an argument for "*" widths and integer conversions.
long long intOf(const FmtArg* a) {
  if (!a) return 0;
  switch (a->kind) {
    case FmtArg::kInt: return a->i;
    case FmtArg::kUInt: return (long long)a->u;
    case FmtArg::kDouble: {
      const double d = a->d;
      if (!(d == d)) return 0;
      if (d >= 9.2e18) return (long long)9.2e18;
      if (d <= -9.2e18) return (long long)-9.2e18;
      return (long long)d;
    }
    case FmtArg::kString: {
      // A string answers with its numeric reading, as the platform's objects do.
      std::string t(a->s, a->n);
      return std::strtoll(t.c_str(), nullptr, 10);
    }
    case FmtArg::kPointer: return (long long)(uintptr_t)a->p;
  }
  return 0;
}

double doubleOf(const FmtArg* a) {
  if (!a) return 0.0;
  switch (a->kind) {
    case FmtArg::kInt: return double(a->i);
    case FmtArg::kUInt: return double(a->u);
    case FmtArg::kDouble: return a->d;
    case FmtArg::kString: {
      std::string t(a->s, a->n);
      return std::strtod(t.c_str(), nullptr);
    }
    case FmtArg::kPointer: return 0.0;
  }
  return 0.0;
}

void appendUtf8(std::string& out, unsigned long c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

bool formatTo(Sink& sink, const char* format, const FmtArg* args, size_t nargs) {
  if (!format) return true;
  size_t next = 0;
  auto take = [&]() -> const FmtArg* { return next < nargs ? &args[next++] : nullptr; };

  const char* p = format;
  while (*p) {
    const char* pct = std::strchr(p, '%');
    if (!pct) {
      sink.put(p, std::strlen(p));
      break;
    }
    sink.put(p, size_t(pct - p));
    p = pct + 1;
    if (*p == '%') {
      sink.put("%", 1);
      ++p;
      continue;
    }

    // Flags.
    std::string flags;
    while (*p && std::strchr("-+ #0'", *p)) {
      if (*p != '\'') flags += *p;  // grouping depends on the locale; numbers in files never group
      ++p;
    }
    // Width.
    long width = -1;
    if (*p == '*') {
      long long w = intOf(take());
      if (w < 0) {
        flags += '-';
        w = -w;
      }
      width = w > 100000 ? 100000 : long(w);
      ++p;
    } else if (*p >= '0' && *p <= '9') {
      width = 0;
      while (*p >= '0' && *p <= '9') {
        if (width < 100000) width = width * 10 + (*p - '0');
        ++p;
      }
      if (width > 100000) width = 100000;
    }
    // Precision.
    long precision = -1;
    if (*p == '.') {
      ++p;
      precision = 0;
      if (*p == '*') {
        const long long pr = intOf(take());
        precision = pr < 0 ? -1 : (pr > 100000 ? 100000 : long(pr));
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') {
          if (precision < 100000) precision = precision * 10 + (*p - '0');
          ++p;
        }
        if (precision > 100000) precision = 100000;
      }
    }
    // Length modifier: 0 none, 'H' hh, 'h', 'l' 64-bit (l, ll, q, j, z, t), 'L' long double.
    char len = 0;
    if (*p == 'h') {
      ++p;
      len = 'h';
      if (*p == 'h') {
        len = 'H';
        ++p;
      }
    } else if (*p == 'l') {
      ++p;
      len = 'l';
      if (*p == 'l') ++p;
    } else if (*p == 'q' || *p == 'j' || *p == 'z' || *p == 't') {
      len = 'l';
      ++p;
    } else if (*p == 'L') {
      len = 'L';
      ++p;
    }
    const char conv = *p;
    if (!conv) return false;  // format ends inside a conversion
    ++p;

    std::string spec(1, '%');
    spec += flags;
    if (width >= 0) spec += std::to_string(width);
    if (precision >= 0) {
      spec += '.';
      spec += std::to_string(precision);
    }
    const bool leftAlign = flags.find('-') != std::string::npos;

    switch (conv) {
      case 'd':
      case 'i': {
        long long v = intOf(take());
        // Without a length modifier the value is an int, as in C.
        if (len == 0) v = (int)v;
        else if (len == 'h') v = (short)v;
        else if (len == 'H') v = (signed char)v;
        emitSpec(sink, (spec + "lld").c_str(), v);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        unsigned long long v = (unsigned long long)intOf(take());
        if (len == 0) v = (unsigned int)v;
        else if (len == 'h') v = (unsigned short)v;
        else if (len == 'H') v = (unsigned char)v;
        emitSpec(sink, (spec + "ll" + conv).c_str(), v);
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        emitSpec(sink, (spec + conv).c_str(), doubleOf(take()));
        break;
      case 'c':
      case 'C': {
        const FmtArg* a = take();
        const unsigned long c = (unsigned long)intOf(a);
        std::string t;
        if (conv == 'C' || len == 'l') appendUtf8(t, c);
        else t += char(c & 0xFF);
        emitString(sink, t.data(), t.size(), leftAlign, width, -1);
        break;
      }
      case 's':
      case 'S':
      case '@': {
        const FmtArg* a = take();
        if (!a) {
          emitString(sink, "", 0, leftAlign, width, precision);
        } else if (a->kind == FmtArg::kString) {
          emitString(sink, a->s, a->n, leftAlign, width, precision);
        } else if (a->kind == FmtArg::kPointer) {
          // An arbitrary pointer is not known to hold text.
          emitString(sink, "", 0, leftAlign, width, precision);
        } else {
          // A number printed as an object shows its value.
          char num[64];
          int r;
          if (a->kind == FmtArg::kDouble) {
            // Shortest text that reads back as the same value, as a number object prints.
            const auto res = std::to_chars(num, num + sizeof num, a->d);
            r = res.ec == std::errc() ? int(res.ptr - num) : 0;
          } else if (a->kind == FmtArg::kUInt)
            r = std::snprintf(num, sizeof num, "%llu", a->u);
          else r = std::snprintf(num, sizeof num, "%lld", a->i);
          emitString(sink, num, r > 0 ? size_t(r) : 0, leftAlign, width, precision);
        }
        break;
      }
      case 'p': {
        const FmtArg* a = take();
        const void* v = a ? (a->kind == FmtArg::kPointer ? a->p : (const void*)(uintptr_t)intOf(a)) : nullptr;
        emitSpec(sink, (spec + "p").c_str(), v);
        break;
      }
      case 'n':
        // Writing through an argument is never honoured; the argument is skipped.
        take();
        break;
      default:
        // Unknown conversion: shown as written, consuming nothing.
        sink.put(pct, size_t(p - pct));
        break;
    }
  }
  return true;
}

std::string formatToString(const char* format, const FmtArg* args, size_t nargs) {
  std::string out;
  Sink sink(&out);
  formatTo(sink, format, args, nargs);
  return out;
}

}  // namespace qvfmt
