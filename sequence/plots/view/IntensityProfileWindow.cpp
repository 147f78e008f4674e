#include "sequence/plots/view/IntensityProfileWindow.h"

#include "sequence/core/view/BioImageView.h"
#include "platform/gui/ControlActionNS.h"
#include "ui/QVControl.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/formBuilding.h"
#include "plot/graphAxis.h"
#include "image/tools/imageWindowObject.h"
#include "core/pref.h"
#include "ui/windowT.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kProfileNib = "IntensityProfile";

QColor profileQColor(const graph::Color& c)
{
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
}

graph::Color profileMarkerColor()
{
    return graph::Color::rgb16(32768, 65535, 32768, 0.8);
}

WindowNS* buildProfileWindow(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(100, 100), QSizeF(420, 300)),
                           WindowNS::Titled | WindowNS::Closable | WindowNS::Resizable);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Intensity profile"));
    auto* layout = new QVBoxLayout(w->contentView());
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(tagged(new GraphViewNS, IntensityProfileWindow::kGraphTag), 1);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("width [pix]")));
    auto* width = tagged(new SlideTextEditNS, IntensityProfileWindow::kWidthTag);
    width->setFixedWidth(70);
    width->setAlignment(Qt::AlignRight);
    setControlActionNS(width, "action:", owner);
    row->addWidget(width);
    row->addStretch(1);
    layout->addLayout(row);
    return w;
}

const char* registeredProfileNib()
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        nibNS::registerNib(QString::fromLatin1(kProfileNib), buildProfileWindow);
    }
    return kProfileNib;
}

constexpr const char* kDendriteNib = "DialogFitToAStructureModel";
struct DendriteField {
    int64_t tag;
    const char* key;
    const char* title;
};
constexpr DendriteField kDendriteFields[] = {
    {11, "fitToAStructureModel_Rxy", "lateral PSF radius (1/e²)"},
    {12, "fitToAStructureModel_S", "axial / lateral PSF radius"},
    {13, "fitToAStructureModel_back", "background"},
};

WindowNS* buildDendriteDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(200, 200), QSizeF(320, 170)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Dendrite shape"));
    auto* layout = new QVBoxLayout(w->contentView());
    layout->addWidget(tagged(new QLabel, 20));
    for (const DendriteField& f : kDendriteFields) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QString::fromUtf8(f.title)), 1);
        row->addWidget(tagged(new SlideTextEditNS, f.tag));
        layout->addLayout(row);
    }
    addOkCancel(w, layout, owner);
    return w;
}

// The window that shows the graph (the profile window), or null.
WindowNS* windowShowingGraph(const graph::Graph* g)
{
    if (!g)
        return nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* w = qobject_cast<WindowNS*>(top);
        if (!w || !w->isVisible())
            continue;
        for (GraphViewNS* v : w->findChildren<GraphViewNS*>())
            if (v->graph() == g)
                return w;
    }
    return nullptr;
}

} // namespace

bool dendriteFitDialogWith(IntensityPlot* plot, const std::function<int64_t(dialogT&)>& pass)
{
    if (!plot)
        return false;
    const double defaults[3] = {0, 3, 0};
    for (int k = 0; k < 3; ++k)
        Pref(QString::fromLatin1(kDendriteFields[k].key)).doubleValue(int32_t(defaults[k]));
    static bool registered = false;
    if (!registered) {
        registered = true;
        nibNS::registerNib(QString::fromLatin1(kDendriteNib), buildDendriteDialog);
    }
    dialogT dlg(kDendriteNib, nullptr, "imaging.html#intensityProfile");
    if (!dlg.isOpen())
        return false;
    for (const DendriteField& f : kDendriteFields)
        dlg.setStringf(f.tag, "%g", Pref(QString::fromLatin1(f.key)).doubleValue(0));
    graph::Graph* g = plot->graph;
    if (g && g->plots.count() >= 2)
        for (int64_t i = 0; i < g->plots.count(); ++i)
            if (g->plots.elementAt(i) == plot)
                dlg.setStringf(20, "for chan %d", int(i + 1));
    // A sheet on the window whose curve it fits, as the plot's menu was chosen there.
    if (WindowNS* host = windowShowingGraph(g); host && dlg.window())
        dlg.window()->beginSheetOn(host);
    else
        dlg.show();
    int64_t item = 0;
    do
        item = pass(dlg);
    while (item != 1 && item != 2);
    if (item == 2)
        return false;
    for (const DendriteField& f : kDendriteFields)
        Pref(QString::fromLatin1(f.key)).setValue(dlg.getDouble(f.tag));
    return true;
}

void installDendriteFitDialog()
{
    IntensityPlot::dendriteDialog() = [](IntensityPlot* plot) {
        return dendriteFitDialogWith(plot, [](dialogT& d) { return d.runModalLoop(false); });
    };
}

// ---- the line tool -----------------------------------------------------------------------------

IntensityProfileKnob::IntensityProfileKnob(BioImageView* view, IntensityProfileWindow* o)
    : BioImageMouseHandlingLineKnob(view, profileQColor(profileKnobColor())), owner(o)
{
}

bool IntensityProfileKnob::mouseMovedInImage(vec2<double> binned)
{
    if (owner)
        owner->mouseMovedLocal(binned, true);
    return BioImageMouseHandlingLineKnob::mouseMovedInImage(binned);
}

bool IntensityProfileKnob::mouseDraggedInImage(vec2<double> travel)
{
    const bool used = BioImageMouseHandlingLineKnob::mouseDraggedInImage(travel);
    if (used && owner)
        owner->mouseHandlingMouseDragged(this);
    return used;
}

// ---- the window ----------------------------------------------------------------------------------

IntensityProfileWindow::IntensityProfileWindow(SeqImageOnDisk* image, BioImageView* view)
    : dialogT(registeredProfileNib(), nullptr, "imaging.html#intensityProfile"), img_(image)
{
    installDendriteFitDialog();
    knob_ = std::make_unique<IntensityProfileKnob>(view, this);
    knob_->delegate = this;
    if (GraphViewNS* g = graphView()) {
        g->setDelegate(this);
        g->graph()->deleteAllPlots();
    }
    if (auto* f = qobject_cast<SlideTextEditNS*>(viewWithTag(kWidthTag)); f && f->slideTextEdit()) {
        f->slideTextEdit()->minValue = 1;
        f->slideTextEdit()->maxValue = 65535;
        f->slideTextEdit()->integerValues = false;
    }
    setStringf(kWidthTag, "%g", width_);
    // Beside the image window: this window's top-right corner at its bottom-left corner.
    if (windowT* host = image ? imageWindowObject(image) : nullptr; host && host->window() && window()) {
        const QRectF hf = host->window()->frame();
        window()->setFrameTopLeftPoint(QPointF(hf.left() - window()->frame().width(), hf.top()));
    }
    show();
}

IntensityProfileWindow::~IntensityProfileWindow()
{
    if (GraphViewNS* g = graphView())
        g->setDelegate(nullptr);
    if (img_ && closedWhileAttached)
        closedWhileAttached();
    // The view may have gone before this window (the knob then attaches to nothing).
    BioImageView* shown = knob_ ? knob_->view() : nullptr;
    if (knob_) {
        knob_->delegate = nullptr;
        knob_->owner = nullptr;
        knob_->setView(nullptr);
    }
    if (shown)
        shown->viewport()->update();
}

GraphViewNS* IntensityProfileWindow::graphView() const
{
    return qobject_cast<GraphViewNS*>(const_cast<IntensityProfileWindow*>(this)->viewWithTag(kGraphTag));
}

void IntensityProfileWindow::setImg(SeqImageOnDisk* image)
{
    img_ = image;
    if (!image && knob_)
        knob_->setView(nullptr);
}

ProfileLine IntensityProfileWindow::line() const
{
    const vec2<vec2<double>> p = knob_->binnedPos();
    return ProfileLine{p.x, p.y};
}

void IntensityProfileWindow::redrawImage()
{
    if (BioImageView* v = knob_ ? knob_->view() : nullptr)
        v->viewport()->update();
}

void IntensityProfileWindow::setWidth(double w)
{
    width_ = std::clamp(w, 1.0, 65535.0);
    if (knob_)
        knob_->lineWidth = width_;
    redrawImage();
    resetPlot();
}

void IntensityProfileWindow::resetPlot()
{
    GraphViewNS* g = graphView();
    if (!g)
        return;
    g->clearDataAndSetNeedsDisplay();
    for (int64_t i = 0; i < g->graph()->plots.count(); ++i)
        g->graph()->plots.elementAt(i)->fitPending = true;
}

void IntensityProfileWindow::resetDisprange()
{
    GraphViewNS* g = graphView();
    if (!g)
        return;
    for (int64_t i = 0; i < g->graph()->plots.count(); ++i) {
        graph::Plot* p = g->graph()->plots.elementAt(i);
        p->clearData();
        p->yAxis->setRange(0, 0);
    }
    g->update();
}

bool IntensityProfileWindow::action(int64_t tag)
{
    if (tag == kWidthTag) {
        setWidth(getDouble(kWidthTag));
        return true;
    }
    return dialogT::action(tag);
}

void IntensityProfileWindow::requestClose()
{
    // The image's profile button closes it through its owner, who deletes this object.
    if (img_ && closedWhileAttached)
        closedWhileAttached();
    else
        close();
}

std::optional<bool> IntensityProfileWindow::graphViewLoadData(GraphViewNS* view)
{
    if (!img_ || !view)
        return false;
    return loadIntensityProfile(*view->graph(), img_, line(), width_);
}

bool IntensityProfileWindow::graphExtent(double* gx0, double* gx1, double* gy0, double* gy1) const
{
    GraphViewNS* g = graphView();
    if (!g || g->graph()->plots.count() == 0)
        return false;
    const graph::Plot* p = g->graph()->plots.elementAt(0);
    *gx0 = std::min(p->xAxis->pixelStart, p->xAxis->pixelStart + p->xAxis->pixelLength);
    *gx1 = std::max(p->xAxis->pixelStart, p->xAxis->pixelStart + p->xAxis->pixelLength);
    *gy0 = std::min(p->yAxis->pixelStart, p->yAxis->pixelStart + p->yAxis->pixelLength);
    *gy1 = std::max(p->yAxis->pixelStart, p->yAxis->pixelStart + p->yAxis->pixelLength);
    return true;
}

void IntensityProfileWindow::graphViewMouseMoved(GraphViewNS* view)
{
    double gx0, gx1, gy0, gy1;
    if (!view || !graphExtent(&gx0, &gx1, &gy0, &gy1))
        return;
    const vec2<double> m = view->modelMousePos();
    const vec2<vec2<double>> b = knob_->binnedPos();
    const double t = gx1 == gx0 ? 0.0 : (m.x - gx0) / (gx1 - gx0);
    const vec2<double> P(b.x.x + (b.y.x - b.x.x) * t, b.x.y + (b.y.y - b.x.y) * t);
    mouseMovedLocal(P, gx0 <= m.x && m.x <= gx1 && gy0 <= m.y && m.y <= gy1);
}

void IntensityProfileWindow::mouseMovedLocal(vec2<double> P, bool inside)
{
    const vec2<vec2<double>> b = knob_->binnedPos(), s = knob_->scrPos();
    // From binned pixels to view points through the two boxes the knob's ends span.
    auto toView = [](double p, double b0, double b1, double s0, double s1) {
        const double bmin = std::min(b0, b1), bsize = std::abs(b1 - b0);
        const double smin = std::min(s0, s1), ssize = std::abs(s1 - s0);
        return smin + (bsize == 0 ? 0.0 : (p - bmin) * ssize / bsize);
    };
    const vec2<double> Q(toView(P.x, b.x.x, b.y.x, s.x.x, s.y.x), toView(P.y, b.x.y, b.y.y, s.x.y, s.y.y));
    const vec2<double> S0 = s.x, S1 = s.y;
    const double dx = S1.x - S0.x, dy = S1.y - S0.y, len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? ((Q.x - S0.x) * dx + (Q.y - S0.y) * dy) / len2 : -1;
    double gx0 = 0, gx1 = 0, gy0 = 0, gy1 = 0;
    const bool hasPlot = graphExtent(&gx0, &gx1, &gy0, &gy1);
    GraphViewNS* g = graphView();
    if (inside && len2 > 0 && hasPlot && t >= 0 && t <= 1) {
        showMousePos_ = true;
        curPosInBar_ = vec2<double>(S0.x + t * dx, S0.y + t * dy);
        const double zoom = img_ ? img_->magnification / 100.0 : 1.0;
        const double side = zoom * width_ + 8;
        invalRectInImage_ = rectT<double>(curPosInBar_.x - side / 2, curPosInBar_.y - side / 2, side, side);
        xInGraph_ = gx0 + t * (gx1 - gx0);
        invalRectInGraph_ = rectT<double>(xInGraph_ - 1, gy0, 2, gy1 - gy0);
        redrawImage();
        if (g)
            g->update();
    } else if (showMousePos_) {
        showMousePos_ = false;
        redrawImage();
        if (g)
            g->update();
    }
}

void IntensityProfileWindow::mouseHandlingDrawInImage(BioImageMouseHandling*, QPainter& painter, vec2<double> offset)
{
    if (!showMousePos_)
        return;
    const double zoom = img_ ? img_->magnification / 100.0 : 1.0;
    const double d = zoom * width_ + 4;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(profileQColor(profileMarkerColor()));
    painter.drawEllipse(QPointF(curPosInBar_.x + offset.x, curPosInBar_.y + offset.y), d / 2, d / 2);
    painter.restore();
}

void IntensityProfileWindow::graphViewDrawPost(GraphViewNS*, graph::Canvas* canvas)
{
    if (!showMousePos_ || !canvas)
        return;
    graph::Path path;
    path.moveTo(xInGraph_, invalRectInGraph_.o.y);
    path.lineTo(xInGraph_, invalRectInGraph_.o.y + invalRectInGraph_.s.y);
    canvas->setColor(profileMarkerColor());
    canvas->stroke(path);
}

void IntensityProfileWindow::mouseHandlingMouseDragged(BioImageMouseHandling*)
{
    resetPlot();
    showMousePos_ = false;
}
