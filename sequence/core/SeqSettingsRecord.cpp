// The sequence settings record: applying it to a sequence image and filling it from one.
#include "sequence/core/SeqSettingsRecord.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqImagePasteSpecial.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using namespace seqrec;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
int16_t les16(const uint8_t* p) { return int16_t(le16(p)); }
void putLe16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
float lef32(const uint8_t* p)
{
    const uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
void putLef32(uint8_t* p, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int k = 0; k < 4; ++k)
        p[k] = uint8_t(u >> (8 * k));
}

// Swaps every multi-byte field between little- and big-endian order (its own inverse). In the
// extended layout only the step records' value bytes swap; the colour bytes stay.
void swapRecord(uint8_t* p, bool extended)
{
    for (size_t at = 0; at < colors; at += 2)
        std::swap(p[at], p[at + 1]);
    if (extended) {
        for (size_t step = colors; step < fromSec; step += 8) {
            std::swap(p[step + 1], p[step + 3]);
            std::swap(p[step + 5], p[step + 7]);
        }
    } else {
        for (size_t at = colors; at < fromSec; at += 2)
            std::swap(p[at], p[at + 1]);
    }
    for (size_t at = fromSec; at < fileFrame; at += 4) {
        std::swap(p[at], p[at + 3]);
        std::swap(p[at + 1], p[at + 2]);
    }
    for (size_t at = fileFrame; at < timeUnit; at += 2)
        std::swap(p[at], p[at + 1]);
}

bool allZero(const uint8_t* p)
{
    return std::all_of(p, p + kSize, [](uint8_t b) { return b == 0; });
}

// The two 16-bit values of a step record (little-endian record).
std::pair<uint16_t, uint16_t> stepValues(const uint8_t* step)
{
    return {uint16_t(step[1] | step[3] << 8), uint16_t(step[5] | step[7] << 8)};
}
void putStepValues(uint8_t* step, uint16_t first, uint16_t second)
{
    step[1] = uint8_t(first);
    step[3] = uint8_t(first >> 8);
    step[5] = uint8_t(second);
    step[7] = uint8_t(second >> 8);
}

int16_t truncS16(double v)
{
    if (std::isnan(v))
        return 0;
    return int16_t(std::clamp(std::trunc(v), -32768.0, 32767.0));
}

// A rectangle (origin, size; the size may be negative) normalised as top, left, bottom, right.
struct StoredRect {
    int16_t top, left, bottom, right;
    bool operator==(const StoredRect&) const = default;
};
StoredRect normalised(double x, double y, double w, double h)
{
    return {truncS16(y + std::min(h, 0.0)), truncS16(x + std::min(w, 0.0)), truncS16(y + std::max(h, 0.0)),
            truncS16(x + std::max(w, 0.0))};
}
StoredRect readRect(const uint8_t* p) { return {les16(p), les16(p + 2), les16(p + 4), les16(p + 6)}; }
void putRect(uint8_t* p, const StoredRect& r)
{
    putLe16(p, uint16_t(r.top));
    putLe16(p + 2, uint16_t(r.left));
    putLe16(p + 4, uint16_t(r.bottom));
    putLe16(p + 6, uint16_t(r.right));
}

// The rectangles the image's ROIs give at the current frame, at most 20: each shape's box as it
// is, normalised first and then cut to whole pixels, so that its right and bottom edges are where
// the shape ends (a box cut to whole pixels first loses up to a pixel at those edges).
std::vector<StoredRect> roiRects(const SeqImageOnDisk& image)
{
    std::vector<StoredRect> out;
    const int64_t n = std::min<int64_t>(image.roiList.count(), kMaxRois);
    for (int64_t i = 0; i < n; ++i) {
        const rectT<double> r = roiBoundsAtFrame(image.roiList.elementAt(i), image.currentFrame);
        out.push_back(normalised(r.o.x, r.o.y, r.s.x, r.s.y));
    }
    return out;
}

bool allRoisSingleShape(const SeqImageOnDisk& image)
{
    for (int64_t i = 0; i < image.roiList.count(); ++i)
        if (image.roiList.elementAt(i)->elements.count() > 1)
            return false;
    return true;
}

size_t rangeOffset(int32_t kind)
{
    switch (kind) {
    case 1001: return raw1Range;
    case 1002: return raw2Range;
    case 1005: return ratioRange;
    default: return 0;
    }
}

size_t frameOffset(int32_t kind)
{
    switch (kind) {
    case 1001: return raw1Frame;
    case 1002: return raw2Frame;
    case 1005: return ratioFrame;
    case 1010:
    case 1011: return fileFrame;
    default: return 0;
    }
}

const ExtraPlot* extraPlot(int32_t kind)
{
    for (const ExtraPlot& p : kExtraPlots)
        if (p.kind == kind)
            return &p;
    return nullptr;
}

const uint8_t* normalisedOf(const SeqImageOnDisk& image, uint8_t* defaults)
{
    if (!allZero(image.stored.seqParam))
        return image.stored.seqParam;
    seqParamSetDefaults(defaults);
    return defaults;
}

}  // namespace

uint16_t seqCompactDisplayCode(double v)
{
    if (v == 0 || std::isnan(v))
        return 0;
    const uint16_t sign = v < 0 ? 0x8000 : 0;
    const double a = std::fabs(v);
    if (a >= 1e15)
        return uint16_t(sign | 1023 << 5 | 15);
    const int e = int(std::trunc(std::log10(a)));
    int n;
    double m;
    uint16_t negative = 0;
    if (e >= -1) {
        n = e + 1;
        m = a / std::pow(10.0, n) * 1024.0;
    } else {
        n = -e - 1;
        if (n > 15)
            return 0;
        negative = 0x10;
        m = a * std::pow(10.0, n) * 1024.0;
    }
    const int mantissa = std::clamp(int(std::trunc(m)), 0, 1023);
    return uint16_t(sign | mantissa << 5 | negative | n);
}

void seqParamSetDefaults(uint8_t* p)
{
    std::memset(p, 0, kSize);
    putRect(p + raw1Frame, {50, 50, 200, 150});
    putRect(p + raw2Frame, {60, 60, 210, 160});
    putRect(p + ratioFrame, {70, 70, 220, 170});
    putRect(p + fileFrame, {80, 80, 100, 150});
    const std::vector<RGBColor>& table = globalRoiColorTable();
    for (size_t i = 0; i < size_t(kMaxRois) && i < table.size(); ++i) {
        uint8_t* c = p + colors + 6 * i;
        c[0] = uint8_t(table[i].red >> 8);
        c[2] = uint8_t(table[i].green >> 8);
        c[4] = uint8_t(table[i].blue >> 8);
    }
    // Each extra plot's frame (left, top, right, bottom) 10 on from the one before.
    for (int k = 0; k < 5; ++k) {
        const uint16_t o = uint16_t(80 + 10 * k);
        putStepValues(p + kExtraPlots[k].frame, o, o);
        putStepValues(p + kExtraPlots[k].frame + 8, uint16_t(o + 100), uint16_t(o + 150));
    }
    putLef32(p + toSec, 10.0f);
}

namespace {

// A record in little-endian order and the extended colour layout, with a plain record's colours
// kept whole (their low bytes do not survive the extended layout). Answers the layout in force.
bool normaliseSettingsRecord(SeqImageOnDisk& image, const uint8_t* record, bool extendedLayout, bool littleEndian,
                             uint8_t* norm, std::vector<RGBColor>* plainColors)
{
    std::memcpy(norm, record, kSize);
    if (allZero(norm)) {
        seqParamSetDefaults(norm);
        extendedLayout = true;
        littleEndian = true;
    } else if (!littleEndian) {
        swapRecord(norm, extendedLayout);
    }
    // A plain record's colours are whole 16-bit components.
    if (!extendedLayout)
        for (size_t i = 0; i < size_t(kMaxRois); ++i) {
            const uint8_t* c = norm + colors + 6 * i;
            plainColors->push_back(RGBColor{le16(c), le16(c + 2), le16(c + 4)});
        }
    if (!extendedLayout) {
        // The 20 colours as 16-bit components: their high bytes go to the even offsets, and the
        // extra plots keep the frames and ranges they had.
        uint8_t before[kSize];
        const uint8_t* kept = normalisedOf(image, before);
        for (size_t at = colors; at < fromSec; at += 2) {
            norm[at] = norm[at + 1];
            norm[at + 1] = kept[at + 1];
        }
        // Such a record has no frame of its own for the ratioF2 plot: it opens at the ratio
        // plot's size, moved a third of its width right and half its height down.
        const StoredRect ratio = readRect(norm + ratioFrame);
        const int x = std::min(ratio.left, ratio.right), y = std::min(ratio.top, ratio.bottom);
        const int w = std::abs(ratio.right - ratio.left), h = std::abs(ratio.bottom - ratio.top);
        const StoredRect f2 = normalised(x + w / 3.0, y + h / 2.0, w, h);
        uint8_t* step = norm + extraPlot(1006)->frame;
        putStepValues(step, uint16_t(f2.left), uint16_t(f2.top));
        putStepValues(step + 8, uint16_t(f2.right), uint16_t(f2.bottom));
        // Nor a range: the ratio plot's is the ratioF2 plot's too, also for one made later.
        putStepValues(step + 16, seqCompactDisplayCode(lef32(norm + ratioRange)),
                      seqCompactDisplayCode(lef32(norm + ratioRange + 4)));
    }
    return extendedLayout;
}

// The ROIs, unless the image's own ROIs already give exactly these rectangles (its moving ROIs,
// and those beyond the twenty, would be lost to rectangles otherwise).
void applyRecordRois(SeqImageOnDisk& image, const uint8_t* norm)
{
    const int n = std::clamp<int>(les16(norm + roiCount), 0, kMaxRois);
    std::vector<StoredRect> wanted;
    for (int i = 0; i < n; ++i) {
        // A rectangle stored with its edges the other way round is the one between them.
        const StoredRect r = readRect(norm + rois + 8 * size_t(i));
        wanted.push_back({std::min(r.top, r.bottom), std::min(r.left, r.right), std::max(r.top, r.bottom),
                          std::max(r.left, r.right)});
    }
    if (roiRects(image) != wanted) {
        image.roiList.setCount(0);
        for (const StoredRect& r : wanted) {
            Roi* added = image.roiList.add(
                Roi(rectT<double>(r.left, r.top, double(r.right) - r.left, double(r.bottom) - r.top)));
            if (!added)
                break;
            for (int64_t k = 0; k < added->elements.count(); ++k)
                added->elements.elementAt(k)->owner = added;
        }
        if (image.activeRoi >= int32_t(image.roiList.count()))
            image.activeRoi = -1;
        image.timeCoursesStale = true;
    }
}

// The colours: a plain record's as stored, else from the high bytes.
void applyRecordColours(SeqImageOnDisk& image, const uint8_t* norm, bool extendedLayout,
                        const std::vector<RGBColor>& plainColors)
{
    image.roiColors.clear();
    if (!extendedLayout)
        image.roiColors = plainColors;
    for (size_t i = 0; i < size_t(kMaxRois) && extendedLayout; ++i) {
        const uint8_t* c = norm + colors + 6 * i;
        image.roiColors.push_back(RGBColor{uint16_t(c[0] << 8), uint16_t(c[2] << 8), uint16_t(c[4] << 8)});
    }
}

} // namespace

int seqApplySettingsRecordRois(SeqImageOnDisk& image, const uint8_t* record, bool extendedLayout, bool littleEndian,
                               bool shapes, bool colours)
{
    uint8_t norm[kSize];
    std::vector<RGBColor> plainColors;
    extendedLayout = normaliseSettingsRecord(image, record, extendedLayout, littleEndian, norm, &plainColors);
    if (shapes)
        applyRecordRois(image, norm);
    if (colours)
        applyRecordColours(image, norm, extendedLayout, plainColors);
    return 0;
}

int seqApplySettingsRecord(SeqImageOnDisk& image, const uint8_t* record, bool extendedLayout, bool littleEndian)
{
    uint8_t norm[kSize];
    std::vector<RGBColor> plainColors;
    extendedLayout = normaliseSettingsRecord(image, record, extendedLayout, littleEndian, norm, &plainColors);
    applyRecordRois(image, norm);

    // The display time range.
    const double from = lef32(norm + fromSec), to = lef32(norm + toSec);
    if (!(to - from > 0)) {
        image.plotTimeRange[0] = 0.0;
        image.plotTimeRange[1] = 1.0;
    } else {
        image.plotTimeRange[0] = from;
        image.plotTimeRange[1] = to;
    }

    applyRecordColours(image, norm, extendedLayout, plainColors);

    // The y-axis ranges of the plots that exist; the window layer reads the rest from the record
    // kept below when it makes a plot.
    if (const auto& set = seqSettingsPlotHooks().setYRange) {
        set(image, 1001, lef32(norm + raw1Range), lef32(norm + raw1Range + 4));
        set(image, 1002, lef32(norm + raw2Range), lef32(norm + raw2Range + 4));
        set(image, 1005, lef32(norm + ratioRange), lef32(norm + ratioRange + 4));
        if (extendedLayout) {
            for (const ExtraPlot& p : kExtraPlots) {
                const auto [bottom, top] = stepValues(norm + p.frame + 16);
                set(image, p.kind, seqCompactDisplayValue(bottom), seqCompactDisplayValue(top));
            }
        } else {
            set(image, 1006, lef32(norm + ratioRange), lef32(norm + ratioRange + 4));
        }
    }

    image.plotTimeUnit = int8_t(norm[timeUnit]);
    const uint8_t sw = norm[switches];
    image.ignoreMaskedPixels = (sw & kMaskSwitch) != 0;
    image.tiledPlots = (sw & kTiledPlots) != 0;
    image.ovalRois = (sw & kOvalRois) != 0;
    std::memcpy(image.stored.seqParam, norm, kSize);
    return 0;
}

void seqStoreSettingsRecord(SeqImageOnDisk& image, uint8_t* record, bool littleEndian)
{
    uint8_t defaults[kSize];
    const uint8_t* base = normalisedOf(image, defaults);
    uint8_t out[kSize] = {};
    const SeqSettingsPlotHooks& hooks = seqSettingsPlotHooks();
    const auto liveFrame = [&](int32_t kind, StoredRect* r) {
        rectT<double> f;
        if (!hooks.windowFrame || !hooks.windowFrame(image, kind, &f))
            return false;
        *r = normalised(f.o.x, f.o.y, f.s.x, f.s.y);
        return true;
    };
    const auto liveRange = [&](int32_t kind, std::pair<double, double>* range) {
        return hooks.yRange && hooks.yRange(image, kind, range);
    };

    const std::vector<StoredRect> rects = roiRects(image);
    putLe16(out + roiCount, uint16_t(rects.size()));
    for (size_t i = 0; i < rects.size(); ++i)
        putRect(out + rois + 8 * i, rects[i]);

    for (int32_t kind : {1001, 1002, 1005}) {
        StoredRect r;
        if (liveFrame(kind, &r))
            putRect(out + frameOffset(kind), r);
        else
            std::memcpy(out + frameOffset(kind), base + frameOffset(kind), 8);
    }

    const size_t colourCount = std::min<size_t>(image.roiColors.size(), size_t(kMaxRois));
    for (size_t i = 0; i < colourCount; ++i) {
        uint8_t* c = out + colors + 6 * i;
        c[0] = uint8_t(image.roiColors[i].red >> 8);
        c[2] = uint8_t(image.roiColors[i].green >> 8);
        c[4] = uint8_t(image.roiColors[i].blue >> 8);
    }
    for (const ExtraPlot& p : kExtraPlots) {
        StoredRect r;
        if (liveFrame(p.kind, &r)) {
            putStepValues(out + p.frame, uint16_t(r.left), uint16_t(r.top));
            putStepValues(out + p.frame + 8, uint16_t(r.right), uint16_t(r.bottom));
        } else {
            for (size_t k = 1; k < 16; k += 2)
                out[p.frame + k] = base[p.frame + k];
        }
        std::pair<double, double> range;
        if (liveRange(p.kind, &range))
            putStepValues(out + p.frame + 16, seqCompactDisplayCode(range.first), seqCompactDisplayCode(range.second));
        else
            for (size_t k = 17; k < 24; k += 2)
                out[p.frame + k] = base[p.frame + k];
    }

    putLef32(out + fromSec, float(image.plotTimeRange[0]));
    putLef32(out + toSec, float(image.plotTimeRange[1]));
    for (int32_t kind : {1001, 1002, 1005}) {
        std::pair<double, double> range;
        if (liveRange(kind, &range)) {
            putLef32(out + rangeOffset(kind), float(range.first));
            putLef32(out + rangeOffset(kind) + 4, float(range.second));
        } else {
            std::memcpy(out + rangeOffset(kind), base + rangeOffset(kind), 8);
        }
    }

    StoredRect fileRect;
    if (liveFrame(1010, &fileRect) || liveFrame(1011, &fileRect))
        putRect(out + fileFrame, fileRect);
    else
        std::memcpy(out + fileFrame, base + fileFrame, 8);

    out[timeUnit] = uint8_t(image.plotTimeUnit & 0xff);
    // Bit 0 is never passed on: no packet written here has per-frame rectangles after its data.
    // Switches 5-7 go back as they came.
    uint8_t sw = uint8_t(base[switches] & 0xE0);
    if (allRoisSingleShape(image))
        sw |= kUniformShapes;
    if (image.ignoreMaskedPixels)
        sw |= kMaskSwitch;
    if (image.tiledPlots)
        sw |= kTiledPlots;
    if (image.ovalRois)
        sw |= kOvalRois;
    out[switches] = sw;

    if (!littleEndian)
        swapRecord(out, true);
    std::memcpy(record, out, kSize);
}

SeqSettingsPlotHooks& seqSettingsPlotHooks()
{
    static SeqSettingsPlotHooks h;
    return h;
}

bool seqStoredPlotFrame(const SeqImageOnDisk& image, int32_t kind, rectT<double>* frame)
{
    uint8_t defaults[kSize];
    const uint8_t* p = normalisedOf(image, defaults);
    int left, top, right, bottom;
    if (const size_t at = frameOffset(kind); at != 0) {
        const StoredRect r = readRect(p + at);
        left = r.left, top = r.top, right = r.right, bottom = r.bottom;
    } else if (const ExtraPlot* e = extraPlot(kind)) {
        const auto [l, t] = stepValues(p + e->frame);
        const auto [rt, b] = stepValues(p + e->frame + 8);
        left = int16_t(l), top = int16_t(t), right = int16_t(rt), bottom = int16_t(b);
    } else {
        return false;
    }
    if (frame)
        *frame = rectT<double>(std::min(left, right), std::min(top, bottom), std::abs(right - left),
                               std::abs(bottom - top));
    return true;
}

bool seqStoredPlotRange(const SeqImageOnDisk& image, int32_t kind, std::pair<double, double>* range)
{
    uint8_t defaults[kSize];
    const uint8_t* p = normalisedOf(image, defaults);
    std::pair<double, double> r;
    if (const size_t at = rangeOffset(kind); at != 0) {
        r = {lef32(p + at), lef32(p + at + 4)};
    } else if (const ExtraPlot* e = extraPlot(kind)) {
        const auto [bottom, top] = stepValues(p + e->frame + 16);
        r = {seqCompactDisplayValue(bottom), seqCompactDisplayValue(top)};
    } else {
        return false;
    }
    if (range)
        *range = r;
    return true;
}
