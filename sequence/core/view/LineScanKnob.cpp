#include "sequence/core/view/LineScanKnob.h"

#include "sequence/core/view/BioImageView.h"
#include "platform/gui/ControlActionNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "ui/CursorNS.h"
#include "sequence/core/view/ImageOptionWidgets.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"
#include "core/pref.h"
#include "sequence/core/view/prefColor.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString kKnobColorKey = QStringLiteral("knobForLinescanParent_color");
const QString kKnobThickKey = QStringLiteral("knobForLinescanParent_lineThick");
constexpr const char* kKnobNib = "DialogKnobForLinescanParent";
constexpr int64_t kKnobColorTag = 3, kKnobThickTag = 4;
constexpr double kKnobThickMin = 0.1, kKnobThickMax = 100;

QColor defaultKnobColor() { return QColor::fromRgbF(1.0f, float(39168.0 / 65535.0), 1.0f, 0.6f); }

WindowNS* buildKnobDialog(WindowControllerNS* owner)
{
    WindowNS* w = optionDialogWindow("linescan indicator", QSizeF(280, 130));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* grid = new QGridLayout;
    grid->addWidget(optionButton("color...", kKnobColorTag, owner), 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("line thickness")), 1, 0);
    auto* thick = tagged(new SlideTextEditNS, kKnobThickTag);
    setControlActionNS(thick, "action:", owner);
    grid->addWidget(thick, 1, 1);
    layout->addLayout(grid);
    addOkCancel(w, layout, owner);
    return w;
}

void registerKnobNib()
{
    static const bool done = [] {
        nibNS::registerNib(QString::fromLatin1(kKnobNib), buildKnobDialog);
        return true;
    }();
    (void)done;
}

}  // namespace

QColor LineScanKnob::colorPreference()
{
    Pref pref(kKnobColorKey);
    if (const std::optional<QColor> c = colorFromPrefValue(pref.valueWithDefault(colorPrefValue(defaultKnobColor()))))
        return *c;
    return defaultKnobColor();
}

double LineScanKnob::lineWidthPreference()
{
    const double w = variantDoubleValue(Pref(kKnobThickKey).valueWithDefault(1.0));
    return std::isfinite(w) ? std::clamp(w, kKnobThickMin, kKnobThickMax) : 1.0;
}

LineScanKnob::LineScanKnob(BioImageView* view) : BioImageMouseHandlingLineKnob(view, colorPreference())
{
    lineWidth = lineWidthPreference();
}

void LineScanKnob::drawInImage(QPainter& painter, vec2<double> offset)
{
    // Every indicator follows the shared preferences at its next drawing.
    knobColor = colorPreference();
    lineWidth = lineWidthPreference();
    BioImageMouseHandlingLineKnob::drawInImage(painter, offset);
}

void LineScanKnob::adjustContextualMenu(QMenu* menu)
{
    if (!menu)
        return;
    menu->clear();
    QAction* item = new QAction(QStringLiteral("color and thickness of linescan indicator..."), menu);
    menu->addAction(item);
    QObject::connect(item, &QAction::triggered, menu,
                     [this] { colorAndThickness([](dialogT& d) { return d.runModalLoop(false); }); });
}

bool LineScanKnob::colorAndThickness(const ImageDialogPass& pass)
{
    const QVariant keptColor = colorPrefValue(colorPreference());
    const double keptWidth = lineWidthPreference();
    registerKnobNib();
    dialogT d(kKnobNib);
    if (!d.isOpen())
        return false;
    const double range[8] = {kKnobThickMin, kKnobThickMax, 0, 0, 0, 0, 0, 0};
    const double steps[4] = {0.1, 0, 0, 0};
    windowT::setupTextItems(d.slideTextEdits(kKnobThickTag, 0), 0, range, steps);
    d.setStringf(kKnobThickTag, "%.1f", keptWidth);
    d.show();
    int64_t item = 0;
    while (item != 1 && item != 2) {
        item = pass(d);
        if (item == kKnobColorTag) {
            QColor picked = colorPreference();
            if (imageColourPicker() && imageColourPicker()(QStringLiteral("color of linescan indicator"), &picked))
                Pref(kKnobColorKey).setValue(colorPrefValue(picked));
        } else if (item == kKnobThickTag || item == 1) {
            const double typed = d.getDouble(kKnobThickTag);
            if (std::isfinite(typed))
                Pref(kKnobThickKey).setValue(std::clamp(typed, kKnobThickMin, kKnobThickMax));
        }
        if (item <= 0)
            break;   // the dialog went away
    }
    if (item != 1) {
        Pref(kKnobColorKey).setValue(keptColor);
        Pref(kKnobThickKey).setValue(keptWidth);
        return false;
    }
    if (SeqImageOnDisk* img = image())
        img->redrawView(nullptr);
    if (view_)
        view_->viewport()->update();
    return true;
}

KnobForLinescanParent::KnobForLinescanParent(BioImageView* view, const SeqImageOffline& parent) : LineScanKnob(view)
{
    showCircles = false;
    const vec2<double> b = binning();
    const int bx = int(b.x), by = int(b.y);
    const int32_t* l = parent.ratio.scanLine;
    setBinnedPos(vec2<vec2<double>>(vec2<double>(double(l[0] / bx), double(l[1] / by)),
                                    vec2<double>(double(l[2] / bx), double(l[3] / by))));
}

bool KnobForLinescanParent::mouseMovedInImage(vec2<double> binned)
{
    QWidget* vp = view_ ? view_->viewport() : nullptr;
    if (testMouse(binned) != 0) {
        if (vp)
            if (const QCursor* c = cursorForID(8020)) {
                vp->setCursor(*c);
                cursorShown_ = true;
            }
        return true;
    }
    if (cursorShown_ && vp) {
        vp->unsetCursor();
        cursorShown_ = false;
    }
    return LineScanKnob::mouseMovedInImage(binned);
}

std::unique_ptr<KnobForLinescanParent> makeLineScanKnob(SeqImageOffline::RefImage* image, BioImageView* view)
{
    if (!image || !view || !image->wantsLineScanKnob())
        return nullptr;
    return std::make_unique<KnobForLinescanParent>(view, *image->owner);
}
