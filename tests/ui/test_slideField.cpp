// The slide text field in a window: wheel and drag slides, typing mode, the action it emits and
// the parameter dialog.
#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QEventLoop>
#include <QKeyEvent>

#include "platform/gui/ApplicationNS.h"
#include "ui/ModalDialogNS.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/ViewNS.h"
#include "tests/support/eventWait.h"
#include "ui/QVControl.h"
#include "tests/ui/uiTestWindows.h"

using namespace uitest;

namespace {

// Runs `then` (from the event loop) when the watched widget is hidden.
class HideWatcher : public QObject {
public:
    HideWatcher(QWidget* w, std::function<void()> then) : QObject(w), then_(std::move(then)) { w->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Hide && then_) {
            auto f = std::move(then_);
            then_ = nullptr;
            soon(f);
        }
        return false;
    }

private:
    std::function<void()> then_;
};

class SlideField : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerTestNibs();
        dlg = std::make_unique<CountingDialog>();
        ASSERT_TRUE(dlg->isOpen());
        dlg->show();
        // The window's placement and activation settle before any event is made from its
        // geometry (a click's screen position is fixed when the click is posted).
        drain();
        field = qobject_cast<SlideTextEditNS*>(dlg->viewWithTag(20));
        ASSERT_NE(field, nullptr);
    }
    void drag(std::vector<QPointF> points) { dragAndWait(field, std::move(points)); }
    std::unique_ptr<CountingDialog> dlg;
    SlideTextEditNS* field = nullptr;
};

TEST_F(SlideField, WheelStepsByWholeNotchesAndReportsOnce)
{
    dlg->setString(20, "3");
    postWheel(field, 324); // 2.7 notches: 2 steps
    drain();
    EXPECT_EQ(dlg->getString(20), "5");
    EXPECT_EQ(dlg->valueChanges, 1);
    // The window object's action hook saw the field's tag (and the controller's action: too,
    // since the hook did not claim it).
    ASSERT_FALSE(dlg->actions.empty());
    EXPECT_EQ(dlg->actions.front(), 20);
    const size_t actions = dlg->actions.size();
    postWheel(field, 60); // half a notch: nothing
    drain();
    EXPECT_EQ(dlg->getString(20), "5");
    EXPECT_EQ(dlg->actions.size(), actions);
    postWheel(field, -120);
    drain();
    EXPECT_EQ(dlg->getString(20), "4");
}

TEST_F(SlideField, DragBelowStepsDown)
{
    dlg->setString(20, "10");
    Watchdog watchdog;
    drag({QPointF(field->width() / 2.0, field->height() + 7.0)});
    EXPECT_EQ(dlg->getString(20), "7");
    EXPECT_TRUE(field->result());
}

TEST_F(SlideField, DragBackInsideRestoresAndAnswersFalse)
{
    dlg->setString(20, "10");
    dlg->actions.clear();
    Watchdog watchdog;
    drag({QPointF(field->width() / 2.0, field->height() + 7.0), QPointF(field->width() / 2.0, field->height() / 2.0)});
    EXPECT_EQ(dlg->getString(20), "10");
    EXPECT_FALSE(field->result());
    EXPECT_TRUE(dlg->actions.empty()); // a slide that changes nothing emits nothing
}

TEST_F(SlideField, DoubleClickTurnsOnTypingAndEndingTheEditEmits)
{
    EXPECT_FALSE(field->acceptsFirstResponder());
    QPointF in(field->width() / 2.0, field->height() / 2.0);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, in, field->mapToGlobal(in), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(field, &dbl);
    EXPECT_TRUE(field->typingMode());
    EXPECT_TRUE(field->acceptsFirstResponder());
    EXPECT_EQ(field->focusPolicy(), Qt::StrongFocus);
    dlg->actions.clear();
    // Return ends the edit and emits the action even though nothing was typed.
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &ret);
    EXPECT_FALSE(field->typingMode());
    ASSERT_FALSE(dlg->actions.empty());
    EXPECT_EQ(dlg->actions.front(), 20);
}

// Fault: a second double click turned typing off without ending the edit: the typed value was
// never reported, and Return typed afterwards no longer ended anything, so the window heard of the
// value only when it gave up key status.
TEST_F(SlideField, RegressionADoubleClickThatEndsTypingReportsTheTypedValue)
{
    QPointF in(field->width() / 2.0, field->height() / 2.0);
    auto doubleClick = [&] {
        QMouseEvent dbl(QEvent::MouseButtonDblClick, in, field->mapToGlobal(in), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
        QCoreApplication::sendEvent(field, &dbl);
    };
    dlg->setString(20, "3");
    doubleClick();
    ASSERT_TRUE(field->typingMode());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, "7");
    QCoreApplication::sendEvent(field, &key);
    ASSERT_TRUE(field->modified());
    dlg->actions.clear();
    doubleClick();
    EXPECT_FALSE(field->typingMode());
    EXPECT_FALSE(field->acceptsFirstResponder());
    EXPECT_FALSE(field->modified());
    EXPECT_EQ(dlg->getString(20), "7");
    ASSERT_FALSE(dlg->actions.empty());
    EXPECT_EQ(dlg->actions.front(), 20);
}

TEST_F(SlideField, TypingSetsModifiedAndTheActionClearsIt)
{
    QPointF in(field->width() / 2.0, field->height() / 2.0);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, in, field->mapToGlobal(in), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(field, &dbl);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_4, Qt::NoModifier, "4");
    QCoreApplication::sendEvent(field, &key);
    EXPECT_TRUE(field->modified());
    field->emitAction();
    EXPECT_FALSE(field->modified());
}

TEST_F(SlideField, ReplacingTheRulesObject)
{
    SlideTextEdit* own = field->slideTextEdit();
    field->setSlideTextEdit(own); // the own object again: nothing changes
    EXPECT_EQ(field->slideTextEdit(), own);
    SlideTextEdit mine(field);
    mine.step = 10;
    field->setSlideTextEdit(&mine);
    EXPECT_EQ(field->slideTextEdit(), &mine);
    dlg->setString(20, "1");
    postWheel(field, 120);
    drain();
    EXPECT_EQ(dlg->getString(20), "11");
    field->setSlideTextEdit(nullptr); // the replacement stays the caller's
}

// Fault: taking a supplied rules object away (null) once the field's own one was gone left the
// field pointing at it, and the next wheel step over the field used the object its supplier had
// let go of (the text dialog's field after the dialog, with the caller's rules, had ended).
TEST_F(SlideField, RegressionTakingTheRulesAwayLeavesTheFieldWithoutThem)
{
    dlg->setString(20, "1");
    {
        SlideTextEdit mine(field);
        mine.step = 10;
        field->setSlideTextEdit(&mine);
        field->setSlideTextEdit(nullptr);
    }
    ASSERT_EQ(field->slideTextEdit(), nullptr);
    postWheel(field, 120);
    drain();
    EXPECT_EQ(dlg->getString(20), "1") << "without rules the wheel steps nothing";
}

TEST_F(SlideField, CallbackInsteadOfTheFieldsAction)
{
    struct Seen {
        std::vector<float> values;
        int64_t tag = 0;
    } seen;
    SlideTextEdit* te = field->slideTextEdit();
    te->callback = [](int64_t tag, void* ctx, float v) {
        auto* s = static_cast<Seen*>(ctx);
        s->values.push_back(v);
        s->tag = tag;
    };
    te->callbackContext = &seen;
    dlg->setString(20, "2");
    postWheel(field, 120);
    drain();
    EXPECT_EQ(seen.values, (std::vector<float>{3}));
    EXPECT_EQ(seen.tag, 20);
}

TEST_F(SlideField, ParameterDialogStoresOnOkAndNotOnCancel)
{
    Watchdog watchdog;
    SlideTextEdit* te = field->slideTextEdit();
    auto paramWindow = [] {
        for (WindowNS* w : NSApp()->windows())
            if (w->isVisible() && viewWithTagNS(w->contentView(), 9) && viewWithTagNS(w->contentView(), 6))
                return w;
        return static_cast<WindowNS*>(nullptr);
    };
    bool stepShownWhileLinear = false;
    soon([&] {
        WindowNS* w = paramWindow();
        ASSERT_NE(w, nullptr);
        QWidget* c = w->contentView();
        stepShownWhileLinear = !viewWithTagNS(c, 3)->isHidden() && !viewWithTagNS(c, 8)->isEnabled();
        // Turn linear stepping off: the loop comes round with item 7 and hides the step field,
        // which is the signal to go on.
        QWidget* step = viewWithTagNS(c, 3);
        auto* onHide = new HideWatcher(step, [w] {
            QWidget* c = w->contentView();
            EXPECT_TRUE(viewWithTagNS(c, 8)->isEnabled());
            QVControl::setIntegerValue(viewWithTagNS(c, 9), 3);
            QVControl::setStringValue(viewWithTagNS(c, 4), "-5");
            QVControl::setStringValue(viewWithTagNS(c, 5), "50");
            QVControl::turn(viewWithTagNS(c, 6), false);
            postClick(viewWithTagNS(c, 1));
        });
        (void)onHide;
        postClick(viewWithTagNS(c, 7), Qt::LeftButton, QPointF(6, viewWithTagNS(c, 7)->height() / 2.0));
    });
    field->slideTextEditChangeParam();
    EXPECT_TRUE(stepShownWhileLinear);
    EXPECT_FALSE(te->linearStep);
    EXPECT_TRUE(te->autoStep);
    EXPECT_EQ(te->autoStepKind, 3);
    EXPECT_EQ(te->minValue, -5);
    EXPECT_EQ(te->maxValue, 50);
    EXPECT_FALSE(te->integerValues);

    soon([&] {
        WindowNS* w = paramWindow();
        ASSERT_NE(w, nullptr);
        QVControl::setStringValue(viewWithTagNS(w->contentView(), 4), "-99");
        postClick(viewWithTagNS(w->contentView(), 2));
    });
    field->slideTextEditChangeParam();
    EXPECT_EQ(te->minValue, -5);
}

} // namespace

namespace {

TEST_F(SlideField, WindowLosingKeyEmitsOnlyAfterTyping)
{
    WindowNS* w = dlg->window();
    emit NSApp()->keyWindowChanged(w);
    dlg->actions.clear();
    emit NSApp()->keyWindowChanged(nullptr); // nothing typed: no action
    EXPECT_TRUE(dlg->actions.empty());
    emit NSApp()->keyWindowChanged(w);
    field->setModified(true);
    emit NSApp()->keyWindowChanged(nullptr);
    ASSERT_EQ(dlg->actions.size() >= 1, true);
    EXPECT_EQ(dlg->actions.front(), 20);
    EXPECT_FALSE(field->modified());
    // Another window resigning does not concern the field.
    dlg->actions.clear();
    field->setModified(true);
    emit NSApp()->keyWindowChanged(nullptr);
    EXPECT_TRUE(dlg->actions.empty());
}

TEST_F(SlideField, RunModalEndsWithTheFiltersItem)
{
    Watchdog watchdog;
    soon([this] { ApplicationNS::postApplicationEvent(dlg->window(), 2, 6, 0); });
    int64_t item = dlg->runModal([](int64_t it, const EventNS*) { return it == 6 ? 1 : it; });
    EXPECT_EQ(item, 1);
}

} // namespace

namespace {

// Closing a window object marks it as being disposed of, and a slide field tells such a window
// nothing; the mark stayed when the window object was opened again, so its fields' changes
// never reached it (the image side panel, closed and shown again, ignored its magnification).
TEST(SlideFieldReopened, RegressionAFieldOfAWindowOpenedAgainAfterItsCloseReportsItsValue)
{
    registerTestNibs();
    CountingDialog dlg;
    ASSERT_TRUE(dlg.isOpen());
    dlg.close();
    ASSERT_FALSE(dlg.isOpen());
    ASSERT_EQ(dlg.createController("TestControls"), 0);
    ASSERT_TRUE(dlg.isOpen());
    auto* field = qobject_cast<SlideTextEditNS*>(dlg.viewWithTag(20));
    ASSERT_NE(field, nullptr);
    dlg.setString(20, "3");
    dlg.actions.clear();
    postWheel(field, 120);
    drain();
    EXPECT_EQ(dlg.getString(20), "4");
    ASSERT_FALSE(dlg.actions.empty());
    EXPECT_EQ(dlg.actions.front(), 20);
}

TEST_F(SlideField, ContinuousFieldReportsDuringTheSlideToo)
{
    auto count = [this] {
        dlg->actions.clear();
        postWheel(field, 120);
        drain();
        return dlg->actions.size();
    };
    dlg->setString(20, "0");
    const size_t once = count();
    ASSERT_GT(once, 0u);
    field->setContinuous(true);
    EXPECT_EQ(count(), 2 * once);
}

} // namespace

#include "core/appleScript.h"

namespace {

// Help opens the field's page of the manual through the browser script.
TEST(SlideFieldHelp, OpensTheSlideFieldPage)
{
    QStringList scripts;
    registerAppleScriptHandler("Safari", [&](const QString& source) -> std::optional<AppleScriptReply> {
        scripts << source;
        return AppleScriptReply();
    });
    SlideTextEditNS field;
    field.help();
    registerAppleScriptHandler("Safari", {});
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_TRUE(scripts[0].startsWith("tell application \"Safari\" to tell (make new document) to set URL to \"file:"));
    EXPECT_TRUE(scripts[0].endsWith("Qorvane manual/general.html#slidetextedit\"")) << scripts[0].toStdString();
}

} // namespace

namespace {

// The drag's next event is queued together with the mouse-down, before the slide's own loop
// starts inside the mouse-down's delivery; nothing else is posted meanwhile (the field is not
// shown, so it asks for no redraw). The slide must still take the queued events instead of
// sleeping until something new arrives.
TEST(SlideFieldNestedLoop, EventsQueuedBeforeTheSlideStillArrive)
{
    Watchdog watchdog(5000);
    SlideTextEditNS field;
    field.resize(120, 22);
    field.setText("10");
    dragAndWait(&field, {QPointF(60, 22 + 7.0)});
    EXPECT_EQ(field.text(), "7");
    EXPECT_TRUE(field.result());
}

// A click on a field of a window in the back brings that window forward, so the window that was
// in front gives up the focus while the slide has begun: that is no sign of the button's release
// and the slide goes on. The field's own window giving up the focus still ends it where it is.
TEST(SlideFieldNestedLoop, RegressionAnotherWindowGivingUpTheFocusDoesNotEndTheSlide)
{
    Watchdog watchdog(5000);
    QWidget other;
    SlideTextEditNS field;
    field.resize(120, 22);
    const auto dragWhileDeactivating = [&field](QWidget* deactivated) {
        QEventLoop wait;
        postDrag(&field, {QPointF(60, 22 + 7.0)}, [&wait] { wait.quit(); });
        // Delivered after the mouse-down, inside the slide, before the drag's move.
        QCoreApplication::postEvent(deactivated, new QEvent(QEvent::WindowDeactivate));
        wait.exec();
    };
    field.setText("10");
    dragWhileDeactivating(&other);
    EXPECT_EQ(field.text(), "7");
    EXPECT_TRUE(field.result());
    field.setText("10");
    dragWhileDeactivating(&field);
    EXPECT_EQ(field.text(), "10");
    EXPECT_FALSE(field.result());
}

// The window in front going away leaves the program without an active window for a moment
// (it hears that it lost the focus) before the field's window comes forward: a slide begun on
// that field in the meantime goes on.
TEST(SlideFieldNestedLoop, RegressionTheProgramLosingTheFocusBeforeTheFieldsWindowHadItDoesNotEndTheSlide)
{
    Watchdog watchdog(5000);
    SlideTextEditNS field;
    field.resize(120, 22);
    field.setText("10");
    ASSERT_FALSE(field.isActiveWindow());
    QEventLoop wait;
    postDrag(&field, {QPointF(60, 22 + 7.0)}, [&wait] { wait.quit(); });
    QCoreApplication::postEvent(qApp, new QEvent(QEvent::ApplicationDeactivate));
    wait.exec();
    EXPECT_EQ(field.text(), "7");
    EXPECT_TRUE(field.result());
}

} // namespace

// A field made in a window that is already the key window (a panel's fields built when it is
// first opened) still reports what was typed when the window gives up key status.
TEST_F(SlideField, RegressionAFieldMadeInTheKeyWindowReportsTypingWhenTheWindowResignsKey)
{
    WindowNS* w = dlg->window();
    ASSERT_TRUE(waitForEvents([&] { return NSApp()->keyWindow() == w; }, 20000));
    auto* late = new SlideTextEditNS(w->contentView());
    QVControl::setTag(late, 77);
    late->show();
    drain();
    QPointF in(late->width() / 2.0, late->height() / 2.0);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, in, late->mapToGlobal(in), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(late, &dbl);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_4, Qt::NoModifier, "4");
    QCoreApplication::sendEvent(late, &key);
    ASSERT_TRUE(late->modified());
    dlg->actions.clear();
    emit NSApp()->keyWindowChanged(nullptr);
    ASSERT_FALSE(dlg->actions.empty());
    EXPECT_EQ(dlg->actions.front(), 77);
    EXPECT_FALSE(late->modified());
}
