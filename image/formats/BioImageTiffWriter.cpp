#include "image/formats/BioImageTiffWriter.h"

#include "image/core/BioImage.h"
#include "image/core/displayModes.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "image/formats/exportColorTable.h"
#include "image/formats/exportFile.h"
#include "core/saturatingCast.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

static_assert(std::endian::native == std::endian::little, "pixel data are written in host order as little-endian");

namespace BioImageTiffWriter {
namespace {

enum : uint16_t { kShort = 3, kLong = 4, kAscii = 2 };
constexpr uint32_t kTiffFileType = 0x54494646;   // "TIFF"

// One IFD entry in its written form.
struct TiffTagEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint8_t value[4] = {0, 0, 0, 0};
};

struct Tags {
    std::vector<TiffTagEntry> entries;
    Tags() { entries.reserve(16); }
    void add(uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
    {
        TiffTagEntry e;
        e.tag = tag;
        e.type = type;
        e.count = count;
        if (type == kShort && count == 1) {
            e.value[0] = uint8_t(value);
            e.value[1] = uint8_t(value >> 8);
        } else {
            for (int i = 0; i < 4; ++i)
                e.value[i] = uint8_t(value >> (8 * i));
        }
        entries.push_back(e);
    }
    void addInline(uint16_t tag, uint16_t type, uint32_t count, const char bytes[4])
    {
        TiffTagEntry e;
        e.tag = tag;
        e.type = type;
        e.count = count;
        std::memcpy(e.value, bytes, 4);
        entries.push_back(e);
    }
};

int storedElementWidth(int pixelType)
{
    switch (pixelType) {
    case 2: case 3: case 4: case 5: return 2;
    case 6: return 4;
    case 1: case 7: return 1;
    default: return 0;
    }
}

int outputBytesPerPixel(int type, int pixelType)
{
    switch (type) {
    case tiffAsStored: return storedElementWidth(pixelType);
    case tiffGray8: case tiffGray8Lut: return 1;
    case tiffGray16: return 2;
    case tiffRGB8: return 3;
    case tiffRGB16: return 6;
    case tiffFloat32: return 4;
    default: return 0;
    }
}

// Value i of a plane of the pixel type as a double.
double valueAt(const void* p, int pixelType, int64_t i)
{
    switch (pixelType) {
    case 1: return static_cast<const uint8_t*>(p)[i];
    case 7: return static_cast<const int8_t*>(p)[i];
    case 3: return static_cast<const int16_t*>(p)[i];
    case 6: return static_cast<const float*>(p)[i];
    default: return static_cast<const uint16_t*>(p)[i];
    }
}

// Converts one grey plane of `n` pixels of pixel type `pt` (the stored type, or 6 for a plane
// of floats: a ratio frame, combined frames) into `out` of `bpp` bytes per pixel.
void convertGrey(const SeqImageOnDisk& img, bool inverted, const void* src, int pt, int64_t n, int bpp, uint8_t* out)
{
    if (bpp == 4) {
        float* o = reinterpret_cast<float*>(out);
        for (int64_t i = 0; i < n; ++i)
            o[i] = float(valueAt(src, pt, i));
        return;
    }
    if (bpp == 1 && pt != 6) {
        // Integer arithmetic over the truncated display range.
        const int64_t lo = saturatingTrunc<int64_t>(img.curDispRecord->dispMin);
        int64_t hi = saturatingTrunc<int64_t>(img.curDispRecord->dispMax);
        if (hi == lo)
            hi = lo + 1;
        const int64_t out0 = inverted ? 255 : 0, out1 = inverted ? 0 : 255;
        for (int64_t i = 0; i < n; ++i) {
            const int64_t v = int64_t(valueAt(src, pt, i));
            const int64_t r = out0 + (v - lo) * (out1 - out0) / (hi - lo);
            out[i] = uint8_t(std::clamp<int64_t>(r, 0, 255));
        }
        return;
    }
    if (bpp == 2 && (pt == 1 || pt == 7)) {
        uint16_t* o = reinterpret_cast<uint16_t*>(out);
        for (int64_t i = 0; i < n; ++i)
            o[i] = uint16_t(pt == 7 ? valueAt(src, pt, i) + 128 : valueAt(src, pt, i));
        return;
    }
    // Floats mapped through the unrounded display range (8-bit from floats; 16-bit from floats).
    double lo = img.curDispRecord->dispMin, hi = img.curDispRecord->dispMax;
    if (hi == lo)
        hi = lo + 1;
    const double top = bpp == 1 ? 255.0 : 65535.0;
    const double out0 = inverted ? top : 0, out1 = inverted ? 0 : top;
    for (int64_t i = 0; i < n; ++i) {
        const double v = valueAt(src, pt, i);
        const double r = std::clamp(out0 + (v - lo) * (out1 - out0) / (hi - lo), 0.0, top);
        if (bpp == 1)
            out[i] = saturatingTrunc<uint8_t>(r);
        else
            reinterpret_cast<uint16_t*>(out)[i] = saturatingTrunc<uint16_t>(r);
    }
}

// Interleaves channels 0-2 as RGB of 1 or 2 bytes per sample; `pt` is the planes' pixel type
// (6: floats of combined frames, truncated and saturated).
void convertRGB(const void* const planes[3], int pt, int64_t n, int sampleBytes, uint8_t* out)
{
    const bool asIs = sampleBytes == 1 ? (pt == 1 || pt == 7) : (pt >= 2 && pt <= 5);
    for (int c = 0; c < 3; ++c) {
        for (int64_t i = 0; i < n; ++i) {
            if (sampleBytes == 1) {
                out[i * 3 + c] = asIs ? static_cast<const uint8_t*>(planes[c])[i]
                                      : saturatingTrunc<uint8_t>(float(valueAt(planes[c], pt, i)));
            } else {
                uint16_t* o = reinterpret_cast<uint16_t*>(out);
                o[i * 3 + c] = asIs ? static_cast<const uint16_t*>(planes[c])[i]
                                    : saturatingTrunc<uint16_t>(float(valueAt(planes[c], pt, i)));
            }
        }
    }
}

// Slice `z` of the current frame as the display draws it, w x h pixels of RGB samples of 1 or 2
// bytes (an 8-bit colour c as c x 257 in 16 bits). 256 when the frame cannot be drawn, 270 when
// the drawing is not one picture of the frame's size (a display of several panels).
statusT drawnRgb(SeqImageOnDisk& img, int64_t z, int64_t w, int64_t h, int sampleBytes, uint8_t* out)
{
    const int64_t keptZ = img.currentZ;
    img.currentZ = z;
    const statusT st = img.renderFrame(img.currentFrame, nullptr);
    img.currentZ = keptZ;
    // The window draws its own frame again when it paints.
    img.dispBufferStale = true;
    if (st != 0)
        return st;
    if (!img.dataLoaded)
        return 256;
    if (std::abs(int64_t(img.imageRect.s.x)) != w || std::abs(int64_t(img.imageRect.s.y)) != h || img.dispRgb32.count() != w * h)
        return 270;
    const uint32_t* rgb = img.dispRgb32.data();
    for (int64_t i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c) {
            const uint8_t v = uint8_t(rgb[i] >> (16 - 8 * c));
            if (sampleBytes == 1)
                out[i * 3 + c] = v;
            else
                reinterpret_cast<uint16_t*>(out)[i * 3 + c] = uint16_t(v * 257);
        }
    return 0;
}

// "YYYY:MM:DD hh:mm:ss" (local time) of the frame and the three millisecond digits.
void frameDateTexts(SeqImageOnDisk& img, int64_t frame, char date[20], char subSec[4])
{
    // The nearest millisecond, and the second it falls in: 1,200 ms is 1.2 s exactly, although
    // 1.2 is no double (a truncated fraction gave 199 ms).
    const double frameMs = img.frameTimeSec(frame);
    const double roundedMs = std::isfinite(frameMs) ? std::round(frameMs) : 0.0;
    const double frameSec = std::floor(roundedMs / 1000.0);
    const double t = double(img.recordTimeSec) + frameSec;
    const std::time_t whole = std::time_t(std::trunc(std::isfinite(t) ? t : 0.0));
    std::tm tm{};
    localtime_r(&whole, &tm);
    char text[64] = {};
    std::snprintf(text, sizeof text, "%.4d:%.2d:%.2d %.2d:%.2d:%.2d", std::clamp(tm.tm_year + 1900, 0, 9999),
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::memset(date, 0, 20);
    std::memcpy(date, text, 19);
    const int ms = std::clamp(int(roundedMs - frameSec * 1000.0), 0, 999);
    std::memset(subSec, 0, 4);
    std::snprintf(subSec, 4, "%.3d", ms);
}

// What one page is made of.
struct Page {
    int channel = 0;
    int64_t z = 0;
    int type = tiffAsStored;
    bool rgbFromChannels = false;
    // The display-mode frame (a ratio display's ratio values) in place of the channel's data.
    bool ratio = false;
    // The frames with their corrections, and combined as the display combines them; else the
    // channel's data as stored.
    bool corrected = false;
    // ImageJ's description, written with the page when not empty; its offset comes back.
    QByteArray description;
    int64_t descriptionAt = -1;
};

// The stored pixels of a plane, uncorrected; a plane that other readers may move is copied
// into `held` first.
const void* storedPixels(SeqImageOnDisk& img, int64_t frame, int channel, int64_t z, heapT<unsigned char>& held)
{
    const void* p = img.rawDataPtr(frame, channel, z);
    if (p && img.copyPlaneFromSharedSlot(frame, channel, z, held, int64_t(img.planeBytes())))
        return held.data();
    return p;
}

// Slice `z` of the current frame as floats of `n` pixels: the ratio values the display shows,
// or (channel >= 0) the mean of the `combined` frames from it as the display averages them.
statusT floatPlane(SeqImageOnDisk& img, int64_t z, int channel, int64_t combined, int64_t n, heapT<float>& out)
{
    const int64_t keptZ = img.currentZ;
    img.currentZ = z;
    const statusT st = channel < 0 ? img.renderDisplayBuffer(img.dispMode, img.currentFrame, 0, 0, out, nullptr, nullptr)
                                   : img.averageFrames(0, img.currentFrame, combined, channel, out);
    img.currentZ = keptZ;
    if (st != 0)
        return st;
    return out.count() == n && out.data() ? 0 : 256;
}

// Writes one page of the current frame and its IFD; `nextField` is the place of the pointer
// to it.
statusT writeFrame(ExportFile& out, SeqImageOnDisk& img, Page& page, int64_t* nextField)
{
    const int64_t frame = img.currentFrame;
    const int channel = page.channel, type = page.type;
    const int64_t z = page.z;
    const QByteArray& description = page.description;
    // Sub-regions, like the frame rectangle, are kept in unbinned pixels.
    vec2<int> size = img.subRects.empty() ? img.fullRect.s : img.subRects.front().s;
    size.x /= std::max(1, img.binning.x);
    size.y /= std::max(1, img.binning.y);
    const int64_t w = std::abs(size.x), h = std::abs(size.y), n = w * h;
    if (w > 0xffff || h > 0xffff)
        return 270;
    const int bpp = outputBytesPerPixel(type, img.pixelType);
    const int elem = storedElementWidth(img.pixelType);
    if (bpp == 0)
        return 270;
    const bool rgb = type == tiffRGB8 || type == tiffRGB16;
    const int64_t dataBytes = n * bpp;
    // The plane must hold the frame: a sub-region larger than the stored plane is refused.
    if (int64_t(img.planeBytes()) < n * elem)
        return 256;
    // Frames the display combines into one are written combined, as floats, when the corrected
    // frames are asked for.
    const int64_t combined = page.corrected ? img.displayAverageCount(frame) : 1;

    std::vector<uint8_t> buffer;
    const void* pixels = nullptr;
    auto makeBuffer = [&]() -> statusT {
        try {
            buffer.resize(size_t(dataBytes));
        } catch (const std::bad_alloc&) {
            return -108;
        }
        pixels = buffer.data();
        return 0;
    };
    // What the written samples are, for readers that would take every sample for unsigned:
    // floats, and signed values passed on as they are stored (no conversion touched them).
    const bool signedAsStored = img.pixelType == BioImage::kPixelS16 || img.pixelType == BioImage::kPixelS8;
    uint16_t sampleFormat = 1;
    if (rgb && !page.rgbFromChannels) {
        // The display as drawn: every pixel's colour through the channels' display ranges and
        // colour tables, as one picture (a display of several panels is not one).
        if (const statusT st = makeBuffer(); st != 0)
            return st;
        if (const statusT st = drawnRgb(img, z, w, h, bpp / 3, buffer.data()); st != 0)
            return st;
    } else if (rgb) {
        const void* planes[3];
        heapT<unsigned char> held[3];
        heapT<float> means[3];
        for (int c = 0; c < 3; ++c) {
            if (combined > 1) {
                if (const statusT st = floatPlane(img, z, c, combined, n, means[c]); st != 0)
                    return st;
                planes[c] = means[c].data();
            } else {
                planes[c] = page.corrected ? img.frameData(frame, c, 0, z, c, false, nullptr)
                                           : storedPixels(img, frame, c, z, held[c]);
            }
            if (!planes[c])
                return 256;
        }
        if (const statusT st = makeBuffer(); st != 0)
            return st;
        const int pt = combined > 1 ? BioImage::kPixelFloat : img.pixelType;
        convertRGB(planes, pt, n, bpp / 3, buffer.data());
        if (pt == img.pixelType && bpp / 3 == elem && signedAsStored)
            sampleFormat = 2;
    } else {
        heapT<float> floats;
        heapT<unsigned char> held;
        const void* src = nullptr;
        int pt = img.pixelType;
        if (page.ratio || combined > 1) {
            if (const statusT st = floatPlane(img, z, page.ratio ? -1 : channel, combined, n, floats); st != 0)
                return st;
            src = floats.data();
            pt = BioImage::kPixelFloat;
        } else {
            src = page.corrected ? img.frameData(frame, channel, 0, z, 0, false, nullptr)
                                 : storedPixels(img, frame, channel, z, held);
        }
        if (!src)
            return 256;
        if (bpp != elem || pt != img.pixelType) {
            if (const statusT st = makeBuffer(); st != 0)
                return st;
            // The range and the inversion both come from the display record in use (the ratio
            // display's for a ratio frame), as the user last set them: the stored views are only
            // a copy made when the image's parameters are read or written.
            const bool inverted = img.curDispRecord->inverted;
            convertGrey(img, inverted, src, pt, n, bpp, buffer.data());
        } else {
            pixels = src;
        }
        if (bpp == 4)
            sampleFormat = 3;
        else if (bpp == elem && pt == img.pixelType && signedAsStored)
            sampleFormat = 2;
    }

    const int64_t extra = 40 + 6 + 1536 + dataBytes + 1 + 2 + 17 * 12 + 4 + description.size() + 2;
    // Offsets are 32-bit in the file.
    if (out.pos + extra > int64_t(UINT32_MAX))
        return 270;

    Tags tags;
    tags.add(256, kShort, 1, uint32_t(w));
    tags.add(257, kShort, 1, uint32_t(h));
    tags.add(259, kShort, 1, 1);
    char date[20], subSec[4];
    frameDateTexts(img, frame, date, subSec);
    tags.add(306, kAscii, 20, uint32_t(out.pos));
    out.write(date, 20);
    tags.add(36867, kAscii, 20, uint32_t(out.pos));
    out.write(date, 20);
    tags.addInline(37521, kAscii, 4, subSec);
    if (!description.isEmpty()) {
        // With its closing NUL, and a pad byte that keeps the following values on even offsets.
        page.descriptionAt = out.pos;
        tags.add(270, kAscii, uint32_t(description.size() + 1), uint32_t(out.pos));
        out.write(description.constData(), size_t(description.size()));
        const char ends[2] = {0, 0};
        out.write(ends, (description.size() + 1) % 2 ? 2 : 1);
    }
    if (rgb) {
        tags.add(277, kShort, 1, 3);
        tags.add(258, kShort, 3, uint32_t(out.pos));
        for (int c = 0; c < 3; ++c)
            out.u16(uint16_t(bpp / 3 * 8));
        tags.add(262, kShort, 1, 2);
        if (sampleFormat != 1) {
            tags.add(339, kShort, 3, uint32_t(out.pos));
            for (int c = 0; c < 3; ++c)
                out.u16(sampleFormat);
        }
    } else {
        tags.add(277, kShort, 1, 1);
        tags.add(258, kShort, 1, uint32_t(8 * bpp));
        if (type == tiffGray8Lut) {
            tags.add(262, kShort, 1, 3);
            tags.add(320, kShort, 768, uint32_t(out.pos));
            // The channel's colour table as it is: an inverted display already inverted the
            // values. Without the table's entries, its ramp as the display draws it.
            uint16_t map[256][3];
            const int lutId = page.ratio ? img.lutIdOfRecord(int(img.curDispRecord - img.dispLut))
                                         : exportChannelLutId(img, channel);
            if (!exportColorTable(img, lutId, map)) {
                uint32_t palette[256];
                img.paletteOf(lutId, palette);
                for (int i = 0; i < 256; ++i)
                    for (int c = 0; c < 3; ++c)
                        map[i][c] = uint16_t(((palette[i] >> (16 - 8 * c)) & 0xff) * 257);
            }
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 256; ++i)
                    out.u16(map[i][c]);
        } else {
            tags.add(262, kShort, 1, 1);
        }
        if (sampleFormat != 1)
            tags.add(339, kShort, 1, sampleFormat);
    }
    tags.add(273, kLong, 1, uint32_t(out.pos));
    out.write(pixels, size_t(dataBytes));
    if (dataBytes & 1) {
        const uint8_t zero = 0;
        out.write(&zero, 1);
    }
    tags.add(279, kLong, 1, uint32_t(dataBytes));

    std::sort(tags.entries.begin(), tags.entries.end(),
              [](const TiffTagEntry& a, const TiffTagEntry& b) { return a.tag < b.tag; });
    const int64_t ifd = out.pos;
    out.u16(uint16_t(tags.entries.size()));
    for (const TiffTagEntry& e : tags.entries) {
        out.u16(e.tag);
        out.u16(e.type);
        out.u32(e.count);
        out.write(e.value, 4);
    }
    const int64_t next = out.pos;
    out.u32(0);
    out.patch32(*nextField, uint32_t(ifd));
    *nextField = next;
    return out.status;
}

// ImageJ's hyperstack description: what tells its readers (ImageJ, tifffile, the program's own
// TIFF reader) which page is which channel, slice and frame. Counts of one are left out, as
// ImageJ writes them. Padded with empty lines to `room` bytes when that is given.
QByteArray imageJDescription(int64_t channels, int64_t slices, int64_t frames, qsizetype room = 0)
{
    QByteArray d = "ImageJ=1.11a\n";
    d += "images=" + QByteArray::number(channels * slices * frames) + "\n";
    if (channels > 1)
        d += "channels=" + QByteArray::number(channels) + "\n";
    if (slices > 1)
        d += "slices=" + QByteArray::number(slices) + "\n";
    if (frames > 1)
        d += "frames=" + QByteArray::number(frames) + "\n";
    if (channels > 1 || slices > 1 || frames > 1)
        d += "hyperstack=true\n";
    if (channels > 1)
        d += "mode=composite\n";
    if (room > d.size())
        d.append(room - d.size(), '\n');
    return d;
}

// Room for the description of a z-stack whose frame count is known only at the end (appended
// packets): the longest text of three counts fits.
constexpr qsizetype kDescriptionRoom = 128;

} // namespace

statusT saveAsTiff(SeqImageOnDisk* image, int channel, bool ratio, const fileT& file, int type, long first, long last,
                   int packetCount, uint32_t creator, bool rgbFromChannels, bool correctedFrames, Slices slices)
{
    if (!image)
        return 256;
    SeqImageOnDisk& img = *image;
    if (type < 0 || type > tiffFloat32)
        return 270;
    if (rgbFromChannels && img.chanN <= 2)
        rgbFromChannels = false;
    if (channel < 0 || channel >= img.chanN)
        return 256;
    // The display-mode frame of any other display is the channel's own data.
    ratio = ratio && dispModes::isRatio(img.dispMode, true);
    ExportFile out;
    if (const statusT st = out.create(file); st != 0)
        return st;

    const int64_t savedFrame = img.currentFrame;
    if (last > img.frameCount - 1)
        last = long(img.frameCount - 1);
    if (packetCount > 0) {
        first = 0;
        last = long(img.frameCount - 1);
    }
    if (first < 0)
        first = 0;
    img.selectFrame(first, false);

    // Every z slice of each frame is a page, unless only the slice shown is asked for; the first
    // page then names the slices and frames as ImageJ does, so that readers keep them apart.
    const int64_t zSlices = slices == Slices::shown ? 1 : std::max<int64_t>(1, img.zCount);
    Page page;
    page.channel = channel;
    page.type = type;
    page.rgbFromChannels = rgbFromChannels;
    page.ratio = ratio;
    page.corrected = correctedFrames;
    if (zSlices > 1)
        page.description = imageJDescription(1, zSlices, int64_t(last) - int64_t(first) + 1, kDescriptionRoom);

    statusT status = 0;
    int appended = 0;
    int64_t framesWritten = 0, framesSkipped = 0;
    out.write("II", 2);
    out.u16(42);
    int64_t nextField = 4;
    out.u32(0);
    status = out.status;
    while (!status && img.currentFrame <= last) {
        // A ratio display's reference frames are no frames of its ratio series: they get no page.
        if (!ratio || !img.isRatioReferenceFrame(img.currentFrame)) {
            const int64_t zFirst = slices == Slices::shown ? img.currentZslice() : 0;
            for (int64_t z = zFirst; z < zFirst + zSlices && !status; ++z) {
                page.z = z;
                status = writeFrame(out, img, page, &nextField);
                page.description.clear();
            }
            if (status)
                break;
            ++framesWritten;
        } else {
            ++framesSkipped;
        }
        if (img.currentFrame == last) {
            if (appended < packetCount && img.stepPacket(true, false) == 0) {
                ++appended;
                last = long(img.frameCount - 1);
                img.selectFrame(0, false);
                continue;
            }
            break;
        }
        const int64_t before = img.currentFrame;
        img.selectFrame(before + 1, false);
        if (img.currentFrame == before)
            break;
    }
    // A range of reference frames alone holds no ratio frame, and a TIFF file no page.
    if (!status && framesWritten == 0 && framesSkipped > 0)
        status = 256;
    // The frames counted as written (appended packets included).
    if (!status && page.descriptionAt >= 0) {
        const QByteArray counted = imageJDescription(1, zSlices, framesWritten, kDescriptionRoom);
        out.writeAt(page.descriptionAt, counted.constData(), size_t(std::min(counted.size(), kDescriptionRoom)));
        status = out.status;
    }
    if (status)
        out.discard();
    else
        status = out.commit(creator, kTiffFileType);

    for (int i = 0; i < appended; ++i)
        img.stepPacket(false, false);
    img.selectFrame(savedFrame, false);
    return status;
}

statusT saveAsTiffEveryChannel(SeqImageOnDisk* image, const fileT& file, int type, long first, long last, uint32_t creator,
                               bool rgbFromChannels)
{
    if (!image)
        return 256;
    SeqImageOnDisk& img = *image;
    if (type < 0 || type > tiffFloat32)
        return 270;
    const bool rgb = type == tiffRGB8 || type == tiffRGB16;
    // An RGB page of channels 1 to 3: with any other count a channel would be lost or made up.
    if (rgb && rgbFromChannels && img.chanN != 3)
        return 270;
    if (img.chanN < 1 || img.frameCount < 1)
        return 256;
    first = std::max(0L, first);
    last = std::min(last, long(img.frameCount - 1));
    if (last < first)
        return 256;
    // A ratio display is written as its ratio frames: one page per slice, in place of the
    // channels.
    const bool ratio = !rgb && dispModes::isRatio(img.dispMode, true);
    const int64_t channels = rgb || ratio ? 1 : img.chanN;
    const int64_t slices = std::max<int64_t>(1, img.zCount);
    // A ratio display's reference frames are no frames of its ratio series: they get no page.
    const auto paged = [&](int64_t f) { return !ratio || !img.isRatioReferenceFrame(f); };
    int64_t frames = 0;
    for (int64_t f = first; f <= last; ++f)
        frames += paged(f) ? 1 : 0;
    if (frames == 0)
        return 256;
    ExportFile out;
    if (const statusT st = out.create(file); st != 0)
        return st;
    const int64_t savedFrame = img.currentFrame;
    out.write("II", 2);
    out.u16(42);
    int64_t nextField = 4;
    out.u32(0);
    statusT status = out.status;
    Page page;
    page.type = type;
    page.rgbFromChannels = rgbFromChannels;
    page.ratio = ratio;
    page.description = imageJDescription(channels, slices, frames);
    // ImageJ's page order: the channels of a slice together, the slices of a frame, then the
    // next frame.
    for (int64_t f = first; f <= last && !status; ++f) {
        if (!paged(f))
            continue;
        img.selectFrame(f, false);
        if (img.currentFrame != f) {
            status = 256;
            break;
        }
        for (int64_t z = 0; z < slices && !status; ++z)
            for (int64_t c = 0; c < channels && !status; ++c) {
                page.channel = int(c);
                page.z = z;
                status = writeFrame(out, img, page, &nextField);
                page.description.clear();
            }
    }
    if (status)
        out.discard();
    else
        status = out.commit(creator, kTiffFileType);
    img.selectFrame(savedFrame, false);
    return status;
}

std::vector<QUrl> saveAsTiffFiles(SeqImageOnDisk* image, const fileT& file, int type, long first, long last,
                                  int packetCount, uint32_t creator, bool rgbFromChannels, bool correctedFrames,
                                  Slices slices)
{
    std::vector<QUrl> urls;
    if (!image)
        return urls;
    // A ratio display is written as its ratio frames, in one file.
    const bool ratio = dispModes::isRatio(image->dispMode, true);
    const int pt = image->pixelType;
    if (type == tiffAsStored && image->dispMode == 8 && image->chanN >= 3) {
        if (pt >= 2 && pt <= 5)
            type = tiffRGB16;
        else if (pt == 1 || pt == 7)
            type = tiffRGB8;
    }
    if (saveAsTiff(image, 0, ratio, file, type, first, last, packetCount, creator, rgbFromChannels, correctedFrames,
                   slices))
        return urls;
    const QString path = ExportFile::localPath(file);
    urls.push_back(QUrl::fromLocalFile(path));
    if (ratio || type == tiffRGB8 || type == tiffRGB16)
        return urls;
    const QFileInfo info(path);
    for (int k = 1; k < image->chanN; ++k) {
        const QString name = info.dir().filePath(QString("%1_F%2.tif").arg(info.completeBaseName()).arg(k + 1));
        const fileT channelFile(QUrl::fromLocalFile(name));
        if (saveAsTiff(image, k, ratio, channelFile, type, first, last, packetCount, creator, rgbFromChannels,
                       correctedFrames, slices))
            break;
        urls.push_back(QUrl::fromLocalFile(name));
    }
    return urls;
}

} // namespace BioImageTiffWriter
