#pragma once
// The bytes of a version-5 Igor wave file of the values, as the program writes it: what the
// Igor Pro stand-in hands back when a test's Igor Pro "saves" a wave.

#include "ephys/formats/IgorWave.h"
#include "core/fileT.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

template <class T>
std::vector<unsigned char> waveFile(int32_t type, const std::vector<T>& values, const char* xUnits, double delta,
                                    const char* units = "pA")
{
    QTemporaryDir dir;
    IgorWave w("w", type, int64_t(values.size()), units, xUnits, delta, 0, false, 0, 1);
    fileT f(QUrl::fromLocalFile(dir.filePath("w.ibw")));
    EXPECT_EQ(0, igorWriteWaveFile(w, &f, values.data()));
    QFile in(dir.filePath("w.ibw"));
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray b = in.readAll();
    return std::vector<unsigned char>(b.begin(), b.end());
}
