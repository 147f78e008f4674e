#include "plot/view/TextInfoBox.h"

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
    setFrameShape(QFrame::Box);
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
    constexpr double tol = 5;
    lf_ = tp_ = rt_ = bm_ = false;
    const rectT<double> f = frameRect();
    const double x0 = f.minX(), x1 = f.maxX(), y0 = f.minY(), y1 = f.maxY();
    if (p.x < x0 - tol || p.x > x1 + tol || p.y < y0 - tol || p.y > y1 + tol) {
        stat_ = 0;
        return stat_;
    }
    // A box too small to tell its edges apart is moved as a whole.
    if (std::min(x1 - x0, y1 - y0) <= 3 * tol) {
        stat_ = 1;
        return stat_;
    }
    lf_ = std::fabs(p.x - x0) <= tol;
    rt_ = std::fabs(p.x - x1) <= tol;
    tp_ = std::fabs(p.y - y0) <= tol;
    bm_ = std::fabs(p.y - y1) <= tol;
    const int edges = int(lf_) + int(rt_) + int(tp_) + int(bm_);
    stat_ = edges == 0 ? 1 : edges == 1 ? 2 : 3;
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
