#pragma once
// Element 19 ("image meta information") of an off-line ratio sequence's parameter file: the
// sweeps averaged with the data sweep, the baseline and autofluorescence sweeps with their own
// averaged lists, and the external autofluorescence frame range. Little-endian; sweep chunks
// 'pklc' hold a file chunk 'filT' (the keyed archives of the file's name and bookmark data), the
// packet position and the data id. Every read is bounded by the element.

#include "core/qvStatus.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

struct SweepRef {
    QString path;       // the data file ("" none)
    int64_t position = 0;
    QString dataId;     // at most 10 characters
    bool operator==(const SweepRef& o) const { return path == o.path && position == o.position; }
};

struct SweepLocation {
    SweepRef sweep;
    std::vector<SweepRef> averaged;
    bool operator==(const SweepLocation& o) const { return sweep == o.sweep && averaged == o.averaged; }
    void clear() { *this = SweepLocation{}; }
};

struct SweepElement {
    std::vector<SweepRef> dataAveraged;
    SweepLocation baseline, autofl;
    int64_t autoflImageFrame0 = 0, autoflImageFrameN = 1;
};

constexpr uint32_t kSweepElementId = 19;
constexpr const char* kSweepElementName = "image meta information";

// The payload: the file names are archived, and the files' paths as their bookmark data.
QByteArray writeSweepElement(const SweepElement& e);
// Reads into `out` in place. 0; 256 for a wrong tag, a count or length that the element cannot
// hold, a name field below 4 or a file chunk that names no file: what was read before it stays
// in `out` (each list is emptied before it is read; its entries read whole are kept) and the rest
// of `out` is left as it was. A file is the one its bookmark data name (a Mac bookmark's path, or
// a path; when nothing is there, the same name in the folder of `documentPath` or a few levels
// below it), else the stored name in the folder of `documentPath`.
statusT readSweepElement(const uint8_t* bytes, size_t size, const QString& documentPath, SweepElement* out);

// The location as text: "averaging %d sweeps: %s" with the count and the data ids of the sweep
// and of each averaged one, else its data id ("" when it has none).
QString sweepLocationText(const SweepLocation& loc);
