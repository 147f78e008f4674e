#include "sequence/plots/SeqImageIgorExport.h"

#include "image/core/ColorLut.h"
#include "ephys/formats/IgorWave.h"
#include "sequence/plots/SeqIgorLayout.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "ephys/formats/adIgorExport.h"
#include "image/core/displayModes.h"
#include "ephys/formats/igorHost.h"
#include "scripting/igorBridge.h"
#include "scripting/igorText.h"
#include "sequence/core/SeqImageRoiContextMenu.h"
#include "sequence/core/SeqPictureGeometry.h"
#include "core/pref.h"
#include "core/sprintfNS.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

constexpr double kIgorFrameMin = 200.0;
constexpr double kIgorPageWidth = 504.0, kIgorPageHeight = 648.0;
constexpr int kIgorCommentLimit = 394;

statusT igorSend(const QString& command) { return igorHost().doScript(command); }

int igorNumberTypeOfPixel(int pixelType)
{
    switch (pixelType) {
    case BioImage::kPixelU8:
        return kIgorInt8 | kIgorUnsigned;
    case BioImage::kPixelS8:
        return kIgorInt8;
    case BioImage::kPixelU16:
    case BioImage::kPixel12Bit:
    case BioImage::kPixel14Bit:
        return kIgorInt16 | kIgorUnsigned;
    case BioImage::kPixelS16:
        return kIgorInt16;
    case BioImage::kPixelFloat:
        return kIgorFloat32;
    default:
        return 0;
    }
}

// The Igor number type of a time-course wave of the pixel type, and its element size: the
// values' own type, sign included (a 16-bit camera's values above 32767 must not come out
// negative); 0 for a type whose elements are not 1, 2 or 4 bytes.
int igorCourseNumberType(int pixelType, int64_t* bytes)
{
    *bytes = int64_t(SeqImageOnDisk::pixelTypeBytes(pixelType));
    const int type = igorNumberTypeOfPixel(pixelType);
    return *bytes == 1 || *bytes == 2 || *bytes == 4 ? type : 0;
}

// The typed senders: the width x height x frames points as one wave of the signed type of their
// width (the binary transfer keeps no sign), made unsigned again in Igor Pro for unsigned pixels,
// then shaped to the frame's dimensions with y (and the frames' z) numbered 0, 1, 2 ... `name` in:
// the wave wanted; out: the name the wave really got (also when the load failed).
statusT igorSendTyped(QString* name, int numberType, const void* data, int width, int height, int64_t frames,
                      bool overwrite)
{
    IgorWave wave;
    const QByteArray n = name->toUtf8();
    if (const statusT st = wave.set(n.constData(), numberType & ~kIgorUnsigned, int64_t(width) * height * frames, "",
                                    "", 1.0, 0.0, false, 0.0, 1.0);
        st != 0)
        return st;
    *name = QString::fromUtf8(wave.name.text());
    const statusT loaded = (numberType & kIgorUnsigned) ? igorWaveSendUnsigned(wave, data, overwrite)
                                                        : sendWavesToIgor(wave, data, overwrite);
    if (loaded != 0)
        return loaded;
    if (frames != 1)
        return igorSend(sprintfNS("Redimension/N=(%ld,%ld,%ld) %@;SetScale/P y 0,1,\"\",%@;SetScale/P z 0,1,\"\",%@;"
                                  "DelayUpdate",
                                  long(width), long(height), long(frames), *name, *name, *name));
    return igorSend(
        sprintfNS("Redimension/N=(%ld,%ld) %@;SetScale/P y 0,1,\"\",%@;DelayUpdate", long(width), long(height), *name, *name));
}

// The frame geometry of a sub-region: its size without sign (every tile has the first's size).
void igorFrameSize(const SeqImageOnDisk& image, int64_t region, int* width, int* height)
{
    const rectT<int> r = image.subregionRect(region);
    *width = std::abs(r.s.x);
    *height = std::abs(r.s.y);
}

// One frame of a sub-region as the image's current display mode shows the channel: a pointer
// into the stored data, or into `floats` for the modes that compute their values (ratios,
// lifetimes), with the pixel type of what it points to. The plane holds `pixels` values.
statusT igorShownPlane(SeqImageOnDisk& image, int64_t frame, int64_t channel, int64_t region, int64_t pixels,
                       heapT<float>& floats, const void** plane, int* pixelType)
{
    *plane = nullptr;
    *pixelType = 0;
    if (channel < 0 || channel > std::numeric_limits<int>::max() || region < 0 ||
        region >= image.subregionCount())
        return kErrGeneral;
    if (const statusT st =
            image.copyDispModeFrame(image.dispMode, frame, int(region), int(channel), plane, floats, pixelType);
        st != 0)
        return st;
    // Computed values must cover the frame the wave is shaped to.
    if (!*plane || (*plane == floats.data() && floats.count() < pixels))
        return kErrGeneral;
    return 0;
}

// An empty graph window of the name: an existing one brought to the front and emptied, else a
// new one. Without Igor Pro to answer, the window is made anew (the Igor Text's commands).
statusT igorPrepareImageGraph(const QString& graphName)
{
    const QString name = QString::fromUtf8(IgorWaveName("%@", graphName).text());
    QString reply;
    const bool exists = igorHost().query(sprintfNS("fprintf 0,\"%%s\", WinList(\"%@\",\"\",\"WIN:1\")", name),
                                         &reply) == 0 &&
                        reply == name;
    if (!exists)
        return igorSend(sprintfNS("Display;DoWindow/C %@;DelayUpdate", name));
    igorSend(sprintfNS("DoWindow/F %@", name));
    // Igor Pro names the graph's waves one by one until none is left; a graph never holds more
    // than this many, so a reply that never empties cannot keep the loop going.
    for (int i = 0; i < 100000; ++i) {
        QString wave;
        if (igorHost().query(QStringLiteral("fprintf 0,\"%s\", WaveName(\"\",0,3)"), &wave) != 0 || wave.isEmpty())
            return 0;
        if (const statusT st = igorSend(sprintfNS("RemoveFromGraph %@;DelayUpdate", wave)); st != 0)
            return st;
    }
    return 0;
}

// The image in its graph: titled after the wave, the image on top axes, y growing downwards,
// no ticks, labels or axis lines. The graph's preparation does not decide the result.
statusT igorSendImageGraph(const QString& graph, const QString& wave)
{
    // The window as igorPrepareImageGraph names it: the title goes to that window.
    const QString name = QString::fromUtf8(IgorWaveName("%@", graph).text());
    igorPrepareImageGraph(name);
    return igorSend(sprintfNS("DoWindow/T %@,\"%@ graph\";AppendImage/T '%@';SetAxis/A/R left;"
                              "ModifyGraph tick=3,noLabel=2,axThick=0",
                              name, igorQuoted(wave), wave));
}

// The data frames (first, one past the last): those after the leading extra frames (dark,
// background, extra 1 and 2, and a one-channel recording's leading F2 frame) and before a
// one-channel recording's trailing F2 frame, which are reference planes, not time points. When
// no data frame remains, the current frame alone.
std::pair<int64_t, int64_t> igorDataFrames(SeqImageOnDisk& image, bool currentWhenNone = true)
{
    const bool oneChannel = image.chanN == 1;
    const int64_t first =
        std::max<int64_t>(0, image.leadingExtraFrames()) + (oneChannel && image.stored.firstF2 ? 1 : 0);
    const int64_t last = std::max<int64_t>(0, image.frameCount - (oneChannel && image.stored.lastF2 != 0 ? 1 : 0));
    if (first < last || !currentWhenNone)
        return {std::min(first, last), last};
    const int64_t current = std::clamp<int64_t>(image.currentFrame, 0, std::max<int64_t>(0, image.frameCount - 1));
    return {current, current + 1};
}

// The frames [first, last) of the channel one after another, `pixels` values each, as the current
// display mode shows them, and the pixel type the first frame's read gave (without a frame, the
// type the mode shows); -108 when memory runs out.
statusT igorGatherShownFrames(SeqImageOnDisk& image, int64_t channel, int64_t region, int64_t pixels, int64_t first,
                              int64_t last, std::vector<uint8_t>* all, int* pixelType)
{
    *pixelType = dispModes::isRatio(image.dispMode, true) ? int(BioImage::kPixelFloat) : image.pixelType;
    heapT<float> floats;
    int64_t planeBytes = 0;
    for (int64_t f = first; f < last; ++f) {
        const void* plane = nullptr;
        int type = 0;
        if (const statusT st = igorShownPlane(image, f, channel, region, pixels, floats, &plane, &type); st != 0)
            return st;
        if (f == first) {
            *pixelType = type;
            planeBytes = pixels * int64_t(SeqImageOnDisk::pixelTypeBytes(type));
            try {
                all->resize(size_t(planeBytes * (last - first)));
            } catch (const std::bad_alloc&) {
                return -108;
            }
        } else if (type != *pixelType) {
            return kErrGeneral;
        }
        std::memcpy(all->data() + planeBytes * (f - first), plane, size_t(planeBytes));
    }
    return 0;
}

// The same for one sub-region of an image of whole frames, with the frame's width and height.
statusT igorGatherFrames(SeqImageOnDisk& image, int64_t channel, int64_t region, int64_t first, int64_t last,
                         std::vector<uint8_t>* all, int* w, int* h, int* pixelType)
{
    igorFrameSize(image, region, w, h);
    return igorGatherShownFrames(image, channel, region, int64_t(*w) * *h, first, last, all, pixelType);
}

// Every pixel's time course over the frames as its own wave "<base>_<x>_<y>", written into one
// packed file and loaded with one LoadData: no z scaling and no graph.
statusT igorSendPixelTimeCourses(SeqImageOnDisk& image, const QString& base, int64_t channel, int64_t region,
                                 int64_t first, int64_t last)
{
    int w = 0, h = 0, pixelType = 0;
    std::vector<uint8_t> all;
    if (const statusT st = igorGatherFrames(image, channel, region, first, last, &all, &w, &h, &pixelType); st != 0)
        return st;
    int64_t bytes = 0;
    const int type = igorCourseNumberType(pixelType, &bytes);
    if (type == 0)
        return kErrGeneral;
    const int64_t frames = last - first, planeBytes = int64_t(w) * h * bytes;
    std::vector<uint8_t> course;
    try {
        course.resize(size_t(frames * bytes));
    } catch (const std::bad_alloc&) {
        return -108;
    }
    IgorPackedFile file;
    if (const statusT st = igorOpenTempPackedFile(&file); st != 0)
        return st;
    statusT written = 0;
    for (int y = 0; y < h && written == 0; ++y)
        for (int x = 0; x < w && written == 0; ++x) {
            for (int64_t f = 0; f < frames; ++f)
                std::memcpy(course.data() + f * bytes, all.data() + f * planeBytes + (int64_t(y) * w + x) * bytes,
                            size_t(bytes));
            const QString name = QString::fromUtf8(IgorWaveName("%@_%d_%d", base, x, y).text());
            IgorWave wave;
            written = wave.set(name.toUtf8().constData(), type, frames, "", "", 1.0, 0.0, false, 0.0, 1.0);
            if (written == 0)
                written = igorWritePackedWaveRecord(&file, wave, course.data());
        }
    const statusT loaded = igorLoadPackedFile(&file, true);
    return written != 0 ? written : loaded;
}

} // namespace

statusT sendSparseImageToIgor(SeqImageOnDisk& image, const QString& base, const QString& graph, int64_t channel)
{
    const int64_t points = int64_t(image.sparsePixels.size() / 3);
    if (!image.isSparse() || points < 1)
        return kErrGeneral;
    if (!igorHost().isInstalled())
        return igorNotFound();
    const auto [first, last] = igorDataFrames(image, false);
    const int64_t frames = last - first;
    // Each frame holds one value per stored pixel, in the order of the pixel table, as the current
    // display mode shows the channel (ratios as floats).
    if (points > image.subregionPixels(0))
        return kErrGeneral;
    std::vector<uint8_t> all;
    int pixelType = 0;
    if (const statusT st = igorGatherShownFrames(image, channel, 0, points, first, last, &all, &pixelType); st != 0)
        return st;
    int64_t bytes = 0;
    const int type = igorCourseNumberType(pixelType, &bytes);
    if (type == 0)
        return kErrGeneral;
    // The first point stands one frame interval after the start.
    const double intervalMs = double(image.frameIntervalTicks()) * image.timeUnitMs;
    IgorPackedFile file;
    if (const statusT st = igorOpenTempPackedFile(&file); st != 0)
        return st;
    std::vector<uint8_t> course(size_t(std::max<int64_t>(1, frames) * bytes));
    QStringList names;
    statusT written = 0;
    for (int64_t k = 0; k < points && written == 0; ++k) {
        const int x = image.sparsePixels[size_t(3 * k)], y = image.sparsePixels[size_t(3 * k + 1)];
        for (int64_t f = 0; f < frames; ++f)
            std::memcpy(course.data() + f * bytes, all.data() + (f * points + k) * bytes, size_t(bytes));
        const QString name = QString::fromUtf8(IgorWaveName("%@_%d_%d_%d", base, int(k + 1), x, y).text());
        IgorWave wave;
        written = wave.set(name.toUtf8().constData(), type, frames, "", "msec", intervalMs, intervalMs, false, 0.0, 1.0);
        if (written == 0)
            written = igorWritePackedWaveRecord(&file, wave, course.data());
        names << name;
    }
    const statusT loaded = igorLoadPackedFile(&file, true);
    if (written != 0 || loaded != 0 || graph.isEmpty())
        return written != 0 ? written : loaded;
    for (int i = 0; i < names.size(); ++i) {
        const QString command = i == 0 ? sprintfNS("Display /N=%@ %@", graph, names[0])
                                       : sprintfNS("AppendToGraph %@", names[i]);
        if (const statusT st = igorSend(command); st != 0)
            return st;
    }
    return 0;
}

namespace {

// One sub-region of one channel: the current frame, all data frames as one wave, or every pixel's
// time course; then the z scale of all frames and the image graph.
statusT igorSendImage(SeqImageOnDisk& image, QString* wave, int64_t channel, int64_t region, bool allFrames,
                      bool framesAsWaves, const QString& graph)
{
    const int64_t current = image.currentFrame;
    const auto [first, last] = allFrames ? igorDataFrames(image) : std::pair<int64_t, int64_t>{current, current + 1};
    if (allFrames && framesAsWaves && last - first > 1)
        return igorSendPixelTimeCourses(image, *wave, channel, region, first, last);
    int w = 0, h = 0, pixelType = 0;
    std::vector<uint8_t> all;
    if (const statusT st = igorGatherFrames(image, channel, region, first, last, &all, &w, &h, &pixelType); st != 0)
        return st;
    const int type = igorNumberTypeOfPixel(pixelType);
    if (type == 0)
        return kErrNotSupported;
    if (const statusT st = igorSendTyped(wave, type, all.data(), w, h, last - first, false); st != 0)
        return st;
    // The frames are the wave's layers, numbered from 0 in steps of 1 (also for one frame).
    if (allFrames)
        if (const statusT st = igorSend(sprintfNS("SetScale/P z 0,1,\"\", %@", *wave)); st != 0)
            return st;
    if (graph.isEmpty())
        return 0;
    return igorSendImageGraph(graph, *wave);
}

// ---- a region of a frame ----

// The region worker of one pixel type: the width x height pixels from `offset` on, rows
// `rowLength` apart; with the ellipse only the columns inside the inscribed ellipse of each row
// are kept, with the threshold pixels below it become 0, and so do pixels whose mask bit is set.
// The threshold is compared by its value (a double holds every pixel value exactly), so one
// beyond the type's range clears every pixel or none rather than acting by its low bits.
template <class T>
std::vector<T> igorRegionPixels(int rowLength, int width, int height, const T* source, int64_t offset, bool ellipse,
                                bool thresholdOn, double threshold, const uint64_t* mask)
{
    std::vector<T> out(size_t(std::max(0, width)) * size_t(std::max(0, height)), T(0));
    const auto* maskBytes = reinterpret_cast<const uint8_t*>(mask);
    const double b = (height - 1) / 2.0;
    for (int r = 0; r < height; ++r) {
        int from = 0, to = width; // columns kept: [from, to)
        if (ellipse) {
            const double arg = double(height - 1) * (height - 1) - 4.0 * (r - b) * (r - b);
            const double h = arg > 0 && height > 1 ? double(width - 1) / (height - 1) * 0.5 * std::sqrt(arg) : 0.0;
            const double a = (width - 1) / 2.0;
            from = std::max(0, int(std::trunc(a - h)));
            to = std::min(width, int(std::trunc(a + h + 1)));
        }
        for (int c = from; c < to; ++c) {
            const int64_t p = offset + int64_t(r) * rowLength + c;
            T v = source[p];
            if (thresholdOn && double(v) < threshold)
                v = T(0);
            if (maskBytes && (maskBytes[p / 8] >> (p % 8)) & 1)
                v = T(0);
            out[size_t(r) * size_t(width) + size_t(c)] = v;
        }
    }
    return out;
}

// The threshold as the pixels of the type are compared with it: for float pixels a 32-bit float,
// for integer pixels cut to a whole value (unsigned ones from 0 on).
template <class T>
double igorThresholdIn(double threshold)
{
    if constexpr (std::is_floating_point_v<T>) {
        return double(T(threshold));
    } else {
        if (std::is_unsigned_v<T> && !(threshold > 0))
            return 0.0;
        return std::trunc(threshold);
    }
}

template <class T>
statusT igorSendRegionOf(int rowLength, int width, int height, const void* source, int64_t offset,
                         QString* wave, int numberType, bool overwrite, bool ellipse, bool thresholdOn,
                         double threshold, const uint64_t* mask)
{
    const std::vector<T> pixels = igorRegionPixels<T>(rowLength, width, height, static_cast<const T*>(source), offset,
                                                      ellipse, thresholdOn, igorThresholdIn<T>(threshold), mask);
    return igorSendTyped(wave, numberType, pixels.data(), width, height, 1, overwrite);
}

} // namespace

statusT sendImageToIgor(SeqImageOnDisk& image, QString* wave, int64_t region, int64_t channel, bool allFrames,
                        bool framesAsWaves, const QString& graph)
{
    if (!igorHost().isInstalled())
        return igorNotFound();
    return igorSendImage(image, wave, channel, region, allFrames, framesAsWaves, graph);
}

statusT sendImageRegionToIgor(SeqImageOnDisk& image, int displayMode, const QString& wave, int roi, int64_t frame,
                              const QString& graph, double threshold, bool overwrite, int* widthOut, int* heightOut,
                              bool clipToEllipse, bool thresholdOn, bool useMask)
{
    if (image.isSparse())
        return kErrNotSupported;
    if (!igorHost().isInstalled())
        return igorNotFound();
    int32_t region = 0, offset = 0, rowLength = 0;
    int width = 0, height = 0;
    if (roi >= 0 && roi < int(image.roiList.count())) {
        rectT<int> rect;
        if (image.locateRoiInFrame(roi, frame, &region, &offset, &rect, &rowLength) != 0 || region < 0)
            return 0; // the ROI lies in no sub-region: nothing to send
        width = std::abs(rect.s.x);
        height = std::abs(rect.s.y);
    } else {
        const rectT<int> r = image.subregionRect(0);
        width = std::abs(r.s.x);
        height = std::abs(r.s.y);
        rowLength = width;
    }
    const void* data = nullptr;
    heapT<float> floats;
    int pixelType = 0;
    if (const statusT st = image.copyDispModeFrame(displayMode, frame, region, 0, &data, floats, &pixelType); st != 0)
        return st;
    if (widthOut)
        *widthOut = width;
    if (heightOut)
        *heightOut = height;
    if (!data || width < 1 || height < 1)
        return kErrGeneral;
    const uint64_t* mask = useMask ? image.mask.bitPlane(region) : nullptr;
    const int type = igorNumberTypeOfPixel(pixelType);
    QString sent = wave;
    statusT st = kErrNotSupported;
    switch (pixelType) {
    case BioImage::kPixelU8:
        st = igorSendRegionOf<uint8_t>(rowLength, width, height, data, offset, &sent, type, overwrite, clipToEllipse,
                                       thresholdOn, threshold, mask);
        break;
    case BioImage::kPixelS8:
        st = igorSendRegionOf<int8_t>(rowLength, width, height, data, offset, &sent, type, overwrite, clipToEllipse,
                                      thresholdOn, threshold, mask);
        break;
    case BioImage::kPixelU16:
    case BioImage::kPixel12Bit:
    case BioImage::kPixel14Bit:
        st = igorSendRegionOf<uint16_t>(rowLength, width, height, data, offset, &sent, type, overwrite, clipToEllipse,
                                        thresholdOn, threshold, mask);
        break;
    case BioImage::kPixelS16:
        st = igorSendRegionOf<int16_t>(rowLength, width, height, data, offset, &sent, type, overwrite, clipToEllipse,
                                       thresholdOn, threshold, mask);
        break;
    case BioImage::kPixelFloat:
        st = igorSendRegionOf<float>(rowLength, width, height, data, offset, &sent, type, overwrite, clipToEllipse,
                                     thresholdOn, threshold, mask);
        break;
    default:
        break;
    }
    if (st != 0 || graph.isEmpty())
        return st;
    return igorSendImageGraph(graph, sent);
}

namespace {

// The channel's colour table as a 256 x 3 unsigned 16-bit wave used as the image's colour index.
statusT igorSendColorTable(SeqImageOnDisk& image, int channel, const QString& wave)
{
    const DispLutRecord* rec = image.dispModeLutRecord(channel, -1);
    if (!rec)
        return 0;
    int lutId = image.lutIdOfRecord(int(rec - image.dispLut));
    const ColorLutRef lut = ColorLut::lutOfIndex(int16_t(lutId), &image);
    if (!lut)
        return 0;
    lut->rgbs();
    std::vector<uint16_t> table(768);
    for (int i = 0; i < 256; ++i) {
        const ColorLut::Entry e = lut->rgbU16(i);
        table[size_t(i)] = e.x;
        table[size_t(256 + i)] = e.y;
        table[size_t(512 + i)] = e.z;
    }
    const QString name = QString::fromUtf8(IgorWaveName("%@_lut", wave).text());
    const double low = rec->dispMin, high = rec->dispMax;
    IgorWave w;
    const QByteArray n = name.toUtf8();
    if (const statusT st = w.set(n.constData(), kIgorInt16, 768, "", "", (high - low) / 256.0, low, low != 0, low, high);
        st != 0)
        return st;
    if (const statusT st = igorWaveSendUnsigned(w, table.data(), true); st != 0)
        return st;
    return igorSend(sprintfNS("Redimension/N=(256,3) %@;ModifyImage '%@' cindex='%@'", name, wave, name));
}

statusT igorSendRaw(SeqImageOnDisk& image, const QString& name)
{
    const int type = igorNumberTypeOfPixel(image.pixelType);
    if (type == 0)
        return 0;   // other pixel types send nothing
    // The stored data from its start: the first frame's z slices from slice 0 on, whichever slice
    // the window shows. A camera's sub-rectangles share each slice's plane, so the wave takes the
    // first sub-region of every slice (a plane apart), not the bytes that follow the first.
    int w = 0, h = 0;
    igorFrameSize(image, 0, &w, &h);
    const int64_t z = std::max<int64_t>(1, image.zCount);
    const int64_t sliceBytes = int64_t(w) * h * int64_t(SeqImageOnDisk::bytesPerPixel(image.pixelType));
    std::vector<uint8_t> slices;
    try {
        slices.resize(size_t(sliceBytes * z));
    } catch (const std::bad_alloc&) {
        return -108;
    }
    for (int64_t k = 0; k < z; ++k) {
        // Every slice the wave takes must be stored (the region lies inside its plane).
        const void* slice = image.regionData(0, 0, k, 0);
        if (!slice)
            return kErrGeneral;
        std::memcpy(slices.data() + sliceBytes * k, slice, size_t(sliceBytes));
    }
    QString sent = name;
    return igorSendTyped(&sent, type, slices.data(), w, h, z, false);
}

} // namespace

std::function<statusT(SeqImageOnDisk*, const QString&, bool, const QString*, const double*)>& igorWindowPictureToLayout()
{
    static std::function<statusT(SeqImageOnDisk*, const QString&, bool, const QString*, const double*)> hook;
    return hook;
}

std::function<bool(SeqImageOnDisk&, double*, double*)>& igorImagePictureSize()
{
    static std::function<bool(SeqImageOnDisk&, double*, double*)> hook;
    return hook;
}

void igorImagePictureBounds(SeqImageOnDisk& image, double* width, double* height)
{
    *width = *height = 0;
    if (igorImagePictureSize() && igorImagePictureSize()(image, width, height))
        return;
    // No window: nothing but the image area can take part, at the image's zoom (and nothing at
    // all when the picture is the window's view as shown, or leaves the image out).
    const SeqPictureOptions& o = seqPictureOptions();
    if (o[19] || Pref(kSeqPictureSimplyAsInWindowKey).getBool(false))
        return;
    const rectT<double> area = seqPictureImageArea(image, o, false, rectT<double>(0, 0, 0, 0));
    *width = std::abs(area.s.x);
    *height = std::abs(area.s.y);
}

void igorImageFrame(double pictureWidth, double pictureHeight, const double* position, double frame[4])
{
    frame[0] = position ? position[0] * kIgorPageWidth / 100.0 : 36.0;
    frame[1] = position ? position[1] * kIgorPageHeight / 100.0 : 36.0;
    frame[2] = std::max(kIgorFrameMin, pictureWidth / 4.0);
    frame[3] = std::max(kIgorFrameMin, pictureHeight / 4.0);
}

QString igorRectText(const double frame[4])
{
    const double x = frame[0], y = frame[1], w = frame[2], h = frame[3];
    return sprintfNS("%s%ld%c%ld%c%ld%c%ld%s", "(", long(x + std::min(w, 0.0)), ',', long(y + std::min(h, 0.0)), ',',
                     long(x + std::max(w, 0.0)), ',', long(y + std::max(h, 0.0)), ")");
}

statusT exportImageToIgor(SeqImageOnDisk& image, const SeqImageIgorExport& how)
{
    double pictureWidth = 0, pictureHeight = 0;
    igorImagePictureBounds(image, &pictureWidth, &pictureHeight);
    double frame[4];
    igorImageFrame(pictureWidth, pictureHeight, how.hasPosition ? how.position : nullptr, frame);
    if (how.asPicture) {
        if (!igorWindowPictureToLayout())
            return kErrGeneral;
        return igorWindowPictureToLayout()(&image, how.baseName, how.placeInLayout,
                                           how.hasLayoutName ? &how.layoutName : nullptr,
                                           how.placeInLayout ? frame : nullptr);
    }
    auto channels = [&] {
        return image.getDispMode() == dispModes::kMerge ? 1 : image.channelCountForMode(-1, -1);
    };
    statusT status = 0;
    bool madeLayout = false;
    QString layout;
    for (int k = 0; k < channels(); ++k) {
        const QString channelWave = k == 0 ? how.baseName : sprintfNS("%@_%d", how.baseName, k + 1);
        const QString graphSuffix = k == 0 ? QStringLiteral("_grph") : sprintfNS("_grph_%d", k + 1);
        // Every sub-region of a camera's sub-rectangles or tiles is its own image: a wave, a graph
        // and a colour table each, the first under the channel's names, the others after it with
        // "_r2", "_r3" ... Raw data and sparse pixels have one region.
        const int64_t regions =
            how.rawData || image.isSparse() ? 1 : std::max<int64_t>(1, image.subregionCount());
        for (int64_t r = 0; r < regions; ++r) {
            const bool firstGraph = k == 0 && r == 0;
            QString wave = r == 0 ? channelWave : sprintfNS("%@_r%ld", channelWave, long(r + 1));
            // One legal name for the graph's making, its title and its place in the layout, cut
            // so that the channel's and the region's endings stay.
            const QString graph = igorLegalNameWithSuffix(
                how.baseName, r == 0 ? graphSuffix : sprintfNS("%@_r%ld", graphSuffix, long(r + 1)));
            if (!how.rawData && image.isSparse()) {
                status = sendSparseImageToIgor(image, wave, graph, k);
            } else if (!how.rawData) {
                status = igorSendImage(image, &wave, k, r, how.allFrames, how.framesAsWaves, graph);
                if (status == 0 && !(how.allFrames && how.framesAsWaves))
                    status = igorSendColorTable(image, k, wave);
            } else {
                if (image.chanN >= 2)
                    return kErrNotSupported;
                status = igorSendRaw(image, graph);
            }
            if (status == 0 && how.placeInLayout) {
                const QString rect = igorRectText(frame);
                statusT placed;
                if (!how.hasLayoutName || !firstGraph) {
                    placed = igorSend(sprintfNS("AppendToLayout %@%@/F=0", graph, rect));
                    if (placed != 0 && isIgorLayoutError(currentErrorText()))
                        placed = igorSend(sprintfNS("Layout /C=1 %@%@", graph, rect));
                    if (madeLayout)
                        igorSend(sprintfNS("DoWindow /F %@", layout));
                } else {
                    // The name given titles the layout as it is; the window takes its legal form,
                    // under which "DoWindow /F" finds it again.
                    const QString title = how.layoutName.isEmpty() ? QStringLiteral("layout_a") : how.layoutName;
                    layout = QString::fromUtf8(IgorWaveName("%@", title).text());
                    placed = igorSend(sprintfNS("Layout /C=1 %@%@ as \"%@\";DoWindow/C %@", graph, rect,
                                                igorQuoted(title), layout));
                    madeLayout = placed == 0;
                }
                if (placed == 0)
                    igorSend(QStringLiteral("ModifyLayout frame=0"));
                status = placed;
            }
            frame[1] += std::max(frame[3], 0.0);
        }
    }
    return status;
}

statusT sendIgorTitleTextbox(const QString& text, const double* position)
{
    const double x = position ? position[0] : 77.0, y = position ? position[1] : 94.0;
    return igorSend(sprintfNS("Textbox/F=0/A=LB/X=%f/y=%f \"\\Z20\\f01%@\"", x, y, igorQuoted(text)));
}

statusT sendIgorLayoutContent(SeqImageOnDisk& image, const IgorExportSettings& s,
                              const std::optional<QString>& layoutName, const QString& title,
                              const QString& imageWaveName, bool noteFailureEnds)
{
    statusT st = 0;
    if (s.withImage) {
        SeqImageIgorExport how;
        how.placeInLayout = s.makeLayout;
        // A name made from the data names the layout even when it came out empty (no data ID,
        // no data folder): the image then makes "layout_a" rather than joining any layout.
        how.hasLayoutName = layoutName.has_value();
        how.layoutName = layoutName.value_or(QString());
        how.asPicture = s.imageAsPicture;
        how.allFrames = s.imageAllFrames;
        how.framesAsWaves = s.imagePixelWaves;
        how.rawData = s.imageAsZStack;
        how.baseName = imageWaveName;
        const IgorLayoutPlace at = igorLayoutPlace(s, s.elementRects[IgorExportSettings::SeqImage]);
        how.hasPosition = true;
        how.position[0] = at.left;
        how.position[1] = at.top;
        st = exportImageToIgor(image, how);
    } else if (layoutName) {
        st = igorSend(sprintfNS("Layout /C=1 as \"%@\"", igorQuoted(*layoutName)));
    }
    if (st != 0 || !s.makeLayout)
        return st;
    const IgorLayoutPlace t = igorLayoutPlace(s, s.elementRects[IgorExportSettings::Title]);
    const double titleAt[2] = {t.left, t.top};
    st = sendIgorTitleTextbox(title, titleAt);
    if (st != 0 && isIgorLayoutError(currentErrorText())) {
        // No layout yet (the image went out without one): make an unnamed one and try again.
        st = igorSend(QStringLiteral("Layout /C=1"));
        if (st == 0)
            st = sendIgorTitleTextbox(title, titleAt);
    }
    if (st == 0 && s.withNote) {
        const IgorLayoutPlace n = igorLayoutPlace(s, s.elementRects[IgorExportSettings::Note]);
        const double noteAt[2] = {n.left, n.top};
        const statusT noted = sendIgorCommentTextboxes(image, noteAt, s.noteFontSize);
        if (noteFailureEnds)
            st = noted;
    }
    return st;
}

statusT sendIgorCommentTextboxes(const BioImage& image, const double* position, int32_t textSize)
{
    const QString text = image.commentText();
    if (text.isEmpty())
        return 0;
    double x = position ? position[0] : 60.0, y = position ? position[1] : 8.0;
    QString command;
    auto start = [&] {
        command = sprintfNS("Textbox/F=0/A=LT/X=%.2f/Y=%.2f/B=0 \"\\Z%02d", x, y, textSize);
        y += (textSize + 2) / 72.0 / 9.0 * 100.0;
    };
    start();
    bool inQuotes = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\t' || c == u'\r')
            command += QStringLiteral("\\r");
        else if (c == u'\n')
            command += QStringLiteral("\\n");
        else if (c == u'\\')
            command += QStringLiteral("\\\\");   // a comment's own backslash must not end the string early
        else if (c == u'"') {
            command += QLatin1Char('\'');
            inQuotes = !inQuotes;
        } else if (c == u',')
            command += inQuotes ? QStringLiteral(",") : QStringLiteral("\\r");
        else
            command += c;
        const bool last = i + 1 == text.size();
        if (command.size() > kIgorCommentLimit || last) {
            command += QLatin1Char('"');
            if (const statusT st = igorSend(command); st != 0)
                return st;
            if (!last)
                start();
        }
    }
    return 0;
}

QString igorPlotWindowName(const BioImage& image, const QString& windowTitle, const QString& plotName, int room)
{
    if (plotName.isEmpty())
        return QString();
    QString base = QString::fromLatin1(image.dataID, int(strnlen(image.dataID, 10)));
    if (base.isEmpty())
        base = windowTitle;
    // The name goes unquoted into "DoWindow/C" and the layout's commands, and starts the names of
    // the plot's waves: a data ID that starts with a digit, or a window title with blanks or
    // quotes, is made a legal name before it is cut.
    if (!base.isEmpty())
        base = QString::fromUtf8(IgorWaveName("%@", base).text());
    base.truncate(std::max(0, std::min(room, 23) - 1 - int(plotName.size())));
    return QString::fromUtf8(IgorWaveName("%@_%@", base, plotName).text());
}

statusT sendRoiProfileToIgor(const RoiProfile& profile)
{
    const int type = igorNumberTypeOfPixel(profile.pixelType);
    if (type == 0 || profile.points < 1 ||
        profile.samples.size() < size_t(profile.points) * SeqImageOnDisk::pixelTypeBytes(profile.pixelType))
        return kErrGeneral;
    IgorHandOverScope scope(profile.name);
    const QByteArray name = profile.name.toUtf8();
    IgorWave wave(name.constData(), type, profile.points, "", "", 1, 0, false, 0, 1);
    statusT st = (type & kIgorUnsigned) ? igorWaveSendUnsigned(wave, profile.samples.data(), true)
                                        : sendWavesToIgor(wave, profile.samples.data(), true);
    if (st == 0)
        st = igorHost().doScript(sprintfNS("Display %@", QString::fromUtf8(wave.name.text())));
    return scope.end(st);
}
