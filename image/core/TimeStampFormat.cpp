#include "image/core/TimeStampFormat.h"

#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>

TimeStampFormat& timeStampFormat()
{
    static TimeStampFormat format;
    return format;
}

uint16_t timeStampFlags(const TimeStampFormat& f)
{
    return uint16_t((f.days << 8) | (f.hours << 7) | (f.minutes << 6) | (f.seconds << 5) | (f.milliseconds << 4) |
                    (f.microseconds << 3) | (f.atTop << 2) | (f.leftAligned << 1) | int(f.show));
}

void applyStoredTimeStamp(TimeStampFormat& f, uint16_t flags, int32_t fontSize, int32_t decimals,
                          const uint16_t color[3])
{
    if (fontSize <= 0)
        return;
    f.days = flags & 0x100;
    f.hours = flags & 0x80;
    f.minutes = flags & 0x40;
    f.seconds = flags & 0x20;
    f.milliseconds = flags & 0x10;
    f.microseconds = flags & 0x08;
    f.atTop = flags & 0x04;
    f.leftAligned = flags & 0x02;
    f.show = flags & 0x01;
    f.fontSize = std::clamp(fontSize, 2, 96);
    f.decimals = std::clamp(decimals, 0, 10);
    for (int c = 0; c < 3; ++c)
        f.color[c] = color[c];
}

namespace {

__extension__ typedef unsigned __int128 Wide;

// The text of a time held as whole nanoseconds (`text` holds its sign already). Counting in
// integers, a time such as 1001.1 ms, which a double holds as 1001.0999..., shows the digits it
// was recorded with (1001 ms 100 us) rather than one less in its last unit.
QString formatWholeNanoseconds(const TimeStampFormat& f, QString text, uint64_t t)
{
    QString mark;
    struct Unit {
        bool on;
        uint64_t ns;
        const char* mark;
    };
    const Unit big[4] = {{f.days, 86400000000000ull, "d"}, {f.hours, 3600000000000ull, "h"},
                         {f.minutes, 60000000000ull, "'"}, {f.seconds, 1000000000ull, "\""}};
    uint64_t smallest = 0;  // size of the smallest unit shown
    for (const Unit& u : big) {
        if (!u.on)
            continue;
        text += mark + QString::number(t / u.ns);
        t %= u.ns;
        mark = QString::fromLatin1(u.mark);
        smallest = u.ns;
    }
    if (f.milliseconds) {
        text += mark + QStringLiteral("%1").arg(t / 1000000ull, 3, 10, QLatin1Char('0'));
        t %= 1000000ull;
        mark.clear();
        smallest = 1000000ull;
    }
    if (f.microseconds) {
        text += mark + QStringLiteral("[%1").arg(t / 1000ull, 3, 10, QLatin1Char(' '));
        t %= 1000ull;
        mark = QStringLiteral("]");
        smallest = 1000ull;
    }
    if (f.decimals > 0) {
        // The fraction of the smallest unit shown in exactly d digits, truncated: 1050 ms in
        // seconds with two decimals is 1.05", not 1.5".
        const int d = f.decimals > 18 ? 18 : f.decimals;
        uint64_t scale = 1;
        for (int i = 0; i < d; ++i)
            scale *= 10;
        const uint64_t digits = smallest > 0 ? uint64_t(Wide(t) * scale / smallest) : 0;
        text += QStringLiteral(".") + QStringLiteral("%1").arg(digits, d, 10, QLatin1Char('0'));
    }
    return text + mark;
}

} // namespace

QString formatTimeStamp(const TimeStampFormat& f, double t)
{
    QString text;
    if (t < 0) {
        text += QLatin1Char('-');
        t = -t;
    }
    // Any time below 290 years is counted in whole nanoseconds; a longer one, or one that is no
    // number, by the unit sizes as doubles.
    if (std::isfinite(t) && t < 9.0e12)
        return formatWholeNanoseconds(f, text, uint64_t(std::llround(t * 1.0e6)));
    QString mark;
    struct Unit {
        bool on;
        double ms;
        const char* mark;
    };
    const Unit big[4] = {{f.days, 86400000.0, "d"}, {f.hours, 3600000.0, "h"}, {f.minutes, 60000.0, "'"},
                         {f.seconds, 1000.0, "\""}};
    double smallest = 0;  // size of the smallest unit shown
    for (const Unit& u : big) {
        if (!u.on)
            continue;
        const int64_t n = saturatingTrunc<int64_t>(t / u.ms);
        t = std::fmod(t, u.ms);
        text += mark + QString::number(n);
        mark = QString::fromLatin1(u.mark);
        smallest = u.ms;
    }
    if (f.milliseconds) {
        const int64_t n = saturatingTrunc<int64_t>(t);
        t = std::fmod(t, 1.0);
        text += mark + QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
        mark.clear();
        smallest = 1.0;
    }
    if (f.microseconds) {
        const int64_t n = saturatingTrunc<int64_t>(t / 0.001);
        t = std::fmod(t, 0.001);
        text += mark + QStringLiteral("[%1").arg(n, 3, 10, QLatin1Char(' '));
        mark = QStringLiteral("]");
        smallest = 0.001;
    }
    if (f.decimals > 0) {
        // The fraction of the smallest unit shown, truncated to exactly d digits: 1050 ms in
        // seconds with two decimals is 1.05", not 1.5". The remainder is scaled before it is
        // divided, so a remainder of whole milliseconds gives its digits exactly (570 of 1000
        // taken as 0.57 × 100 truncated to 56).
        const int d = f.decimals > 18 ? 18 : f.decimals;
        const double scaled = smallest > 0 ? t * std::pow(10.0, d) / smallest : 0.0;
        const int64_t digits = std::clamp<int64_t>(saturatingTrunc<int64_t>(scaled), 0,
                                                   saturatingTrunc<int64_t>(std::pow(10.0, d)) - 1);
        text += QStringLiteral(".") + QStringLiteral("%1").arg(digits, d, 10, QLatin1Char('0'));
    }
    return text + mark;
}
