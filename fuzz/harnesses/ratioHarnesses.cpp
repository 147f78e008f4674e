// The off-line ratio images' readers: the Dovek lab set's header, its ".elc" A/D file and
// settings record, the sweep element of a parameter file and the ratio settings archive.

#include "fuzz/harnesses/qvFuzz.h"

#include "ephys/data/AdConv.h"
#include "ratio/DovekSet.h"
#include "ratio/RatioSettingsArchive.h"
#include "ratio/SweepElement.h"
#include "ephys/data/PacketLocation.h"

#include <QString>
#include <QUrl>

#include <cstring>

// The first byte picks the reader: bits 0-1 0 the ".pic" header, 1 the ".elc" file (bits 2-3 give
// the runs, bits 4-6 the frames, bit 7 the byte-order word of the header it is read against), 2
// the 290-byte settings record (written again); the rest is the file.
int qvFuzzDovekSet(const uint8_t* data, size_t size)
{
    if (!data || size < 1)
        return 256;
    const uint8_t sel = data[0];
    switch (sel & 3) {
    case 0: {
        DovekHeader h;
        return readDovekHeader(QString::fromStdString(qvfuzz::writeTemporary("fuzz.pic", data + 1, size - 1)), &h);
    }
    case 1: {
        DovekHeader h;
        h.runs = 1 + (sel >> 2 & 3);
        h.frameCount = 1 + (sel >> 4 & 7);
        h.littleEndian = sel >> 7;
        AdConv record;
        return readElcFile(&record, QString::fromStdString(qvfuzz::writeTemporary("fuzz.elc", data + 1, size - 1)), h);
    }
    case 2: {
        uint8_t record[290] = {};
        std::memcpy(record, data + 1, std::min<size_t>(size - 1, sizeof record));
        DovekSettings s;
        s.read(record);
        uint8_t again[290];
        s.write(again);
        return size - 1 >= sizeof record ? 0 : 256;
    }
    default:
        return 256;
    }
}

// A whole set: the packed entries (see qvfuzz::writeFolder) of a folder holding "run001.pic"
// with its ".elc", the AppleDouble companion "._run001.pic" with the stored settings and their
// companions' aliases, and the series' other runs; opened as the opener does, then stepped
// through the series (at most three runs on).
int qvFuzzDovekFolder(const uint8_t* data, size_t size)
{
    const std::string folder = qvfuzz::writeFolder("dovek", data, size);
    DovekImage image;
    PacketLocation request(QUrl::fromLocalFile(QString::fromStdString(folder + "/run001.pic")), 0);
    const statusT st = image.openDataFile(&request, false);
    // Stepping past the series' end only beeps: the set was read.
    for (int k = 0; k < 3 && st == 0 && image.stepPacket(true, false) == 0; ++k) {
    }
    return st;
}

int qvFuzzSweepElement(const uint8_t* data, size_t size)
{
    SweepElement e;
    const statusT st = readSweepElement(data, size, QString::fromStdString(qvfuzz::temporaryPath("fuzz.qvprm")), &e);
    if (st == 0) {
        volatile qsizetype keep = writeSweepElement(e).size() + sweepLocationText(e.baseline).size();
        (void)keep;
    }
    return st;
}

int qvFuzzRatioArchive(const uint8_t* data, size_t size)
{
    BioImage::Ratio ratio;
    if (!ratioSettingsFromArchive(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(data ? size : 0)), &ratio))
        return 256;
    volatile qsizetype keep = ratioSettingsArchive(ratio).size();
    (void)keep;
    return 0;
}
