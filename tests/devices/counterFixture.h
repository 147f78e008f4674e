#pragma once
// Event-counter files built byte by byte, little-endian, for the reader and window tests.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace countertest {

inline void putLE(QByteArray& b, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
}

inline void putFloat(QByteArray& b, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    putLE(b, u, 4);
}

inline void putDouble(QByteArray& b, double d)
{
    uint64_t u;
    std::memcpy(&u, &d, 8);
    putLE(b, u, 8);
}

struct Fixture {
    float version = 1.0f;
    uint32_t startSec = 1700000000u;
    uint16_t fraction = 32768;
    float window = 10.0f;
    float rangeStart = 0.0f;
    float rangeEnd = 6.0f;
    std::vector<double> edges;
    // The count written; unset writes the number of edges.
    std::optional<int64_t> claimedCount;

    QByteArray bytes() const
    {
        QByteArray b;
        putFloat(b, version);
        putLE(b, startSec, 4);
        putLE(b, fraction, 2);
        putFloat(b, window);
        putFloat(b, rangeStart);
        putFloat(b, rangeEnd);
        putLE(b, uint64_t(claimedCount ? *claimedCount : int64_t(edges.size())), 8);
        for (double e : edges)
            putDouble(b, e);
        return b;
    }
};

// Rising edges at 2, 3 and 5 s, each half a second long.
inline Fixture threeEvents()
{
    Fixture f;
    f.edges = {2.0, 2.5, 3.0, 3.5, 5.0, 5.5};
    return f;
}

inline QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace countertest
