// A file element dropped on a layout names its file in the pale-yellow placard beside the mouse;
// after Layout › zoom... to 400 % the placard and its text are drawn as at the layout's first
// zoom, the whole text inside the placard, rather than laid out in a font of a quarter the size
// and coming out wider or narrower than the label.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementFile.h"
#include "layout/view/LayoutView.h"
#include "platform/gui/GeometryNS.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <cmath>
#include <functional>

using namespace journey;

namespace qvj_journeysLayoutPlacardAtZoom {
using journeySteps::layoutViewIn;

namespace {

constexpr const char* kPlacardPacket = R"PY(
import sys, numpy
write_sparse_packet(sys.argv[1], spiking_courses(3, 20, 4, {}), numpy.arange(20), b'plc001', b'placard\0')
)PY";

const LayoutElementFile* placardElement(const QString& title)
{
    LayoutView* v = layoutViewIn(title);
    if (!v || !v->layout() || v->layout()->elements().size() != 1)
        return nullptr;
    return dynamic_cast<const LayoutElementFile*>(v->layout()->elements()[0].get());
}

// A point of the element where the view shows it (the part of it inside the window), `off`
// pixels in from that part's top left corner so that each zoom moves the pointer.
QPoint placardElementPoint(const QString& title, int off)
{
    return onMain([&] {
        LayoutView* v = layoutViewIn(title);
        const rectT<double> r = placardElement(title)->destRect();
        const QRect shown = geomNS::widgetRectFromView(v, QRectF(r.o.x, r.o.y, r.s.x, r.s.y)).toAlignedRect().normalized() &
                            v->visibleRegion().boundingRect();
        return shown.isEmpty() ? QPoint(-1, -1) : shown.topLeft() + QPoint(off, off);
    });
}

struct PlacardDrawn {
    QRect box;   // the placard's pale-yellow pixels
    QRect ink;   // its text's dark pixels
};

bool placardColour(const QColor& c) { return c.red() > 180 && c.green() > 180 && c.blue() < 170; }

// The placard as the view draws it: the pixels around its frame, grabbed from the view.
PlacardDrawn placardDrawn(const QString& title)
{
    return onMain([&] {
        PlacardDrawn d;
        LayoutView* v = layoutViewIn(title);
        const rectT<double>& f = v->placard().frame;
        const QRect around =
            geomNS::widgetRectFromView(v, QRectF(f.o.x, f.o.y, f.s.x, f.s.y)).toAlignedRect().adjusted(-4, -4, 4, 4);
        const QImage img = v->grab(around).toImage().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (placardColour(img.pixelColor(x, y)))
                    d.box |= QRect(x, y, 1, 1);
        for (int y = d.box.top(); y <= d.box.bottom(); ++y)
            for (int x = d.box.left(); x <= d.box.right(); ++x)
                if (img.pixelColor(x, y).lightness() < 60)
                    d.ink |= QRect(x, y, 1, 1);
        return d;
    });
}

QString placardDescribed(const PlacardDrawn& d)
{
    return QStringLiteral("placard %1 x %2, text %3 x %4 from %5, %6 inside it")
        .arg(d.box.width())
        .arg(d.box.height())
        .arg(d.ink.width())
        .arg(d.ink.height())
        .arg(d.ink.left() - d.box.left())
        .arg(d.ink.top() - d.box.top());
}

} // namespace

JOURNEY(layout_placard_is_drawn_alike_at_every_zoom)
{
    const QString file = folder() + QStringLiteral("/labelled.dts");
    python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) + QString::fromUtf8(kPlacardPacket), {file});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("the packet dropped on a new layout"));
    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    const std::function<QWidget*()> view = [title]() -> QWidget* { return layoutViewIn(title); };
    dropFiles(view, QPoint(60, 80), {file});
    waitFor(QStringLiteral("the file element on the page"), [&] { return programIdle() && placardElement(title); });
    const QString named = onMain([&] { return placardElement(title)->textForPlacard(); });
    step(QStringLiteral("the element names \"%1\"").arg(named));
    check(!named.isEmpty(), QStringLiteral("the file element has a text for its placard"));

    const double z0 = onMain([&] { return layoutViewIn(title)->layout()->zoom(); });
    step(QStringLiteral("the pointer over the element at a zoom of %1").arg(z0));
    const QPoint at1 = placardElementPoint(title, 12);
    check(at1.x() >= 0, QStringLiteral("the element is in sight"));
    moveMouse(view, at1);
    waitFor(QStringLiteral("the placard shown"), [&] {
        LayoutView* v = layoutViewIn(title);
        return programIdle() && v->placard().text == named;
    });
    const PlacardDrawn first = placardDrawn(title);
    step(placardDescribed(first));
    check(!first.box.isEmpty() && !first.ink.isEmpty(), QStringLiteral("the placard and its text are drawn"));
    check(first.box.adjusted(1, 0, -1, 0).contains(first.ink),
          QStringLiteral("the text lies inside its placard with a margin either side"));

    step(QStringLiteral("Layout › zoom... 400"));
    const QString ask = QStringLiteral("has:Zoom factor [%]?");
    chooseMenu({QStringLiteral("Layout"), QStringLiteral("zoom...")});
    waitDialogTakesInput(ask);
    type(ask, 5, QStringLiteral("400"));
    click(ask, 1);
    waitWindowGone(ask);
    waitFor(QStringLiteral("a zoom of 4"), [&] {
        return programIdle() && std::abs(layoutViewIn(title)->layout()->zoom() - 4) < 1e-12;
    });

    step(QStringLiteral("the pointer over the element at 400 %"));
    const QPoint at4 = placardElementPoint(title, 8);
    check(at4.x() >= 0, QStringLiteral("the element is in sight at 400 %"));
    moveMouse(view, at4);
    waitFor(QStringLiteral("the placard shown at 400 %"), [&] {
        LayoutView* v = layoutViewIn(title);
        return programIdle() && v->placard().text == named && std::abs(v->placard().font.pointSizeF() - 11.0 / 4) < 1e-9;
    });
    const PlacardDrawn zoomed = placardDrawn(title);
    step(placardDescribed(zoomed));
    check(std::abs(zoomed.box.width() - first.box.width()) <= 1 && std::abs(zoomed.box.height() - first.box.height()) <= 1,
          QStringLiteral("the placard keeps its size on screen"));
    check(std::abs(zoomed.ink.width() - first.ink.width()) <= 1 && std::abs(zoomed.ink.height() - first.ink.height()) <= 1,
          QStringLiteral("the text keeps its size on screen"));
    check(zoomed.box.adjusted(1, 0, -1, 0).contains(zoomed.ink),
          QStringLiteral("the whole text lies inside its placard at 400 %"));

    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysLayoutPlacardAtZoom
