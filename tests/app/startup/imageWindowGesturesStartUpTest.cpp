// An image file opened from the program's start-up and handled as a user handles it: the zoom
// keys and the magnify gesture zoom keeping the picture's centre with both magnification fields
// showing the result, the rotate gesture turns the frame, an event-counter recording dropped on
// the picture becomes the image's counter, and the reversed-value copy of the option menu names
// the image's file without ever writing into it.
#include "tests/app/startup/startedProgram.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "app/qvrn_cocoa.h"
#include "image/formats/NativeImageFile.h"
#include "image/tools/BioImageUtilDlg.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/view/BioImageView.h"
#include "tests/app/counterRecording.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

void settleGestures()
{
    for (int i = 0; i < 20; ++i) {
        qvDrainMainQueue();
        QCoreApplication::processEvents();
    }
}

void gestureOn(BioImageView* view, Qt::NativeGestureType type, double value)
{
    const QPointF at(10, 10);
    QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, at, at, view->viewport()->mapToGlobal(at),
                          value, QPointF(0, 0));
    QCoreApplication::sendEvent(view->viewport(), &e);
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(ImageWindowGesturesStartUp, zoomTurnDropAndCopyAsAUserDoes)
{
    startedProgram::delegate();
    startedProgram::takeAlerts();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gestures.dts"));
    {
        SeqImageOffline seq(1);
        ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 1, 40, 30, 1, 2, 1,
                                    [](SeqImageOnDisk* im) {
                                        for (int64_t f = 0; f < 2; ++f) {
                                            auto* px = static_cast<uint8_t*>(im->rawDataPtr(f, 0, 0));
                                            for (int i = 0; i < 1200; ++i)
                                                px[i] = uint8_t(i % 200 + f);
                                        }
                                        return statusT(0);
                                    },
                                    nullptr, 0),
                  0);
        seq.timeStamps = {0, 100};
        seq.setDataID("gesture", false);
        fileT f;
        f.setURL(QUrl::fromLocalFile(path));
        ASSERT_EQ(appendNativeImagePacket(&seq, f), 0);
    }
    const QByteArray original = fileBytes(path);
    startedProgram::delegate().applicationOpenFile(path);
    settleGestures();
    EXPECT_TRUE(startedProgram::takeAlerts().isEmpty());
    SeqImageOnDisk* image = ImageDocumentList::shared().last();
    ASSERT_NE(image, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(image);
    ASSERT_NE(w, nullptr);
    BioImageView* view = w->imageView();
    ASSERT_NE(view, nullptr);
    auto* zoomField = qobject_cast<QComboBox*>(w->toolControl(2));
    ASSERT_NE(zoomField, nullptr);
    w->window()->makeKeyAndOrderFront();
    settleGestures();
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    ASSERT_EQ(panel.currentImage(), static_cast<BioImage*>(image));
    image->setMagnification(100, true);
    settleGestures();
    view->horizontalScrollBar()->setValue(0);
    view->verticalScrollBar()->setValue(0);

    // The zoom key: one step up, the centre (20, 15) kept, both fields showing 200 %.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Equal, Qt::ControlModifier);
    settleGestures();
    EXPECT_EQ(int(image->magnification), 200);
    EXPECT_EQ(zoomField->currentText(), QStringLiteral("200%"));
    EXPECT_EQ(panel.getString(8), QStringLiteral("200"));
    const QScrollBar* h = view->horizontalScrollBar();
    const QScrollBar* v = view->verticalScrollBar();
    EXPECT_EQ(h->value(), std::min(20, h->maximum()));
    EXPECT_EQ(v->value(), std::min(15, v->maximum()));

    // The magnify gesture: trunc(1.5 x 200) = 300 in both fields.
    gestureOn(view, Qt::BeginNativeGesture, 0);
    gestureOn(view, Qt::ZoomNativeGesture, 0.5);
    gestureOn(view, Qt::EndNativeGesture, 0);
    settleGestures();
    EXPECT_EQ(int(image->magnification), 300);
    EXPECT_EQ(zoomField->currentText(), QStringLiteral("300%"));
    EXPECT_EQ(panel.getString(8), QStringLiteral("300"));

    // The rotate gesture turns the shown frame by the gesture's degrees.
    gestureOn(view, Qt::BeginNativeGesture, 0);
    gestureOn(view, Qt::RotateNativeGesture, 10);
    gestureOn(view, Qt::EndNativeGesture, 0);
    settleGestures();
    EXPECT_NEAR(image->deformCorrect.currentRecord().angle * 180 / M_PI, 10, 1e-9);

    // An event-counter recording dropped on the picture.
    const QString counterPath = dir.filePath(QStringLiteral("run.counter"));
    {
        QFile f(counterPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(counterRecordingBytes({1.0, 3.0}, 2));
    }
    {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(counterPath)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &drop);
    }
    settleGestures();
    ASSERT_FALSE(image->linkedEventCounter.isNull());
    if (auto* counterWindow = qobject_cast<WindowControllerNS*>(image->linkedEventCounter.data()))
        if (counterWindow->window())
            counterWindow->window()->close();
    settleGestures();
    EXPECT_TRUE(image->linkedEventCounter.isNull()) << "the image let go of the closed counter";

    // The reversed copy from the option menu: the image's file, never written by the copy.
    w->window()->makeKeyAndOrderFront();
    settleGestures();
    QAction* reverse = startedProgram::menuItem(QStringLiteral("Create an image of reversed pixel value"));
    ASSERT_NE(reverse, nullptr);
    ASSERT_TRUE(reverse->isEnabled());
    const size_t before = ImageDocumentList::shared().documents().size();
    reverse->trigger();
    settleGestures();
    ASSERT_EQ(ImageDocumentList::shared().documents().size(), before + 1);
    SeqImageOnDisk* copy = ImageDocumentList::shared().last();
    ASSERT_NE(copy, image);
    fileT named(copy->file);
    named.setupURL();
    EXPECT_EQ(QFileInfo(named.url.toLocalFile()).absoluteFilePath(), QFileInfo(path).absoluteFilePath());
    EXPECT_EQ(static_cast<const uint8_t*>(copy->rawDataPtr(1, 0, 0))[7], 255 - (7 + 1));
    copy->setComment("changed in the copy");
    copy->saveBackHeaderNeeded = copy->headerNeedsSaving = true;
    if (BioImageWindow* cw = BioImageWindow::windowFor(copy))
        cw->requestClose();
    settleGestures();
    EXPECT_EQ(fileBytes(path), original) << "the copy wrote nothing into the image's file";
    w->requestClose();
    settleGestures();
    startedProgram::takeAlerts();
}
