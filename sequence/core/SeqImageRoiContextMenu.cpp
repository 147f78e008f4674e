#include "sequence/core/SeqImageRoiContextMenu.h"

#include "sequence/core/SeqImageRoiTable.h"

#include <algorithm>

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
        seq->roiList.deleteAt(index);
        roiSetAddRect(seq, &d, -1);
        seq->activeRoi = int32_t(seq->roiList.count() - 1);
        if (host.postToWindows)
            host.postToWindows(kActiveRoiMayHaveChangedCommand);
        changed();
        return 0;
    }
    case kRoiMenuRemove:
        seq->roiList.deleteAt(index);
        seq->roisChanged();
        if (host.dataChanged)
            host.dataChanged();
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
        return 0;
    }
    case kRoiMenuProfile:
        if (host.ratioDisplay)
            return kErrNotSupported;
        return errorMessageText(QStringLiteral("Igor Pro is not available on this system"));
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
