#pragma once
// ViewNS: base of the program's custom views (the NSView stand-in). It adds to QWidget:
// * y-up coordinates unless isFlipped() answers true, a bounds origin and a scale;
// * the one drawing routine drawRect(GraphicsContextNS&, dirty) used for the screen, PDF,
//   print and image output;
// * a backing image for code that draws outside a paint event (lockFocus/unlockFocus);
// * mouse, key and wheel handlers that receive EventNS and answer whether they handled it
//   (unhandled events travel on to the superview, the window and the controller);
// * participation in the responder chain (ResponderNS), a tag and pasteboard writers.
//
// The free functions below give the same vocabulary to any widget (tags, lookup, hilite).
#include <cstdint>
#include <memory>

#include <QImage>
#include <QWidget>

#include "platform/gui/EventNS.h"
#include "platform/gui/GraphicsContextNS.h"
#include "platform/gui/ImageNS.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/ResponderNS.h"

class ViewNS : public QWidget, public ResponderNS {
    Q_OBJECT
public:
    explicit ViewNS(QWidget* parent = nullptr);
    ~ViewNS() override;

    virtual bool isFlipped() const { return false; }

    // ---- geometry (view coordinates) --------------------------------------------------
    QRectF bounds() const;
    void setBoundsOrigin(const QPointF& origin);
    QPointF boundsOrigin() const { return boundsOrigin_; }
    // Size of one view unit in window units; setScale makes it exactly `scale`.
    QSizeF scale() const { return scale_; }
    void setScale(const QSizeF& scale);
    void setScaleWithoutUpdateDisplay(const QSizeF& scale);
    void scaleUnitSquareToSize(const QSizeF& size);
    void resetScaling();
    QRectF frameNS() const;
    void setFrameNS(const QRectF& frameInSuperview);
    // The part of the bounds not hidden by scrolling or clipping ancestors.
    QRectF visibleRectNS() const;

    // ---- drawing ------------------------------------------------------------------------
    // The one drawing routine. `dirty` is in view coordinates. Default: nothing.
    virtual void drawRect(GraphicsContextNS& ctx, const QRectF& dirty);
    void setNeedsDisplay(bool flag = true);
    void setNeedsDisplayInRect(const QRectF& viewRect);
    // Draws now (a repaint), as the Mac's display.
    void display();
    // Drawing outside a paint event goes to a backing image the size of the view, shown by
    // the next paint. lockFocus answers a context in the view's coordinates (null when the view
    // has no size); unlockFocus ends it and schedules the paint. Nesting is not allowed.
    GraphicsContextNS* lockFocus();
    void unlockFocus();
    bool hasBackingImage() const { return !backing_.isNull(); }
    void discardBackingImage();
    const QImage& backingImage() const { return backing_; }
    // Renders the view's drawRect into other destinations.
    QByteArray pdfData(const QRectF& viewRect);
    QImage renderImage(const QRectF& viewRect, double pixelsPerPoint = 1.0);
    void renderInto(QPainter& painter, GraphicsContextNS::Destination destination, const QRectF& viewRect);

    // ---- events --------------------------------------------------------------------------
    // Answer true when handled; unhandled events go on to the superview.
    virtual bool mouseDown(const EventNS& event);
    virtual bool mouseDragged(const EventNS& event);
    virtual bool mouseUp(const EventNS& event);
    virtual bool mouseMoved(const EventNS& event);
    virtual bool rightMouseDown(const EventNS& event);
    virtual bool scrollWheel(const EventNS& event);
    virtual bool keyDown(const EventNS& event);
    virtual bool keyUp(const EventNS& event);
    virtual bool flagsChanged(const EventNS& event);

    // ---- misc ----------------------------------------------------------------------------
    int64_t tag() const;
    void setTag(int64_t tag);
    // What the view writes to a pasteboard (nothing by default).
    virtual PasteboardWritersNS pasteboardWriters();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // The transform from view coordinates to widget-local Qt coordinates.
    QTransform viewToWidget() const;
    friend QTransform viewTransformNS(const QWidget*);

    QPointF boundsOrigin_{0, 0};
    QSizeF scale_{1, 1};
    QImage backing_;
    std::unique_ptr<QPainter> focusPainter_;
    std::unique_ptr<GraphicsContextNS> focusContext_;
};

// The transform from a widget's view coordinates to its Qt widget-local coordinates (flip,
// bounds origin, scale); for a plain widget only the flip (when its "isFlipped" property is
// false or absent).
QTransform viewTransformNS(const QWidget* view);

// ---- the view vocabulary for any widget -----------------------------------------------------
// The integer tag (dynamic property "tag"); 0 when absent.
int64_t viewTagNS(const QObject* view);
void setViewTagNS(QObject* view, int64_t tag);
// The root when it has the tag, else the first descendant with it, depth first in child order.
QWidget* viewWithTagNS(QWidget* root, int64_t tag);
// The first descendant with the tag (the root itself not tested); null when none.
QWidget* findTagNS(QWidget* root, int64_t tag);
// The deepest visible descendant of `view` (or view itself) under the point, which is in the
// coordinates of view's superview (window coordinates for a content view); null when outside.
QWidget* hitTestNS(QWidget* view, const QPointF& pointInSuperview);
// The first non-zero tag walking up from `view` to `stop` (excluded); 0 when none.
int64_t enclosingTagNS(QWidget* view, QWidget* stop);
// Hilite in the classic sense: a hilited control is disabled.
QWidget* hiliteNS(QWidget* view, bool hilite);
// Renders any widget as a vector image (through its paint routine; a view's subviews drawn over
// it in their places) or a bitmap (a view's own drawRect alone).
ImageNS makeImageOfWidgetAsPDF(QWidget* view);
ImageNS makeImageOfWidgetAsBitmap(QWidget* view);
ImageNS makeImageOfWidget(QWidget* view);
// The pasteboard writers of any widget (a ViewNS's own; nothing for other widgets).
PasteboardWritersNS pasteboardWritersOfWidget(QWidget* view);
