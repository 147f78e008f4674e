#pragma once
// An event-counter recording as the ".counter" files store it: version, start seconds,
// fraction, rate window, shown range, edge count and edge times, little-endian (as the test
// machines are).

#include <QByteArray>

#include <cstdint>
#include <vector>

inline QByteArray counterRecordingBytes(const std::vector<double>& edges, int64_t claimedCount)
{
    QByteArray b;
    auto put = [&b](const void* p, int n) { b.append(static_cast<const char*>(p), n); };
    const float version = 1.0f, window = 10.0f, from = 0.0f, to = 6.0f;
    const int32_t sec = 1700000000;
    const uint16_t fraction = 0;
    put(&version, 4);
    put(&sec, 4);
    put(&fraction, 2);
    put(&window, 4);
    put(&from, 4);
    put(&to, 4);
    put(&claimedCount, 8);
    for (double e : edges)
        put(&e, 8);
    return b;
}
