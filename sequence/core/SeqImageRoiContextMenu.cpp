#include "sequence/core/SeqImageRoiContextMenu.h"

#include "sequence/core/SeqImageRoiTable.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

std::vector<RoiContextItem> roiContextItems(const SeqImage* seq, const SeqImageRoiEditor& hit, bool ratioDisplay)
{
    std::vector<RoiContextItem> items;
    if (!seq || hit.hitRoi < 0 || hit.hitRoi >= seq->roiList.count())
        return items;
    const int64_t count = seq->roiList.count();
    const Roi* roi = seq->roiList.elementAt(hit.hitRoi);
    const Roi::Element* e = roi->elementAt(seq->currentFrame);
    if (!roi->isPolygon)
        items.push_back({kRoiMenuToPolygon, QStringLiteral("change to polygon"), true});
    if (roi->isPolygon && e && e->outline.count() > 3)
        items.push_back({kRoiMenuRemoveVertex, QStringLiteral("remove this vertex"), true});
    if (roi->isPolygon && hit.hitEdge >= 0)
        items.push_back({kRoiMenuAddVertex, QStringLiteral("add vertex"), true});
    if (!items.empty())
        items.push_back({0, QString(), true});
    items.push_back({kRoiMenuSetLast, QStringLiteral("set this as Last ROI"), count >= 2 && hit.hitRoi != count - 1});
    items.push_back({kRoiMenuRemove, QStringLiteral("remove this ROI"), true});
    items.push_back({kRoiMenuColour, QStringLiteral("color of this ROI..."), true});
    items.push_back({kRoiMenuFullFrame, QStringLiteral("expand this ROI to full frame"), true});
    items.push_back({kRoiMenuProfile, QStringLiteral("profile a line (upper edge)"), !ratioDisplay});
    return items;
}

statusT roiContextAction(SeqImage* seq, const SeqImageRoiEditor& hit, int32_t tag, const RoiContextHost& host)
{
    if (!seq || tag < kRoiMenuToPolygon || tag > kRoiMenuProfile)
        return kErrNotSupported;
    const int64_t count = seq->roiList.count();
    const int32_t index = std::max(hit.hitRoi, 0);
    if (index >= count)
        return kErrNotSupported;
    Roi* roi = seq->roiList.elementAt(index);
    const int64_t frame = seq->currentFrame;
    Roi::Element* e = roi->elementAt(frame);
    auto redraw = [&] {
        if (host.redrawImage)
            host.redrawImage();
    };
    auto changed = [&] {
        if (host.dataChanged)
            host.dataChanged();
        else
            seq->roisChanged();
    };
    // A ROI replaced, moved to the end or removed: the image's other windows hear of it, and the
    // ROIs go back to its file.
    auto listChanged = [&] { seq->dataChanged(); };
    switch (tag) {
    case kRoiMenuToPolygon:
        if (hit.hitRoi < 0)
            return kErrNotSupported;
        roi->setPolygon(seq->ovalRois, true);
        changed();
        return 0;
    case kRoiMenuAddVertex:
        if (hit.hitEdge < 0 || !roi->isPolygon || !e)
            return kErrNotSupported;
        roi->insertVertices({vec2<double>(hit.point.x, hit.point.y - hit.panelOffset)}, hit.hitEdge, frame);
        changed();
        return 0;
    case kRoiMenuRemoveVertex:
        if (hit.hitVertex < 0 || !e || !roi->isPolygon || e->outline.count() < 4)
            return kErrNotSupported;
        roi->removeVertex(hit.hitVertex, frame);
        changed();
        return 0;
    case kRoiMenuSetLast: {
        const rectT<int> r = seqImageRoiRectInt(seq, index, frame);
        const rectT<double> d(r.o.x, r.o.y, r.s.x, r.s.y);
        // Kept until its rectangle stands at the end: when the image cannot measure the new
        // list, the rectangle is taken back and so would the ROI be lost with it.
        const Roi kept = *seq->roiList.elementAt(index);
        seq->roiList.deleteAt(index);
        if (const statusT st = roiSetAddRect(seq, &d, -1); st != 0) {
            seq->roiList.insert(kept, int64_t(index) - 1);
            seq->roisChanged();
            listChanged();
            return st;
        }
        seq->activeRoi = int32_t(seq->roiList.count() - 1);
        if (host.postToWindows)
            host.postToWindows(kActiveRoiMayHaveChangedCommand);
        changed();
        listChanged();
        return 0;
    }
    case kRoiMenuRemove:
        seq->roiList.deleteAt(index);
        seq->roisChanged();
        if (host.dataChanged)
            host.dataChanged();
        listChanged();
        return 0;
    case kRoiMenuColour: {
        RGBColor chosen;
        if (!host.pickColour || !host.pickColour(seqImageRoiColor(seq, index), &chosen))
            return 0;  // Cancel leaves the colour
        seqImageSetRoiColor(seq, index, chosen);
        seq->sendToChildWindows(SeqImage::kFrameDataChangedCommand);
        redraw();
        return 0;
    }
    case kRoiMenuFullFrame: {
        SeqFrameGeometry g;
        if (!seq->frameGeometry(&g) || g.subregions.empty())
            return kErrNotSupported;
        const rectT<int>& s = g.subregions[0];
        // The whole frame in unbinned sensor pixels.
        Roi* full = new Roi(rectT<double>(double(s.minX()) * g.binning.x, double(s.minY()) * g.binning.y,
                                          double(std::abs(s.s.x)) * g.binning.x, double(std::abs(s.s.y)) * g.binning.y));
        if (!seq->roiList.replaceAt(full, index)) {
            delete full;
            return kErrNotSupported;
        }
        changed();
        listChanged();
        return 0;
    }
    case kRoiMenuProfile: {
        if (host.ratioDisplay || hit.hitRoi < 0 || !roiProfileSender())
            return kErrNotSupported;
        RoiProfile profile;
        if (const statusT st = roiUpperEdgeProfile(seq, index, hit.hitPanel, &profile); st != 0)
            return st;
        return roiProfileSender()(profile);
    }
    default:
        return kErrNotSupported;
    }
}

QString roiProfileWaveName(const QString& imageName, const rectT<int>& r)
{
    return QStringLiteral("%1_%2_%3_%4")
        .arg(imageName.left(10))
        .arg(r.minX())
        .arg(r.minY())
        .arg(std::abs(int64_t(r.s.x)));
}

namespace {

// The sub-region holding binned pixel position p (edges included, the highest index on shared
// edges), or -1.
int64_t profileSubregionAt(const SeqFrameGeometry& g, vec2<double> p)
{
    for (int64_t k = int64_t(g.subregions.size()) - 1; k >= 0; --k) {
        const rectT<int>& s = g.subregions[size_t(k)];
        if (p.x >= s.minX() && p.x <= s.maxX() && p.y >= s.minY() && p.y <= s.maxY())
            return k;
    }
    return -1;
}

} // namespace

statusT roiUpperEdgeProfile(SeqImage* seq, int32_t roi, int32_t panel, RoiProfile* out)
{
    SeqFrameGeometry g;
    if (!seq || !out || !seq->frameGeometry(&g) || g.sparsePixels || g.subregions.empty())
        return kErrNotSupported;
    const int64_t frame = seq->currentFrame;
    if (roi < 0 || roi >= seq->roiList.count() || !seq->roiList.elementAt(roi)->elementAt(frame))
        return kErrNotSupported;
    const rectT<int> r = seqImageRoiRectInt(seq, roi, frame);
    const int64_t left = r.minX(), top = r.minY(), right = r.maxX();
    // The ends of the upper edge as binned pixel positions, each inside a sub-region.
    const double bx = std::max(1, g.binning.x), by = std::max(1, g.binning.y);
    const vec2<double> a(std::trunc(double(left) / bx), std::trunc(double(top) / by));
    const vec2<double> b(std::trunc(double(right) / bx), a.y);
    const int64_t region = profileSubregionAt(g, a);
    if (region < 0 || profileSubregionAt(g, b) < 0)
        return kErrNotSupported;
    const rectT<int>& s = g.subregions[size_t(region)];
    const int64_t rowLength = std::abs(int64_t(s.s.x));
    const int64_t col = int64_t(a.x) - s.minX(), row = int64_t(a.y) - s.minY();
    // The samples run along the row from the left end; none past the sub-region's row is read.
    const int64_t points = std::clamp<int64_t>(int64_t(b.x - a.x), 0, std::max<int64_t>(0, rowLength - col));
    const size_t size = SeqImageOnDisk::pixelTypeBytes(g.pixelType);
    if (!size)
        return kErrNotSupported;
    int32_t channel = 0;
    if (const auto* disk = dynamic_cast<const SeqImageOnDisk*>(seq))
        channel = std::max(0, disk->dispModeChannels(disk->dispMode, panel).first);
    const int64_t z = std::max<int64_t>(0, std::min<int64_t>(g.zCount - 1, seq->currentZSlice()));
    BioImage::DeformCorrectT::ImgBufT entry;
    const auto* plane = static_cast<const uint8_t*>(seq->frameChannelData(frame, channel, z, &entry));
    if (!plane)
        return kErrGeneral;
    int64_t offset = 0;
    for (int64_t k = 0; k < region; ++k)
        offset += std::abs(int64_t(g.subregions[size_t(k)].s.x)) * std::abs(int64_t(g.subregions[size_t(k)].s.y));
    offset += col + rowLength * row;
    out->name = roiProfileWaveName(QString::fromLatin1(seq->dataID, int(strnlen(seq->dataID, sizeof(seq->dataID)))), r);
    out->pixelType = g.pixelType;
    out->points = points;
    out->samples.assign(plane + offset * int64_t(size), plane + (offset + points) * int64_t(size));
    return 0;
}

std::function<statusT(const RoiProfile&)>& roiProfileSender()
{
    static std::function<statusT(const RoiProfile&)> sender;
    return sender;
}
