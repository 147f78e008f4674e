#pragma once
// The LSM sample for the tests on a real X server. The first image of the LSM sample as
// tifffile reads it: 512 x 512 unsigned 16-bit values,
// little-endian; empty (with tifffile's complaint in `error`) when it cannot be read.

#include "tests/app/nativeImageWindow.h"
#include "tests/support/testPaths.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <cstring>

inline QByteArray readLsmSamplePixels(QString* error)
{
    QProcess py;
    py.start("/usr/bin/python3", {"-c", "import sys, tifffile; a = tifffile.imread(sys.argv[1], key=0); "
                                        "sys.stdout.buffer.write(a.astype('<u2').tobytes())",
                                  QString(QV_SAMPLES_DIR) + "/lsm/jimpipeline_test.lsm"});
    if (!py.waitForFinished(60000))
        return {};
    if (error)
        *error = QString::fromUtf8(py.readAllStandardError());
    return py.readAllStandardOutput();
}

// The LSM sample's first image written as a native data file at `path` (data ID "LSM01") and
// opened in its window; null when it cannot be read or opened.
inline BioImageWindow* openLsmSampleWindow(const QString& path)
{
    QString error;
    const QByteArray raw = readLsmSamplePixels(&error);
    EXPECT_EQ(raw.size(), 512 * 512 * 2) << error.toStdString();
    if (raw.size() != 512 * 512 * 2)
        return nullptr;
    SeqImageOffline written(1);
    EXPECT_EQ(written.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 512, 512, 1, 1, 1,
                                    [&raw](SeqImageOnDisk* im) {
                                        std::memcpy(im->rawDataPtr(0, 0, 0), raw.constData(), size_t(raw.size()));
                                        return statusT(0);
                                    },
                                    nullptr, 0),
              0);
    written.setDataID("LSM01", false);
    return openNativeImageInWindow(written, path);
}
