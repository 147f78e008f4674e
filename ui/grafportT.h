#pragma once
// grafportT: the drawing port. Code that draws outside a view's own drawing routine (legends,
// peak plots, print sheets, off-screen layout drawing) opens a port on the stack: construction
// (or init) focuses a view or makes a context current, destruction restores what was current
// before. Ports nest: a port opened on the context that the current port already uses reuses
// that port's state and undoes nothing when it ends. gMyGrafPort is the innermost live port.
//
// Views draw outside paint events into their backing image (ViewNS::lockFocus); a plain widget
// cannot be drawn into that way and is not focused. grafportCurrentContext() is the context
// that drawing code uses while a port is open.

#include <QColor>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class GraphicsContextNS;
class QWidget;
class windowT;

struct GrafPortRec {};

class grafportT : public GrafPortRec {
public:
    bool inherited = false;             // reuses the previous port's state
    QPointer<QWidget> focusView;        // the view drawn into
    QPointer<QWidget> prevFocusView;    // the view that had the drawing focus before
    GraphicsContextNS* context = nullptr;     // not owned
    GraphicsContextNS* prevContext = nullptr; // not owned
    grafportT* prevPort = nullptr;

    grafportT() = default;
    // A port on the window object's main view; with null, on the current context.
    explicit grafportT(windowT* w);
    grafportT(const grafportT&) = delete;
    grafportT& operator=(const grafportT&) = delete;
    virtual ~grafportT();

    // Puts the port on the stack with the context (null: the current one).
    void init(GraphicsContextNS* ctx);
    // Puts the port on the stack focused on the view (when it can be drawn into).
    void init(QWidget* view);
};

extern grafportT* gMyGrafPort;

// The context drawing goes to: the innermost port's, else the one being painted now.
GraphicsContextNS* grafportCurrentContext();
// The view that has the drawing focus now (null when none).
QWidget* grafportFocusView();

// Text attributes for drawing in a font family, size and colour: "NSFont" (a QFont) when the
// size is above 0 and the family is installed, "NSColor" (a QColor) when a colour is given.
QVariantMap fontAttributes(const QString& family, const QColor* color, double size);
