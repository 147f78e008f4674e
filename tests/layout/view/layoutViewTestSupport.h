#pragma once
// Shared helpers of the layout view tests: pictures, windows that are closed and deleted at the
// end of each test, and mouse events in a view's coordinates.

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/GeometryNS.h"
#include "platform/gui/ImageNS.h"
#include "layout/LayoutController.h"
#include "layout/view/LayoutView.h"
#include "layout/view/LayoutWindowController.h"
#include "layout/view/LayoutWindowT.h"
#include "platform/gui/WindowNS.h"
#include "layout/layoutServices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMimeData>
#include <QPainter>

#include <gtest/gtest.h>

namespace lvtest {

// A one-page PDF of the size with a filled rectangle in it.
inline QByteArray pdfPicture(double w, double h)
{
    return pdfPageNS(QSizeF(w, h), [&](QPainter& p) { p.fillRect(QRectF(5, 5, w - 10, h - 10), Qt::blue); });
}

inline LayoutPicture picture(double w, double h)
{
    LayoutPicture p;
    p.data = pdfPicture(w, h);
    p.size = vec2<double>(w, h);
    return p;
}

// Runs posted work (deferred deletes, queued calls, the main queue of the dispatch layer).
inline void flushEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Every layout window still open (the general one included) is closed and deleted.
inline void closeAllLayoutWindows()
{
    if (!ApplicationNS::exists())
        return;
    for (WindowNS* w : NSApp()->windows()) {
        auto* c = dynamic_cast<LayoutWindowController*>(w->windowController());
        if (!c)
            continue;
        if (LayoutController* l = c->layout())
            l->setIsDirty(false);
        if (windowT* t = c->windowt()) {
            t->close();
            delete t;
        }
    }
    flushEvents();
}

// A mouse event at (x, y) in the view's own coordinates.
inline EventNS mouseEvent(LayoutView* view, EventTypeNS type, double x, double y, uint64_t flags = 0,
                          int clicks = 1, double timestamp = 0)
{
    EventNS e;
    e.type = type;
    e.locationInWindow = geomNS::convertPoint(QPointF(x, y), view, nullptr);
    e.modifierFlags = flags;
    e.clickCount = clicks;
    e.timestamp = timestamp;
    e.window = WindowNS::windowOf(view);
    return e;
}

class LayoutWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        closeAllLayoutWindows();
        LayoutWindowController::setSavePanelChooser({});
        // A move leaving the view starts a drag of the platform, which waits for a real mouse:
        // here it ends where the mouse left, accepted by nothing.
        LayoutView::setDragRunner([](LayoutView*, QMimeData* mime, const QPixmap&, const QPoint&, QPointF*) {
            delete mime;
        });
    }
    void TearDown() override
    {
        LayoutView::setDragRunner({});
        LayoutWindowController::setSavePanelChooser({});
        LayoutWindowController::setClock({});
        closeAllLayoutWindows();
    }
    // A new file window, shown.
    QVLayoutFile* newFileWindow()
    {
        auto* f = new QVLayoutFile;
        if (WindowNS* w = f->window())
            w->makeKeyAndOrderFront();
        return f;
    }
};

// One new file window, its layout and its view.
class LayoutFileFixture : public LayoutWindowFixture {
protected:
    QVLayoutFile* file = nullptr;
    LayoutController* layout = nullptr;
    LayoutView* view = nullptr;

    void SetUp() override
    {
        LayoutWindowFixture::SetUp();
        file = newFileWindow();
        layout = file->layout();
        view = file->layoutView();
        ASSERT_NE(view, nullptr);
    }
};

} // namespace lvtest
