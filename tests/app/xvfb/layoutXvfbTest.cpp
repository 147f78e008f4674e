// Layout windows on a real X server: a layout holding a picture, a text, a box and an arrow, and
// a lab notebook with a locked entry and its browsers, mapped, painted and grabbed from the
// screen. The screenshots are kept in the build folder and checked where the picture must be.

#include "app/layoutGlue.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementDraw.h"
#include "layout/LayoutElementText.h"
#include "layout/view/LayoutView.h"
#include "layout/view/LayoutWindowController.h"
#include "layout/view/LayoutWindowT.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/ImageNS.h"
#include "platform/gui/WindowNS.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWindow>

namespace {

LayoutPicture bluePicture()
{
    LayoutPicture p;
    p.data = pdfPageNS(QSizeF(200, 150), [](QPainter& g) { g.fillRect(QRectF(0, 0, 200, 150), QColor(20, 40, 220)); });
    p.size = vec2<double>(200, 150);
    return p;
}

QImage shownWindow(QWidget* top, const std::function<bool(const QImage&)>& ready)
{
    top->resize(900, 700);
    top->move(20, 20);
    top->show();
    top->raise();
    qvRunMainQueueUntil([&] { return top->windowHandle() && top->windowHandle()->isExposed(); },
                        dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC));
    QImage shot;
    qvRunMainQueueUntil(
        [&] {
            QCoreApplication::processEvents();
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            return ready(shot);
        },
        dispatch_time(DISPATCH_TIME_NOW, 15 * NSEC_PER_SEC));
    return shot;
}

} // namespace

TEST(LayoutXvfb, LayoutWithPictureTextAndLinesIsDrawnOnScreen)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    ApplicationNS::shared();
    installLayoutGlue();
    auto* f = new QVLayoutFile;
    LayoutController* layout = f->layout();
    const vec2<double> at(40, 40);
    layout->addImage(bluePicture(), &at, false);
    layout->addText(QStringLiteral("Figure 1: spine calcium"), QByteArray(), vec2<double>(40, 120), nullptr);
    layout->addBoxAt(vec2<double>(300, 200));
    auto arrow = layout->addRightArrowAt(vec2<double>(40, 260));
    ASSERT_NE(arrow, nullptr);
    LayoutView* view = f->layoutView();
    ASSERT_NE(view, nullptr);
    const rectT<double> pic = layout->elements()[0]->destRect();
    QWidget* top = view->window();
    const QImage shot = shownWindow(top, [&](const QImage& s) {
        const QPoint p = view->mapToGlobal(QPoint(int(pic.o.x + pic.s.x / 2), int(pic.o.y + pic.s.y / 2)));
        return s.rect().contains(p) && qBlue(s.pixel(p)) > 180 && qRed(s.pixel(p)) < 60;
    });
    const QString path = QDir(QV_BINARY_DIR).filePath("layout_xvfb_screenshot.png");
    ASSERT_TRUE(shot.save(path, "PNG"));
    const QPoint p = view->mapToGlobal(QPoint(int(pic.o.x + pic.s.x / 2), int(pic.o.y + pic.s.y / 2)));
    EXPECT_GT(qBlue(shot.pixel(p)), 180) << "the picture shows on the sheet";
    // The sheet around the elements is white.
    const QPoint sheet = view->mapToGlobal(QPoint(450, 400));
    EXPECT_EQ(shot.pixel(sheet), qRgb(255, 255, 255));
    layout->setIsDirty(false);
    f->close();
    delete f;
}

TEST(LayoutXvfb, LabNotebookWithALockedEntryShowsItsBrowsers)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    ApplicationNS::shared();
    installLayoutGlue();
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("2026-12"));
    const QString path = dir.filePath("2026-12/day.dizirez");
    {
        LayoutController notebook;
        notebook.setIsDizirez(true);
        const vec2<double> at(40, 40);
        notebook.addImage(bluePicture(), &at, false);
        auto old = notebook.addText(QStringLiteral("locked entry"), QByteArray(), vec2<double>(40, 140), nullptr);
        old->setWrittenTime(layoutNow() - 2000000);
        ASSERT_EQ(notebook.save(QUrl::fromLocalFile(path), false, false), 0);
    }
    auto* f = new QVLayoutFile;
    ASSERT_EQ(f->openDocument(QUrl::fromLocalFile(path), true), 0);
    ASSERT_TRUE(f->layout()->waitUntilLoaded(30));
    ASSERT_EQ(f->layout()->elements().size(), 2u);
    EXPECT_TRUE(f->layout()->elements()[1]->gracePeriodForDizirezExpired());
    auto* dirs = f->window()->findChild<QTreeWidget*>("layoutDirBrowser");
    ASSERT_NE(dirs, nullptr);
    QWidget* top = f->layoutView()->window();
    const QImage shot = shownWindow(top, [&](const QImage&) { return dirs->isVisible() && dirs->width() > 20; });
    const QString out = QDir(QV_BINARY_DIR).filePath("lab_notebook_xvfb_screenshot.png");
    ASSERT_TRUE(shot.save(out, "PNG"));
    EXPECT_TRUE(dirs->isVisible());
    ASSERT_EQ(dirs->topLevelItemCount(), 1);
    EXPECT_EQ(dirs->topLevelItem(0)->text(0), "2026-12");
    f->layout()->setIsDirty(false);
    f->close();
    delete f;
}
