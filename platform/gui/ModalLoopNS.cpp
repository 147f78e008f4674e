#include "platform/gui/ModalLoopNS.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"

namespace {
ModalLoopNS* gCurrent = nullptr;
bool gCancelling = false;

QList<QDialog*> runningModalDialogs()
{
    QList<QDialog*> list;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->isModal())
            list.append(d);
    return list;
}

// While the application quits nobody is left to answer a Qt dialog run modally (a message box,
// a file, colour or font panel, an input dialog, a progress window): one that shows then is
// rejected, as its Cancel would end it. From its own loop, once that runs: a dialog rejected
// while it is being shown would leave its exec waiting for ever.
class RejectDialogsShownWhileCancelling : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && gCancelling)
            if (auto* d = qobject_cast<QDialog*>(o); d && d->isWindow() && d->isModal())
                QMetaObject::invokeMethod(d, [d] { d->reject(); }, Qt::QueuedConnection);
        return false;
    }
};

void rejectDialogsShownWhileCancelling()
{
    static QPointer<QObject> filter;
    if (filter || !qApp)
        return;
    filter = new RejectDialogsShownWhileCancelling(qApp);
    qApp->installEventFilter(filter);
}

QList<QPointer<QWidget>>& alwaysAllowed()
{
    static QList<QPointer<QWidget>> list;
    return list;
}

} // namespace

bool isModalInputEventNS(int eventType)
{
    switch (QEvent::Type(eventType)) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Close:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TouchBegin:
    case QEvent::DragEnter:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

QWidget* windowWidgetOfNS(QObject* o)
{
    auto* w = qobject_cast<QWidget*>(o);
    if (w)
        return w->window();
    if (o && o->isWindowType()) {
        // A QWindow: find its widget.
        for (QWidget* tl : QApplication::topLevelWidgets())
            if (tl->windowHandle() == o)
                return tl;
    }
    return nullptr;
}

void wakeForNestedLoopNS()
{
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance())
        d->wakeUp();
}

void addAlwaysAllowedWindowNS(QWidget* window)
{
    if (window)
        alwaysAllowed().append(window);
}

ModalLoopNS::ModalLoopNS(QWidget* window) : window_(window) {}

ModalLoopNS::~ModalLoopNS()
{
    if (running_ && loop_)
        loop_->exit(0);
}

void ModalLoopNS::allowWindow(QWidget* window)
{
    if (window)
        allowed_.append(window);
}

ModalLoopNS* ModalLoopNS::current() { return gCurrent; }

bool ModalLoopNS::isForSession(QObject* receiver) const
{
    QWidget* w = windowWidgetOfNS(receiver);
    if (!w)
        return false;
    if (w == window_)
        return true;
    // Windows that belong to the session's window (its sheets, its pop-up menus).
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (p->window() == window_)
            return true;
    for (const auto& a : allowed_)
        if (a && a == w)
            return true;
    for (const auto& a : alwaysAllowed())
        if (a && a == w)
            return true;
    // Menus and tool tips pop up as their own windows; let them work.
    if (w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)
        return true;
    return false;
}

bool ModalLoopNS::eventFilter(QObject* watched, QEvent* e)
{
    if (!running_ || gCurrent != this)
        return false;
    const bool mine = isForSession(watched);
    const bool appDefined = e->type() == ApplicationDefinedEventNS::eventType();
    if (filter && (isModalInputEventNS(e->type()) || appDefined)) {
        if (filter(watched, e, mine))
            return true;
    }
    if (!mine && isModalInputEventNS(e->type()) && (qobject_cast<QWidget*>(watched) || watched->isWindowType())) {
        if (e->type() == QEvent::Close)
            e->ignore();
        return true; // input for another window: dropped
    }
    return false;
}

int64_t ModalLoopNS::run()
{
    if (running_)
        return 0;
    if (gCancelling)
        return cancelCode_;
    QEventLoop loop;
    loop_ = &loop;
    running_ = true;
    stopped_ = false;
    code_ = 0;
    outer_ = gCurrent;
    gCurrent = this;
    qApp->installEventFilter(this);
    wakeForNestedLoopNS();
    loop.exec(QEventLoop::AllEvents);
    qApp->removeEventFilter(this);
    gCurrent = outer_;
    running_ = false;
    loop_ = nullptr;
    // Only stop() ends the loop of a session; otherwise the application ended every loop.
    if (!stopped_)
        code_ = cancelCode_;
    return code_;
}

void ModalLoopNS::stop(int64_t code)
{
    code_ = code;
    if (running_ && loop_) {
        stopped_ = true;
        loop_->exit(0);
    }
}

void ModalLoopNS::cancelAll()
{
    gCancelling = true;
    rejectDialogsShownWhileCancelling();
    for (ModalLoopNS* s = gCurrent; s; s = s->outer_)
        s->stop(s->cancelCode_);
    for (QDialog* d : runningModalDialogs())
        d->reject();
}

void ModalLoopNS::endCancelling() { gCancelling = false; }

bool ModalLoopNS::cancelling() { return gCancelling; }

bool ModalLoopNS::anyRunning() { return gCurrent || !runningModalDialogs().isEmpty(); }

// ---- tracking --------------------------------------------------------------------------------
namespace {
class TrackingFilterNS : public QObject {
public:
    TrackingFilterNS(QWidget* view, const std::function<bool(const EventNS&)>& step, QEventLoop* loop)
        : view_(view), step_(step), loop_(loop)
    {
    }
    EventNS last;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (!view_) {
            loop_->exit(0);
            return false;
        }
        if (e->type() == QEvent::MouseMove || e->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(e);
            // Re-express the event in the view's coordinates, whoever got it.
            QMouseEvent local(me->type(), view_->mapFromGlobal(me->globalPosition()), me->globalPosition(),
                              me->button(), me->buttons(), me->modifiers());
            last = EventNS::fromMouse(&local, view_);
            last.qtEvent = nullptr;
            bool go = step_(last);
            if (!go || e->type() == QEvent::MouseButtonRelease)
                loop_->exit(0);
            return true;
        }
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::KeyPress)
            return e->type() == QEvent::MouseButtonPress;
        return false;
    }

private:
    QPointer<QWidget> view_;
    const std::function<bool(const EventNS&)>& step_;
    QEventLoop* loop_;
};
} // namespace

EventNS trackMouseNS(QWidget* view, const std::function<bool(const EventNS&)>& step)
{
    EventNS none;
    if (!view || !step)
        return none;
    QEventLoop loop;
    TrackingFilterNS f(view, step, &loop);
    qApp->installEventFilter(&f);
    view->grabMouse();
    // A button already released has no release left to end the loop.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        wakeForNestedLoopNS();
        loop.exec(QEventLoop::AllEvents);
    }
    view->releaseMouse();
    qApp->removeEventFilter(&f);
    return f.last;
}

ModalSessionGuardNS::ModalSessionGuardNS(const QList<QWidget*>& liveWindows)
{
    for (QWidget* w : liveWindows)
        if (auto* ns = qobject_cast<WindowNS*>(w)) {
            closable_.append({ns, ns->styleMask()});
            ns->setStyleMask(ns->styleMask() & ~WindowNS::Closable);
        }
    if (ApplicationNS::exists())
        for (WindowNS* w : NSApp()->windows())
            if (QMenuBar* bar = w->menuBarNS(); bar && bar->isVisible()) {
                bar->hide();
                hiddenBars_.append(bar);
            }
}

ModalSessionGuardNS::~ModalSessionGuardNS()
{
    for (const QPointer<QMenuBar>& bar : hiddenBars_)
        if (bar)
            bar->show();
    for (const auto& [w, style] : closable_)
        if (w)
            w->setStyleMask(style);
}
