#include "fcs/view/CorrelationWindow.h"
#include "platform/gui/FontNS.h"

#include "fcs/correlationFitText.h"
#include "events/view/SpikeTimingDialog.h"

#include "platform/gui/GraphicsContextNS.h"
#include "platform/gui/PasteboardNS.h"
#include "scripting/igorText.h"
#include "scripting/spreadsheet.h"
#include "ui/QVControl.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/WindowNS.h"
#include "platform/gui/GeometryNS.h"
#include "platform/gui/WindowPlacementNS.h"
#include "ui/wincNS.h"
#include "ui/windowList.h"
#include "ui/formBuilding.h"
#include "ui/CursorNS.h"
#include "ui/idleTimer.h"
#include "ui/menuT.h"
#include "ui/qvPasteboard.h"
#include "platform/gui/ViewNS.h"
#include "platform/dispatch/qvDispatch.h"

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv {

using namespace corr;

namespace {

constexpr const char* kNibName = "qv_correlationNS";

ExtractedCorrelationWindow::SavePanel& savePanelHook()
{
    static ExtractedCorrelationWindow::SavePanel panel;
    return panel;
}

std::vector<ExtractedCorrelationWindow*>& windowRegistry()
{
    static std::vector<ExtractedCorrelationWindow*> list;
    return list;
}

// The fit panel is taller than the room a window hung below its data window has on a laptop's
// screen: its page scrolls up and down, as wide as the panel (nothing cut at the sides), and
// shows at least a few of its rows.
class PanelScroll : public QScrollArea {
public:
    explicit PanelScroll(QWidget* page)
    {
        setWidget(page);
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    static constexpr int kLeastHeight = 120;
    QSize minimumSizeHint() const override
    {
        const QWidget* page = widget();
        const int wide = page ? page->minimumSizeHint().width() : 0;
        return QSize(wide + verticalScrollBar()->sizeHint().width(), kLeastHeight);
    }
    QSize sizeHint() const override
    {
        const QWidget* page = widget();
        const QSize h = page ? page->sizeHint() : QSize();
        return QSize(minimumSizeHint().width(), std::max(kLeastHeight, h.height()));
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // A box added to the page later (the scanning box of a record's window) widens it.
        if (o == widget() && e->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(o, e);
    }
};

WindowNS* buildCorrelationWindow(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(140, 140, 760, 860));
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* split = tagged(new QSplitter(Qt::Vertical), ExtractedCorrelationWindow::kTagSplit);
    auto* plot = tagged(new CorrelationPlotView, ExtractedCorrelationWindow::kTagPlot);
    plot->setMinimumSize(300, 100);
    auto* tree = tagged(new MyOutlineView, ExtractedCorrelationWindow::kTagBrowser);
    split->addWidget(plot);
    split->addWidget(tree);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);
    layout->addWidget(tagged(new CorrelationBrowserTab, ExtractedCorrelationWindow::kTagBrowserTab));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QObject::tr("G scale")));
    auto* scale = taggedAction(new SlideTextEditNS, ExtractedCorrelationWindow::kTagYScale, owner);
    scale->setFixedWidth(80);
    row->addWidget(scale);
    row->addStretch(1);
    row->addWidget(taggedAction(new QCheckBox(QObject::tr("attached to its data window")),
                                ExtractedCorrelationWindow::kTagAttach, owner));
    layout->addLayout(row);
    // The mode tabs: off (the window shrinks to their strip), the fit panel, spike timing.
    auto* tabs = tagged(new QTabWidget, ExtractedCorrelationWindow::kTagMode);
    tabs->addTab(tagged(new QWidget, ExtractedCorrelationWindow::kTagPageOff), QObject::tr("off"));
    auto* page = tagged(new QWidget, ExtractedCorrelationWindow::kTagPageCorrelation);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(ExtractedCorrelationWindow::buildPanel(owner));
    tabs->addTab(new PanelScroll(page), QObject::tr("correlation"));
    auto* spike = tagged(new QWidget, ExtractedCorrelationWindow::kTagPageSpike);
    auto* spikeLayout = new QVBoxLayout(spike);
    spikeLayout->setContentsMargins(0, 0, 0, 0);
    spikeLayout->addWidget(tagged(new QScrollArea, ExtractedCorrelationWindow::kTagSpikeBrowser));
    tabs->addTab(spike, QObject::tr("spike timing"));
    tabs->setCurrentIndex(ExtractedCorrelationWindow::kModeCorrelate - 1);
    layout->addWidget(tabs);
    w->setContentView(content);
    return w;
}

// The point of a correlation that a row names, when in range.
Point* pointOf(Correlation& c, int64_t index)
{
    auto& pts = c.pointList();
    if (index < 0 || index >= int64_t(pts.size()))
        return nullptr;
    return pts[size_t(index)].get();
}

bool severalCurves(Correlation& c)
{
    uint8_t flag = 0;
    c.doCommand(kCmdHasSeveralCurves, &flag);
    return flag != 0;
}

bool severalCurves(CorrelationMean& m)
{
    uint8_t flag = 0;
    m.doCommand(kCmdHasSeveralCurves, &flag, nullptr);
    return flag != 0;
}

bool severalCurves(CorrelationMulti& g)
{
    uint8_t flag = 0;
    g.doCommand(kCmdHasSeveralCurves, &flag, nullptr);
    return flag != 0;
}

Correlation* meanFirstCorrelation(CorrelationMean& m)
{
    if (m.items.size() == 1)
        return m.items.front().get();
    return severalCurves(m.mean) ? nullptr : &m.mean;
}

Correlation* multiFirstCorrelation(CorrelationMulti& g)
{
    if (g.items.size() == 1)
        return meanFirstCorrelation(*g.items.front());
    if (!g.enabled)
        return nullptr;
    return severalCurves(g.mean) ? nullptr : &g.mean;
}

FcsUnit* unitOfRow(const ResolvedRow& r)
{
    if (!r.target)
        return nullptr;
    if (r.pairIndex < 0) {
        Point* p = pointOf(*r.target, r.pointIndex);
        if (!p)
            return nullptr;
        if (r.unitIndex == -1)
            return &p->cross;
        if (r.unitIndex >= 0 && r.unitIndex < int64_t(p->units.size()))
            return p->units[size_t(r.unitIndex)].get();
        return nullptr;
    }
    auto& cross = r.target->unitList();
    return r.pairIndex < int64_t(cross.size()) ? cross[size_t(r.pairIndex)].get() : nullptr;
}

QColor colorOf(const RGBColor& c) { return QColor::fromRgbF(c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0); }

} // namespace

// ---- browser ---------------------------------------------------------------------------------

uint64_t CorrelationBrowserT::addRow(const BrowserIDcore& id, uint64_t parent)
{
    browserIDs.push_back(id);
    const uint64_t item = browserIDs.size();
    root->add(&item, 1, parent);
    return item;
}

void CorrelationBrowserT::addCorrelationRows(Correlation& c, BrowserIDcore base, uint64_t parent)
{
    auto& pts = c.pointList();
    const bool fccs = !pts.empty() && pts.front()->hasFccsData();
    const int64_t nUnits = pts.empty() ? 0 : int64_t(pts.front()->units.size());
    base.pairIndex = -1;
    for (int64_t p = 0; p < int64_t(pts.size()); ++p) {
        BrowserIDcore id = base;
        id.pointIndex = p;
        if (fccs) {
            id.unitIndex = -1;
            addRow(id, parent);
        }
        for (int64_t k = 0; k < nUnits; ++k) {
            id.unitIndex = k;
            addRow(id, parent);
        }
    }
    auto& cross = c.unitList();
    if (!cross.empty() && pts.size() >= 2) {
        int64_t pair = 0;
        for (size_t a = 0; a < pts.size(); ++a)
            for (size_t b = a + 1; b < pts.size(); ++b)
                for (int64_t s = 0; s < std::max<int64_t>(nUnits, 1); ++s)
                    for (int j = 0; j < 2; ++j) {
                        // The pair rows belong where the point rows do: under a group, to the
                        // member correlation they are listed with, not to the window's own.
                        BrowserIDcore id = base;
                        id.pointIndex = 0;
                        id.unitIndex = 0;
                        id.pairIndex = pair++;
                        addRow(id, parent);
                    }
    }
}

void CorrelationBrowserT::reloadRows()
{
    if (!owner || !root)
        return;
    // The selection comes back when the own curves' rows are as many as before (item IDs are
    // positions, so they then name the same curves as long as the rows keep their order).
    const listT<unsigned long> selected = selectedItemIDs(0, true);
    const auto ownRows = [this] {
        int64_t n = 0;
        for (ListViewItem* item : root->children())
            if (item->itemID() >= 1 && item->itemID() <= browserIDs.size() &&
                browserIDs[item->itemID() - 1].groupIndex == -1)
                ++n;
        return n;
    };
    const int64_t ownBefore = ownRows();
    model()->removeAllChildren(root);
    browserIDs.clear();
    ExtractedCorrelation& doc = *owner->doc;
    BrowserIDcore own;
    own.groupIndex = -1;
    own.meanIndex = 0;
    own.corrIndex = 0;
    addCorrelationRows(doc, own, 0);
    const int64_t ownAfter = ownRows();
    for (size_t i = 0; i < doc.multiList.size(); ++i) {
        BrowserIDcore g;
        g.groupIndex = int64_t(i);
        g.meanIndex = -1;
        g.corrIndex = 0;
        g.pointIndex = 0;
        g.unitIndex = 0;
        addRow(g, 0);
    }
    reload();
    if (ownBefore == ownAfter && selected.count() > 0)
        selectItems(selected, 1);
    const bool naiveShown = model()->columnOfProperty(kColumnNaiveCountRate) >= 0;
    if (doc.isBleachCorrectionOn() && !naiveShown)
        addColumn(kColumnNaiveCountRate, "c/s(naive)", 65, 70, 65, 0, 0, 3, 9);
    else if (!doc.isBleachCorrectionOn() && naiveShown)
        removeColumn(kColumnNaiveCountRate);
    if (QTreeView* v = outlineView())
        for (size_t i = 0; i < doc.multiList.size(); ++i)
            if (doc.multiList[i]->expanded)
                for (ListViewItem* item : root->children())
                    if (item->itemID() <= browserIDs.size() && browserIDs[item->itemID() - 1].groupIndex == int64_t(i) &&
                        browserIDs[item->itemID() - 1].meanIndex == -1)
                        v->expand(model()->indexForItem(item));
}

void CorrelationBrowserT::containerOpened(uint64_t itemID)
{
    if (!owner || itemID == 0 || itemID > browserIDs.size())
        return;
    const BrowserIDcore row = browserIDs[itemID - 1];
    if (row.groupIndex < 0 || row.groupIndex >= int64_t(owner->doc->multiList.size()))
        return;
    // A row opened already (a mean opened with its group) keeps the children it has.
    if (ListViewItem* item = root ? root->find(itemID) : nullptr; item && !item->children().isEmpty())
        return;
    CorrelationMulti& group = *owner->doc->multiList[size_t(row.groupIndex)];
    if (row.meanIndex == -1) {
        group.expanded = 1;
        if (group.items.size() >= 2 && severalCurves(group)) {
            BrowserIDcore base = row;
            base.corrIndex = -1;
            base.useOwnMean = true;
            addCorrelationRows(group.mean, base, itemID);
        }
        for (size_t m = 0; m < group.items.size(); ++m) {
            BrowserIDcore id;
            id.groupIndex = row.groupIndex;
            id.meanIndex = int64_t(m);
            id.corrIndex = -1;
            Correlation* stands = meanFirstCorrelation(*group.items[m]);
            id.unitIndex = stands && !stands->pointList().empty() && stands->pointList().front()->hasFccsData() ? -1 : 0;
            const uint64_t meanRow = addRow(id, itemID);
            // A mean left open opens with its group (after a rebuild, or the group closed and
            // opened again).
            if (group.items[m]->expanded)
                openRow(meanRow);
        }
        return;
    }
    if (row.corrIndex != -1 || row.meanIndex >= int64_t(group.items.size()))
        return;
    CorrelationMean& mean = *group.items[size_t(row.meanIndex)];
    mean.expanded = 1;
    if (mean.items.size() >= 2 && severalCurves(mean.mean)) {
        BrowserIDcore base = row;
        base.corrIndex = -1;
        base.useOwnMean = true;
        addCorrelationRows(mean.mean, base, itemID);
    }
    for (size_t i = 0; i < mean.items.size(); ++i) {
        BrowserIDcore base = row;
        base.corrIndex = int64_t(i);
        base.useOwnMean = false;
        addCorrelationRows(*mean.items[i], base, itemID);
    }
}

void CorrelationBrowserT::openRow(uint64_t itemID)
{
    // Through the view when there is one: it shows the row open, and its expansion adds the
    // children (containerOpened).
    ListViewItem* item = root ? root->find(itemID) : nullptr;
    if (!item)
        return;
    if (QTreeView* v = outlineView()) {
        const QModelIndex index = model()->indexForItem(item);
        if (index.isValid()) {
            v->expand(index);
            return;
        }
    }
    if (item->children().isEmpty())
        containerOpened(itemID);
}

void CorrelationBrowserT::containerClosed(uint64_t itemID)
{
    if (!owner || itemID == 0 || itemID > browserIDs.size())
        return;
    const BrowserIDcore& row = browserIDs[itemID - 1];
    auto& groups = owner->doc->multiList;
    if (row.groupIndex < 0 || row.groupIndex >= int64_t(groups.size()))
        return;
    CorrelationMulti& group = *groups[size_t(row.groupIndex)];
    if (row.meanIndex == -1)
        group.expanded = 0;
    else if (row.meanIndex < int64_t(group.items.size()))
        group.items[size_t(row.meanIndex)]->expanded = 0;
}

std::vector<uint64_t> CorrelationBrowserT::chosenRows()
{
    std::vector<uint64_t> rows;
    if (!root)
        return rows;
    const listT<unsigned long> selected = selectedItemIDs(0, true);
    for (int64_t i = selected.count(); i-- > 0;) {
        const uint64_t id = *selected.elementAt(i);
        // A row whose parent is selected too is covered by its parent.
        ListViewItem* item = root->find(id);
        if (item && item->parent() && item->parent() != root &&
            std::find(rows.begin(), rows.end(), item->parent()->itemID()) != rows.end())
            continue;
        rows.push_back(id);
    }
    if (rows.empty())
        for (ListViewItem* item : root->children())
            rows.push_back(item->itemID());
    return rows;
}

namespace {

// How long the samples of a correlation's curves lasted (s): the sample count of its first unit
// times that unit's first lag (ms), or the count as milliseconds without lags; -1 without
// samples.
double recordedSeconds(Correlation& c)
{
    auto& pts = c.pointList();
    FcsUnit* first = !pts.empty() && !pts.front()->units.empty() ? pts.front()->units.front().get() : nullptr;
    const double n = first ? first->sampleCountOf() : 0;
    if (n < 1)
        return -1.0;
    return !first->tau.empty() ? n * first->tau.front() * 0.001 : n / 1000;
}

} // namespace

int64_t CorrelationBrowserT::itemData(uint64_t itemID, uint32_t property, QVariant* value, bool set)
{
    if (set)
        return kErrPropertyNotSupported;
    ResolvedRow r;
    if (!owner || owner->resolveBrowserID(&r, itemID) != 0)
        return kErrPropertyNotSupported;
    switch (property) {
    case kColumnName:
        *value = owner->rowName(r);
        return 0;
    case kColumnCountRate: {
        if (r.pairIndex != -1 || !r.target)
            return 0;
        // The spike-timing tab counts the curve's detected events; the count rate belongs to the
        // correlation tab only (off, the column stays empty).
        if (!owner->isCorrelationOn()) {
            if (owner->isSpikeModeOn())
                *value = QString::number(owner->spikeCount(r.unitIndex, r.pointIndex));
            return 0;
        }
        const double seconds = recordedSeconds(*r.target);
        if (seconds < 0)
            return 0;
        double count = 0;
        Point* p = pointOf(*r.target, r.pointIndex);
        if (!p)
            return 0;
        if (r.unitIndex == -1) {
            if (p->cross.intervals.empty()) {
                *value = QStringLiteral("-");
                return 0;
            }
            count = p->cross.intervals.front().sumLead;
        } else if (r.unitIndex >= 0 && r.unitIndex < int64_t(p->units.size())) {
            count = p->units[size_t(r.unitIndex)]->photonCount();
        }
        // A first lag of 0 (a curve stored without lag times) gives no duration and no rate,
        // rather than "inf".
        if (!(seconds > 0) || !std::isfinite(seconds))
            return 0;
        *value = QString::asprintf("%.3g", count / seconds);
        return 0;
    }
    case kColumnNaiveCountRate: {
        // The photons counted before the bleach correction, per second of the curve.
        if (r.pairIndex != -1 || !r.target || !owner->isCorrelationOn())
            return 0;
        const double seconds = recordedSeconds(*r.target);
        const double naive = r.unitIndex < 0 ? -1.0 : owner->doc->pointValue(r.pointIndex, r.unitIndex);
        if (seconds < 0 || naive < 0) {
            *value = QStringLiteral("-");
            return 0;
        }
        if (seconds > 0 && std::isfinite(seconds))
            *value = QString::asprintf("%.3g", naive / seconds);
        return 0;
    }
    case kColumnFit: {
        // Correlating, with "show results" on: the fit results of the row's curve (fitted first
        // when it asks for a fit), "fit error" for a curve that has none. In the spike-timing
        // tab: the source's text for the curve.
        *value = QString();
        if (r.pairIndex != -1 || !r.target)
            return 0;
        if (owner->isCorrelationOn() && owner->isControlOn(ExtractedCorrelationWindow::kTagShowFitText)) {
            Point* p = pointOf(*r.target, r.pointIndex);
            FcsUnit* u = !p ? nullptr
                         : r.unitIndex == -1 ? static_cast<FcsUnit*>(&p->cross)
                         : r.unitIndex >= 0 && r.unitIndex < int64_t(p->units.size()) ? p->units[size_t(r.unitIndex)].get()
                                                                                      : nullptr;
            const bool frames = owner->lagsCountFrames();
            *value = correlationFitText(*r.target, r.pointIndex, r.unitIndex, 0, true, frames).string();
            if (frames && u && u->fit.fitted)
                owner->noteFitOfCountedFrames();
        } else if (owner->isSpikeModeOn()) {
            *value = owner->spikeText(r.unitIndex, r.pointIndex);
        }
        return 0;
    }
    case kDataBrowserItemIsContainerProperty:
        *value = r.several;
        return 0;
    default:
        return kErrPropertyNotSupported;
    }
}

bool CorrelationBrowserT::drawItem(bool askOnly, uint64_t itemID, uint32_t property, uint32_t, rectT<double>* frame)
{
    if (property != kColumnColor)
        return false;
    if (askOnly || !owner || !frame)
        return true;
    FcsUnit* u = owner->rowUnits(itemID, nullptr);
    GraphicsContextNS* ctx = GraphicsContextNS::current();
    if (!u || !ctx)
        return true;
    QPainter& p = ctx->painter();
    const QRectF cell(frame->o.x, frame->o.y, frame->s.x, frame->s.y);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(colorOf(u->color));
    p.drawEllipse(QRectF(cell.center().x() - 4.5, cell.center().y() - 4.5, 9, 9));
    p.restore();
    return true;
}

void CorrelationBrowserT::selectionChanged()
{
    if (!owner)
        return;
    owner->onSelectionChange();
    owner->refreshPanel();
    owner->recalcSelected();
}

// ---- plot view -------------------------------------------------------------------------------

CorrelationPlotView::CorrelationPlotView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QList<DraggingItemNS> CorrelationPlotView::dragItems()
{
    QList<DraggingItemNS> items;
    wincNS* controller = ui ? ui->controller() : nullptr;
    if (!controller)
        return items;
    const QRectF frame(QPointF(0, 0), QSizeF(size()));
    return makeDraggingItems(controller->pasteboardWriters(), &frame, makeImageOfWidgetAsBitmap(this));
}

void CorrelationPlotView::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
    pressedAt_ = event->position();
    QWidget::mousePressEvent(event);
}

void CorrelationPlotView::mouseMoveEvent(QMouseEvent* event)
{
    // The plot is dragged out as a picture of the window, with the curves' file beside it.
    if (!pressed_ || !(event->buttons() & Qt::LeftButton) ||
        (event->position() - pressedAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    pressed_ = false;
    const QList<DraggingItemNS> items = dragItems();
    if (!items.isEmpty())
        beginDraggingSessionNS(items, this, nullptr);
}

void CorrelationPlotView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    if (ui)
        ui->drawCorrelationPlot(p, QRectF(rect()));
}

// ---- the browser's grip -----------------------------------------------------------------------

CorrelationBrowserTab::CorrelationBrowserTab(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    setFixedHeight(8);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::OpenHandCursor);
}

CorrelationBrowserTab::~CorrelationBrowserTab() { endPull(); }

void CorrelationBrowserTab::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QPushButton::mousePressEvent(event);
        return;
    }
    pulling_ = true;
    lastY_ = event->globalPosition().y();
    cursorPush(closedHandCursor());
    gBlockIdlingProcessesFlag = true;
    event->accept();
}

void CorrelationBrowserTab::mouseMoveEvent(QMouseEvent* event)
{
    if (!pulling_)
        return;
    const double y = event->globalPosition().y();
    const double d = y - lastY_;
    if (d == 0)
        return;
    auto* w = WindowNS::windowOf(this);
    auto* split = qobject_cast<QSplitter*>(w ? w->findChild<QSplitter*>() : nullptr);
    if (!w || !split || split->count() < 2)
        return;
    QList<int> sizes = split->sizes();
    // The browser cannot give more than it has.
    const int dy = int(std::lround(std::max(d, 1.0 - sizes[1])));
    sizes[1] += dy;
    // The top edge stays; the bottom edge follows the mouse.
    const QRectF f = w->frame();
    w->setFrame(QRectF(f.x(), f.y() - dy, f.width(), f.height() + dy), true);
    split->setSizes(sizes);
    lastY_ = y;
    event->accept();
}

void CorrelationBrowserTab::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pulling_) {
        QPushButton::mouseReleaseEvent(event);
        return;
    }
    endPull();
    event->accept();
}

void CorrelationBrowserTab::endPull()
{
    if (!pulling_)
        return;
    pulling_ = false;
    gBlockIdlingProcessesFlag = false;
    cursorPop();
}

// ---- window ----------------------------------------------------------------------------------

// The window's layout, made known before the first window loads it.
const char* correlationNib()
{
    if (!nibNS::hasNib(kNibName))
        nibNS::registerNib(kNibName, buildCorrelationWindow);
    return kNibName;
}

ExtractedCorrelationWindow::ExtractedCorrelationWindow() : windowT(correlationNib())
{
    static uint64_t nextKey = 1;
    key_ = nextKey++;
    windowRegistry().push_back(this);
    browser.owner = this;
    plot.owner = this;
    controlSignals_ = std::make_unique<QObject>();
    QObject* const heard = controlSignals_.get();
    if (auto* view = qobject_cast<QTreeView*>(viewWithTag(kTagBrowser))) {
        browser.setup(view);
        browser.addColumn(kColumnColor, "", 30, 60, 32, 0, 0, 0, 0);
        browser.addColumn(kColumnName, "curve", 60, 400, 160, 0, 0, -1, 0);
        browser.addColumn(kColumnFit, "fit result", 60, 600, 200, 0, 0, -1, 0);
        // The count rate stands third, before the wide fit results.
        browser.addColumn(kColumnCountRate, "count/s", 65, 70, 65, 0, 0, 3, 9);
        browser.setOutlineColumn(kColumnName);
        browser.setupContextualMenu();
        // The browser's double click does not say which column was hit; the colour dot's does.
        QObject::connect(view, &QAbstractItemView::doubleClicked, heard, [this](const QModelIndex& index) {
            if (ListViewItem* item = browser.model() ? browser.model()->itemForIndex(index) : nullptr)
                if (item != browser.root)
                    browser.doubleClick(item->itemID(), browser.model()->propertyOfColumn(index.column()));
        });
    }
    if (auto* view = plotView()) {
        view->ui = this;
        plot.nsid_ = view;
        plot.setupContextualMenu();
    }
    setUpSlideFields();
    if (auto* tabs = qobject_cast<QTabWidget*>(viewWithTag(kTagMode)))
        QObject::connect(tabs, &QTabWidget::currentChanged, heard, [this](int) {
            if (!filling_)
                modeChanged();
        });
    if (auto* field = qobject_cast<QLineEdit*>(viewWithTag(kTagYScale)))
        QObject::connect(field, &QLineEdit::editingFinished, heard, [this] {
            if (auto* view = plotView())
                view->update();
        });
}

ExtractedCorrelationWindow::~ExtractedCorrelationWindow()
{
    controlSignals_.reset();
    std::erase(windowRegistry(), this);
    browser.owner = nullptr;
}

CorrelationPlotView* ExtractedCorrelationWindow::plotView() const
{
    return dynamic_cast<CorrelationPlotView*>(viewWithTag(kTagPlot));
}

statusT ExtractedCorrelationWindow::openFile(const fileT& file, ExtractedCorrelationWindow** out)
{
    auto doc = std::make_unique<ExtractedCorrelation>();
    const statusT st = doc->openFile(file);
    if (st != 0)
        return st;
    const QString title = doc->fileTitle();
    ExtractedCorrelationWindow* w = showDocument(std::move(doc), title);
    if (!w)
        return kErrGeneral;
    if (out)
        *out = w;
    return 0;
}

ExtractedCorrelationWindow* ExtractedCorrelationWindow::showDocument(std::unique_ptr<ExtractedCorrelation> doc,
                                                                     const QString& title, windowT* parent)
{
    return present(new ExtractedCorrelationWindow, std::move(doc), title, parent);
}

ExtractedCorrelationWindow* ExtractedCorrelationWindow::present(ExtractedCorrelationWindow* w,
                                                                std::unique_ptr<ExtractedCorrelation> doc,
                                                                const QString& title, windowT* parent)
{
    if (!w->isOpen()) {
        delete w;
        return nullptr;
    }
    w->doc = std::move(doc);
    if (WindowNS* win = w->window())
        win->setTitle(title);
    w->fillPanel();
    w->browser.reloadRows();
    w->refreshPlots();
    w->show();
    w->parent_ = parent;
    w->showControl(kTagAttach, parent != nullptr);
    if (parent) {
        w->setControlState(kTagAttach, true);
        w->attachToParentWindow(true);
    }
    return w;
}

std::vector<ExtractedCorrelationWindow*> ExtractedCorrelationWindow::openWindows() { return windowRegistry(); }

windowT* ExtractedCorrelationWindow::parentWindow() const
{
    if (!parent_)
        return nullptr;
    const listT<windowT*> open = allWindowTs();
    for (int64_t i = 0; i < open.count(); ++i)
        if (*open.elementAt(i) == parent_)
            return parent_;
    return nullptr;
}

void ExtractedCorrelationWindow::attachToParentWindow(bool attach)
{
    WindowNS* own = window();
    if (!own)
        return;
    if (attach) {
        windowT* parent = parentWindow();
        WindowNS* pw = parent ? parent->window() : nullptr;
        if (!pw) {
            // Frames count from the bottom of the screen: an empty frame's origin.
            own->setFrameTopLeftPoint(QPointF(0, 0));
            return;
        }
        // Below its data window, as short as the room left there on the screen allows (the fit
        // panel scrolls), or beside it where even that is too little: whole on the screen, the
        // data window's sweep in view.
        own->setFrame(geomNS::screenRectFromGlobal(QRectF(placementNS::frameHungBelow(own, pw))), true);
        pw->addChildWindow(own);
        return;
    }
    if (WindowNS* pw = own->parentWindowNS()) {
        pw->removeChildWindow(own);
        const QRectF f = own->frame().normalized();
        own->setFrameTopLeftPoint(QPointF(f.x() + 5, f.y() + f.height() - 5));
        windowT::keepOnScreen(this, false);
    }
}

ExtractedCorrelationWindow* ExtractedCorrelationWindow::windowWithKey(uint64_t key)
{
    for (ExtractedCorrelationWindow* w : windowRegistry())
        if (w->key_ == key && w->isOpen())
            return w;
    return nullptr;
}

statusT ExtractedCorrelationWindow::resolveBrowserID(ResolvedRow* out, uint64_t row)
{
    *out = ResolvedRow{};
    out->window = this;
    if (row == 0 || browser.browserIDs.empty())
        return 0;
    if (row > browser.browserIDs.size())
        return kErrGeneral;
    return resolveRecord(out, browser.browserIDs[row - 1]);
}

statusT ExtractedCorrelationWindow::resolveRecord(ResolvedRow* out, const BrowserIDcore& record)
{
    *out = ResolvedRow{};
    out->window = this;
    static_cast<BrowserIDcore&>(*out) = record;
    out->several = false;
    auto& groups = doc->multiList;
    if (out->groupIndex < -1 || out->groupIndex >= int64_t(groups.size()))
        return kErrGeneral;
    if (out->groupIndex == -1) {
        out->target = doc.get();
        return 0;
    }
    CorrelationMulti& group = *groups[size_t(out->groupIndex)];
    out->group = &group;
    if (out->meanIndex == -1) {
        if (out->useOwnMean) {
            out->target = &group.mean;
            return 0;
        }
        out->several = severalCurves(group) || group.items.size() >= 2 ||
                       (group.items.size() == 1 && group.items.front()->items.size() >= 2);
        out->target = multiFirstCorrelation(group);
        return 0;
    }
    if (out->meanIndex < 0 || out->meanIndex >= int64_t(group.items.size()))
        return kErrGeneral;
    CorrelationMean& mean = *group.items[size_t(out->meanIndex)];
    out->mean = &mean;
    if (out->corrIndex == -1) {
        if (out->useOwnMean) {
            out->target = &mean.mean;
            return 0;
        }
        out->several = severalCurves(mean) || mean.items.size() >= 2;
        out->target = meanFirstCorrelation(mean);
        return 0;
    }
    if (out->corrIndex < 0 || out->corrIndex >= int64_t(mean.items.size()))
        return kErrGeneral;
    out->target = mean.items[size_t(out->corrIndex)].get();
    return 0;
}

FcsUnit* ExtractedCorrelationWindow::rowUnits(uint64_t row, std::vector<FcsUnit*>* list)
{
    ResolvedRow r;
    if (resolveBrowserID(&r, row) != 0)
        return nullptr;
    if (r.target) {
        FcsUnit* unit = unitOfRow(r);
        if (list) {
            const bool meanRow = r.meanIndex >= 0 && r.corrIndex == -1;
            const bool groupRow = r.meanIndex == -1 && r.corrIndex == 0;
            Point* p = pointOf(*r.target, r.pointIndex);
            if ((meanRow || groupRow) && p)
                p->doCommand(kCmdCollectUnits, list, nullptr);
            else if (unit)
                list->push_back(unit);
        }
        return unit;
    }
    if (list) {
        if (r.mean)
            r.mean->doCommand(kCmdCollectUnits, list, nullptr);
        else if (r.group)
            r.group->doCommand(kCmdCollectUnits, list, nullptr);
    }
    return nullptr;
}

QString ExtractedCorrelationWindow::rowName(const ResolvedRow& r)
{
    if (!r.target) {
        if (r.mean || (r.group && r.group->enabled))
            return QStringLiteral("mean");
        return r.group ? QStringLiteral("multi") : QString();
    }
    auto& pts = r.target->pointList();
    const bool severalUnits = !pts.empty() && pts.front()->units.size() >= 2;
    // A cross pair's label, "cc(a-b)" (b-a for the second of the two), the segment after it when
    // there are several: the rows of one pair and segment are told apart wherever they are.
    auto pairLabel = [&]() -> QString {
        const int64_t segs = pts.empty() ? 1 : std::max<int64_t>(int64_t(pts.front()->units.size()), 1);
        int64_t number = 0;
        for (int64_t a = 0; a < int64_t(pts.size()); ++a)
            for (int64_t b = a + 1; b < int64_t(pts.size()); ++b)
                for (int64_t s = 0; s < segs; ++s)
                    for (int j = 0; j < 2; ++j, ++number)
                        if (number == r.pairIndex) {
                            QString t = j == 0 ? QStringLiteral("cc(%1-%2)").arg(a + 1).arg(b + 1)
                                               : QStringLiteral("cc(%1-%2)").arg(b + 1).arg(a + 1);
                            if (severalUnits)
                                t += QStringLiteral("[%1]").arg(s + 1);
                            return t;
                        }
        return QString();
    };
    if (r.useOwnMean)
        return r.unitIndex == -1 ? QStringLiteral("fccs") : QStringLiteral("ch%1").arg(r.unitIndex + 1);
    if (r.groupIndex == -1) {
        if (r.pairIndex < 0) {
            QString s = QStringLiteral("%1%2").arg(r.pointIndex + 1).arg(r.target->pointName(r.pointIndex));
            if (r.unitIndex != -1 && severalUnits)
                s += QStringLiteral("-%1").arg(r.unitIndex + 1);
            if (r.unitIndex == -1)
                s += QStringLiteral("fccs");
            return s;
        }
        return pairLabel();
    }
    if (r.pairIndex >= 0)
        return r.target->dataName() + pairLabel();
    QString s = r.target->dataName();
    if (pts.size() >= 2)
        s += QString::number(r.pointIndex + 1);
    if (r.unitIndex != -1 && severalUnits)
        s += QStringLiteral("-%1").arg(r.unitIndex + 1);
    else if (r.unitIndex == -1)
        s += QStringLiteral("fccs");
    return s;
}

void ExtractedCorrelationWindow::recalcSelected()
{
    // The lag axis and the G scale follow the chosen curves.
    std::vector<FcsUnit*> units;
    for (uint64_t row : browser.chosenRows()) {
        ResolvedRow r;
        if (resolveBrowserID(&r, row) != 0)
            continue;
        if (r.group && r.meanIndex == -1 && r.corrIndex == 0 && r.group->enabled) {
            for (auto& p : r.group->mean.pointList())
                p->doCommand(kCmdCollectUnits, &units, nullptr);
            continue;
        }
        rowUnits(row, &units);
    }
    if (units.empty() && browser.browserIDs.empty())
        for (auto& p : doc->pointList())
            p->doCommand(kCmdCollectUnits, &units, nullptr);
    // The lag axis reaches down to 1 ms at least, lower only for curves that start below it; the
    // G scale is the largest peak, so the highest curve reaches the top of the plot (normalised
    // curves peak at 1). Curves without values take no part.
    const bool normalise = isControlOn(kTagNormalise);
    double lo = 1.0, hi = 0, peak = normalise ? 1.0 : 0.0;
    for (FcsUnit* u : units) {
        if (u->g.empty())
            continue;
        if (!normalise)
            u->doCommand(kCmdMaxPeak, &peak);
        u->doCommand(kCmdMinFirstLag, &lo);
        u->doCommand(kCmdMaxLastLag, &hi);
    }
    tauMin = lo;
    tauMax = hi;
    setStringf(kTagYScale, "%.2g", peak);
    if (auto* plot = plotView())
        plot->update();
}

void ExtractedCorrelationWindow::refreshPlots()
{
    for (auto& g : doc->multiList)
        if (g->enabled && !g->valid)
            g->update(isControlOn(kTagNormalise));
    refreshPanel();
    recalcSelected();
}

void ExtractedCorrelationWindow::rebuildCorrelationPlots()
{
    // A fresh record from the panel, applied to every curve: each copies it, drops its results and
    // is fitted again when next shown; out-of-date means are made again.
    CorrelationParam settings = correlationParam();
    readPanelSettings(&settings);
    sendCommandToAll(kCmdApplySettings, &settings);
    if (QTreeView* v = browser.outlineView())
        v->viewport()->update();
    refreshPanel();
    recalcSelected();
}

namespace {

QColor componentColor(uint16_t r, uint16_t g, uint16_t b) { return QColor::fromRgbF(r / 65535.0, g / 65535.0, b / 65535.0); }

} // namespace

void ExtractedCorrelationWindow::drawCurve(QPainter& p, const FcsUnit& u, const std::vector<double>& values,
                                           const QColor& color, const QRectF& plot, const std::vector<double>* sd)
{
    const double x0 = std::log10(tauMin), xr = std::log10(tauMax) - x0;
    const double gMax = -gMin * 8;
    const double range = gMax - gMin;
    const double yScale = (plot.top() + 2) - plot.bottom();
    auto xOf = [&](double tau) { return plot.left() + (xr != 0 ? (std::log10(tau) - x0) * plot.width() / xr : 0); };
    // The view is flipped: the bottom edge stands for gMin, two points below the top for gMax.
    auto yOf = [&](double g) {
        const double y = plot.bottom() + (range != 0 ? (g - gMin) * yScale / range : 0);
        return std::clamp(y, std::min(plot.top(), plot.bottom()), std::max(plot.top(), plot.bottom()));
    };
    QPainterPath path;
    bool started = false;
    double prevX = 0, prevY = 0, prevHalf = 0;
    const QColor band = QColor::fromRgbF(color.redF() * 0.25 + 0.75, color.greenF() * 0.25 + 0.75,
                                         color.blueF() * 0.25 + 0.75, 0.3);
    const size_t n = std::min(values.size(), u.tau.size());
    for (size_t i = 0; i < n;) {
        if (!(u.tau[i] > 0) || u.tau[i] < tauMin || u.tau[i] > tauMax || !std::isfinite(values[i])) {
            ++i;
            continue;
        }
        // Lags of the same lag time make one point: their mean, with a stroke over their span.
        size_t j = i;
        double sum = 0, lo = values[i], hi = values[i];
        while (j < n && u.tau[j] == u.tau[i] && std::isfinite(values[j])) {
            sum += values[j];
            lo = std::min(lo, values[j]);
            hi = std::max(hi, values[j]);
            ++j;
        }
        const double x = xOf(u.tau[i]);
        const double y = yOf(sum / double(j - i));
        double half = 0;
        if (sd && j - 1 < sd->size() && range != 0)
            half = std::min(std::fabs((*sd)[j - 1] * yScale / range), plot.height());
        if (!started) {
            path.moveTo(x, y);
            started = true;
        } else {
            if (sd) {
                QPolygonF quad;
                quad << QPointF(prevX, prevY - prevHalf) << QPointF(x, y - half) << QPointF(x, y + half)
                     << QPointF(prevX, prevY + prevHalf);
                p.setPen(Qt::NoPen);
                p.setBrush(band);
                p.drawPolygon(quad);
            }
            path.lineTo(x, y);
        }
        if (j - i >= 2) {
            path.moveTo(x, yOf(lo));
            path.lineTo(x, yOf(hi));
            path.moveTo(x, y);
        }
        prevX = x;
        prevY = y;
        prevHalf = half;
        i = j;
    }
    p.setPen(QPen(color, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void ExtractedCorrelationWindow::drawUnit(QPainter& p, FcsUnit& u, const QRectF& plot)
{
    // Only a curve with a fit range is fitted for drawing: a refit without one would clear the
    // results the curve was stored with.
    const bool fittable = u.fit.settings.fitTauTo > u.fit.settings.fitTauFrom;
    const bool normalise = isControlOn(kTagNormalise);
    const FcsUnit::DrawnCurves c = u.drawnCurves(normalise, fittable);
    drawCurve(p, u, c.data, colorOf(u.color), plot, c.deviations.empty() ? nullptr : &c.deviations);
    static const QColor kComponents[3] = {componentColor(39321, 52428, 65535), componentColor(32768, 65535, 32768),
                                          componentColor(61440, 61440, 16384)};
    for (size_t k = 0; k < c.components.size(); ++k) {
        drawCurve(p, u, c.components[k], kComponents[std::min<size_t>(k, 2)], plot, nullptr);
        if (c.negativeFraction[k]) {
            QFont bold(QStringLiteral("Helvetica"), 15, QFont::Bold);
            p.setFont(bold);
            p.setPen(Qt::red);
            p.drawText(QPointF(std::min(plot.left(), plot.right()) + 20, std::min(plot.top(), plot.bottom()) + 40),
                       QStringLiteral("A fraction became negative. Try different initial values"));
        }
    }
    if (!c.fit.empty()) {
        drawCurve(p, u, c.residual, componentColor(47872, 47872, 47872), plot, nullptr);
        drawCurve(p, u, c.fit, componentColor(65535, 39168, 65535), plot, nullptr);
    }
    // An FCCS fit: the model's green, red and cross curves.
    static const QColor kFccs[3] = {componentColor(0x0C63, 0x56B7, 0x7684), componentColor(0xF000, 0, 0),
                                    componentColor(0x0800, 0x0800, 0xFFFF)};
    for (size_t k = 0; k < c.fccsFits.size() && k < 3; ++k)
        drawCurve(p, u, c.fccsFits[k], kFccs[k], plot, nullptr);
}

void ExtractedCorrelationWindow::drawCorrelationPlot(QPainter& p, const QRectF& bounds)
{
    // Off, and in the spike-timing mode, the plot stays empty.
    if (tauMin < 0.0001 || tauMax - tauMin < 0.1 || !doc || !isCorrelationOn())
        return;
    p.setRenderHint(QPainter::Antialiasing, false);
    const double gMax = getDouble(kTagYScale);
    gMin = gMax * -0.125;
    p.save();
    p.setClipRect(bounds);
    const QString gLabel = isControlOn(kTagNormalise) ? QStringLiteral("1.0") : QString::asprintf("%.1e", gMax);
    const QRectF plot(bounds.left() + 1, bounds.top(), bounds.width() - 1, bounds.height() - 15);
    const double x0 = std::log10(tauMin), xr = std::log10(tauMax) - x0;
    auto xOf = [&](double tau) { return plot.left() + (xr != 0 ? (std::log10(tau) - x0) * plot.width() / xr : 0); };
    auto yOf = [&](double g) {
        const double range = gMax - gMin;
        return plot.bottom() + (range != 0 ? (g - gMin) * ((plot.top() + 2) - plot.bottom()) / range : 0);
    };
    // The fit range of the curves' settings, shaded.
    CorrelationParam* settings = nullptr;
    doc->doCommand(kCmdSettingsAddress, &settings);
    for (auto& g : doc->multiList)
        g->doCommand(kCmdSettingsAddress, &settings, nullptr);
    if (settings && settings->fitTauFrom > 0 && settings->fitTauTo > 0) {
        const double a = xOf(settings->fitTauFrom), b = xOf(settings->fitTauTo);
        const double grey = 61440.0 / 65535.0;
        p.fillRect(QRectF(std::min(a, b), plot.top(), std::abs(b - a), plot.height()), QColor::fromRgbF(grey, grey, grey));
    }
    p.setPen(QPen(Qt::gray, 1));
    p.drawLine(QPointF(plot.left(), plot.bottom()), QPointF(plot.right(), plot.bottom()));
    p.drawLine(QPointF(plot.left(), yOf(0)), QPointF(plot.right(), yOf(0)));
    p.drawLine(QPointF(plot.left(), plot.top()), QPointF(plot.left(), plot.bottom()));
    const QString geneva = installedFontFamily(QStringLiteral("Geneva"));
    QFont font = !geneva.isEmpty() ? QFont(geneva, 9) : QFont(QStringLiteral("Helvetica"), 12);
    p.setFont(font);
    p.setPen(plotView() ? plotView()->palette().windowText().color() : QColor(Qt::black));
    for (double d = std::ceil(std::log10(tauMin)); d < std::log10(tauMax); d += 1)
        p.drawText(QPointF(xOf(std::pow(10.0, d)), bounds.bottom() - 3),
                   QString::asprintf("%.*f", int(std::max(0.0, std::trunc(-d))), std::pow(10.0, d)));
    p.drawText(QPointF(plot.left() + 2, plot.top() + 12), gLabel);
    p.drawText(QPointF(plot.left() + 2, yOf(0) - 1), QStringLiteral("0"));

    const std::vector<uint64_t> rows = browser.chosenRows();
    auto drawPoint = [&](Point& pt) {
        for (auto& u : pt.units)
            drawUnit(p, *u, plot);
        if (pt.hasFccsData())
            drawUnit(p, pt.cross, plot);
    };
    if (rows.empty()) {
        auto& pts = doc->pointList();
        for (size_t i = pts.size(); i-- > 0;)
            drawPoint(*pts[i]);
    }
    for (uint64_t row : rows) {
        ResolvedRow r;
        if (resolveBrowserID(&r, row) != 0)
            continue;
        if (r.group && r.meanIndex == -1 && r.corrIndex == 0 && r.group->enabled) {
            for (auto& pt : r.group->mean.pointList())
                drawPoint(*pt);
            continue;
        }
        std::vector<FcsUnit*> units;
        rowUnits(row, &units);
        for (size_t i = units.size(); i-- > 0;)
            drawUnit(p, *units[i], plot);
    }
    p.restore();
}

statusT ExtractedCorrelationWindow::save(bool askForPlace)
{
    QString path;
    if (!askForPlace && doc->hasSaveLocation()) {
        doc->file.setupURL();
        path = doc->file.url.toLocalFile();
    } else {
        const QString proposed = QStringLiteral("%1.%2")
                                     .arg(doc->dataName().isEmpty() ? QStringLiteral("untitled") : doc->dataName(),
                                          QStringLiteral("qvcor"));
        if (savePanelHook())
            path = savePanelHook()(proposed);
        else
            path = QFileDialog::getSaveFileName(nullptr, QString(), proposed, QStringLiteral("Correlation (*.qvcor)"),
                                                nullptr, QFileDialog::DontUseNativeDialog);
        if (path.isEmpty())
            return kErrCancel;
        doc->file = fileT(QUrl::fromLocalFile(path));
    }
    const statusT st = doc->writeFile(path);
    if (st == 0)
        if (WindowNS* win = window())
            win->setTitle(doc->fileTitle());
    return st;
}

void ExtractedCorrelationWindow::setSavePanel(SavePanel panel) { savePanelHook() = std::move(panel); }

int64_t ExtractedCorrelationWindow::doCommand(messageT* msg)
{
    if (!msg)
        return kCommandNotHandled;
    switch (msg->code) {
    case 30005:
    case 30007:
        return 0;
    case cmd::selectAll - 1:
    case cmd::selectAll:
        return browser.doCommand(msg);
    case cmd::copy - 1:
    case cmd::copy:
        // In the spike-timing tab Copy takes the rows of its trains (their intervals and peak
        // windows), as the spike-timing window's Copy does; the curves' fit results say nothing
        // of spikes.
        if (spikeBrowser_ && isSpikeModeOn())
            return spikeBrowser_->handleCommand(msg);
        // Copy in the browser copies the chosen curves' fit results; elsewhere the window.
        if (QTreeView* v = browser.outlineView(); v && v->hasFocus())
            return browser.doCommand(msg);
        return windowT::doCommand(msg);
    case cmd::copyText - 1:
    case cmd::exportExcel - 1:
        return rowsWithUnits().empty() ? kCommandNotHandled : 0;
    case cmd::exportIgor - 1:
        return rowsWithUnits().empty() ? kCommandNotHandled : 0;
    case cmd::exportIgor:
        return exportToIgor();
    case cmd::copyText:
        return copyGValues();
    case cmd::exportExcel:
        return exportGValuesToExcel();
    case cmd::save:
        return save(false);
    case cmd::saveAs:
        return save(true);
    case cmd::documentURL:
        doc->file.setupURL();
        if (msg->pointer)
            *reinterpret_cast<QUrl**>(msg->pointer) = &doc->file.url;
        return 0;
    case cmd::packetLocation:
        // The curves of a data window's record stand for that record: copies and drags of the
        // window carry it.
        if (windowT* data = parentWindow())
            return data->doCommand(msg);
        return windowT::doCommand(msg);
    default:
        return windowT::doCommand(msg);
    }
}

std::vector<std::pair<QString, FcsUnit*>> ExtractedCorrelationWindow::rowsWithUnits()
{
    std::vector<std::pair<QString, FcsUnit*>> out;
    for (uint64_t row : browser.chosenRows()) {
        ResolvedRow r;
        if (resolveBrowserID(&r, row) != 0 || !r.target)
            continue;
        if (FcsUnit* u = rowUnits(row, nullptr))
            out.emplace_back(rowName(r), u);
    }
    return out;
}

int64_t ExtractedCorrelationWindow::exportToIgor() { return exportOverlayToIgor(); }

void ExtractedCorrelationWindow::noteFitOfCountedFrames()
{
    if (countedFramesNoted_ || !lagsCountFrames())
        return;
    countedFramesNoted_ = true;
    const QString name = doc && !doc->dataName().isEmpty() ? doc->dataName() : QStringLiteral("correlation");
    appendToLog(QStringLiteral("%1: the lags count frames (the frames have no times): the fits give \u03c4D in frames "
                               "and no D in \u00b5m\u00b2/s, since there is no time base\n")
                    .arg(name));
}

statusT ExtractedCorrelationWindow::exportOverlayToIgor()
{
    // Every chosen curve into one hand-over, each in its own graph.
    const std::vector<uint64_t> rows = browser.chosenRows();
    if (rows.empty())
        return 0;
    IgorHandOverScope scope(doc->dataName().isEmpty() ? QStringLiteral("correlation") : doc->dataName());
    int32_t counter = 0;
    statusT st = 0;
    const bool frames = lagsCountFrames();
    // The waves as the plot shows them: divided by their peak when the curves are normalised.
    const bool normalise = isControlOn(kTagNormalise);
    // Each unit of a correlation's point, its cross-correlation first when it holds values.
    auto exportPoint = [&](Correlation& c, int64_t point) {
        auto& pts = c.pointList();
        if (point < 0 || point >= int64_t(pts.size()))
            return;
        const Point& p = *pts[size_t(point)];
        for (int64_t k = p.hasFccsData() ? -1 : 0; k < int64_t(p.units.size()) && st == 0; ++k)
            st = exportCorrelationToIgor(c, point, k, QString(), counter, normalise, false, nullptr, {}, frames);
    };
    for (uint64_t row : rows) {
        if (st != 0)
            break;
        ResolvedRow r;
        if (resolveBrowserID(&r, row) != 0)
            continue;
        if (!r.target) {
            // A row that stands for several curves: those of its group's or mean's average, a unit
            // at a time (the cross curve first), each over every point.
            Correlation* averaged = r.group && r.group->enabled ? &r.group->mean : r.mean ? &r.mean->mean : nullptr;
            if (!averaged || averaged->pointList().empty())
                continue;
            const auto& pts = averaged->pointList();
            const int64_t units = int64_t(pts.front()->units.size());
            for (int64_t k = -1; k < units && st == 0; ++k)
                for (int64_t i = 0; i < int64_t(pts.size()) && st == 0; ++i) {
                    const Point& pt = *pts[size_t(i)];
                    if (k == -1 ? !pt.hasFccsData() : k >= int64_t(pt.units.size()))
                        continue;
                    st = exportCorrelationToIgor(*averaged, i, k, QString(), counter, normalise, false, nullptr, {},
                                                 frames);
                }
            continue;
        }
        if (r.pairIndex != -1)
            continue;
        const bool meanRow = r.meanIndex >= 0 && r.corrIndex == -1 && !r.useOwnMean;
        const bool groupRow = r.meanIndex == -1 && r.corrIndex == 0 && r.groupIndex >= 0 && !r.useOwnMean;
        if (meanRow || groupRow)
            exportPoint(*r.target, r.pointIndex);
        else if (rowUnits(row, nullptr))
            st = exportCorrelationToIgor(*r.target, r.pointIndex, r.unitIndex, QString(), counter, normalise, false,
                                         nullptr, {}, frames);
    }
    return scope.end(st);
}

int64_t ExtractedCorrelationWindow::copyGValues()
{
    // The first chosen row with a curve: its name, then its lag and G table.
    const auto rows = rowsWithUnits();
    if (rows.empty())
        return 0;
    const QString text = rows.front().first + QStringLiteral("\n") + rows.front().second->curveText(lagsCountFrames());
    PasteboardNS& pb = PasteboardNS::general();
    pb.clearContents();
    return pb.writeObjects({PasteboardWriterNS::string(text)}) ? 0 : kErrNotSupported;
}

int64_t ExtractedCorrelationWindow::exportGValuesToExcel(QString* path)
{
    // One sheet per chosen curve: its name, the table from A1, and a chart of G over the lags.
    const auto rows = rowsWithUnits();
    if (rows.empty())
        return 0;
    SpreadsheetWorkbook book;
    // Lags counted in frames (frames without times) are headed so, not as milliseconds.
    const bool frames = lagsCountFrames();
    for (const auto& [name, unit] : rows) {
        const int sheet = book.newSheet(name);
        book.pasteText(sheet, 1, 1, name + QStringLiteral("\n") + unit->curveText(frames));
        ExcelChart chart;
        chart.name = QStringLiteral("chart");
        chart.chartType = QStringLiteral("xy scatter lines no markers");
        chart.categoryAxis.title = frames ? QStringLiteral("[frame]") : QStringLiteral("[ms]");
        chart.valueAxis.title = QStringLiteral("G");
        const int c = book.addChart(sheet, chart);
        const int64_t n = int64_t(std::min(unit->g.size(), unit->tau.size()));
        ExcelSeries series;
        series.name = QStringLiteral("G");
        series.chartType = chart.chartType;
        series.xValues = excelRangeString(1, 3, 1, n, false);
        series.values = excelRangeString(2, 3, 1, n, false);
        book.addSeries(c, series);
    }
    return excelSaveAndOpen(book, doc->dataName().isEmpty() ? QStringLiteral("correlation") : doc->dataName(), path);
}

void ExtractedCorrelationWindow::requestClose()
{
    // The close box destroys the window object and its document at once.
    if (std::function<void()> closed = std::move(onClose))
        closed();
    delete this;
}

void ExtractedCorrelationWindow::closeAtQuit()
{
    onClose = nullptr;
    delete this;
}


// ---- grouping, deleting and dragging rows ------------------------------------------------------

void ExtractedCorrelationWindow::sendCommandToAll(int32_t code, void* arg)
{
    doc->doCommand(code, arg, nullptr);
    for (auto& g : doc->multiList)
        g->doCommand(code, arg, &g->removeFlag);
}

void ExtractedCorrelationWindow::removeFlagged()
{
    // The names of pasted and imported curves run beside the document's own points.
    auto& pts = doc->pointList();
    if (&pts == &doc->points && !doc->pointNames.isEmpty()) {
        QStringList kept;
        for (size_t i = 0; i < pts.size(); ++i)
            if (!pts[i]->removeFlag)
                kept << doc->pointName(int64_t(i));
        doc->pointNames = kept;
    }
    sendCommandToAll(kCmdRemoveFlagged, nullptr);
    std::erase_if(doc->multiList, [](const auto& g) { return g->removeFlag; });
}

void ExtractedCorrelationWindow::dropMarkedItems(ExtractedCorrelationWindow* target, const ResolvedRow& row)
{
    if (!target)
        return;
    GroupingContext ctx;
    ctx.targetGroups = &target->doc->multiList;
    ctx.currentGroup = row.group;
    ctx.currentMean = row.mean;
    ctx.sameWindow = target == this;
    // Only the groups that were there: groups made for the drop are targets, not sources.
    const size_t groups = doc->multiList.size();
    doc->doCommand(kCmdGroup, &ctx, nullptr);
    for (size_t i = 0; i < groups; ++i)
        doc->multiList[i]->doCommand(kCmdGroup, &ctx, &doc->multiList[i]->removeFlag);
    if (ctx.sameWindow)
        removeFlagged();
}

ExtractedCorrelationWindow* ExtractedCorrelationWindow::createViewer()
{
    const std::vector<uint64_t> rows = browser.chosenRows();
    if (!browser.markRows(rows))
        return nullptr;
    WindowNS* own = window();
    ExtractedCorrelationWindow* viewer =
        showDocument(std::make_unique<ExtractedCorrelation>(), own ? own->title() : QString());
    if (!viewer)
        return nullptr;
    ResolvedRow request;
    request.window = viewer;
    request.groupIndex = -1;
    request.meanIndex = 0;
    request.corrIndex = 0;
    request.pairIndex = -1;
    request.pointIndex = 0;
    request.unitIndex = 0;
    dropMarkedItems(viewer, request);
    sendCommandToAll(kCmdClearMarks, nullptr);
    viewer->browser.reloadRows();
    viewer->rebuildCorrelationPlots();
    return viewer;
}

void CorrelationBrowserT::markRow(const ResolvedRow& r)
{
    // A cross-pair row stands for the pair's curve, which belongs to no single point: marking its
    // record's point (always the first) would delete, move or copy that point's curves instead.
    if (r.pairIndex != -1)
        return;
    if (r.groupIndex == -1) {
        if (Point* p = r.target ? pointOf(*r.target, r.pointIndex) : nullptr)
            p->marked = 1;
        return;
    }
    // The rows of an averaged curve stand for the group or mean whose average they are: the
    // averaged curve itself is made from the members and cannot be taken alone.
    if (r.group && r.meanIndex == -1) {
        r.group->marked = 1;
        return;
    }
    if (r.mean && r.corrIndex == -1) {
        r.mean->marked = 1;
        return;
    }
    if (r.target && r.corrIndex >= 0)
        if (Point* p = pointOf(*r.target, r.pointIndex))
            p->marked = 1;
}

bool CorrelationBrowserT::markRows(const std::vector<uint64_t>& rows)
{
    if (!owner)
        return false;
    owner->sendCommandToAll(kCmdClearMarks, nullptr);
    for (uint64_t row : rows) {
        ResolvedRow r;
        if (owner->resolveBrowserID(&r, row) != 0)
            return false;
        markRow(r);
    }
    return true;
}

bool CorrelationBrowserT::deleteSelectedItems()
{
    if (!owner)
        return false;
    const listT<unsigned long> selected = selectedItemIDs(0, true);
    std::vector<uint64_t> rows;
    for (int64_t i = 0; i < selected.count(); ++i)
        rows.push_back(*selected.elementAt(i));
    if (!markRows(rows))
        return false;
    owner->sendCommandToAll(kCmdFlagMarked, nullptr);
    owner->removeFlagged();
    reloadRows();
    owner->rebuildCorrelationPlots();
    return true;
}

QString CorrelationBrowserT::dragType() { return QStringLiteral("corr"); }

bool CorrelationBrowserT::addDragItems(const listT<unsigned long>& itemIDs, PasteboardNS* pasteboard)
{
    if (!owner || !pasteboard || itemIDs.count() == 0)
        return false;
    // Never an address: the process, the window's key, then each row's indices.
    QByteArray data = QByteArray::number(qint64(::getpid())) + ' ' + QByteArray::number(quint64(owner->key())) + '\n';
    for (int64_t i = 0; i < itemIDs.count(); ++i) {
        const uint64_t id = itemIDs.data()[i];
        if (id == 0 || id > browserIDs.size())
            return false;
        const BrowserIDcore& b = browserIDs[id - 1];
        data += QByteArray::number(qint64(b.groupIndex)) + ' ' + QByteArray::number(qint64(b.meanIndex)) + ' ' +
                QByteArray::number(qint64(b.corrIndex)) + ' ' + QByteArray::number(qint64(b.pairIndex)) + ' ' +
                QByteArray::number(qint64(b.pointIndex)) + ' ' + QByteArray::number(qint64(b.unitIndex)) + ' ' +
                QByteArray(b.useOwnMean ? "1" : "0") + '\n';
    }
    const QString text = QStringLiteral("public.utf8-plain-text");
    const std::optional<AttributedString> results = fitResultsText();
    const bool withText = results && !results->string().isEmpty();
    pasteboard->declareTypes(withText ? QStringList{dragType(), text} : QStringList{dragType()});
    pasteboard->setData(data, dragType());
    if (withText)
        pasteboard->setString(results->string(), text);
    return true;
}

namespace {

// The window and records of a drag of rows; false when it does not come from an open correlation
// window of this process or a record does not resolve there.
bool draggedRows(const QByteArray& data, ExtractedCorrelationWindow** window, std::vector<ResolvedRow>* rows)
{
    QList<QByteArray> lines = data.split('\n');
    if (lines.size() < 2)
        return false;
    const QList<QByteArray> head = lines[0].split(' ');
    bool okPid = false, okKey = false;
    if (head.size() != 2 || head[0].toLongLong(&okPid) != qint64(::getpid()) || !okPid)
        return false;
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::windowWithKey(head[1].toULongLong(&okKey));
    if (!okKey || !w)
        return false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const QList<QByteArray> f = lines[i].split(' ');
        if (f.size() != 7)
            return false;
        int64_t v[7];
        for (int k = 0; k < 7; ++k) {
            bool ok = false;
            v[k] = f[k].toLongLong(&ok);
            if (!ok)
                return false;
        }
        const BrowserIDcore record{v[0], v[1], v[2], v[3], v[4], v[5], v[6] != 0};
        ResolvedRow r;
        if (w->resolveRecord(&r, record) != 0)
            return false;
        // A row that stands for a curve must still find it.
        if ((r.groupIndex == -1 || r.corrIndex >= 0) && r.pairIndex == -1 &&
            (!r.target || r.pointIndex < 0 || r.pointIndex >= int64_t(r.target->pointList().size())))
            return false;
        rows->push_back(r);
    }
    if (rows->empty())
        return false;
    *window = w;
    return true;
}

} // namespace

bool CorrelationBrowserT::receiveDrag(PasteboardNS* pasteboard, uint64_t itemID, int64_t)
{
    if (!owner || !pasteboard)
        return false;
    ResolvedRow target;
    if (owner->resolveBrowserID(&target, itemID) != 0)
        return false;
    ExtractedCorrelationWindow* source = nullptr;
    std::vector<ResolvedRow> rows;
    if (!draggedRows(pasteboard->dataForType(dragType()), &source, &rows))
        return false;
    source->sendCommandToAll(kCmdClearMarks, nullptr);
    for (const ResolvedRow& r : rows)
        source->browser.markRow(r);
    source->dropMarkedItems(owner, target);
    source->sendCommandToAll(kCmdClearMarks, nullptr);
    // After the drag has ended; both windows are found again by key, as either may be gone.
    const uint64_t from = source->key(), to = owner->key();
    dispatch_async(dispatch_get_main_queue(), [from, to] {
        for (uint64_t key : {to, from})
            if (ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::windowWithKey(key)) {
                w->browser.reloadRows();
                w->rebuildCorrelationPlots();
            }
    });
    return true;
}

void CorrelationBrowserT::doubleClick(uint64_t itemID, uint32_t property)
{
    if (!owner)
        return;
    ResolvedRow r;
    if (owner->resolveBrowserID(&r, itemID) != 0)
        return;
    if (property == kColumnColor) {
        if (FcsUnit* u = owner->rowUnits(itemID, nullptr)) {
            const QColor chosen = QColorDialog::getColor(colorOf(u->color), outlineView());
            if (chosen.isValid()) {
                u->color = RGBColor{uint16_t(std::lround(chosen.redF() * 65535)),
                                    uint16_t(std::lround(chosen.greenF() * 65535)),
                                    uint16_t(std::lround(chosen.blueF() * 65535))};
                if (QTreeView* v = outlineView())
                    v->viewport()->update();
                if (auto* view = owner->plotView())
                    view->update();
            }
            return;
        }
    }
    if (r.group && r.meanIndex == -1 && r.corrIndex == 0 && !r.useOwnMean) {
        r.group->enabled = r.group->enabled ? 0 : 1;
        r.group->valid = 0;
        reloadRows();
        owner->rebuildCorrelationPlots();
    }
}

std::optional<AttributedString> CorrelationBrowserT::fitResultsText()
{
    const std::vector<uint64_t> rows = chosenRows();
    if (rows.empty() || !owner)
        return std::nullopt;
    AttributedString text;
    if (!owner->isControlOn(ExtractedCorrelationWindow::kTagShowFitText))
        return text;
    for (uint64_t row : rows) {
        ResolvedRow r;
        if (owner->resolveBrowserID(&r, row) != 0 || !r.target || r.pairIndex != -1)
            continue;
        text.append(correlationFitText(*r.target, r.pointIndex, r.unitIndex, 1, true, owner->lagsCountFrames()));
    }
    return text;
}

int64_t CorrelationBrowserT::doCommand(messageT* msg)
{
    if (!msg)
        return kCommandNotHandled;
    switch (msg->code) {
    case cmd::copy - 1:
    case cmd::selectAll - 1:
        return 0;
    case cmd::copy: {
        const std::optional<AttributedString> text = fitResultsText();
        if (!text)
            return kCommandNotHandled;
        if (text->string().isEmpty())
            return kErrGeneral;
        PasteboardNS& pb = PasteboardNS::general();
        pb.clearContents();
        return pb.writeObjects({PasteboardWriterNS::string(text->string())}) ? 0 : kErrGeneral;
    }
    case cmd::selectAll:
        return selectAll() ? 1 : 0;
    default:
        return kCommandNotHandled;
    }
}

bool CorrelationBrowserT::buildContextualMenu(bool testOnly, menuT* menu)
{
    if (testOnly)
        return true;
    if (!menu || !root)
        return false;
    const bool rows = !root->children().isEmpty();
    if (QAction* a = menu->appendItemf(kMenuDeselectAll, "deselect all"))
        a->setEnabled(rows);
    if (QAction* a = menu->appendItemf(kMenuSelectAll, "select all"))
        a->setEnabled(rows);
    bool shown = false;
    if (owner && owner->isCorrelationOn()) {
        menu->appendItemf(kMenuCopyFitResults, "copy fit results");
        menu->appendItemf(kMenuCopyGValues, "copy G values as text");
        menu->appendItemf(kMenuExportExcel, "export G values to Excel");
        menu->appendItemf(kMenuNewViewer, "create a correlation viewer");
        shown = true;
    } else if (owner && owner->isSpikeModeOn()) {
        // The peak times are those of one curve.
        const bool single = chosenRows().size() == 1;
        if (QAction* a = menu->insertItem(kMenuExportEventPeaks,
                                          single ? QStringLiteral("export event peak time...")
                                                 : QStringLiteral("export event peak time... (A SINGLE ITEM MUST BE CHOSEN!"),
                                          -1, 0, 0, !single))
            a->setEnabled(single);
        if (QAction* a = menu->appendItemf(kMenuExportSpikeTiming, "export raw spike timing data set to Igor"))
            a->setEnabled(owner->hasSpikeTimingBrowser());
        shown = true;
    }
    // Then the source's own items.
    if (owner && owner->sourceMenuItems(true, nullptr) && owner->sourceMenuItems(false, menu))
        shown = true;
    return shown;
}

bool CorrelationBrowserT::menuCommand(int64_t tag)
{
    if (!owner)
        return false;
    switch (tag) {
    case kMenuDeselectAll: {
        const listT<unsigned long> selected = selectedItemIDs(0, true);
        selectItems(selected, 3);
        return true;
    }
    case kMenuSelectAll:
        selectAll();
        return true;
    case kMenuCopyFitResults: {
        const std::optional<AttributedString> text = fitResultsText();
        if (text && !text->string().isEmpty()) {
            PasteboardNS& pb = PasteboardNS::general();
            pb.clearContents();
            pb.writeObjects({PasteboardWriterNS::string(text->string())});
        }
        return true;
    }
    case kMenuCopyGValues:
        owner->copyGValues();
        return true;
    case kMenuExportExcel:
        if (const int64_t st = owner->exportGValuesToExcel(); st != 0)
            alertErrorCode(statusT(st));
        return true;
    case kMenuNewViewer:
        owner->createViewer();
        return true;
    case kMenuExportEventPeaks:
        if (const std::vector<uint64_t> rows = chosenRows(); rows.size() == 1)
            owner->exportEventPeakTimes(rows.front());
        return true;
    case kMenuExportSpikeTiming:
        owner->exportRawSpikeTiming();
        return true;
    default:
        return owner->sourceMenuAction(tag);
    }
}

// ---- plot menu -----------------------------------------------------------------------------------

bool CorrelationPlot::buildContextualMenu(bool testOnly, menuT* menu)
{
    if (testOnly)
        return true;
    if (!menu || !owner)
        return false;
    const bool rows = !owner->browser.chosenRows().empty();
    if (QAction* a = menu->appendItemf(kMenuCopy, "Copy/C"))
        a->setEnabled(rows);
    if (QAction* a = menu->appendItemf(kMenuExportIgor, "Export to Igor/E"))
        a->setEnabled(rows);
    if (menu->nsMenu)
        menuAddItem(menu->nsMenu, QStringLiteral("add to Layout"), "appendToFrontLayout:", QStringLiteral("l"), 0);
    if (QAction* a = menu->appendItemf(kMenuAddToLayout, "add to Layout/L"))
        a->setEnabled(rows);
    return true;
}

bool CorrelationPlot::menuCommand(int64_t tag)
{
    statusT st = 0;
    switch (tag) {
    case kMenuCopy: {
        if (!owner) {
            st = kErrGeneral;
            break;
        }
        messageT msg;
        msg.code = cmd::copy;
        // As the window's Copy does: in the spike-timing tab the plot shows no curve, and Copy
        // takes the rows of its trains; otherwise the window's picture.
        if (SpikeTimingBrowser* spikes = owner->spikeTrainBrowser(); spikes && owner->isSpikeModeOn())
            st = statusT(spikes->handleCommand(&msg));
        else
            st = statusT(owner->windowT::doCommand(&msg));
        break;
    }
    case kMenuExportIgor:
        st = owner ? owner->exportOverlayToIgor() : kErrGeneral;
        break;
    default:
        return false;
    }
    if (st != 0)
        alertErrorCode(st);
    return true;
}

} // namespace qv
