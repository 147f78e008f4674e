#include "ephys/formats/adTimeUnits.h"

#include <charconv>
#include <cmath>

namespace {
constexpr AdTimeUnit kUnits[] = {
    {"ps", "psec", "picoseconds", 1e12, 1e-12},   {"ns", "nsec", "nanoseconds", 1e9, 1e-9},
    {"us", "usec", "microseconds", 1e6, 1e-6},    {"ms", "msec", "milliseconds", 1e3, 1e-3},
    {"s", "sec", "seconds", 1, 1},                {"min", "min", "minutes", 1.0 / 60, 60},
    {"h", "hour", "hours", 1.0 / 3600, 3600},     {"d", "day", "days", 1.0 / 86400, 86400},
};

std::string format(double v, std::chars_format style, int precision) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, style, precision);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}
}  // namespace

const AdTimeUnit* adTimeUnit(int code) {
  static constexpr AdTimeUnit kFrames{"frame", "frame", "frames", 1, 1};
  if (code == kAdTimeUnitFrames) return &kFrames;
  return code >= -4 && code <= 3 ? &kUnits[code + 4] : nullptr;
}
const char* adTimeUnitText(int code) {
  const AdTimeUnit* u = adTimeUnit(code);
  return u ? u->shortName : "";
}
double adTimeUnitFactor(int code) {
  const AdTimeUnit* u = adTimeUnit(code);
  return u ? u->factor : 1.0;
}

int64_t adPointOfTime(double t, double dt, int64_t points) {
  if (!(dt > 0)) return 1;
  const double q = t / dt;
  if (!(q > 0)) return 0;  // also NaN
  const int64_t last = points > 1 ? points - 1 : 0;
  return q >= double(last) ? last : int64_t(q);
}

std::string cFixed(double value, int precision) { return format(value, std::chars_format::fixed, precision); }
std::string cGeneral(double value, int precision) { return format(value, std::chars_format::general, precision); }
