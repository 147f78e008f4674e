// The small control classes: knob geometry, the tool-panel scroller, the colour well and the
// Copy interceptor.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "platform/gui/GeometryNS.h"
#include "ui/controlClassesNS.h"
#include "tests/ui/uiTestWindows.h"

using namespace uitest;

namespace {

TEST(KnobRect, PlatformSizeIsGrownByOnePoint)
{
    QRectF k = knobRectFlippedNS(QRectF(10, 2, 20, 16), QRectF(0, 0, 200, 20), false, 0, 0);
    EXPECT_EQ(k, QRectF(9, 1, 22, 18));
    QRectF v = knobRectFlippedNS(QRectF(2, 30, 16, 20), QRectF(0, 0, 20, 200), true, 0, 0);
    // A square of the knob's width whose centre moves along the bar's free length.
    EXPECT_DOUBLE_EQ(v.width(), 18);
    EXPECT_DOUBLE_EQ(v.height(), 18);
    EXPECT_DOUBLE_EQ(v.center().x(), 10);
    EXPECT_NEAR(v.center().y(), 8 + 30.0 * 184 / 180, 1e-9);
    // At the start and the end of the bar the knob lies on it.
    QRectF top = knobRectFlippedNS(QRectF(2, 180, 16, 20), QRectF(0, 0, 20, 200), true, 0, 0);
    EXPECT_DOUBLE_EQ(top.bottom(), 201);
}

// A knob wider than the platform's must not stick out past the bar's ends.
TEST(KnobRect, WiderKnobStaysOnTheBar)
{
    // Knob 40 wide on a 200 bar: the platform knob at x 180 (its end) maps to the bar's end.
    QRectF k = knobRectFlippedNS(QRectF(180, 2, 20, 16), QRectF(0, 0, 200, 20), false, 40, 10);
    EXPECT_DOUBLE_EQ(k.width(), 42);
    EXPECT_DOUBLE_EQ(k.height(), 12);
    EXPECT_DOUBLE_EQ(k.right(), 201);
    QRectF start = knobRectFlippedNS(QRectF(0, 2, 20, 16), QRectF(0, 0, 200, 20), false, 40, 10);
    EXPECT_DOUBLE_EQ(start.left(), -1);
    // A bar as long as the knob: no travel term.
    QRectF same = knobRectFlippedNS(QRectF(0, 0, 20, 16), QRectF(0, 0, 20, 16), false, 0, 0);
    EXPECT_EQ(same, QRectF(-1, -1, 22, 18));
}

class PanelDialog : public CountingDialog {
public:
    double toolPanelWidth() override { return 40; }
    double toolPanelHeight() override { return 10; }
    std::vector<int64_t> commands;
    int64_t doCommand(messageT* msg) override
    {
        commands.push_back(msg->code);
        return dialogT::doCommand(msg);
    }
};

TEST(ScrollerNS, LeavesRoomForTheToolPanel)
{
    registerTestNibs();
    PanelDialog dlg;
    ASSERT_TRUE(dlg.isOpen());
    auto* h = new ScrollerNS(Qt::Horizontal, dlg.contentView());
    h->resize(300, 15);
    h->setFrameOrigin(QPointF(0, 0));
    EXPECT_DOUBLE_EQ(geomNS::frame(h).x(), 40);
    h->setFrameSize(QSizeF(300, 15));
    EXPECT_DOUBLE_EQ(geomNS::frame(h).width(), 260);
    auto* v = new ScrollerNS(Qt::Vertical, dlg.contentView());
    v->resize(15, 200);
    v->setFrameOrigin(QPointF(5, 0));
    EXPECT_DOUBLE_EQ(geomNS::frame(v).y(), 10);
    EXPECT_DOUBLE_EQ(geomNS::frame(v).x(), 5);
    v->setFrameSize(QSizeF(15, 200));
    EXPECT_DOUBLE_EQ(geomNS::frame(v).height(), 190);
    // Without a window object the values are used as given.
    ScrollerNS loose(Qt::Horizontal);
    loose.setFrameSize(QSizeF(300, 15));
    EXPECT_DOUBLE_EQ(geomNS::frame(&loose).width(), 300);
}

TEST(ColorWellNS, ClickIsAnActionWithItsTag)
{
    registerTestNibs();
    PanelDialog dlg;
    dlg.show();
    auto* well = new ColorWellNS(dlg.contentView());
    QVControl::setTag(well, 77);
    well->resize(40, 20);
    well->show();
    well->setFocus();
    postClick(well);
    drain();
    ASSERT_FALSE(dlg.actions.empty());
    EXPECT_EQ(dlg.actions.front(), 77);
}

TEST(InterceptTextViewNS, CopyInAFieldIsTheWindowsCopy)
{
    registerTestNibs();
    PanelDialog dlg;
    dlg.show();
    auto* field = qobject_cast<QLineEdit*>(dlg.viewWithTag(10));
    InterceptTextViewNS* editor = ActionInterceptTextFieldCellNS::fieldEditorForView(field);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(ActionInterceptTextFieldCellNS::fieldEditorForView(field), editor); // made once
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
    QCoreApplication::sendEvent(field, &copy);
    EXPECT_NE(std::find(dlg.commands.begin(), dlg.commands.end(), 30031), dlg.commands.end());
}

} // namespace
