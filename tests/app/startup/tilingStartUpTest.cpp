// A mosaic opened as the program opens files: the image option item "adjust tiling..." is offered
// for it and opens its dialog below the image window, left edges aligned, wherever the window is.
#include "tests/app/startup/startedProgram.h"
#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "app/qvrn_cocoa.h"
#include "core/fileT.h"
#include "core/pref.h"
#include "image/formats/NativeImageFile.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOffline.h"
#include "ui/dialogT.h"
#include "ui/wincNS.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

void settleTiling()
{
    for (int i = 0; i < 20; ++i) {
        qvDrainMainQueue();
        QCoreApplication::processEvents();
    }
}

// One packet of a mosaic of two 8 x 8 tiles side by side.
void writeMosaic(const QString& path)
{
    SeqImageOffline im(1);
    ASSERT_EQ(im.setupNewImage(vec2<int>(1, 1), 2, 8, 8, 1, 1, 1, nullptr, nullptr, 0), 0);
    im.stored.tiled = true;
    im.stored.tileColumns = 2;
    im.stored.tileRows = 1;
    im.subRects = {rectT<int>(0, 0, 8, 8)};
    ASSERT_EQ(im.clearData(), 0);
    ASSERT_EQ(im.subregionCount(), 2);
    for (int r = 0; r < 2; ++r)
        static_cast<uint16_t*>(im.rawDataPtr(0, 0, 0))[64 * r] = uint16_t(100 * (r + 1));
    im.setDataLoaded(true);
    im.timeStamps.assign(1, 0);
    im.setDataID("mosaic", false);
    ASSERT_EQ(appendNativeImagePacket(&im, fileT(QUrl::fromLocalFile(path))), 0);
}

// The dialog whose modal loop runs, by its window title (any title when empty).
dialogT* shownDialog(const QString& title)
{
    for (WindowNS* win : NSApp()->windows()) {
        auto* c = qobject_cast<wincNS*>(win->windowController());
        auto* d = c ? dynamic_cast<dialogT*>(c->windowt()) : nullptr;
        if (d && win->isVisible() && (title.isEmpty() || win->windowTitle() == title))
            return d;
    }
    return nullptr;
}

} // namespace

TEST(TilingStartUp, theAdjustTilingItemOpensItsDialogBelowTheImageWindow)
{
    startedProgram::delegate();
    startedProgram::takeAlerts();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mosaic.dts"));
    ASSERT_NO_FATAL_FAILURE(writeMosaic(path));
    const size_t before = ImageDocumentList::shared().documents().size();
    startedProgram::delegate().applicationOpenFile(path);
    settleTiling();
    ASSERT_EQ(ImageDocumentList::shared().documents().size(), before + 1)
        << startedProgram::takeAlerts().join('\n').toStdString();
    SeqImageOnDisk* image = ImageDocumentList::shared().last();
    ASSERT_EQ(image->subregionCount(), 2);
    BioImageWindow* w = BioImageWindow::windowFor(image);
    ASSERT_NE(w, nullptr);
    const QVariant boundaryBefore = Pref(QStringLiteral("BioImage_showSubrectBoundary")).value();

    for (const QPointF at : {QPointF(120, 500), QPointF(400, 650)}) {
        w->window()->setFrameOrigin(at);
        w->window()->makeKeyAndOrderFront();
        settleTiling();
        QAction* item = startedProgram::validatedMenuItem(QStringLiteral("adjust tiling..."));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isEnabled()) << "a mosaic of two tiles can be re-tiled";
        QRectF dialogFrame, windowFrame;
        auto* poll = new QTimer;
        int polls = 0;
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
            dialogT* d = shownDialog(QStringLiteral("Tiling"));
            // A dialog of another title would leave the test waiting: it is cancelled.
            dialogT* other = d || ++polls < 300 ? nullptr : shownDialog(QString());
            if (!d && !other)
                return;
            poll->stop();
            poll->deleteLater();
            if (other) {
                other->action(2);
                return;
            }
            dialogFrame = d->window()->frame();
            windowFrame = w->window()->frame();
            d->action(1);
        });
        poll->start(10);
        item->trigger();
        settleTiling();
        ASSERT_FALSE(dialogFrame.isEmpty()) << "no tiling dialog was shown";
        EXPECT_DOUBLE_EQ(dialogFrame.x(), windowFrame.x()) << "left edges aligned";
        EXPECT_DOUBLE_EQ(dialogFrame.y() + dialogFrame.height(), windowFrame.y()) << "its top at the window's bottom";
    }
    EXPECT_EQ(Pref(QStringLiteral("BioImage_showSubrectBoundary")).value(), boundaryBefore)
        << "the sub-region outlines shown for the dialog go back";
    w->requestClose();
    settleTiling();
    startedProgram::takeAlerts();
}
