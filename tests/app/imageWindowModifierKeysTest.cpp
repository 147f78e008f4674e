// Modifier keys on an image window opened as the program opens files: letting go of Option and
// Shift ends the polygon being clicked out at once, where the mouse is, without waiting for the
// mouse to move; pressing or letting go of a key the ROI under the mouse reacts to changes the
// cursor at once.
#include "app/BioImageWindow.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageRoiEditor.h"
#include "sequence/core/view/BioImageView.h"
#include "platform/gui/WindowNS.h"
#include "tests/app/imageWindowFixture.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct ImageWindowModifierKeysTest : ImageWindowFixture {
    // The three-frame 8 x 6 image at 800 %, its window the main one.
    void openImage()
    {
        ASSERT_NO_FATAL_FAILURE(openThreeFrameImage(QStringLiteral("keys.dts")));
        view->setMagnification(800);
        w->window()->makeKeyAndOrderFront();
        flushImageWindowEvents();
        ASSERT_TRUE(w->window()->isMainWindow());
        view->setFocus();
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held, Qt::KeyboardModifiers keys)
    {
        QWidget* vp = view->viewport();
        QMouseEvent e(type, at, vp->mapToGlobal(at), button, held, keys);
        QCoreApplication::sendEvent(vp, &e);
    }
};

} // namespace

TEST_F(ImageWindowModifierKeysTest, LettingGoOfShiftEndsThePolygonWithoutAMove)
{
    ASSERT_NO_FATAL_FAILURE(openImage());
    SeqImageOnDisk* img = w->image;
    const Qt::KeyboardModifiers keys = Qt::AltModifier | Qt::ShiftModifier;
    const QPointF corners[] = {QPointF(8, 8), QPointF(48, 8), QPointF(48, 40)};
    for (const QPointF& p : corners) {
        mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, keys);
        mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, keys);
        mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, keys);
    }
    flushImageWindowEvents();
    ASSERT_EQ(img->roiList.count(), 0) << "the polygon is still being drawn";
    // The mouse rests on the last corner; Shift is let go, Option still held.
    QCursor::setPos(view->viewport()->mapToGlobal(QPoint(48, 40)));
    QTest::keyRelease(view, Qt::Key_Shift, Qt::AltModifier | Qt::ShiftModifier);
    flushImageWindowEvents();
    EXPECT_EQ(img->roiList.count(), 1) << "the polygon ended when Shift was let go";
}

TEST_F(ImageWindowModifierKeysTest, TheCursorFollowsAModifierKeyAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(openImage());
    SeqImageRoiEditor* editor = w->roiEditor();
    ASSERT_NE(editor, nullptr);
    QCursor::setPos(view->viewport()->mapToGlobal(QPoint(20, 20)));
    flushImageWindowEvents();   // the move the platform makes of the new position
    mouse(QEvent::MouseMove, QPointF(20, 20), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    const int32_t plain = editor->cursor;
    ASSERT_NE(plain, kRoiCursorScale);
    // Shift alone shows the scale cursor over the picture, from the key press on.
    QTest::keyPress(view, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(editor->cursor, kRoiCursorScale);
    QTest::keyRelease(view, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(editor->cursor, plain);
}
