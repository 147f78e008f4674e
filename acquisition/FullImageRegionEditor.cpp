// Mouse editing of the sequence's acquisition regions on the full-frame image: move, resize,
// draw, rotate, and the painting of sparse pixels. Everything runs on the main thread.

#include "acquisition/BioImageDialog.h"
#include "acquisition/CameraDisplay.h"
#include "image/core/displayModes.h"
#include "sequence/core/SeqImageRoiEditor.h"
#include "acquisition/acquisitionUtils.h"
#include "core/qvStatus.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Press tolerances in view points.
constexpr double kRegionEdgeMargin = 3.0;
constexpr double kRotationKnobReach = 5.0;
// A drawn rectangle narrower or lower than this is taken for a click.
constexpr double kRegionMinimumSize = 3.0;

bool regionEditOverlaps(const rectT<int>& a, const rectT<int>& b)
{
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// Sets the ROI editor to the full frame's display and gives the mouse event it takes.
RoiEditorMouse roiEditorMouseAt(SeqImageRoiEditor& ed, const BioImageDialog::FullImageT::RegionMouse& m)
{
    // ROIs are kept in sensor pixels; the full frame shows them at its own binning.
    ed.magnification = m.magnification;
    ed.verticalPercent = m.yRatio;
    ed.binning = vec2<int>(std::max(1, m.fullBinning), std::max(1, m.fullBinning));
    RoiEditorMouse r;
    r.view = m.pos;
    r.panel = m.panelUnderMouse;
    r.panelHeight = m.viewHeight / std::max(1, m.panelsShown);
    r.modifiers = m.roiModifiers | (m.shift ? unsigned(RoiEditorMouse::kShift) : 0u);
    r.mainWindow = m.keyWindow;
    return r;
}

} // namespace

void BioImageDialog::FullImageT::clearRegionEditing()
{
    regionEditing = false;
    isRotatingRegion = false;
    isPaintingSparse = false;
    sparsePaintMode = -1;
    panelOffset = vec2<double>(0, 0);
}

rectT<double> BioImageDialog::FullImageT::regionViewRect(int64_t k) const
{
    const rectT<int>& s = panel->seqImage.subregions[size_t(k)];
    return rectT<double>(s.o.x * viewScale.x + panelOffset.x, s.o.y * viewScale.y + panelOffset.y,
                         s.s.x * viewScale.x, s.s.y * viewScale.y);
}

vec2<double> BioImageDialog::FullImageT::rotationKnob(const rectT<double>& r, double degrees)
{
    const double kx = r.s.x > 0 ? r.o.x + r.s.x : r.o.x;
    const double ky = r.minY();
    const double cx = r.o.x + r.s.x * 0.5, cy = r.o.y + r.s.y * 0.5;
    const double a = degrees * std::numbers::pi / 180.0;
    const double dx = kx - cx, dy = ky - cy;
    return {cx + dx * std::cos(a) - dy * std::sin(a), cy + dx * std::sin(a) + dy * std::cos(a)};
}

bool BioImageDialog::FullImageT::mouseDownInImage(const RegionMouse& m)
{
    clearRegionEditing();
    pressForRoiEditor = false;
    if (!panel || !m.keyWindow)
        return false;
    // Mode 0 edits regions with Shift held; the other modes edit them without.
    if (m.shift != (panel->mouseSelectMode == 0)) {
        // Not a region edit: the press goes to the sequence's ROI editor, working on the frame.
        pressForRoiEditor = true;
        roiEditorMouse(m, 0);
        if (panel->window())
            panel->window()->refresh();
        if (commandHost().selectFullWindow)
            commandHost().selectFullWindow(*panel);
        return false;
    }
    if (panel->status & kSeq) {
        systemBeep();
        return false;
    }
    SeqImageT& seq = panel->seqImage;
    regionEditing = true;
    viewScale = seqViewScale(m.magnification, m.yRatio);
    mouseDownPos = m.pos;
    isPaintingSparse = seq.backEnd() && seq.backEnd()->supportsSparsePixels() && panel->mouseSelectMode == 2;
    const int panels = std::max(1, m.panelsShown);
    panelOffset = vec2<double>(0, m.panelUnderMouse * (m.viewHeight / panels));

    if (isPaintingSparse) {
        paintSparse(m.pos);
        return true;
    }
    const int64_t n = int64_t(seq.subregions.size());
    if (seq.backEnd() && seq.backEnd()->supportsRotatedRegions()) {
        for (int64_t k = n - 1; k >= 0; --k) {
            const rectT<double> r = regionViewRect(k);
            const vec2<double> knob = rotationKnob(r, seq.stored.subrectRotateDegree);
            if (std::hypot(m.pos.x - knob.x, m.pos.y - knob.y) <= kRotationKnobReach) {
                isRotatingRegion = true;
                regionCentre = vec2<double>(r.o.x + r.s.x * 0.5, r.o.y + r.s.y * 0.5);
                rotationStartAngle = std::atan2(m.pos.y - regionCentre.y, m.pos.x - regionCentre.x);
                rotationStartDegree = seq.stored.subrectRotateDegree;
                return true;
            }
        }
    }
    // The tracked rectangle stays inside the sequence frame and moves by whole sequence pixels.
    const rectT<int> frame = seq.frameRect();
    const int bx = std::max(1, seq.binningX), by = std::max(1, seq.binningY);
    regionTracker.limit = rectT<double>((frame.o.x / bx) * viewScale.x + panelOffset.x,
                                        (frame.o.y / by) * viewScale.y + panelOffset.y, (frame.s.x / bx) * viewScale.x,
                                        (frame.s.y / by) * viewScale.y);
    regionTracker.binX = viewScale.x;
    regionTracker.binY = viewScale.y;
    regionIndex = -1;
    const int64_t fullMax = backEnd() ? backEnd()->maxSubregionCount() : 1;
    if (!(fullMax == 1 && seq.isWholeFrameRegion(0))) {
        for (int64_t k = n - 1; k >= 0; --k) {
            const rectT<double> r = regionViewRect(k);
            const double m3 = kRegionEdgeMargin;
            if (m.pos.x >= r.minX() - m3 && m.pos.x <= r.maxX() + m3 && m.pos.y >= r.minY() - m3 &&
                m.pos.y <= r.maxY() + m3) {
                regionIndex = int32_t(k);
                regionTracker.o = r.o;
                regionTracker.s = r.s;
                break;
            }
        }
    }
    vec2<double> p = m.pos;
    if (regionIndex < 0) {
        p = regionTracker.onStep(p);
        regionTracker.trackMouse(p, 1, kRegionEdgeMargin);   // a new rectangle, resized from its corner
        isMovingRegion = false;
    } else {
        isMovingRegion = regionTracker.trackMouse(p, 0, kRegionEdgeMargin) == 1;
    }
    rectAtMouseDown = rectT<double>(regionTracker.o, regionTracker.s);
    return true;
}

int64_t BioImageDialog::FullImageT::mouseOverCursor(const RegionMouse& m, const rectT<double>& visible)
{
    if (!panel)
        return -1;
    const int mode = panel->mouseSelectMode;
    if ((mode == 1 && m.shift) || (mode == 0 && !m.shift)) {
        SeqImageRoiEditor& ed = roiEditor();
        ed.mouseMoved(roiEditorMouseAt(ed, m));
        return ed.cursor;
    }
    if (m.pos.x < visible.minX() || m.pos.x > visible.maxX() || m.pos.y < visible.minY() || m.pos.y > visible.maxY())
        return -1;
    SeqImageT& seq = panel->seqImage;
    const int64_t n = int64_t(seq.subregions.size());
    if (!seq.lineScanMode) {
        if (seq.regionCount() == 1 && seq.isWholeFrameRegion(0))
            return kCursorCross;
    } else {
        // A scan line of one point, or one leaving the first region, has nothing to edit.
        const rectT<int> first = seq.regionRect(0);
        auto inFirst = [&](int32_t x, int32_t y) {
            return x >= first.minX() && x <= first.maxX() && y >= first.minY() && y <= first.maxY();
        };
        const auto& l = seq.scanLine;
        if ((l[0] == l[2] && l[1] == l[3]) || !inFirst(l[0], l[1]) || !inFirst(l[2], l[3]))
            return kCursorCross;
    }
    // The regions as drawImage shows them: scaled by the display zoom, in the panel under the mouse.
    const vec2<double> scale = seqViewScale(m.magnification, m.yRatio);
    const double offsetY = m.panelUnderMouse * (m.viewHeight / std::max(1, m.panelsShown));
    const bool rotated = seq.backEnd() && seq.backEnd()->supportsRotatedRegions();
    for (int64_t k = n - 1; k >= 0; --k) {
        const rectT<int>& sr = seq.subregions[size_t(k)];
        trackingRectT<double> t;
        t.o = vec2<double>(sr.o.x * scale.x, sr.o.y * scale.y + offsetY);
        t.s = vec2<double>(sr.s.x * scale.x, sr.s.y * scale.y);
        if (rotated) {
            const vec2<double> knob = rotationKnob(rectT<double>(t.o, t.s), seq.stored.subrectRotateDegree);
            if (std::hypot(m.pos.x - knob.x, m.pos.y - knob.y) <= kRotationKnobReach)
                return kCursorRotate;
        }
        vec2<double> p = m.pos;
        switch (t.trackMouse(p, 0, kRegionEdgeMargin)) {
        case 1: return kCursorOpenHand;
        case 2: return kCursorCross;
        case 3: return kCursorRectCross;
        default: break;
        }
    }
    return kCursorCross;
}

QString BioImageDialog::FullImageT::statusLineText(const vec2<double>& pixel)
{
    // The window shows the planes of its display mode one below the other (Merge in one): the
    // point's band names the plane, and so the channel (or the ratio) whose value is read.
    CameraDisplay& d = display();
    const int mode = d.getDispMode();
    const int bands = mode == dispModes::kMerge || height <= 0 ? 1 : std::max(1, std::abs(d.imageRect.s.y) / height);
    if (!dataLoaded || !(pixel.x >= 0) || !(pixel.y >= 0) || pixel.x >= width || pixel.y >= double(height) * bands)
        return {};
    const int x = saturatingTrunc<int>(pixel.x), yy = saturatingTrunc<int>(pixel.y);
    const int band = std::min(bands - 1, yy / std::max(1, height));
    const int y = yy - band * height;
    QString text = QString::asprintf("(%d,%d)", x, y);
    if (binningX * binningY > 1)
        text += QString::asprintf("/(%d,%d) ", x * binningX, y * binningY);
    auto number = [&text](double v, bool isFloat) {
        if (isFloat)
            text += QString::asprintf(" %.*f", v < 10 ? 4 : 2, v);
        else
            text += QString::asprintf(" %lld", (long long)saturatingTrunc<int64_t>(v));
    };
    std::lock_guard<std::mutex> lock(imageLock);
    if (dispModes::isRatio(mode, true)) {
        number(double(d.ratioValueAt(mode, x, y, 0, band, nullptr)), true);
        return text;
    }
    const int channel = mode == dispModes::kMerge ? d.lutChannel : std::max(0, d.dispModeChannels(mode, band).first);
    if (const uint8_t* plane = planeBytesAt(0, channel, 0))
        number(pixelValueOf(plane, pixelType, int64_t(y) * width + x), pixelType == kPixelFloat);
    return text;
}

void BioImageDialog::FullImageT::paintSparse(const vec2<double>& pos)
{
    SeqImageT& seq = panel->seqImage;
    const double d = panel->sparsePixPenThickness * 0.5;
    const vec2<double> at((pos.x - panelOffset.x) / viewScale.x, (pos.y - panelOffset.y) / viewScale.y);
    if (!std::isfinite(at.x) || !std::isfinite(at.y))
        return;
    const int64_t loX = int64_t(at.x - d), loY = int64_t(at.y - d);
    const int64_t hiX = int64_t(double(loX) + d), hiY = int64_t(double(loY) + d);
    // The sequence frame in its binned pixels, edges included.
    const rectT<int> f = seq.frameRect();
    const int64_t fx0 = f.o.x / seq.binningX, fy0 = f.o.y / seq.binningY;
    const int64_t fx1 = (int64_t(f.o.x) + f.s.x) / seq.binningX, fy1 = (int64_t(f.o.y) + f.s.y) / seq.binningY;
    auto& list = seq.sparsePixelList;
    for (int64_t y = hiY; y >= loY; --y) {
        for (int64_t x = hiX; x >= loX; --x) {
            if (x < fx0 || x > fx1 || y < fy0 || y > fy1 || x > 65535 || y > 65535)
                continue;
            const std::array<uint16_t, 3> px{uint16_t(x), uint16_t(y), 0};
            auto it = std::find(list.begin(), list.end(), px);
            if (sparsePaintMode < 0)
                sparsePaintMode = it != list.end() ? 0 : 1;
            if (sparsePaintMode == 0 && it != list.end())
                list.erase(it);
            else if (sparsePaintMode == 1 && it == list.end())
                list.push_back(px);
        }
    }
    seq.stored.sparsePixN = uint32_t(list.size());
    if (panel->window())
        panel->window()->refresh();
}

bool BioImageDialog::FullImageT::roiDragInProgress() const
{
    return roiEditor_ && roiEditor_->pressed;
}

void BioImageDialog::FullImageT::roiEditorMouse(const RegionMouse& m, int phase)
{
    SeqImageRoiEditor& ed = roiEditor();
    const RoiEditorMouse r = roiEditorMouseAt(ed, m);
    lastRoiMouse_ = r;
    if (phase == 0)
        ed.mouseDown(r);
    else if (phase == 1)
        ed.mouseDragged(r);
    else
        ed.mouseUp(r);
}

bool BioImageDialog::FullImageT::runHoldsSequence() const
{
    return panel && ((panel->status & kSeq) || panel->seqImage.isAcquiring);
}

bool BioImageDialog::FullImageT::mouseDraggedInImage(const RegionMouse& m)
{
    if (!panel)
        return false;
    if (!regionEditing) {
        if (!roiDragInProgress())
            return false;
        roiEditorMouse(m, 1);
        return true;
    }
    // A run that began during the drag (the next segment of a series) reads the regions and
    // pixels as they were at its start: they stay so.
    if (runHoldsSequence())
        return true;
    if (isPaintingSparse) {
        paintSparse(m.pos);
    } else if (isRotatingRegion) {
        SeqImageT& seq = panel->seqImage;
        if (seq.backEnd() && seq.backEnd()->supportsRotatedRegions()) {
            const double a = std::atan2(m.pos.y - regionCentre.y, m.pos.x - regionCentre.x);
            seq.stored.subrectRotateDegree =
                float((a - rotationStartAngle) * 180.0 / std::numbers::pi + rotationStartDegree);
        }
    } else if (isMovingRegion) {
        // Stopped at the frame's edges with its size kept.
        regionTracker.s = rectAtMouseDown.s;
        regionTracker.moveInside(rectAtMouseDown.o + (m.pos - mouseDownPos));
    } else {
        // The grabbed edges go to whole sequence pixels, so the others never shift.
        vec2<double> p = regionTracker.onStep(m.pos), aspect(1, 1);
        regionTracker.dragEdges(p, aspect);
    }
    return true;
}

void BioImageDialog::FullImageT::commitRegionEdit()
{
    SeqImageT& seq = panel->seqImage;
    const int bx = seq.binningX, by = seq.binningY;
    const double x0 = regionTracker.minX() - panelOffset.x, y0 = regionTracker.minY() - panelOffset.y;
    // The tracker lies on whole sequence pixels: a rounding error below one is still that pixel.
    auto pixels = [](double points, double scale) {
        return scale > 0 ? saturatingTrunc<int>(std::round(roiWholeSteps(points, scale) / scale)) : 0;
    };
    const rectT<int> r(pixels(x0, viewScale.x), pixels(y0, viewScale.y), pixels(std::abs(regionTracker.s.x), viewScale.x),
                       pixels(std::abs(regionTracker.s.y), viewScale.y));
    const rectT<int> sensor(r.o.x * bx, r.o.y * by, r.s.x * bx, r.s.y * by);
    // Like the full frame, the sequence holds as many regions as its camera reads (a live image
    // without one: a single region), never more than a run takes.
    const int64_t seqMax =
        std::min<int64_t>(seq.backEnd() ? seq.backEnd()->maxSubregionCount() : 1, SeqImageT::kMaxSubregions);
    const int64_t fullMax = backEnd() ? backEnd()->maxSubregionCount() : 1;
    statusT st = kNoErr;
    if (seq.subregions.size() == 1 && seqMax == 1) {
        st = seq.setSingleBinnedRegion(r);
    } else {
        for (size_t k = 0; k < seq.subregions.size(); ++k) {
            if (int32_t(k) != regionIndex && regionEditOverlaps(r, seq.subregions[k])) {
                systemBeep();
                return;
            }
        }
        if (regionIndex < 0)
            st = fullMax < 2 ? seq.setSingleBinnedRegion(r)
                             : appendBinnedRegion(seq.subregions, seqMax, seq.frameRect(), bx, by, r);
        else
            st = seq.setSubregionRect(regionIndex, sensor);
    }
    if (st != kNoErr)
        systemBeep();
    seq.regionsEdited = true;
    if (isAreaLimited) {
        setAreaLimited(true);
        clearData();
    }
    if (!seq.subregions.empty()) {
        const rectT<int>& s0 = seq.subregions[0];
        firstRegionRect = rectT<int>(s0.o.x * bx, s0.o.y * by, s0.s.x * bx, s0.s.y * by);
    }
}

void BioImageDialog::FullImageT::mouseUpInImage()
{
    if (!panel)
        return;
    if (!regionEditing) {
        if (roiDragInProgress())
            roiEditor_->mouseUp(lastRoiMouse_);
        return;
    }
    // Nothing is released under a run that began during the drag: the edit ends where it was
    // when the run started.
    if (runHoldsSequence()) {
        systemBeep();
        clearRegionEditing();
        if (panel->window())
            panel->window()->refresh();
        return;
    }
    bool keepFrames = false;
    if (!isRotatingRegion && !isPaintingSparse) {
        // A click: the editing flags stay until the next press clears them.
        if (std::abs(regionTracker.s.x) < kRegionMinimumSize || std::abs(regionTracker.s.y) < kRegionMinimumSize)
            return;
        const int answer = panel->seqConfirmSave();
        if (answer == 0) {
            clearRegionEditing();
            return;
        }
        if (answer == 1)
            panel->seqImage.releaseData();
        commitRegionEdit();
    } else {
        // A turn or painted pixels are already in place; an unsaved run is asked about before its
        // frames go (kept when the user cancels: they are the only copy).
        keepFrames = panel->seqConfirmSave() == 0;
    }
    clearRegionEditing();
    // The frames held no longer match the regions.
    if (!keepFrames)
        panel->seqImage.releaseData();
    if (panel->window())
        panel->window()->refresh();
}

std::vector<BioImageDialog::FullImageT::RoiOutline> BioImageDialog::FullImageT::roiOutlines() const
{
    return panel ? roiOutlinesAt(panel->seqImage, binningX, binningY) : std::vector<RoiOutline>{};
}

std::vector<BioImageDialog::FullImageT::RoiOutline> BioImageDialog::FullImageT::roiOutlinesAt(const SeqImageT& seq,
                                                                                                int bx, int by)
{
    std::vector<RoiOutline> out;
    const double kx = 1.0 / std::max(1, bx), ky = 1.0 / std::max(1, by);
    const int64_t frame = seq.currentFrame;
    const int32_t active = seq.activeRoiIndex();
    for (int64_t i = 0; i < seq.roiList.count(); ++i) {
        const Roi* roi = seq.roiList.elementAt(i);
        Roi::Element* e = roi ? roi->elementAt(frame) : nullptr;
        if (!e)
            continue;
        RoiOutline o;
        if (size_t(i) < seq.roiColors.size())
            o.colour = seq.roiColors[size_t(i)];
        o.active = i == active;
        if (roi->isPolygon) {
            for (const vec2<double>& v : roi->polygonAt(seq.ovalRois, frame, false))
                o.polygon.emplace_back(v.x * kx, v.y * ky);
        } else {
            const rectT<double> b = e->bounds();
            o.rect = rectT<double>(b.minX() * kx, b.minY() * ky, std::abs(b.s.x) * kx, std::abs(b.s.y) * ky);
            o.oval = seq.ovalRois;
        }
        out.push_back(std::move(o));
    }
    return out;
}

bool BioImageDialog::FullImageT::regionsDrawn() const
{
    if (!panel || panel->seqImage.isLineScanMode())
        return false;
    const uint16_t st = panel->status;
    const bool streaming = (st & (kBusy | kFocus)) && (st & kFocusStream);
    return panel->seqImage.regionCount() >= (streaming ? 10 : 1);
}

std::vector<rectT<double>> BioImageDialog::FullImageT::regionOutlines(double zoom) const
{
    std::vector<rectT<double>> out;
    if (!regionsDrawn())
        return out;
    const SeqImageT& seq = panel->seqImage;
    const double kx = zoom * seq.binningX / std::max(1, binningX), ky = zoom * seq.binningY / std::max(1, binningY);
    // Tiles (a line or sparse-pixel count) are drawn one by one, like listed sub-regions.
    for (int64_t k = seq.regionCount() - 1; k >= 0; --k) {
        const rectT<int> s = seq.regionRect(k);
        rectT<double> r(s.o.x * kx, s.o.y * ky, s.s.x * kx, s.s.y * ky);
        // The live rectangle follows the mouse in the panel it was pressed in; like every
        // outline it is given relative to its panel, in the points of this view (the mouse's
        // points are those of the zoom it was pressed at).
        if (regionEditing && !isRotatingRegion && !isPaintingSparse && regionIndex == k) {
            const double mx = viewScale.x > 0 ? kx / viewScale.x : 1.0, my = viewScale.y > 0 ? ky / viewScale.y : 1.0;
            r = rectT<double>((regionTracker.minX() - panelOffset.x) * mx, (regionTracker.minY() - panelOffset.y) * my,
                              std::abs(regionTracker.s.x) * mx, std::abs(regionTracker.s.y) * my);
        }
        out.emplace_back(r.o.x - 1, r.o.y - 1, r.s.x + 2, r.s.y + 2);
    }
    return out;
}
