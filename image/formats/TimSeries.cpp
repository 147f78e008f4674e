#include "image/formats/TimSeries.h"

#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "core/fileT.h"
#include "core/saturatingCast.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The binning after the word that contains "inned", from byte 100 of the log on; 1 x 1 when the
// log has none or the word is not followed by two numbers.
void readBinning(std::FILE* log, int* bx, int* by)
{
    *bx = *by = 1;
    if (std::fseek(log, 100, SEEK_SET) != 0)
        return;
    char word[256];
    while (std::fscanf(log, "%255s", word) == 1) {
        if (std::strstr(word, "inned")) {
            int x = 0, y = 0;
            if (std::fscanf(log, "%dx%d", &x, &y) == 2 && x >= 1 && y >= 1) {
                *bx = x;
                *by = y;
            }
            return;
        }
    }
}

// The whole milliseconds of a time written in seconds, as written: the nearest binary number of
// "1.001" times 1000 lies just below 1001, and truncating it would lose the millisecond. A few
// units in the last place are allowed for (far less than any time written to a few digits is
// short of its next millisecond).
uint32_t wholeMilliseconds(double seconds)
{
    const double ms = seconds * 1000.0;
    return saturatingTrunc<uint32_t>(ms + std::fabs(ms) * 1e-15);
}

}  // namespace

statusT readTimSeries(SeqImageOnDisk* image, PacketLocation* request)
{
    if (!image || !request)
        return kErrGeneral;
    fileT f(request->file);
    f.setupURL();
    const QString path = f.url.toLocalFile();
    if (!path.endsWith(QLatin1String(".tim")))
        return kErrGeneral;
    const QString base = path.left(path.size() - 4);
    std::FILE* tim = std::fopen(path.toLocal8Bit().constData(), "r");
    if (!tim)
        return kErrGeneral;
    std::FILE* log = std::fopen((base + QLatin1String(".log")).toLocal8Bit().constData(), "r");
    if (!log) {
        std::fclose(tim);
        return 0;
    }
    int bx = 1, by = 1;
    readBinning(log, &bx, &by);
    std::fclose(log);
    int n = 0, width = 0, height = 0;
    // The binned sides are held as int: a binning that takes them past the same plausible size as
    // the index's own counts is no image either.
    if (std::fscanf(tim, "%d %d %d", &n, &width, &height) != 3 || n < 2 || width < 1 || height < 1 ||
        width > 32767 || height > 32767 || int64_t(width) * bx > 32767 || int64_t(height) * by > 32767) {
        std::fclose(tim);
        return kErrGeneral;
    }
    // Frame k - 1 is in the file numbered k + 1 (hexadecimal); a missing file leaves its frame.
    // The folder is listed rather than each number tried, so that an index claiming far more
    // frames than there are files costs no time. The files bound the image: the series ends at
    // the last frame file there is, and at least one file must hold a whole frame, so that a
    // count or sides in a few bytes of index cannot ask for gigabytes.
    const int64_t bytes = int64_t(width) * height * 2;
    const QFileInfo baseInfo(base);
    const QString prefix = baseInfo.fileName() + QLatin1Char('.');
    struct FrameFile {
        int64_t frame;
        QString path;
    };
    std::vector<FrameFile> frameFiles;
    int64_t frames = 0;
    bool wholeFrame = false;
    for (const QFileInfo& info : baseInfo.dir().entryInfoList(QDir::Files | QDir::Hidden)) {
        const QString name = info.fileName();
        if (!name.startsWith(prefix))
            continue;
        const QString number = name.mid(prefix.size());
        bool ok = false;
        const int64_t k = number.toLongLong(&ok, 16);
        if (!ok || k < 2 || k > int64_t(n) || number != QString::number(k, 16))
            continue;
        frameFiles.push_back({k - 2, info.filePath()});
        frames = std::max(frames, k - 1);
        wholeFrame = wholeFrame || info.size() >= 6 + bytes;
    }
    if (!wholeFrame) {
        std::fclose(tim);
        return kErrFileIO;
    }
    // The file first: giving the image another file clears its loaded flag.
    image->setFile(request->file);
    image->setDtype(4, true);
    image->resetImageArea(rectT<int>(0, 0, width * bx, height * by), rectT<int>(0, 0, width * bx, height * by),
                          vec2<int>(bx, by));
    image->setChanN(1);
    image->setFrameCount(frames);
    image->zCount = 1;
    if (const statusT st = image->clearData(); st != 0) {
        std::fclose(tim);
        return st;
    }
    image->setDataLoaded(true);
    // Time stamps: one per acquired line, in ms; frames past the last line get 0.
    image->timeStamps.assign(size_t(frames), 0);
    int64_t k = 0;
    char line[1024];
    while (k < frames && std::fgets(line, sizeof line, tim)) {
        double t = 0;
        char word[256] = {};
        if (std::sscanf(line, "%lf %*d %255s", &t, word) == 2 && word[0] == 'A')
            image->timeStamps[size_t(k++)] = wholeMilliseconds(t);
    }
    std::fclose(tim);
    for (const FrameFile& file : frameFiles) {
        std::ifstream in(file.path.toLocal8Bit().constData(), std::ios::binary);
        if (!in)
            continue;
        in.seekg(6);
        auto* dst = static_cast<char*>(image->rawDataPtr(file.frame, 0, 0));
        if (dst)
            in.read(dst, bytes);
    }
    image->isElopFormatFile_ = false;
    image->formatCode = 5;
    image->computeFirstFrameDisplayRange();
    const statusT st = image->openWindow(1, QFileInfo(base).fileName(), nullptr, 1, -1, 0);
    if (st == 0)
        image->redrawView(nullptr);
    return st;
}
