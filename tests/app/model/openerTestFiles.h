#pragma once
// Small files written by hand for the opener's tests: TIFF files of a few pages, alias records.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

struct TinyTiffPage {
    int width = 4, height = 3;
    int bitsPerSample = 8;
    const char* dateTime = nullptr;   // tag 306, "YYYY:MM:DD HH:MM:SS"
    bool fluoviewTag = false;         // tag 34361
};

// A little-endian classic TIFF with one IFD per page (uncompressed, one strip of zeros).
QByteArray tinyTiff(const std::vector<TinyTiffPage>& pages);

// A version-2 classic alias record that names a file by its POSIX path.
QByteArray aliasRecordFor(const QString& absolutePath);

// A parameter file: records of (payload size, id, payload) in the machine's byte order.
QByteArray parameterRecord(uint32_t id, const QByteArray& payload);

bool writeFile(const QString& path, const QByteArray& bytes);
