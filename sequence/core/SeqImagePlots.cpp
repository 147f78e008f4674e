// The sequence's plots and what it answers its window: the plot list it owns, opening the plot
// windows, the frames they show, removing every ROI, data changes, the format test of other
// images and the notice drawn instead of a ratio frame whose external F0 image is unusable.
#include "sequence/core/SeqImage.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "core/indexDoubles.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/dispatch/qvWindowPost.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The plots in the order the image makes them: raw1 .. raw4, ratio, ratioF2 .. ratioF3F4, the
// file plot, the sparse-pixel plot.
constexpr int32_t kSeqMadePlotKinds[] = {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009,
                                         SeqImage::kFilePlotKind, SeqImage::kSparsePlotKind};

constexpr int64_t kSeqFrameTimesChangedCommand = 31047;
constexpr int64_t kSeqClosePlotCommand = 31050;
constexpr int64_t kSeqImageDataChangedCommand = 31059;

int64_t seqImageWord(SeqImage* image) { return int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(image))); }

// A command record to every window: at once on the main thread, else through the main queue
// (the poster queues by itself).
void seqBroadcast(int64_t code, SeqImage* image) { qvPostToWindows(code, seqImageWord(image), 0); }

// Runs view work on the main thread: at once there, else queued while the image lives.
template <typename F>
void seqOnMainWhileAlive(SeqImage* image, F work)
{
    if (qvIsMainThread()) {
        work();
        return;
    }
    std::weak_ptr<const void> alive = image->lifeToken();
    dispatch_async(dispatch_get_main_queue(), [alive, work] {
        if (!alive.expired())
            work();
    });
}

// The sub-region rectangles of an image as the format test compares them, each made when asked
// for: a damaged record's tile counts would otherwise ask for a list of a billion tiles.
struct SeqFormatLayout {
    int pixelType = 0;
    vec2<int> binning{1, 1};
    rectT<int> frame{0, 0, 0, 0};
    int64_t count = 0;
    int columns = 0;
    rectT<int> tile{0, 0, 0, 0};   // the first tile, binned
    int64_t stepX = 0, stepY = 0;  // a tile's size less the gap, binned
    std::vector<rectT<int>> listed; // the sub-rectangles, binned; or the binned frame

    rectT<int> rect(int64_t k) const
    {
        if (listed.empty()) {
            const int64_t c = std::max(columns, 1);
            return rectT<int>(int(stepX * (k % c)), int(stepY * (k / c)), tile.s.x, tile.s.y);
        }
        return listed[size_t(k)];
    }
};

SeqFormatLayout seqFormatLayout(BioImage& image)
{
    SeqFormatLayout out;
    BioImage::InfoLayout layout;
    image.infoLayout(&layout);
    out.pixelType = image.pixelType;
    out.binning = layout.binning;
    out.frame = layout.frameRect;
    const int bx = std::max(1, layout.binning.x), by = std::max(1, layout.binning.y);
    // Sub-rectangles are kept in sensor pixels; the planes hold them binned, and so they are
    // compared (a binned whole frame and a listed quarter of it are no same layout).
    auto binned = [bx, by](const rectT<int>& r) {
        return rectT<int>(r.o.x / bx, r.o.y / by, int(std::abs(int64_t(r.s.x)) / bx), int(std::abs(int64_t(r.s.y)) / by));
    };
    const int columns = image.stored.tileColumns, rows = image.stored.tileRows;
    if (columns != 0 || rows != 0) {
        // A tiled layout: tiles of the first tile's size, stepped by the size less the gap.
        out.count = std::max<int64_t>(int64_t(columns) * rows, 0);
        out.columns = columns;
        out.tile = layout.subRects.empty() ? rectT<int>(0, 0, 0, 0) : binned(layout.subRects.front());
        out.stepX = int64_t(out.tile.s.x) - image.stored.tileOverlapX / bx;
        out.stepY = int64_t(out.tile.s.y) - image.stored.tileOverlapY / by;
    } else if (!layout.subRects.empty()) {
        for (const rectT<int>& r : layout.subRects)
            out.listed.push_back(binned(r));
        out.count = int64_t(out.listed.size());
    } else {
        out.listed.emplace_back(layout.frameRect.o.x / bx, layout.frameRect.o.y / by, layout.frameRect.s.x / bx,
                                layout.frameRect.s.y / by);
        out.count = 1;
    }
    return out;
}

bool seqSameRect(const rectT<int>& a, const rectT<int>& b)
{
    return a.o.x == b.o.x && a.o.y == b.o.y && a.s.x == b.s.x && a.s.y == b.s.y;
}

} // namespace

// ---- the plot list -------------------------------------------------------------------

void SeqImage::makePlots()
{
    if (plotsMade_ || !hooks().makePlot)
        return;
    plotsMade_ = true;
    for (int32_t kind : kSeqMadePlotKinds) {
        std::unique_ptr<SeqImagePlotEntry> plot = hooks().makePlot(this, kind);
        if (!plot)
            continue;
        if (kind == kFilePlotKind)
            filePlot_ = std::move(plot);
        else
            plots_.push_back(std::move(plot));
    }
}

const std::vector<std::unique_ptr<SeqImagePlotEntry>>& SeqImage::plotList()
{
    makePlots();
    return plots_;
}

SeqImagePlotEntry* SeqImage::filePlot()
{
    makePlots();
    return filePlot_.get();
}

SeqImagePlotEntry* SeqImage::plotOfKind(int32_t kind)
{
    if (kind == kFilePlotKind)
        return filePlot();
    for (const std::unique_ptr<SeqImagePlotEntry>& p : plotList())
        if (p->kind() == kind)
            return p.get();
    return nullptr;
}

bool SeqImage::isActive(bool* dependentsOpen)
{
    const Hooks& h = hooks();
    const bool open = (h.plotWindowsOpen && h.plotWindowsOpen(this)) || (h.viewWindowsOpen && h.viewWindowsOpen(this));
    if (open && dependentsOpen)
        *dependentsOpen = true;
    return open || BioImage::isActive(dependentsOpen);
}

void SeqImage::releasePlots()
{
    // Out of the image first: a window closing may ask for the image's plots again.
    std::vector<std::unique_ptr<SeqImagePlotEntry>> going = std::move(plots_);
    std::unique_ptr<SeqImagePlotEntry> file = std::move(filePlot_);
    plots_.clear();
    plotsMade_ = false;
    const bool tiled = tiledPlots;
    tiledPlots = false;
    for (std::unique_ptr<SeqImagePlotEntry>& p : going)
        if (p->isOpen())
            p->closeWindow();
    if (file && file->isOpen())
        file->closeWindow();
    going.clear();
    file.reset();
    tiledPlots = tiled;
}

statusT SeqImage::openPlots(bool show, bool all, uint8_t flagA, uint8_t flagB)
{
    // Opening the windows one by one must not tile them each time: once, at the end.
    const bool tiled = tiledPlots;
    tiledPlots = false;
    statusT st = 0;
    for (const std::unique_ptr<SeqImagePlotEntry>& p : plotList()) {
        if (!all && !p->hasData()) {
            if (p->isOpen())
                p->closeWindow();
            continue;
        }
        if (!p->isOpen())
            st = p->openWindow(show);
        else if (show && !p->isVisible())
            p->show();
        if (st != 0)
            break;
        p->flagA = flagA;
        p->flagB = flagB;
    }
    tiledPlots = tiled;
    plotsShown = show || plotsShown;
    if (hooks().arrangeChildWindows)
        hooks().arrangeChildWindows(this);
    return st;
}

void SeqImage::spanPlotTimeRange()
{
    const int64_t points = plotPointCount();
    plotTimeRange[0] = hasFrameTimes() ? 0 : plotTimeOfFrame(0);
    plotTimeRange[1] = plotTimeOfFrame(std::max<int64_t>(points - 1, 0));
}

int64_t SeqImage::plotPointCount() const
{
    SeqFrameGeometry g;
    if (!frameGeometry(&g))
        return -1;
    // A line scan's lines are counted as its time courses are (calcLineScanTimeCourses).
    if (isLineScanImage() && !g.subregions.empty())
        return std::abs(int64_t(g.subregions[0].s.y));
    return g.frameCount;
}

double SeqImage::plotTimeOfFrame(int64_t n) { return hasFrameTimes() ? frameTimeSec(n) * 0.001 : double(n) + 1; }

void SeqImage::plotTimesOfFrames(int64_t first, int64_t last, double* out)
{
    if (last < first)
        return;
    const int64_t count = last - first + 1;
    if (!hasFrameTimes()) {
        forIndexesAsDoubles(first, count, [&](int64_t i, double n) { out[i] = n + 1; });
        return;
    }
    frameTimesMs(first, last, out);
    for (int64_t i = 0; i < count; ++i)
        out[i] *= 0.001;
}

std::pair<int64_t, int64_t> SeqImage::displayedFrameRange()
{
    std::pair<int64_t, int64_t> range(0, std::max<int64_t>(storedFrameCount(), 1) - 1);
    for (const std::unique_ptr<SeqImagePlotEntry>& p : plotList())
        if (p->isOpen() && p->isVisible()) {
            range.first = p->firstFrameAtOrAfter(float(plotTimeRange[0]));
            range.second = p->firstFrameAtOrAfter(float(plotTimeRange[1]));
            break;
        }
    return range;
}

// ---- showing the window ----------------------------------------------------------------

statusT SeqImage::setFrame(int64_t)
{
    // Only the file-backed images have a window part of their own to show.
    auto* disk = dynamic_cast<SeqImageOnDisk*>(this);
    statusT st = disk ? disk->openImageWindow(QString()) : 0;
    if (st == 0)
        st = roisChanged();
    // Without ROIs (and not sparse) there is nothing to plot: the plot list is not made for this,
    // but plots made for ROIs that have gone are closed by openPlots.
    const bool plots = roiList.count() > 0 || (disk && disk->isSparse()) || !plots_.empty() || filePlot_;
    if (st == 0 && plots)
        st = openPlots(true, false, 0, 0);
    if (st == 0)
        sendToChildWindows(kFrameDataChangedCommand);
    sendToChildWindows(kSeqFrameTimesChangedCommand);
    if (plots)
        if (SeqImagePlotEntry* file = filePlot())
            file->command(kSeqFrameTimesChangedCommand, 0, 0);
    return st;
}

// ---- ROIs and data changes -------------------------------------------------------------

void SeqImage::removeAllRois()
{
    for (int64_t i = roiList.count() - 1; i >= 0; --i)
        roiList.deleteAt(i);
    activeRoi = -1;
    if (!isQuitting())
        seqBroadcast(kActiveRoiChangedCommand, this);
    sendToChildWindows(kRoiListChangedCommand);
    // Closing the plots must not tile the ones left after each.
    const bool tiled = tiledPlots;
    tiledPlots = false;
    sendToChildWindows(kSeqClosePlotCommand);
    tiledPlots = tiled;
    dataChanged();
}

void SeqImage::dataChanged()
{
    auto* disk = dynamic_cast<SeqImageOnDisk*>(this);
    if (disk && disk->windowOpen) {
        sendToChildWindows(kFrameDataChangedCommand);
        timeCoursesStale = true;
        // A background taken from the last ROI moves with the ROIs: the frame is rendered again.
        const bool roiBackground = backgroundFromLastRoi();
        seqOnMainWhileAlive(this, [this, disk, roiBackground] {
            if (roiBackground)
                disk->dispBufferStale = true;
            markViewForRedraw();
        });
    }
    headerNeedsSaving = true;
    showParticleResults = false;
    if (hooks().hideOverlaySwitch)
        seqOnMainWhileAlive(this, [this] { hooks().hideOverlaySwitch(this); });
    sendToChildWindows(kSeqFrameTimesChangedCommand);
    if (filePlot_)
        filePlot_->command(kSeqFrameTimesChangedCommand, 0, 0);
    if (!haltPlotUpdate && !isQuitting())
        seqBroadcast(kSeqImageDataChangedCommand, this);
    if (hooks().reanalyzeWatershed)
        seqOnMainWhileAlive(this, [this] { hooks().reanalyzeWatershed(this); });
}

// ---- formats and the external F0 image ---------------------------------------------------

bool SeqImage::isSameFormat(BioImage* other)
{
    if (!other)
        return false;
    const SeqFormatLayout a = seqFormatLayout(*this), b = seqFormatLayout(*other);
    if (a.pixelType != b.pixelType || a.binning.x != b.binning.x || a.binning.y != b.binning.y)
        return false;
    if (!seqSameRect(a.frame, b.frame) || a.count != b.count)
        return false;
    // Two grids of the same tile, step and columns place every tile alike.
    if (a.listed.empty() && b.listed.empty() && a.columns == b.columns && seqSameRect(a.tile, b.tile) &&
        a.stepX == b.stepX && a.stepY == b.stepY)
        return true;
    for (int64_t k = 0; k < a.count; ++k)
        if (!seqSameRect(a.rect(k), b.rect(k)))
            return false;
    return true;
}

QString SeqImage::externalF0Notice()
{
    BioImage::InfoLayout layout;
    infoLayout(&layout);
    // The ratio displays: Ratio, Ratio F2, Ratio-Intensity and Ratio-Intensity F2.
    const int mode = layout.dispMode;
    if (mode != 3 && mode != 6 && mode != 13 && mode != 14)
        return QString();
    const bool untiled = stored.tileColumns == 0 && stored.tileRows == 0;
    const bool takesF0 = (ratio.ratioMode >= 1 && ratio.ratioMode <= 3) ||
                         (ratio.ratioMode != 0 && layout.channelCount == 1 && untiled);
    if (!takesF0 || ratio.f0mode != 3)
        return QString();
    const char* reason = nullptr;
    if (!f0Image || !f0Image->dataLoaded)
        reason = "is not Loaded!";
    else if (!isSameFormat(f0Image))
        reason = "format Incompatible!";
    return reason ? QStringLiteral("External F0 image %1").arg(QLatin1String(reason)) : QString();
}
