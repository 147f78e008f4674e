#include "tracking/QDotTrackOverlay.h"

#include "core/pref.h"
#include "image/core/ColorLut.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "tracking/QDotColorCoding.h"
#include "tracking/QDotDrawer.h"
#include "tracking/QDotTrack3D.h"

#include <algorithm>
#include <cmath>
#include <limits>

int qdotDColourIndex(double D, double lower, double span)
{
    if (span == 0 || !std::isfinite(span))
        return 0;
    const double v = std::trunc((D - lower) * 255.0 / span);
    if (std::isnan(v))
        return 0;
    return int(std::clamp(v, 0.0, 255.0));
}

int qdotColourIndex(double D, double dMin, double dMax, double gamma)
{
    const double e = gamma == 0 || !std::isfinite(gamma) ? 1.0 : 1.0 / gamma;
    if (dMax == dMin)
        return 0;
    const double t = (D - dMin) / (dMax - dMin);
    // Below dMin a power of a negative base is undefined, and so is an integer cast of NaN: a D
    // below the range, or none, takes the table's first entry.
    if (std::isnan(t) || t < 0)
        return 0;
    // A negative gamma bends t = 0 to an infinite power, the table's last entry as every power
    // above 1 is.
    const double v = std::pow(std::min(t, 1.0), e) * 256;
    if (std::isnan(v))
        return 0;
    return int(std::clamp(v, 0.0, 255.0));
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
    // In D mode the garbage trajectory has the garbage material (entry 0), whatever its palette
    // slot holds.
    if (d.codingMode != 0 && index < 0)
        coding.palette[0] = 0;
    const uint64_t c = coding.colorOfSpot(index);
    for (int k = 0; k < 3; ++k)
        rgb[k] = uint16_t((c >> (16 * k)) & 0xFFFF);
}

QDotMaterial qdotMaterialOfSpot(const QDotTrackerT& tracker, int64_t index)
{
    const QDotTrackerDisplay& d = tracker.display;
    if (d.codingMode == 0)
        return QDotColorCodingT::material(std::min<int>(d.palette[size_t(QDotColorCodingT::paletteSlot(index))], 22));
    if (index < 0)
        return QDotColorCodingT::material(0);
    uint16_t rgb[3];
    qdotTrajectoryColour(tracker, index, rgb);
    QDotMaterial m{};
    for (int k = 0; k < 3; ++k) {
        m.diffuse[k] = float(rgb[k]) / 65535.0f;
        m.ambient[k] = float(std::trunc(0.3 * rgb[k])) / 65535.0f;
        m.specular[k] = m.ambient[k];
    }
    m.ambient[3] = m.diffuse[3] = m.specular[3] = 1;
    m.shininess = 0.3f;
    return m;
}

std::vector<QDotOverlayItem> qdotOverlayItems(SeqImageOnDisk& image, const rectT<int>& source,
                                              const rectT<double>& destination, const QDotOverlayOptions& options)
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
    const QDotTrackerDisplay::SynCol& syn = tracker->display.synCol;
    auto setColour = [](QDotOverlayItem& it, const uint16_t* rgb) { std::copy(rgb, rgb + 3, it.rgb); };
    auto square = [&](const vec2<double>& at, const uint16_t* rgb) {
        QDotOverlayItem it;
        it.kind = QDotOverlayItem::Square;
        it.points.push_back(at);
        setColour(it, rgb);
        return it;
    };
    const int64_t n = int64_t(tracker->spots.size());
    const int64_t current = options.currentSpot >= 0 && options.currentSpot < n ? options.currentSpot : -1;
    std::vector<int64_t> order;
    for (int64_t i = 0; i < n; ++i)
        if (i != current)
            order.push_back(i);
    // The selected trajectory is drawn over the others.
    if (current >= 0)
        order.push_back(current);
    bool haveStart = false, haveSelectedPoint = false;
    vec2<double> start, selectedPoint;
    const QDotTrackerT::View3DState& view = tracker->view3d;
    // Colour by D (the 3-D view's switch): the shown display's colour table and range colour
    // each point by the D of the points from it on. In the Ratio display (where the switch is
    // meant) that is the Ratio range, which the side panel then shows with two decimals.
    ColorLutRef dLut;
    double dLower = 0, dSpan = 0;
    if (view.colourByD && !preview) {
        const DispLutRecord* r = image.curDispRecord;
        if (!r)
            r = image.dispModeLutRecord(0, 3);
        if (r) {
            dLower = r->dispMin;
            dSpan = r->dispMax - r->dispMin;
            dLut = ColorLut::lutOfIndex(r->lutID == 0 ? 8000 : r->lutID, &image);
            if (dLut)
                dLut->rgbs();
        }
    }
    auto dColour = [&](const spotT& spot, int64_t frame, uint16_t rgb[3]) {
        if (spot.pointD.size() != spot.allPoints.size()) {
            QdotTrackerParamT p = tracker->params;
            const std::vector<double> d = qdotInstantD(p, spot.allPoints, std::max(1, tracker->params.msdWindow));
            spot.pointD.assign(d.begin(), d.end());
        }
        double D = 0;
        for (size_t i = 0; i < spot.allPoints.size(); ++i)
            if (spot.allPoints[i].frame == frame) {
                D = spot.pointD[i];
                break;
            }
        const int k = qdotDColourIndex(D, dLower, dSpan);
        const ColorLut::Entry e = dLut->rgbU16(k);
        rgb[0] = e.x;
        rgb[1] = e.y;
        rgb[2] = e.z;
    };
    for (int64_t i : order) {
        const spotT& spot = tracker->spots[size_t(i)];
        const bool garbage = i == tracker->garbageSpot;
        const bool isCurrent = i == current;
        // With synapse data only the verified trajectories are drawn; else the 3-D view's
        // filters decide, as its list does (qdot3DShows). The start mark of the selection stays.
        const bool shown = tracker->hasSynapseData ? spot.verified != 0 : qdot3DShows(*tracker, i);
        const std::vector<segmentT>& chunks = spot.segments2.empty() ? spot.segments : spot.segments2;
        const int64_t chosen =
            isCurrent && options.currentSegment >= 0 && options.currentSegment < int64_t(chunks.size())
                ? options.currentSegment
                : -1;
        if (isCurrent && chosen < 0 && !spot.allPoints.empty()) {
            start = place(spot.allPoints.front().x, spot.allPoints.front().y);
            haveStart = true;
        }
        // The selected point is marked in its frame whether its trajectory is drawn or not.
        if (isCurrent && chosen >= 0 && options.currentPoint >= 0 &&
            options.currentPoint < int64_t(chunks[size_t(chosen)].points.size())) {
            const CoordT& c = chunks[size_t(chosen)].points[size_t(options.currentPoint)];
            if (c.frame == now) {
                selectedPoint = place(c.x, c.y);
                haveSelectedPoint = true;
            }
        }
        if (!shown)
            continue;
        uint16_t rgb[3];
        qdotTrajectoryColour(*tracker, garbage ? -1 : i, rgb);
        double minX = std::numeric_limits<double>::infinity(), minY = minX;
        std::vector<int64_t> chunkOrder;
        for (int64_t k = 0; k < int64_t(chunks.size()); ++k)
            if (k != chosen)
                chunkOrder.push_back(k);
        if (chosen >= 0)
            chunkOrder.push_back(chosen);
        for (int64_t k : chunkOrder) {
            const segmentT& s = chunks[size_t(k)];
            if (s.points.empty())
                continue;
            QDotOverlayItem it;
            // The selection in colour 3; else by the location of the chunk's last point.
            const int32_t cls = s.points.back().kind;
            if (k == chosen || (isCurrent && chosen < 0))
                setColour(it, syn.colours[2]);
            else if (cls & 4)
                setColour(it, syn.colours[0]);
            else if (cls & 3)
                setColour(it, syn.colours[1]);
            else
                setColour(it, rgb);
            it.lineWidth = width;
            const bool pointColours = dLut && !(k == chosen || (isCurrent && chosen < 0));
            int64_t lastPlaced = 0;
            for (const CoordT& c : s.points) {
                const vec2<double> at = place(c.x, c.y);
                minX = std::min(minX, at.x);
                minY = std::min(minY, at.y);
                // The garbage trajectory collects discarded chunks: it has no line.
                if (garbage)
                    continue;
                const int64_t age = now - c.frame;
                if (image.showTails && !(age >= 0 && age <= int64_t(image.tailFrames) - 1))
                    continue;
                if (pointColours && !it.points.empty()) {
                    // One stroke per step, in the colour of its earlier point's D.
                    QDotOverlayItem step = it;
                    step.points = {it.points.back(), at};
                    dColour(spot, lastPlaced, step.rgb);
                    items.push_back(std::move(step));
                }
                lastPlaced = c.frame;
                it.points.push_back(at);
            }
            if (!pointColours && it.points.size() >= 2)
                items.push_back(std::move(it));
        }
        if (options.labels && std::isfinite(minX)) {
            QDotOverlayItem label;
            label.kind = QDotOverlayItem::Label;
            label.label = i + 1;
            label.points.push_back(vec2<double>(minX - 2, minY + 12));
            setColour(label, rgb);
            items.push_back(std::move(label));
        }
    }
    if (haveStart)
        items.push_back(square(start, syn.colours[3]));
    if (haveSelectedPoint) {
        const uint16_t blue[3] = {2048, 2048, 65535};
        items.push_back(square(selectedPoint, blue));
    }
    // The lasso being drawn, in red.
    if (tracker->lasso.size() >= 2) {
        QDotOverlayItem it;
        for (const std::array<double, 2>& p : tracker->lasso)
            it.points.push_back(place(p[0], p[1]));
        const uint16_t red[3] = {65535, 0, 0};
        setColour(it, red);
        items.push_back(std::move(it));
    }
    return items;
}
