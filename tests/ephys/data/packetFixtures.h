#pragma once
// Byte-built and writer-built packet files for the data-record tests, in a temporary folder.

#include "ephys/data/ElOp.h"

#include <QTemporaryDir>
#include <QUrl>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace fixtures {

inline void useUtc()
{
    setenv("TZ", "UTC", 1);
    tzset();
}

inline std::vector<uint8_t> readAll(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeAll(const QString& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline fileT fileAt(const QString& path) { return fileT(QUrl::fromLocalFile(path)); }

// Appends one base-class packet (1024-byte header, no data, 4-byte trailer: 1028 bytes) per
// record with the given IDs, comments and times. The file is created empty first.
inline statusT writeBasePackets(const QString& path, const std::vector<std::string>& ids,
                                const std::vector<std::string>& comments, int32_t firstTime)
{
    writeAll(path, {});
    for (size_t i = 0; i < ids.size(); ++i) {
        ElOp rec;
        rec.setFile(fileAt(path));
        rec.exp_time = firstTime + int32_t(i);
        rec.setDataID(ids[i].c_str(), false);
        rec.setComment(i < comments.size() ? comments[i].c_str() : "");
        rec.setDataLoaded(true);
        const statusT st = rec.saveToFile(2);
        if (st != 0)
            return st;
    }
    return 0;
}

} // namespace fixtures
