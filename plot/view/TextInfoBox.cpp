#include "plot/view/TextInfoBox.h"

#include "core/trackingRectT.h"

#include "platform/gui/EventNS.h"
#include "platform/gui/GeometryNS.h"
#include "plot/view/GraphViewNS.h"
#include "platform/gui/PasteboardNS.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {
std::function<void(const QString&)>& logSink()
{
    static std::function<void(const QString&)> sink;
    return sink;
}
} // namespace

void TextInfoBox::setLogSink(std::function<void(const QString&)> sink) { logSink() = std::move(sink); }

TextInfoBox::TextInfoBox(GraphViewNS* superview) : QTextEdit(superview), graphView_(superview)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    // Plain text on its background: the grey frame the graph view draws while the pointer is on
    // the box is its only outline.
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    setMouseTracking(true);
    document()->setDocumentMargin(2);
    const rectT<double> b = superview->boundsRect();
    const double L = b.o.x + std::min(b.s.x, 0.0);
    const double T = b.o.y + std::max(b.s.y, 0.0);
    const double W = std::fabs(b.s.x), H = std::fabs(b.s.y);
    setFrameRect(rectT<double>(L + W / 2, T - H / 3, W / 2, H / 3));

    menu_ = new QMenu(QStringLiteral("textInfoBox"), this);
    menu_->addAction(QStringLiteral("copy"), this, &TextInfoBox::copyText);
    menu_->addAction(QStringLiteral("to Log"), this, &TextInfoBox::logText);
    show();
}

rectT<double> TextInfoBox::frameRect() const
{
    const QRectF f = geomNS::frame(this);
    return rectT<double>(f.x(), f.y(), f.width(), f.height());
}

void TextInfoBox::setFrameRect(const rectT<double>& r)
{
    geomNS::setFrame(this, QRectF(r.o.x, r.o.y, r.s.x, r.s.y).normalized());
}

int32_t TextInfoBox::test(const vec2<double>& p)
{
    // The hit test of the rectangles that follow the mouse: a box too small to tell its edges
    // apart from inside is moved as a whole from inside, and grabbed by an edge from just outside.
    constexpr double tol = 5;
    trackingRectT<double> r;
    const rectT<double> f = frameRect();
    r.o = f.o;
    r.s = f.s;
    vec2<double> at = p;
    stat_ = r.trackMouse(at, 0, tol);
    const bool edges = stat_ >= 2;
    lf_ = edges && r.lf;
    tp_ = edges && r.tp;
    rt_ = edges && r.rt;
    bm_ = edges && r.bm;
    return stat_;
}

void TextInfoBox::copyText()
{
    const QString text = toPlainText();
    PasteboardNS& pb = PasteboardNS::general();
    pb.clearContents();
    pb.writeObjects({PasteboardWriterNS::string(text)});
}

void TextInfoBox::logText()
{
    if (logSink())
        logSink()(toPlainText() + QStringLiteral("\r"));
}

void TextInfoBox::contextMenuEvent(QContextMenuEvent* e) { menu_->popup(e->globalPos()); }

void TextInfoBox::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QTextEdit::mousePressEvent(e);
        return;
    }
    // The graph view moves or resizes the box.
    graphView_->mouseDown(EventNS::fromMouse(e, graphView_));
}

void TextInfoBox::mouseMoveEvent(QMouseEvent* e)
{
    if (e->buttons() & Qt::LeftButton)
        graphView_->mouseDragged(EventNS::fromMouse(e, graphView_));
    else
        graphView_->mouseMoved(EventNS::fromMouse(e, graphView_));
}

void TextInfoBox::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        graphView_->mouseUp(EventNS::fromMouse(e, graphView_));
}
