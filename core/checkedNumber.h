#pragma once
// Numbers read from text that came from outside the program (a file, a device's answer, a peer):
// each is held to the range its use can take before any arithmetic, so that a damaged or hostile
// value is refused instead of overflowing. The C library's sscanf("%d") and atoi leave a number
// beyond `int` undefined; these never do.

#include <initializer_list>
#include <optional>

// A decimal integer as strtoll reads it (leading white space, a sign, then digits), if it lies
// within [lo, hi]. Nothing when there are no digits or the number lies outside the range. *end,
// when given, is set past the digits read (or to `text` when there are none).
std::optional<long long> checkedInteger(const char* text, long long lo, long long hi, const char** end = nullptr);

// atoi's reading held to [lo, hi]: the nearest end of the range for a number outside it, 0 (or
// the range's end nearest 0) when there are no digits.
long long clampedInteger(const char* text, long long lo, long long hi);

// One "%d" field of checkedScan: where the number goes and the range it must lie in.
struct CheckedField {
    int* out;
    int lo;
    int hi;
};

// sscanf for a format of literal characters and "%d" fields: white space in the format matches
// any run of white space (none included), "%d" skips white space and reads a decimal integer,
// "%%" matches '%', any other character itself. A number outside its field's range ends the
// reading there as a mismatch does. Returns the number of fields stored.
int checkedScan(const char* text, const char* format, std::initializer_list<CheckedField> fields);
