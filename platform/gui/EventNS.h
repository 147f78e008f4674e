#pragma once
// EventNS: an input event as the window layer sees it (the NSEvent stand-in): type numbers,
// modifier bits and key characters follow the Mac, locations are in window coordinates (y up).
//
// Key mapping on Linux: Ctrl gives the Command bit, Alt the Option bit, Meta (the Super key)
// the Control bit, Shift the Shift bit. Backspace gives the Delete character 127; forward
// Delete, arrows, Home/End, PageUp/PageDown, Help (also Insert) and F1-F12 give the Mac
// function-key characters.
#include <cstdint>

#include <QPointF>
#include <QString>

class QEvent;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class QWidget;
class WindowNS;

enum class EventTypeNS : int {
    None = 0,
    LeftMouseDown = 1,
    LeftMouseUp = 2,
    RightMouseDown = 3,
    RightMouseUp = 4,
    MouseMoved = 5,
    LeftMouseDragged = 6,
    RightMouseDragged = 7,
    MouseEntered = 8,
    MouseExited = 9,
    KeyDown = 10,
    KeyUp = 11,
    FlagsChanged = 12,
    ApplicationDefined = 15,
    ScrollWheel = 22,
    OtherMouseDown = 25,
    OtherMouseUp = 26,
    OtherMouseDragged = 27,
};

// Modifier bits of EventNS::modifierFlags.
namespace modNS {
inline constexpr uint64_t CapsLock = 1u << 16;
inline constexpr uint64_t Shift = 1u << 17;
inline constexpr uint64_t Control = 1u << 18; // the Meta/Super key
inline constexpr uint64_t Option = 1u << 19;  // Alt
inline constexpr uint64_t Command = 1u << 20; // Ctrl
inline constexpr uint64_t NumericPad = 1u << 21;
inline constexpr uint64_t Function = 1u << 23;
inline constexpr uint64_t DeviceIndependentMask = 0xffff0000u;
} // namespace modNS

// Mac characters of special keys.
namespace keyNS {
inline constexpr char16_t Enter = 3;
inline constexpr char16_t Backspace = 8;
inline constexpr char16_t Tab = 9;
inline constexpr char16_t Return = 13;
inline constexpr char16_t Escape = 27;
inline constexpr char16_t Delete = 127;
inline constexpr char16_t UpArrow = 0xF700;
inline constexpr char16_t DownArrow = 0xF701;
inline constexpr char16_t LeftArrow = 0xF702;
inline constexpr char16_t RightArrow = 0xF703;
inline constexpr char16_t F1 = 0xF704;
inline constexpr char16_t Help = 0xF746;
inline constexpr char16_t ForwardDelete = 0xF728;
inline constexpr char16_t Home = 0xF729;
inline constexpr char16_t End = 0xF72B;
inline constexpr char16_t PageUp = 0xF72C;
inline constexpr char16_t PageDown = 0xF72D;
} // namespace keyNS

class EventNS {
public:
    EventTypeNS type = EventTypeNS::None;
    QPointF locationInWindow;     // window coordinates (y up from the content's bottom-left)
    uint64_t modifierFlags = 0;   // modNS bits
    int clickCount = 0;           // 2 for a double click
    int buttonNumber = 0;         // 0 left, 1 right, 2 middle
    QString characters;           // with modifiers applied
    QString charactersIgnoringModifiers;
    int keyCode = 0;              // the Qt key (Qt::Key)
    bool isARepeat = false;
    double deltaX = 0.0;          // wheel: notches (one notch = 1.0), positive = left
    double deltaY = 0.0;          // wheel: notches, positive = up/away from the user
    double timestamp = 0.0;       // seconds
    WindowNS* window = nullptr;   // the window of the event, when any
    // Application-defined events.
    int16_t subtype = 0;
    int64_t data1 = 0;
    int64_t data2 = 0;
    // The Qt event this one was made from; valid only while it is being dispatched.
    QEvent* qtEvent = nullptr;

    // The first UTF-16 unit of charactersIgnoringModifiers (of characters); 0 when empty.
    char16_t keyChar() const;
    char16_t keyCharWithModifiers() const;
    bool isMouseEvent() const;
    bool isKeyEvent() const;

    // The location in a view's own coordinates, and whether it lies in the view's bounds
    // (edges included).
    QPointF locationInView(const QWidget* view) const;
    bool isLocationInView(const QWidget* view) const;

    // Events made from Qt events delivered to `receiver` (any widget of the window).
    static EventNS fromMouse(const QMouseEvent* e, const QWidget* receiver);
    static EventNS fromKey(const QKeyEvent* e, const QWidget* receiver);
    static EventNS fromWheel(const QWheelEvent* e, const QWidget* receiver);

    // Qt modifiers -> modNS bits, and the bits held right now.
    static uint64_t flagsFromQt(int qtModifiers);
    static uint64_t currentModifierFlags();
    // The Mac characters for a Qt key: (with modifiers, ignoring modifiers).
    static void charactersForKey(int qtKey, const QString& text, int qtModifiers, QString* with, QString* without);
};
