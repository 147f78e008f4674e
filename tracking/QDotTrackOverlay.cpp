#include "tracking/QDotTrackOverlay.h"

#include "core/pref.h"
#include "image/core/ColorLut.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "tracking/QDotColorCoding.h"

#include <algorithm>
#include <cmath>

int qdotColourIndex(double D, double dMin, double dMax, double gamma)
{
    const double e = gamma == 0 || !std::isfinite(gamma) ? 1.0 : 1.0 / gamma;
    double t = dMax == dMin ? 0.0 : (D - dMin) / (dMax - dMin);
    // Below dMin a power of a negative base is undefined, and so is an integer cast of NaN.
    if (!std::isfinite(t) && !(t > 1))
        t = 0;
    t = std::clamp(t, 0.0, 1.0);
    const double v = std::pow(t, e) * 256;
    if (!std::isfinite(v))
        return 0;
    return std::clamp(int(v), 0, 255);
}

void qdotTrajectoryColour(const QDotTrackerT& tracker, int64_t index, uint16_t rgb[3])
{
    const QDotTrackerDisplay& d = tracker.display;
    if (d.codingMode != 0 && index >= 0 && index < int64_t(tracker.spots.size())) {
        const int k = qdotColourIndex(tracker.spots[size_t(index)].D, d.dMin, d.dMax, d.gamma);
        if (ColorLutRef lut = ColorLut::lutOfIndex(d.lutIndex == 0 ? 8000 : d.lutIndex, tracker.image)) {
            lut->rgbs();
            const ColorLut::Entry e = lut->rgbU16(k);
            rgb[0] = e.x;
            rgb[1] = e.y;
            rgb[2] = e.z;
            return;
        }
    }
    QDotColorCodingT coding;
    coding.palette = d.palette;
    const uint64_t c = coding.colorOfSpot(index);
    for (int k = 0; k < 3; ++k)
        rgb[k] = uint16_t((c >> (16 * k)) & 0xFFFF);
}

std::vector<QDotOverlayItem> qdotOverlayItems(SeqImageOnDisk& image, const rectT<int>& source,
                                              const rectT<double>& destination)
{
    std::vector<QDotOverlayItem> items;
    const QDotTrackerT* preview = image.qdotPreview;
    const QDotTrackerT* tracker = preview ? preview : image.tracker.get();
    if (!tracker)
        return items;
    const double bx = std::max(1, image.binning.x), by = std::max(1, image.binning.y);
    auto place = [&](double x, double y) {
        return vec2<double>(destination.o.x + (source.s.x != 0 ? (x * bx - source.o.x) * destination.s.x / source.s.x : 0.0),
                            destination.o.y + (source.s.y != 0 ? (y * by - source.o.y) * destination.s.y / source.s.y : 0.0));
    };
    if (tracker->params.previewActive) {
        for (const Objet& o : tracker->previewSpots) {
            QDotOverlayItem it;
            it.kind = QDotOverlayItem::Circle;
            it.points.push_back(place(o.x, o.y));
            items.push_back(std::move(it));
        }
        return items;
    }
    const double width = std::max(1.0, Pref(QStringLiteral("QdotTrackerOptions_linethickness")).doubleValue(0));
    const int64_t now = image.currentFrame;
    for (size_t i = 0; i < tracker->spots.size(); ++i) {
        // The garbage trajectory collects discarded chunks: it has no line.
        if (int64_t(i) == tracker->garbageSpot)
            continue;
        uint16_t rgb[3];
        qdotTrajectoryColour(*tracker, int64_t(i), rgb);
        for (const segmentT& s : tracker->spots[i].segments) {
            QDotOverlayItem it;
            std::copy(rgb, rgb + 3, it.rgb);
            it.lineWidth = width;
            for (const CoordT& c : s.points) {
                const int64_t age = now - c.frame;
                if (image.showTails && !(age >= 0 && age <= int64_t(image.tailFrames) - 1))
                    continue;
                it.points.push_back(place(c.x, c.y));
            }
            if (it.points.size() >= 2)
                items.push_back(std::move(it));
        }
    }
    return items;
}
