// The drawing port's stack and focus rules, and the text attributes.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include "platform/gui/GraphicsContextNS.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/grafportT.h"

namespace {

TEST(Grafport, NestedPortsOnOneContextInheritAndRestoreNothing)
{
    QImage img(10, 10, QImage::Format_ARGB32);
    QPainter p(&img);
    GraphicsContextNS ctx(p, GraphicsContextNS::Destination::Image, false);
    ASSERT_EQ(gMyGrafPort, nullptr);
    {
        grafportT outer;
        outer.init(&ctx);
        EXPECT_FALSE(outer.inherited);
        EXPECT_EQ(outer.context, &ctx);
        EXPECT_EQ(grafportCurrentContext(), &ctx);
        {
            grafportT inner;
            inner.init(static_cast<GraphicsContextNS*>(nullptr)); // the current one: the outer's
            EXPECT_TRUE(inner.inherited);
            EXPECT_EQ(inner.prevPort, &outer);
            EXPECT_EQ(gMyGrafPort, &inner);
            EXPECT_EQ(inner.context, &ctx);
        }
        EXPECT_EQ(gMyGrafPort, &outer);
        EXPECT_EQ(grafportCurrentContext(), &ctx);
    }
    EXPECT_EQ(gMyGrafPort, nullptr);
    // Outside the ports, the context being drawn now.
    EXPECT_EQ(grafportCurrentContext(), &ctx);
}

TEST(Grafport, PortOnAContextOfItsOwn)
{
    QImage a(4, 4, QImage::Format_ARGB32), b(4, 4, QImage::Format_ARGB32);
    QPainter pa(&a), pb(&b);
    GraphicsContextNS ca(pa, GraphicsContextNS::Destination::Image, false);
    grafportT outer;
    outer.init(&ca);
    {
        GraphicsContextNS cb(pb, GraphicsContextNS::Destination::Image, false);
        grafportT inner;
        inner.init(&cb);
        EXPECT_FALSE(inner.inherited);
        EXPECT_EQ(inner.prevContext, &ca);
        EXPECT_EQ(grafportCurrentContext(), &cb);
    }
    EXPECT_EQ(grafportCurrentContext(), &ca);
}

TEST(Grafport, ViewFocusIsTakenOnceAndGivenUpByTheOuterPort)
{
    WindowNS w(QRectF(100, 100, 200, 150));
    auto* view = new ViewNS(w.contentView());
    view->resize(100, 80);
    w.show();
    {
        grafportT outer;
        outer.init(static_cast<QWidget*>(view));
        EXPECT_EQ(outer.focusView, view);
        EXPECT_EQ(grafportFocusView(), view);
        ASSERT_NE(outer.context, nullptr);
        EXPECT_TRUE(view->hasBackingImage());
        {
            // The view already has the focus: no second lock (which would not nest).
            grafportT inner;
            inner.init(static_cast<QWidget*>(view));
            EXPECT_EQ(inner.focusView, view);
            EXPECT_EQ(inner.prevFocusView, view);
        }
        EXPECT_EQ(grafportFocusView(), view);
    }
    EXPECT_EQ(grafportFocusView(), nullptr);
}

TEST(Grafport, ViewThatCannotDrawIsNotFocused)
{
    ViewNS loose; // in no window, no size
    grafportT port;
    port.init(static_cast<QWidget*>(&loose));
    EXPECT_EQ(port.focusView, nullptr);
    EXPECT_EQ(grafportFocusView(), nullptr);
    QWidget plain;
    grafportT p2;
    p2.init(&plain); // a plain widget cannot be drawn into outside its paint event
    EXPECT_EQ(p2.focusView, nullptr);
}

TEST(Grafport, NullWindowObjectUsesTheCurrentContext)
{
    grafportT port(static_cast<windowT*>(nullptr));
    EXPECT_EQ(gMyGrafPort, &port);
    EXPECT_EQ(port.context, GraphicsContextNS::current());
}

TEST(FontAttributes, FontAndColourWhenGiven)
{
    const QColor red(Qt::red);
    QVariantMap onlyColour = fontAttributes("DejaVu Sans", &red, 0);
    EXPECT_EQ(onlyColour.size(), 1);
    EXPECT_EQ(onlyColour.value("NSColor").value<QColor>(), red);
    EXPECT_TRUE(fontAttributes("No Such Family Anywhere", nullptr, 12).isEmpty());
    EXPECT_TRUE(fontAttributes("", nullptr, 12).isEmpty());
    const QString family = QFontDatabase::families().value(0);
    ASSERT_FALSE(family.isEmpty());
    QVariantMap both = fontAttributes(family, &red, 12);
    ASSERT_TRUE(both.contains("NSFont"));
    EXPECT_EQ(both.value("NSFont").value<QFont>().pointSizeF(), 12.0);
    EXPECT_FALSE(both.value("NSFont").value<QFont>().bold());
    EXPECT_TRUE(both.contains("NSColor"));
    QVariantMap fontOnly = fontAttributes(family, nullptr, 9);
    EXPECT_EQ(fontOnly.size(), 1);
}

} // namespace
