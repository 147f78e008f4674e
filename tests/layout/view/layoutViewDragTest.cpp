// Elements dragged out of a layout: what the drag carries (records, PDF, a PDF file for file
// managers), another layout receiving them by a drop, and the source keeping them; a drag that
// comes back into its own view moves them there. A drop beside the sheets is the view's drop.
#include "tests/layout/view/layoutViewTestSupport.h"
#include "layout/LayoutElementFile.h"

#include <QAbstractScrollArea>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>

#include <unistd.h>

using namespace lvtest;

namespace {

class LayoutDragOutTest : public LayoutWindowFixture {
protected:
    QVLayoutFile* source = nullptr;
    QVLayoutFile* other = nullptr;
    LayoutElementRef a;

    void SetUp() override
    {
        LayoutWindowFixture::SetUp();
        source = newFileWindow();
        other = newFileWindow();
        const vec2<double> pa(50, 60);
        a = source->layout()->addImage(picture(200, 100), &pa, false); // 74 x 37
        source->layout()->setIsDirty(false);
    }
    // A move from (60, 70) that leaves the visible area: the drag runner takes over there.
    void dragOut()
    {
        LayoutView* v = source->layoutView();
        const QRectF vis = v->visibleRectNS();
        ASSERT_FALSE(vis.isEmpty());
        v->mouseDown(mouseEvent(v, EventTypeNS::LeftMouseDown, 60, 70));
        v->mouseDragged(mouseEvent(v, EventTypeNS::LeftMouseDragged, 80, 90));
        v->mouseDragged(mouseEvent(v, EventTypeNS::LeftMouseDragged, vis.right() + 50, 90));
        v->mouseUp(mouseEvent(v, EventTypeNS::LeftMouseUp, vis.right() + 50, 90));
    }
    // Drops the data on a view at (x, y) in its coordinates, as the platform does.
    static bool dropOn(LayoutView* view, const QMimeData* mime, double x, double y)
    {
        const QPointF local = geomNS::widgetRectFromView(view, QRectF(x, y, 0, 0)).topLeft();
        QDragEnterEvent enter(local.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(local, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &drop);
        return drop.isAccepted();
    }
};

} // namespace

TEST_F(LayoutDragOutTest, AnotherLayoutGetsACopyAndTheSourceKeepsIt)
{
    QString file;
    QByteArray pdf;
    bool dropped = false;
    LayoutView::setDragRunner([&](LayoutView* view, QMimeData* mime, const QPixmap& pixmap, const QPoint& hot,
                                  QPointF* end) {
        EXPECT_EQ(view, source->layoutView());
        EXPECT_FALSE(pixmap.isNull());
        EXPECT_EQ(hot, QPoint(10, 10));   // the press at (60, 70) on the element at (50, 60)
        EXPECT_TRUE(mime->hasFormat(pbNS::ContainerMime));
        pdf = mime->data(QStringLiteral("application/pdf"));
        if (mime->hasUrls() && mime->urls().size() == 1)
            file = mime->urls().front().toLocalFile();
        dropped = dropOn(other->layoutView(), mime, 200, 300);
        EXPECT_FALSE(QRectF(source->layoutView()->visibleRectNS()).contains(*end));
        delete mime;
    });
    source->window()->setTitle(QStringLiteral("..cells/day 3"));
    dragOut();
    EXPECT_TRUE(dropped);

    // The source keeps its element where it was and is not changed.
    ASSERT_EQ(source->layout()->elements().size(), 1u);
    EXPECT_TRUE(a->destRect().sameAs(rectT<double>(50, 60, 74, 37)));
    EXPECT_FALSE(source->layout()->isDirty());
    // The other layout has a copy at the drop point.
    ASSERT_EQ(other->layout()->elements().size(), 1u);
    const LayoutElementRef copy = other->layout()->elements().front();
    EXPECT_NE(copy.get(), a.get());
    EXPECT_TRUE(copy->destRect().sameAs(rectT<double>(200, 300, 74, 37)));

    // File managers get the PDF as a file named after the window, in a private folder.
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    ASSERT_FALSE(file.isEmpty());
    const QFileInfo info(file);
    EXPECT_EQ(info.fileName(), "cells_day 3.pdf");   // no separator, no leading dots
    EXPECT_EQ(info.dir().dirName(), QStringLiteral("layout-drag-%1").arg(::getpid()));
    EXPECT_EQ(QFileInfo(info.absolutePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), pdf);
}

TEST_F(LayoutDragOutTest, ADragBackIntoItsViewMovesTheElementsAsOneStep)
{
    LayoutView::setDragRunner([&](LayoutView*, QMimeData* mime, const QPixmap&, const QPoint&, QPointF* end) {
        // The platform ends the drag back over the view, which refuses its own elements as a drop.
        *end = QPointF(160, 270);
        delete mime;
    });
    dragOut();
    EXPECT_TRUE(a->destRect().sameAs(rectT<double>(150, 260, 74, 37)));
    EXPECT_TRUE(source->layout()->isDirty());
    EXPECT_TRUE(other->layout()->elements().empty());
    source->layoutView()->undo();
    EXPECT_TRUE(a->destRect().sameAs(rectT<double>(50, 60, 74, 37)));
}

#include "layout/LayoutElementText.h"

// The drag's picture shows the dragged elements, but a text of more than 100000 square points
// stays out of it.
TEST_F(LayoutDragOutTest, ALargeTextStaysOutOfTheDragPicture)
{
    struct Case {
        double w, h;
        bool drawn;
    };
    for (const Case c : {Case{400, 300, false}, Case{300, 300, true}}) {
        SCOPED_TRACE(c.w);
        const vec2<double> at(50, 200), size(c.w, c.h);
        auto text = source->layout()->addText(QStringLiteral("calcium transient, cell 12"), QByteArray(), at, &size);
        ASSERT_NE(text, nullptr);
        source->layoutView()->select({a, text});
        QImage picture;
        LayoutView::setDragRunner([&](LayoutView*, QMimeData* mime, const QPixmap& pixmap, const QPoint&, QPointF*) {
            picture = pixmap.toImage();
            delete mime;
        });
        dragOut();
        ASSERT_FALSE(picture.isNull());
        // The picture spans both elements from (50, 60); the text's band lies from y = 140 on.
        auto inked = [&](int y0, int y1) {
            int n = 0;
            for (int y = std::max(0, y0); y < std::min(y1, picture.height()); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    n += qAlpha(picture.pixel(x, y)) > 0 ? 1 : 0;
            return n;
        };
        const double zoom = source->layout()->zoom() > 0 ? source->layout()->zoom() : 1.0;
        EXPECT_GT(inked(0, int(37 * zoom)), 100) << "the picture element";
        EXPECT_EQ(inked(int(140 * zoom), picture.height()) > 0, c.drawn);
        source->layout()->removeElement(text);
        source->layoutView()->deSelectAll();
    }
    source->layout()->setIsDirty(false);
}

// A window made larger than its view shows the scroll area's viewport beside the sheets; a text
// dropped there lands as if dropped on the view, at the drop point in the view's coordinates.
TEST_F(LayoutWindowFixture, ADropBesideTheSheetsIsTheViewsDrop)
{
    QVLayoutFile* f = newFileWindow();
    LayoutView* v = f->layoutView();
    ASSERT_NE(v, nullptr);
    auto* scroll = qobject_cast<QAbstractScrollArea*>(v->parentWidget() ? v->parentWidget()->parentWidget() : nullptr);
    ASSERT_NE(scroll, nullptr);
    f->window()->setFrame(QRectF(20, 20, v->width() + 400, 600), false);
    QApplication::processEvents();
    QWidget* viewport = scroll->viewport();
    const QPoint at(v->width() + 100, 120);
    ASSERT_LT(v->geometry().right(), at.x());
    ASSERT_LT(at.x(), viewport->width());
    ASSERT_EQ(viewport->childAt(at), nullptr);

    QMimeData mime;
    mime.setText(QStringLiteral("beside the page"));
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(f->layout()->elements().size(), 1u);
    const rectT<double> r = f->layout()->elements().front()->destRect();
    const QPointF expected = geomNS::viewRectFromWidget(v, QRectF(v->mapFrom(viewport, QPointF(at)), QSizeF())).topLeft();
    EXPECT_NEAR(r.o.x, expected.x(), 1.0);
    EXPECT_NEAR(r.o.y, expected.y(), 1.0);
}
