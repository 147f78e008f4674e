// windowT's default operations that the document classes rely on: placing the content,
// fitting the main view, tool panels, controls sending action:, the help button.
#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <optional>

#include "platform/gui/GeometryNS.h"
#include "platform/gui/ViewNS.h"
#include "core/appleScript.h"
#include "core/qvStatus.h"
#include "tests/support/alertRecorder.h"
#include "tests/ui/windowCoreSupport.h"

using namespace wcore;

namespace {

QWidget* taggedChild(QWidget* parent, int64_t tag, const QRectF& frameInParent)
{
    auto* b = new QPushButton(parent);
    setViewTagNS(b, tag);
    geomNS::setFrame(b, frameInParent);
    b->show();
    return b;
}

// The content's top-left lands on the point, in top-down coordinates of the screen, with or
// without the menu bar strip above the content.
TEST(WindowTDefaults, MoveToPutsTheContentTopLeftOnThePoint)
{
    struct Case {
        uint32_t style;
        vec2<double> point;
    };
    const Case cases[] = {
        {WindowNS::Titled | WindowNS::Closable, {150, 120}},
        {WindowNS::Titled | WindowNS::Closable | WindowNS::Resizable, {40, 300}}, // with the menu bar
        {WindowNS::Borderless, {0, 0}},
    };
    for (const Case& c : cases) {
        RecWindow* w = openWindow(QRectF(300, 300, 200, 100), c.style);
        w->window()->show();
        w->window()->layoutContent();
        const double width = windowT::getRect(w, 33).s.x;
        w->moveTo(c.point);
        const rectT<double> content = windowT::getRect(w, 33);
        EXPECT_DOUBLE_EQ(content.o.x, c.point.x) << c.style;
        EXPECT_DOUBLE_EQ(content.o.y, c.point.y) << c.style;
        EXPECT_DOUBLE_EQ(content.s.x, width) << c.style; // the size stays
        delete w;
    }
    flushDeletes();
}

// A main view inside the content view, so fitting it is visible.
struct InnerController : wincNS {
    QWidget* inner = nullptr;
    QWidget* mainView() override { return inner; }
};
struct Fitting : RecWindow {
    bool takes = false, fits = false;
    bool takesFrameFromContent() override { return takes; }
    bool fitsMainViewToFrame() override { return fits; }
};

TEST(WindowTDefaults, FitMainViewFollowsItsTwoQuestions)
{
    struct Case {
        bool takes, fits;
        rectT<double> totalR;     // after fitting
        QSizeF mainViewSize;      // after fitting
    };
    const rectT<double> preset(5, 6, 123, 45);
    const Case cases[] = {
        {false, false, preset, QSizeF(10, 10)},
        {true, false, rectT<double>(0, 0, 240, 160), QSizeF(10, 10)},
        {false, true, preset, QSizeF(123, 45)},
        {true, true, rectT<double>(0, 0, 240, 160), QSizeF(240, 160)},
    };
    for (const Case& c : cases) {
        auto* w = new Fitting;
        auto* ctl = new InnerController;
        ctl->initWithWindow(new WindowNS(QRectF(100, 100, 240, 160), WindowNS::Titled), w);
        w->window()->layoutContent();
        ctl->inner = new QWidget(w->contentView());
        ctl->inner->resize(10, 10);
        w->takes = c.takes;
        w->fits = c.fits;
        w->totalR = preset;
        w->fitMainView();
        EXPECT_EQ(w->totalR.o.x, c.totalR.o.x) << c.takes << c.fits;
        EXPECT_EQ(w->totalR.o.y, c.totalR.o.y) << c.takes << c.fits;
        EXPECT_EQ(w->totalR.s.x, c.totalR.s.x) << c.takes << c.fits;
        EXPECT_EQ(w->totalR.s.y, c.totalR.s.y) << c.takes << c.fits;
        EXPECT_EQ(geomNS::frame(ctl->inner).size(), c.mainViewSize) << c.takes << c.fits;
        delete w;
    }
    // Not open: nothing changes.
    Fitting closed;
    closed.takes = closed.fits = true;
    closed.totalR = preset;
    closed.fitMainView();
    EXPECT_EQ(closed.totalR.s.x, 123.0);
    flushDeletes();
}

TEST(WindowTDefaults, ToolPanelSizesAddTheVisibleControlsOnly)
{
    auto* w = openWindow<windowToolPanelT>(QRectF(100, 100, 300, 200), WindowNS::Titled);
    QWidget* cv = w->contentView();
    taggedChild(cv, 1, QRectF(0, 0, 30, 40));
    QWidget* two = taggedChild(cv, 2, QRectF(0, 50, 20, 25));
    taggedChild(cv, 3, QRectF(0, 90, 12, 7));
    auto add = [](listT<long>& list, long tag) {
        ASSERT_EQ(list.resize(list.count() + 1), 0);
        *list.elementAt(list.count() - 1) = tag;
    };
    for (long tag : {1L, 2L, 3L, 99L}) // 99: no such control, adds nothing
        add(w->widthTools, tag);
    for (long tag : {1L, 3L})
        add(w->heightTools, tag);
    EXPECT_EQ(w->toolPanelWidth(), 30.0 + 20.0 + 12.0);
    EXPECT_EQ(w->toolPanelHeight(), 40.0 + 7.0);
    two->hide();
    EXPECT_EQ(w->toolPanelWidth(), 30.0 + 12.0);
    // The window layer's own default answers 0.
    RecWindow plain;
    EXPECT_EQ(plain.toolPanelWidth(), 0.0);
    EXPECT_EQ(plain.toolPanelHeight(), 0.0);
    delete w;
    flushDeletes();
}

struct Acting : RecWindow {
    std::vector<int64_t> actions;
    bool action(int64_t tag) override
    {
        actions.push_back(tag);
        return RecWindow::action(tag);
    }
};

TEST(WindowTDefaults, ControlsGivenActionsReachTheWindowObjectWithTheirTag)
{
    Acting* w = openWindow<Acting>();
    QWidget* cv = w->contentView();
    auto* five = static_cast<QPushButton*>(taggedChild(cv, 5, QRectF(0, 0, 40, 20)));
    auto* six = static_cast<QPushButton*>(taggedChild(cv, 6, QRectF(50, 0, 40, 20)));
    auto* seven = static_cast<QPushButton*>(taggedChild(cv, 7, QRectF(100, 0, 40, 20)));
    w->setControlActions(5, 6, 0);
    five->click();
    six->click();
    seven->click(); // never given the action
    EXPECT_EQ(w->actions, (std::vector<int64_t>{5, 6}));
    delete w;
    flushDeletes();
}

// The new help button keeps its corner as the content grows.
TEST(WindowTDefaults, HelpButtonCornersFollowThePositionAndStayThere)
{
    struct Case {
        int32_t position;
        QPointF before; // origin in a 250 x 150 content (y up)
        QPointF after;  // origin in a 300 x 200 content
    };
    const Case cases[] = {
        {-3, {0, 0}, {0, 0}},       // bottom-left
        {-2, {238, 135}, {288, 185}}, // top-right
        {-1, {0, 135}, {0, 185}},   // top-left
        {0, {238, 0}, {288, 0}},    // bottom-right
        {-4, {238, 0}, {288, 0}},
        {-17, {238, 0}, {288, 0}},
    };
    for (const Case& c : cases) {
        RecWindow* w = openWindow(QRectF(100, 100, 250, 150), WindowNS::Titled | WindowNS::Resizable);
        w->window()->setShowsMenuBar(false);
        w->window()->show();
        w->window()->layoutContent();
        ASSERT_EQ(w->addHelpButton("page.html", c.position), 0);
        QWidget* b = w->helpControl.nsid_;
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(geomNS::frame(b), QRectF(c.before, QSizeF(12, 15))) << c.position;
        w->window()->setContentSize(QSizeF(300, 200));
        w->window()->layoutContent();
        EXPECT_TRUE(spinUntil([&] { return geomNS::frame(b).topLeft() == c.after; })) << c.position;
        delete w;
    }
    flushDeletes();
}

TEST(WindowTDefaults, TheHelpButtonOpensItsPageInTheManualThroughSafari)
{
    QStringList scripts;
    registerAppleScriptHandler("Safari", [&](const QString& src) -> std::optional<AppleScriptReply> {
        scripts << src;
        return AppleScriptReply::text("");
    });
    Acting* w = openWindow<Acting>();
    ASSERT_EQ(w->addHelpButton("general.html#slidetextedit", 0), 0);
    auto* button = qobject_cast<QPushButton*>(w->helpControl.nsid_);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "?");
    button->click(); // its action is help: to the controller
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_EQ(scripts[0], "tell application \"Safari\" to tell (make new document) to set URL to \"file:" +
                              resourcesFolder() + "/Qorvane manual/general.html#slidetextedit\"");
    // Through action with the button's tag: handled.
    setViewTagNS(button, 55);
    EXPECT_TRUE(w->windowT::action(55));
    EXPECT_EQ(scripts.size(), 2);
    EXPECT_FALSE(w->windowT::action(56)); // any other tag: not handled
    EXPECT_EQ(scripts.size(), 2);
    registerAppleScriptHandler("Safari", nullptr);
    delete w;
    flushDeletes();
}

// A help page that cannot be shown (no browser) is said, not passed over: the help button's
// callers do not look at its answer.
TEST(WindowTDefaults, AHelpPageThatCannotBeShownIsSaid)
{
    registerAppleScriptHandler("Safari", [](const QString&) -> std::optional<AppleScriptReply> {
        return AppleScriptReply::text("No web browser could be started to show the help page \"general.html#slidetextedit\".");
    });
    AlertRecorder alerts;
    Acting* w = openWindow<Acting>();
    ASSERT_EQ(w->addHelpButton("general.html#slidetextedit", 0), 0);
    auto* button = qobject_cast<QPushButton*>(w->helpControl.nsid_);
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(alerts.texts,
              QStringList{"No web browser could be started to show the help page \"general.html#slidetextedit\"."});
    registerAppleScriptHandler("Safari", nullptr);
    delete w;
    flushDeletes();
}

TEST(WindowTDefaults, DestructionStopsTheIdleTimerBeforeAnythingElse)
{
    RecWindow* w = openWindow();
    w->startIdleTimer(1);
    QPointer<QTimer> t = w->idlingEventTimerNS;
    ASSERT_TRUE(t && t->isActive());
    delete w;
    EXPECT_TRUE(!t || !t->isActive());
    flushDeletes();
    EXPECT_TRUE(t.isNull());
}

TEST(WindowTDefaults, HideLeavesTheParentsChildWindows)
{
    RecWindow* parent = openWindow();
    RecWindow* child = openWindow();
    parent->window()->show();
    child->window()->show();
    child->attachTo(parent, true, false, vec2<double>(0, 0));
    parent->window()->addChildWindow(child->window());
    ASSERT_TRUE(parent->window()->childWindows().contains(child->window()));
    child->hide();
    EXPECT_FALSE(child->window()->isVisibleNS());
    EXPECT_FALSE(parent->window()->childWindows().contains(child->window()));
    EXPECT_EQ(child->moveTogether.parent_, parent); // the attachment itself stays
    child->show();
    EXPECT_TRUE(child->window()->isVisibleNS());
    delete child;
    delete parent;
    flushDeletes();
}

} // namespace
