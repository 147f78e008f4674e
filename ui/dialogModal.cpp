// The modal loops: windowT::runModalLoop (items from the dialog's control actions), ModalDialogNS
// (items from clicks and application-defined events), dialogT::action's part in the item
// protocol, and the dialogs built on them (GetTextDialog, the slide field's parameter dialog).
//
// The loops are nested event loops (ModalLoopNS): input to other windows is dropped while they
// run, timers and painting go on. The Mac loops poll the event queue; here the loop sleeps until
// an event comes.

#include <QAbstractEventDispatcher>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVariant>
#include <QWheelEvent>

#include <functional>
#include <memory>

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/ControlActionNS.h"
#include "ui/ModalDialogNS.h"
#include "platform/gui/ModalLoopNS.h"
#include "ui/QVControl.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "core/qvStatus.h"
#include "ui/wincNS.h"

namespace {

// Qt hands one input event to several receivers (the platform window first, then the widget,
// then its parents while nobody accepts it). The loops count it once: at the first widget.
class InputOnceNS {
public:
    bool isRepeat(QObject* receiver, QEvent* e)
    {
        if (!receiver->isWidgetType())
            return e->type() != ApplicationDefinedEventNS::eventType();
        auto* w = static_cast<QWidget*>(receiver);
        bool repeat = false;
        if (last_ && e->type() == lastType_ && isAncestor(w, last_)) {
            if (auto* ie = dynamic_cast<QInputEvent*>(e)) {
                repeat = ie->timestamp() == lastStamp_;
                if (auto* me = dynamic_cast<QMouseEvent*>(e))
                    repeat = repeat && me->globalPosition() == lastGlobal_;
            }
        }
        if (!repeat) {
            last_ = w;
            lastType_ = e->type();
            if (auto* ie = dynamic_cast<QInputEvent*>(e))
                lastStamp_ = ie->timestamp();
            if (auto* me = dynamic_cast<QMouseEvent*>(e))
                lastGlobal_ = me->globalPosition();
        }
        return repeat;
    }

private:
    static bool isAncestor(const QWidget* a, const QWidget* of)
    {
        for (const QWidget* p = of->parentWidget(); p; p = p->parentWidget())
            if (p == a)
                return true;
        return false;
    }
    QPointer<QWidget> last_;
    QEvent::Type lastType_ = QEvent::None;
    quint64 lastStamp_ = 0;
    QPointF lastGlobal_;
};

// Whom a loop's filter sees an event from, or null when it does not see it: input for a window
// outside the session is dropped at its platform window, before any of its widgets sees it, so
// the filter sees it there, as from the window's widget; everything else once, at its first
// widget.
QObject* filterReceiverNS(QObject* receiver, QEvent* e, bool forSession, InputOnceNS& once)
{
    if (!forSession && !receiver->isWidgetType() && receiver->isWindowType() && isModalInputEventNS(e->type()))
        return windowWidgetOfNS(receiver);
    return once.isRepeat(receiver, e) ? nullptr : receiver;
}

bool isLeftMouseDown(const QEvent* e)
{
    if (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseButtonDblClick)
        return false;
    return static_cast<const QMouseEvent*>(e)->button() == Qt::LeftButton;
}

// The event as the window layer sees it.
EventNS eventFromQt(QObject* receiver, QEvent* e)
{
    auto* w = qobject_cast<QWidget*>(receiver);
    EventNS ev;
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        if (w)
            ev = EventNS::fromMouse(static_cast<QMouseEvent*>(e), w);
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (w)
            ev = EventNS::fromKey(static_cast<QKeyEvent*>(e), w);
        break;
    case QEvent::Wheel:
        if (w)
            ev = EventNS::fromWheel(static_cast<QWheelEvent*>(e), w);
        break;
    default:
        if (e->type() == ApplicationDefinedEventNS::eventType()) {
            auto* a = static_cast<ApplicationDefinedEventNS*>(e);
            ev.type = EventTypeNS::ApplicationDefined;
            ev.subtype = a->subtype;
            ev.data1 = a->data1;
            ev.data2 = a->data2;
            ev.window = w ? WindowNS::windowOf(w) : nullptr;
        }
        break;
    }
    ev.qtEvent = e;
    return ev;
}

// The level a dialog's window had before its item loop raised it, while it is still to be given
// back (a window property).
const char* const kLevelAfterLoop = "qvLevelAfterItemLoop";

// Gives a dialog window the level it had before its item loop, once the caller is back in an
// event loop without having run the loop again. An item that opens a panel of its own (a file
// panel, an alert) runs that panel's loop first: the window keeps its level until the panel has
// gone, since taking it down and up again under the panel loses the panel's own input.
void giveLevelBackWhenFree(QPointer<WindowNS> window, QPointer<ModalLoopNS> outer, int delayMs)
{
    if (!window)
        return;
    QTimer::singleShot(delayMs, window, [window, outer] {
        if (!window)
            return;
        const QVariant level = window->property(kLevelAfterLoop);
        if (!level.isValid())
            return;
        QWidget* modal = QApplication::activeModalWidget();
        // A session begun since (the loop the dialog was run in, if any, is not one).
        if ((modal && modal->window() != window->window()) || ModalLoopNS::current() != outer.data()) {
            giveLevelBackWhenFree(window, outer, 50);
            return;
        }
        window->setProperty(kLevelAfterLoop, QVariant());
        window->setLevel(level.toInt());
    });
}

// The input a loop that is ending hands on to the dialog's next turn: clicks and keys.
bool isHandedOnInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return true;
    default:
        return false;
    }
}

// A copy of what a loop that is ending hands on (clicks, keys, wheel steps, posted items), to be
// sent again after it, or null for anything else.
std::shared_ptr<QEvent> handedOnCopy(const QEvent* e)
{
    if (e->type() == ApplicationDefinedEventNS::eventType()) {
        const auto* a = static_cast<const ApplicationDefinedEventNS*>(e);
        return std::make_shared<ApplicationDefinedEventNS>(a->subtype, a->data1, a->data2);
    }
    if (isHandedOnInput(e->type()) || e->type() == QEvent::Wheel)
        return std::shared_ptr<QEvent>(e->clone());
    return nullptr;
}

// Sends `copy` again to `receiver`, as it was sent (to a platform window or to a control), in its
// order among the posted events: the loop that is ending has returned by then. Answers whether
// there was anything to send. `stillWanted` is asked then (null: always).
bool sendAgainNextTurn(QObject* receiver, std::shared_ptr<QEvent> copy, std::function<bool()> stillWanted = {})
{
    if (!copy)
        return false;
    QPointer<QObject> to(receiver);
    QMetaObject::invokeMethod(
        receiver,
        [to, copy = std::move(copy), stillWanted = std::move(stillWanted)] {
            if (to && (!stillWanted || stillWanted()))
                QCoreApplication::sendEvent(to, copy.get());
        },
        Qt::QueuedConnection);
    return true;
}

// The main menu's item titled "File", or null.
QAction* fileMenuItem()
{
    if (!ApplicationNS::exists())
        return nullptr;
    for (QAction* a : NSApp()->mainMenu()->actions())
        if (a->text() == QLatin1String("File") || (a->menu() && a->menu()->title() == QLatin1String("File")))
            return a;
    return nullptr;
}

// The item a session of the window ends with when it is cancelled from outside (the application
// quitting): its Cancel button's, as a click on Cancel would end it; 2, the dialogs' Cancel item,
// when it has no such button. A question whose item 2 saves or acts (the camera's "Save", a
// rotation) must not take the quit for that answer.
int64_t cancelItemOf(const WindowNS* window)
{
    if (const QPushButton* cancel = window ? window->cancelButton() : nullptr)
        if (const int64_t tag = QVControl::tagOf(cancel); tag > 0)
            return tag;
    return 2;
}

// Whether `e` is the shortcut check of a plain Return or Enter (the keypad's too).
bool isReturnShortcutCheck(const QEvent* e)
{
    if (e->type() != QEvent::ShortcutOverride)
        return false;
    const auto* k = static_cast<const QKeyEvent*>(e);
    return (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
           && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Whether Return in `o` ends an edit whose action gives the loop an item: a text or number field
// being typed into that has an action, or a slide field in its typing mode.
bool returnEndsAnItemEdit(const QObject* o)
{
    if (const auto* s = qobject_cast<const SlideTextEditNS*>(o))
        return s->typingMode();
    if (const auto* e = qobject_cast<const QLineEdit*>(o))
        return !e->isReadOnly() && !controlActionNS(e).isEmpty();
    if (const auto* sp = qobject_cast<const QAbstractSpinBox*>(o))
        return !sp->isReadOnly() && !controlActionNS(sp).isEmpty();
    return false;
}

// A text field of `win` whose typed value a left press on `seenBy` would leave untaken: a field
// with an action, edited since it last sent it, when the press is on a push button of the same
// window other than its Cancel button. Such a field sends its action only at Return (the press
// may already have moved the focus to the button, or the user may have gone on to another field);
// a dialog whose OK reads no field (it takes a field's value from its item) would end with the
// value the field opened with. The focused field comes first. Slide fields end their edit as
// they lose the focus and are left to do so.
QLineEdit* textEditEndedByPress(QObject* seenBy, const QEvent* e, WindowNS* win)
{
    if (e->type() != QEvent::MouseButtonPress)
        return nullptr;
    const auto* press = static_cast<const QMouseEvent*>(e);
    if (press->button() != Qt::LeftButton)
        return nullptr;
    // Input the platform delivers is seen at the window: the button is the widget under the press.
    const QWidget* at = qobject_cast<QWidget*>(seenBy);
    if (!at && seenBy->isWindowType())
        if (QWidget* top = windowWidgetOfNS(seenBy))
            at = top->childAt(press->position().toPoint());
    const auto* button = qobject_cast<const QPushButton*>(at);
    if (!button || !button->isEnabled() || button->window() != win || button == win->cancelButton())
        return nullptr;
    auto untaken = [](QLineEdit* f) {
        return f && !qobject_cast<SlideTextEditNS*>(f) && !f->isReadOnly() && f->isEnabled() && f->isModified()
               && !controlActionNS(f).isEmpty();
    };
    if (auto* focused = qobject_cast<QLineEdit*>(win->focusWidget()); untaken(focused))
        return focused;
    for (QLineEdit* f : win->findChildren<QLineEdit*>())
        if (untaken(f))
            return f;
    return nullptr;
}

} // namespace

// ---- windowT::runModalLoop ------------------------------------------------------------------

int64_t windowT::runModalLoop(bool allowResize, const ModalFilter& filter)
{
    auto* d = dynamic_cast<dialogT*>(this);
    WindowNS* win = window();
    // Only dialogs carry the item protocol; anything else ends at once as cancelled.
    if (!d || !win)
        return 2;
    // The application is quitting: nobody is left to answer, and the dialog is not brought up
    // again (its level and style would show it anew); the turn ends as its Cancel ends it.
    if (ModalLoopNS::cancelling()) {
        d->itemHit = cancelItemOf(win);
        return d->itemHit;
    }

    // A level still to be given back from the previous turn is this turn's level to give back;
    // the window keeps the modal level in between (see the end).
    const QVariant pendingLevel = win->property(kLevelAfterLoop);
    const int oldLevel = pendingLevel.isValid() ? pendingLevel.toInt() : win->level();
    win->setProperty(kLevelAfterLoop, QVariant());
    win->setLevel(WindowNS::ModalPanelLevel);
    startIdleTimer(200);
    uint32_t style = win->styleMask() & ~(WindowNS::Closable | WindowNS::Miniaturizable);
    if (!allowResize)
        style &= ~WindowNS::Resizable;
    win->setStyleMask(style);
    if (!win->isSheet())
        windowT::select(this);

    d->modalRunning = true;
    d->itemHit = 0;
    QPointer<QAction> file = fileMenuItem();
    const bool fileWasEnabled = file && file->isEnabled();
    if (file)
        file->setEnabled(false);

    ModalLoopNS loop(win);
    loop.setCancelCode(cancelItemOf(win));
    for (QWidget* also : d->alsoTakingInput)
        loop.allowWindow(also);
    InputOnceNS once;
    // After an event was dispatched (its control actions may have set itemHit or helpHit):
    // the help page opens and the loop goes on, an item ends it.
    auto afterDispatch = [d, this, &loop]() -> bool {
        if (!loop.isRunning())
            return false;
        if (d->helpHit) {
            d->helpHit = false;
            openHelpPage();
            return false;
        }
        if (d->itemHit > 0) {
            loop.stop(d->itemHit);
            return true;
        }
        return false;
    };
    // Input that comes while the loop is ending belongs to the dialog's next turn: a click whose
    // press ended the edit of a field (the field's item ends this turn) still has its release to
    // come, and the Return that ended an edit presses the default button after it. Such input is
    // posted again, in its order, for the loop the dialog runs next, rather than dropped with the
    // item. Another window's input and posted items (the click and the key a user gives the
    // window beside the dialog right after OK) belong to after this session: they are sent again,
    // in their order, to whom they were sent, once the loop has returned; delivered here they
    // would be dropped. A session the dialog runs again at once blocks them as it blocks any input
    // of another window. The dialog's own input reaches it only while its window is still shown:
    // a dialog that ended and is not run again takes nothing in its hidden window (a second click
    // on OK would otherwise press the hidden button once more).
    QPointer<WindowNS> shown(win);
    auto handOn = [shown](QObject* receiver, QObject* seenBy, QEvent* e, bool forSession) {
        if (!forSession)
            sendAgainNextTurn(receiver, handedOnCopy(e));
        else if (seenBy->isWidgetType() && isHandedOnInput(e->type()))
            sendAgainNextTurn(seenBy, std::shared_ptr<QEvent>(e->clone()), [shown] { return shown && shown->isVisible(); });
    };
    loop.filter = [&](QObject* receiver, QEvent* e, bool forSession) -> bool {
        QObject* seenBy = filterReceiverNS(receiver, e, forSession, once);
        if (!seenBy)
            return false;
        // Return in a field being typed into goes to the field before it presses the default
        // button: the field's action takes the typed value (its item ends this turn), and the key
        // goes on to the window, whose press of the button is handed on to the next turn (see
        // handOn). A Return shortcut of the window's (the OK and Cancel row has one) would click OK
        // before the field saw the key, and the caller would get OK with the value never taken.
        if (forSession && isReturnShortcutCheck(e) && returnEndsAnItemEdit(seenBy)) {
            e->accept();
            return true;
        }
        if (loop.isStopping()) {
            handOn(receiver, seenBy, e, forSession);
            return true;
        }
        // A click on OK (or another of the dialog's buttons but Cancel) ends the edit of the field
        // being typed into: the field's action takes the typed value first, as Return would, and
        // its item ends this turn; the press is handed on to the next turn, where it clicks the
        // button. Cancel takes nothing typed.
        if (forSession) {
            if (QLineEdit* field = textEditEndedByPress(seenBy, e, win)) {
                field->setModified(false);
                sendControlActionNS(field);
            }
        }
        // The previous event's actions are looked at before the next event is taken.
        if (afterDispatch()) {
            handOn(receiver, seenBy, e, forSession);
            return true;
        }
        d->helpHit = false;
        const int64_t previous = d->itemHit;
        d->itemHit = 0;
        // Every event reaches the filter, left mouse-downs included (a click outside the dialog
        // is how some dialogs are steered).
        int64_t r = 0;
        if (filter) {
            EventNS ev = eventFromQt(seenBy, e);
            r = filter(d->itemHit, &ev);
        }
        d->itemHit = r != 0 ? r : previous;
        if (d->itemHit > 0) {
            loop.stop(d->itemHit);
            return true; // the item ends the loop; the event is not dispatched
        }
        // Other windows' input is dropped by the loop (the colour panel's passes).
        QMetaObject::invokeMethod(&loop, [afterDispatch] { afterDispatch(); }, Qt::QueuedConnection);
        return false;
    };
    // An item may also be chosen without any input event: by a timer (an idle step, a worker's
    // result handed to the main queue) or by code that clicks a button. The event dispatcher
    // reports each turn of the loop (awake) and the moment it is about to wait (aboutToBlock);
    // when an item or the help button is pending then, the loop is woken to take it at once.
    // Nothing is posted otherwise, so an idle dialog still sleeps.
    bool wakePosted = false;
    auto takePending = [d, &loop, &wakePosted, &afterDispatch]() {
        if (wakePosted || !loop.isRunning() || ModalLoopNS::current() != &loop)
            return;
        if (d->itemHit <= 0 && !d->helpHit)
            return;
        wakePosted = true;
        QMetaObject::invokeMethod(
            &loop,
            [&wakePosted, &afterDispatch] {
                wakePosted = false;
                afterDispatch();
            },
            Qt::QueuedConnection);
    };
    QList<QMetaObject::Connection> dispatcherHooks;
    if (QAbstractEventDispatcher* ed = QAbstractEventDispatcher::instance()) {
        dispatcherHooks.append(QObject::connect(ed, &QAbstractEventDispatcher::aboutToBlock, &loop, takePending));
        dispatcherHooks.append(QObject::connect(ed, &QAbstractEventDispatcher::awake, &loop, takePending));
    }
    // The loop may start inside the delivery of a posted event; events posted before it would
    // otherwise wait for the next new one (see wakeForNestedLoopNS).
    wakeForNestedLoopNS();
    const int64_t code = loop.run();
    for (const QMetaObject::Connection& c : dispatcherHooks)
        QObject::disconnect(c);
    // A modal slide field stops the session with its tag.
    if (d->itemHit <= 0 && code > 0)
        d->itemHit = code;

    d->modalRunning = false;
    if (file)
        file->setEnabled(fileWasEnabled);
    // OK and Cancel end the dialog: its level goes back at once. After another item (a field's
    // edit) the dialog runs this loop again at once, and its window stays as it is between the
    // turns: changing the level takes the window down and up again on the screen, which loses the
    // focus and the click or key on its way. Its level goes back only once the caller is back in
    // an event loop without having run this loop again.
    if (WindowNS* w2 = window(); w2 && d->itemHit <= 2) {
        w2->setLevel(oldLevel);
    } else if (w2) {
        w2->setProperty(kLevelAfterLoop, oldLevel);
        giveLevelBackWhenFree(w2, ModalLoopNS::current(), 0);
    }
    return d->itemHit;
}

// ---- ModalDialogNS ----------------------------------------------------------------------------

int64_t ModalDialogNS(WindowNS* window, const ModalDialogFilterNS& filter, const QList<WindowNS*>& otherWindows)
{
    if (!window)
        return 0;
    if (ModalLoopNS::cancelling())
        return cancelItemOf(window);
    QPointer<WindowNS> win(window);
    const bool sheet = window->isSheet();
    const uint32_t oldStyle = window->styleMask();
    if (!sheet)
        window->setStyleMask(oldStyle & ~(WindowNS::Closable | WindowNS::Miniaturizable));
    QList<QPair<QPointer<WindowNS>, uint32_t>> others;
    for (WindowNS* o : otherWindows) {
        if (!o)
            continue;
        others.append({o, o->styleMask()});
        o->setStyleMask(o->styleMask() & ~WindowNS::Closable);
    }
    // The menu bars go away while the dialog runs.
    QList<QPointer<QMenuBar>> hiddenBars;
    if (ApplicationNS::exists())
        for (WindowNS* w : NSApp()->windows())
            if (QMenuBar* bar = w->menuBarNS(); bar && bar->isVisible()) {
                bar->hide();
                hiddenBars.append(bar);
            }
    window->makeKeyAndOrderFront();
    const int oldLevel = window->level();
    window->setLevel(WindowNS::ModalPanelLevel);

    int64_t item = 0;
    ModalLoopNS loop(window);
    loop.setCancelCode(cancelItemOf(window));
    InputOnceNS once;
    loop.filter = [&](QObject* receiver, QEvent* e, bool forSession) -> bool {
        // Another window's click reaches the filter with no item (the fast animation and the
        // mask editor are steered by such clicks).
        QObject* seenBy = filterReceiverNS(receiver, e, forSession, once);
        if (!seenBy)
            return false;
        // Once the item is chosen, the clicks, keys, wheel steps and posted items already queued
        // behind it belong to what comes after this session: the dialog's own to its next turn (a
        // caller that takes the items one by one runs it again at once), another window's to that
        // window. Delivered here, the dialog's would change it after its item (a key typed behind
        // the click on OK into the text it answers) and another window's would be dropped. They
        // are sent again, in their order among the posted events, to whom they were sent; the
        // dialog's own only while its window is shown again (a dialog that ended and is not run
        // again takes nothing in its hidden window before it goes).
        if (loop.isStopping()
            && sendAgainNextTurn(receiver, handedOnCopy(e), [forSession, win] {
                   return !forSession || (win && win->isVisible());
               }))
            return true;
        int64_t it = 0;
        auto* w = qobject_cast<QWidget*>(seenBy);
        if (w && win && WindowNS::windowOf(w) == win) {
            if (e->type() == ApplicationDefinedEventNS::eventType()) {
                auto* a = static_cast<ApplicationDefinedEventNS*>(e);
                if (a->subtype == 1 || a->subtype == 2)
                    it = a->data1;
            } else if (isLeftMouseDown(e)) {
                QWidget* content = win->contentView();
                // The first non-zero tag from the view under the click up to the content view.
                if (content && w != content && content->isAncestorOf(w))
                    it = enclosingTagNS(w, content);
            }
        }
        if (filter) {
            EventNS ev = eventFromQt(seenBy, e);
            it = filter(it, &ev);
        }
        if (it > 0 && item <= 0) {
            item = it;
            loop.stop(it);
        }
        return false;
    };
    wakeForNestedLoopNS();
    // A session cancelled from outside (the application quitting) ends as Cancel.
    if (const int64_t code = loop.run(); item <= 0 && code > 0)
        item = code;

    if (win) {
        if (QWidget* f = win->focusWidget())
            f->clearFocus();
        win->orderOut();
        if (!sheet)
            win->setStyleMask(oldStyle);
    }
    for (auto& bar : hiddenBars)
        if (bar)
            bar->show();
    for (auto& o : others)
        if (o.first)
            o.first->setStyleMask(o.second);
    if (win)
        win->setLevel(oldLevel);
    return item;
}

// ---- GetTextDialog ----------------------------------------------------------------------------

namespace {

int64_t getText(QString* text, const QString& prompt, const double* origin, WindowNS* sheetParent,
                SlideTextEdit* field, bool plain, bool leftAligned)
{
    registerWindowLayerNibs();
    dialogT dlg("DialogGetText");
    if (!dlg.isOpen())
        return 256;
    WindowNS* win = dlg.window();
    QWidget* entry = dlg.viewWithTag(5);
    QWidget* previousView = field ? field->nsid_ : nullptr;
    if (plain && entry) {
        // A plain text field in the same place, with the same tag.
        auto* f = new TextFieldNS(entry->parentWidget());
        f->setGeometry(entry->geometry());
        f->setMinimumSize(entry->minimumSize());
        f->setMaximumSize(entry->maximumSize());
        QVControl::setTag(f, 5);
        if (QLayout* l = entry->parentWidget() ? entry->parentWidget()->layout() : nullptr)
            delete l->replaceWidget(entry, f);
        delete entry;
        entry = f;
    } else if (field) {
        if (auto* s = qobject_cast<SlideTextEditNS*>(entry)) {
            s->setSlideTextEdit(field);
            field->nsid_ = s;
        }
    }
    if (sheetParent)
        win->beginSheetOn(sheetParent);
    else if (origin)
        win->setFrameOrigin(QPointF(origin[0], origin[1]));
    dlg.setString(4, prompt);
    dlg.setString(5, text ? *text : QString(""));
    if (auto* e = qobject_cast<QLineEdit*>(entry))
        e->setAlignment(leftAligned ? Qt::AlignLeft : Qt::AlignRight);

    const int64_t item = ModalDialogNS(
        win, [](int64_t it, const EventNS*) -> int64_t { return (it == 1 || it == 2) ? it : 0; }, {});

    int64_t status = 257;
    if (item == 1) {
        if (text)
            *text = dlg.getString(5);
        status = 0;
    }
    if (field) {
        if (auto* s = qobject_cast<SlideTextEditNS*>(dlg.viewWithTag(5)))
            s->setSlideTextEdit(nullptr);
        field->nsid_ = previousView;
    }
    return status;
}

} // namespace

int64_t GetTextDialog(QString* text, const QString& prompt, const double* origin, WindowNS* sheetParent,
                      SlideTextEdit* field, bool leftAligned, int /*width*/)
{
    return getText(text, prompt, origin, sheetParent, field, false, leftAligned);
}

int64_t GetTextDialogPlain(QString* text, const QString& prompt, const double* origin, WindowNS* sheetParent,
                           bool leftAligned, int /*width*/)
{
    return getText(text, prompt, origin, sheetParent, nullptr, true, leftAligned);
}

// ---- the slide field's parameter dialog --------------------------------------------------------

void SlideTextEditNS::slideTextEditChangeParam()
{
    SlideTextEdit* te = slideTextEdit();
    if (!te)
        return;
    registerWindowLayerNibs();
    dialogT dlg("DialogSlideTextEditParam");
    if (!dlg.isOpen())
        return;
    dlg.turnControl(6, te->integerValues, true);
    dlg.turnControl(7, te->linearStep, true);
    dlg.setCStringf(3, "%f", static_cast<double>(te->step));
    dlg.turnControl(8, te->autoStep, true);
    dlg.setInt(9, te->autoStepKind == 3 ? 3 : 10);
    dlg.setCStringf(4, "%f", te->minValue);
    dlg.setCStringf(5, "%f", te->maxValue);
    QPointer<SlideTextEditNS> self(this);
    for (;;) {
        const bool linear = dlg.isControlOn(7);
        dlg.showControl(10, linear);
        dlg.showControl(3, linear);
        dlg.hiliteControl(8, !linear);
        dlg.hiliteControl(9, !linear && dlg.isControlOn(8));
        const int64_t item = dlg.runModalLoop(false);
        if (item == 2)
            break;
        if (item == 1) {
            if (!self)
                break;
            // The box says whole values; it is stored as it is shown.
            te->integerValues = dlg.isControlOn(6);
            te->linearStep = dlg.isControlOn(7);
            te->step = dlg.getFloat(3);
            te->autoStep = dlg.isControlOn(8);
            te->autoStepKind = dlg.getInt(9) == 10 ? 10 : 3;
            vec2<double> mm = dlg.getDoublePair(4, 5);
            te->minValue = mm.x;
            te->maxValue = mm.y;
            break;
        }
    }
    dlg.close();
}
