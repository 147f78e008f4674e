#include "image/formats/BioImageTiff.h"
#include "core/byteOrder.h"
#include "core/checkedNumber.h"

#include "ephys/data/PacketLocation.h"
#include "core/saturatingCast.h"
#include "platform/dispatch/qvDispatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QDateTime>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

float leFloat(const uint8_t* p)
{
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Local midnight of 1 January 1970, in seconds since the epoch.
double localEpoch()
{
    std::tm tm{};
    tm.tm_year = 70;
    tm.tm_mday = 1;
    tm.tm_isdst = 0;
    return double(std::mktime(&tm));
}

void swapValues(void* p, size_t bytes, int width)
{
    auto* b = static_cast<uint8_t*>(p);
    for (size_t i = 0; i + size_t(width) <= bytes; i += size_t(width))
        std::reverse(b + i, b + i + width);
}

// Seconds since 1970 as a record time: before 1970 is 0, after 2106 the largest time.
uint32_t clampedSeconds(std::time_t t)
{
    return uint32_t(std::clamp<std::time_t>(t, 0, std::time_t(std::numeric_limits<uint32_t>::max())));
}

// Record time from a whole-second time and a fraction in milliseconds.
void setRecordTime(BioImage* img, double t, double subMs)
{
    const double when = t + subMs / 1000.0;
    // A date after 2106 (or a damaged one) stays at the end of the range instead of wrapping.
    img->recordTimeSec = saturatingTrunc<uint32_t>(std::floor(when));
    img->recordTimeFraction = saturatingTrunc<uint16_t>((when - std::floor(when)) * 65535.0);
}

const char* const kModeWords[] = {"",           " convRefl", " convTrans", " convOverl", " convFluor", " LSMrefl1",
                                  " LSMrefl2",  " LSMrefl3", " LSMtrans",  " obic",      " extern"};

// Whether frames of `total` bytes can come from a file of `fileSize` bytes. Of the strip
// compressions the reader decodes, LZW packs the most into a byte: its longest string (table
// entry 4095, 3,839 bytes after the 256 single bytes and the Clear and End codes) comes from one
// 12-bit code, 2,559.3 bytes a byte; PackBits gives 128 bytes from 2. A file that claims more
// than its bytes can decode into describes impossible sizes and is refused before the frames
// are allocated.
constexpr int64_t kTiffMaxExpansion = 2560;

bool plausibleFrameBytes(int64_t total, int64_t fileSize)
{
    return total >= 0 && fileSize > 0 && total / kTiffMaxExpansion <= fileSize;
}

// Whether the TIFF can hold the first page's plane of w x h pixels: an uncompressed plane lies
// in the file whole, a compressed one within the strip compression's packing.
bool frameFileHoldsPlane(const Tiff& tiff, int w, int h)
{
    const int64_t sampleBytes = std::max(1, (tiff.bitsPerSample[0] + 7) / 8);
    const int64_t plane = int64_t(w) * h * sampleBytes * std::max<int64_t>(1, tiff.samplesPerPixel);
    return tiff.compression == 1 ? plane <= tiff.sourceSize() : plausibleFrameBytes(plane, tiff.sourceSize());
}

} // namespace

namespace {

// The least and largest value of one plane of frame `frame`, channel `channel` (NaN skipped);
// false for a plane with no values.
bool planeValueRange(SeqImageOnDisk* image, int64_t frame, int64_t channel, double* lo, double* hi)
{
    const void* p = image->rawDataPtr(frame, channel, 0);
    const int64_t n = image->pixelsPerFrame();
    if (!p || n <= 0)
        return false;
    *lo = std::numeric_limits<double>::infinity();
    *hi = -*lo;
    auto scan = [&](auto* v) {
        for (int64_t i = 0; i < n; ++i) {
            const double x = double(v[i]);
            if (std::isnan(x))
                continue;
            *lo = std::min(*lo, x);
            *hi = std::max(*hi, x);
        }
    };
    switch (image->pixelType) {
    case 1: scan(static_cast<const uint8_t*>(p)); break;
    case 7: scan(static_cast<const int8_t*>(p)); break;
    case 3: scan(static_cast<const int16_t*>(p)); break;
    case 6: scan(static_cast<const float*>(p)); break;
    default: scan(static_cast<const uint16_t*>(p)); break;
    }
    return *lo <= *hi;
}

} // namespace

void setDisplayRangeFromFrame(SeqImageOnDisk* image, bool alsoColorTable, int64_t frame, int64_t channel)
{
    double lo = 0, hi = 0;
    if (planeValueRange(image, frame, channel, &lo, &hi)) {
        image->curDispRecord->dispMin = lo;
        image->curDispRecord->dispMax = hi;
        // The colour-table bar spans the same values, not the range the record had before.
        if (alsoColorTable) {
            image->curDispRecord->lutMin = lo;
            image->curDispRecord->lutMax = hi;
        }
    }
}

statusT numberedSeriesRange(const fileT& file, int64_t* first, int64_t* last, int* digits, QString* textPart)
{
    fileT f(file);
    f.setupURL();
    const QFileInfo info(f.url.toLocalFile());
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(.*?)(\\d+)$")).match(stem);
    if (!m.hasMatch() || m.captured(2).size() > 18)
        return kErrGeneral;
    const QString text = m.captured(1);
    const int width = int(m.captured(2).size());
    const int64_t number = m.captured(2).toLongLong();
    const QDir dir = info.dir();
    auto exists = [&](int64_t k) {
        if (k < 0)
            return false;
        const QString n = text + QStringLiteral("%1").arg(k, width, 10, QLatin1Char('0')) + ext;
        return QFileInfo(dir.filePath(n)).isFile();
    };
    int64_t lo = number, hi = number;
    while (exists(lo - 1))
        --lo;
    while (exists(hi + 1))
        ++hi;
    *first = lo;
    *last = hi;
    *digits = width;
    *textPart = text;
    return 0;
}

// ---- TiffImageDocument ---------------------------------------------------------------------

TiffImageDocument::TiffImageDocument() = default;
TiffImageDocument::~TiffImageDocument() = default;

int TiffImageDocument::pixelTypeOfTiff() const
{
    const int b = tiff.bitsPerSample[0];
    const bool isSigned = tiff.sampleFormat == 2;
    if (b == 8)
        return isSigned ? kPixelS8 : kPixelU8;
    if (b == 16)
        return isSigned ? kPixelS16 : kPixelU16;
    if (b == 24 && tiff.samplesPerPixel == 3)
        return isSigned ? kPixelS8 : kPixelU8;
    if (b == 32 && tiff.sampleFormat == 3)
        return kPixelFloat;
    return 0;
}

statusT TiffImageDocument::setPixelTypeFromTiff()
{
    const int type = pixelTypeOfTiff();
    if (type == 0)
        return errorMessage("Unsupported TIFF format: %d byts pixel data", tiff.bitsPerSample[0]);
    setDtype(type, false);
    return 0;
}

statusT TiffImageDocument::readHeader(double* frameInterval)
{
    const statusT st = setPixelTypeFromTiff();
    pixelSizeFromRecord_ = false;
    QString text = QStringLiteral("TIFF format");
    const QString make = QString::fromUtf8(tiff.make.c_str());
    const QString model = QString::fromUtf8(tiff.model.c_str());
    const QString software = QString::fromUtf8(tiff.software.c_str());
    if (!make.isEmpty() || !model.isEmpty() || !software.isEmpty()) {
        text += QStringLiteral(" (") + make;
        if (!model.isEmpty())
            text += (make.isEmpty() ? QString() : QStringLiteral(";")) + model;
        if (!software.isEmpty())
            text += (make.isEmpty() && model.isEmpty() ? QString() : QStringLiteral(";")) + software;
        text += QStringLiteral(")");
    }
    double sub = 0;
    const double t = tiff.dateTime(&sub);
    if (t != 0)
        setRecordTime(this, t, sub);
    if (frameInterval)
        *frameInterval = 0;
    for (const TiffTag& tag : tiff.otherTags) {
        if (tag.tag != 34412 || tag.count < 416 || tag.bytes.size() < 416)
            continue;
        const auto* v = reinterpret_cast<const uint8_t*>(tag.bytes.data());
        // Zeiss LSM files use this tag number for a block of another layout (it starts with
        // the magic number 0x0300494C or 0x0400494C); read as an acquisition record it would
        // give nonsense sizes, times and channel settings.
        const uint32_t magic = loadLe32(v);
        if (magic == 0x0300494Cu || magic == 0x0400494Cu)
            continue;
        const uint16_t flags = loadLe16(v + 4);
        const bool bit5 = (flags & 32) != 0;
        const int n = v[27];
        recordTimeSec = saturatingTrunc<uint32_t>(localEpoch() + double(loadLe32(v + 320)));
        recordTimeFraction = 0;
        pixelSizeUm = leFloat(v + (bit5 ? 36 : 32));
        pixelSizeFromRecord_ = pixelSizeUm > 0 && std::isfinite(pixelSizeUm);
        if (frameInterval && bit5)
            *frameInterval = leFloat(v + 40);
        text += QString::asprintf(" scantime %.2fsec", double(leFloat(v + 330)));
        for (int k = 0; k < n && 64 + 64 * k + 64 <= int(tag.bytes.size()); ++k) {
            const uint8_t* c = v + 64 + 64 * k;
            if (n >= 2)
                text += QString::asprintf(" chan[%d]:", k + 1);
            if (c[0] >= 1 && c[0] <= 10)
                text += QLatin1String(kModeWords[c[0]]);
            text += QString::asprintf(" pinhole=%d", c[1]);
            text += QString::asprintf(" emitFilt=%d", c[2]);
            text += QString::asprintf(" averageN=%d", loadLe16(c + 14));
            text += QString::asprintf(" contrast=%d", loadLe16(c + 16));
            text += QString::asprintf(" brightness=%d", loadLe16(c + 18));
            text += QString::asprintf(" zoom=%d", loadLe16(c + 32));
            text += QString::asprintf(" obj=%.0fX(NA%.2f)", double(leFloat(c + 48)), double(leFloat(c + 52)));
        }
    }
    formatNameText = text;
    return st;
}

statusT TiffImageDocument::readIFD(Tiff& t, int64_t n)
{
    if (n < 0)
        return kErrGeneral;
    if (n > t.highestIFD) {
        for (int64_t k = t.highestIFD + 1; k <= n; ++k)
            if (const statusT st = t.seekIFD(k); st != 0)
                return st;
        return 0;
    }
    return t.seekIFD(n);
}

statusT TiffImageDocument::decodeInto(Tiff& t, int64_t n, int64_t frame, int64_t z, int64_t firstChannel,
                                      int64_t channels)
{
    void* planes[3] = {nullptr, nullptr, nullptr};
    for (int64_t c = 0; c < 3 && c < channels; ++c)
        planes[c] = channelData(frame, firstChannel + c, z, false);
    if (!planes[0])
        return kErrGeneral;
    return t.readStrips(n, planes[0], planes[1], planes[2], planeBytes());
}

namespace {

// tifffile stores an array of three or four planes (a short time series, z-stack or set of
// channels) as one page of separate sample planes, and its description names what the planes
// are: they are then the frames, slices and channels it names, not the colours of one picture
// (a four-frame series otherwise opened as one frame of four channels, the last one empty).
// A colour picture's samples are named as such ("S"), which gives no layout here.
TiffPageLayout samplePlanesLayout(const Tiff& t)
{
    if (t.planarConfiguration != 2 || t.samplesPerPixel < 2)
        return {};
    const TiffTag* d = t.findOtherTag(270);
    if (!d || d->bytes.empty())
        return {};
    const TiffPageLayout l = tiffPageLayoutOfDescription(QByteArray(d->bytes.data(), qsizetype(d->bytes.size())));
    if (!l.known || l.pages() != int64_t(t.samplesPerPixel))
        return {};
    return l;
}

} // namespace

statusT TiffImageDocument::loadIFD(int64_t n, bool openWin, int display, int firstPlaneOnly)
{
    dropRenderedDisplay();
    if (const statusT st = readIFD(tiff, n); st != 0)
        return st;
    if (const statusT st = setPixelTypeFromTiff(); st != 0)
        return st;
    setChanN(tiff.samplesPerPixel);
    setFrameCount(1);
    const TiffPageLayout planesLayout = samplePlanesLayout(tiff);
    if (planesLayout.known)
        return loadSamplePlanes(n, planesLayout, openWin, display);
    const TiffTag* uic2 = tiff.findOtherTag(33629);
    int64_t planes = 1;
    int64_t recordsAt = 0;
    if (uic2) {
        planes = std::max<int64_t>(1, uic2->count);
        recordsAt = uic2->field;
    }
    const TiffInfo& info = tiff.ifds[size_t(n)];
    const int w = std::abs(int(info.width)), h = std::abs(int(info.height));
    const size_t elem = bytesPerPixel(pixelType);
    if (uic2) {
        // The planes lie one after another from the first strip: a count that claims more than
        // the file holds is refused before the frames are allocated.
        const int64_t needed = int64_t(firstPlaneOnly ? 1 : planes) * int64_t(w) * h * int64_t(elem);
        if (int64_t(info.firstStripOffset) + needed > tiff.sourceSize())
            return kErrFileIO;
        setFrameCount(planes);
    }
    if (!plausibleFrameBytes(int64_t(w) * h * int64_t(elem) * chanN, tiff.sourceSize()))
        return kErrGeneral;
    resetImageArea(rectT<int>(0, 0, w, h), rectT<int>(0, 0, w, h), vec2<int>(1, 1));
    if (const statusT st = clearData(); st != 0)
        return st;
    if (chanN < 3) {
        if (!uic2) {
            void* p0 = channelData(0, 0, 0, false);
            void* p1 = chanN == 2 ? channelData(0, 1, 0, false) : nullptr;
            if (!p0)
                return kErrGeneral;
            if (const statusT st = tiff.readStrips(n, p0, p1, nullptr, planeBytes()); st != 0)
                return st;
        } else {
            if (const statusT st = tiff.setPosition(info.firstStripOffset); st != 0)
                return st;
            const int64_t count = firstPlaneOnly ? 1 : frameCount;
            for (int64_t k = 0; k < count; ++k) {
                void* dst = channelData(k, 0, 0, false);
                if (!dst)
                    return kErrGeneral;
                if (const statusT st = tiff.readBytes(int64_t(planeBytes()), dst); st != 0)
                    return st;
                if (!tiff.littleEndian && elem > 1)
                    swapValues(dst, planeBytes(), int(elem));
            }
            std::vector<uint8_t> rec(size_t(frameCount) * 24);
            if (recordsAt > 0 && tiff.setPosition(recordsAt) == 0 && tiff.readBytes(int64_t(rec.size()), rec.data()) == 0) {
                auto field = [&](int64_t k, int i) {
                    uint32_t v;
                    std::memcpy(&v, rec.data() + k * 24 + i * 4, 4);
                    return tiff.swap32(v);
                };
                // Julian day number and milliseconds since midnight, as local wall-clock time.
                const int64_t days = int64_t(field(0, 2)) - 2440588;
                const std::time_t dayStart = std::time_t(days * 86400);
                std::tm civil{};
                gmtime_r(&dayStart, &civil);
                const uint32_t ms = field(0, 3);
                civil.tm_hour = int(ms / 3600000);
                civil.tm_min = int(ms / 60000 % 60);
                civil.tm_sec = int(ms / 1000 % 60);
                // The wall clock of the day, summer time or not: taken as standard time, a plane
                // recorded in summer would show an hour late.
                civil.tm_isdst = -1;
                const std::time_t when = std::mktime(&civil);
                if (when != std::time_t(-1)) {
                    recordTimeSec = clampedSeconds(when);
                    recordTimeFraction = 0;
                }
                timeStamps.assign(size_t(frameCount), 0);
                // A plane dated before the first is kept at its start, not wrapped to 49 days.
                for (int64_t k = 1; k < frameCount; ++k)
                    timeStamps[size_t(k)] = saturatingTrunc<uint32_t>(
                        double(int64_t(field(k, 3)) - int64_t(field(0, 3))
                               + (int64_t(field(k, 2)) - int64_t(field(0, 2))) * 86400000));
            }
        }
        if (display) {
            // Float data (heights, ratios) show their own values, as integers do: a type's full
            // range means nothing for them.
            setDisplayRangeFromFrame(this, true, 0, 0);
            loadColorMap();
        }
    } else {
        if (const statusT st = decodeInto(tiff, n, 0, 0, 0, 3); st != 0)
            return st;
    }
    setDataLoaded(true);
    if (openWin) {
        const statusT st = openWindow(1, file.fileName(), nullptr, 1, -1, 0);
        if (st == 0)
            setNeedsRedisplay();
        return st;
    }
    return 0;
}

statusT TiffImageDocument::loadColorMap()
{
    if (tiff.colorMapOffset < 1)
        return kErrNotSupported;
    std::vector<uint16_t> map(768);
    statusT st = tiff.setPosition(tiff.colorMapOffset);
    if (st == 0)
        st = tiff.readBytes(1536, map.data());
    if (st != 0)
        return st;
    ImageOwnColorTable lut;
    lut.name = QStringLiteral("tiff lut");
    lut.index = -1;
    for (int k = 0; k < 256; ++k) {
        lut.red[size_t(k)] = tiff.swap16(map[size_t(k)]);
        lut.green[size_t(k)] = tiff.swap16(map[256 + size_t(k)]);
        lut.blue[size_t(k)] = tiff.swap16(map[512 + size_t(k)]);
    }
    ownColorTables.assign(1, lut);
    keepOwnColorTable(lut.name, lut.index, lut.red.data(), lut.green.data(), lut.blue.data());
    selectLut(-1, 0);
    return 0;
}

statusT TiffImageDocument::beginOpen(const fileT& f)
{
    setFile(f);
    if (const statusT st = tiff.openFile(f); st != 0)
        return st;
    if (const statusT st = readHeader(nullptr); st != 0)
        return st;
    fileT named(f);
    named.setupURL();
    setDataID(named.nameWOext().toUtf8().constData(), true);
    if (tiff.samplesPerPixel < 3) {
        selectLut(8000, 0);
    } else {
        setChanN(tiff.samplesPerPixel);
        setDispMode(8);
        channelLut[0] = 8007;
        channelLut[1] = 8005;
        channelLut[2] = 8008;
        selectLut(8007, 0);
    }
    return 0;
}

void TiffImageDocument::storeWindowSize()
{
    rectT<int> r = subRects.empty() ? fullRect : subRects.front();
    const int w = std::abs(r.s.x) / std::max(1, subRects.empty() ? binning.x : 1);
    const int h = std::abs(r.s.y) / std::max(1, subRects.empty() ? binning.y : 1);
    windowRect.s = vec2<double>(w, h);
}

statusT TiffImageDocument::loadParameterFile(const fileT* paramFile)
{
    if (paramFile) {
        explicitParamFile.set(*paramFile);
        hasExplicitParamFile = true;
    }
    const statusT st = loadExternalPrefFile(-1);
    if (paramFile)
        hasExplicitParamFile = false;
    return st;
}

statusT TiffImageDocument::showDocument(bool show)
{
    if (!show)
        return 0;
    statusT st = 0;
    if (!windowOpen)
        st = openWindow(1, file.fileName(), nullptr, 1, -1, 0);
    if (st == 0)
        setNeedsRedisplay();
    return st;
}

statusT TiffImageDocument::open(PacketLocation* request, const fileT* paramFile, bool show, int probe)
{
    if (!request)
        return kErrGeneral;
    if (const statusT st = beginOpen(request->file); st != 0)
        return st;
    const statusT st = loadIFD(0, false, 1, probe);
    // A single image is calibrated as a stack of its kind is (the first page's tags).
    if (st == 0)
        takePixelSizeOfPage();
    storeWindowSize();
    if (chanN >= 3)
        setDispMode(8);
    loadParameterFile(paramFile);
    if (probe)
        selectFrame(0, false);
    // A document that failed to load is deleted by the opener: no window is shown for it.
    if (st != 0)
        return st;
    return showDocument(show);
}

// ---- BioImageTiff --------------------------------------------------------------------------

BioImageTiff::BioImageTiff() { formatCode = 2; }
BioImageTiff::~BioImageTiff() { tiff.close(); }

int64_t BioImageTiff::frameCountOfPages()
{
    if (!tiff.isOpen)
        return 0;
    while (tiff.seekIFD(tiff.highestIFD + 1) == 0) {
    }
    return tiff.highestIFD + 1;
}

int64_t BioImageTiff::currentPage() { return tiff.currentIFD; }

statusT BioImageTiff::goToPage(int64_t page, bool flag) { return loadIFD(page, flag, 1, 0); }

statusT BioImageTiff::stepPage(bool forward) { return loadIFD(currentPage() + (forward ? 1 : -1), false, 1, 0); }

// ---- BioImageTiffMultiFrame ----------------------------------------------------------------

BioImageTiffMultiFrame::BioImageTiffMultiFrame() { formatCode = 14; }
BioImageTiffMultiFrame::~BioImageTiffMultiFrame() { stopFrameLoad(); }

std::function<void(int64_t frame)>& BioImageTiffMultiFrame::frameReadHook()
{
    static std::function<void(int64_t)> hook;
    return hook;
}

void BioImageTiffMultiFrame::stopFrameLoad()
{
    if (!loader_.joinable())
        return;
    stopLoad_ = true;
    loader_.join();
    stopLoad_ = false;
}

statusT BioImageTiffMultiFrame::clearData()
{
    stopFrameLoad();
    return TiffImageDocument::clearData();
}

namespace {

// Whether the current IFD of `t` (page n) is read by plain reads alone: uncompressed strips
// that all lie inside the file and hold the whole image, so that reading it later can fail only
// as the file system fails. `bytes` is the image's size in the file.
bool pageReadsPlainly(const Tiff& t, int64_t n, int64_t bytes)
{
    if (t.compression != 1 || t.isTiled || n < 0 || n >= int64_t(t.ifds.size()) || bytes <= 0)
        return false;
    const int64_t size = t.sourceSize();
    if (t.stripOffsets.empty())
        return t.ifds[size_t(n)].firstStripOffset > 0 && int64_t(t.ifds[size_t(n)].firstStripOffset) + bytes <= size;
    if (t.stripByteCounts.size() != t.stripOffsets.size())
        return false;
    int64_t total = 0;
    for (size_t k = 0; k < t.stripOffsets.size(); ++k) {
        const int64_t at = t.stripOffsets[k], count = t.stripByteCounts[k];
        if (at <= 0 || count <= 0 || count > size || at > size - count)
            return false;
        total += count;
    }
    return total >= bytes;
}

} // namespace

namespace {

// The display range of channel c's raw record from the values of frame 0 (NaN skipped).
void setChannelRangeFromFirstFrame(SeqImageOnDisk* image, int64_t c)
{
    if (c < 0 || c >= 5)
        return;
    double lo = 0, hi = 0;
    if (planeValueRange(image, 0, c, &lo, &hi)) {
        image->dispLut[c].dispMin = lo;
        image->dispLut[c].dispMax = hi;
    }
}

} // namespace

statusT TiffImageDocument::loadSamplePlanes(int64_t n, const TiffPageLayout& layout, bool openWin, int display)
{
    setChanN(layout.channels);
    setFrameCount(layout.frames);
    zCount = layout.slices;
    const TiffInfo& info = tiff.ifds[size_t(n)];
    const int w = std::abs(int(info.width)), h = std::abs(int(info.height));
    if (!plausibleFrameBytes(int64_t(w) * h * int64_t(bytesPerPixel(pixelType)) * layout.pages(), tiff.sourceSize()))
        return kErrGeneral;
    resetImageArea(rectT<int>(0, 0, w, h), rectT<int>(0, 0, w, h), vec2<int>(1, 1));
    if (const statusT st = clearData(); st != 0)
        return st;
    std::vector<void*> planes(size_t(layout.pages()), nullptr);
    for (int64_t t = 0; t < layout.frames; ++t)
        for (int64_t z = 0; z < layout.slices; ++z)
            for (int64_t c = 0; c < layout.channels; ++c) {
                void* p = channelData(t, c, z, false);
                if (!p)
                    return kErrGeneral;
                planes[size_t(layout.pageOf(t, z, c))] = p;
            }
    if (const statusT st = tiff.readSamplePlanes(n, planes.data(), int(planes.size()), planeBytes()); st != 0)
        return st;
    if (display) {
        setDisplayRangeFromFrame(this, true, 0, 0);
        for (int64_t c = 1; c < chanN; ++c)
            setChannelRangeFromFirstFrame(this, c);
        loadColorMap();
    }
    setDataLoaded(true);
    if (openWin) {
        const statusT st = openWindow(1, file.fileName(), nullptr, 1, -1, 0);
        if (st == 0)
            setNeedsRedisplay();
        return st;
    }
    return 0;
}

TiffPageLayout TiffImageDocument::pageLayoutOfFirstPage()
{
    if (tiff.seekIFD(0) != 0)
        return {};
    const TiffTag* d = tiff.findOtherTag(270);
    if (!d || d->bytes.empty())
        return {};
    return tiffPageLayoutOfDescription(QByteArray(d->bytes.data(), qsizetype(d->bytes.size())));
}

void TiffImageDocument::takePixelSizeOfPage()
{
    // The scanner's own record knows the pixel size; a resolution tag beside it is mostly the
    // 72 dots per inch that writers put in every file.
    if (pixelSizeFromRecord_)
        return;
    const TiffTag* d = tiff.findOtherTag(270);
    const QByteArray description = d ? QByteArray(d->bytes.data(), qsizetype(d->bytes.size())) : QByteArray();
    const double um = tiffPixelSizeUm(tiff.xResolution, tiff.resolutionUnit, description);
    if (um > 0 && um <= double(std::numeric_limits<float>::max()))
        pixelSizeUm = float(um);
}

statusT BioImageTiffMultiFrame::openFrames(const fileT& f, const fileT* paramFile, bool show,
                                           const double* frameIntervalSec, const double* zInterval,
                                           const QUrl* secondFile)
{
    // The frames of an earlier open are about to be replaced.
    stopFrameLoad();
    if (const statusT st = beginOpen(f); st != 0)
        return st;
    const bool timeLapse = frameIntervalSec != nullptr;
    const bool zStack = zInterval != nullptr;
    // The pages of the file: every IFD except reduced-resolution copies (NewSubfileType bit 0),
    // such as the thumbnail that follows every image of a Zeiss LSM file; frames of another
    // size could not share the sequence's frame layout.
    // What the checks of a time lapse or z-stack need of each page, taken on the same walk, so
    // the headers of a file of thousands of pages are read once before its window opens.
    struct PageFacts {
        double time = 0, subSecond = 0;
        int samples = 0;
        int64_t bytes = 0;
        bool plain = false;
        int ownTimes = 0;
    };
    std::vector<PageFacts> facts;
    auto imagePages = [](Tiff& t, std::vector<PageFacts>* factsOut) {
        std::vector<int64_t> all, full;
        for (int64_t k = 0; t.seekIFD(k) == 0; ++k) {
            if (factsOut) {
                PageFacts p;
                p.time = t.dateTime(&p.subSecond);
                p.samples = t.samplesPerPixel;
                const TiffInfo& info = t.ifds[size_t(k)];
                p.bytes = int64_t(std::abs(int(info.width))) * std::abs(int(info.height)) * t.bytesPerPixel();
                p.plain = pageReadsPlainly(t, k, p.bytes);
                p.ownTimes = t.ownTimes;
                factsOut->push_back(p);
            }
            all.push_back(k);
            const TiffTag* kind = t.findOtherTag(254);
            if (!kind || (kind->value & 1) == 0)
                full.push_back(k);
        }
        return full.empty() ? all : full;
    };
    const std::vector<int64_t> pages = imagePages(tiff, &facts);
    if (pages.empty())
        return kErrGeneral;
    const TiffPageLayout described = pageLayoutOfFirstPage();
    const bool hasSecond = secondFile && !secondFile->isEmpty();
    // A description that places the pages in channels, or in frames and slices, is the only
    // way to read them; the user's choice of time lapse or z-stack orders the pages of a file
    // that has one dimension.
    // (One sample a pixel: ImageJ keeps colour pictures out of its channels.)
    const bool byLayout = described.isHyperstack() && described.pages() == int64_t(pages.size()) && !hasSecond
                          && tiff.samplesPerPixel == 1;
    int64_t frames = 1;
    if (byLayout) {
        frames = described.frames;
        zCount = described.slices;
        zIntervalUm = zStack && *zInterval > 0 ? *zInterval : described.zSpacingUm;
    } else {
        if (timeLapse)
            frames = int64_t(pages.size());
        if (zStack) {
            zCount = std::max<int64_t>(int64_t(pages.size()) - 1, 0) + 1;
            zIntervalUm = *zInterval > 0 ? *zInterval : described.zSpacingUm;
        } else {
            zCount = 1;
        }
    }
    // The spacing the user confirmed (or the file gave) is the image's own: its sections, depth
    // and information text read it there.
    if (zCount >= 2 && zIntervalUm > 0 && std::isfinite(zIntervalUm))
        stored.zIntervalUm = float(zIntervalUm);
    // The first frame's page follows no other: a time it lacks is not the one the last page of
    // the walk above left behind (later frames would come before it, at negative times).
    tiff.dateTimeText.clear();
    tiff.exifDateTime.clear();
    tiff.exifSubSecTime.clear();
    if (const statusT st = readIFD(tiff, pages[0]); st != 0)
        return st;
    if (const statusT st = setPixelTypeFromTiff(); st != 0)
        return st;
    takePixelSizeOfPage();

    BioImageTiffMultiFrame extra;
    int64_t e = 0;
    if (hasSecond) {
        extra.setFile(fileT(*secondFile));
        if (extra.tiff.openFile(fileT(*secondFile)) == 0 && extra.readHeader(nullptr) == 0)
            e = extra.tiff.samplesPerPixel;
    }
    const std::vector<int64_t> extraPages = e > 0 ? imagePages(extra.tiff, nullptr) : std::vector<int64_t>();
    const int64_t own = byLayout ? described.channels : int64_t(tiff.samplesPerPixel);
    const int w = std::abs(int(tiff.ifds[size_t(pages[0])].width)), h = std::abs(int(tiff.ifds[size_t(pages[0])].height));
    setChanN(own + e);
    setFrameCount(frames);
    if (!plausibleFrameBytes(int64_t(w) * h * int64_t(bytesPerPixel(pixelType)) * own * frames * zCount,
                             tiff.sourceSize()))
        return kErrGeneral;
    resetImageArea(rectT<int>(0, 0, w, h), rectT<int>(0, 0, w, h), vec2<int>(1, 1));
    if (const statusT st = clearData(); st != 0)
        return st;
    double s0 = 0;
    const double t0 = tiff.dateTime(&s0);
    double interval = timeLapse ? *frameIntervalSec : 0;
    if (!(interval > 0) && (timeLapse || byLayout))
        interval = described.frameIntervalSec;
    // Frames without recorded times or an interval get none: the image's lapse interval (one
    // time unit at least) then keeps them apart.
    const bool stamped = frames > 1 && (t0 != 0 || interval > 0);
    timeStamps.clear();
    if (stamped)
        timeStamps.assign(size_t(frames), 0);
    // The time of a frame from its first page's time stamp, that page's own (the page just
    // read) or the one taken when the pages were counted.
    auto stampOf = [&](int64_t frame, double ti, double si) {
        if (!stamped)
            return;
        const double ms = t0 != 0 ? si + (ti - t0) * 1000.0 - s0 : interval * double(frame) * 1000.0;
        // A page dated before the first frame's is kept at its start, not wrapped to 49 days.
        timeStamps[size_t(frame)] = saturatingTrunc<uint32_t>(ms);
    };
    auto stamp = [&](int64_t frame) {
        double si = 0;
        const double ti = stamped ? tiff.dateTime(&si) : 0;
        stampOf(frame, ti, si);
    };
    // Every page must have the size of the first: the frames share one buffer layout.
    auto sameSize = [&](int64_t n) {
        return std::abs(int(tiff.ifds[size_t(n)].width)) == w && std::abs(int(tiff.ifds[size_t(n)].height)) == h;
    };
    const int64_t count = byLayout ? 0 : timeLapse ? frames : zCount;
    bool background = false;
    if (byLayout) {
        for (int64_t t = 0; t < frames; ++t)
            for (int64_t z = 0; z < zCount; ++z)
                for (int64_t c = 0; c < own; ++c) {
                    const int64_t n = pages[size_t(described.pageOf(t, z, c))];
                    if (const statusT st = readIFD(tiff, n); st != 0)
                        return st;
                    if (!sameSize(n))
                        return errorMessage("Image format does not match among image files.");
                    if (const statusT st = decodeInto(tiff, n, t, z, c, 1); st != 0)
                        return st;
                    if (z == 0 && c == 0)
                        stamp(t);
                }
    } else {
        // Every page's size and time stamp first; a time lapse whose pages all read plainly then
        // needs only its first frame before the window opens.
        const int64_t pageBytes = int64_t(w) * h * tiff.bytesPerPixel();
        background = timeLapse && count > 1 && e == 0 && !tiff.hasMemorySource() && frameCount == count;
        // A page without one of the times takes it from the page read before it: the pages are
        // read again, in the order of the frames, for a file where only some pages hold it.
        const bool factsHold = std::all_of(facts.begin(), facts.end(), [&](const PageFacts& p) {
            return p.ownTimes == facts.front().ownTimes;
        });
        for (int64_t i = 0; i < count; ++i) {
            const int64_t n = pages[size_t(i)];
            if (!factsHold) {
                if (const statusT st = readIFD(tiff, n); st != 0)
                    return st;
            }
            if (!sameSize(n))
                return errorMessage("Image format does not match among image files.");
            if (!factsHold) {
                if (timeLapse)
                    stamp(i);
                background = background && tiff.samplesPerPixel == own &&
                             int64_t(w) * h * tiff.bytesPerPixel() == pageBytes && pageReadsPlainly(tiff, n, pageBytes);
                continue;
            }
            const PageFacts& p = facts[size_t(n)];
            if (timeLapse)
                stampOf(i, p.time, p.subSecond);
            background = background && p.samples == own && p.bytes == pageBytes && p.plain;
        }
        const int64_t readNow = background ? 1 : count;
        for (int64_t i = 0; i < readNow; ++i) {
            const int64_t n = pages[size_t(i)];
            const int64_t en = size_t(i) < extraPages.size() ? extraPages[size_t(i)] : -1;
            const bool extraRead = en >= 0 && readIFD(extra.tiff, en) == 0;
            const int64_t frame = timeLapse ? i : 0;
            const int64_t z = timeLapse ? 0 : i;
            if (const statusT st = decodeInto(tiff, n, frame, z, 0, own); st != 0)
                return st;
            if (extraRead && std::abs(int(extra.tiff.ifds[size_t(en)].width)) == w
                && std::abs(int(extra.tiff.ifds[size_t(en)].height)) == h)
                decodeInto(extra.tiff, en, frame, z, own, std::min<int64_t>(e, 3));
        }
    }
    if (background) {
        // The loader reads from a reader of its own into the frames as they are laid out now:
        // clearData, the only way to replace them, stops it first.
        frameArrival.set(1);
        loading_ = true;
        loadStatus_ = 0;
        const size_t plane = planeBytes();
        const int64_t planesPerFrame = zCount * chanN;
        uint8_t* base = data.data();
        const int64_t held = int64_t(data.count());
        // Five steps below the opening thread, whatever it runs at: a program started niced
        // must not have its loader raised above it.
        errno = 0;
        const int openerNice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
        const int loaderNice = std::min((errno == 0 ? openerNice : 0) + 5, 19);
        loader_ = std::thread([this, f, pages, count, own, plane, planesPerFrame, base, held, loaderNice] {
            // The window being made and the frames the user looks at come first: on a core it
            // shares, the loader takes the time they leave.
            setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), loaderNice);
            Tiff reader;
            statusT st = reader.openFile(f);
            int64_t i = 1;
            for (; i < count && st == 0 && !stopLoad_.load(); ++i) {
                if (const auto& hook = frameReadHook())
                    hook(i);
                const int64_t n = pages[size_t(i)];
                void* planes[3] = {nullptr, nullptr, nullptr};
                for (int64_t c = 0; c < 3 && c < own; ++c) {
                    const int64_t at = (i * planesPerFrame + c) * int64_t(plane);
                    planes[c] = at + int64_t(plane) <= held ? base + at : nullptr;
                }
                st = planes[0] ? readIFD(reader, n) : kErrGeneral;
                if (st == 0)
                    st = reader.readStrips(n, planes[0], planes[1], planes[2], plane);
                if (st == 0)
                    frameArrival.set(i + 1);
            }
            reader.close();
            if (st == 0 && i < count)
                st = kErrCancel;
            loadStatus_ = st;
            loading_ = false;
            // Frames that could not be read answer with what they have (zeros).
            frameArrival.set(std::numeric_limits<int64_t>::max());
            if (st == kErrCancel)
                return;
            // Time courses and plots made while the frames came in are made again.
            dispatch_async(dispatch_get_main_queue(), [this, alive = lifeToken()] {
                if (alive.expired())
                    return;
                timeCoursesStale = true;
                sendToChildWindows(kFrameDataChangedMessage);
            });
        });
    }
    loadColorMap();
    setDataLoaded(true);
    setDisplayRangeFromFrame(this, true, 0, 0);
    // The further channels of a hyperstack show their own values from the start too.
    if (byLayout)
        for (int64_t c = 1; c < own; ++c)
            setChannelRangeFromFirstFrame(this, c);
    // RGB is where three channels start; a display mode kept in the image's settings comes after.
    if (chanN == 3)
        setDispMode(8);
    loadParameterFile(paramFile);
    storeWindowSize();
    return showDocument(show);
}

// ---- BioImageTiffMultifile -----------------------------------------------------------------

BioImageTiffMultifile::BioImageTiffMultifile() { formatCode = 10; }
BioImageTiffMultifile::~BioImageTiffMultifile() = default;

QUrl BioImageTiffMultifile::conditionFileFor(const fileT& file)
{
    fileT f(file);
    f.setupURL();
    const QFileInfo info(f.url.toLocalFile());
    // The reference names a file of the series: the condition file lies beside it.
    const QDir dir = info.isDir() ? QDir(info.absoluteFilePath()) : info.dir();
    for (const QFileInfo& e : dir.entryInfoList(QDir::Files, QDir::Name))
        if (e.fileName().endsWith(QStringLiteral("-condition.txt")) && QFile(e.absoluteFilePath()).open(QIODevice::ReadOnly))
            return QUrl::fromLocalFile(e.absoluteFilePath());
    return {};
}

statusT BioImageTiffMultifile::readConditionFile(const fileT& file, const fileT* paramFile, bool show)
{
    const QUrl url = conditionFileFor(file);
    if (url.isEmpty())
        return kErrGeneral;
    QFile f(url.toLocalFile());
    if (!f.open(QIODevice::ReadOnly))
        return kErrGeneral;
    const QStringList words = QString::fromUtf8(f.readAll()).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    f.close();
    QString text;
    int pixel = 0, step = 0;
    double pixelNumber = 0, stepNumber = 0;
    // A word that is no number leaves the number as it was: a size named again without one
    // keeps the one given before.
    auto number = [](const QString& w, double* v) { std::sscanf(w.toUtf8().constData(), "%lf", v); };
    for (const QString& w : words) {
        text += w + QLatin1Char(' ');
        if (pixel == 2) {
            number(w, &pixelNumber);
            pixel = 0;
        } else if (step < 2) {
            if (w.compare(QLatin1String("step"), Qt::CaseInsensitive) == 0)
                step = 1;
            else if (w.compare(QLatin1String("pixel"), Qt::CaseInsensitive) == 0)
                pixel = 1;
            else if (w.compare(QLatin1String("size"), Qt::CaseInsensitive) == 0) {
                if (pixel == 1)
                    pixel = 2;
                else {
                    if (step == 1)
                        step = 2;
                    pixel = 0;
                }
            }
        } else {
            number(w, &stepNumber);
            step = 0;
        }
    }
    descriptionText = text;
    return openNumberedSeries(file, false, false, paramFile, show, -1, pixelNumber / 1000.0, stepNumber);
}

statusT BioImageTiffMultifile::openNumberedSeries(const fileT& file, bool timeLapse, bool split, const fileT* paramFile,
                                                  bool show, double frameIntervalSec, double pixelSize, double zInterval)
{
    int64_t first = 0, last = 0;
    int digits = 0;
    QString text;
    if (const statusT st = numberedSeriesRange(file, &first, &last, &digits, &text); st != 0)
        return st;
    fileT f(file);
    f.setupURL();
    const QFileInfo info(f.url.toLocalFile());
    const QString ext = info.fileName().contains(QLatin1Char('.'))
                            ? info.fileName().mid(info.fileName().lastIndexOf(QLatin1Char('.')))
                            : QString();
    auto nameOf = [&](int64_t k) { return text + QStringLiteral("%1").arg(k, digits, 10, QLatin1Char('0')) + ext; };
    fileT current(QUrl::fromLocalFile(info.dir().filePath(nameOf(first))));
    setFile(current);
    setDataID(QFileInfo(nameOf(first)).completeBaseName().toUtf8().constData(), true);

    if (const statusT st = tiff.openFile(current); st != 0)
        return st;
    if (tiff.highestIFD == 0)
        tiff.seekIFD(1);
    tiff.seekIFD(0);
    double recorded = 0;
    if (const statusT st = readHeader(&recorded); st != 0)
        return st;
    const int w = std::abs(int(tiff.ifds[0].width)), h = std::abs(int(tiff.ifds[0].height));
    const int32_t firstBits = tiff.bitsPerSample[0], firstSamples = tiff.samplesPerPixel;
    int frameHeight = h;
    if (split) {
        if (h % 2)
            return errorMessage("Though 'split 2' option is checked, vertical pixel number is not even.");
        setChanN(2);
        frameHeight = h / 2;
    } else {
        setChanN(tiff.samplesPerPixel);
    }
    resetImageArea(rectT<int>(0, 0, w, frameHeight), rectT<int>(0, 0, w, frameHeight), vec2<int>(1, 1));
    if (timeLapse) {
        setFrameCount(last - first + 1);
        while (tiff.seekIFD(tiff.highestIFD + 1) == 0) {
        }
        zCount = std::max<int64_t>(tiff.highestIFD, 0) + 1;
    } else {
        setFrameCount(1);
        zCount = std::max<int64_t>(last - first, 0) + 1;
    }
    if (const statusT st = clearData(); st != 0)
        return st;
    const statusT paramStatus = loadParameterFile(paramFile);
    if (tiff.seekIFD(0) != 0)
        return kErrGeneral;
    double s0 = 0;
    const double t0 = tiff.dateTime(&s0);
    if (timeLapse)
        timeStamps.assign(size_t(frameCount), 0);
    // With the split each image fills two channel planes, which follow each other in the
    // frame buffer.
    const size_t capacity = split ? planeBytes() * 2 : planeBytes();
    auto decode = [&](int64_t n, int64_t frame, int64_t z) -> statusT {
        void* p0 = channelData(frame, 0, z, false);
        void* p1 = !split && chanN >= 2 ? channelData(frame, 1, z, false) : nullptr;
        void* p2 = !split && chanN >= 3 ? channelData(frame, 2, z, false) : nullptr;
        if (!p0)
            return kErrGeneral;
        return tiff.readStrips(n, p0, p1, p2, capacity);
    };
    for (int64_t k = first; k <= last; ++k) {
        const int64_t i = k - first;
        if (timeLapse) {
            if (const statusT st = readIFD(tiff, 0); st != 0)
                return st;
            if (const statusT st = decode(0, i, 0); st != 0)
                return st;
            if (t0 > 0) {
                double sk = 0;
                const double tk = tiff.dateTime(&sk);
                // A file dated before the first is kept at the start, not wrapped to 49 days.
                timeStamps[size_t(i)] = saturatingTrunc<uint32_t>(sk + (tk - t0) * 1000.0 - s0);
            }
            for (int64_t z = 1; z < zCount; ++z) {
                if (const statusT st = readIFD(tiff, z); st != 0)
                    return st;
                if (std::abs(int(tiff.ifds[size_t(z)].width)) != w || std::abs(int(tiff.ifds[size_t(z)].height)) != h)
                    return errorMessage("Image format does not match among image files.");
                if (const statusT st = decode(z, i, z); st != 0)
                    return st;
            }
        } else {
            if (const statusT st = readIFD(tiff, 0); st != 0)
                return st;
            if (const statusT st = decode(0, 0, i); st != 0)
                return st;
        }
        tiff.close();
        if (k == last)
            break;
        current = fileT(QUrl::fromLocalFile(info.dir().filePath(nameOf(k + 1))));
        if (const statusT st = tiff.openFile(current); st != 0)
            return st;
        if (std::abs(int(tiff.ifds[0].width)) != w || std::abs(int(tiff.ifds[0].height)) != h)
            return errorMessage("Image format does not match among image files.");
        // Every file must decode into the same pixel type and channels as the first.
        if (tiff.bitsPerSample[0] != firstBits || tiff.samplesPerPixel != firstSamples)
            return errorMessage("Image format does not match among image files.");
    }
    if (timeLapse) {
        if (t0 == 0 || recorded > 0) {
            const double interval = recorded > 0 ? recorded : frameIntervalSec;
            for (int64_t k = 0; k < frameCount; ++k)
                timeStamps[size_t(k)] = uint32_t(saturatingTrunc<int64_t>(double(k) * interval * 1000.0));
            // Files with neither recorded times nor an interval keep no time stamps: the lapse
            // interval (one time unit at least) keeps the frames apart.
            if (!(interval > 0))
                timeStamps.clear();
        }
    } else {
        zIntervalUm = zInterval;
        // The image's own spacing and calibration, which its sections, depth, information text
        // and scale bar read. None given (0, or the opener's -1) leaves the image as its
        // parameter file set it, uncalibrated when it has none.
        if (zInterval > 0 && std::isfinite(zInterval))
            stored.zIntervalUm = float(zInterval);
        if (pixelSize > 0 && std::isfinite(pixelSize))
            pixelSizeUm = float(pixelSize);
    }
    setDataLoaded(true);
    if (!text.isEmpty())
        setDataID(text.toUtf8().constData(), true);
    else
        setDataID(info.dir().dirName().toUtf8().constData(), true);
    if (paramStatus != 0)
        setDisplayRangeFromFrame(this, true, 0, 0);
    if (show) {
        const statusT st = openWindow(1, dataIDString(), nullptr, 1, -1, 0);
        if (st == 0)
            setNeedsRedisplay();
        return st;
    }
    return 0;
}

// ---- OlympusFluoviewTiff -------------------------------------------------------------------

OlympusFluoviewTiff::OlympusFluoviewTiff()
{
    formatCode = 4;
    isElopFormatFile_ = false;
}

OlympusFluoviewTiff::~OlympusFluoviewTiff()
{
    extraChannelReaders.clear();
    tiff.close();
}

statusT OlympusFluoviewTiff::openTiffURL(Tiff& t, const QUrl& url) { return t.openFile(fileT(url)); }

bool OlympusFluoviewTiff::isFluoviewTiff(const QUrl& url)
{
    if (url.isEmpty())
        return false;
    Tiff t;
    if (t.openFile(fileT(url)) != 0)
        return false;
    return t.bitsPerSample[0] == 16 && t.findOtherTag(34361) != nullptr;
}

void OlympusFluoviewTiff::readHeader(double* frameInterval, double* xResolution, double* yResolution)
{
    ownChannelCount = 1;
    zIntervalUm = -1.0;
    stored.zIntervalUm = -1.0f;
    luts.clear();
    mapFound = {false, false};
    for (const TiffTag& tag : tiff.otherTags) {
        if (tag.tag == 270) {
            infoText.clear();
            std::string textAll(tag.bytes.begin(), tag.bytes.end());
            if (tag.bytes.empty())
                textAll.clear();
            textAll = std::string(textAll.c_str());
            // Lines end at CR LF; a line keeps its CR.
            std::vector<std::string> lines;
            size_t at = 0;
            while (at < textAll.size()) {
                const size_t e = textAll.find("\r\n", at);
                if (e == std::string::npos) {
                    lines.push_back(textAll.substr(at));
                    break;
                }
                lines.push_back(textAll.substr(at, e + 1 - at));
                at = e + 2;
            }
            auto has = [](const std::string& l, const char* s) { return l.find(s) != std::string::npos; };
            auto begins = [](const std::string& l, const char* s) { return l.rfind(s, 0) == 0; };
            auto nonEmpty = [](const std::string& l) { return !l.empty() && l != "\r"; };
            std::vector<ImageOwnColorTable> found;
            for (size_t i = 0; i < lines.size(); ++i) {
                const std::string& l = lines[i];
                if (has(l, "[Intensity Mapping]")) {
                    for (++i; i < lines.size(); ++i) {
                        if (begins(lines[i], "Map Ch")) {
                            int k, lo, hi;
                            if (checkedScan(lines[i].c_str(), "Map Ch%d: Range=%d to %d", {{&k, 0, 1}, {&lo, INT_MIN, INT_MAX}, {&hi, INT_MIN, INT_MAX}}) == 3) {
                                mapRange[size_t(k)] = {lo, hi};
                                mapFound[size_t(k)] = true;
                            }
                            continue;
                        }
                        if (has(lines[i], "End]"))
                            break;
                    }
                } else if (has(l, "[Acquisition Parameters]")) {
                    std::tm tm{};
                    // Date and Time are the microscope's wall clock: summer time is found from the
                    // date, or a summer recording would show an hour late.
                    tm.tm_isdst = -1;
                    for (++i; i < lines.size() && !has(lines[i], "End]"); ++i) {
                        int a, b, c;
                        if (begins(lines[i], "Date=")) {
                            if (checkedScan(lines[i].c_str(), "Date=%d-%d-%d", {{&a, 1, 12}, {&b, 1, 31}, {&c, 1, 9999}}) == 3) {
                                tm.tm_mon = a - 1;
                                tm.tm_mday = b;
                                tm.tm_year = c - 1900;
                            }
                        } else if (begins(lines[i], "Time=")) {
                            if (checkedScan(lines[i].c_str(), "Time=%d:%d:%d", {{&a, 0, 24}, {&b, 0, 59}, {&c, 0, 61}}) == 3) {
                                tm.tm_hour = a;
                                tm.tm_min = b;
                                tm.tm_sec = c;
                            }
                        } else if (nonEmpty(lines[i])) {
                            infoText += lines[i];
                        }
                    }
                    const std::time_t t = std::mktime(&tm);
                    recordTimeSec = t == std::time_t(-1) ? 0 : clampedSeconds(t);
                    recordTimeFraction = 0;
                } else if (has(l, "[Version Info]")) {
                    for (++i; i < lines.size() && !has(lines[i], "End]"); ++i)
                        if (nonEmpty(lines[i]))
                            infoText += lines[i];
                } else if (has(l, "[Description]")) {
                    comment.clear();
                    for (++i; i < lines.size() && !has(lines[i], "[Description End]"); ++i)
                        comment += lines[i].substr(0, 127 - std::min<size_t>(comment.size(), 127));
                    // The image's own comment, which the information text shows and the
                    // parameter file keeps.
                    setComment(comment.c_str());
                } else if (has(l, "[LUT Ch")) {
                    int ch = -1;
                    const size_t p = l.find("[LUT Ch");
                    if (checkedScan(l.c_str() + p, "[LUT Ch%d]", {{&ch, 0, 1}}) != 1)
                        continue;
                    ImageOwnColorTable lut;
                    for (++i; i < lines.size() && !has(lines[i], "End]"); ++i) {
                        int k, r, g, b;
                        if (checkedScan(lines[i].c_str(), "RGB %d=%d\t%d\t%d", {{&k, 0, 255}, {&r, 0, 255}, {&g, 0, 255}, {&b, 0, 255}}) == 4) {
                            lut.red[size_t(k)] = uint16_t(r * 256);
                            lut.green[size_t(k)] = uint16_t(g * 256);
                            lut.blue[size_t(k)] = uint16_t(b * 256);
                        }
                    }
                    lut.name = QStringLiteral("olympus_%1").arg(ch + 1);
                    lut.index = int16_t(-1 - ch);
                    found.push_back(std::move(lut));
                }
            }
            if (!found.empty())
                luts = std::move(found);
        } else if (tag.tag == 34361) {
            const auto* v = reinterpret_cast<const uint8_t*>(tag.bytes.data());
            for (int r = 0; r < 10; ++r) {
                const size_t base = 284 + size_t(r) * 100;
                if (base + 36 > tag.bytes.size())
                    break;
                uint32_t size;
                std::memcpy(&size, v + base + 16, 4);
                size = tiff.swap32(size);
                uint64_t raw;
                std::memcpy(&raw, v + base + 28, 8);
                if (!tiff.littleEndian)
                    raw = __builtin_bswap64(raw);
                double res;
                std::memcpy(&res, &raw, 8);
                switch (std::toupper(v[base])) {
                case 'C': ownChannelCount = size < 2 ? 1 : size; break;
                case 'T': if (frameInterval) *frameInterval = res * 1000.0; break;
                case 'X': if (xResolution) *xResolution = res; break;
                case 'Y': if (yResolution) *yResolution = res; break;
                case 'Z':
                    zCount = size < 2 ? 1 : size;
                    zIntervalUm = float(res);
                    // The image's spacing, which its 3-D view, sections and depth read; a
                    // spacing of 0 or none readable leaves the stack without one.
                    if (res > 0 && std::isfinite(res))
                        stored.zIntervalUm = float(res);
                    break;
                default: break;
                }
            }
        }
    }
}

statusT OlympusFluoviewTiff::open(PacketLocation* request, const fileT* paramFile, bool show, int)
{
    if (!request)
        return kErrGeneral;
    setFile(request->file);
    fileT named(request->file);
    named.setupURL();
    setDataID(named.nameWOext().toUtf8().constData(), true);
    infoText.clear();
    extraChannelReaders.clear();
    // A parameter file the user opened in the image's place is the one both passes read,
    // wherever it lies and whatever it is called; afterwards the image's own is used again.
    struct ExplicitParamFile {
        OlympusFluoviewTiff& image;
        ExplicitParamFile(OlympusFluoviewTiff& im, const fileT* f) : image(im)
        {
            if (f) {
                image.explicitParamFile.set(*f);
                image.hasExplicitParamFile = true;
            }
        }
        ~ExplicitParamFile() { image.hasExplicitParamFile = false; }
        ExplicitParamFile(const ExplicitParamFile&) = delete;
        ExplicitParamFile& operator=(const ExplicitParamFile&) = delete;
    } explicitParams(*this, paramFile);
    // Further channels: chosen now (Option key down), else the names kept for the image.
    std::vector<QUrl> chosen;
    const auto& chooser = extraChannelChooser();
    if (chooser && chooser(named.url, &chosen) == 0) {
        if (const statusT st = addExtraChannelFiles(chosen); st != 0)
            return st;
    } else {
        // The further channels kept in the image's parameter file, opened beside the file.
        loadExternalPrefFile(int(kChannelFilesEntry));
        restoreExtraChannels(pendingExtraChannelNames);
    }

    if (const statusT st = tiff.openFile(request->file); st != 0)
        return st;
    double frameInterval = -1.0, xRes = 0.0, yRes = 0.0;
    readHeader(&frameInterval, &xRes, &yRes);
    const int w = std::abs(int(tiff.ifds[0].width)), h = std::abs(int(tiff.ifds[0].height));
    while (tiff.seekIFD(tiff.highestIFD + 1) == 0) {
    }
    const int64_t N = tiff.highestIFD + 1;
    // Dimension records that claim more planes than the file has IFDs would size the frames
    // for planes that do not exist: the counts are kept within the IFDs.
    ownChannelCount = std::clamp<int64_t>(ownChannelCount, 1, N);
    zCount = std::clamp<int64_t>(zCount, 1, std::max<int64_t>(N / ownChannelCount, 1));
    // The pages are uncompressed 16-bit planes: one plane needs about as many bytes as the file.
    if (int64_t(w) * h * 2 / 4096 > tiff.sourceSize() / 4096 + 1)
        return kErrGeneral;
    const int64_t Z = std::max<int64_t>(zCount, 1);
    const int64_t F = std::max<int64_t>((N / std::max<int64_t>(ownChannelCount, 1)) / Z, 1);
    onDisk = SeqImageOnDisk::keepOnDiskOption;
    readOnDiskForShortMemory = false;
    if (const statusT st = setupNewImage(vec2<int>(1, 1), kPixel12Bit, w, h,
                                         ownChannelCount + int64_t(extraChannelReaders.size()), F, Z, nullptr, nullptr, 0);
        st != 0)
        return st;
    // A recording split over files: channel 1 takes the first table of the first further file.
    if (ownChannelCount == 1 && !extraChannelReaders.empty() && !extraChannelReaders[0]->luts.empty()) {
        std::vector<ImageOwnColorTable> tables;
        if (!luts.empty())
            tables.push_back(luts[0]);
        ImageOwnColorTable second = extraChannelReaders[0]->luts[0];
        second.index = -2;
        second.name = QStringLiteral("olympus_(2)");
        tables.push_back(std::move(second));
        luts = std::move(tables);
    }
    // The file's tables are the image's own: channel 0 shows "olympus_1" (-1), channel 1 the
    // second table (-2).
    for (const ImageOwnColorTable& t : luts)
        keepOwnColorTable(t.name, t.index, t.red.data(), t.green.data(), t.blue.data());
    auto hasTable = [this](int index) {
        return std::any_of(luts.begin(), luts.end(), [index](const ImageOwnColorTable& t) { return t.index == index; });
    };
    if (chanN >= 2 && hasTable(-2))
        dispLut[1].lutID = -2;
    if (!luts.empty())
        selectLut(-1, 0);
    // The intensity mapping the microscope recorded spans the colour-table bars of channels 0, 1.
    for (size_t k = 0; k < 2 && int64_t(k) < chanN; ++k)
        if (mapFound[k]) {
            dispLut[k].lutMin = mapRange[k].first;
            dispLut[k].lutMax = mapRange[k].second;
        }
    {
        std::lock_guard<std::mutex> lock(frameLock);
        planeLoaded.assign(size_t(F * Z), false);
    }
    const statusT paramStatus = loadExternalPrefFile(-1);
    hasExplicitParamFile = false;
    if (xRes > 0 && xRes == yRes) {
        pixelSizeUm = float(xRes);
        if (paramStatus != 0) {
            const float x = float(w) * pixelSizeUm / 10.0f;
            const float p = std::floor(std::pow(10.0f, std::floor(std::log10(x))));
            scaleLength = p > 0 ? std::floor(x / p) * p : 0.0f;
        }
    }
    if (Z >= 2 && zIntervalUm > 0) {
        char line[64];
        std::snprintf(line, sizeof line, "Z slice=%f um\n", zIntervalUm);
        infoText += line;
    }
    if (frameInterval > 0) {
        setUseLapseInterval(true);
        setLapseInterval(int64_t(frameInterval));
        timeStamps.assign(size_t(F), 0);
        for (int64_t k = 0; k < F; ++k)
            timeStamps[size_t(k)] = uint32_t(saturatingTrunc<int32_t>(double(k) * frameInterval));
    } else {
        // No interval recorded: no time stamps, so that the lapse interval (one time unit at
        // least) keeps the frames apart.
        timeStamps.clear();
    }
    if (paramStatus != 0) {
        setDisplayRangesFromFirstFrame();
        windowRect.s = vec2<double>(w, h);
    }
    if (!show)
        return 0;
    const statusT st = openWindow(1, file.fileName(), nullptr, 1, -1, 0);
    if (st != 0)
        return st;
    setNeedsRedisplay();
    return 0;
}

void OlympusFluoviewTiff::setDisplayRangesFromFirstFrame()
{
    // Channel 0: its values in frame 0 are both its colour-table bar and its display range.
    const vec2<double> first = frameMinMax(0, 0, 0, false);
    curDispRecord->lutMin = first.x;
    curDispRecord->lutMax = first.y;
    vec2<double> range = first;
    setDispRange(range);
    // Every further channel shows its own values in frame 0, its colour-table bar widened to them.
    for (int64_t k = 1; k < std::min<int64_t>(chanN, 5); ++k) {
        DispLutRecord& r = dispLut[k];
        const vec2<double> mm = frameMinMax(0, int(k), 0, false);
        r.dispMin = mm.x;
        r.dispMax = mm.y;
        normaliseDispRange(r);
    }
}

statusT OlympusFluoviewTiff::readPlane(void* dest, int64_t c, int64_t t, int64_t z)
{
    Tiff* reader = nullptr;
    int64_t n = 0;
    const int64_t F = frameCount, Z = std::max<int64_t>(zCount, 1);
    if (c >= 0 && c < ownChannelCount) {
        reader = &tiff;
        n = (F * c + t) * Z + z;
    } else if (c >= 0 && c < chanN && size_t(c - ownChannelCount) < extraChannelReaders.size()) {
        reader = &extraChannelReaders[size_t(c - ownChannelCount)]->tiff;
        n = Z * t + z;
    } else {
        return kErrGeneral;
    }
    if (n > reader->highestIFD || reader->ifds.empty())
        return kErrBeep;
    const int64_t bytes = int64_t(planeBytes());
    if (const statusT st = reader->setPosition(reader->ifds[size_t(n)].firstStripOffset); st != 0)
        return st;
    const statusT st = reader->readBytes(bytes, dest);
    if (!reader->littleEndian)
        swapValues(dest, size_t(bytes), 2);
    return st;
}

bool OlympusFluoviewTiff::ensurePlane(int64_t frame, int64_t z)
{
    const size_t flag = size_t(z * frameCount + frame);
    if (flag >= planeLoaded.size() || planeLoaded[flag])
        return true;
    for (int64_t k = 0; k < chanN; ++k) {
        void* dst = SeqImageOnDisk::rawDataPtr(frame, k, z);
        if (!dst || readPlane(dst, k, frame, z) != 0)
            return false;
    }
    planeLoaded[flag] = true;
    return true;
}

statusT OlympusFluoviewTiff::clearData()
{
    statusT st = kErrNoMemory;
    if (!onDisk) {
        st = BioImageExternalFormat::clearData();
        if (st != kErrNoMemory)
            return st;
        // The frames do not fit in memory: they stay in the file and come in one at a time.
        onDisk = true;
        readOnDiskForShortMemory = true;
    }
    const int64_t held = std::min<int64_t>(frameCount, 2);
    int64_t bytes = 0;
    if (__builtin_mul_overflow(int64_t(planeBytes()), chanN, &bytes) || __builtin_mul_overflow(bytes, zCount, &bytes) ||
        __builtin_mul_overflow(bytes, held, &bytes))
        return kErrNoMemory;
    data.resize(0, false);
    if (bytes > 0 && data.resize(bytes, true) != 0)
        return kErrNoMemory;
    currentFrame = 0;
    onDemandSlot.reset();
    return 0;
}

void* OlympusFluoviewTiff::onDiskPlane(int64_t frame, int64_t channel, int64_t z)
{
    if (frame < 0 || frame >= frameCount || channel < 0 || channel >= chanN || z < 0 || z >= zCount)
        return nullptr;
    auto* slot = static_cast<uint8_t*>(SeqImageOnDisk::rawDataPtr(1, 0, 0));
    if (!slot)
        return nullptr;
    const int64_t plane = int64_t(planeBytes());
    // The slot's lock keeps two threads asking for different frames from filling it with planes
    // of both; a frame whose planes did not all read is not marked as held.
    onDemandSlot.fetch(frame, [&] {
        // The TIFF sources are shared with the reads of frame 0.
        std::lock_guard<std::mutex> lock(frameLock);
        bool whole = true;
        for (int64_t zz = 0; zz < zCount && whole; ++zz)
            for (int64_t c = 0; c < chanN && whole; ++c)
                whole = readPlane(slot + (zz * chanN + c) * plane, c, frame, zz) == 0;
        return whole;
    });
    return slot + (z * chanN + channel) * plane;
}

std::function<statusT(const QUrl& file, std::vector<QUrl>* chosen)>& OlympusFluoviewTiff::extraChannelChooser()
{
    static std::function<statusT(const QUrl&, std::vector<QUrl>*)> chooser;
    return chooser;
}

void OlympusFluoviewTiff::appendExtraChannelReader(const QUrl& url)
{
    auto reader = std::make_unique<OlympusFluoviewTiff>();
    if (openTiffURL(reader->tiff, url) == 0) {
        double interval = -1.0, x = 0.0, y = 0.0;
        reader->readHeader(&interval, &x, &y);
        while (reader->tiff.seekIFD(reader->tiff.highestIFD + 1) == 0) {
        }
    }
    extraChannelReaders.push_back(std::move(reader));
}

statusT OlympusFluoviewTiff::addExtraChannelFiles(const std::vector<QUrl>& files)
{
    fileT own(file);
    own.setupURL();
    const QString folder = QFileInfo(own.url.toLocalFile()).absolutePath();
    for (const QUrl& url : files) {
        if (QFileInfo(url.toLocalFile()).absolutePath() != folder) {
            alertCritical(QString(), 0, "Files for additional channel should be located in the same folder as the original file.");
            return kErrGeneral;
        }
        appendExtraChannelReader(url);
    }
    return 0;
}

std::vector<QString> OlympusFluoviewTiff::extraChannelFileNames() const
{
    std::vector<QString> names;
    for (const auto& reader : extraChannelReaders) {
        fileT f(reader->tiff.file);
        f.setupURL();
        names.push_back(f.url.fileName());
    }
    return names;
}

void OlympusFluoviewTiff::restoreExtraChannels(const std::vector<QString>& names)
{
    fileT own(file);
    own.setupURL();
    const QDir folder = QFileInfo(own.url.toLocalFile()).absoluteDir();
    // Further channels lie in the folder of the image's file: a kept name reaches no further.
    for (const QString& name : names) {
        const QString leaf = QFileInfo(name).fileName();
        appendExtraChannelReader(QUrl::fromLocalFile(leaf.isEmpty() ? folder.absolutePath() : folder.filePath(leaf)));
    }
}

void* OlympusFluoviewTiff::rawDataPtr(int64_t frame, int64_t channel, int64_t z)
{
    if (onDisk && frame != 0)
        return onDiskPlane(frame, channel, z);
    void* p = SeqImageOnDisk::rawDataPtr(frame, channel, z);
    if (p) {
        std::lock_guard<std::mutex> lock(frameLock);
        ensurePlane(frame, z);
    }
    return p;
}

// ---- Prairie and FV1000 --------------------------------------------------------------------

BioImagePrairieView::BioImagePrairieView() { formatCode = 12; }
BioImagePrairieView::~BioImagePrairieView() = default;

namespace {

struct PrairieFrame {
    bool hasFile = false;
    QString fileName;
    double absoluteTime = 0;
    std::vector<std::pair<QString, QString>> keys;   // of the PVStateShard children, in order
};

struct PrairieSequence {
    QString type;
    std::vector<PrairieFrame> frames;
};

// The sequences of a PVScan document; false when it does not parse or has another root.
bool readPrairieXml(QIODevice* in, std::vector<PrairieSequence>* out)
{
    QXmlStreamReader xml(in);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("PVScan"))
        return false;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("Sequence")) {
            xml.skipCurrentElement();
            continue;
        }
        PrairieSequence seq;
        seq.type = xml.attributes().value(QLatin1String("type")).toString();
        while (xml.readNextStartElement()) {
            if (xml.name() != QLatin1String("Frame")) {
                xml.skipCurrentElement();
                continue;
            }
            PrairieFrame fr;
            fr.absoluteTime = xml.attributes().value(QLatin1String("absoluteTime")).toDouble();
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("File")) {
                    if (!fr.hasFile && xml.attributes().hasAttribute(QLatin1String("filename"))) {
                        fr.hasFile = true;
                        fr.fileName = xml.attributes().value(QLatin1String("filename")).toString();
                    }
                    xml.skipCurrentElement();
                } else if (xml.name() == QLatin1String("PVStateShard")) {
                    while (xml.readNextStartElement()) {
                        if (xml.name() == QLatin1String("Key"))
                            fr.keys.emplace_back(xml.attributes().value(QLatin1String("key")).toString(),
                                                 xml.attributes().value(QLatin1String("value")).toString());
                        xml.skipCurrentElement();
                    }
                } else {
                    xml.skipCurrentElement();
                }
            }
            seq.frames.push_back(std::move(fr));
        }
        out->push_back(std::move(seq));
    }
    return !xml.hasError();
}

} // namespace

statusT BioImagePrairieView::openPrairie(const fileT& xmlFile, bool show)
{
    fileT named(xmlFile);
    if (!named.isFnameEnd(".xml", true))
        return kErrNotSupported;
    setFile(named);
    named.setupURL();
    const QFileInfo info(named.url.toLocalFile());
    const statusT paramStatus = loadExternalPrefFile(-1);

    QFile f(info.absoluteFilePath());
    std::vector<PrairieSequence> seqs;
    if (!f.open(QIODevice::ReadOnly) || !readPrairieXml(&f, &seqs) || seqs.empty())
        return kErrGeneral;
    f.close();

    QString description;
    data.resize(0, false);
    int64_t t = 0;
    double zFirst = 0, zLast = 0;
    int64_t L = 1;
    int64_t zSlices = 1;
    int64_t frames = int64_t(seqs.size());
    bool lineScan = false;
    bool placed = false;
    statusT status = 0;
    const QString type = seqs[0].type;
    if (type == QLatin1String("Linescan")) {
        lineScan = true;
        L = std::max<int64_t>(1, int64_t(seqs[0].frames.size()));
        f0mode = 2;
        // The image's own ratio settings make it a line scan (the reader's field alone left the
        // scan drawn and averaged as frames).
        ratio.f0mode = 2;
    } else if (type == QLatin1String("TSeries Timed Element")) {
        frames = int64_t(seqs[0].frames.size());
    } else if (type == QLatin1String("TSeries")) {
        zSlices = std::max<int64_t>(1, int64_t(seqs[0].frames.size()));
    }
    const bool timePerSequence = lineScan || zSlices >= 2;
    // Where the time index advances after every frame (a z-series, single frames, timed
    // elements), every frame of every sequence is a frame of the image: counted by sequences
    // or by the first sequence alone, the frames past that count would have no place and be lost.
    if (!timePerSequence) {
        int64_t all = 0;
        for (const PrairieSequence& sequence : seqs)
            all += int64_t(sequence.frames.size());
        frames = std::max<int64_t>(frames, all);
    }

    for (size_t s = 0; s < seqs.size() && status == 0; ++s) {
        int64_t z = 0;
        for (size_t j = 0; j < seqs[s].frames.size(); ++j) {
            const PrairieFrame& fr = seqs[s].frames[j];
            statusT frameStatus = 0;
            if (fr.hasFile) {
                // Only a plain name in the scan's folder: a name that climbs out of it is no frame file.
                const QString name = QFileInfo(fr.fileName).fileName();
                if (name != fr.fileName || name.isEmpty()) {
                    frameStatus = kErrGeneral;
                } else {
                    fileT frameFile(QUrl::fromLocalFile(info.dir().filePath(name)));
                    frameStatus = tiff.openFile(frameFile);
                }
                if (frameStatus == 0 && !placed && data.count() == 0) {
                    frameStatus = readHeader(nullptr);
                    const int w = frameStatus == 0 ? std::abs(int(tiff.ifds[0].width)) : 0;
                    const int h = frameStatus == 0 ? std::abs(int(tiff.ifds[0].height)) : 0;
                    // The first frame file sizes every frame: a header claiming a plane the file
                    // cannot hold is damaged, not a reason to reserve memory for its claim.
                    if (frameStatus == 0 && !frameFileHoldsPlane(tiff, w, h))
                        frameStatus = kErrGeneral;
                    if (frameStatus == 0) {
                        setChanN(1);
                        resetImageArea(rectT<int>(0, 0, w, int(h * L)), rectT<int>(0, 0, w, int(h * L)), vec2<int>(1, 1));
                        // Every row of a line scan's frame is one line: the count the line times
                        // and the line averaging go by.
                        if (lineScan)
                            stored.linescanLineN = uint32_t(h * L);
                        setFrameCount(frames);
                        zCount = std::max<int64_t>(zSlices, 1);
                        frameStatus = clearData();
                    }
                }
                // A line scan's frame holds the first sequence's count of lines: a later
                // sequence's further lines have no place in it, as a frame past the count has none.
                const bool inFrame = !lineScan || int64_t(j) < L;
                if (frameStatus == 0 && t < frameCount && z < zCount && inFrame) {
                    auto* dst = static_cast<uint8_t*>(channelData(t, 0, z, false));
                    const size_t frameBytes = planeBytes();
                    const size_t block = frameBytes / size_t(L);
                    if (dst) {
                        const size_t offset = lineScan ? j * block : 0;
                        // A frame file of another size than the first is read only as far as its
                        // place in the frame reaches.
                        frameStatus = tiff.readStrips(0, dst + offset, nullptr, nullptr,
                                                      lineScan ? block : frameBytes);
                        if (frameStatus == 0)
                            placed = true;
                    }
                    if (z == 0) {
                        timeStamps.resize(size_t(frameCount), 0);
                        timeStamps[size_t(t)] = uint32_t(saturatingTrunc<int64_t>(fr.absoluteTime * 1000.0));
                    }
                }
                tiff.close();
            }
            if (frameStatus != 0) {
                status = frameStatus;
                break;
            }
            if (t == 0 && (z == 0 || z == zSlices - 1)) {
                for (const auto& [k, v] : fr.keys) {
                    if (z == 0) {
                        if (k == QLatin1String("positionCurrent_ZAxis"))
                            zFirst = v.toDouble();
                        else if (k == QLatin1String("micronsPerPixel_XAxis"))
                            pixelSizeUm = v.toFloat();
                        else if (k == QLatin1String("framePeriod"))
                            frameIntervalTicks = int64_t(v.toDouble() * 1000.0 * double(L) / timeUnitMs);
                        else {
                            static const char* const names[][2] = {{"pmtGain_0", "pmtGain0"},
                                                                   {"pmtGain_1", "pmtGain1"},
                                                                   {"pmtOffset_0", "pmtOffset0"},
                                                                   {"pmtOffset_1", "pmtOffset1"},
                                                                   {"laserPower_0", "lasetPower1"}};
                            for (const auto& n : names)
                                if (k == QLatin1String(n[0]))
                                    description += (description.isEmpty() ? QString() : QStringLiteral(", "))
                                                   + QLatin1String(n[1]) + QLatin1Char('(') + v + QLatin1Char(')');
                        }
                    }
                    if (z != 0 && z == zSlices - 1 && k == QLatin1String("positionCurrent_ZAxis"))
                        zLast = v.toDouble();
                }
            }
            if (zSlices >= 2)
                ++z;
            else if (!timePerSequence)
                ++t;
        }
        if (status == 0 && timePerSequence)
            ++t;
    }
    descriptionText = description;
    if (status != 0)
        return status;
    if (!placed)
        return 0;
    if (zSlices >= 2 && (zFirst != 0 || zLast != 0)) {
        zIntervalUm = std::abs(zLast - zFirst) / double(zSlices - 1);
        // The image's own z spacing, which its 3-D views, depth measures and parameter file read.
        if (zIntervalUm > 0 && std::isfinite(zIntervalUm))
            stored.zIntervalUm = float(zIntervalUm);
    }
    if (frameIntervalTicks > 0) {
        // The scanner's frame period is the image's frame interval: offered as its lapse interval
        // (the frames keep their recorded times) and kept as the recorded interval. A line scan
        // scans without pause, so a frame lasts its interval and each line its share of it.
        const int32_t ticks = int32_t(std::min<int64_t>(frameIntervalTicks, INT32_MAX));
        lapseInterval = ticks;
        stored.intervalUnit = ticks;
        if (lineScan)
            stored.durationUnit = ticks;
    }
    setDataID(info.completeBaseName().toUtf8().constData(), true);
    setDataLoaded(true);
    if (paramStatus != 0)
        setDisplayRangeFromFrame(this, true, currentFrame, 0);
    if (!show)
        return 0;
    if (openWindow(1, dataIDString(), nullptr, 1, -1, 0) == 0)
        setNeedsRedisplay();
    return 0;
}

OlympusFV1000file::OlympusFV1000file()
{
    formatCode = 13;
    isElopFormatFile_ = false;
}
OlympusFV1000file::~OlympusFV1000file() = default;

namespace {

// UTF-16 text (byte-order mark, else little-endian); false when it cannot be read.
bool readUtf16(const QString& path, QString* out, QByteArray* raw = nullptr)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    if (raw)
        *raw = bytes;
    QStringDecoder dec(QStringConverter::Utf16LE, QStringConverter::Flag::ConvertInitialBom);
    if (bytes.startsWith("\xfe\xff"))
        dec = QStringDecoder(QStringConverter::Utf16BE, QStringConverter::Flag::ConvertInitialBom);
    *out = dec.decode(bytes);
    if (out->startsWith(QChar(0xfeff)))
        out->remove(0, 1);
    return true;
}

QStringList linesOf(const QString& text) { return text.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts); }

} // namespace

void OlympusFV1000file::EachFile::set(const QString& filePath)
{
    *this = EachFile();
    const QByteArray name = QFileInfo(filePath).fileName().toUtf8();
    const int n = int(name.size());
    if (n >= 9 && name[n - 9] == '-' && name[n - 8] == 'R')
        r = int(clampedInteger(name.constData() + n - 7, 0, std::numeric_limits<int>::max()));
    int us = -1;
    if (n >= 5 && name[n - 5] == '_')
        us = n - 5;
    else
        for (int i = n - 6; i >= 0; --i)
            if (name[i] == '_') {
                us = i;
                break;
            }
    if (us < 0)
        return;
    for (int at = us + 1; at < n; at += 4) {
        const char letter = name[at];
        int value = 0;
        if (checkedScan(name.constData() + at + 1, "%d", {{&value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}}) != 1)
            break;
        switch (letter) {
        case 'C': c = value; break;
        case 'Z': z = value; break;
        case 'L': l = value; break;
        case 'T': t = value; break;
        default: break;
        }
    }
    if (c > 0 || z > 0 || l > 0 || t > 0)
        path = filePath;
}

void OlympusFV1000file::readOifHeader(const QString& text)
{
    QString description;
    QChar axis;
    double start = 0, end = 0;
    long size = 0, interval = 0;
    QString unit;
    auto apply = [&] {
        if (axis == QLatin1Char('T')) {
            if (interval > 0 && unit == QLatin1String("ms"))
                setLapseInterval(interval);
        } else if (axis == QLatin1Char('Z')) {
            if (unit == QLatin1String("nm") && interval > 0) {
                zIntervalUm = double(interval) / 1000.0;
                // The slice distance of the image, which its information text, the side panel
                // and the 3-D analyses take.
                stored.zIntervalUm = float(zIntervalUm);
            }
        } else if (axis == QLatin1Char('X')) {
            if (size >= 1 && unit == QLatin1String("um"))
                pixelSizeUm = float(std::abs(end - start) / double(size));
        }
        axis = QChar();
        start = end = 0;
        size = interval = 0;
        unit.clear();
    };
    static const char* const descriptionKeys[] = {"Integration", "Transmissivity", "LaserWavelength", "ScanDirection",
                                                  "ScanMode", "SequentialMode", "ZoomValue", "AnalogPMT", "BF ",
                                                  "CH Name", "Confocal=", "CountingPMT", "Emission", "Excitation",
                                                  "LightType="};
    for (const QString& line : linesOf(text)) {
        const QByteArray l = line.toUtf8();
        const char* p = l.constData();
        auto begins = [&](const char* key) { return l.startsWith(key); };
        if (begins("ImageCaptureDate=") || begins("ImageCaputreDate=")) {
            std::tm tm{};
            checkedScan(p + 17, "'%d-%d-%d %d:%d:%d'",
                        {{&tm.tm_year, 0, 9999}, {&tm.tm_mon, 0, 12}, {&tm.tm_mday, 0, 31}, {&tm.tm_hour, 0, 24},
                         {&tm.tm_min, 0, 59}, {&tm.tm_sec, 0, 61}});
            tm.tm_mon -= 1;
            tm.tm_year -= 1900;
            // The capture date is the wall clock of the recording, in summer as in winter.
            tm.tm_isdst = -1;
            const std::time_t t = std::mktime(&tm);
            recordTimeSec = t == std::time_t(-1) ? 0 : clampedSeconds(t);
            recordTimeFraction = 0;
        } else if (begins("ImageCaptureDate+MilliSec=") || begins("ImageCaputreDate+MilliSec=")) {
            recordTimeFraction = uint16_t(clampedInteger(p + 26, 0, 999) * 65535 / 1000);
        } else if (begins("[Axis ") && l.size() >= 8 && l.mid(8).endsWith("Parameters Common]")) {
            apply();
        } else if (begins("[")) {
            // Any other section ends the axis before it too: its keys are no axis values.
            apply();
        } else if (begins("AxisCode=\"")) {
            axis = l.size() > 10 ? QChar(l[10]) : QChar();
        } else if (begins("EndPosition=")) {
            end = std::atof(p + 12);
        } else if (begins("StartPosition=")) {
            start = std::atof(p + 14);
        } else if (begins("MaxSize=")) {
            size = long(clampedInteger(p + 8, 0, std::numeric_limits<int>::max()));
        } else if (begins("Interval=")) {
            interval = long(clampedInteger(p + 9, 0, std::numeric_limits<int>::max()));
        } else if (begins("PixUnit=\"")) {
            unit = QString::fromUtf8(l.mid(9, 2));
        } else {
            for (const char* key : descriptionKeys)
                if (begins(key)) {
                    description += line + QLatin1Char(' ');
                    break;
                }
        }
    }
    // The last axis section is followed by no axis header: it is applied at the end.
    apply();
    descriptionText = description;
}

statusT OlympusFV1000file::readLutFile(int channel, const QByteArray& data)
{
    QStringDecoder dec(QStringConverter::Utf16LE);
    const QString text = dec.decode(data.left(std::min<qsizetype>(data.size(), 4096)));
    int values[3][4] = {};   // brightness, contrast, hilight, shadow of red, green, blue
    int colour = 0;
    for (const QString& line : linesOf(text)) {
        if (line == QLatin1String("[Red]"))
            colour = 0;
        else if (line == QLatin1String("[Green]"))
            colour = 1;
        else if (line == QLatin1String("[Blue]"))
            colour = 2;
        else if (line == QLatin1String("[ColorLUTData]"))
            break;
        else {
            static const char* const keys[] = {"Brightness", "Contrast", "HiLight", "Shadow"};
            for (int k = 0; k < 4; ++k)
                if (line.startsWith(QLatin1String(keys[k]))) {
                    const QByteArray b = line.toUtf8();
                    int i = 0;
                    while (i < b.size() && !std::isdigit(uint8_t(b[i])))
                        ++i;
                    values[colour][k] = i < b.size() ? int(clampedInteger(b.constData() + i, 0, 65535)) : 0;
                }
        }
    }
    const QByteArray marker = QByteArray::fromRawData(reinterpret_cast<const char*>(u"[ColorLUTData]\r\n"), 32);
    qsizetype at = -1;
    for (qsizetype i = 0; i + 32 <= data.size(); i += 2)
        if (std::memcmp(data.constData() + i, marker.constData(), 32) == 0) {
            at = i + 32;
            break;
        }
    if (at < 0 || data.size() - at < 262140)
        return kErrGeneral;
    ImageOwnColorTable lut;
    for (int i = 0; i < 256; ++i) {
        const qsizetype e = at + qsizetype(i) * 256 * 4;
        const uint32_t entry = e + 4 <= data.size() ? loadLe32(reinterpret_cast<const uint8_t*>(data.constData() + e)) : 0;
        for (int k = 0; k < 3; ++k) {
            const int v = int((entry >> (16 - 8 * k)) & 0xff);
            const double B = values[k][0], C = values[k][1], H = values[k][2], S = values[k][3];
            double x = 0;
            if (H != S && C != B)
                x = ((double(v) * 100 / 255 - S * 100 / 65536) * 65536 / (H - S) - B) * 65535 / (C - B);
            std::array<uint16_t, 256>& component = k == 0 ? lut.red : k == 1 ? lut.green : lut.blue;
            component[size_t(i)] = uint16_t(std::clamp(x, 0.0, 65535.0));
        }
    }
    lut.index = channel - 10;
    lut.name = QStringLiteral("fv1000[%1]").arg(channel + 1);
    keepOwnColorTable(lut.name, lut.index, lut.red.data(), lut.green.data(), lut.blue.data());
    luts.push_back(std::move(lut));
    if (channel >= 0 && size_t(channel) < channelLut.size())
        channelLut[size_t(channel)] = channel - 10;
    if (channel >= 0 && channel < 5) {
        dispLut[channel].lutID = channel - 10;
        dispLut[channel].inverted = false;
    }
    return 0;
}

statusT OlympusFV1000file::openOlympus(PacketLocation* request, const fileT* paramFile, bool show, bool)
{
    if (!request)
        return kErrGeneral;
    setFile(request->file);
    fileT named(request->file);
    named.setupURL();
    const QString headerPath = named.url.toLocalFile();
    const QDir folder(headerPath + QStringLiteral(".files"));

    QString header;
    if (!readUtf16(headerPath, &header))
        return QFileInfo::exists(headerPath) ? statusT(kErrReadErr) : statusT(fnfErr);
    readOifHeader(header);

    std::vector<EachFile> files;
    std::vector<PTYfile> ptys;
    int counts[4] = {1, 1, 1, 1};   // channel, z, lambda, time
    std::vector<std::pair<int, QByteArray>> lutData;
    const QFileInfoList listing = folder.exists() ? folder.entryInfoList(QDir::Files, QDir::Name) : QFileInfoList();
    for (const QFileInfo& item : listing) {
        const QString ext = item.suffix().toLower();
        if (ext == QLatin1String("tif")) {
            EachFile e;
            e.set(item.absoluteFilePath());
            if ((e.c || e.z || e.l || e.t) && !e.path.isEmpty())
                files.push_back(e);
        } else if (ext == QLatin1String("pty")) {
            EachFile e;
            e.set(item.absoluteFilePath());
            if (!(e.c || e.z || e.l || e.t) || e.path.isEmpty())
                continue;
            QString text;
            readUtf16(item.absoluteFilePath(), &text);
            bool ms = false;
            for (const QString& line : linesOf(text)) {
                if (line.startsWith(QLatin1String("AbsPositionUnitName=")))
                    ms = line.contains(QLatin1String("\"ms\""));
                else if (line.startsWith(QLatin1String("AbsPositionValue=")) && ms) {
                    double v = 0;
                    if (std::sscanf(line.toUtf8().constData(), "AbsPositionValue=%lf", &v) == 1) {
                        ptys.push_back({e, v});
                        break;
                    }
                }
            }
        } else if (ext == QLatin1String("lut")) {
            const QString name = item.fileName();
            const qsizetype dot = name.indexOf(QLatin1String(".lut"), 0, Qt::CaseInsensitive);
            if (dot > 0 && name[dot - 1] >= QLatin1Char('1') && name[dot - 1] <= QLatin1Char('4')) {
                QFile f(item.absoluteFilePath());
                if (f.open(QIODevice::ReadOnly))
                    lutData.emplace_back(name[dot - 1].unicode() - '1', f.readAll());
            }
        } else if (ext == QLatin1String("roi")) {
            if (!regions.empty())
                continue;
            QString text;
            readUtf16(item.absoluteFilePath(), &text);
            const QStringList lines = linesOf(text);
            for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
                // A region's corners lie within an image's reach (a side below 2^24): the size
                // below is formed from their difference.
                constexpr int reach = 1 << 24;
                int x1, x2, y1, y2;
                if (!lines[i].startsWith(QLatin1String("X="))
                    || checkedScan(lines[i].toUtf8().constData(), "X=%d,%d", {{&x1, -reach, reach}, {&x2, -reach, reach}}) != 2)
                    continue;
                if (!lines[i + 1].startsWith(QLatin1String("Y="))
                    || checkedScan(lines[i + 1].toUtf8().constData(), "Y=%d,%d", {{&y1, -reach, reach}, {&y2, -reach, reach}}) != 2)
                    continue;
                regions.emplace_back(std::min(x1, x2 + 1), std::min(y1, y2 + 1), std::abs(x1 - x2 - 1), std::abs(y1 - y2 - 1));
                ++i;
            }
        }
    }

    // The sizes are the largest indices of the frame files: a folder that lost planes (a run
    // stopped early and restarted, files moved away) keeps every plane at its own index, the
    // lost ones blank. The microscope writes its indices in three digits; a name with a larger
    // one, or one whose plane alone lies past the most planes a recording can have, is damaged
    // or foreign and is passed over rather than sizing the image; a folder whose names together
    // still ask for more planes than that assembles none.
    constexpr int kMaxIndex = 999;
    constexpr int64_t kMaxPlanes = int64_t(1) << 20;
    std::erase_if(files, [](const EachFile& e) {
        return e.c > kMaxIndex || e.z > kMaxIndex || e.l > kMaxIndex || e.t > kMaxIndex
            || int64_t(std::max(e.c, 1)) * std::max(e.z, 1) * std::max({e.l, e.t, 1}) > kMaxPlanes;
    });
    for (const EachFile& e : files) {
        counts[0] = std::max(counts[0], e.c);
        counts[1] = std::max(counts[1], e.z);
        counts[2] = std::max(counts[2], e.l);
        counts[3] = std::max(counts[3], e.t);
    }
    const int C = counts[0], Z = counts[1], Lm = counts[2], T = counts[3];

    // The reference image: the first "-R" file of the folder that opens, shown in a window of
    // its own (when the sequence is shown) named after the recording.
    for (const EachFile& e : files) {
        if (e.r == 0 || tiff.openFile(fileT(QUrl::fromLocalFile(e.path))) != 0)
            continue;
        setPixelTypeFromTiff();
        const int rw = std::abs(int(tiff.ifds[0].width)), rh = std::abs(int(tiff.ifds[0].height));
        statusT st = kErrGeneral;
        SeqImageOffline::RefImage* ref = frameFileHoldsPlane(tiff, rw, rh) ? referenceImage() : nullptr;
        if (ref) {
            const QString title = named.fileName();
            ref->askedWindowPlace = rectT<double>(100, 100, rw, rh);
            st = ref->setupNewImage(
                vec2<int>(1, 1), pixelType, rw, rh, 1, 1, 1,
                [this](SeqImageOnDisk* im) {
                    void* dst = im->rawDataPtr(0, 0, 0);
                    return dst ? tiff.readStrips(0, dst, nullptr, nullptr, im->planeBytes()) : statusT(kErrGeneral);
                },
                show ? &title : nullptr, 0);
            ref->isElopFormatFile_ = false;
        }
        tiff.close();
        if (st != 0 && ref)
            ref->putAway();
        break;
    }

    bool setUp = false;
    int w = 0, h = 0;
    const int N = T >= 2 ? T : Lm >= 2 ? Lm : T;
    if ((T > 0 || Lm >= 2) && Z > 0 && int64_t(N) * Z * C <= kMaxPlanes) {
        // The first frame file in the folder's order for each channel, slice and time (0 for a
        // file without that index, which stands for every slice or time): a plane takes the
        // earliest of the four that can hold it.
        const bool byLambda = T <= 1 && Lm >= 2;
        std::map<std::array<int, 3>, size_t> firstOf;
        for (size_t i = 0; i < files.size(); ++i)
            if (files[i].r == 0)
                firstOf.try_emplace({files[i].c, files[i].z, byLambda ? files[i].l : files[i].t}, i);
        for (int t = 0; t < N; ++t)
            for (int z = 0; z < Z; ++z)
                for (int c = 0; c < C; ++c) {
                    size_t at = files.size();
                    for (const std::array<int, 3>& key : {std::array<int, 3>{c + 1, z + 1, t + 1}, {c + 1, 0, t + 1},
                                                          {c + 1, z + 1, 0}, {c + 1, 0, 0}})
                        if (const auto it = firstOf.find(key); it != firstOf.end())
                            at = std::min(at, it->second);
                    if (at == files.size())
                        continue;
                    const EachFile* match = &files[at];
                    if (tiff.openFile(fileT(QUrl::fromLocalFile(match->path))) != 0)
                        continue;
                    const int fw = std::abs(int(tiff.ifds[0].width)), fh = std::abs(int(tiff.ifds[0].height));
                    // A frame file whose header gives a plane larger than the file can hold is
                    // damaged: passed over as one that does not open, so that it never sizes
                    // the frames.
                    if (!frameFileHoldsPlane(tiff, fw, fh)) {
                        tiff.close();
                        continue;
                    }
                    if (!setUp) {
                        setUp = true;
                        const statusT hs = readHeader(nullptr);
                        setChanN(C);
                        zCount = std::max(Z, 1);
                        setFrameCount(N);
                        if (hs == 0) {
                            w = fw;
                            h = fh;
                            resetImageArea(rectT<int>(0, 0, w, h), rectT<int>(0, 0, w, h), vec2<int>(1, 1));
                            if (clearData() != 0)
                                w = h = 0;
                        }
                    }
                    // Frame files of another size or type than the first have no place in the
                    // frames; the type is only compared, since the frames keep the first's.
                    if (w > 0 && fw == w && fh == h && pixelTypeOfTiff() == pixelType) {
                        if (void* dst = channelData(t, c, z, false))
                            tiff.readStrips(0, dst, nullptr, nullptr, planeBytes());
                    }
                    tiff.close();
                    // The time-position file holds when the frame was taken: it replaces the
                    // regular stamps of the header's interval (from the frame preparation).
                    if (frameCount >= 2) {
                        timeStamps.resize(size_t(frameCount), 0);
                        for (const PTYfile& p : ptys)
                            if (p.file.c == match->c && p.file.z == match->z && p.file.l == match->l && p.file.t == match->t) {
                                timeStamps[size_t(t)] = uint32_t(saturatingTrunc<int64_t>(p.absPosition / timeUnitMs));
                                break;
                            }
                    }
                }
    }
    // No channel's table is chosen yet (the pixel type of the frames' header chose the grey
    // table in passing): the folder's tables, then the defaults, choose them.
    for (int c = 0; c < 5; ++c)
        dispLut[c].lutID = 0;
    std::vector<bool> lutSet(size_t(chanN), false);
    for (auto& [channel, bytes] : lutData)
        if (readLutFile(channel, bytes) == 0 && size_t(channel) < lutSet.size())
            lutSet[size_t(channel)] = true;
    if (recordTimeSec == 0) {
        const QFileInfo hi(headerPath);
        const QDateTime born = hi.birthTime().isValid() ? hi.birthTime() : hi.lastModified();
        recordTimeSec = uint32_t(std::max<qint64>(born.toSecsSinceEpoch(), 0));
        recordTimeFraction = 0;
    }
    setDataID(named.nameWOext().toUtf8().constData(), true);
    setDataLoaded(true);
    const statusT paramStatus = loadParameterFile(paramFile);
    if (paramStatus != 0) {
        if (w > 0)
            windowRect = rectT<double>(25, 50, w, double(h) * double(chanN));
        if (data.count() > 0)
            setChannelDisplaysFromFirstFrame();
        if (channelLut.size() < size_t(chanN))
            channelLut.resize(size_t(chanN), 8000);
        for (int64_t c = 0; c < chanN; ++c)
            if (!lutSet[size_t(c)])
                channelLut[size_t(c)] = c == 0 ? (chanN >= 2 ? 8005 : 8000) : c == 1 ? 8007 : 8000;
    }
    // The table drawn is the one the record in force now names.
    applyDispModeLut();
    if (!show)
        return 0;
    const statusT st = openWindow(1, named.fileName(), nullptr, 1, -1, 0);
    if (st == 0)
        setNeedsRedisplay();
    return st;
}
