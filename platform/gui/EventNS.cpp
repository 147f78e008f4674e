#include "platform/gui/EventNS.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include "platform/gui/GeometryNS.h"
#include "platform/gui/WindowNS.h"

char16_t EventNS::keyChar() const
{
    return charactersIgnoringModifiers.isEmpty() ? 0 : char16_t(charactersIgnoringModifiers.at(0).unicode());
}

char16_t EventNS::keyCharWithModifiers() const
{
    return characters.isEmpty() ? 0 : char16_t(characters.at(0).unicode());
}

bool EventNS::isMouseEvent() const
{
    switch (type) {
    case EventTypeNS::LeftMouseDown:
    case EventTypeNS::LeftMouseUp:
    case EventTypeNS::RightMouseDown:
    case EventTypeNS::RightMouseUp:
    case EventTypeNS::MouseMoved:
    case EventTypeNS::LeftMouseDragged:
    case EventTypeNS::RightMouseDragged:
    case EventTypeNS::OtherMouseDown:
    case EventTypeNS::OtherMouseUp:
    case EventTypeNS::OtherMouseDragged:
        return true;
    default:
        return false;
    }
}

bool EventNS::isKeyEvent() const
{
    return type == EventTypeNS::KeyDown || type == EventTypeNS::KeyUp || type == EventTypeNS::FlagsChanged;
}

QPointF EventNS::locationInView(const QWidget* view) const
{
    return geomNS::convertPoint(locationInWindow, nullptr, view);
}

bool EventNS::isLocationInView(const QWidget* view) const
{
    return view && geomNS::pointInRect(locationInView(view), geomNS::bounds(view));
}

uint64_t EventNS::flagsFromQt(int m)
{
    uint64_t f = 0;
    if (m & Qt::ShiftModifier)
        f |= modNS::Shift;
    if (m & Qt::ControlModifier)
        f |= modNS::Command;
    if (m & Qt::AltModifier)
        f |= modNS::Option;
    if (m & Qt::MetaModifier)
        f |= modNS::Control;
    if (m & Qt::KeypadModifier)
        f |= modNS::NumericPad;
    return f;
}

uint64_t EventNS::currentModifierFlags()
{
    return qGuiApp ? flagsFromQt(int(QGuiApplication::queryKeyboardModifiers())) : 0;
}

void EventNS::charactersForKey(int key, const QString& text, int m, QString* with, QString* without)
{
    auto set = [&](char16_t c) {
        QString s{QChar(c)};
        if (with)
            *with = s;
        if (without)
            *without = s;
    };
    switch (key) {
    case Qt::Key_Backspace: return set(keyNS::Delete);
    case Qt::Key_Delete: return set(keyNS::ForwardDelete);
    case Qt::Key_Return: return set(keyNS::Return);
    case Qt::Key_Enter: return set(keyNS::Enter);
    case Qt::Key_Tab: return set(keyNS::Tab);
    case Qt::Key_Backtab: return set(25);
    case Qt::Key_Escape: return set(keyNS::Escape);
    case Qt::Key_Up: return set(keyNS::UpArrow);
    case Qt::Key_Down: return set(keyNS::DownArrow);
    case Qt::Key_Left: return set(keyNS::LeftArrow);
    case Qt::Key_Right: return set(keyNS::RightArrow);
    case Qt::Key_Home: return set(keyNS::Home);
    case Qt::Key_End: return set(keyNS::End);
    case Qt::Key_PageUp: return set(keyNS::PageUp);
    case Qt::Key_PageDown: return set(keyNS::PageDown);
    // The Mac's Help key stands where PC keyboards have Insert, and the Mac reads Insert as Help.
    case Qt::Key_Help:
    case Qt::Key_Insert: return set(keyNS::Help);
    default: break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return set(char16_t(keyNS::F1 + (key - Qt::Key_F1)));
    // Printable keys: without modifiers is the key's own character (lower case unless Shift);
    // with modifiers is the text Qt produced, except that Ctrl (Command) leaves it alone.
    QString plain;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        QChar c(char16_t('a' + (key - Qt::Key_A)));
        plain = (m & Qt::ShiftModifier) ? QString(c.toUpper()) : QString(c);
    } else if (key > 0 && key < 0x01000000) {
        plain = QString(QChar(char32_t(key) <= 0xFFFF ? char16_t(key) : char16_t('?')));
        if (!text.isEmpty() && !(m & Qt::ControlModifier) && text.at(0).isPrint())
            plain = text;
    } else {
        plain = text;
    }
    if (without)
        *without = plain;
    if (with)
        *with = (!text.isEmpty() && text.at(0).isPrint()) ? text : plain;
}

namespace {
WindowNS* windowOfReceiver(const QWidget* receiver) { return WindowNS::windowOf(receiver); }
} // namespace

EventNS EventNS::fromMouse(const QMouseEvent* e, const QWidget* receiver)
{
    EventNS ev;
    ev.qtEvent = const_cast<QMouseEvent*>(e);
    ev.window = windowOfReceiver(receiver);
    ev.locationInWindow = geomNS::windowPointFromWidget(receiver, e->position());
    ev.modifierFlags = flagsFromQt(int(e->modifiers()));
    ev.timestamp = double(e->timestamp()) / 1000.0;
    Qt::MouseButton b = e->button();
    Qt::MouseButtons held = e->buttons();
    ev.buttonNumber = (b == Qt::RightButton || (b == Qt::NoButton && (held & Qt::RightButton) && !(held & Qt::LeftButton))) ? 1
                      : (b == Qt::MiddleButton) ? 2
                                                 : 0;
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        ev.type = b == Qt::LeftButton ? EventTypeNS::LeftMouseDown
                  : b == Qt::RightButton ? EventTypeNS::RightMouseDown
                                         : EventTypeNS::OtherMouseDown;
        ev.clickCount = e->type() == QEvent::MouseButtonDblClick ? 2 : 1;
        break;
    case QEvent::MouseButtonRelease:
        ev.type = b == Qt::LeftButton ? EventTypeNS::LeftMouseUp
                  : b == Qt::RightButton ? EventTypeNS::RightMouseUp
                                         : EventTypeNS::OtherMouseUp;
        ev.clickCount = 1;
        break;
    case QEvent::MouseMove:
        if (held & Qt::LeftButton)
            ev.type = EventTypeNS::LeftMouseDragged;
        else if (held & Qt::RightButton)
            ev.type = EventTypeNS::RightMouseDragged;
        else if (held)
            ev.type = EventTypeNS::OtherMouseDragged;
        else
            ev.type = EventTypeNS::MouseMoved;
        break;
    default:
        break;
    }
    return ev;
}

EventNS EventNS::fromKey(const QKeyEvent* e, const QWidget* receiver)
{
    EventNS ev;
    ev.qtEvent = const_cast<QKeyEvent*>(e);
    ev.window = windowOfReceiver(receiver);
    ev.modifierFlags = flagsFromQt(int(e->modifiers()));
    ev.timestamp = double(e->timestamp()) / 1000.0;
    ev.keyCode = e->key();
    ev.isARepeat = e->isAutoRepeat();
    switch (e->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_AltGr:
        ev.type = EventTypeNS::FlagsChanged;
        return ev;
    default:
        break;
    }
    ev.type = e->type() == QEvent::KeyRelease ? EventTypeNS::KeyUp : EventTypeNS::KeyDown;
    charactersForKey(e->key(), e->text(), int(e->modifiers()), &ev.characters, &ev.charactersIgnoringModifiers);
    if (receiver)
        ev.locationInWindow = geomNS::windowPointFromWidget(receiver, receiver->mapFromGlobal(QCursor::pos()));
    return ev;
}

EventNS EventNS::fromWheel(const QWheelEvent* e, const QWidget* receiver)
{
    EventNS ev;
    ev.qtEvent = const_cast<QWheelEvent*>(e);
    ev.type = EventTypeNS::ScrollWheel;
    ev.window = windowOfReceiver(receiver);
    ev.locationInWindow = geomNS::windowPointFromWidget(receiver, e->position());
    ev.modifierFlags = flagsFromQt(int(e->modifiers()));
    ev.timestamp = double(e->timestamp()) / 1000.0;
    // One wheel notch is 120 eighths of a degree in Qt and about one unit on the Mac; Qt's
    // positive x means the wheel turned left, as the Mac's positive deltaX.
    QPoint a = e->angleDelta();
    ev.deltaX = double(a.x()) / 120.0;
    ev.deltaY = double(a.y()) / 120.0;
    return ev;
}
