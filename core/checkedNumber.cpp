#include "core/checkedNumber.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::optional<long long> checkedInteger(const char* text, long long lo, long long hi, const char** end)
{
    if (end)
        *end = text;
    if (!text)
        return std::nullopt;
    const char* p = text;
    while (isSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!isDigit(*p))
        return std::nullopt;
    // Accumulated as a negative number, whose range holds the magnitude of LLONG_MIN; digits past
    // the range still count as read, so that the caller's position stays where strtoll leaves it.
    constexpr long long least = std::numeric_limits<long long>::min();
    long long v = 0;
    bool overflow = false;
    for (; isDigit(*p); ++p) {
        const int d = *p - '0';
        if (overflow || v < (least + d) / 10)
            overflow = true;
        else
            v = v * 10 - d;
    }
    if (end)
        *end = p;
    if (overflow || (!negative && v == least))
        return std::nullopt;
    const long long value = negative ? v : -v;
    if (value < lo || value > hi)
        return std::nullopt;
    return value;
}

long long clampedInteger(const char* text, long long lo, long long hi)
{
    if (!text)
        return std::clamp(0LL, lo, hi);
    const char* p = text;
    while (isSpace(*p))
        ++p;
    const bool negative = *p == '-';
    const long long wide = negative ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    const char* end = nullptr;
    if (const std::optional<long long> v = checkedInteger(text, std::numeric_limits<long long>::min(),
                                                          std::numeric_limits<long long>::max(), &end))
        return std::clamp(*v, lo, hi);
    // Digits read but beyond long long: the end they point to.
    return std::clamp(end != text ? wide : 0LL, lo, hi);
}

int checkedScan(const char* text, const char* format, std::initializer_list<CheckedField> fields)
{
    if (!text || !format)
        return 0;
    const char* p = text;
    const CheckedField* field = fields.begin();
    int stored = 0;
    for (const char* f = format; *f; ++f) {
        if (isSpace(*f)) {
            while (isSpace(*p))
                ++p;
            continue;
        }
        if (*f == '%' && f[1] == 'd') {
            ++f;
            if (field == fields.end())
                return stored;
            const char* end = nullptr;
            const std::optional<long long> v = checkedInteger(p, field->lo, field->hi, &end);
            if (!v)
                return stored;
            *field->out = int(*v);
            ++field;
            ++stored;
            p = end;
            continue;
        }
        if (*f == '%' && f[1] == '%')
            ++f;
        if (*p != *f)
            return stored;
        ++p;
    }
    return stored;
}
