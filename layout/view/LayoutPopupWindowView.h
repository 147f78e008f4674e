#pragma once
// LayoutPopupWindowView: one layout element shown enlarged in a window of its own (a quick look
// at a picture, a text or a drawing). The element fills the window as the window is resized;
// the space bar closes it. The editor view opens it with the space bar on its selection.
// Main thread only.

#include "layout/LayoutElement.h"
#include "platform/gui/ViewNS.h"

#include <QSizeF>

class WindowNS;

class LayoutPopupWindowView : public ViewNS {
    Q_OBJECT
public:
    // Makes its own window (hidden until an element is shown).
    LayoutPopupWindowView();
    ~LayoutPopupWindowView() override;

    bool isFlipped() const override { return true; }
    WindowNS* windowNS() const { return window_; }
    const LayoutElementRef& element() const { return element_; }
    // With an element: the window is sized for the screen, titled with the element's placard
    // text, fitted to the element and shown. With none: the window is ordered out.
    void setElement(const LayoutElementRef& element);
    // Fits the element into the target size (the relatively wider side decides): the view's
    // scale; with `adjustWindowSize` the window takes the element's size at that scale,
    // centred horizontally on its screen with its top edge kept. Nothing without an element or
    // for one of no area.
    void adjustScale(const QSizeF& target, bool adjustWindowSize);
    // The scale that fits an element of the size into the target; *heightFitted tells which
    // side decided. 0 for an element of no area.
    static double fitScale(const QSizeF& target, const QSizeF& element, bool* heightFitted);

    void drawRect(GraphicsContextNS& ctx, const QRectF& dirty) override;
    bool keyDown(const EventNS& event) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    WindowNS* window_ = nullptr;
    LayoutElementRef element_;
    bool adjusting_ = false;
};
