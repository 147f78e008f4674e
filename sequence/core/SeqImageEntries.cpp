// The sequence's entries of a parameter file: ROI rectangles of older files, every ROI with all
// its shapes, the ROI colours and the shining-dot view's settings. Each entry is a 32-bit length,
// a 32-bit id and the payload; the program writes them little-endian.

#include "ephys/data/ExternalPrefFile.h"
#include "sequence/core/SeqImage.h"
#include "core/byteOrder.h"
#include "core/fileT.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr statusT kEntryShort = 256;
constexpr statusT kEntryNoMemory = -108;
constexpr size_t kEntryRectBytes = 8;
constexpr size_t kEntryColorBytes = 6;
constexpr size_t kRectsPerFrame = 20;
// Head of the "ROI shapes" payload (id, used length, 0, ROI count), of a ROI record and of a
// shape record before its vertices.
constexpr size_t kShapesHeadBytes = 20, kShapesRoiBytes = 12, kShapesShapeBytes = 28;

class EntryBytes {
public:
    void u32(uint32_t v) { put(v); }
    void i64(int64_t v) { put(v); }
    void f32(float v) { put(v); }
    void f64(double v) { put(v); }
    std::vector<uint8_t> bytes;

private:
    template <class T>
    void put(T v)
    {
        const size_t at = bytes.size();
        bytes.resize(at + sizeof(T));
        storeField(bytes.data() + at, v, !kHostLittle);
    }
};

// Reads fields of a payload in one byte order; a read past the end marks the reader short and
// answers 0.
class EntryReader {
public:
    EntryReader(const uint8_t* p, size_t n, bool littleEndian) : p_(p), n_(n), swap_(littleEndian != kHostLittle) {}
    size_t left() const { return n_ - at_; }
    bool isShort() const { return short_; }
    template <class T>
    T get()
    {
        if (left() < sizeof(T)) {
            short_ = true;
            at_ = n_;
            return T();
        }
        const T v = loadField<T>(p_ + at_, swap_);
        at_ += sizeof(T);
        return v;
    }

private:
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
    bool swap_;
    bool short_ = false;
};

// A stored `Rect` (top, left, bottom, right) as a ROI box.
rectT<double> entryRectBox(EntryReader& r)
{
    const int top = r.get<int16_t>(), left = r.get<int16_t>(), bottom = r.get<int16_t>(), right = r.get<int16_t>();
    return rectT<double>(std::min(left, right), std::min(top, bottom), std::abs(right - left), std::abs(bottom - top));
}


// ROIs of one rectangle shape each, from frame 0.
statusT entryRoisFromRects(refsT<Roi>& out, EntryReader& r, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const rectT<double> box = entryRectBox(r);
        if (r.isShort())
            return kEntryShort;
        if (!out.add(Roi(box)))
            return kEntryNoMemory;
    }
    return 0;
}

}  // namespace

bool SeqImage::needsRoiShapesEntry() const
{
    if (roiList.count() > int64_t(kRectsPerFrame))
        return true;
    for (int64_t i = 0; i < roiList.count(); ++i) {
        const Roi* roi = roiList.elementAt(i);
        if (roi->isPolygon || roi->elements.count() > 1)
            return true;
    }
    return false;
}

bool SeqImage::hasExternalParams()
{
    if (needsRoiShapesEntry())
        return true;
    if (hooks().shiningDotArchive && hooks().shiningDotArchive(this, nullptr))
        return true;
    if (hooks().trackerResults && hooks().trackerResults(this, nullptr))
        return true;
    bool plotStores = false;
    sendToChildWindows(kPlotHasEntriesCommand, int64_t(reinterpret_cast<intptr_t>(&plotStores)));
    return plotStores;
}

std::vector<uint8_t> SeqImage::roiShapesPayload() const
{
    EntryBytes b;
    b.u32(kRoiShapesEntry);
    b.u32(0);   // the used length, set below
    b.u32(0);
    b.i64(roiList.count());
    for (int64_t i = 0; i < roiList.count(); ++i) {
        const Roi* roi = roiList.elementAt(i);
        b.u32(0);
        b.u32(roi->isPolygon ? 1 : 0);
        b.u32(uint32_t(roi->elements.count()));
        for (int64_t k = 0; k < roi->elements.count(); ++k) {
            Roi::Element* e = roi->elements.elementAt(k);
            const rectT<double> box = e->bounds();
            b.u32(0);
            b.u32(uint32_t(uint64_t(e->startFrame)));   // its low 32 bits
            b.f32(float(box.o.x));
            b.f32(float(box.o.y));
            b.f32(float(box.s.x));
            b.f32(float(box.s.y));
            const int64_t n = e->outline.count();
            b.u32(uint32_t(16 * n));
            for (int64_t v = 0; v < n; ++v) {
                b.f64(e->outline.data()[v].x);
                b.f64(e->outline.data()[v].y);
            }
        }
    }
    storeField(b.bytes.data() + 4, uint32_t(b.bytes.size() - 8), !kHostLittle);
    return std::move(b.bytes);
}

statusT SeqImage::writeElements(fileT* f)
{
    if (!f)
        return kEntryShort;
    if (needsRoiShapesEntry()) {
        std::vector<uint8_t> payload;
        try {
            payload = roiShapesPayload();
        } catch (const std::bad_alloc&) {
            return kEntryNoMemory;
        }
        if (const statusT st = ExternalPrefFile::writeBlock(f, kRoiShapesEntry, payload.data(), payload.size()); st != 0)
            return st;
    }
    if (roiList.count() > int64_t(kRectsPerFrame)) {
        std::vector<uint8_t> colors(roiColors.size() * kEntryColorBytes);
        for (size_t i = 0; i < roiColors.size(); ++i) {
            storeField(colors.data() + kEntryColorBytes * i, roiColors[i].red, !kHostLittle);
            storeField(colors.data() + kEntryColorBytes * i + 2, roiColors[i].green, !kHostLittle);
            storeField(colors.data() + kEntryColorBytes * i + 4, roiColors[i].blue, !kHostLittle);
        }
        if (const statusT st = ExternalPrefFile::writeBlock(f, kRoiColorEntry, colors.data(), colors.size()); st != 0)
            return st;
    }
    sendToChildWindows(kPlotWriteEntriesCommand, int64_t(reinterpret_cast<intptr_t>(f)));
    std::vector<uint8_t> archive;
    if (hooks().shiningDotArchive && hooks().shiningDotArchive(this, &archive))
        if (const statusT st = ExternalPrefFile::writeBlock(f, kShiningDotEntry, archive.data(), archive.size()); st != 0)
            return st;
    // The tracker's results are built whole first, so the entry is written with its length.
    std::vector<uint8_t> results;
    if (hooks().trackerResults && hooks().trackerResults(this, &results))
        if (const statusT st = ExternalPrefFile::writeBlock(f, kTrackerResultsEntry, results.data(), results.size());
            st != 0)
            return st;
    return 0;
}

void SeqImage::externalParamList(ExternalPrefFile* pf, bool littleEndian)
{
    if (!pf)
        return;
    ExternalPrefFile::Param* params = nullptr;
    bool hasRects = false, hasShapes = false;
    for (ExternalPrefFile::Param& p : pf->params) {
        if (p.tag == kImageParamsEntry && !params)
            params = &p;
        hasRects = hasRects || p.tag == kRoiRectsEntry;
        hasShapes = hasShapes || p.tag == kRoiShapesEntry;
    }
    if (!params)
        return;
    auto offer = [&](const char* key, const char* title) {
        ExternalPrefFile::Param child;
        child.name = QString::fromLatin1(key);
        child.value = QString::fromLatin1(title);
        child.littleEndian = littleEndian;
        params->addChild(std::move(child));
    };
    if (!hasRects)
        offer("ROIshape", "ROI shape");
    if (!hasShapes)
        offer("ROIshapes", "ROI shapes");
    offer("ROIcolor", "ROI color");
}

QString SeqImage::elementName(int32_t id)
{
    switch (id) {
    case int32_t(kRoiRectsPerFrameEntry):
        return QStringLiteral("ROI shape");
    case int32_t(kRoiRectsEntry):
        return QStringLiteral("ROI shape (uniform throughout frames)");
    case int32_t(kRoiRectsObsoleteEntry):
        return QStringLiteral("ROI shape differing in each frame (obsolete)");
    case int32_t(kRoiColorEntry):
        return QStringLiteral("ROI color");
    case int32_t(kShiningDotEntry):
        return QStringLiteral("3D shining dot");
    case int32_t(kRoiShapesEntry):
        return QStringLiteral("ROI shapes");
    case int32_t(kTrackerResultsEntry):
        return QStringLiteral("QDot tracker results");
    default:
        break;
    }
    if (hooks().plotEntryName)
        return hooks().plotEntryName(this, id);
    return QString();
}

statusT SeqImage::readElement(const ExternalPrefFile& pf, size_t index)
{
    if (index >= pf.params.size())
        return kEntryShort;
    const ExternalPrefFile::Param& p = pf.params[index];
    const std::vector<uint8_t>& bytes = p.payload();
    const uint32_t id = p.tag;
    if (id == kRoiRectsPerFrameEntry || id == kRoiRectsEntry || id == kRoiRectsObsoleteEntry || id == kRoiColorEntry ||
        id == kShiningDotEntry || id == kRoiShapesEntry)
        return applyElement(id, bytes.data(), bytes.size(), p.littleEndian);
    if (id == kTrackerResultsEntry)
        return hooks().readTrackerResults ? hooks().readTrackerResults(this, bytes.data(), bytes.size(), p.littleEndian)
                                          : 0;
    // Any other entry may be a plot's. The parameter file is read as the image opens, before
    // anything has asked for its plots: they are made now, or their stored filters and
    // detectors would find no plot to take them.
    makePlots();
    bool handled = false;
    sendToChildWindows(kPlotReadEntryCommand, int64_t(reinterpret_cast<intptr_t>(&p)),
                       int64_t(reinterpret_cast<intptr_t>(&handled)));
    return 0;
}

statusT SeqImage::applyElement(uint32_t id, const uint8_t* payload, size_t length, bool littleEndian)
{
    if (!payload)
        length = 0;
    const int64_t frames = storedFrameCount();
    switch (id) {
    case kRoiRectsPerFrameEntry: {
        if (frames < 1 || length / (kRectsPerFrame * kEntryRectBytes) < size_t(frames))
            return kEntryShort;
        EntryReader r(payload, length, littleEndian);
        const int64_t rois = std::min<int64_t>(roiList.count(), int64_t(kRectsPerFrame));
        for (int64_t f = 0; f < frames; ++f) {
            for (int64_t i = 0; i < int64_t(kRectsPerFrame); ++i) {
                const rectT<double> box = entryRectBox(r);
                if (i >= rois)
                    continue;
                const rectT<int> now = seqImageRoiRectInt(this, int32_t(i), f);
                if (int(box.o.x) == now.o.x && int(box.o.y) == now.o.y && int(box.s.x) == now.s.x &&
                    int(box.s.y) == now.s.y)
                    continue;
                Roi* roi = roiList.elementAt(i);
                Roi::Element e;
                e.startFrame = f;
                e.rect = box;
                e.rectDirty = false;
                int64_t after = -1;
                for (int64_t k = 0; k < roi->elements.count(); ++k)
                    if (roi->elements.elementAt(k)->startFrame <= f)
                        after = k;
                Roi::Element* placed = roi->elements.insert(e, after);
                if (!placed)
                    return kEntryNoMemory;
                placed->owner = roi;
            }
        }
        dataChanged();
        return 0;
    }
    case kRoiRectsEntry:
    case kRoiRectsObsoleteEntry: {
        size_t count = length / kEntryRectBytes;
        if (id == kRoiRectsObsoleteEntry) {
            // Only frame 0's rectangles are used; without frames there is nothing to divide by.
            if (frames < 1)
                return 0;
            count /= size_t(frames);
        }
        EntryReader r(payload, length, littleEndian);
        refsT<Roi> rebuilt(0, 100);
        if (const statusT st = entryRoisFromRects(rebuilt, r, count); st != 0)
            return st;
        roiList = std::move(rebuilt);
        if (activeRoi >= int32_t(roiList.count()))
            activeRoi = -1;
        dataChanged();
        return 0;
    }
    case kRoiColorEntry: {
        const size_t count = length / kEntryColorBytes;
        std::vector<RGBColor> colors;
        try {
            colors.resize(count);
        } catch (const std::bad_alloc&) {
            return kEntryNoMemory;
        }
        EntryReader r(payload, length, littleEndian);
        for (RGBColor& c : colors) {
            c.red = r.get<uint16_t>();
            c.green = r.get<uint16_t>();
            c.blue = r.get<uint16_t>();
        }
        roiColors = std::move(colors);
        return 0;
    }
    case kShiningDotEntry:
        if (hooks().openShiningDot)
            hooks().openShiningDot(this, payload, length);
        return 0;
    case kRoiShapesEntry: {
        // Always little-endian; every count is checked against the bytes left, so a damaged
        // entry neither reads past its end nor allocates for records it cannot hold.
        EntryReader r(payload, length, true);
        if (length < kShapesHeadBytes)
            return kEntryShort;
        r.get<uint32_t>();
        r.get<uint32_t>();
        r.get<uint32_t>();
        const int64_t n = r.get<int64_t>();
        if (n < 0 || uint64_t(n) > r.left() / kShapesRoiBytes)
            return kEntryShort;
        refsT<Roi> rebuilt(0, 100);
        for (int64_t i = 0; i < n; ++i) {
            r.get<uint32_t>();
            const bool polygon = r.get<uint32_t>() != 0;
            const uint32_t shapes = r.get<uint32_t>();
            if (r.isShort() || shapes > r.left() / kShapesShapeBytes)
                return kEntryShort;
            Roi* roi = rebuilt.addNew();
            if (!roi)
                return kEntryNoMemory;
            roi->isPolygon = polygon;
            for (uint32_t k = 0; k < shapes; ++k) {
                Roi::Element e;
                r.get<uint32_t>();
                e.startFrame = r.get<uint32_t>();
                const float x = r.get<float>(), y = r.get<float>(), w = r.get<float>(), h = r.get<float>();
                e.rect = rectT<double>(x, y, w, h);
                const uint32_t vertexBytes = r.get<uint32_t>();
                if (r.isShort() || vertexBytes > r.left())
                    return kEntryShort;
                const int64_t vertices = vertexBytes / 16;
                if (e.outline.resize(vertices) != 0)
                    return kEntryNoMemory;
                for (int64_t v = 0; v < vertices; ++v) {
                    const double vx = r.get<double>();
                    e.outline.data()[v] = vec2<double>(vx, r.get<double>());
                }
                for (uint32_t extra = 0; extra < vertexBytes % 16; ++extra)
                    r.get<uint8_t>();
                // A polygon's box is its vertices' (recomputed on first use).
                e.rectDirty = polygon && vertices > 0;
                if (!roi->addElement(e))
                    return kEntryNoMemory;
            }
        }
        roiList = std::move(rebuilt);
        if (activeRoi >= int32_t(roiList.count()))
            activeRoi = -1;
        dataChanged();
        return 0;
    }
    default:
        return 0;
    }
}
