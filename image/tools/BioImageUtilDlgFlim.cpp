#include "image/tools/BioImageUtilDlgFlim.h"

#include "ui/TextViewNS.h"

#include "image/core/BioImage.h"
#include "image/tools/BioImageUtilDlg.h"
#include "scripting/spreadsheet.h"
#include "scripting/igorText.h"
#include "analysis/FlimHist.h"
#include "analysis/FlimImage.h"
#include "image/tools/FlimFitPlot.h"
#include "image/core/ImageBase.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"
#include "ui/qvPasteboard.h"
#include "image/filters/correctionKernels.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"
#include "core/pref.h"
#include "core/saturatingCast.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QMenu>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

constexpr const char* kFlimOptionNib = "DialogFlimOption";
constexpr int64_t kFlimOptionOffsetField = 3, kFlimOptionRangeField = 4;

WindowNS* buildFlimOptionDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(280, 280), QSizeF(300, 120)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Lifetime fit options"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Fit starts after the peak (ns)")), 0, 0);
    grid->addWidget(tagged(new SlideTextEditNS, kFlimOptionOffsetField), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Fit ends after the peak (ns)")), 1, 0);
    grid->addWidget(tagged(new SlideTextEditNS, kFlimOptionRangeField), 1, 1);
    layout->addLayout(grid);
    addOkCancel(w, layout, owner);
    return w;
}

} // namespace

FlimImage* flimDataOf(BioImage* image)
{
    if (!image)
        return nullptr;
    auto* flim = dynamic_cast<FlimImage*>(image->flim.get());
    qvkernel::PhotonData photons;
    return flim && flim->photonData(&photons) ? flim : nullptr;
}

void flimDragFitRange(FlimImage& flim, int32_t s0, int32_t e0, double dx, double dy, double width)
{
    int32_t move = 0, shift = 0;
    if (width != 0 && std::isfinite(width)) {
        move = saturatingTrunc<int32_t>(dx * 4095.0 / width);
        shift = saturatingTrunc<int32_t>(dy * 4095.0 / width);
    }
    const int64_t centre = (int64_t(s0) + e0) / 2 + move;
    const int64_t half = (int64_t(e0) - (int64_t(s0) + shift)) / 2;
    const int32_t start = flim.setFitRangeMin(int32_t(std::clamp<int64_t>(centre - half, 0, 4094)));
    flim.setFitRangeMax(int32_t(std::clamp<int64_t>(centre + half, start, 4095)));
}

std::vector<uint32_t> flimDrawnBins(const FlimHist& h)
{
    const int64_t total = int64_t(std::min<uint64_t>(h.photonCount(), uint64_t(INT64_MAX)));
    int64_t m = 4096;
    const int64_t steps[] = {200, 400, 800, 1600, 3200, 6400, 12800, 25600, 51200};
    for (size_t i = 0; i < std::size(steps); ++i)
        if (total < steps[i]) {
            m = int64_t(8) << i;
            break;
        }
    if (int64_t(h.bins.size()) != kFlimBins || m == kFlimBins)
        return h.bins;
    std::vector<uint32_t> coarse(size_t(m), 0u);
    const int64_t per = kFlimBins / m;
    for (int64_t b = 0; b < kFlimBins; ++b)
        coarse[size_t(b / per)] += h.bins[size_t(b)];
    return coarse;
}

std::array<double, 3> flimRangeShade(bool rangeEdited, bool darkAppearance)
{
    const double f = darkAppearance ? 0.6 : 1.0;
    if (rangeEdited)
        return {65535 * f, 39168 * f, 65535 * f};
    return {47872 * f, 47872 * f, 47872 * f};
}

std::vector<QPointF> flimColumnExtremes(const std::vector<QPointF>& points)
{
    std::vector<QPointF> out;
    out.reserve(points.size());
    size_t i = 0;
    while (i < points.size()) {
        const double column = std::floor(points[i].x());
        size_t lo = i, hi = i, end = i + 1;
        for (; end < points.size() && std::floor(points[end].x()) == column; ++end) {
            if (points[end].y() < points[lo].y())
                lo = end;
            if (points[end].y() > points[hi].y())
                hi = end;
        }
        out.push_back(points[std::min(lo, hi)]);
        if (lo != hi)
            out.push_back(points[std::max(lo, hi)]);
        i = end;
    }
    return out;
}

QString flimLifetimeTable(const FlimHist& h, const QString& header)
{
    QString text = header;
    if (!h.fitValid)
        return text + QStringLiteral("-\n");
    if (h.amplitude2 != 0)
        return text + QString::asprintf("tau1\ttau2\ta2/a1\ta1\ta2\n%g\t%g\t%g%%\t%g\t%g\n", h.tau1, h.tau2,
                                        100 * h.amplitude2 / h.amplitude1, h.amplitude1, h.amplitude2);
    return text + QString::asprintf("%g\n", h.tau1);
}

namespace {
// A point or line scan: its stored points stand for themselves, one histogram each.
bool flimShowsPoints(BioImage* image)
{
    const auto* base = dynamic_cast<const ImageBase*>(image);
    return base && base->isSparse() && image->imageTotalPixelCount() >= 1;
}
} // namespace

std::vector<std::shared_ptr<FlimHist>> flimShownHistograms(BioImage* image)
{
    FlimImage* flim = flimDataOf(image);
    if (!flim)
        return {};
    std::vector<std::shared_ptr<FlimHist>>& list = image->flimHistograms;
    const bool roiShown = image->selectedRoiIndex() >= 0 && flimRoiHistogramPooler();
    if (!roiShown && flimShowsPoints(image)) {
        const size_t n = size_t(std::min<int64_t>(image->imageTotalPixelCount(), kFlimMaxPointHistograms));
        if (list.size() != n)
            image->clearFlimHistograms();
        list.resize(n);
        for (size_t i = 0; i < n; ++i)
            if (!list[i]) {
                // What could be pooled stays: a point without photons shows an empty histogram.
                list[i] = std::make_shared<FlimHist>();
                flim->pointHistogram(*image, int64_t(i), *list[i]);
            }
        return list;
    }
    if (list.size() == 1 && list[0])
        return list;
    image->clearFlimHistograms();
    auto pooled = std::make_shared<FlimHist>();
    if (roiShown) {
        if (flimRoiHistogramPooler()(*image, image->selectedRoiIndex(), *pooled) != 0)
            return {};
        pooled->fitLifetime(flim->fitLow(), flim->fitHigh(), flim->binWidthNs());
    } else if (flim->frameHistogram(*image, *pooled) != 0) {
        return {};
    }
    list.push_back(pooled);
    return list;
}

std::shared_ptr<FlimHist> flimShownHistogram(BioImage* image)
{
    const std::vector<std::shared_ptr<FlimHist>> shown = flimShownHistograms(image);
    return shown.empty() ? nullptr : shown.front();
}

std::function<statusT(BioImage&, int32_t, FlimHist&)>& flimRoiHistogramPooler()
{
    static std::function<statusT(BioImage&, int32_t, FlimHist&)> pooler;
    return pooler;
}

std::function<std::optional<RGBColor>(BioImage&, int64_t)>& flimIndexColour()
{
    static std::function<std::optional<RGBColor>(BioImage&, int64_t)> colour;
    return colour;
}

bool flimBoxHistograms(BioImage* image, FlimHist* underMouse, std::vector<FlimBoxCurve>& shown,
                       std::array<QString, 3>& texts)
{
    texts = {};
    shown.clear();
    FlimImage* flim = flimDataOf(image);
    if (!flim)
        return false;
    if (underMouse) {
        FlimBoxCurve c;
        c.hist.bins = underMouse->bins;
        c.hist.fitLifetime(flim->fitLow(), flim->fitHigh(), flim->binWidthNs());
        shown.push_back(std::move(c));
    } else {
        const std::vector<std::shared_ptr<FlimHist>> own = flimShownHistograms(image);
        const int32_t roi = flimRoiHistogramPooler() ? image->selectedRoiIndex() : -1;
        const bool points = roi < 0 && flimShowsPoints(image);
        for (size_t i = 0; i < own.size(); ++i) {
            if (!own[i])
                continue;
            FlimBoxCurve c;
            c.hist = *own[i];
            // Each point in its display colour; a ROI in its colour, dark red without one.
            if (points || roi >= 0) {
                const std::optional<RGBColor> colour =
                    flimIndexColour() ? flimIndexColour()(*image, points ? int64_t(i) : roi) : std::nullopt;
                if (colour)
                    c.colour = *colour;
                else if (roi >= 0)
                    c.colour = RGBColor{61440, 0, 0};
            }
            shown.push_back(std::move(c));
        }
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        texts[0] += flimLifetimeText(shown[i].hist);
        if (i > 0)
            texts[1] += QLatin1Char(',');
        texts[1] += flimPhotonCountText(shown[i].hist);
        texts[2] += flimPeakCountText(shown[i].hist);
    }
    return true;
}

bool flimBoxHistogram(BioImage* image, FlimHist* underMouse, FlimHist& shown, std::array<QString, 3>& texts)
{
    std::vector<FlimBoxCurve> curves;
    const bool ok = flimBoxHistograms(image, underMouse, curves, texts);
    if (curves.empty())
        shown.clear();
    else
        shown = curves.front().hist;
    return ok;
}

statusT flimOptionDialogWith(const std::function<int64_t(dialogT&)>& pass)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        nibNS::registerNib(QString::fromLatin1(kFlimOptionNib), buildFlimOptionDialog);
    }
    // Read through the fit's own accessors, which write the defaults of missing keys.
    const double keptOffset = flimOptionOffsetFromPeakNs();
    const double keptRange = flimOptionFitRangeFromPeakNs();
    Pref offsetPref(QStringLiteral("FlimOptionOffsetFromPeakNs"));
    Pref rangePref(QStringLiteral("FlimOptionFitRangeFromPeakNs"));
    dialogT dlg(kFlimOptionNib);
    if (!dlg.isOpen())
        return 256;
    dlg.setString(kFlimOptionOffsetField, QString::number(keptOffset, 'g', 7));
    dlg.setString(kFlimOptionRangeField, QString::number(keptRange, 'g', 7));
    for (;;) {
        const int64_t hit = pass(dlg);
        if (hit == 1) {
            if (WindowNS* win = dlg.window())
                win->makeFirstResponder(win);
            offsetPref.setValue(QVariant(dlg.getDouble(kFlimOptionOffsetField)));
            rangePref.setValue(QVariant(dlg.getDouble(kFlimOptionRangeField)));
            return 0;
        }
        if (hit == 2 || hit < 0) {
            // Whatever was stored meanwhile goes back to the values before the dialog.
            offsetPref.setValue(QVariant(keptOffset));
            rangePref.setValue(QVariant(keptRange));
            return 257;
        }
    }
}

statusT flimTauToExcel(BioImageUtilDlg& panel, QString* path)
{
    if (path)
        path->clear();
    const QString table = panel.flimTauCopy();
    if (table.isEmpty())
        return 0;
    SpreadsheetWorkbook book;
    book.pasteText(book.newSheet(QStringLiteral("Lifetimes")), 1, 1, table);
    return excelSaveAndOpen(book, QStringLiteral("Lifetimes"), path);
}

std::unique_ptr<FlimHist> flimHistUnderMouse(BioImage* image, double x, double y, int64_t averaged)
{
    FlimImage* flim = flimDataOf(image);
    if (!flim || !std::isfinite(x) || !std::isfinite(y) || image->selectedRoiIndex() >= 0)
        return nullptr;
    const int64_t px = saturatingTrunc<int64_t>(std::floor(x)), py = saturatingTrunc<int64_t>(std::floor(y));
    // The sub-region under the pixel and the stored index of the pixel within the frame: the
    // sub-regions' pixels follow one another.
    int64_t before = 0, index = -1;
    rectT<int> region;
    for (int64_t k = 0; k < image->subregionCount(); ++k) {
        const rectT<int> r = image->subregionRect(k);
        const int64_t w = std::abs(int64_t(r.s.x)), h = std::abs(int64_t(r.s.y));
        if (px >= r.o.x && px < r.o.x + w && py >= r.o.y && py < r.o.y + h) {
            index = before + (py - r.o.y) * w + (px - r.o.x);
            region = r;
            break;
        }
        before += w * h;
    }
    const auto* first = static_cast<const uint8_t*>(image->rawDataPtr(0, 0, 0));
    const int64_t bytes = image->pixelType == BioImage::kPixelFloat ? 4
                          : (image->pixelType == BioImage::kPixelU8 || image->pixelType == BioImage::kPixelS8) ? 1
                                                                                                                 : 2;
    if (index < 0 || !first)
        return nullptr;
    auto hist = std::make_unique<FlimHist>();
    const int64_t z = image->currentZSlice();
    for (int64_t k = std::max<int64_t>(1, averaged); k >= 1; --k) {
        const auto* plane = static_cast<const uint8_t*>(image->rawDataPtr(image->currentFrame + k - 1, image->shownChannel(), z));
        if (!plane)
            continue;
        if (flim->histogramOfPixelBlock(*image, (plane - first) / bytes + index, *hist, flimFrameBlockLength(),
                                        px - region.o.x, py - region.o.y, std::abs(int64_t(region.s.x)),
                                        std::abs(int64_t(region.s.y))) != 0)
            return nullptr;
    }
    hist->fitLifetime(flim->fitLow(), flim->fitHigh(), flim->binWidthNs());
    return hist;
}

std::function<statusT(const QImage&, BioImage*)>& flimLayoutAdder()
{
    static std::function<statusT(const QImage&, BioImage*)> adder;
    return adder;
}

statusT flimToLayout(BioImageUtilDlg& panel)
{
    BioImage* image = panel.currentImage();
    if (!flimDataOf(image))
        return 0;
    BioImageUtilDlgFlimView* view = panel.flimView();
    if (!view || !flimLayoutAdder())
        return kErrGeneral;
    return flimLayoutAdder()(view->grab().toImage(), image);
}

std::function<statusT(const FlimHist&, BioImage*)>& flimIgorSender()
{
    static std::function<statusT(const FlimHist&, BioImage*)> sender;
    return sender;
}

statusT flimToIgor(BioImageUtilDlg& panel)
{
    BioImage* image = panel.currentImage();
    if (!flimDataOf(image))
        return 0;
    // The histograms just shown go with the fits they were shown with: no second fit. A failed
    // send does not stop the next point's; the first failure is answered.
    const std::vector<std::shared_ptr<FlimHist>> shown = flimShownHistograms(image);
    if (shown.empty())
        return 0;
    if (!flimIgorSender())
        return kErrGeneral;
    // All histograms of one send go into one Igor Text file, named after the image.
    IgorHandOverScope handOver(image->dataIDString().trimmed() + QStringLiteral(" lifetime histograms"));
    statusT first = 0;
    for (const std::shared_ptr<FlimHist>& h : shown)
        if (h)
            if (const statusT st = flimIgorSender()(*h, image); st != 0 && first == 0)
                first = st;
    return handOver.end(first);
}

void fillFlimActionsMenu(QMenu& menu, BioImageUtilDlg& panel)
{
    BioImageUtilDlg* p = &panel;
    menu.addAction(QStringLiteral("Copy"), [p] { p->flimCopy(); });
    menu.addAction(QStringLiteral("Copy Lifetimes"), [p] { p->flimTauCopy(); });
    menu.addAction(QStringLiteral("Lifetimes to Excel"), [p] { alertErrorCode(flimTauToExcel(*p)); });
    menu.addAction(QStringLiteral("Send to Igor Pro"), [p] { alertErrorCode(flimToIgor(*p)); });
    menu.addAction(QStringLiteral("Copy to Layout"), [p] { flimToLayout(*p); });
}

// ---- the external plot ----

void flimFillExternalGraph(graph::Graph& g, const FlimHist& h, double binWidthNs, BioImage* owner,
                           const std::function<void(int32_t)>& methodChosen)
{
    FlimBoxCurve one;
    one.hist = h;
    flimFillExternalGraph(g, std::vector<FlimBoxCurve>{one}, binWidthNs, owner, methodChosen);
}

void flimFillExternalGraph(graph::Graph& g, const std::vector<FlimBoxCurve>& shown, double binWidthNs,
                           BioImage* owner, const std::function<void(int32_t)>& methodChosen)
{
    // The fit type the user left on the first plot: an offset-free choice survives the redraw.
    static int32_t lastFitType = 0;
    static bool xRangeSet = false;
    if (g.plots.count() > 0)
        lastFitType = g.plots.elementAt(0)->fitType;
    while (g.plots.count() > 0)
        g.plots.deleteAt(g.plots.count() - 1);
    while (g.yAxes.count() > 0)
        g.yAxes.deleteAt(g.yAxes.count() - 1);
    while (g.xAxes.count() < 1)
        if (!g.addAxisX())
            return;
    graph::Axis* x = g.firstXAxis();
    x->indexOrigin = 0;
    x->indexCount = 1;
    x->valueOrigin = 0;
    x->valueSpan = binWidthNs;
    x->label.text = QStringLiteral("ns:");
    x->unit.text = QStringLiteral("ns");
    // A graph made since (the panel closed and shown again brings a new one) has an x axis
    // with no range yet: it gets the whole time range too, else every fit shrinks to nothing.
    // A range the user zoomed to is never empty, so it survives the redraw.
    if (!xRangeSet || x->length == 0) {
        xRangeSet = true;
        x->setRange(0, double(kFlimBins) * binWidthNs);
    }
    const bool offsetFree = lastFitType == 3 || lastFitType == 4;
    const int32_t method = flimFitMethod();
    for (const FlimBoxCurve& c : shown) {
        const FlimHist& h = c.hist;
        // Each histogram on a y axis of its own, spanning its own largest bin (as the box
        // scales each one), so a point with few photons is not flattened by a bright one.
        graph::Axis* y = g.addAxisY();
        if (!y)
            return;
        y->unit.text = QStringLiteral("photon");
        auto* plot = new FitPlot(&g, y, x, owner);
        plot->methodChosen = methodChosen;
        if (!g.appendPlot(plot))
            return;
        plot->style = h.bins.size() <= 200 ? 2 : 1;
        if (c.colour)
            plot->colors = {graph::Color::rgb16(c.colour->red, c.colour->green, c.colour->blue)};
        std::vector<double> counts(h.bins.begin(), h.bins.end());
        if (!counts.empty())
            plot->addData(arrayT<double>(counts.data(), int64_t(counts.size())), nullptr, false);
        plot->fitType = (method >= 1 && method <= 3) ? (offsetFree ? 3 : 1) : method == 4 ? (offsetFree ? 4 : 2) : 0;
        y->setRange(0, h.bins.empty() ? 0.0 : double(*std::max_element(h.bins.begin(), h.bins.end())));
        plot->setFitRange(x->indexValue(h.fitFirstBin), x->indexValue(h.fitLastBin));
        plot->fit();
    }
}

QString flimTimeId(uint32_t recordTimeSec, uint16_t recordTimeFraction)
{
    const time_t t = time_t(recordTimeSec);
    std::tm lt{};
    localtime_r(&t, &lt);
    const int month = lt.tm_mon + 1;
    const char m = month <= 9 ? char('0' + month) : char('A' + month - 10);
    const char d = lt.tm_mday <= 9 ? char('0' + lt.tm_mday) : char('A' + lt.tm_mday - 10);
    // One digit for the tenths: 0.95 s and more stays 9 rather than printing "10".
    const double tenths = std::min(9.0, std::round(double(recordTimeFraction) / 65535.0 * 10.0));
    return QString::asprintf("%01d%c%c%02d%02d%02d%01.0f", (lt.tm_year + 1900) % 10, m, d, lt.tm_hour, lt.tm_min,
                             lt.tm_sec, tenths);
}

QString flimLifetimeTableHeader(BioImage* image, int32_t roi)
{
    if (!image)
        return QString();
    fileT file(image->file);
    QString header = file.fileName() + QLatin1Char('\t') + image->dataIDString() + QLatin1Char('\t') +
                     flimTimeId(image->recordTimeSec, image->recordTimeFraction);
    if (roi >= 0)
        header += QString::asprintf("\tRoi(%d)", int(roi) + 1);
    return header + QLatin1Char('\n');
}

PasteboardItemNS flimImageRecordItem(BioImage* image)
{
    if (!image || !image->isReadFromFile())
        return {};
    const int64_t position = image->packetPosition();
    if (position < 0)
        return {};
    fileT file(image->file);
    return pasteboardItemForPacket(file, position, image->dataID);
}

// ---- the view ----

BioImageUtilDlgFlimView::BioImageUtilDlgFlimView(BioImageUtilDlg& panel) : panel_(panel)
{
    setObjectName(QStringLiteral("flimView"));
    setMinimumSize(200, 90);
    // Moves without a button show the time under the mouse (text 310).
    setMouseTracking(true);
}

BioImageUtilDlgFlimView::~BioImageUtilDlgFlimView()
{
    if (externalView_)
        externalView_->setDelegate(nullptr);
    if (externalWindow_)
        externalWindow_->deleteLater();
}

GraphViewNS* BioImageUtilDlgFlimView::externalFlimView()
{
    if (!externalView_) {
        auto* w = new WindowNS(QRectF(QPointF(320, 120), QSizeF(420, 300)), WindowNS::Titled);
        w->setShowsMenuBar(false);
        w->setTitle(QStringLiteral("Lifetime"));
        auto* graphView = new GraphViewNS;
        graphView->setDelegate(this);
        w->setContentView(graphView);
        externalWindow_ = w;
        externalView_ = graphView;
    }
    return externalView_;
}

void BioImageUtilDlgFlimView::setExternalShown(bool shown)
{
    if (!shown) {
        if (externalWindow_ && externalWindow_->isVisible())
            externalWindow_->orderOut();
        return;
    }
    if (externalFlimView() && externalWindow_ && !externalWindow_->isVisible())
        externalWindow_->orderFront();
}

bool BioImageUtilDlgFlimView::externalShown() const { return externalWindow_ && externalWindow_->isVisible(); }

PasteboardWritersNS BioImageUtilDlgFlimView::graphViewExtraPasteboardItems(GraphViewNS*)
{
    PasteboardWritersNS writers;
    const PasteboardItemNS item = flimImageRecordItem(panel_.currentImage());
    if (!item.isEmpty())
        writers.append(PasteboardWriterNS::item(item));
    return writers;
}

void BioImageUtilDlgFlimView::setFlimHistDuringMouseMoved(std::unique_ptr<FlimHist> hist)
{
    mouseHist_ = std::move(hist);
    update();
}

void BioImageUtilDlgFlimView::paintEvent(QPaintEvent*)
{
    BioImage* image = panel_.currentImage();
    FlimImage* flim = flimDataOf(image);
    if (!flim)
        return;
    // Drawn afresh: the histograms shown last are pooled again.
    image->clearFlimHistograms();
    std::vector<FlimBoxCurve> shown;
    std::array<QString, 3> texts;
    flimBoxHistograms(image, mouseHist_.get(), shown, texts);
    panel_.setControlText(302, texts[0]);
    panel_.setControlText(303, texts[1]);
    panel_.setControlText(309, texts[2]);
    // The external plot shows the image's histograms (not the one under the mouse).
    if (GraphViewNS* external = externalView_.data(); !mouseHist_ && external && external->graph()) {
        BioImageUtilDlg* panel = &panel_;
        flimFillExternalGraph(*external->graph(), shown, flim->binWidthNs(), image, [panel](int32_t method) {
            // The side panel's method pop-up takes the choice and acts on it as a click would.
            if (auto* menu = qobject_cast<QComboBox*>(panel->viewWithTag(305))) {
                const QSignalBlocker quiet(menu);
                menu->setCurrentIndex(menu->findData(QVariant::fromValue(int64_t(method))));
            }
            panel->action(305);
        });
        // The graph names the photons of each histogram it shows ("1,234 photons,567 photons").
        external->setInfotext(texts[1]);
        external->setNeedsDisplay(true);
    }

    QPainter p(this);
    // The frame's bottom line is the last pixel row: the bars stand on it.
    const double left = 0, right = width(), bottom = height() - 1, h = bottom;
    const double x0 = left + 2, w = right - x0;
    auto xOf = [&](double bin) { return bin * w / 4095.0 + x0; };
    // Outside the fit range, shaded: pink while the range waits for a fit, else grey; darker in a
    // dark appearance.
    const std::array<double, 3> s16 = flimRangeShade(flim->fitNeeded(), TextViewNS::isDarkPalette(palette()));
    const QColor shade = QColor::fromRgbF(float(s16[0] / 65535), float(s16[1] / 65535), float(s16[2] / 65535));
    p.fillRect(QRectF(left, 0, xOf(flim->fitLow() - 1) - left, height()), shade);
    p.fillRect(QRectF(xOf(flim->fitHigh() + 1), 0, right - xOf(flim->fitHigh() + 1), height()), shade);

    // Every histogram over the same bands, each scaled to its own largest bin.
    for (const FlimBoxCurve& c : shown) {
        const FlimHist& hist = c.hist;
        const std::vector<uint32_t> drawn = flimDrawnBins(hist);
        const double m = double(drawn.size());
        const double largest = drawn.empty() ? 0 : double(*std::max_element(drawn.begin(), drawn.end()));
        const QColor bar = c.colour ? QColor::fromRgb(c.colour->red >> 8, c.colour->green >> 8, c.colour->blue >> 8)
                                    : palette().color(QPalette::WindowText);
        const double column = m > 1 ? w / (m - 1) : 0;
        for (size_t i = 0; i < drawn.size(); ++i) {
            const double x = double(i) * column + x0;
            const double y = largest > 0 ? bottom - double(drawn[i]) * h / largest : bottom;
            if (column >= 1)
                p.fillRect(QRectF(x, y, column, bottom - y), bar);
            else
                p.fillRect(QRectF(x - 0.5, y - 0.5, 1, 1), bar);
        }
        if (!hist.fitValid || largest <= 0)
            continue;
        // The fitted decay over the fitted bins and beyond, in the drawn bins' scale, kept to the
        // lowest and highest point of each pixel column.
        const double scale = double(kFlimBins / int64_t(drawn.size()));
        std::vector<QPointF> points;
        points.reserve(size_t(kFlimBins));
        for (int32_t b = hist.fitFirstBin; b < kFlimBins; ++b) {
            const double t = double(b - hist.peakBin) * hist.binWidthNs;
            double v = hist.offset + hist.amplitude1 * std::exp(-t / hist.tau1);
            if (hist.amplitude2 != 0)
                v += hist.amplitude2 * std::exp(-t / hist.tau2);
            points.emplace_back(xOf(b), bottom - v * scale * h / largest);
        }
        const std::vector<QPointF> kept = flimColumnExtremes(points);
        QPainterPath curve;
        for (size_t i = 0; i < kept.size(); ++i) {
            if (i == 0)
                curve.moveTo(kept[i]);
            else
                curve.lineTo(kept[i]);
        }
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::red, 1));
        p.drawPath(curve);
        p.restore();
    }
    // The frame: a grey base line with a short tick up at each end.
    p.setPen(QPen(Qt::gray, 1));
    const QPointF frame[] = {{left + 1, bottom - 3}, {left + 1, bottom}, {right - 1, bottom}, {right - 1, bottom - 3}};
    p.drawPolyline(frame, 4);
}

void BioImageUtilDlgFlimView::mousePressEvent(QMouseEvent* event)
{
    FlimImage* flim = flimDataOf(panel_.currentImage());
    if (!flim)
        return;
    dragging_ = true;
    pressAt_ = event->position();
    pressStart_ = flim->fitLow();
    pressEnd_ = flim->fitHigh();
}

QString flimTimeUnderMouse(double binWidthNs, double x, double width)
{
    return QString::asprintf("%.2fns", width != 0 ? binWidthNs * (x * kFlimBins / width) : 0.0);
}

void BioImageUtilDlgFlimView::mouseMoveEvent(QMouseEvent* event)
{
    FlimImage* flim = flimDataOf(panel_.currentImage());
    if (!flim)
        return;
    panel_.setControlText(310, flimTimeUnderMouse(flim->binWidthNs(), event->position().x(), double(width())));
    if (!dragging_)
        return;
    const QPointF d = event->position() - pressAt_;
    flimDragFitRange(*flim, pressStart_, pressEnd_, d.x(), d.y(), double(width()));
    panel_.setInt(306, flim->fitLow());
    panel_.setInt(307, flim->fitHigh());
    panel_.setControlEnabled(308, flim->fitNeeded());
    update();
}

void BioImageUtilDlgFlimView::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void BioImageUtilDlgFlimView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!flimDataOf(panel_.currentImage()))
        return;
    QMenu menu;
    fillFlimActionsMenu(menu, panel_);
    menu.exec(event->globalPos());
}

void flimBoxMouseMoved(BioImageUtilDlg& panel, QPointF globalPos, bool insideBox)
{
    FlimImage* flim = flimDataOf(panel.currentImage());
    if (!flim)
        return;
    BioImageUtilDlgFlimView* view = panel.flimView();
    if (!insideBox || !view) {
        panel.setControlText(310, QString());
        return;
    }
    const QPointF at = view->mapFromGlobal(globalPos);
    panel.setControlText(310, flimTimeUnderMouse(flim->binWidthNs(), at.x(), double(view->width())));
}

namespace {

// Hears the moves over the lifetime box and every control in it, and the mouse leaving the box.
class FlimBoxMouseWatcher : public QObject {
public:
    FlimBoxMouseWatcher(BioImageUtilDlg& panel, QWidget* box) : QObject(box), panel_(panel), box_(box) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove)
            flimBoxMouseMoved(panel_, static_cast<QMouseEvent*>(event)->globalPosition(), true);
        else if (event->type() == QEvent::Leave && watched == box_)
            flimBoxMouseMoved(panel_, QPointF(), false);
        return QObject::eventFilter(watched, event);
    }

private:
    BioImageUtilDlg& panel_;
    QWidget* box_;
};

} // namespace

void trackFlimBoxMouse(BioImageUtilDlg& panel, QWidget* box)
{
    if (!box)
        return;
    auto* watcher = new FlimBoxMouseWatcher(panel, box);
    box->setMouseTracking(true);
    box->installEventFilter(watcher);
    for (QWidget* w : box->findChildren<QWidget*>()) {
        w->setMouseTracking(true);
        w->installEventFilter(watcher);
    }
}
