// Image files: TIFF, native image packets, IPLab, PCX, ".tim" series, Argus and the
// pictures of Office documents.

#include "fuzz/harnesses/qvFuzz.h"
#include "sequence/core/SeqImageCellpose.h"

#include "image/formats/BioImageTiff.h"
#include "image/formats/DovekImage.h"
#include "ephys/data/ExternalPrefFile.h"
#include "image/formats/IPLabReader.h"
#include "image/formats/ImageParamFile.h"
#include "image/formats/NativeImageFile.h"
#include "image/formats/OlympusFV3000file.h"
#include "ephys/data/PacketLocation.h"
#include "image/formats/PcxReader.h"
#include "image/formats/SeqImageArgus.h"
#include "image/formats/SeqImageOfficeFormat.h"
#include "sequence/core/SeqImageOffline.h"
#include "image/formats/TimSeries.h"
#include "core/fileT.h"

#include <QUrl>

#include <memory>

// A single TIFF as the opening reads one: the first IFD with its pixels, then the page count that
// decides whether the file opens as a sequence.
int qvFuzzTiff(const uint8_t* data, size_t size)
{
    BioImageTiff image;
    PacketLocation request(qvfuzz::temporaryUrl("fuzz.tif", data, size), 0);
    const statusT st = image.open(&request, nullptr, false, 0);
    if (st == 0)
        image.frameCountOfPages();
    return st;
}

int qvFuzzNativeImage(const uint8_t* data, size_t size)
{
    SeqImageOffline image;
    PacketLocation request(qvfuzz::temporaryUrl("fuzz.dts", data, size), 0);
    const statusT st = openImageDataFile(&image, &request, false);
    // The packets after the first, each read as the window's next packet would be.
    if (st == 0)
        for (int packet = 1; packet < 4 && image.stepPacket(true, false) == 0; ++packet) {
        }
    return st;
}

int qvFuzzDeformEntry(const uint8_t* data, size_t size)
{
    if (!data || size < 1)
        return 256;
    SeqImageOffline image;
    image.setFrameCount(int64_t(data[0] & 15) + 1);
    image.zCount = int64_t(data[0] >> 4 & 3) + 1;
    return image.deformCorrect.readParamEntry(data + 1, int64_t(size - 1), (data[0] & 64) == 0);
}

// The first byte picks the layout the entry meets: a whole frame, or two to seven sub-rectangles.
int qvFuzzMaskEntry(const uint8_t* data, size_t size)
{
    if (!data || size < 1)
        return 256;
    SeqImageOffline image;
    image.resetImageArea(rectT<int>(0, 0, 40, 30), rectT<int>(0, 0, 40, 30), vec2<int>(1, 1));
    const int regions = data[0] & 7;
    if (regions >= 2) {
        image.subRects.clear();
        for (int k = 0; k < regions; ++k)
            image.subRects.emplace_back(4 * k, k, 3 + k, 2 + (data[0] >> 4));
    }
    const statusT st = image.mask.readParamEntry(data + 1, int64_t(size - 1));
    // Whatever was kept must be readable as the drawing reads it.
    uint64_t sum = 0;
    for (int64_t r = 0; r < image.mask.planeCount(); ++r)
        if (const uint64_t* w = image.mask.bitPlane(r))
            for (int64_t i = 0; i < (image.mask.planeBytes(r) + 7) / 8; ++i)
                sum += w[i];
    volatile uint64_t keep = sum;
    (void)keep;
    return st;
}

// The sequence's parameter-file entries: the first byte picks the id (low 3 bits: per-frame
// rectangles, uniform rectangles, older per-frame rectangles, colours, ROI shapes), the frame
// count (bits 3-5, + 1) and the byte order (bit 6); the rest is the payload, applied to an image
// that holds two ROIs already.
int qvFuzzSeqEntry(const uint8_t* data, size_t size)
{
    if (!data || size < 1)
        return 256;
    static const uint32_t ids[8] = {SeqImage::kRoiRectsPerFrameEntry, SeqImage::kRoiRectsEntry,
                                    SeqImage::kRoiRectsObsoleteEntry, SeqImage::kRoiColorEntry,
                                    SeqImage::kRoiShapesEntry,        SeqImage::kRoiShapesEntry,
                                    SeqImage::kRoiRectsPerFrameEntry, SeqImage::kRoiColorEntry};
    SeqImageOffline image;
    image.setFrameCount(int64_t(data[0] >> 3 & 7) + 1);
    image.roiList.add(Roi(rectT<double>(1, 2, 3, 4)));
    image.roiList.add(Roi(rectT<double>(5, 6, 7, 8)));
    const statusT st = image.applyElement(ids[data[0] & 7], data + 1, size - 1, (data[0] & 64) == 0);
    // What was kept must be usable: every shape's box, and the entry written again.
    double sum = 0;
    for (int64_t i = 0; i < image.roiList.count(); ++i)
        for (int64_t k = 0; k < image.roiList.elementAt(i)->elements.count(); ++k)
            sum += image.roiList.elementAt(i)->elements.elementAt(k)->bounds().s.x;
    volatile double keep = sum + double(image.roiShapesPayload().size());
    (void)keep;
    return st;
}

// An image parameter file: every entry it holds applied to a sequence image, as opening an image
// with a parameter file beside it does.
int qvFuzzImageParams(const uint8_t* data, size_t size)
{
    ExternalPrefFile pf;
    pf.parse(data, size);
    SeqImageOffline image;
    image.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 16, 12, 2, 3, 1, nullptr, nullptr, 0);
    imageExternalParamList(image, &pf, false);
    statusT st = 0;
    for (size_t i = 0; i < pf.params.size(); ++i)
        if (const statusT s = applyImageParamBlock(image, pf, i); s != 0 && st == 0)
            st = s;
    // What was applied must be usable: the record written again.
    uint8_t record[868];
    image.getParamRecord(record, true);
    return st;
}

int qvFuzzDovek(const uint8_t* data, size_t size)
{
    SeqImageOffline image;
    PacketLocation request(qvfuzz::temporaryUrl("fuzz.lab", data, size), 0);
    return readDovekLabFile(&image, &request, false, false);
}

int qvFuzzIPLab(const uint8_t* data, size_t size)
{
    SeqImageOffline image;
    PacketLocation request(qvfuzz::temporaryUrl("fuzz.ipl", data, size), 0);
    return readIPLab(&image, &request, false);
}

int qvFuzzPcx(const uint8_t* data, size_t size)
{
    SeqImageOffline image;
    PacketLocation request(qvfuzz::temporaryUrl("fuzz.pcx", data, size), 0);
    return readPCX(&image, &request);
}

// The index file is the input; the log and two frame files beside it are fixed, so that the
// index's counts and sizes meet frames of another size.
int qvFuzzTim(const uint8_t* data, size_t size)
{
    static const std::string log = [] {
        std::string text(100, '#');
        text += " Binned 2x2 ";
        return text;
    }();
    static const uint8_t frame[6 + 2 * 16] = {'h', 'h', 'h', 'h', 'h', 'h', 1, 0, 2, 0, 3, 0, 4, 0};
    qvfuzz::writeTemporary("fuzz.log", reinterpret_cast<const uint8_t*>(log.data()), log.size());
    qvfuzz::writeTemporary("fuzz.2", frame, sizeof frame);
    qvfuzz::writeTemporary("fuzz.3", frame, 10);
    SeqImageOffline image;
    PacketLocation request(qvfuzz::temporaryUrl("fuzz.tim", data, size), 0);
    return readTimSeries(&image, &request);
}

int qvFuzzArgus(const uint8_t* data, size_t size)
{
    SeqImageArgus image;
    return image.open(fileT(qvfuzz::temporaryUrl("fuzz.img", data, size)), nullptr, false);
}

// An Olympus FV3000 ".oir" file opened as the document opens one (without a window); the planes
// load in the background and the document waits for them when it goes.
int qvFuzzOir(const uint8_t* data, size_t size)
{
    OlympusFV3000file image;
    PacketLocation request(qvfuzz::temporaryUrl("fuzz.oir", data, size), 0);
    const statusT st = image.open(&request, nullptr, false);
    image.waitForLoading();
    return st;
}

// A selector byte first picks the reader (0 PCX, 1 ".tim", 2 IPLab, 3 Argus, 4 native packet);
// the file is the rest.
int qvFuzzImageMisc(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const QvFuzzFunction readers[] = {qvFuzzPcx, qvFuzzTim, qvFuzzIPLab, qvFuzzArgus, qvFuzzNativeImage};
    return readers[data[0] % 5](data + 1, size - 1);
}

int qvFuzzOffice(const uint8_t* data, size_t size)
{
    SeqImageOfficeFormat document;
    return document.open(qvfuzz::temporaryUrl("fuzz.pptx", data, size), false);
}

int qvFuzzCellposeOutlines(const uint8_t* data, size_t size)
{
    if (!data || size < 1)
        return 256;
    const vec2<int> bin(1 + (data[0] & 7), 1 + ((data[0] >> 4) & 7));
    const std::vector<CellOutline> outlines =
        cellposeOutlinesFromText(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)), bin);
    // Every point kept must be readable, and every outline must have three points or more.
    int64_t sum = 0;
    for (const CellOutline& o : outlines) {
        if (o.size() < 3)
            return 256;
        for (const vec2<int>& p : o)
            sum += int64_t(p.x) + p.y;
    }
    volatile int64_t keep = sum;
    (void)keep;
    return outlines.empty() ? 270 : 0;
}
