// The camera panel window's layout: every control has the room it asks for, no two overlap, the
// window fits the free area of its screen, and a control below the visible part is reached by
// scrolling and answers a click.
#include <gtest/gtest.h>

#include "acquisition/view/BioImageDialogWindow.h"
#include "ui/QVControl.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"
#include "app/prefs/prefRecords.h"
#include "tests/acquisition/view/cameraWindowTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <set>
#include <vector>

namespace {

class PanelLayout : public CameraWindowTest {
protected:
    // Opens panel 0's window and gives its scroll area.
    static QScrollArea* openPanel(BioImageDialog& p)
    {
        p.bringToFront(BioImageDialog::Part::Panel);
        auto* sides = static_cast<BioImageDialogWindows*>(p.window());
        WindowNS* w = sides->panelWindow()->window();
        QApplication::processEvents();
        return w ? w->contentView()->findChild<QScrollArea*>(QStringLiteral("panelScroll")) : nullptr;
    }
};

// The widgets laid out in the panel (controls and their titles), shown ones only.
std::vector<QWidget*> panelLayoutItems(QWidget* controls)
{
    std::vector<QWidget*> out;
    for (QWidget* c : controls->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (c->isVisibleTo(controls))
            out.push_back(c);
    return out;
}

// Every shown item has at least its minimum size, lies inside the controls' area, and covers no
// other item.
void expectRoomForEveryItem(QWidget* controls)
{
    const std::vector<QWidget*> items = panelLayoutItems(controls);
    ASSERT_GT(items.size(), 100u);
    for (QWidget* c : items) {
        SCOPED_TRACE(QStringLiteral("tag %1 (%2)").arg(QVControl::tagOf(c)).arg(QString::fromLatin1(c->metaObject()->className())).toStdString());
        const QRect g = c->geometry();
        EXPECT_GT(g.width(), 0);
        EXPECT_GT(g.height(), 0);
        const QSize least = c->minimumSizeHint();
        if (least.isValid()) {
            EXPECT_GE(g.width(), least.width());
            EXPECT_GE(g.height(), least.height());
        }
        EXPECT_TRUE(controls->rect().contains(g)) << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
    }
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t j = i + 1; j < items.size(); ++j)
            EXPECT_FALSE(items[i]->geometry().intersects(items[j]->geometry()))
                << "tag " << QVControl::tagOf(items[i]) << " and tag " << QVControl::tagOf(items[j]);
}

TEST_F(PanelLayout, EveryControlHasItsRoomAndTheWindowFitsTheScreen)
{
    // A screen with no floating panel up (an earlier test's camera window leaves the shared side
    // panel shown): the panel's window opens clear of such panels, in the room beside them.
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* ns = qobject_cast<WindowNS*>(t); ns && ns->isVisible() && ns->isPanel() &&
                                                   ns->level() == WindowNS::FloatingLevel)
            ns->hide();
    BioImageDialog p0(0), p1(1);
    QScrollArea* scroll = openPanel(p0);
    ASSERT_NE(scroll, nullptr);
    QWidget* controls = scroll->widget();
    ASSERT_NE(controls, nullptr);
    WindowNS* w = WindowNS::windowOf(scroll);

    // The controls the panel's code addresses are all there, inside the scrolled area.
    for (int tag : {95, 67, 62, 5, 126, 28, 34, 1, 2, 40, 21, 52, 4002, 4003, 4004, 4005, 4006, 4007, 4008, 4009,
                    4010, 4011}) {
        QWidget* c = viewWithTagNS(w->contentView(), tag);
        ASSERT_NE(c, nullptr) << tag;
        EXPECT_TRUE(controls->isAncestorOf(c)) << tag;
    }

    // As the panel opens, and with every control shown at once (a busy camera, averaging, the
    // pixel pen, a segment train): the layout holds them all.
    expectRoomForEveryItem(controls);
    for (QWidget* c : controls->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        c->setVisible(true);
    controls->layout()->activate();
    QApplication::processEvents();
    expectRoomForEveryItem(controls);

    // The window lies within the free area of its screen; what does not fit there scrolls.
    QScreen* screen = w->screen();
    ASSERT_NE(screen, nullptr);
    const QRect free = screen->availableGeometry();
    EXPECT_TRUE(free.contains(w->frameGeometry())) << w->frameGeometry().width() << "x" << w->frameGeometry().height();
    const QSize need = controls->minimumSizeHint();
    if (need.height() > scroll->viewport()->height()) {
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    }
    // Where the screen has room, the window opens at the controls' own width: no sideways scrolling.
    if (need.width() + 40 < free.width()) {
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    }
}

// Every control can be scrolled into view, whole.
TEST_F(PanelLayout, EveryControlIsReachedByScrolling)
{
    BioImageDialog p0(0), p1(1);
    QScrollArea* scroll = openPanel(p0);
    ASSERT_NE(scroll, nullptr);
    QWidget* controls = scroll->widget();
    for (QWidget* c : panelLayoutItems(controls)) {
        SCOPED_TRACE(QVControl::tagOf(c));
        // The whole control (a text field's own answer would be its cursor only).
        const QPoint centre = c->mapTo(controls, c->rect().center());
        scroll->ensureVisible(centre.x(), centre.y(), c->width() / 2 + 1, c->height() / 2 + 1);
        const QRect inView(c->mapTo(scroll->viewport(), QPoint(0, 0)), c->size());
        if (c->height() <= scroll->viewport()->height() && c->width() <= scroll->viewport()->width()) {
            EXPECT_TRUE(scroll->viewport()->rect().contains(inView))
                << inView.x() << "," << inView.y() << " " << inView.width() << "x" << inView.height() << " in "
                << scroll->viewport()->width() << "x" << scroll->viewport()->height();
        } else {
            EXPECT_TRUE(scroll->viewport()->rect().intersects(inView));
        }
    }
}

// The window was 412 x 312 points for controls that need about 673 x 1172: the focus button got
// no height and a click on it reached nothing.
TEST_F(PanelLayout, FocusButtonHadNoHeightInTheFixedSmallWindow)
{
    BioImageDialog p0(0), p1(1);
    p0.bringToFront(BioImageDialog::Part::Panel);
    WindowNS* w = static_cast<BioImageDialogWindows*>(p0.window())->panelWindow()->window();
    ASSERT_NE(w, nullptr);
    QApplication::processEvents();
    auto* focus = qobject_cast<QPushButton*>(viewWithTagNS(w->contentView(), 34));
    ASSERT_NE(focus, nullptr);
    EXPECT_GE(focus->height(), focus->sizeHint().height());
    // Brought into view the way a user scrolls to it.
    for (QWidget* up = focus->parentWidget(); up; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up))
            scroll->ensureWidgetVisible(focus);
    QApplication::processEvents();
    EXPECT_FALSE(focus->visibleRegion().isEmpty());

    QTest::mouseClick(focus, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(p0.status, BioImageDialog::kBusy | BioImageDialog::kFocus);
    EXPECT_EQ(focus->text(), "stop");
    QTest::mouseClick(focus, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(p0.status, 0);
    EXPECT_EQ(focus->text(), "focus");
}

}  // namespace
