#include "sequence/core/SeqImageRoiEditor.h"

#include "platform/dispatch/qvWindowPost.h"

#include <algorithm>
#include <cmath>

namespace {

int32_t editorClampIndex(int32_t i, int64_t count)
{
    if (count <= 0)
        return -1;
    return int32_t(std::clamp<int64_t>(i, 0, count - 1));
}

// The bounding box of the polygon being drawn.
rectT<double> editorPolygonBox(const std::vector<vec2<double>>& polygon)
{
    double x0 = polygon[0].x, y0 = polygon[0].y, x1 = x0, y1 = y0;
    for (const vec2<double>& p : polygon) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return rectT<double>(x0, y0, x1 - x0, y1 - y0);
}

} // namespace

SeqImageRoiEditor::SeqImageRoiEditor(SeqImage* owner) : owner_(owner) {}

vec2<double> SeqImageRoiEditor::scale() const
{
    const double bx = std::max(binning.x, 1), by = std::max(binning.y, 1);
    return vec2<double>(magnification / 100.0 / bx, magnification / 100.0 * verticalPercent / 100.0 / by);
}

double SeqImageRoiEditor::panelOffsetFor(const RoiEditorMouse& m) const
{
    const vec2<double> s = scale();
    return m.panel > 0 && s.y > 0 ? double(m.panel) * std::abs(m.panelHeight) / s.y : 0.0;
}

vec2<double> SeqImageRoiEditor::imagePoint(const RoiEditorMouse& m) const
{
    const vec2<double> s = scale();
    return vec2<double>(m.view.x / s.x, m.view.y / s.y - panelOffsetFor(m));
}

bool SeqImageRoiEditor::optionShift(unsigned mods)
{
    using M = RoiEditorMouse;
    return (mods & M::kOption) && (mods & M::kShift) && !(mods & M::kCommand) && !(mods & M::kControl);
}

void SeqImageRoiEditor::reset()
{
    hitRoi = hitVertex = hitEdge = -1;
    pressed = false;
    mode = 0;
    panelOffset = 0;
    hitPanel = 0;
    handleMode = false;
    polygon.clear();
}

void SeqImageRoiEditor::redrawImageRect(const rectT<double>& r)
{
    if (!redraw)
        return;
    const vec2<double> s = scale();
    const double x = std::min(r.o.x, r.o.x + r.s.x) * s.x, y = std::min(r.o.y, r.o.y + r.s.y) * s.y;
    redraw(rectT<double>(x - 10, y - 10, std::abs(r.s.x) * s.x + 20, std::abs(r.s.y) * s.y + 20));
}

void SeqImageRoiEditor::post(int64_t code)
{
    if (postToWindows)
        postToWindows(code);
    else if (owner_)
        qvPostToWindows(code, int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(owner_))), 0);
}

void SeqImageRoiEditor::chooseCursor(int32_t id)
{
    cursor = id;
    if (setCursor)
        setCursor(id);
}

void SeqImageRoiEditor::notifyDataChanged()
{
    if (dataChanged)
        dataChanged();
    else if (owner_)
        owner_->roisChanged();
}

void SeqImageRoiEditor::hitTest(const RoiEditorMouse& m, bool setCursorFlag, bool hover)
{
    reset();
    last_ = m;
    if (!m.visible || !owner_)
        return;
    const vec2<double> s = scale();
    panelOffset = panelOffsetFor(m);
    hitPanel = std::max(0, m.panel);
    point = vec2<double>(m.view.x / s.x, m.view.y / s.y);
    const vec2<double> test(point.x, point.y - panelOffset);
    handleMode = optionShift(m.modifiers);
    const int64_t frame = owner_->currentFrame;
    const double tolerance = 4.0 / s.x;
    int32_t id = kRoiCursorArrow;
    std::vector<Roi::TestResult> kept;
    bool edgeOrVertex = false;
    for (int64_t i = 0; i < owner_->roiList.count(); ++i) {
        const Roi* roi = owner_->roiList.elementAt(i);
        const Roi::Element* at = roi->elementAt(frame);
        Roi::TestResult r;
        std::vector<vec2<double>> outline;
        if (at) {
            // A copy of the element: rectangle outlines are rebuilt in the copy, never in the
            // stored ROI.
            Roi::Element copy(*at);
            r = copy.hitTest(owner_->ovalRois, test, handleMode, tolerance);
            if (r.vertex >= 0 || r.edge >= 0) {
                const listT<vec2<double>>& o = copy.outlinePoints(owner_->ovalRois, handleMode);
                outline.assign(o.data(), o.data() + o.count());
                const rectT<double> b = copy.bounds();
                hitBounds = rectT<double>(std::min(b.o.x, b.o.x + b.s.x), std::min(b.o.y, b.o.y + b.s.y),
                                          std::abs(b.s.x), std::abs(b.s.y));
            }
        }
        const bool polygonLike = handleMode || roi->isPolygon;
        if (r.vertex >= 0) {
            hitRoi = int32_t(i);
            hitVertex = r.vertex;
            id = polygonLike ? kRoiCursorMove : (r.vertex % 2 ? kRoiCursorResizeNESW : kRoiCursorResizeNWSE);
            edgeOrVertex = true;
            break;
        }
        if (r.edge >= 0) {
            hitRoi = int32_t(i);
            hitEdge = r.edge;
            const size_t k = size_t(r.edge);
            edgeStart = outline[k];
            edgeEnd = outline[(k + 1) % outline.size()];
            id = polygonLike ? kRoiCursorUpDown : (r.edge % 2 ? kRoiCursorResizeEW : kRoiCursorResizeNS);
            edgeOrVertex = true;
            break;
        }
        kept.push_back(r);
    }
    if (!edgeOrVertex) {
        double smallest = 0;
        for (size_t i = 0; i < kept.size(); ++i) {
            if (!kept[i].inside)
                continue;
            if (hitRoi < 0 || kept[i].size < smallest) {
                hitRoi = int32_t(i);
                smallest = kept[i].size;
            }
        }
        if (hitRoi >= 0)
            id = hover ? kRoiCursorOpenHand : kRoiCursorClosedHand;
        else if (handleMode)
            id = kRoiCursorPolygon;
    }
    if (hitRoi >= 0) {
        Roi::Element* e = owner_->roiList.elementAt(hitRoi)->elementAt(frame);
        firstVertex = e ? e->vertexAt(0) : vec2<double>(0, 0);
    }
    cursor = id;
    if (setCursorFlag)
        chooseCursor(id);
}

void SeqImageRoiEditor::mouseMoved(const RoiEditorMouse& m)
{
    if (cursorShapeFixed || !owner_)
        return;
    if (handleMode && !polygon.empty()) {
        if (optionShift(m.modifiers)) {
            polygon.back() = imagePoint(m);
            const rectT<double> old(track.o, track.s);
            const rectT<double> box = editorPolygonBox(polygon);
            track.o = box.o;
            track.s = box.s;
            track.lf = track.tp = 1;
            track.rt = track.bm = 0;
            track.onlyApex = false;
            redrawImageRect(old);
            redrawImageRect(rectT<double>(track.o, track.s));
            last_ = m;
        } else {
            // Option or Shift let go: the polygon is finished.
            mouseUp(m);
        }
        return;
    }
    const int32_t before = hitRoi;
    reset();
    last_ = m;
    if (!m.visible) {
        chooseCursor(kRoiCursorArrow);
        return;
    }
    using M = RoiEditorMouse;
    if ((m.modifiers & M::kShift) && !(m.modifiers & (M::kCommand | M::kOption | M::kControl))) {
        chooseCursor(kRoiCursorScale);
        return;
    }
    if (m.batsuKey) {
        chooseCursor(kRoiCursorBatsu);
        return;
    }
    hitTest(m, true, true);
    if (hitRoi != before) {
        const int64_t frame = owner_->currentFrame;
        for (int32_t i : {before, hitRoi})
            if (i >= 0 && i < owner_->roiList.count())
                redrawImageRect(roiBoundsAtFrame(owner_->roiList.elementAt(i), frame));
    }
}

bool SeqImageRoiEditor::mouseDown(const RoiEditorMouse& m)
{
    if (!m.mainWindow || !owner_)
        return false;
    if (handleMode && hitRoi < 0) {
        const vec2<double> p = imagePoint(m);
        if (polygon.empty())
            polygon.push_back(p);  // the anchor; the second copy is the moving end
        polygon.push_back(p);
        mode = 2;
        pressed = true;
        last_ = m;
        return true;
    }
    hitTest(m, true, false);
    pressed = true;
    const vec2<double> p = imagePoint(m);
    if (hitRoi >= 0) {
        const rectT<int> r = seqImageRoiRectInt(owner_, hitRoi, owner_->currentFrame);
        track.o = vec2<double>(r.o.x, r.o.y);
        track.s = vec2<double>(r.s.x, r.s.y);
    } else if (clickPlacement) {
        track.o = vec2<double>(p.x - clickSize.x / 2.0, p.y - clickSize.y / 2.0);
        track.s = vec2<double>(clickSize.x, clickSize.y);
        mode = 1;
    } else {
        track.o = p;
        track.s = vec2<double>(1, 1);
        track.lf = track.tp = 0;
        track.rt = track.bm = 1;
    }
    track.onlyApex = false;
    track.changed();
    track.changeEnded();
    pressRect = rectT<double>(track.o, track.s);
    return true;
}

bool SeqImageRoiEditor::mouseDragged(const RoiEditorMouse& m)
{
    if (!pressed || !owner_)
        return false;
    last_ = m;
    vec2<double> mp = imagePoint(m);
    const rectT<double> old(track.o, track.s);
    const int64_t frame = owner_->currentFrame;
    if (hitRoi >= 0 && hitRoi < owner_->roiList.count()) {
        Roi* roi = owner_->roiList.elementAt(hitRoi);
        if (handleMode)
            roi->setPolygon(owner_->ovalRois, true);
        Roi::Element* e = roi->elementAt(frame);
        if (e) {
            const vec2<double> s = scale();
            // Both positions carry the same panel offset, which cancels.
            const vec2<double> d(m.view.x / s.x - point.x, m.view.y / s.y - point.y);
            if ((hitVertex >= 0 || hitEdge >= 0) && !roi->isPolygon) {
                dragRectangleHandle(e, mp, d);
                mode = 2;
            } else if (hitVertex >= 0) {
                e->moveVertexTo(hitVertex, mp);
                mode = 2;
            } else if (hitEdge >= 0) {
                // Edge k runs from outline point k to k + 1 (the last back to 0).
                const int64_t n = roi->isPolygon ? e->outline.count() : 4;
                if (n > 0) {
                    e->moveVertexTo(hitEdge, edgeStart + d);
                    e->moveVertexTo((int64_t(hitEdge) + 1) % n, edgeEnd + d);
                }
                mode = 2;
            } else {
                const vec2<double> v0 = e->vertexAt(0);
                roi->moveBy(firstVertex + d - v0, frame);
                mode = 1;
            }
            const rectT<double> b = e->bounds();
            track.o = b.o;
            track.s = b.s;
        } else {
            track.o = vec2<double>(-1000, -1000);
            track.s = vec2<double>(1, 1);
        }
    } else if (!handleMode) {
        vec2<double> aspect = pressRect.s;
        track.dragEdges(mp, aspect);
        mode = 2;
    }
    redrawImageRect(old);
    redrawImageRect(rectT<double>(track.o, track.s));
    if (hitRoi >= 0 && owner_->lastCalcMs < 10) {
        owner_->sendToChildWindows(SeqImage::kFrameDataChangedCommand);
        owner_->roiMovedDuringDrag = true;
    }
    return true;
}

void SeqImageRoiEditor::dragRectangleHandle(Roi::Element* e, const vec2<double>& m, const vec2<double>& d)
{
    // From the rectangle at the hit test, not the one the last drag event left: once the grabbed
    // corner or edge has crossed the opposite one, the corners change places, and moving corner k
    // of the flipped rectangle again would fix the mouse's last position instead, leaving a
    // rectangle only as large as the last step of the mouse.
    const rectT<double>& p = hitBounds;
    double x0 = p.o.x, y0 = p.o.y, x1 = p.o.x + p.s.x, y1 = p.o.y + p.s.y;
    if (hitVertex >= 0) {
        // Corners in outline order: (x0, y0), (x1, y0), (x1, y1), (x0, y1); the opposite one stays.
        const int32_t k = hitVertex % 4;
        const double fx = (k == 1 || k == 2) ? x0 : x1, fy = k >= 2 ? y0 : y1;
        x0 = fx;
        y0 = fy;
        x1 = m.x;
        y1 = m.y;
    } else {
        // Edges in outline order: top, right, bottom, left. Both ends follow the mouse: the edge
        // moves across, and the rectangle along it.
        switch (hitEdge % 4) {
        case 0: y0 += d.y; x0 += d.x; x1 += d.x; break;
        case 1: x1 += d.x; y0 += d.y; y1 += d.y; break;
        case 2: y1 += d.y; x0 += d.x; x1 += d.x; break;
        default: x0 += d.x; y0 += d.y; y1 += d.y; break;
        }
    }
    e->rect.o = vec2<double>(std::min(x0, x1), std::min(y0, y1));
    e->rect.s = vec2<double>(std::abs(x1 - x0), std::abs(y1 - y0));
    e->rect.changed();
    e->rect.changeEnded();
    e->clearCaches();
}

void SeqImageRoiEditor::mouseUp(const RoiEditorMouse& m)
{
    if (!owner_)
        return;
    last_ = m;
    if (hitRoi < 0 && handleMode && optionShift(m.modifiers))
        return;  // the polygon is still being drawn
    if (handleMode && hitRoi < 0 && !polygon.empty()) {
        // The polygon's extent decides the size test.
        const rectT<double> box = editorPolygonBox(polygon);
        track.o = box.o;
        track.s = box.s;
    }
    const double k = (magnification / 100.0) * (magnification / 100.0) * (verticalPercent / 100.0);
    const bool counts = mode != 0 && std::abs(track.s.x) * k > 10 && std::abs(track.s.y) * k > 10;
    if (counts) {
        const int64_t n = owner_->roiList.count();
        if (n == 0)
            owner_->spanPlotTimeRange();
        if (hitRoi >= 0) {
            owner_->activeRoi = editorClampIndex(hitRoi, n);
            post(kActiveRoiMayHaveChangedCommand);
        } else if (handleMode) {
            if (polygon.size() >= 3) {
                listT<vec2<double>> pts;
                pts.resize(int64_t(polygon.size()));
                std::copy(polygon.begin(), polygon.end(), pts.data());
                owner_->roiList.add(Roi(pts, 0));
            }
        } else {
            addRectRoi(rectT<double>(track.o, track.s));
        }
        if (n == 0) {
            if (showPlots)
                showPlots();
            owner_->plotsShown = true;
        }
        notifyDataChanged();
    } else {
        owner_->activeRoi = hitRoi >= 0 ? editorClampIndex(hitRoi, owner_->roiList.count()) : -1;
        post(kActiveRoiMayHaveChangedCommand);
        if (redraw)
            redraw(rectT<double>(0, 0, 0, 0));
        owner_->sendToChildWindows(SeqImage::kFrameDataChangedCommand);
        if (owner_->flim && redrawLifetimeView)
            redrawLifetimeView();
        // The size test is for new ROIs: a ROI too small to pass it was still moved or reshaped,
        // and its time courses must be those of where it lies now.
        if (hitRoi >= 0 && mode != 0)
            notifyDataChanged();
    }
    reset();
    mouseMoved(last_);
}

statusT SeqImageRoiEditor::addRectRoi(const rectT<double>& r)
{
    if (!owner_)
        return kErrGeneral;
    int32_t position = int32_t(owner_->roiList.count());
    const bool background = owner_->backgroundFromLastRoi();
    if (background && position > 0)
        position -= 1;
    const statusT st = roiSetAddRect(owner_, &r, position);
    if (st != 0)
        return st;
    const int64_t count = owner_->roiList.count();
    const int64_t active = background ? std::max<int64_t>(count, 2) - 2 : count - 1;
    owner_->activeRoi = editorClampIndex(int32_t(active), count);
    post(kActiveRoiMayHaveChangedCommand);
    return 0;
}
