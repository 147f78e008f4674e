#include "sequence/core/view/BioImageShowGrid.h"

#include "sequence/core/view/BioImageView.h"
#include "platform/gui/ControlActionNS.h"
#include "ui/CursorNS.h"
#include "ui/SlideTextEditNS.h"
#include "sequence/core/view/ImageOptionWidgets.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"
#include "core/pref.h"
#include "sequence/core/view/prefColor.h"
#include "core/saturatingCast.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kGridNib = "BioImageShowGrid";
constexpr const char* kGridClass = kBioImageGridClassName;

const QString kColNKey = QStringLiteral("BioImageShowGrid_ColN");
const QString kRowNKey = QStringLiteral("BioImageShowGrid_RowN");
const QString kDotSizeKey = QStringLiteral("BioImageShowGrid_DotSize");
const QString kColorKey = QStringLiteral("BioImageShowGrid_Color");
const QString kIntervalKey = QStringLiteral("BioImageShowGrid_Interval");
const QString kWithLineKey = QStringLiteral("BioImageShowGrid_WithLine");

// The view's tool tip from before the mouse came over a grid (one for the whole program).
QString& gridSavedToolTip()
{
    static QString tip;
    return tip;
}

// "{x, y}", as a keyed archive codes a point.
QString gridPointText(vec2<double> p)
{
    return QStringLiteral("{%1, %2}").arg(QString::number(p.x, 'g', 17), QString::number(p.y, 'g', 17));
}

std::optional<vec2<double>> gridPointFrom(const QString& text)
{
    QString t = text.trimmed();
    if (!t.startsWith(QLatin1Char('{')) || !t.endsWith(QLatin1Char('}')))
        return std::nullopt;
    const QStringList parts = t.mid(1, t.size() - 2).split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    bool okX = false, okY = false;
    const double x = parts[0].trimmed().toDouble(&okX), y = parts[1].trimmed().toDouble(&okY);
    if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return vec2<double>(x, y);
}

// Dialog: label 3 the unit, field 4 the interval, fields 5-7 columns, rows and dot size, switch 8
// the lines, button 9 the colour, OK (1) and Cancel (2).
WindowNS* buildShowGridDialog(WindowControllerNS* owner)
{
    WindowNS* w = optionDialogWindow("Grid", QSizeF(300, 230));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("interval")), 0, 0);
    // The interval slides with the mouse like the program's other number fields, in tenths as
    // the field shows it, within the slide field's own range of ±134,217,727.
    auto* interval = tagged(new SlideTextEditNS, 4);
    interval->slideTextEdit()->integerValues = false;
    interval->slideTextEdit()->format = cstring(QStringLiteral("%.1f"));
    grid->addWidget(interval, 0, 1);
    grid->addWidget(tagged(new QLabel(QStringLiteral("px")), 3), 0, 2);
    const struct {
        const char* label;
        int64_t tag;
    } fields[] = {{"columns", 5}, {"rows", 6}, {"dot size", 7}};
    int row = 1;
    for (const auto& f : fields) {
        grid->addWidget(new QLabel(QString::fromLatin1(f.label)), row, 0);
        auto* edit = tagged(new QLineEdit, f.tag);
        setControlActionNS(edit, "action:", owner);
        grid->addWidget(edit, row++, 1);
    }
    auto* lines = tagged(new QCheckBox(QStringLiteral("with lines")), 8);
    setControlActionNS(lines, "action:", owner);
    grid->addWidget(lines, row++, 0, 1, 2);
    grid->addWidget(optionButton("colour...", 9, owner), row, 0);
    layout->addLayout(grid);
    addOkCancel(w, layout, owner);
    return w;
}

void registerShowGridNib()
{
    static const bool done = [] {
        nibNS::registerNib(QString::fromLatin1(kGridNib), buildShowGridDialog);
        return true;
    }();
    (void)done;
}

// A whole count typed into the dialog, kept within what a grid can sensibly hold.
int32_t gridCountField(dialogT& d, int64_t tag)
{
    const double v = d.getDouble(tag);
    return std::isfinite(v) ? int32_t(std::clamp(std::trunc(v), 0.0, 10000.0)) : 0;
}

// Watches the view for modifier-key changes (the view asks the grid for its contextual-menu items).
class GridViewWatcher : public QObject {
public:
    explicit GridViewWatcher(BioImageShowGrid* grid) : grid_(grid) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        if (t == QEvent::KeyPress || t == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Control || key == Qt::Key_Meta)
                grid_->flagsChanged(static_cast<QKeyEvent*>(event)->modifiers());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    BioImageShowGrid* grid_;
};

} // namespace

BioImageShowGrid::BioImageShowGrid(BioImageView* view) : BioImageMouseHandling(nullptr)
{
    delegate = this;
    setupWithPref();
    attach(view);
}

void BioImageShowGrid::attach(BioImageView* view)
{
    setView(view);
    watchView();
}

BioImageShowGrid::~BioImageShowGrid()
{
    if (view_) {
        QWidget* vp = view_->viewport();
        if (prevCursor_)
            vp->setCursor(*prevCursor_);
        if (vp->toolTip() == helpText())
            vp->setToolTip(gridSavedToolTip());
    }
    watcher_.reset();
}

void BioImageShowGrid::watchView()
{
    if (watched_ == view_ && watcher_)
        return;
    watcher_.reset();
    watched_ = view_;
    if (!view_)
        return;
    watcher_ = std::make_unique<GridViewWatcher>(this);
    view_->installEventFilter(watcher_.get());
    view_->viewport()->installEventFilter(watcher_.get());
}

void BioImageShowGrid::setupWithPref()
{
    colN = Pref(kColNKey).intValue(3);
    rowN = Pref(kRowNKey).intValue(3);
    markSize = Pref(kDotSizeKey).floatValue(5.0f);
    Pref colour(kColorKey);
    if (const std::optional<QColor> c = colorFromPrefValue(colour.valueWithDefault(colorPrefValue(QColor(Qt::red)))))
        color = *c;
    interval = Pref(kIntervalKey).floatValue(100.0f);
    withLine = Pref(kWithLineKey).getBool(false);
}

void BioImageShowGrid::storeToPref() const
{
    Pref(kColNKey).setValue(qint64(colN));
    Pref(kRowNKey).setValue(qint64(rowN));
    Pref(kDotSizeKey).setValue(markSize);
    Pref(kColorKey).setValue(colorPrefValue(color));
    Pref(kIntervalKey).setValue(interval);
    Pref(kWithLineKey).setValue(withLine);
}

QVariantMap BioImageShowGrid::archive() const
{
    QVariantMap m;
    m.insert(QStringLiteral("$classname"), QString::fromLatin1(kGridClass));
    m.insert(QStringLiteral("$classes"), QStringList{QString::fromLatin1(kGridClass), QStringLiteral("NSObject")});
    m.insert(QStringLiteral("colN"), qint64(colN));
    m.insert(QStringLiteral("rowN"), qint64(rowN));
    m.insert(QStringLiteral("withLine"), withLine);
    m.insert(QStringLiteral("rotationRad"), rotationRad);
    m.insert(QStringLiteral("interval"), interval);
    m.insert(QStringLiteral("markSize"), markSize);
    m.insert(QStringLiteral("shift"), gridPointText(shift));
    m.insert(QStringLiteral("color"), colorPrefValue(color));
    return m;
}

std::unique_ptr<BioImageShowGrid> BioImageShowGrid::fromArchive(const QVariant& archived)
{
    if (archived.typeId() != QMetaType::QVariantMap)
        return nullptr;
    const QVariantMap m = archived.toMap();
    if (m.value(QStringLiteral("$classname")).toString() != QLatin1String(kGridClass))
        return nullptr;
    auto grid = std::make_unique<BioImageShowGrid>(nullptr);
    // Counts are kept to what can be drawn: a damaged archive must not ask for billions of dots.
    auto count = [&](const char* key, int32_t& into) {
        const QVariant v = m.value(QString::fromLatin1(key));
        if (v.isValid())
            into = int32_t(std::clamp<qint64>(v.toLongLong(), 0, 10000));
    };
    auto real = [&](const char* key, double& into) {
        const QVariant v = m.value(QString::fromLatin1(key));
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok && std::isfinite(d))
            into = d;
    };
    count("colN", grid->colN);
    count("rowN", grid->rowN);
    if (m.contains(QStringLiteral("withLine")))
        grid->withLine = m.value(QStringLiteral("withLine")).toBool();
    real("rotationRad", grid->rotationRad);
    real("interval", grid->interval);
    real("markSize", grid->markSize);
    if (const std::optional<vec2<double>> p = gridPointFrom(m.value(QStringLiteral("shift")).toString()))
        grid->shift = *p;
    if (const std::optional<QColor> c = colorFromPrefValue(m.value(QStringLiteral("color"))))
        grid->color = *c;
    return grid;
}

vec2<double> BioImageShowGrid::transformTo(vec2<double> p) const
{
    const vec2<double> c(0.5 * (colN - 1) * interval, 0.5 * (rowN - 1) * interval);
    const double cs = std::cos(rotationRad), sn = std::sin(rotationRad);
    const vec2<double> d = p - c;
    return shift + c + vec2<double>(d.x * cs - d.y * sn, d.x * sn + d.y * cs);
}

std::vector<vec2<double>> BioImageShowGrid::dots() const
{
    std::vector<vec2<double>> out;
    if (colN < 1 || rowN < 1)
        return out;
    out.reserve(size_t(colN) * size_t(rowN));
    for (int32_t j = 0; j < rowN; ++j)
        for (int32_t i = 0; i < colN; ++i)
            out.push_back(transformTo(vec2<double>(i * interval, j * interval)));
    return out;
}

QCursor BioImageShowGrid::cursorFor(Qt::KeyboardModifiers keys)
{
    if (keys & Qt::ShiftModifier)
        return QCursor(Qt::SizeVerCursor);
    if (keys & Qt::AltModifier) {
        if (const QCursor* c = CursorRotate())
            return *c;
    }
    return QCursor(Qt::OpenHandCursor);
}

double BioImageShowGrid::pixelSize() const
{
    const SeqImageOnDisk* img = image();
    return img && img->pixelSizeUm > 0 ? double(img->pixelSizeUm) : 0.0;
}

QString BioImageShowGrid::intervalAndAngleString() const
{
    const double px = pixelSize();
    const QString value = px > 0 ? QString::asprintf("%.1f µm", interval * px)
                                 : QString::number(saturatingTrunc<int64_t>(interval));
    return QString::asprintf("interval: %s, angle:%.1f˚", value.toUtf8().constData(),
                             rotationRad * 0.3183098861837907 * 180);
}

QString BioImageShowGrid::helpText() const
{
    return QStringLiteral("grid (%1): drag to move; shift key to change interval; option key to rotate, right click "
                          "(control+click) to show grid menu")
        .arg(intervalAndAngleString());
}

int BioImageShowGrid::testMouse(vec2<double> q)
{
    const std::vector<vec2<double>> p = dots();
    if (p.empty())
        return 0;
    const double t = 0.7 * markSize;
    for (const vec2<double>& d : p)
        if (std::hypot(d.x - q.x, d.y - q.y) < t)
            return 1;
    const size_t cols = size_t(colN), last = size_t(rowN - 1) * cols;
    for (size_t i = 0; i < cols; ++i)
        if (distanceToSegment(q, p[i], p[i + last]) < t)
            return 2;
    for (size_t j = 0; j < size_t(rowN); ++j)
        if (distanceToSegment(q, p[j * cols], p[j * cols + cols - 1]) < t)
            return 2;
    return 0;
}

void BioImageShowGrid::drawInImage(QPainter& painter, vec2<double> origin)
{
    const std::vector<vec2<double>> p = dots();
    if (p.empty())
        return;
    const vec2<double> s = scale();
    auto toView = [&](const vec2<double>& d) { return QPointF(origin.x + d.x * s.x, origin.y + d.y * s.y); };
    painter.save();
    // Dots that overlap are filled over their union, not left with holes where they cover each other.
    QPainterPath ovals;
    ovals.setFillRule(Qt::WindingFill);
    for (const vec2<double>& d : p) {
        const QPointF c = toView(d);
        ovals.addEllipse(QRectF(c.x() - markSize / 2, c.y() - markSize / 2, markSize, markSize));
    }
    painter.fillPath(ovals, color);
    if (withLine) {
        QPainterPath lines;
        const size_t cols = size_t(colN), last = size_t(rowN - 1) * cols;
        for (size_t i = 0; i < cols; ++i) {
            lines.moveTo(toView(p[i]));
            lines.lineTo(toView(p[i + last]));
        }
        for (size_t j = 0; j < size_t(rowN); ++j) {
            lines.moveTo(toView(p[j * cols]));
            lines.lineTo(toView(p[j * cols + cols - 1]));
        }
        painter.strokePath(lines, QPen(color, 1.0));
    }
    painter.restore();
}

void BioImageShowGrid::showCursor(const QCursor& c)
{
    if (view_)
        view_->viewport()->setCursor(c);
}

bool BioImageShowGrid::mouseMovedInImage(vec2<double> q)
{
    const QString help = helpText();
    const int h = testMouse(q);
    QWidget* vp = view_ ? view_->viewport() : nullptr;
    if (h != 0) {
        if (!prevCursor_)
            prevCursor_ = vp ? vp->cursor() : QCursor();
        showCursor(cursorFor(QGuiApplication::keyboardModifiers()));
        if (vp && vp->toolTip() != help) {
            gridSavedToolTip() = vp->toolTip();
            vp->setToolTip(help);
        }
    } else {
        if (vp && vp->toolTip() == help)
            vp->setToolTip(gridSavedToolTip());
        if (prevCursor_) {
            showCursor(*prevCursor_);
            prevCursor_.reset();
        }
    }
    return h != 0;
}

bool BioImageShowGrid::mouseDownInImage(vec2<double> q)
{
    dragging_ = testMouse(q) != 0;
    if (dragging_) {
        showCursor(QCursor(Qt::ClosedHandCursor));
        dragPos0_ = q;
        shift0_ = shift;
        interval0_ = interval;
        rotationRad0_ = rotationRad;
    }
    return dragging_;
}

bool BioImageShowGrid::mouseDraggedInImage(vec2<double> travel)
{
    const vec2<double> q = view_ ? view_->mouseDownPixPos() + travel : vec2<double>(0, 0);
    return dragTo(q, QGuiApplication::keyboardModifiers());
}

bool BioImageShowGrid::dragTo(vec2<double> q, Qt::KeyboardModifiers keys)
{
    if (!dragging_)
        return false;
    const vec2<double> span(colN - 1, rowN - 1);
    const vec2<double> c0(shift0_.x + 0.5 * interval0_ * span.x, shift0_.y + 0.5 * interval0_ * span.y);
    if (keys & Qt::ShiftModifier) {
        const double from = std::hypot(dragPos0_.x - c0.x, dragPos0_.y - c0.y);
        interval = from > 0 ? interval0_ * std::hypot(q.x - c0.x, q.y - c0.y) / from : interval0_;
        const double grow = 0.5 * (interval - interval0_);
        shift = vec2<double>(shift0_.x - grow * span.x, shift0_.y - grow * span.y);
    } else if (keys & Qt::AltModifier) {
        rotationRad = rotationRad0_ + std::atan2(q.y - c0.y, q.x - c0.x) - std::atan2(dragPos0_.y - c0.y, dragPos0_.x - c0.x);
    } else {
        shift = shift0_ + q - dragPos0_;
    }
    redraw();
    return true;
}

bool BioImageShowGrid::mouseUpInImage()
{
    const bool was = dragging_;
    if (dragging_) {
        showCursor(cursorFor(QGuiApplication::keyboardModifiers()));
        dragging_ = false;
    }
    return was;
}

void BioImageShowGrid::flagsChanged(Qt::KeyboardModifiers keys)
{
    if (!view_)
        return;
    QWidget* vp = view_->viewport();
    const QPoint at = vp->mapFromGlobal(QCursor::pos());
    if (mouseMovedInImage(view_->viewPosToPixel(vec2<double>(at.x(), at.y()))))
        showCursor(cursorFor(keys));
}

void BioImageShowGrid::redraw()
{
    if (SeqImageOnDisk* img = image())
        img->redrawView(nullptr);
    if (view_)
        view_->viewport()->update();
}

void BioImageShowGrid::adjustContextualMenu(QMenu* menu)
{
    if (!menu)
        return;
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    QAction* separator = new QAction(menu);
    separator->setSeparator(true);
    menu->insertAction(first, separator);
    QAction* item = new QAction(QStringLiteral("Grid (%1)..").arg(intervalAndAngleString()), menu);
    menu->insertAction(separator, item);
    QObject::connect(item, &QAction::triggered, menu,
                     [this] { gridAction([](dialogT& d) { return d.runModalLoop(false); }); });
}

bool BioImageShowGrid::gridAction(const ImageDialogPass& pass)
{
    if (doDialog(true, pass))
        return true;
    if (released)
        released();
    return false;
}

bool BioImageShowGrid::doDialog(bool erase, const ImageDialogPass& pass)
{
    storeToPref();
    registerShowGridNib();
    const double px = pixelSize();
    dialogT d(kGridNib);
    if (!d.isOpen())
        return true;   // no dialog could be shown: the grid stays as it is
    d.setString(3, px > 0 ? QStringLiteral("µm") : QStringLiteral("px"));
    if (erase)
        if (auto* second = qobject_cast<QAbstractButton*>(d.viewWithTag(2)))
            second->setText(QStringLiteral("Erase"));
    d.setStringf(4, "%.1f", interval * (px > 0 ? px : 1.0));
    d.setInt(5, colN);
    d.setInt(6, rowN);
    d.setStringf(7, "%g", markSize);
    d.turnControl(8, withLine, true);
    QColor picked = color;
    // Each control goes into its preference as it changes.
    auto store = [&](int64_t item) {
        switch (item) {
        case 5: Pref(kColNKey).setValue(qint64(gridCountField(d, 5))); break;
        case 6: Pref(kRowNKey).setValue(qint64(gridCountField(d, 6))); break;
        case 7: {
            const double v = d.getDouble(7);
            if (std::isfinite(v) && v > 0)
                Pref(kDotSizeKey).setValue(std::min(v, 1000.0));
            break;
        }
        case 8: Pref(kWithLineKey).setValue(d.isControlOn(8)); break;
        case 9:
            if (imageColourPicker() && imageColourPicker()(QStringLiteral("grid color"), &picked))
                Pref(kColorKey).setValue(colorPrefValue(picked));
            break;
        default: break;
        }
    };
    int64_t item = 0;
    while (item != 1 && item != 2) {
        item = pass(d);
        store(item);
    }
    if (item == 2)
        return false;
    // Values typed without Return count too.
    for (int64_t tag : {5, 6, 7, 8})
        store(tag);
    const double typed = d.getDouble(4);
    if (std::isfinite(typed)) {
        const double v = std::clamp(typed, -134217727.0, 134217727.0);
        Pref(kIntervalKey).setValue(px > 0 ? v / px : v);
    }
    setupWithPref();
    if (view_ && image()) {
        // The grid's first point goes to the centre of what the view shows, when a sub-region of
        // the image lies there (its edges included): a gap between sub-regions or the margin
        // beside the picture leaves the grid where it was.
        QWidget* vp = view_->viewport();
        int32_t subregion = -1, channel = 0;
        vec2<double> centre(0, 0);
        if (view_->viewPosToPixIndex(vec2<double>(vp->width() / 2.0, vp->height() / 2.0), &subregion, &centre,
                                     nullptr, &channel) == 0)
            shift = centre;
    }
    redraw();
    return true;
}

statusT gridMenuCommandWith(std::unique_ptr<BioImageShowGrid>& grid, BioImageView* view, const ImageDialogPass& pass)
{
    if (!view)
        return 270;
    bool shownBefore = false;
    if (!grid) {
        grid = std::make_unique<BioImageShowGrid>(view);
    } else {
        shownBefore = grid->view() != nullptr;
        grid->attach(view);
    }
    if (!grid->doDialog(shownBefore, pass))
        grid.reset();
    return 0;
}

BioImageShowGrid* shownGridOf(const std::unique_ptr<BioImageGridObject>& grid)
{
    return dynamic_cast<BioImageShowGrid*>(grid.get());
}

statusT gridMenuCommandWith(std::unique_ptr<BioImageGridObject>& grid, BioImageView* view, const ImageDialogPass& pass)
{
    if (!view)
        return 270;
    std::unique_ptr<BioImageShowGrid> shown;
    if (BioImageShowGrid* g = shownGridOf(grid)) {
        grid.release();
        shown.reset(g);
    } else if (grid) {
        // Read back from stored settings: not attached to an image yet.
        shown = BioImageShowGrid::fromArchive(QVariant(grid->archive()));
        grid.reset();
    }
    const statusT st = gridMenuCommandWith(shown, view, pass);
    grid = std::move(shown);
    return st;
}
