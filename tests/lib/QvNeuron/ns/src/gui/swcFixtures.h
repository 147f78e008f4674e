#pragma once
// Small SWC trees whose Sholl counts and orders are worked out by hand in the tests.

#include "tests/support/testPaths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace swcfix {

// Soma of radius 1 at the origin; a stem up the y axis to (0,6) that forks into (4,9) and (-4,9).
// Shell step 2 puts the shells at 1, 3, 5, 7, 9, 11: the stem crosses 1, 3, 5 and each fork
// branch 7 and 9 (their tips lie sqrt(97) ~ 9.85 from the soma).
inline const char* const kFork =
    "1 1 0 0 0 1 -1\n"
    "2 3 0 3 0 0.5 1\n"
    "3 3 0 6 0 0.5 2\n"
    "4 3 4 9 0 0.5 3\n"
    "5 3 -4 9 0 0.5 3\n";

// Soma of radius 0 with two straight unbranched dendrites: along +x to 20 and along -y to 30.
inline const char* const kTwoDendrites =
    "1 1 0 0 0 0 -1\n"
    "2 3 10 0 0 1 1\n"
    "3 3 20 0 0 1 2\n"
    "4 3 0 -10 0 1 1\n"
    "5 3 0 -30 0 1 4\n";

// Node 2 has three children.
inline const char* const kThreeChildren =
    "1 1 0 0 0 1 -1\n"
    "2 3 0 2 0 1 1\n"
    "3 3 1 4 0 1 2\n"
    "4 3 0 4 0 1 2\n"
    "5 3 -1 4 0 1 2\n";

inline QString samplePath(const char* name) { return QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/swc/") + QString::fromUtf8(name); }

inline QByteArray readSample(const char* name)
{
    QFile f(samplePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

} // namespace swcfix

namespace swcfix {

// A soma and a stem with `forks` branch points in a row up the y axis; each branch point sends a
// one-node side branch of length 1 along +x, and the last one also ends the stem in a tip.
// Without forks: a soma with one straight dendrite of length 1.
inline QByteArray comb(int forks)
{
    QByteArray t = "1 1 0 0 0 1 -1\n2 3 0 1 0 1 1\n";
    int next = 3, stem = 2;
    for (int i = 0; i < forks; ++i) {
        const int y = 2 + i;
        t += QByteArray::number(next) + " 3 1 " + QByteArray::number(y - 1) + " 0 1 " + QByteArray::number(stem) + "\n";
        const int up = next + 1;
        t += QByteArray::number(up) + " 3 0 " + QByteArray::number(y) + " 0 1 " + QByteArray::number(stem) + "\n";
        stem = up;
        next = up + 1;
    }
    return t;
}

} // namespace swcfix
