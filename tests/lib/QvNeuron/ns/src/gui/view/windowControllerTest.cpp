// The tracer's controller base, offscreen: the window's Qt events arrive as numbered messages
// with packed positions, keys as characters or virtual keys, the timer ticks, the progress sheet
// follows a job on another thread, and the bridge's message boxes, cursors and control messages
// reach real widgets.

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDialog.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronWindowControllerCommon.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/GeometryNS.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/CursorNS.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct SentMessage {
    int32_t message;
    uint64_t wParam;
    uint64_t lParam;
    bool operator==(const SentMessage&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SentMessage& m)
{
    return os << "{" << m.message << ", " << m.wParam << ", " << m.lParam << "}";
}

class RecordingController : public QvNeuronWindowControllerCommon {
public:
    std::vector<SentMessage> sent;
    int64_t SendMessage(int32_t message, uint64_t wParam, uint64_t lParam) override
    {
        sent.push_back({message, wParam, lParam});
        return 0;
    }
};

struct ControllerFixture : ::testing::Test {
    WindowNS* window = nullptr;
    RecordingController* controller = nullptr;
    QWidget* view = nullptr;

    void SetUp() override
    {
        ApplicationNS::shared();
        window = new WindowNS(QRectF(100, 100, 320, 240));
        controller = new RecordingController;
        ASSERT_TRUE(controller->initWithWindow(window, nullptr));
        view = new QWidget;
        // A view whose coordinates run from the top-left, as the tracer's views.
        view->setProperty("isFlipped", true);
        window->setContentView(view);
        controller->setMouseView(view);
        window->show();
        window->layoutContent();
        controller->sent.clear();
    }
    void TearDown() override
    {
        qvNeuronSetMessageBoxAsker({});
        delete controller; // deletes its window
        qvDrainMainQueue();
    }

    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent e(type, at, view->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    }
    void key(QEvent::Type type, int qtKey, Qt::KeyboardModifiers mods, const QString& text = QString())
    {
        QKeyEvent e(type, qtKey, mods, text);
        QApplication::sendEvent(window, &e);
    }
};

} // namespace

TEST_F(ControllerFixture, clicksAndDoubleClicksArriveAsButtonMessagesInTheViewsCoordinates)
{
    const QPointF at(30, 12);
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, QPointF(31, 14), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    // The second click of a double click comes as the double-click event alone.
    mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    const uint64_t p = (12u << 16) | 30u;
    const std::vector<SentMessage> expected = {
        {nsMsg::LeftButtonDown, 0, p},        {nsMsg::MouseMove, 0, (14u << 16) | 31u},
        {nsMsg::LeftButtonUp, 0, p},          {nsMsg::LeftButtonDoubleClick, 0, p},
        {nsMsg::LeftButtonUp, 0, p},          {nsMsg::RightButtonDown, 0, p},
        {nsMsg::RightButtonUp, 0, p},
    };
    EXPECT_EQ(controller->sent, expected);
}

TEST_F(ControllerFixture, withoutAMouseViewPositionsAreWindowCoordinatesFromTheBottomLeft)
{
    controller->setMouseView(nullptr);
    mouse(QEvent::MouseButtonPress, QPointF(10, 5), Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(controller->sent.size(), 1u);
    const QPointF inWindow = geomNS::windowPointFromWidget(view, QPointF(10, 5));
    EXPECT_EQ(controller->sent[0].lParam, nsPackPosition(inWindow.x(), inWindow.y()));
    EXPECT_GT(inWindow.y(), 200); // near the top of a 240-point window
}

TEST_F(ControllerFixture, wheelUpByThreeWithShiftAndTheLeftButton)
{
    // Wheel events made by hand are not passed up from the view, so they go to the window.
    const QPointF at = view->mapTo(window, QPointF(40, 50));
    QWheelEvent up(at, window->mapToGlobal(at), QPoint(), QPoint(0, 3 * 120), Qt::LeftButton, Qt::ShiftModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(window, &up);
    // A sideways turn has no vertical delta and sends nothing.
    QWheelEvent side(at, window->mapToGlobal(at), QPoint(), QPoint(120, 0), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(window, &side);
    ASSERT_EQ(controller->sent.size(), 1u);
    EXPECT_EQ(controller->sent[0],
              (SentMessage{nsMsg::Wheel, uint64_t(int64_t(-3) << 16) | 4u | 1u, (50u << 16) | 40u}));
}

TEST_F(ControllerFixture, keysWithAVirtualCodeSendOnlyTheSpecialKeyMessages)
{
    key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    key(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    key(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    key(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    key(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    const std::vector<SentMessage> expected = {
        {nsMsg::SpecialKeyDown, 13, 0}, {nsMsg::SpecialKeyUp, 13, 0}, {nsMsg::KeyDown, 'a', 0},
        {nsMsg::KeyUp, 'a', 0},         {nsMsg::SpecialKeyDown, 37, 0}, {nsMsg::SpecialKeyDown, 46, 0},
    };
    EXPECT_EQ(controller->sent, expected);
}

TEST_F(ControllerFixture, modifierKeysSendSpecialKeysAndOptionFirstAMouseMoveToZero)
{
    key(QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier);
    key(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
    key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    key(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    key(QEvent::KeyPress, Qt::Key_Meta, Qt::NoModifier);
    key(QEvent::KeyRelease, Qt::Key_Super_L, Qt::MetaModifier);
    key(QEvent::KeyPress, Qt::Key_CapsLock, Qt::NoModifier); // no message
    const std::vector<SentMessage> expected = {
        {nsMsg::MouseMove, 0, 0},       {nsMsg::SpecialKeyDown, 18, 0}, {nsMsg::MouseMove, 0, 0},
        {nsMsg::SpecialKeyUp, 18, 0},   {nsMsg::SpecialKeyDown, 16, 0}, {nsMsg::SpecialKeyUp, 16, 0},
        {nsMsg::SpecialKeyDown, 17, 0}, {nsMsg::SpecialKeyUp, 17, 0},
    };
    EXPECT_EQ(controller->sent, expected);
}

TEST_F(ControllerFixture, resizingSendsTheSizeMessageWithTheFramesSize)
{
    window->setFrame(QRectF(100, 100, 400, 300));
    qvDrainMainQueue();
    ASSERT_FALSE(controller->sent.empty());
    const SentMessage last = controller->sent.back();
    EXPECT_EQ(last.message, nsMsg::Size);
    const QRectF f = window->frame();
    EXPECT_EQ(last.lParam, nsPackSize(f.width(), f.height()));
    EXPECT_EQ(nsPositionX(last.lParam), int(f.width()));
}

namespace {
QObject* tickWindow = nullptr;
int ticks = 0;
void countTick(QObject* w, uint32_t, uint64_t, uint32_t)
{
    tickWindow = w;
    ++ticks;
}
} // namespace

TEST_F(ControllerFixture, timerSendsItsIdOrCallsTheCallbackUntilKilled)
{
    controller->beginTimer(5, 7, nullptr);
    EXPECT_TRUE(controller->timerRunning());
    const auto twoTicks = [&] { return controller->sent.size() >= 2; };
    ASSERT_TRUE(qvRunMainQueueUntil(twoTicks, dispatch_time(DISPATCH_TIME_NOW, 5 * NSEC_PER_SEC)));
    EXPECT_EQ(controller->sent[0], (SentMessage{nsMsg::Timer, 7, 0}));

    // A new timer replaces the old one; with a callback the window gets the ticks instead.
    ticks = 0;
    controller->beginTimer(5, 8, countTick);
    controller->sent.clear();
    ASSERT_TRUE(qvRunMainQueueUntil([] { return ticks >= 2; }, dispatch_time(DISPATCH_TIME_NOW, 5 * NSEC_PER_SEC)));
    EXPECT_EQ(tickWindow, window);
    EXPECT_TRUE(controller->sent.empty());

    controller->killTimer();
    EXPECT_FALSE(controller->timerRunning());
    const int after = ticks;
    // A one-shot longer than several periods: no tick comes once killed.
    bool waited = false;
    QTimer::singleShot(40, [&] { waited = true; });
    qvRunMainQueueUntil([&] { return waited; }, dispatch_time(DISPATCH_TIME_NOW, 5 * NSEC_PER_SEC));
    EXPECT_EQ(ticks, after);
}

TEST_F(ControllerFixture, progressSheetFollowsAJobOnAnotherThreadAndReportsCancel)
{
    // Nothing attached: the job's calls change nothing.
    controller->updateProgress(10);
    controller->setProgressTitle("ignored");
    EXPECT_EQ(controller->progressSheet(), nullptr);
    EXPECT_EQ(controller->wasProgressCancelled(), 0);

    controller->beginProgressSheet(QStringLiteral("Building..."));
    QProgressDialog* sheet = controller->progressSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), window);
    EXPECT_EQ(sheet->labelText(), QStringLiteral("Building..."));

    std::thread job([&] {
        controller->setProgressTitle("Building Octree...");
        controller->updateProgress(42.4f);
    });
    job.join();
    qvDrainMainQueue();
    EXPECT_EQ(sheet->value(), 42);
    EXPECT_EQ(sheet->labelText(), QStringLiteral("Building Octree..."));

    ASSERT_NE(controller->progressCancel(), nullptr);
    controller->progressCancel()->click();
    int seenByJob = -1;
    std::thread poll([&] { seenByJob = controller->wasProgressCancelled(); });
    poll.join();
    EXPECT_EQ(seenByJob, 1);
    // The sheet stays until the job ends.
    EXPECT_TRUE(sheet->isVisible());
    controller->endProgressSheet();
    EXPECT_EQ(controller->progressSheet(), nullptr);
    controller->beginProgressSheet(QStringLiteral("Next"));
    EXPECT_EQ(controller->wasProgressCancelled(), 0);
    // Escape on the sheet is Cancel too.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(controller->progressSheet(), &escape);
    EXPECT_EQ(controller->wasProgressCancelled(), 1);
    controller->endProgressSheet();
}

TEST_F(ControllerFixture, messageBoxShowsTheTypesButtonsAsAWarningTitledQvNeuron)
{
    struct Case {
        uint32_t type;
        const char* press;
        int answer;
        QMessageBox::Icon icon;
        int buttons;
    } const cases[] = {
        {0x34, "No", nsMb::IdNo, QMessageBox::Warning, 2},
        {0x34, "Yes", nsMb::IdYes, QMessageBox::Warning, 2},
        {0x13, "Cancel", nsMb::IdCancel, QMessageBox::Critical, 3},
        {0x01, "Ok", nsMb::IdOk, QMessageBox::Information, 2},
        {0x00, "Ok", nsMb::IdOk, QMessageBox::Information, 1},
    };
    for (const Case& c : cases) {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttons = 0;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = int(box->buttons().size());
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QLatin1String(c.press))
                    b->click();
        });
        EXPECT_EQ(guiMessageBox(window, "Replace the file?", "ignored", c.type), c.answer) << c.type;
        EXPECT_EQ(title, QStringLiteral("QvNeuron"));
        EXPECT_EQ(text, QStringLiteral("Replace the file?"));
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(buttons, c.buttons);
    }
}

TEST_F(ControllerFixture, cursorsAreMadeOnceAndSetThroughTheWindowLong)
{
    EXPECT_EQ(guiLoadCursor(nullptr, int64_t(32647)), nullptr);
    EXPECT_EQ(guiLoadCursor(nullptr, int64_t(0)), nullptr);
    EXPECT_EQ(guiLoadCursor(nullptr, "NO_SUCH_CURSOR"), nullptr);
    EXPECT_EQ(guiLoadCursor(nullptr, int64_t(32512)), arrowCursor());
    EXPECT_EQ(guiLoadCursor(nullptr, int64_t(32514)), CursorWaitEyelashes());
    EXPECT_EQ(guiLoadCursor(nullptr, "DRAG_TOOL_CURSOR"), openHandCursor());
    const auto* seed = static_cast<const QCursor*>(guiLoadCursor(nullptr, "SEED_TOOL_CURSOR"));
    ASSERT_NE(seed, nullptr);
    EXPECT_EQ(seed->hotSpot(), QPoint(11, 11));
    EXPECT_FALSE(seed->pixmap().isNull());
    EXPECT_EQ(guiLoadCursor(nullptr, "SEED_TOOL_CURSOR"), seed);
    // Zoom in and zoom out are different pictures.
    const auto* in = static_cast<const QCursor*>(guiLoadCursor(nullptr, "ZOOM_IN_TOOL_CURSOR"));
    const auto* out = static_cast<const QCursor*>(guiLoadCursor(nullptr, "ZOOM_OUT_TOOL_CURSOR"));
    ASSERT_TRUE(in && out);
    EXPECT_NE(in->pixmap().toImage(), out->pixmap().toImage());
    // The window's cursor is its main view's.
    EXPECT_EQ(guiSetWindowLong(window, kNsWindowLongCursor, seed), 0);
    EXPECT_TRUE(view->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(view->cursor().hotSpot(), QPoint(11, 11));
    guiSetWindowLong(window, kNsWindowLongCursor, guiLoadCursor(nullptr, int64_t(32512)));
    EXPECT_FALSE(view->testAttribute(Qt::WA_SetCursor));
}

TEST_F(ControllerFixture, controlMessagesActOnComboBoxesSlidersAndButtons)
{
    auto* combo = new QComboBox(view);
    auto* slider = new QSlider(view);
    slider->setRange(0, 100);
    auto* check = new QCheckBox(view);
    guiSendMessage(combo, nsMsg::ComboAddString, 0, uint64_t(uintptr_t("Stubby")));
    guiSendMessage(combo, nsMsg::ComboAddString, 0, uint64_t(uintptr_t("Mushroom")));
    guiSendMessage(combo, nsMsg::ComboAddString, 0, uint64_t(uintptr_t("Thin")));
    EXPECT_EQ(guiSendMessage(combo, nsMsg::ComboFindString, 0, uint64_t(uintptr_t("Thin"))), 2);
    EXPECT_EQ(guiSendMessage(combo, nsMsg::ComboFindString, 0, uint64_t(uintptr_t("Other"))), -1);
    EXPECT_EQ(guiSendMessage(combo, nsMsg::ComboFindString, 0, 0), -1);
    guiSendMessage(combo, nsMsg::ComboSelectString, 0, uint64_t(uintptr_t("Mushroom")));
    EXPECT_EQ(guiSendMessage(combo, nsMsg::ComboGetCurrent, 0, 0), 1);
    guiSendMessage(combo, nsMsg::ComboSetCurrent, 2, 0);
    EXPECT_EQ(combo->currentIndex(), 2);
    guiSendMessage(combo, nsMsg::ComboSetCurrent, 9, 0); // no such item: unchanged
    EXPECT_EQ(combo->currentIndex(), 2);
    const int64_t length = guiSendMessage(combo, nsMsg::ComboGetTextLength, 1, 0);
    EXPECT_EQ(length, 8);
    std::vector<char> buffer(size_t(length) + 1, 'x');
    guiSendMessage(combo, nsMsg::ComboGetText, 1, uint64_t(uintptr_t(buffer.data())));
    EXPECT_STREQ(buffer.data(), "Mushroom");
    guiSendMessage(combo, nsMsg::ComboDeleteString, 0, 0);
    EXPECT_EQ(combo->count(), 2);

    guiSendMessage(slider, nsMsg::SliderSetPosition, 0, 37);
    EXPECT_EQ(slider->value(), 37);
    guiSendMessage(check, nsMsg::ButtonSetCheck, 1, 0);
    EXPECT_EQ(guiSendMessage(check, nsMsg::ButtonGetCheck, 0, 0), 1);
    guiSendMessage(check, nsMsg::ButtonSetCheck, 2, 0);
    EXPECT_EQ(guiSendMessage(check, nsMsg::ButtonGetCheck, 0, 0), 0);
    // Unknown messages, and messages a control does not know, change nothing and answer 0.
    EXPECT_EQ(guiSendMessage(slider, nsMsg::ComboGetCurrent, 0, 0), 0);
    EXPECT_EQ(guiSendMessage(combo, 4242, 1, 1), 0);
    EXPECT_EQ(combo->count(), 2);

    // A window passes the message to its controller, and the result is 0.
    controller->sent.clear();
    EXPECT_EQ(guiSendMessage(window, nsMsg::Repaint, 3, 4), 0);
    EXPECT_EQ(controller->sent, (std::vector<SentMessage>{{nsMsg::Repaint, 3, 4}}));
}

TEST_F(ControllerFixture, controlTextsAndDialogEndsReachTheirTargets)
{
    auto* field = new QLineEdit(view);
    setViewTagNS(field, 1041);
    auto* label = new QLabel(view);
    setViewTagNS(label, 1042);
    guiSetControlText(window, 1041, "12.5");
    guiSetControlText(controller, 1042, nullptr);
    guiSetControlText(view, 9999, "nowhere");
    EXPECT_EQ(field->text(), QStringLiteral("12.5"));
    EXPECT_EQ(label->text(), QString());

    auto* dialogWindow = new WindowNS(QRectF(0, 0, 200, 100));
    auto* dialog = new QvNeuronDialog;
    ASSERT_TRUE(dialog->initWithWindow(dialogWindow, nullptr));
    EXPECT_FALSE(dialog->quitFlag());
    guiEndDialog(dialogWindow, 2);
    EXPECT_TRUE(dialog->quitFlag());
    EXPECT_EQ(dialog->returnValue(), 2);
    // A plain window has no dialog to end.
    guiEndDialog(window, 1);
    delete dialog;
}

namespace {

// A view that keeps the areas it was asked to paint.
class PaintRecordingView : public QWidget {
public:
    using QWidget::QWidget;
    QRegion painted;
protected:
    void paintEvent(QPaintEvent* e) override { painted += e->region(); }
};

// The current main record for a test, put back afterwards.
struct CurrentMainRecord {
    explicit CurrentMainRecord(tagMainWindow* record) : saved(mainWindowRecord()) { setMainWindowRecord(record); }
    ~CurrentMainRecord() { setMainWindowRecord(saved); }
    tagMainWindow* saved;
};

} // namespace

// Items by tag: inside a controller's or a window's content view, a view searching itself;
// parents: a content view's window, another view's superview, a window's main record window.
TEST_F(ControllerFixture, itemsAndParentsAreFoundThroughWindowsControllersAndViews)
{
    auto* box = new QWidget(view);
    auto* field = new QLineEdit(box);
    setViewTagNS(field, 1041);
    EXPECT_EQ(guiGetItem(window, 1041), guiWindowOf(field));
    EXPECT_EQ(guiGetItem(controller, 1041), guiWindowOf(field));
    EXPECT_EQ(guiGetItem(box, 1041), guiWindowOf(field));
    EXPECT_EQ(guiGetItem(field, 1041), guiWindowOf(field));
    EXPECT_EQ(guiGetItem(window, 9999), nullptr);
    QObject plain;
    EXPECT_EQ(guiGetItem(&plain, 1041), nullptr);

    EXPECT_EQ(guiGetParent(field), guiWindowOf(box));
    EXPECT_EQ(guiGetParent(box), guiWindowOf(view));
    EXPECT_EQ(guiGetParent(view), guiWindowOf(window));
    EXPECT_EQ(guiGetParent(&plain), nullptr);
    tagMainWindow main;
    auto* other = new WindowNS(QRectF(0, 0, 100, 80));
    main.window = guiWindowOf(other);
    {
        CurrentMainRecord current(&main);
        EXPECT_EQ(guiGetParent(window), guiWindowOf(other));
    }
    {
        CurrentMainRecord none(nullptr);
        EXPECT_EQ(guiGetParent(window), nullptr);
    }
    delete other;
}

// Enabling: controls follow the flag; a window comes to the front whatever the flag says.
TEST_F(ControllerFixture, enablingSwitchesControlsAndBringsWindowsToTheFront)
{
    auto* button = new QPushButton(view);
    guiEnableWindow(button, false);
    EXPECT_FALSE(button->isEnabled());
    guiEnableWindow(button, true);
    EXPECT_TRUE(button->isEnabled());
    QAction item;
    guiEnableWindow(&item, false);
    EXPECT_FALSE(item.isEnabled());

    auto* other = new WindowNS(QRectF(0, 0, 100, 80));
    other->makeKeyAndOrderFront();
    ASSERT_TRUE(other->isKeyWindow());
    guiEnableWindow(window, false);
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_TRUE(window->isEnabled());
    delete other;
}

// Invalidating: a tool button's view shows its button's state (on, off, highlighted with the
// on/off state kept); another view repaints the rectangle in either corner order, or all of it.
TEST_F(ControllerFixture, invalidatingShowsToolButtonStatesAndMarksRectangles)
{
    tagMainWindow main;
    for (size_t i = 0; i < kMainToolButtons.size(); ++i)
        main.toolButtons[i] = {0, kMainToolButtons[i].tag, kMainToolButtons[i].cursorName};
    CurrentMainRecord current(&main);
    auto* measure = new QPushButton(view);
    setViewTagNS(measure, 11003);
    struct Case {
        uint32_t state;
        bool checked, down;
    };
    for (const Case c : {Case{1, true, false}, Case{2, true, true}, Case{0, false, false}, Case{2, false, true},
                         Case{1, true, false}}) {
        main.toolButtons[3].state = c.state;
        guiInvalidateRect(measure, nullptr);
        EXPECT_EQ(measure->isChecked(), c.checked) << c.state;
        EXPECT_EQ(measure->isDown(), c.down) << c.state;
    }
    // A state beyond 2 changes nothing.
    main.toolButtons[3].state = 7;
    guiInvalidateRect(measure, nullptr);
    EXPECT_TRUE(measure->isChecked());

    auto* canvas = new PaintRecordingView(view);
    canvas->setGeometry(0, 0, 60, 60);
    canvas->show();
    qvDrainMainQueue();
    QApplication::processEvents();
    canvas->painted = QRegion();
    const int32_t rect[4] = {10, 20, 4, 2};
    guiInvalidateRect(canvas, rect);
    QApplication::processEvents();
    EXPECT_EQ(canvas->painted.boundingRect(), QRect(4, 2, 6, 18));
    canvas->painted = QRegion();
    guiInvalidateRect(canvas, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(canvas->painted.boundingRect(), QRect(0, 0, 60, 60));
}

// A job's first value and title come while the making of the sheet still waits on the main
// queue: they are kept, not dropped.
TEST_F(ControllerFixture, progressQueuedBeforeTheSheetIsMadeIsKept)
{
    std::thread job([&] {
        RecordingController* c = controller;
        dispatch_async(dispatch_get_main_queue(), [c] { c->beginProgressSheet(QString()); });
        controller->setProgressTitle("Creating Origins...");
        controller->updateProgress(60);
    });
    job.join();
    qvDrainMainQueue();
    ASSERT_NE(controller->progressSheet(), nullptr);
    EXPECT_EQ(controller->progressSheet()->value(), 60);
    EXPECT_EQ(controller->progressSheet()->labelText(), QStringLiteral("Creating Origins..."));
    controller->endProgressSheet();
}
