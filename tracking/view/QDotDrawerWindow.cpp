#include "tracking/view/QDotDrawerWindow.h"

#include "sequence/core/ImageOptionMenu.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "ui/MyTextEditWindow.h"
#include "ui/wincNS.h"
#include "platform/gui/WindowPlacementNS.h"
#include "tracking/QDotBrowser.h"
#include "tracking/QDotCircular.h"
#include "tracking/view/QDotDragList.h"
#include "tracking/QDotDrawer.h"
#include "tracking/QDotMsd.h"
#include "tracking/QDotTrackOverlay.h"
#include "tracking/QDotSynapseMap.h"
#include "tracking/QDotTrajectoryTables.h"
#include "tracking/view/QDotColourSelector.h"
#include "tracking/view/QDotSynapseColourDialog.h"
#include "tracking/view/QDotTextOutDialog.h"
#include "tracking/view/QDotTracker3DWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <memory>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace {

class QDotDrawerDialog;

// The list's columns by property number, in the order shown: the drawer adds its "L, Dmac" column
// after those of the trajectory list it builds on.
const int kDrawerColumns[] = {1001, 1002, 1003, 1004, 1005, 1006, 1008, 1009, 1007};
const char* const kDrawerTitles[] = {"", "#", "frames", "points", "D", "loc", "x", "y", "L, Dmac"};
// The "L, Dmac" column: its place, its opening width and the range a drag keeps it in.
constexpr int kConfinementColumn = 8, kConfinementWidth = 115, kConfinementMin = 100, kConfinementMax = 130;

// Common base of the two plots: blank until the list gives them a trajectory.
class DrawerPlot : public QWidget {
public:
    DrawerPlot(QDotDrawerDialog* drawer, int tag);
    QSize sizeHint() const override { return {260, 120}; }

protected:
    // Background and frame, then the subclass's plot of the trajectory and its active run.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QDotTrackerT* tracker = nullptr;
        const spotT* spot = nullptr;
        const segmentT* active = nullptr;
        if (begin(painter, &tracker, &spot, &active))
            draw(painter, tracker, spot, active);
    }
    virtual void draw(QPainter& painter, QDotTrackerT* tracker, const spotT* spot, const segmentT* active) = 0;
    // The tracker, trajectory and run to draw, or false (then only the background is painted).
    bool subject(QDotTrackerT** tracker, const spotT** spot, const segmentT** run) const;
    // Paints the background and, with a subject, the grey frame; false without one.
    bool begin(QPainter& painter, QDotTrackerT** tracker, const spotT** spot, const segmentT** run) const
    {
        painter.fillRect(rect(), palette().color(QPalette::Window));
        if (!subject(tracker, spot, run))
            return false;
        // Middle grey, half of full white (Qt's own grey is lighter and bluish).
        painter.setPen(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
        painter.drawRect(QRectF(1, 1, width() - 2, height() - 2));
        return true;
    }
    QDotDrawerDialog* drawer_;
};

class MsdPlot : public DrawerPlot {
public:
    explicit MsdPlot(QDotDrawerDialog* drawer) : DrawerPlot(drawer, 20) { setCursor(Qt::SizeVerCursor); }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void draw(QPainter& painter, QDotTrackerT* tracker, const spotT* spot, const segmentT* active) override;

private:
    double y0_ = 0, s0_ = 1;
};

class InstantDPlot : public DrawerPlot {
public:
    explicit InstantDPlot(QDotDrawerDialog* drawer) : DrawerPlot(drawer, 15) {}

protected:
    void draw(QPainter& painter, QDotTrackerT* tracker, const spotT* spot, const segmentT* active) override;
};

class QDotDrawerDialog : public QDialog {
public:
    QDotDrawerDialog(SeqImageOnDisk* image, QWidget* imageWindow);
    ~QDotDrawerDialog() override;

    SeqImageOnDisk* image() const { return image_; }
    QDotTrackerT* tracker() const { return image_ ? image_->tracker.get() : nullptr; }
    // The shown trajectory and run by position; -1 none.
    int32_t currentSpot = -1, currentSegment = -1, currentPoint = -1;
    // The MSD plot's full scale lives with the tracker, so a closed and reopened drawer keeps it.
    float& msdScale() { return tracker() ? tracker()->drawerMsdScale : noTrackerScale_; }

    void attach();
    // The drawer moves with its image window.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == imageWindow_ && (e->type() == QEvent::Move || e->type() == QEvent::Resize))
            attach();
        return QDialog::eventFilter(watched, e);
    }
    bool labelsOn() const { return labels_ && labels_->isChecked(); }
    bool synapseOverlayOn() const { return overlay_ && overlay_->isChecked(); }
    bool showImageOn() const { return !showImage_ || showImage_->isChecked(); }
    void clearPlots()
    {
        currentSpot = currentSegment = currentPoint = -1;
        plotMsd_->update();
        plotInstant_->update();
    }
    // Refreshes the trajectory tables with the drawer's settings, refills the list and empties
    // the plots: the refresh may drop the runs the plots showed.
    void rebuild();
    // The tracker whose rows the list shows.
    const QDotTrackerT* shownTracker() const { return shown_; }
    // That tracker is being deleted: the rows and the browser let go of it while it is still
    // whole, and the drawer goes.
    void trackerGone()
    {
        list_->clear();
        rows_.clear();
        browser_.reset();
        shown_ = nullptr;
        hide();
        deleteLater();
    }

private:
    void reloadList();
    // The drawer's own trajectory browser (its rows refreshed): drags name it, and only its own
    // rows are taken back. Null without a tracker.
    QDotBrowserT* browser();
    // The browser's trajectory rows of the selected drawer rows.
    std::vector<int64_t> selectedSpotIds(const QDotBrowserT& base) const;
    void contextMenu();
    void menuCommand(int code);
    void selectionChanged();
    void redrawImage()
    {
        if (image_) {
            image_->dispBufferStale = true;
            image_->redrawImageView();
        }
    }
    // The image and the tracker's 3-D view, its planes compiled anew.
    void refreshPictures()
    {
        redrawImage();
        qdotRedisplayTracker3D(image_);
    }

    SeqImageOnDisk* image_;
    float noTrackerScale_ = 1.0f;
    QPointer<QWidget> imageWindow_;
    QTreeWidget* list_ = nullptr;
    QSpinBox* distance_ = nullptr;     // 8
    QSpinBox* fraction_ = nullptr;     // 17
    QPushButton* apply_ = nullptr;     // 9
    QCheckBox* invert_ = nullptr;      // 6
    QCheckBox* labels_ = nullptr;      // 2
    QCheckBox* overlay_ = nullptr;     // 4
    QCheckBox* showImage_ = nullptr;   // 3
    QButtonGroup* classes_ = nullptr;  // 10
    MsdPlot* plotMsd_ = nullptr;
    InstantDPlot* plotInstant_ = nullptr;
    std::vector<QDotBrowserRow> rows_;
    std::unique_ptr<QDotBrowserT> browser_;
    const QDotTrackerT* shown_ = nullptr;
};

// A list row that sorts by the drawer's comparison of its column: D by D, the others by trajectory.
class DrawerRowItem : public QTreeWidgetItem {
public:
    DrawerRowItem(const QDotTrackerT* tracker, const std::vector<QDotBrowserRow>* rows, size_t row)
        : tracker_(tracker), rows_(rows), row_(row)
    {
    }
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const auto* o = dynamic_cast<const DrawerRowItem*>(&other);
        const int column = treeWidget() ? treeWidget()->sortColumn() : -1;
        if (!o || !tracker_ || column < 0 || size_t(column) >= std::size(kDrawerColumns) || row_ >= rows_->size() ||
            o->row_ >= rows_->size())
            return QTreeWidgetItem::operator<(other);
        const double c = qdotDrawerCompare(*tracker_, (*rows_)[row_], (*rows_)[o->row_], kDrawerColumns[column]);
        return c != 0 ? c < 0 : row_ < o->row_;
    }

private:
    const QDotTrackerT* tracker_;
    const std::vector<QDotBrowserRow>* rows_;
    size_t row_;
};

std::map<SeqImageOnDisk*, QPointer<QDotDrawerDialog>>& openDrawers()
{
    static std::map<SeqImageOnDisk*, QPointer<QDotDrawerDialog>> m;
    return m;
}

// The image's entry goes while the drawer is still whole (the base classes' destructors and its
// destroyed signal see a mere widget): unless the drawer went with its tracker and the image has
// another one by now, the entry is this drawer's.
QDotDrawerDialog::~QDotDrawerDialog()
{
    auto it = openDrawers().find(image_);
    if (it != openDrawers().end() && (it->second.isNull() || it->second.data() == this))
        openDrawers().erase(it);
}

DrawerPlot::DrawerPlot(QDotDrawerDialog* drawer, int tag) : QWidget(drawer), drawer_(drawer)
{
    setObjectName(QString::number(tag));
    setMinimumSize(120, 60);
}

bool DrawerPlot::subject(QDotTrackerT** tracker, const spotT** spot, const segmentT** run) const
{
    QDotTrackerT* t = drawer_->tracker();
    if (!t || drawer_->currentSpot < 0 || size_t(drawer_->currentSpot) >= t->spots.size())
        return false;
    *tracker = t;
    *spot = &t->spots[size_t(drawer_->currentSpot)];
    const auto& runs = (*spot)->segments2;
    *run = drawer_->currentSegment >= 0 && size_t(drawer_->currentSegment) < runs.size()
               ? &runs[size_t(drawer_->currentSegment)]
               : nullptr;
    return true;
}

// Only the main button drags the scale; another button held down leaves it.
void MsdPlot::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    y0_ = e->position().y();
    s0_ = drawer_->msdScale();
}

void MsdPlot::mouseMoveEvent(QMouseEvent* e)
{
    if (!(e->buttons() & Qt::LeftButton))
        return;
    drawer_->msdScale() = qdotMsdDragScale(e->position().y(), y0_, s0_);
    update();
}

QColor axisColour(const QWidget* w) { return w->palette().color(QPalette::WindowText); }

void MsdPlot::draw(QPainter& painter, QDotTrackerT* tracker, const spotT* spot, const segmentT* active)
{
    QdotTrackerParamT& p = tracker->params;
    const int L = std::max(p.msdFitPoints, 0) + 4;
    const double x = 0, y = 0, w = width(), h = height();
    const double left = x + 20, right = x + w - 2, top = y + 2, bottom = y + h - 12;
    const int X0 = int(left), W = int(right - 4) - X0, hNeg = int(top - bottom), B = int(bottom);
    const float s = drawer_->msdScale();
    QPainterPath axis;
    axis.moveTo(left - 1, top);
    axis.lineTo(left - 1, bottom);
    axis.moveTo(left, bottom + 1);
    axis.lineTo(right, bottom + 1);
    QFont font(QStringLiteral("Monospace"));
    font.setPixelSize(8);
    painter.setFont(font);
    painter.setPen(axisColour(this));
    const QFontMetrics fm(font);
    for (int i = 0; i < std::max(L, 1); ++i) {
        const int xi = qdotMsdLagX(i, X0, W, L);
        axis.moveTo(xi, bottom);
        axis.lineTo(xi, bottom + 1);
        painter.drawText(QPointF(xi - 3, bottom + 1 + fm.ascent()), QString::number(i));
    }
    const QDotMsdTicks ticks = qdotMsdTicks(s);
    for (float v : ticks.values) {
        const int yv = qdotMsdValueY(v, B, hNeg, s);
        axis.moveTo(left, yv);
        axis.lineTo(left + 1, yv);
        const QString label = QString::asprintf("%.*f", ticks.decimals, double(v));
        painter.drawText(QPointF(left - 3 - fm.horizontalAdvance(label), yv + 5), label);
    }
    painter.drawPath(axis);
    // The curves: every run in grey, the active one in red over its fitted line.
    std::vector<std::vector<float>> curves;
    float D = std::nanf(""), offset = std::nanf("");
    for (const segmentT& run : spot->segments2) {
        calcMSD(p, run.points.data(), int64_t(run.points.size()), L, false);
        curves.push_back(p.msdValues);
        if (&run == active)
            D = diffusionOf(p, run.points.data(), int64_t(run.points.size()), &offset);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    auto curve = [&](const std::vector<float>& msd) {
        QPainterPath path(QPointF(X0, B));
        for (int j = 1; j < L && size_t(j) < msd.size(); ++j)
            if (std::isfinite(msd[size_t(j)]))
                path.lineTo(qdotMsdLagX(j, X0, W, L), qdotMsdValueY(msd[size_t(j)], B, hNeg, s));
        painter.drawPath(path);
    };
    painter.setPen(QColor::fromRgbF(49152.f / 65535, 49152.f / 65535, 49152.f / 65535));
    for (size_t k = curves.size(); k-- > 0;)
        if (&spot->segments2[k] != active)
            curve(curves[k]);
    if (!active)
        return;
    if (std::isfinite(D) && std::isfinite(offset)) {
        painter.setPen(QColor::fromRgbF(1.f, 40960.f / 65535, 40960.f / 65535));
        const float end = offset + 4 * D * float(L) * p.frameInterval / 1000;
        painter.drawLine(QPointF(X0, qdotMsdValueY(offset, B, hNeg, s)),
                         QPointF(X0 + (L > 1 ? (W * L) / (L - 1) : 0), qdotMsdValueY(end, B, hNeg, s)));
    }
    painter.setPen(Qt::red);
    curve(curves[size_t(active - spot->segments2.data())]);
}

void InstantDPlot::draw(QPainter& painter, QDotTrackerT* tracker, const spotT* spot, const segmentT* active)
{
    const double w = width(), h = height();
    const std::vector<CoordT>& pts = spot->allPoints;
    if (pts.empty())
        return;
    const std::vector<double> d = qdotInstantD(tracker->params, pts, tracker->params.msdWindow);
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : d)
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    const double left = 2, top = 2, W = w - 4, H = h - 4;
    const double F = double(tracker->image ? tracker->image->frameCount - 1 : 0);
    auto xOf = [&](int64_t f) { return F == 0 ? left : left + double(f) * W / F; };
    if (active) {
        int x1 = active->points.empty() ? int(xOf(0)) : int(xOf(active->points.front().frame));
        int x2 = active->points.empty() ? int(xOf(0)) : int(xOf(active->points.back().frame));
        if (x1 == x2)
            x2 = x1 + 1;
        const QColor band = QColor::fromRgbF(57344.f / 65535, 57344.f / 65535, 57344.f / 65535);
        painter.fillRect(QRectF(std::min(x1, x2), top, std::abs(x2 - x1), h - 4), band);
    }
    const double base = top + 0.66 * std::abs(H);
    const int B = int(base), S = int(top + 5 - base);
    const double R = hi - lo;
    QPainterPath path;
    bool started = false;
    for (size_t i = 0; i < pts.size(); ++i) {
        if (!std::isfinite(d[i]))
            continue;
        const double yv = R == 0 ? B : B + int((d[i] - lo) * S / R);
        const QPointF at(xOf(pts[i].frame), yv);
        started ? path.lineTo(at) : path.moveTo(at);
        started = true;
    }
    painter.setPen(Qt::red);
    painter.drawPath(path);
    const double stripBottom = top + std::abs(H);
    QPainterPath strip;
    for (size_t i = 0; i < pts.size(); ++i) {
        const int32_t code = pts[i].kind;
        const double level = int(code == 4 ? stripBottom - 0.33 * std::abs(H)
                                 : code == 2 ? stripBottom - 0.16 * std::abs(H)
                                             : stripBottom);
        i == 0 ? strip.moveTo(xOf(pts[i].frame), level) : strip.lineTo(xOf(pts[i].frame), level);
    }
    painter.setPen(axisColour(this));
    painter.drawPath(strip);
}

QDotDrawerDialog::QDotDrawerDialog(SeqImageOnDisk* image, QWidget* imageWindow)
    : QDialog(imageWindow, Qt::Tool), image_(image), imageWindow_(imageWindow)
{
    setObjectName(QStringLiteral("DialogQdotTracker2D"));
    setWindowTitle(QStringLiteral("trajectories"));
    setAttribute(Qt::WA_DeleteOnClose);
    QDotTrackerT* t = tracker();
    auto* dragList = new QDotDragList(this);
    list_ = dragList;
    // Rows dragged onto the empty area of this very list go to the garbage trajectory.
    dragList->dragPayload = [this] {
        QDotBrowserT* b = browser();
        return b ? b->dragData(selectedSpotIds(*b)) : QByteArray();
    };
    dragList->droppedOnEmpty = [this](const QByteArray& data) {
        QDotBrowserT* b = browser();
        if (!b)
            return false;
        if (!b->acceptDrop(data, 0)) {
            // Rows moved before a stop are shown where they went.
            if (b->discardMoved)
                rebuild();
            return false;
        }
        rebuild();
        return true;
    };
    list_->setObjectName(QStringLiteral("1"));
    list_->setColumnCount(int(std::size(kDrawerColumns)));
    QStringList titles;
    for (const char* title : kDrawerTitles)
        titles << QString::fromLatin1(title);
    list_->setHeaderLabels(titles);
    // The "L, Dmac" column opens wide enough for two five-decimal numbers, and a drag keeps it
    // between 100 and 130 points (the header's own limits would hold every column).
    // As the last column it would otherwise be stretched over the rest of the list's width.
    list_->header()->setStretchLastSection(false);
    list_->header()->resizeSection(kConfinementColumn, kConfinementWidth);
    connect(list_->header(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section == kConfinementColumn && (size < kConfinementMin || size > kConfinementMax))
            list_->header()->resizeSection(section, std::clamp(size, kConfinementMin, kConfinementMax));
    });
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSortingEnabled(true);
    list_->sortByColumn(1, Qt::AscendingOrder);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QWidget::customContextMenuRequested, this, [this] { contextMenu(); });
    // A spot row's open state is the spot's open flag (the mark that lists it here).
    auto keepOpen = [this](QTreeWidgetItem* item, uint8_t on) {
        QDotTrackerT* tr = tracker();
        const qlonglong i = item ? item->data(0, Qt::UserRole).toLongLong() : -1;
        if (!tr || item->parent() || i < 0 || size_t(i) >= rows_.size() || rows_[size_t(i)].segmentOrdinal >= 0 ||
            size_t(rows_[size_t(i)].spotOrdinal) >= tr->spots.size())
            return;
        tr->spots[size_t(rows_[size_t(i)].spotOrdinal)].expanded = on;
    };
    connect(list_, &QTreeWidget::itemExpanded, this, [keepOpen](QTreeWidgetItem* item) { keepOpen(item, 1); });
    connect(list_, &QTreeWidget::itemCollapsed, this, [keepOpen](QTreeWidgetItem* item) { keepOpen(item, 0); });
    // A double click on a trajectory's colour opens the colour selector for it.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
        QDotTrackerT* tr = tracker();
        const qlonglong i = item ? item->data(0, Qt::UserRole).toLongLong() : -1;
        if (!tr || column != 0 || i < 0 || size_t(i) >= rows_.size() || rows_[size_t(i)].segmentOrdinal >= 0)
            return;
        const int32_t spot = rows_[size_t(i)].spotOrdinal;
        if (runQDotColourSelector(*tr, spot == tr->garbageSpot ? -1 : spot, this, [this] { redrawImage(); }) == 0)
            rebuild();
    });

    auto* grid = new QGridLayout;
    const char* const checkTitles[] = {"number labels", "show image", "synapse overlay"};
    for (int tag = 2; tag <= 4; ++tag) {
        auto* c = new QCheckBox(QString::fromLatin1(checkTitles[tag - 2]), this);
        c->setObjectName(QString::number(tag));
        connect(c, &QCheckBox::toggled, this, [this] { redrawImage(); });
        grid->addWidget(c, tag - 2, 0);
        if (tag == 2)
            labels_ = c;
        if (tag == 3) {
            // The frame stays in view until the user hides it.
            c->setChecked(true);
            showImage_ = c;
        }
        if (tag == 4)
            overlay_ = c;
    }
    auto* discard = new QPushButton(QStringLiteral("discard synapse image"), this);
    discard->setObjectName(QStringLiteral("5"));
    discard->setAutoDefault(false);
    connect(discard, &QPushButton::clicked, this, [this] {
        if (QDotTrackerT* tr = tracker())
            qdotSetSynapseMask(*tr, matT<int>());
        rebuild();
        close();
    });
    grid->addWidget(discard, 0, 1);
    auto* colours = new QPushButton(QStringLiteral("synapse image colours..."), this);
    colours->setObjectName(QStringLiteral("19"));
    colours->setAutoDefault(false);
    connect(colours, &QPushButton::clicked, this, [this] {
        QDotTrackerT* tr = tracker();
        if (tr && runQDotSynapseColourDialog(tr->display.synCol, imageWindow_ ? imageWindow_.data() : this) == 0)
            rebuild();
    });
    grid->addWidget(colours, 4, 1);
    auto* report = new QPushButton(QStringLiteral("text output..."), this);
    report->setObjectName(QStringLiteral("18"));
    report->setAutoDefault(false);
    connect(report, &QPushButton::clicked, this, [this] {
        // The trajectories in the order the list shows them.
        std::vector<int32_t> order;
        for (int i = 0; i < list_->topLevelItemCount(); ++i) {
            const qlonglong row = list_->topLevelItem(i)->data(0, Qt::UserRole).toLongLong();
            if (row >= 0 && size_t(row) < rows_.size())
                order.push_back(rows_[size_t(row)].spotOrdinal);
        }
        const int column = list_->sortColumn();
        std::vector<QDotReportSort> sorts;
        if (column >= 0 && size_t(column) < std::size(kDrawerColumns))
            sorts.push_back({kDrawerColumns[column], list_->header()->sortIndicatorOrder() == Qt::DescendingOrder});
        runQDotTextOutDialog(image_, order, true, this, sorts);
    });
    grid->addWidget(report, 4, 0);
    invert_ = new QCheckBox(QStringLiteral("invert synapse mask"), this);
    invert_->setObjectName(QStringLiteral("6"));
    connect(invert_, &QCheckBox::toggled, this, [this] { rebuild(); });
    grid->addWidget(invert_, 1, 1);
    auto field = [&](int tag, int32_t value) {
        auto* f = new QSpinBox(this);
        f->setObjectName(QString::number(tag));
        f->setRange(0, 100);
        f->setValue(value);
        f->setKeyboardTracking(false);
        return f;
    };
    distance_ = field(8, t ? t->display.drawerLabels : 2);
    fraction_ = field(17, t ? t->display.drawerSetting17 : 3);
    apply_ = new QPushButton(QStringLiteral("apply"), this);
    apply_->setObjectName(QStringLiteral("9"));
    apply_->setAutoDefault(false);
    apply_->setEnabled(false);
    connect(apply_, &QPushButton::clicked, this, [this] { rebuild(); });
    // A changed value enables apply; the same value typed again leaves it as it was.
    connect(distance_, &QSpinBox::valueChanged, this, [this](int v) {
        QDotTrackerT* tr = tracker();
        if (tr && tr->display.drawerLabels != v) {
            tr->display.drawerLabels = v;
            apply_->setEnabled(true);
        }
    });
    connect(fraction_, &QSpinBox::valueChanged, this, [this](int v) {
        QDotTrackerT* tr = tracker();
        if (tr && tr->display.drawerSetting17 != v) {
            tr->display.drawerSetting17 = v;
            apply_->setEnabled(true);
        }
    });
    grid->addWidget(distance_, 2, 1);
    grid->addWidget(fraction_, 3, 1);
    grid->addWidget(apply_, 3, 0);
    classes_ = new QButtonGroup(this);
    const char* const classTitles[] = {"perisynaptic as synaptic", "perisynaptic as extrasynaptic", "perisynaptic"};
    auto* radios = new QVBoxLayout;
    for (int k = 1; k <= 3; ++k) {
        auto* r = new QRadioButton(QString::fromLatin1(classTitles[k - 1]), this);
        r->setObjectName(QStringLiteral("10.%1").arg(k));
        classes_->addButton(r, k);
        radios->addWidget(r);
    }
    if (QAbstractButton* b = classes_->button((t ? t->synClassChoice : 0) + 1))
        b->setChecked(true);
    connect(classes_, &QButtonGroup::idClicked, this, [this](int id) {
        const int choice = id - 1;
        QDotTrackerT* tr = tracker();
        if (!tr || choice < 0 || choice > 2 || choice == tr->synClassChoice)
            return;
        tr->synClassChoice = choice;
        rebuild();
    });
    plotInstant_ = new InstantDPlot(this);
    plotMsd_ = new MsdPlot(this);
    auto* right = new QVBoxLayout;
    right->addLayout(grid);
    right->addLayout(radios);
    right->addWidget(plotMsd_, 1);
    right->addWidget(plotInstant_, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(right);
    reloadList();
    if (imageWindow)
        imageWindow->installEventFilter(this);
}

void QDotDrawerDialog::attach()
{
    if (!imageWindow_)
        return;
    const QRect f = imageWindow_->frameGeometry();
    // The placement rule is stated with y rising upwards; the image window's top edge there is
    // -top in a screen whose y falls downwards.
    const auto [x, yUp] = qdotDrawerTopLeft(f.x(), -(f.y() + f.height()), f.width(), f.height());
    move(int(x), int(-yUp));
}

void QDotDrawerDialog::rebuild()
{
    if (QDotTrackerT* t = tracker()) {
        int W = 0, H = 0;
        if (image_->subregionCount() >= 1) {
            const rectT<int> r = image_->subregionRect(0);
            W = std::abs(r.s.x);
            H = std::abs(r.s.y);
        }
        qdotRebuildSynapseMap(*t, invert_ && invert_->isChecked(), W, H, image_->frameCount);
        // The 3-D view lists the same trajectories with their synaptic share, and offers its
        // synapse plane only while a map exists.
        if (QDotTracker3DWindow* w = qdotTracker3DOf(image_))
            w->rebuild();
    }
    apply_->setEnabled(false);
    clearPlots();
    reloadList();
    redrawImage();
}

void QDotDrawerDialog::reloadList()
{
    const QSignalBlocker block(list_);
    // Filled unsorted, then sorted once by the column the user chose.
    list_->setSortingEnabled(false);
    list_->clear();
    QDotTrackerT* t = tracker();
    shown_ = t;
    rows_ = t ? qdotDrawerRows(*t) : std::vector<QDotBrowserRow>();
    // A spot's segment and point rows hang flat under its row, in row order, while the spot is
    // open; a closed spot's further rows get no item.
    QTreeWidgetItem* spotItem = nullptr;
    bool spotOpen = false;
    std::vector<QTreeWidgetItem*> open;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const QDotBrowserRow& r = rows_[i];
        if (r.segmentOrdinal >= 0 && (!spotItem || !spotOpen))
            continue;
        auto* item = new DrawerRowItem(t, &rows_, i);
        item->setData(0, Qt::UserRole, qlonglong(i));
        for (size_t c = 0; c < std::size(kDrawerColumns); ++c) {
            QString text;
            qdotDrawerCellText(*t, r, kDrawerColumns[c], &text);
            item->setText(int(c), text);
        }
        if (r.segmentOrdinal < 0) {
            uint16_t rgb[3];
            qdotTrajectoryColour(*t, r.spotOrdinal == t->garbageSpot ? -1 : r.spotOrdinal, rgb);
            item->setData(0, Qt::DecorationRole, QColor::fromRgba64(rgb[0], rgb[1], rgb[2]));
            list_->addTopLevelItem(item);
            spotItem = item;
            spotOpen = size_t(r.spotOrdinal) < t->spots.size() && t->spots[size_t(r.spotOrdinal)].expanded;
            item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            if (spotOpen)
                open.push_back(item);
        } else {
            spotItem->addChild(item);
        }
    }
    list_->setSortingEnabled(true);
    for (QTreeWidgetItem* item : open)
        item->setExpanded(true);
}

bool confirmDrawerGarbageDiscard();

QDotBrowserT* QDotDrawerDialog::browser()
{
    QDotTrackerT* t = tracker();
    if (!t)
        return nullptr;
    // A new tracking run gives the image another tracker: the browser follows it.
    if (!browser_ || browser_->tracker() != t)
        browser_ = std::make_unique<QDotBrowserT>(t);
    browser_->refresh();
    browser_->confirmDiscardGarbage = confirmDrawerGarbageDiscard;
    browser_->shiftHeld = qdotTrajectoryListShiftNow;
    return browser_.get();
}

std::vector<int64_t> QDotDrawerDialog::selectedSpotIds(const QDotBrowserT& base) const
{
    std::vector<int64_t> ids;
    for (QTreeWidgetItem* item : list_->selectedItems()) {
        const qlonglong i = item->data(0, Qt::UserRole).toLongLong();
        if (i < 0 || size_t(i) >= rows_.size())
            continue;
        const int32_t spot = rows_[size_t(i)].spotOrdinal;
        for (size_t r = 0; r < base.rows().size(); ++r)
            if (base.rows()[r].spotOrdinal == spot && base.rows()[r].segmentOrdinal < 0 &&
                std::find(ids.begin(), ids.end(), int64_t(r + 1)) == ids.end())
                ids.push_back(int64_t(r + 1));
    }
    return ids;
}

void QDotDrawerDialog::contextMenu()
{
    QMenu menu(list_);
    addTrajectoryListCommands(menu, !list_->selectedItems().isEmpty(), this, [this](int code) { menuCommand(code); });
    qdotDrawerMenuRunner()(menu);
}

bool confirmDrawerGarbageDiscard()
{
    return QMessageBox::warning(nullptr, QString(), QStringLiteral("discard gargage?"),
                                QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

// The commands of the trajectory list act on the selected rows' trajectories: the drawer's runs
// are not the tracker's chunks. Only the MSD is the run's own, taken from the run's points.
void QDotDrawerDialog::menuCommand(int code)
{
    QDotTrackerT* tr = tracker();
    if (!tr)
        return;
    QDotBrowserT& base = *browser();
    const std::vector<int64_t> ids = selectedSpotIds(base);
    switch (code) {
    case 4: {
        // A run's own MSD: the runs are the drawer's, so its rows name them, not the chunks.
        std::vector<size_t> picked;
        for (QTreeWidgetItem* item : list_->selectedItems()) {
            const qlonglong i = item->data(0, Qt::UserRole).toLongLong();
            if (i >= 0 && size_t(i) < rows_.size() && !(item->parent() && item->parent()->isSelected()))
                picked.push_back(size_t(i));
        }
        std::sort(picked.begin(), picked.end());
        std::vector<QDotBrowserRow> rows;
        for (size_t i : picked)
            rows.push_back(rows_[i]);
        QApplication::clipboard()->setText(qdotDrawerMsdText(*tr, rows));
        return;
    }
    case 5: {
        statusT igor = 0;
        const QStringList lines = base.circularAnalysis(ids, qdotCircularImageBase(*image_),
                                                        qdotCircularInputs(*image_), &igor);
        // Each line ends with its own newline. The Log comes to the front with the results, so
        // that they are seen over the list they were asked from.
        if (!lines.isEmpty()) {
            if (MyTextEditWindow* log = logWindow())
                log->appendText(true, lines.join(QString()));
            else
                for (const QString& line : lines)
                    appendToLog(line);
        }
        // A hand-over that could not be written is told, as every Igor export tells it.
        alertErrorCode(igor);
        return;
    }
    default:
        // A discard that stopped part-way has still moved the rows before the stop.
        if (base.doMenuCommand(code, ids) || (code == 3 && base.discardMoved))
            rebuild();
    }
}

void QDotDrawerDialog::selectionChanged()
{
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) {
        clearPlots();
    } else {
        const qlonglong i = selected.front()->data(0, Qt::UserRole).toLongLong();
        if (i < 0 || size_t(i) >= rows_.size())
            return;
        const QDotBrowserRow& r = rows_[size_t(i)];
        const int32_t point = r.pointIndex;
        // A point row shows its frame, as the 3-D view's list does.
        if (QDotTrackerT* tr = tracker())
            qdotShowPointRowFrame(image_, *tr, r, true);
        if (r.spotOrdinal == currentSpot && r.segmentOrdinal == currentSegment) {
            // Another point of the same run: the plots stay; its mark on the image moves.
            if (point != currentPoint) {
                currentPoint = point;
                refreshPictures();
            }
            return;
        }
        currentPoint = point;
        currentSpot = r.spotOrdinal;
        currentSegment = r.segmentOrdinal;
        plotMsd_->update();
        plotInstant_->update();
    }
    refreshPictures();
}

} // namespace

QWidget* openQDotDrawer(SeqImageOnDisk* image, QWidget* imageWindow)
{
    if (!image || !image->tracker)
        return nullptr;
    QPointer<QDotDrawerDialog>& d = openDrawers()[image];
    if (d)
        return d;
    d = new QDotDrawerDialog(image, imageWindow);
    d->attach();
    // It hangs beside its image window, where attaching put it.
    if (imageWindow)
        placementNS::leaveInPlace(d);
    d->show();
    return d;
}

QWidget* qdotDrawerOf(SeqImageOnDisk* image)
{
    auto it = openDrawers().find(image);
    return it == openDrawers().end() ? nullptr : it->second.data();
}

void closeQDotDrawerOfTracker(SeqImageOnDisk* image, const QDotTrackerT* tracker)
{
    auto it = openDrawers().find(image);
    if (it == openDrawers().end() || !it->second || it->second->shownTracker() != tracker)
        return;
    QDotDrawerDialog* d = it->second;
    openDrawers().erase(it);
    d->trackerGone();
}

void reattachQDotDrawer(SeqImageOnDisk* image)
{
    auto it = openDrawers().find(image);
    if (it != openDrawers().end() && it->second)
        it->second->attach();
}

std::function<void(QMenu& menu)>& qdotDrawerMenuRunner()
{
    static std::function<void(QMenu&)> run = [](QMenu& menu) { menu.exec(QCursor::pos()); };
    return run;
}

QDotOverlayOptions qdotDrawerOverlayOptions(SeqImageOnDisk* image)
{
    QDotOverlayOptions o;
    auto it = openDrawers().find(image);
    if (it == openDrawers().end() || !it->second)
        return o;
    const QDotDrawerDialog* d = it->second;
    o.labels = d->labelsOn();
    o.synapseOverlay = d->synapseOverlayOn();
    o.showImage = d->showImageOn();
    o.currentSpot = d->currentSpot;
    o.currentSegment = d->currentSegment;
    o.currentPoint = d->currentPoint;
    return o;
}

std::function<statusT(SeqImageOnDisk* image, matT<int>* mask)>& qdotSynapseImageChooser()
{
    static std::function<statusT(SeqImageOnDisk*, matT<int>*)> choose;
    return choose;
}

statusT chooseQDotSynapseImage(SeqImageOnDisk* image, QWidget* imageWindow)
{
    if (!image || !image->tracker || !qdotSynapseImageChooser())
        return 256;
    matT<int> mask;
    if (statusT st = qdotSynapseImageChooser()(image, &mask))
        return st;
    qdotSetSynapseMask(*image->tracker, mask);
    openQDotDrawer(image, imageWindow);
    if (QDotDrawerDialog* d = openDrawers()[image])
        d->rebuild();
    return 0;
}

bool rebuildQDotDrawer(SeqImageOnDisk* image)
{
    auto it = openDrawers().find(image);
    if (it == openDrawers().end() || !it->second)
        return false;
    it->second->rebuild();
    return true;
}

QDotEditSelection qdotDrawerEditSelection(SeqImageOnDisk* image)
{
    auto it = openDrawers().find(image);
    if (it == openDrawers().end() || !it->second)
        return {};
    QDotDrawerDialog* d = it->second;
    return {&d->currentSpot, &d->currentSegment, &d->currentPoint};
}
