// The A/D meta index, movies, and the alias and bookmark records that parameter files keep.

#include "fuzz/harnesses/qvFuzz.h"

#include "core/fileT.h"
#include "ephys/data/aliasRecord.h"
#include "ephys/windows/AdMetaIndexFile.h"
#include "platform/movie/MovieReader.h"

#include <QByteArray>
#include <QString>

#include <vector>

int qvFuzzAdMetaIndex(const uint8_t* data, size_t size)
{
    AdMetaIndex index;
    const statusT st = parseAdMetaIndex(data, size, &index);
    if (st == 0) {
        volatile size_t keep = encodeAdMetaIndex(index).size() + (index.isTrivial() ? 1 : 0);
        (void)keep;
    }
    return st;
}

std::vector<uint8_t> qvFuzzAdMetaIndexSeed()
{
    AdMetaIndex index;
    index.dataFileName = "run 1.dat";
    index.hasSettings = true;
    index.windowWidth = 640;
    index.windowHeight = 480;
    AdMetaIndex::Overlay overlay;
    overlay.name = "stimulus";
    AdMetaIndex::Group group;
    group.name = "first";
    group.positions = {0, 3, 7};
    overlay.groups = {group, group};
    index.overlays = {overlay};
    return encodeAdMetaIndex(index);
}

// A movie: its size, duration, metadata and the frames at the start and a second in.
int qvFuzzMovie(const uint8_t* data, size_t size)
{
    MovieReader reader;
    const int st = reader.open(qvfuzz::writeTemporary("fuzz.mov", data, size));
    if (st != 0)
        return st;
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    volatile double keep = reader.durationSec() + reader.frameRate() + double(reader.software().size()) +
                           double(reader.creationUnixSec().value_or(0));
    (void)keep;
    for (const double sec : {0.0, 1.0})
        if (reader.frameAt(sec, rgba, w, h) == 0 && rgba.size() < size_t(w) * size_t(h) * 4)
            __builtin_trap();   // fewer bytes than the frame's size says
    return 0;
}

// The first byte's bit 0 picks a bookmark record, else an alias record; resolved relative to a
// parameter file in the harness's folder.
int qvFuzzAlias(const uint8_t* data, size_t size)
{
    if (!data || size < 1)
        return 256;
    static const std::string base = qvfuzz::writeTemporary("base.qvprm", reinterpret_cast<const uint8_t*>("x"), 1);
    fileT relativeTo(QUrl::fromLocalFile(QString::fromStdString(base)));
    const QByteArray record(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    fileT found;
    const statusT st = (data[0] & 1) ? found.resolveBookmark(record, &relativeTo) : found.resolveAlias(record, &relativeTo);
    if (st == 0) {
        volatile qsizetype keep = found.fileName().size();
        (void)keep;
    }
    return st;
}

std::vector<std::vector<uint8_t>> qvFuzzAliasSeeds()
{
    const std::string base = qvfuzz::writeTemporary("base.qvprm", reinterpret_cast<const uint8_t*>("x"), 1);
    const std::string target = qvfuzz::writeTemporary("target.dts", reinterpret_cast<const uint8_t*>("y"), 1);
    const QByteArray alias = aliasRecordOf(QString::fromStdString(target), QString::fromStdString(base));
    std::vector<uint8_t> seed{0};
    seed.insert(seed.end(), alias.begin(), alias.end());
    std::vector<uint8_t> bookmark{1};
    const QByteArray path = QByteArray("target.dts");
    bookmark.insert(bookmark.end(), path.begin(), path.end());
    return {seed, bookmark};
}
