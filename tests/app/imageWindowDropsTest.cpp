// An image window opened as the program opens files: an event-counter recording dropped on the
// image becomes the image's counter (and is let go when its window closes), and the on-image
// tools (the intensity profile's line) show their cursors under the mouse.
#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "devices/TinyEventCounter.h"
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageMouseHandling.h"
#include "sequence/core/view/BioImageView.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "tests/app/nativeImageWindow.h"
#include "tests/app/openWindows.h"
#include "tests/app/imageWindowFixture.h"
#include "tests/app/counterRecording.h"
#include "ui/CursorNS.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct ImageWindowDropsTest : ImageWindowFixture {
    void TearDown() override
    {
        for (TinyEventCounter* c : counters())
            if (c->window())
                c->window()->close();
        ImageWindowFixture::TearDown();
    }
    void openImage() { openThreeFrameImage(QStringLiteral("drops.dts")); }
    static std::vector<TinyEventCounter*> counters()
    {
        std::vector<TinyEventCounter*> found;
        for (WindowNS* win : NSApp()->windows())
            if (auto* c = qobject_cast<TinyEventCounter*>(win->windowController()))
                found.push_back(c);
        return found;
    }
    // A recording of three edges.
    QString writeCounter(const QString& name)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(counterRecordingBytes({1.0, 2.5, 4.0}, 3));
        return f.fileName();
    }
    // Drops the files on the view as the platform delivers a drop.
    void drop(const QStringList& paths)
    {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls.push_back(QUrl::fromLocalFile(p));
        mime.setUrls(urls);
        dropData(view, mime);
    }
    static bool dropData(BioImageView* on, const QMimeData& mime)
    {
        // The platform enters the view first: the drop goes where the entering was accepted.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(on->viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent e(QPointF(10, 10), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(on->viewport(), &e);
        flushImageWindowEvents();
        return e.isAccepted();
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, at, view->viewport()->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &e);
    }
};

} // namespace

TEST_F(ImageWindowDropsTest, ADroppedCounterFileBecomesTheImagesCounter)
{
    ASSERT_NO_FATAL_FAILURE(openImage());
    ASSERT_TRUE(img->linkedEventCounter.isNull());
    // Only the exact lower-case extension is a counter recording.
    drop({writeCounter(QStringLiteral("upper.COUNTER")), writeCounter(QStringLiteral("other.counters"))});
    EXPECT_TRUE(img->linkedEventCounter.isNull());
    EXPECT_TRUE(counters().empty());

    drop({writeCounter(QStringLiteral("run.counter"))});
    ASSERT_EQ(counters().size(), 1u) << "the recording opens in its window";
    TinyEventCounter* first = counters().front();
    EXPECT_EQ(img->linkedEventCounter.data(), first);
    EXPECT_NE(first->ownerOfMe(), nullptr) << "the counter tells the image when it goes";

    // A second one replaces it.
    drop({writeCounter(QStringLiteral("second.counter"))});
    ASSERT_EQ(counters().size(), 2u);
    auto* second = qobject_cast<TinyEventCounter*>(img->linkedEventCounter.data());
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);

    // Closing the first counter's window leaves the image's counter alone; closing the one the
    // image holds lets go of it.
    first->window()->close();
    flushImageWindowEvents();
    EXPECT_EQ(img->linkedEventCounter.data(), second);
    second->window()->close();
    flushImageWindowEvents();
    EXPECT_TRUE(img->linkedEventCounter.isNull());
}

TEST_F(ImageWindowDropsTest, TheProfileLineShowsItsCursorsUnderTheMouse)
{
    ASSERT_NO_FATAL_FAILURE(openImage());
    img->setMagnification(800, true);   // the 8 x 6 image fills 64 x 48 points
    view->resize(120, 100);
    flushImageWindowEvents();
    messageT profile{31030, 4147, 0, nullptr};
    ASSERT_EQ(w->doCommand(&profile), 0);
    flushImageWindowEvents();
    ASSERT_FALSE(view->mouseHandlingObjects.empty());
    BioImageMouseHandling* line = view->mouseHandlingObjects.front();
    line->setNonbinPos(vec2<vec2<double>>(vec2<double>(1, 1), vec2<double>(7, 1)));   // y 8 points
    QWidget* vp = view->viewport();
    const QPixmap move = cursorForID(9000)->pixmap();
    ASSERT_FALSE(move.isNull());

    struct Case {
        const char* what;
        QPointF at;
        bool moveCursor;            // the move cursor
        Qt::CursorShape shape;      // else this shape
    };
    const Case cases[] = {
        {"first knob", QPointF(8, 8), true, Qt::ArrowCursor},
        {"second knob", QPointF(56, 9), true, Qt::ArrowCursor},
        {"on the line", QPointF(32, 10), false, Qt::OpenHandCursor},
        {"away from it, over the picture", QPointF(32, 40), false, Qt::CrossCursor},
        {"below the picture", QPointF(32, 60), false, Qt::ArrowCursor},
    };
    for (const Case& c : cases) {
        mouse(QEvent::MouseMove, c.at, Qt::NoButton, Qt::NoButton);
        if (c.moveCursor)
            EXPECT_EQ(vp->cursor().pixmap().toImage(), move.toImage()) << c.what;
        else
            EXPECT_EQ(vp->cursor().shape(), c.shape) << c.what;
    }
    // Grabbing the line: the closed hand until the mouse is let go.
    mouse(QEvent::MouseMove, QPointF(32, 8), Qt::NoButton, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, QPointF(32, 8), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(vp->cursor().shape(), Qt::ClosedHandCursor);
    EXPECT_EQ(line->mouseStatus, 3);
    mouse(QEvent::MouseMove, QPointF(32, 16), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(vp->cursor().shape(), Qt::ClosedHandCursor);
    EXPECT_NEAR(line->nonbinPos().x.y, 2, 1e-9) << "the line moved down one pixel";
    mouse(QEvent::MouseButtonRelease, QPointF(32, 16), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(vp->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(line->mouseStatus, 0);
}

// The document handle of one image window dropped on another: the dragged image is laid over
// the other one; a drop that would close a cycle is refused (the drop still taken), and the
// window's own handle or a handle of another program links nothing.
TEST_F(ImageWindowDropsTest, AnImageWindowDroppedOnAnotherLaysItsImageOverIt)
{
    ASSERT_NO_FATAL_FAILURE(openImage());
    BioImageWindow* under = w;
    SeqImageOnDisk* base = img;
    BioImageView* baseView = view;
    SeqImageOffline seq(1);
    makeThreeFrameImage(seq);
    seq.setDataID("over", false);
    BioImageWindow* over = openNativeImageInWindow(seq, dir.filePath("over.dts"));
    flushImageWindowEvents();
    ASSERT_NE(over, nullptr);
    ASSERT_NE(over, under);
    SeqImageOnDisk* top = over->image;

    // What the handle carries: the image's file, and the window.
    std::unique_ptr<QMimeData> dragged(over->dragMimeData());
    ASSERT_TRUE(dragged->hasUrls());
    EXPECT_EQ(QFileInfo(dragged->urls().front().toLocalFile()).fileName(), QStringLiteral("over.dts"));
    ASSERT_TRUE(dragged->hasFormat(QLatin1String(BioImageView::kWindowDragType)));

    EXPECT_TRUE(dropData(baseView, *dragged));
    EXPECT_EQ(base->overlayLink.overlayImage(), top) << "the dropped image is drawn over this one";
    EXPECT_TRUE(counters().empty()) << "the file it carries is not opened";

    // The other way round would close a cycle: refused, the link stays.
    std::unique_ptr<QMimeData> back(under->dragMimeData());
    EXPECT_TRUE(dropData(over->imageView(), *back));
    EXPECT_EQ(top->overlayLink.overlayImage(), nullptr);
    EXPECT_EQ(base->overlayLink.overlayImage(), top);

    // A window's own handle, and one of another program, link nothing.
    unlinkOverlay(&base->overlayLink, base->overlayLink.target);
    std::unique_ptr<QMimeData> own(under->dragMimeData());
    dropData(baseView, *own);
    EXPECT_EQ(base->overlayLink.overlayImage(), nullptr);
    QMimeData foreign;
    const QByteArray tag = dragged->data(QLatin1String(BioImageView::kWindowDragType));
    foreign.setData(QLatin1String(BioImageView::kWindowDragType),
                    QByteArray::number(QCoreApplication::applicationPid() + 1) + tag.mid(tag.indexOf(':')));
    dropData(baseView, foreign);
    EXPECT_EQ(base->overlayLink.overlayImage(), nullptr);
}
