#include "ui/SlideTextEditNS.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>
#include <string>

#include "platform/gui/ApplicationNS.h"
#include "ui/BindingNS.h"
#include "platform/gui/ControlActionNS.h"
#include "ui/CursorNS.h"
#include "platform/gui/GeometryNS.h"
#include "platform/gui/ModalLoopNS.h"
#include "ui/QVControl.h"
#include "platform/gui/WindowNS.h"
#include "core/qvStatus.h"
#include "ui/wincNS.h"
#include "ui/windowT.h"

// ---- TextFieldNS ---------------------------------------------------------------------------

TextFieldNS::TextFieldNS(QWidget* parent) : QLineEdit(parent) {}

bool TextFieldNS::bindValue(KeyValueObject* object, const QString& keyPath, const QString& transformerName)
{
    return BindingNS::bind(this, QStringLiteral("value"), object, keyPath, transformerName) != nullptr;
}

void TextFieldNS::unbindValue()
{
    BindingNS::unbind(this, QStringLiteral("value"));
}

bool TextFieldNS::hasValueBinding() const
{
    return writer_ || BindingNS::bindingFor(this, QStringLiteral("value"));
}

void TextFieldNS::setStringValue(const QString& value)
{
    if (BindingNS* b = BindingNS::bindingFor(this, QStringLiteral("value"))) {
        b->setValueFromControl(value);
        return;
    }
    if (writer_) {
        writer_(value);
        return;
    }
    if (text() != value)
        setText(value);
}

void TextFieldNS::validateEditing()
{
    if (BindingNS* b = BindingNS::bindingFor(this, QStringLiteral("value")))
        b->pushControlValue();
}

// ---- the adapter over one field, for one slide ---------------------------------------------

namespace {

class aSlideTextEdit : public SlideTextEditCore {
public:
    aSlideTextEdit(SlideTextEditNS* field, QPointF start) : field_(field), mouse_(start) {}

    void getText(cstring& out) override { out.set(field_ ? field_->text() : QString()); }
    void setText(const char* text) override
    {
        if (field_)
            QVControl::setStringValue(field_, QString::fromUtf8(text ? text : ""));
    }
    void setSelection(int32_t, int32_t) override {}
    void selectAll() override
    {
        if (field_)
            field_->selectAll();
    }
    int32_t justification() override
    {
        if (!field_)
            return -2;
        Qt::Alignment a = field_->alignment() & Qt::AlignHorizontal_Mask;
        if (a & Qt::AlignRight)
            return -1;
        if (a & Qt::AlignHCenter)
            return 1;
        return -2;
    }
    int32_t textWidth(const char*, int32_t n) override { return 4 * n; }

    rectT<double> screenRect(const rectT<double>& b) override
    {
        if (!field_)
            return b;
        QRectF r = geomNS::convertRectToScreen(field_, QRectF(b.o.x, b.o.y, b.s.x, b.s.y));
        return rectT<double>(r.x(), r.y(), r.width(), r.height());
    }
    vec2<double> mouseLocation() override { return vec2<double>(mouse_.x(), mouse_.y()); }

    // Runs the event loop until the next drag or the button's release; the mouse stays grabbed
    // by the field for the whole slide.
    TrackingEvent nextTrackingEvent() override
    {
        if (!field_)
            return kMouseUp;
        QEventLoop loop;
        TrackingEvent result = kMouseUp;
        struct Filter : QObject {
            QEventLoop* loop;
            TrackingEvent* result;
            QPointF* mouse;
            QPointer<QWidget> window; // the field's own window
            bool windowWasActive = false;
            bool answered = false; // this turn's event was taken; the loop is returning
            void answer(TrackingEvent r)
            {
                *result = r;
                answered = true;
                loop->exit(0);
            }
            bool eventFilter(QObject* watched, QEvent* e) override
            {
                // The window system hands over every event it has at once (a quick double click
                // is all there before the loop returns). After a drag step the rest of the slide
                // is the next turn's: it is posted again for it. After the end of the slide the
                // next click is a click of its own (its double click makes the field take
                // typing): it goes on to the field.
                if (answered) {
                    if (*result == kMouseUp)
                        return false;
                    switch (e->type()) {
                    case QEvent::MouseMove:
                    case QEvent::MouseButtonPress:
                    case QEvent::MouseButtonRelease:
                    case QEvent::MouseButtonDblClick:
                    case QEvent::Wheel:
                        QCoreApplication::postEvent(watched, e->clone());
                        return true;
                    default:
                        return false;
                    }
                }
                switch (e->type()) {
                case QEvent::MouseMove:
                case QEvent::MouseButtonRelease: {
                    auto* me = static_cast<QMouseEvent*>(e);
                    if (e->type() == QEvent::MouseButtonRelease && me->button() != Qt::LeftButton)
                        return true;
                    *mouse = geomNS::screenFromGlobal(me->globalPosition());
                    answer(e->type() == QEvent::MouseMove ? kMouseDragged : kMouseUp);
                    return true;
                }
                case QEvent::MouseButtonPress:
                case QEvent::MouseButtonDblClick:
                case QEvent::Wheel:
                    return true; // nothing else takes the mouse during a slide
                case QEvent::WindowDeactivate:
                    // Another window losing the focus is no sign: the click on a field of a
                    // window in the back brings that window forward, and the window that was in
                    // front hears of it while the slide has begun.
                    if (!window || (watched != window.data() && watched != window->windowHandle()))
                        return false;
                    [[fallthrough]];
                case QEvent::ApplicationDeactivate:
                    // The program losing the focus while the field's window had none (it is
                    // coming forward, the window in front went away) says nothing of this slide.
                    if (e->type() == QEvent::ApplicationDeactivate && !windowWasActive)
                        return false;
                    // The button was released where we could not see it: the slide ends.
                    answer(kMouseUp);
                    return false;
                default:
                    return false;
                }
            }
        } filter;
        filter.loop = &loop;
        filter.result = &result;
        filter.mouse = &mouse_;
        filter.window = field_->window();
        filter.windowWasActive = filter.window && filter.window->isActiveWindow();
        QPointer<SlideTextEditNS> guard(field_);
        qApp->installEventFilter(&filter);
        wakeForNestedLoopNS();
        loop.exec(QEventLoop::AllEvents);
        qApp->removeEventFilter(&filter);
        if (!guard) {
            field_ = nullptr;
            return kMouseUp;
        }
        return result;
    }
    bool alternativeStepHeld() override
    {
        return (QGuiApplication::mouseButtons() & Qt::RightButton) ||
               (QGuiApplication::keyboardModifiers() & Qt::MetaModifier);
    }
    void setCursor(SlideCursor c) override
    {
        if (!field_)
            return;
        QCursor* cur = c == kCursorUpDownDot ? CursorUpDownDot() : CursorUpDown();
        if (cur)
            field_->setCursor(*cur);
    }
    bool isContinuous() override { return field_ && field_->isContinuous(); }
    void emitAction() override
    {
        if (field_)
            field_->emitAction();
    }

private:
    QPointer<SlideTextEditNS> field_;
    QPointF mouse_;
};

} // namespace

// ---- SlideTextEditNS -----------------------------------------------------------------------

SlideTextEditNS::SlideTextEditNS(QWidget* parent) : TextFieldNS(parent)
{
    originalTE_ = new SlideTextEdit(this);
    te_ = originalTE_;
    setFocusPolicy(Qt::NoFocus);
    if (QCursor* c = CursorUpDown())
        setCursor(*c);
    connect(this, &QLineEdit::textEdited, this, [this](const QString&) {
        modified_ = true;
        // Typing happens in the key window. A field made after its window became key heard no
        // change of key window yet, and would otherwise keep the typed value to itself when the
        // window gives up key status.
        if (WindowNS* mine = WindowNS::windowOf(this); mine && NSApp()->keyWindow() == mine)
            myWindowWasKey_ = true;
    });
    connect(NSApp(), &ApplicationNS::keyWindowChanged, this, &SlideTextEditNS::keyWindowChanged);
}

SlideTextEditNS::~SlideTextEditNS()
{
    delete originalTE_;
}

void SlideTextEditNS::setSlideTextEdit(SlideTextEdit* te)
{
    // (Once the own object is gone, null takes the rules away: the field keeps no pointer to an
    // object its supplier has let go of.)
    if (te && te == originalTE_)
        return;
    delete originalTE_;
    originalTE_ = nullptr;
    te_ = te;
}

void SlideTextEditNS::setTypingMode(bool on)
{
    mode_ = on;
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    if (QCursor* c = CursorUpDown(); c && !on)
        setCursor(*c);
    else if (on)
        setCursor(Qt::IBeamCursor);
}

void SlideTextEditNS::doSlideText(int32_t kind, QPointF start)
{
    windowT* w = te_ ? te_->ownerWindow() : nullptr;
    if (!w)
        w = windowtOf(WindowNS::windowOf(this));
    if (w)
        w->valueChanged(this);
    if (!te_) {
        result_ = false;
        return;
    }
    QPointer<SlideTextEditNS> guard(this);
    aSlideTextEdit adapter(this, start);
    const std::string current = text().toUtf8().toStdString();
    QRectF b = geomNS::bounds(this);
    const double minMax[2] = {te_->minValue, te_->maxValue};
    if (kind == 0)
        grabMouse();
    bool changed = adapter.slide(kind, current.c_str(), rectT<double>(b.x(), b.y(), b.width(), b.height()),
                                 te_->integerValues, te_->linearStep, te_->step, -1.0, te_->autoStep,
                                 te_->autoStepKind, minMax, te_->format.text(), te_->valueCount, te_->values,
                                 te_->callback, te_->callbackContext, QVControl::tagOf(this));
    if (!guard)
        return;
    if (kind == 0)
        releaseMouse();
    result_ = changed;
    if (result_)
        emitAction();
}

void SlideTextEditNS::emitAction()
{
    modified_ = false;
    const int64_t tag = QVControl::tagOf(this);
    QPointer<SlideTextEditNS> guard(this);
    windowT* w = te_ ? te_->ownerWindow() : nullptr;
    if (w) {
        if (w->duringDisposeProcess)
            return;
        if (w->action(tag))
            return;
        if (!guard)
            return;
    }
    WindowNS* window = WindowNS::windowOf(this);
    // The field's own target and action (setControlActionNS), else the controller's action:.
    QObject* target = property("qvControlTarget").value<QPointer<QObject>>().data();
    if (!target && window)
        target = window->windowController();
    QByteArray action = controlActionNS(this);
    if (action.isEmpty())
        action = "action:";
    if (target) {
        ResponderNS* r = ApplicationNS::responderFor(target);
        if (r && r->respondsToAction(std::string_view(action.constData(), size_t(action.size()))))
            NSApp()->sendAction(std::string_view(action.constData(), size_t(action.size())), target, this);
    }
    if (guard && window)
        ApplicationNS::postApplicationEvent(window, 1, tag, 0, true);
}

void SlideTextEditNS::help()
{
    AlertHelpNS("general.html#slidetextedit").alertShowHelp();
}

void SlideTextEditNS::mousePressEvent(QMouseEvent* e)
{
    if (mode_) {
        TextFieldNS::mousePressEvent(e);
        return;
    }
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    e->accept();
    doSlideText(0, geomNS::screenFromGlobal(e->globalPosition()));
}

void SlideTextEditNS::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        TextFieldNS::mouseDoubleClickEvent(e);
        return;
    }
    e->accept();
    // Turning typing off ends the edit as Return does: the typed value is reported, and the
    // field gives up the keyboard it no longer takes.
    if (mode_) {
        textDidEndEditing();
        return;
    }
    setTypingMode(true);
    setFocus(Qt::MouseFocusReason);
    selectAll();
}

void SlideTextEditNS::mouseMoveEvent(QMouseEvent* e)
{
    if (mode_)
        TextFieldNS::mouseMoveEvent(e);
}

void SlideTextEditNS::mouseReleaseEvent(QMouseEvent* e)
{
    if (mode_)
        TextFieldNS::mouseReleaseEvent(e);
}

void SlideTextEditNS::wheelEvent(QWheelEvent* e)
{
    // One notch is 120 eighths of a degree; fractions of a step are dropped.
    const int d = static_cast<int>(std::trunc(e->angleDelta().y() / 120.0));
    e->accept();
    if (d != 0)
        doSlideText(-d);
}

void SlideTextEditNS::keyPressEvent(QKeyEvent* e)
{
    if (mode_ && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        QPointer<SlideTextEditNS> guard(this);
        textDidEndEditing();
        // The key ends the edit and, in a window with a default button, goes on to press it,
        // as Return in a dialog's field does.
        WindowNS* w = guard ? WindowNS::windowOf(this) : nullptr;
        e->setAccepted(!(w && w->defaultButton()));
        return;
    }
    TextFieldNS::keyPressEvent(e);
}

void SlideTextEditNS::focusOutEvent(QFocusEvent* e)
{
    TextFieldNS::focusOutEvent(e);
    // The window losing key status does not end the edit; focus moving elsewhere does.
    if (mode_ && e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason)
        textDidEndEditing();
}

void SlideTextEditNS::textDidEndEditing()
{
    setTypingMode(false);
    if (hasFocus())
        clearFocus();
    // The typed value reaches the bound value before anyone hears of the action.
    validateEditing();
    emitAction();
}

void SlideTextEditNS::keyWindowChanged(WindowNS* key)
{
    WindowNS* mine = WindowNS::windowOf(this);
    const bool wasKey = myWindowWasKey_;
    myWindowWasKey_ = mine && key == mine;
    if (wasKey && !myWindowWasKey_ && modified_)
        emitAction();
}

void SlideTextEditNS::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu menu;
    QPointer<SlideTextEditNS> self(this);
    menu.addAction(tr("Stepping..."), this, [self] {
        if (self)
            self->slideTextEditChangeParam();
    });
    menu.addAction(tr("Help"), this, [self] {
        if (self)
            self->help();
    });
    menu.exec(e->globalPos());
}

// ---- the modal variant ------------------------------------------------------------------------

void SlideTextEditNSModal::mousePressEvent(QMouseEvent* e)
{
    QPointer<SlideTextEditNSModal> guard(this);
    const bool slides = !mode_ && e->button() == Qt::LeftButton;
    SlideTextEditNS::mousePressEvent(e);
    if (!guard || !slides)
        return;
    if (result_)
        if (ModalLoopNS* loop = ModalLoopNS::current())
            loop->stop(QVControl::tagOf(this));
}
