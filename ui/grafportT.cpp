#include "ui/grafportT.h"

#include <QFont>
#include <QWidget>

#include "platform/gui/FontNS.h"
#include "platform/gui/GraphicsContextNS.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/windowT.h"

grafportT* gMyGrafPort = nullptr;

namespace {
// The view whose backing image is focused by a port, as the platform's focus view.
QPointer<QWidget> gFocusView;

bool canDraw(QWidget* view)
{
    // Drawable: a view of ours, inside a window, shown, with a size.
    auto* v = dynamic_cast<ViewNS*>(view);
    return v && WindowNS::windowOf(v) && v->isVisible() && v->width() > 0 && v->height() > 0;
}
} // namespace

GraphicsContextNS* grafportCurrentContext()
{
    if (gMyGrafPort && gMyGrafPort->context)
        return gMyGrafPort->context;
    return GraphicsContextNS::current();
}

QWidget* grafportFocusView()
{
    return gFocusView;
}

grafportT::grafportT(windowT* w)
{
    if (w)
        init(w->mainView());
    else
        init(static_cast<GraphicsContextNS*>(nullptr));
}

void grafportT::init(GraphicsContextNS* ctx)
{
    prevPort = gMyGrafPort;
    gMyGrafPort = this;
    GraphicsContextNS* current = prevPort && prevPort->context ? prevPort->context : GraphicsContextNS::current();
    if (!ctx)
        ctx = current;
    if (prevPort && prevPort->context == ctx) {
        focusView = prevPort->focusView;
        prevFocusView = prevPort->prevFocusView;
        context = prevPort->context;
        prevContext = prevPort->prevContext;
        inherited = true;
        return;
    }
    context = ctx;
    prevContext = current;
}

void grafportT::init(QWidget* view)
{
    prevPort = gMyGrafPort;
    gMyGrafPort = this;
    prevFocusView = gFocusView;
    GraphicsContextNS* current = prevPort && prevPort->context ? prevPort->context : GraphicsContextNS::current();
    GraphicsContextNS* after = current;
    if (view && view == prevFocusView) {
        focusView = view;
    } else if (canDraw(view)) {
        focusView = view;
        if (GraphicsContextNS* c = static_cast<ViewNS*>(view)->lockFocus()) {
            gFocusView = view;
            after = c;
        } else {
            focusView = prevFocusView;
        }
    } else {
        focusView = prevFocusView;
    }
    context = after;
    prevContext = after;
}

grafportT::~grafportT()
{
    gMyGrafPort = prevPort;
    if (inherited || !context)
        return;
    // The previous context becomes current again by this port leaving the stack.
    if (focusView && gFocusView == focusView && focusView != prevFocusView) {
        if (auto* v = dynamic_cast<ViewNS*>(focusView.data()))
            v->unlockFocus();
        gFocusView = prevFocusView;
    }
}

QVariantMap fontAttributes(const QString& family, const QColor* color, double size)
{
    QVariantMap attrs;
    // A Mac family the program names is drawn in its installed stand-in, at the size asked for.
    const QString drawn = installedFontFamily(family);
    if (size > 0 && !drawn.isEmpty()) {
        QFont f(drawn);
        f.setPointSizeF(size);
        f.setBold(false);
        f.setItalic(false);
        attrs.insert("NSFont", f);
    }
    if (color)
        attrs.insert("NSColor", *color);
    return attrs;
}
