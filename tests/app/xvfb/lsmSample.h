#pragma once
// The first image of the LSM sample as tifffile reads it: 512 x 512 unsigned 16-bit values,
// little-endian; empty (with tifffile's complaint in `error`) when it cannot be read.

#include <QByteArray>
#include <QProcess>
#include <QString>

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
