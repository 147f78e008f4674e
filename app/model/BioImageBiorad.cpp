#include "app/model/BioImageBiorad.h"

#include "ephys/data/PacketLocation.h"
#include "core/forkIO.h"
#include "core/qvStatus.h"
#include "platform/files/commandPeriod.h"
#include "platform/files/fileManager.h"
#include "platform/files/macErrors.h"
#include "app/model/openerHooks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {
int16_t le16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

// Reads `count` bytes at the fork's position in pieces of at most 16 MiB, Command-period
// tested before each. A file that ends early answers with the file system's own end-of-file
// status, which tells the user the file does not hold the data its header promises; 260 only
// when fewer bytes come back without it.
statusT readPieces(FSIORefNum fork, uint8_t* at, int64_t count)
{
    while (count > 0) {
        if (commandPeriodDown())
            return kErrCancel;
        const int64_t piece = std::min<int64_t>(count, kForkReadPiece);
        uint64_t got = 0;
        if (const OSStatus err = FSReadFork(fork, fsAtMark, 0, uint64_t(piece), at, &got, true); err != noErr)
            return err;
        if (int64_t(got) < piece)
            return kErrFileIO;
        at += piece;
        count -= piece;
    }
    return 0;
}
} // namespace

BioRad::~BioRad() { close(); }

void BioRad::close()
{
    if (file.refnum) {
        FSCloseFork(file.refnum);
        file.refnum = 0;
    }
    state = 0;
}

QString BioRad::sideFilePath(const QString& dataPath)
{
    const QFileInfo info(dataPath);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    return info.dir().filePath(base + QStringLiteral(".lse.xml"));
}

int BioRad::channelsFromSideFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    QXmlStreamReader xml(&f);
    // Root element, then its first child "Image", then that one's first child "Pixels".
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("MicroscopyExperiment"))
        return 1;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("Image")) {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            if (xml.name() != QLatin1String("Pixels")) {
                xml.skipCurrentElement();
                continue;
            }
            bool ok = false;
            const int c = xml.attributes().value(QLatin1String("SizeC")).toInt(&ok);
            return (ok && c >= 1) ? c : 1;
        }
        return 1;
    }
    return 1;
}

statusT BioRad::open(const fileT& f)
{
    close();
    file.set(f);
    if (const statusT st = file.open(); st != 0)
        return st;
    const FSIORefNum fork = file.refnum;

    uint8_t h[kHeaderSize];
    statusT st = FSSetForkPosition(fork, fsFromStart, 0);
    if (st == 0)
        st = readPieces(fork, h, kHeaderSize);
    if (st == 0 && le16(h + 54) != kFileId)
        st = kErrGeneral;
    if (st != 0) {
        close();
        return st;
    }
    imageRect = rectT<int>(0, 0, le16(h + 0), le16(h + 2));
    imageCount = le16(h + 4);
    is8bit = le16(h + 14) != 0;
    file.setupURL();
    channels = channelsFromSideFile(sideFilePath(file.url.toLocalFile()));
    state = 1;
    return 0;
}

statusT BioRad::readImage(int64_t n, void* dest, uint32_t firstRow, uint32_t endRow)
{
    if (state != 1)
        return kErrGeneral;
    const int64_t b = is8bit ? 1 : 2;
    const int64_t W = width(), H = height();
    const int64_t pos = kHeaderSize + n * (b * W * H) + int64_t(firstRow) * W * b;
    if (const OSStatus err = FSSetForkPosition(file.refnum, fsFromStart, pos); err != noErr)
        return err;
    // Rows past the image's last row are not read: the destination holds one image only.
    const int64_t rows = (endRow ? std::min<int64_t>(endRow, H) : H) - int64_t(firstRow);
    const int64_t count = b * W * rows;
    if (count <= 0) {
        currentImage = n;
        return 0;
    }
    uint8_t* at = static_cast<uint8_t*>(dest) + int64_t(firstRow) * W * b;
    if (const statusT st = readPieces(file.refnum, at, count); st != 0)
        return st;
    if constexpr (std::endian::native == std::endian::big) {
        if (b == 2)
            for (int64_t i = 0; i < count; i += 2)
                std::swap(at[i], at[i + 1]);
    }
    currentImage = n;
    return 0;
}

BioImageBiorad::BioImageBiorad() = default;

BioImageBiorad::~BioImageBiorad() { reader.close(); }

statusT BioImageBiorad::openDataFile(PacketLocation* request, bool)
{
    if (opened) {
        reader.close();
        opened = false;
    }
    fileT f;
    if (request) {
        f.set(request->file);
    } else {
        QUrl chosen;
        if (const statusT st = openerChooseFile({}, &chosen); st != 0)
            return st;
        f.setURL(chosen);
    }
    setFile(f);
    formatCode = 1;
    if (const statusT st = reader.open(f); st != 0)
        return st;

    const int W = reader.width(), H = reader.height(), C = reader.channels;
    // A side file that names more channels than the file holds images leaves no time point to
    // show (the first show would fail with 256): refuse before a buffer is sized for them.
    if (C > 1 && C > reader.imageCount) {
        reader.close();
        return kErrGeneral;
    }
    // The header's width and height size the time point's buffer: a file too short to hold one
    // time point gives the status its first read would, the end of the file, before anything is
    // sized from them.
    int64_t forkSize = 0;
    const int64_t pointBytes = int64_t(reader.is8bit ? 1 : 2) * W * H * C;
    if (const OSStatus err = FSGetForkSize(reader.file.refnum, &forkSize); err != noErr) {
        reader.close();
        return err;
    }
    if (forkSize - BioRad::kHeaderSize < pointBytes) {
        reader.close();
        return eofErr;
    }
    windowRect.s = vec2<double>(W, double(H) * C);
    windowRect.changed();
    setDtype(reader.is8bit ? 1 : 2, false);
    resetImageArea(rectT<int>(0, 0, W, H), rectT<int>(0, 0, W, H), vec2<int>(1, 1));
    setChanN(C);
    setFrameCount(1);
    zCount = 1;
    const statusT cleared = clearData();
    if (cleared == 0)
        setDataLoaded(true);
    if (C == 2) {
        channelLut[0] = 8005;
        channelLut[1] = 8007;
        selectLut(8005, 0);
    } else if (C == 1) {
        selectLut(8000, 0);
    }
    if (cleared != 0)
        return cleared;
    loadExternalPrefFile(-1);   // its status is of no concern here
    opened = true;
    const statusT shown = showTimePoint(0, true);
    if (shown != 0)
        opened = false;
    return shown;
}

statusT BioImageBiorad::showTimePoint(int64_t t, bool show)
{
    if (!opened)
        return kErrGeneral;
    dropRenderedDisplay();
    if (t < 0 || t >= timePointCount())
        return kErrGeneral;
    const int C = reader.channels;
    for (int c = 0; c < C; ++c) {
        void* dst = channelData(0, c, 0, false);
        if (!dst)
            return kErrGeneral;
        if (const statusT st = reader.readImage(int64_t(C) * t + c, dst, 0, 0); st != 0)
            return st;
    }
    setDataLoaded(true);
    if (!show)
        return 0;
    statusT st = 0;
    if (!windowOpen)
        st = openWindow(1, file.fileName(), nullptr, 1, -1, 0);
    setNeedsRedisplay();
    return st;
}

statusT BioImageBiorad::stepTimePoint(bool forward, bool show)
{
    return showTimePoint(currentTimePoint() + (forward ? 1 : -1), show);
}

int64_t BioImageBiorad::currentTimePoint() const
{
    return reader.channels > 0 ? reader.currentImage / reader.channels : 0;
}

int64_t BioImageBiorad::timePointCount() const
{
    return reader.channels > 0 ? reader.imageCount / reader.channels : 0;
}
