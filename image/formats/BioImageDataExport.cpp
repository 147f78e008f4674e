#include "image/formats/BioImageDataExport.h"

#include "image/formats/BioImageTiffWriter.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "image/core/displayModes.h"
#include "image/formats/exportColorTable.h"
#include "image/formats/exportFile.h"
#include "ephys/data/ElOp.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

static_assert(std::endian::native == std::endian::little, "samples are written in host order as little-endian");

namespace BioImageDataExport {
namespace {

constexpr uint32_t kCreatorQvRn = 0x7176526e;   // "qvRn"
constexpr uint32_t kTypeText = 0x54455854;      // "TEXT"
constexpr uint32_t kTypeUnknown = 0x3f3f3f3f;   // "????"
constexpr uint32_t kCreatorIPLab = 0x49504c42;  // "IPLB"
constexpr uint32_t kTypeIPLab = 0x49504c49;     // "IPLI"
constexpr int kIPLabHeaderSize = 2120;

int dataExportElementWidth(int pixelType)
{
    switch (pixelType) {
    case 1: case 7: return 1;
    case 2: case 3: case 4: case 5: return 2;
    case 6: return 4;
    default: return 0;
    }
}

// Appends one sample as text: integers as "%d", floats as "%f" (six decimals), always with "."
// whatever the locale.
void appendSampleText(std::string& line, const void* data, int pixelType, int64_t i)
{
    char text[400];
    std::to_chars_result r{};
    switch (pixelType) {
    case 1: r = std::to_chars(text, text + sizeof text, int(static_cast<const uint8_t*>(data)[i])); break;
    case 7: r = std::to_chars(text, text + sizeof text, int(static_cast<const int8_t*>(data)[i])); break;
    case 3: r = std::to_chars(text, text + sizeof text, int(static_cast<const int16_t*>(data)[i])); break;
    case 6: {
        float v;
        std::memcpy(&v, static_cast<const uint8_t*>(data) + 4 * i, 4);
        r = std::to_chars(text, text + sizeof text, double(v), std::chars_format::fixed, 6);
        break;
    }
    default: r = std::to_chars(text, text + sizeof text, int(static_cast<const uint16_t*>(data)[i])); break;
    }
    line.append(text, r.ptr);
}

// The target with another file name in the same folder.
fileT dataExportSibling(const QString& targetPath, const QString& name)
{
    return fileT(QUrl::fromLocalFile(QFileInfo(targetPath).dir().filePath(name)));
}


// An export over several segments walks the file's packets and back, and the walk back reads the
// packet shown from its file: what the user changed on it and did not save (display mode, ranges,
// colour tables, mask, ROIs) would be the stored settings again, and the image would no longer
// know that it holds unsaved changes. The packet shown is kept as it was: its settings are taken
// before the walk and given back once it is shown again, however the export ended. The packets
// exported are read and written with their own stored settings, as before.
class ShownPacketKept {
public:
    explicit ShownPacketKept(SeqImageOnDisk& img) : img_(img), position_(img.packetPosition())
    {
        if (position_ < 0 || img.getParamRecord(record_.data(), true) != 0)
            return;
        held_ = true;
        std::copy(std::begin(img.stored.views), std::end(img.stored.views), views_);
        std::copy(std::begin(img.dispLut), std::end(img.dispLut), dispLut_);
        for (int i = 0; i < 10; ++i)
            if (img.curDispRecord == &img.dispLut[i])
                recordInForce_ = i;
        ownRecord_ = img.ownRecord;
        dispMode_ = img.dispMode;
        curLutID_ = img.curLutID;
        lutChannel_ = img.lutChannel;
        frame_ = img.currentFrame;
        mask_.copyPlanesFrom(img.mask);
        for (int64_t i = 0; i < img.roiList.count(); ++i)
            if (!rois_.add(*img.roiList.elementAt(i)))
                break;
        activeRoi_ = img.activeRoi;
        roiColors_ = img.roiColors;
        saveBackHeaderNeeded_ = img.saveBackHeaderNeeded;
        headerNeedsSaving_ = img.headerNeedsSaving;
        paramsChanged_ = img.paramsChanged;
        if (const ElOp* packet = (img.packetSource ? img.packetSource->packetRecord() : nullptr)) {
            packetSaveBack_ = packet->saveBackHeaderNeeded_;
            packetSaveNeeded_ = packet->saveNeededFlag;
        }
    }
    ShownPacketKept(const ShownPacketKept&) = delete;
    ShownPacketKept& operator=(const ShownPacketKept&) = delete;
    ~ShownPacketKept()
    {
        // Only the packet shown before gets its settings back (a walk back that failed leaves
        // another one shown).
        if (!held_ || img_.packetPosition() != position_)
            return;
        SeqImageOnDisk& img = img_;
        // The packet keeps its own link to an A/D record, as with the settings kept among packets.
        char linked[sizeof img.stored.linkedAdDataId];
        std::memcpy(linked, img.stored.linkedAdDataId, sizeof linked);
        img.setParamRecord(record_.data(), false, true);
        img.readParamRecord(record_.data(), true);
        img.readDispParamFromHeader(record_.data(), true);
        std::memcpy(img.stored.linkedAdDataId, linked, sizeof linked);
        img.setDispMode(dispMode_);
        std::copy(std::begin(views_), std::end(views_), img.stored.views);
        std::copy(std::begin(dispLut_), std::end(dispLut_), img.dispLut);
        img.ownRecord = ownRecord_;
        img.curDispRecord = recordInForce_ >= 0 ? &img.dispLut[recordInForce_] : &img.ownRecord;
        img.curLutID = curLutID_;
        img.lutChannel = lutChannel_;
        img.mask.removePlanes();
        if (mask_.planeCount() > 0) {
            img.mask.copyPlanesFrom(mask_);
            img.mask.isValid();
        }
        img.roiList.setCount(0);
        for (int64_t i = 0; i < rois_.count(); ++i) {
            Roi* added = img.roiList.add(*rois_.elementAt(i));
            if (!added)
                break;
            for (int64_t e = 0; e < added->elements.count(); ++e)
                added->elements.elementAt(e)->owner = added;
        }
        img.activeRoi = activeRoi_ < int32_t(img.roiList.count()) ? activeRoi_ : -1;
        img.roiColors = roiColors_;
        img.saveBackHeaderNeeded = saveBackHeaderNeeded_;
        img.headerNeedsSaving = headerNeedsSaving_;
        img.paramsChanged = paramsChanged_;
        if (ElOp* packet = (img.packetSource ? img.packetSource->packetRecord() : nullptr)) {
            packet->saveBackHeaderNeeded_ = packetSaveBack_;
            packet->saveNeededFlag = packetSaveNeeded_;
        }
        img.selectFrame(frame_ < img.frameCount ? frame_ : 0, false);
        img.timeCoursesStale = true;
        img.dispBufferStale = true;
        img.setNeedsRedisplay();
    }

private:
    SeqImageOnDisk& img_;
    const int64_t position_;
    bool held_ = false;
    std::array<uint8_t, BioImage::kParamRecordSize> record_{};
    BioImage::DispLutRec views_[BioImage::kViewCount];
    DispLutRecord dispLut_[10];
    DispLutRecord ownRecord_;
    int recordInForce_ = -1;
    int dispMode_ = 0;
    int16_t curLutID_ = 0;
    int lutChannel_ = 0;
    int64_t frame_ = 0;
    BioImageMask mask_{nullptr};
    refsT<Roi> rois_{0, 100};
    int32_t activeRoi_ = -1;
    std::vector<RGBColor> roiColors_;
    bool saveBackHeaderNeeded_ = false, headerNeedsSaving_ = false, paramsChanged_ = false;
    bool packetSaveBack_ = false, packetSaveNeeded_ = false;
};

} // namespace

void exportFrameSize(const SeqImageOnDisk& image, int* width, int* height)
{
    // The regions are kept in sensor pixels while the planes hold binned ones: the frame written
    // is the first region as the planes hold it (a sparse-pixel image keeps its own list).
    if (!image.subRects.empty()) {
        const rectT<int> first = image.isSparse() ? image.subRects.front() : image.subregionRect(0);
        *width = std::abs(first.s.x);
        *height = std::abs(first.s.y);
        return;
    }
    *width = std::abs(image.fullRect.s.x / std::max(1, image.binning.x));
    *height = std::abs(image.fullRect.s.y / std::max(1, image.binning.y));
}

statusT exportRawFrames(SeqImageOnDisk* image, const fileT& file, bool asText, long first, long last,
                        int* pixelTypeWritten, bool withModification)
{
    if (!image)
        return kErrGeneral;
    SeqImageOnDisk& img = *image;
    ExportFile out;
    if (const statusT st = out.create(file); st != 0)
        return st;
    int w = 0, h = 0;
    exportFrameSize(img, &w, &h);
    const int64_t n = int64_t(w) * h;
    int written = dataExportElementWidth(img.pixelType) ? img.pixelType : 0;
    heapT<float> floats;
    heapT<unsigned char> held;
    std::string line;
    // Each frame with all its z slices in order: the display mode's data are those of the slice
    // shown, which is stepped through and set back afterwards.
    const int64_t shownZ = img.currentZ;
    const int64_t slices = std::max<int64_t>(1, img.zCount);
    struct ShownSlice {
        SeqImageOnDisk& img;
        int64_t z;
        ~ShownSlice() { img.currentZ = z; }
    } keepShown{img, shownZ};
    // A ratio display's reference frames (a one-channel record's stored F2 frames, dark and
    // background frames) are no frames of its ratio series: they are left out, as from a TIFF.
    const bool ratio = dispModes::isRatio(img.dispMode, true);
    int64_t framesWritten = 0, framesSkipped = 0;
    for (int64_t page = int64_t(first) * slices; page <= int64_t(last) * slices + slices - 1 && !out.status; ++page) {
        const int64_t frame = page / slices;
        if (ratio && img.isRatioReferenceFrame(frame)) {
            ++framesSkipped;
            page += slices - 1;
            continue;
        }
        if (page % slices == 0)
            ++framesWritten;
        img.currentZ = page % slices;
        const void* data = nullptr;
        int pt = img.pixelType;
        // Without the modification the stored planes, as recorded; with it the planes with their
        // shift, rotation and other corrections, as the window shows them.
        if (const statusT st = img.copyDispModeFrame(img.dispMode, frame, 0, 0, &data, floats, &pt, withModification);
            st != 0)
            return st;
        // A stored plane that other readers may move is copied before it is written.
        if (!withModification && !dispModes::isRatio(img.dispMode, true) &&
            img.copyPlaneFromSharedSlot(frame, img.dispModeChannels(img.dispMode, 0).first, img.currentZslice(), held,
                                        int64_t(img.planeBytes())))
            data = held.data() + img.subregionByteOffset(0);
        const int elem = dataExportElementWidth(pt);
        // The source must hold the whole frame: the float buffer of a ratio mode, or a plane.
        const int64_t have = pt == 6 && data == floats.data() ? floats.count() * 4 : int64_t(img.planeBytes());
        if (!data || elem == 0 || have < n * elem)
            return kErrGeneral;
        written = pt;
        if (!asText) {
            out.write(data, size_t(n * elem));
            continue;
        }
        for (int y = 0; y < h; ++y) {
            line.clear();
            for (int x = 0; x < w; ++x) {
                appendSampleText(line, data, pt, int64_t(y) * w + x);
                line.push_back(x + 1 < w ? '\t' : '\n');
            }
            out.write(line.data(), line.size());
        }
    }
    if (pixelTypeWritten)
        *pixelTypeWritten = written;
    if (out.status)
        return out.status;
    // A range of reference frames alone holds no ratio frame: no file is left behind.
    if (framesWritten == 0 && framesSkipped > 0) {
        out.discard();
        return kErrGeneral;
    }
    return out.commit(kCreatorQvRn, asText ? kTypeText : kTypeUnknown);
}

statusT exportIPLab(SeqImageOnDisk* image, const fileT& file, long first, long last, int segmentCount)
{
    if (!image)
        return kErrGeneral;
    SeqImageOnDisk& img = *image;
    uint8_t dataType = 0;
    switch (img.pixelType) {
    case 1: dataType = 0; break;
    case 3: dataType = 1; break;
    case 2: case 4: case 5: dataType = 6; break;
    default: return kErrGeneral;   // refused before the file is touched
    }
    const int elem = dataExportElementWidth(img.pixelType);
    int w = 0, h = 0;
    if (img.isSparse()) {
        w = int(img.stored.sparsePixN);
        h = 1;
    } else {
        exportFrameSize(img, &w, &h);
    }
    // The IPLab reader takes images of two rows or more: a file of a single row could not be
    // opened again, so none is written.
    if (w > 0 && h == 1)
        return img.isSparse()
                   ? errorMessage("An IPLab file holds images of at least 2 rows; a sparse image's listed pixels "
                                  "would be written as 1 row.")
                   : errorMessage("An IPLab file holds images of at least 2 rows; this image has %d.", h);
    const int64_t n = int64_t(w) * h;
    if (n <= 0 || int64_t(img.planeBytes()) < n * elem)
        return kErrGeneral;

    if (segmentCount >= 1) {
        first = 0;
        last = long(img.frameCount - 1);
    } else {
        first = std::max(0L, first);
        last = long(std::min<int64_t>(last, img.frameCount - 1));
    }
    // An IPLab file is a plain run of planes: a z-stack goes in as every slice of each frame in
    // turn, as the text and binary exports write it, and the count field counts the planes.
    const int64_t slices = std::max<int64_t>(1, img.zCount);
    const int64_t headerCount = std::max<int64_t>(0, int64_t(last) - first + 1) * slices;
    // The count field is 16 bits wide: a longer export would be read back as a few frames.
    if (headerCount > kIPLabMaxFrames)
        return errorMessage("An IPLab file holds at most %ld frames (%ld asked for).", long(kIPLabMaxFrames),
                            long(headerCount));

    uint8_t header[kIPLabHeaderSize] = {};
    std::memcpy(header, "2.6a", 4);
    header[5] = dataType;
    const uint32_t uw = uint32_t(w), uh = uint32_t(h);
    std::memcpy(header + 6, &uw, 4);
    std::memcpy(header + 10, &uh, 4);
    const uint16_t count16 = uint16_t(headerCount);
    std::memcpy(header + 20, &count16, 2);
    const DispLutRecord* record = img.dispModeLutRecord(img.lutChannel, -1);
    uint16_t table[256][3];
    if (record && exportColorTable(img, img.lutIdOfRecord(int(record - img.dispLut)), table))
        for (int i = 0; i < 256; ++i)
            std::memcpy(header + 72 + 8 * i + 2, table[i], 6);

    ExportFile out;
    if (const statusT st = out.create(file); st != 0)
        return st;
    out.write(header, sizeof header);
    const int64_t keptFrame = img.currentFrame;
    int stepped = 0;
    int64_t written = 0;
    statusT status = 0;
    for (int segment = 0; !status; ++segment) {
        const int64_t segmentSlices = std::max<int64_t>(1, img.zCount);
        for (int64_t frame = first; frame <= last && !status; ++frame) {
            img.selectFrame(frame, false);
            for (int64_t z = 0; z < segmentSlices; ++z) {
                const void* data = img.frameData(frame, 0, 0, z, 0, false, nullptr);
                if (!data) {
                    status = kErrGeneral;
                    break;
                }
                out.write(data, size_t(n * elem));
                if ((status = out.status) != 0)
                    break;
                ++written;
            }
        }
        if (status || segmentCount < 1 || segment + 1 >= segmentCount)
            break;
        if (img.stepPacket(true, false) != 0)
            break;
        ++stepped;
        last = long(img.frameCount - 1);
    }
    if (!status && written > kIPLabMaxFrames)
        status = errorMessage("An IPLab file holds at most %ld frames (%ld asked for).", long(kIPLabMaxFrames),
                              long(written));
    if (!status && written != headerCount) {
        const uint16_t actual = uint16_t(written);
        out.writeAt(20, &actual, 2);
    }
    if (!status)
        status = out.status ? out.status : out.commit(kCreatorIPLab, kTypeIPLab);
    else
        out.discard();
    for (int i = 0; i < stepped; ++i)
        img.stepPacket(false, false);
    img.selectFrame(keptFrame, false);
    return status;
}

statusT exportImageFiles(SeqImageOnDisk* image, const ExportRequest& request, QString* logLine)
{
    if (logLine)
        logLine->clear();
    if (!image)
        return kErrGeneral;
    SeqImageOnDisk& img = *image;
    const int format = request.format;
    if (format != 2 && format != 4 && format != 7 && format != 8)
        return kErrNotSupported;
    const QString target = ExportFile::localPath(request.file);
    if (target.isEmpty())
        return kErrGeneral;
    const int segments = request.segOrFrame ? 0 : request.segmentCount;
    const long first = request.first, last = request.last;
    // Only an export over segments walks the file's packets.
    std::optional<ShownPacketKept> shown;
    if (segments >= 1 && img.packetCount() > 1)
        shown.emplace(img);

    // One file per frame (or per segment) unless packed, except for one segment shown at its
    // last frame.
    bool several = !request.packToStack && (!request.segOrFrame || last - first > 0);
    if (!request.segOrFrame && segments == 1 && img.currentFrame == img.frameCount - 1)
        several = false;

    auto writeOne = [&](const fileT& file, long from, long to, int packets) -> statusT {
        switch (format) {
        case 2:
            return BioImageTiffWriter::saveAsTiffFiles(&img, file, request.tiffType, from, to, packets, kCreatorQvRn,
                                                       request.rgbFromChannels, request.withModification)
                           .empty()
                       ? kErrGeneral
                       : 0;
        case 4: return exportIPLab(&img, file, from, to, packets);
        default: {
            int written = 0;
            return exportRawFrames(&img, file, format == 7, from, to, &written, request.withModification);
        }
        }
    };

    statusT status = 0;
    if (several) {
        const int64_t keptFrame = img.currentFrame;
        const QFileInfo info(target);
        const QString base = info.completeBaseName(), ext = info.suffix();
        int stepped = 0;
        const int rounds = std::max(1, segments);
        // A ratio display's TIFF, text or binary file has no page for its reference frames (a
        // one-channel record's stored F2 frames, dark and background frames): they get no file,
        // and a segment's first frame is its first ratio frame.
        const bool ratioPages = format != 4 && dispModes::isRatio(img.dispMode, true);
        const auto filed = [&](int64_t frame) { return !ratioPages || !img.isRatioReferenceFrame(frame); };
        for (int segment = 0; segment < rounds && !status; ++segment) {
            int64_t start = segments >= 1 ? 0 : std::max(0L, first);
            int64_t end = segments >= 1 ? 0 : std::min<int64_t>(last, img.frameCount - 1);
            if (segments >= 1) {
                while (start + 1 < img.frameCount && !filed(start))
                    ++start;
                end = start;
            }
            const QString segPart = segments >= 1 ? QString(".%1").arg(segment + 1) : QString();
            for (int64_t frame = start; frame <= end && !status; ++frame) {
                if (!filed(frame))
                    continue;
                img.selectFrame(frame, false);
                // IPLab files, and files named without an extension, get none after the frame.
                const QString dotExt = format == 4 || ext.isEmpty() ? QString() : QLatin1Char('.') + ext;
                const QString name = QString("%1%2.%3%4").arg(base, segPart).arg(frame + 1).arg(dotExt);
                status = writeOne(dataExportSibling(target, name), long(frame), long(frame), 0);
            }
            if (status || segment + 1 >= rounds)
                break;
            if (img.stepPacket(true, false) != 0)
                break;
            ++stepped;
            img.selectFrame(0, false);
        }
        img.selectFrame(keptFrame, false);
        for (int i = 0; i < stepped; ++i)
            img.stepPacket(false, false);
        img.selectFrame(keptFrame, false);
        img.setNeedsRedisplay();
    } else {
        status = writeOne(request.file, first, last, segments);
    }

    if (logLine) {
        std::tm tm{};
        localtime_r(&request.now, &tm);
        const char* kind = format == 2 ? "TIFF" : format == 4 ? "IPLab" : format == 7 ? "text" : "plain binary";
        int w = 0, h = 0;
        exportFrameSize(img, &w, &h);
        QString text = QString("\n%1-%2-%3 output a file '%4' as %5 format; dimension: %6 x %7")
                           .arg(tm.tm_hour, 2, 10, QChar('0'))
                           .arg(tm.tm_min, 2, 10, QChar('0'))
                           .arg(tm.tm_sec, 2, 10, QChar('0'))
                           .arg(QFileInfo(target).fileName(), kind)
                           .arg(w)
                           .arg(h);
        if (last - first > 0)
            text += QString(" x %1; frame(%2-%3); ").arg(last - first + 1).arg(first + 1).arg(last + 1);
        else if (img.frameCount >= 2)
            text += QString("; frame(%1); ").arg(first + 1);
        if (format == 8) {
            const int pt = dispModes::isRatio(img.dispMode, true) ? 6 : img.pixelType;
            text += pt == 1 || pt == 7 ? "8 bit integer;" : pt == 6 ? "32 bit float;" : "16 bit integer;";
        }
        *logLine = text;
    }
    return status;
}

} // namespace BioImageDataExport
