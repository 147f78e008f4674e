#pragma once
// The tracer's window messages. The tracing code treats its windows as if they received
// numbered messages with two parameters; this header gives the message numbers, the packing of
// positions and sizes into the parameters, the table of keys that have a virtual key code, the
// buttons and styles of message boxes and the cursors by id, and the functions the tracing code
// calls on windows and controls (guiSendMessage, guiMessageBox, guiLoadCursor ...).
//
// Nothing here needs a display: the window-side answers are installed through nsSetGuiBridge
// by the tracer's window controllers (QvNeuronWindowControllerCommon installs them when the
// first controller is made, and qvNeuronInstallGuiBridge at start-up). Until then every call
// gives the answer documented with it and changes nothing.
//
// A window handle (GuiWindow, as in the job runner) is the address of a QObject: a platform
// window, its controller, a view or a control, converted with guiWindowOf and back with
// guiObjectOf.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class QObject;

using GuiWindow = void*;
inline GuiWindow guiWindowOf(QObject* object) { return static_cast<void*>(object); }
inline QObject* guiObjectOf(GuiWindow window) { return static_cast<QObject*>(window); }

// ---- message numbers ------------------------------------------------------------------------
namespace nsMsg {
inline constexpr int32_t Size = 5;              // wParam 0, lParam height << 16 | width
inline constexpr int32_t KeyDown = 256;         // wParam the character code
inline constexpr int32_t KeyUp = 257;
inline constexpr int32_t SpecialKeyDown = 260;  // wParam the virtual key code
inline constexpr int32_t SpecialKeyUp = 261;
inline constexpr int32_t Command = 273;         // wParam the command id
inline constexpr int32_t Timer = 275;           // wParam the timer id
inline constexpr int32_t MouseMove = 512;       // lParam the position
inline constexpr int32_t LeftButtonDown = 513;
inline constexpr int32_t LeftButtonUp = 514;
inline constexpr int32_t LeftButtonDoubleClick = 515;
inline constexpr int32_t RightButtonDown = 516;
inline constexpr int32_t RightButtonUp = 517;
inline constexpr int32_t Wheel = 522;           // wParam (-delta << 16) | key state, lParam the position

// The tracer's own messages to its display window.
inline constexpr int32_t SetWorkspace = 1025;   // lParam the workspace
inline constexpr int32_t Repaint = 1026;
inline constexpr int32_t SetMouseMode = 1027;   // lParam the tool, -1 for none
inline constexpr int32_t Fit = 1028;            // wParam non-zero: no repaint
inline constexpr int32_t SetViewPlane = 1029;   // lParam 0 XY, 1 ZY, 2 XZ
inline constexpr int32_t SetLineWidth = 1030;   // lParam the width

// Messages to controls (guiSendMessage with a control as target).
inline constexpr int32_t ComboFindString = 332;  // lParam the text; the index or -1
inline constexpr int32_t ComboSelectString = 333;
inline constexpr int32_t ComboSetCurrent = 334;  // wParam the index
inline constexpr int32_t SliderSetPosition = 1029; // lParam the value
inline constexpr int32_t ButtonGetCheck = 61680;
inline constexpr int32_t ButtonSetCheck = 61681; // wParam 1 on, else off
inline constexpr int32_t ComboAddString = 61763;
inline constexpr int32_t ComboDeleteString = 61764;
inline constexpr int32_t ComboGetCurrent = 61767;
inline constexpr int32_t ComboGetText = 61768;   // wParam the index, lParam the buffer
inline constexpr int32_t ComboGetTextLength = 61769;
} // namespace nsMsg

// Wheel key state bits.
namespace nsKeyState {
inline constexpr uint64_t LeftButton = 1;
inline constexpr uint64_t RightButton = 2;
inline constexpr uint64_t Shift = 4;
inline constexpr uint64_t Control = 8;
} // namespace nsKeyState

// ---- virtual keys ---------------------------------------------------------------------------
namespace nsVk {
inline constexpr int Tab = 9;
inline constexpr int Return = 13;
inline constexpr int Shift = 16;
inline constexpr int Control = 17;
inline constexpr int Option = 18;
inline constexpr int CapsLock = 20;
inline constexpr int Escape = 27;
inline constexpr int Left = 37;
inline constexpr int Up = 38;
inline constexpr int Right = 39;
inline constexpr int Down = 40;
inline constexpr int Delete = 46;
} // namespace nsVk

// One key that has a virtual key code: its Mac key code, the Qt key that stands for it here
// (Option is Alt, Control is Meta, the Mac's Delete is Backspace) and the virtual key.
struct NsVirtualKey {
    int macKeyCode;
    int qtKey;
    int virtualKey;
};
// The twelve keys, in the order Return, Tab, Delete, Escape, Shift, Caps Lock, Option,
// Control, left, right, down, up.
const std::vector<NsVirtualKey>& nsVirtualKeyTable();
// The virtual key of a Qt key, 0 for a key that has none.
int nsVirtualKeyForQtKey(int qtKey);

// ---- parameters -----------------------------------------------------------------------------
// (y << 16) | x, each coordinate truncated toward zero to an integer and then to 16 bits.
uint64_t nsPackPosition(double x, double y);
// The two coordinates of a packed position, sign-extended from 16 bits.
int nsPositionX(uint64_t lParam);
int nsPositionY(uint64_t lParam);
// height << 16 | width, each truncated to 16 bits.
uint64_t nsPackSize(double width, double height);
// The wheel's wParam: (-trunc(deltaY) << 16) | keyState, as a 64-bit word.
uint64_t nsWheelWParam(double deltaY, uint64_t keyState);

// ---- message boxes --------------------------------------------------------------------------
namespace nsMb {
inline constexpr uint32_t Ok = 0;
inline constexpr uint32_t OkCancel = 1;
inline constexpr uint32_t YesNoCancel = 3;
inline constexpr uint32_t YesNo = 4;
inline constexpr uint32_t IconCritical = 16;
inline constexpr uint32_t IconQuestion = 32;
inline constexpr uint32_t IconWarning = 48;
inline constexpr uint32_t IconInformation = 64;
// Answers.
inline constexpr int IdOk = 1;
inline constexpr int IdCancel = 2;
inline constexpr int IdYes = 6;
inline constexpr int IdNo = 7;
} // namespace nsMb

struct NsMessageBoxButton {
    const char* title;
    int code;
};
enum class NsMessageBoxStyle { Informational, Warning, Critical };
// The buttons of a message box type (its low four bits), first button first.
std::vector<NsMessageBoxButton> nsMessageBoxButtons(uint32_t type);
// Bits 4 to 7: 16 critical, 48 warning, anything else informational.
NsMessageBoxStyle nsMessageBoxStyle(uint32_t type);

// ---- cursors --------------------------------------------------------------------------------
enum class NsCursorKind {
    None,
    Arrow,
    IBeam,
    Busy,
    Precision,
    ResizeNorth,
    ResizeNorthWestSouthEast,
    ResizeNorthEastSouthWest,
    ResizeEastWest,
    ResizeNorthSouth,
    Move,
    NotAllowed,
    OpenHand,
    Picture,   // the program's own picture `picture` with its hot spot
};
struct NsCursorShape {
    NsCursorKind kind = NsCursorKind::None;
    const char* picture = nullptr;
    int hotX = 0;
    int hotY = 0;
};
// The cursor of a numeric id (32512 arrow ...; 0, 32647 and unknown ids: none).
NsCursorShape nsCursorShapeForId(int64_t id);
// The cursor of a name ("ZOOM_IN_TOOL_CURSOR" ...; unknown names: none).
NsCursorShape nsCursorShapeForName(std::string_view name);

// A cursor handle: null for none. The window side makes each cursor once and keeps it.
using NsCursor = const void*;

// ---- the functions for the tracing code ------------------------------------------------------
// The window-side answers. Each may be empty.
struct NsGuiBridge {
    std::function<int64_t(GuiWindow target, int32_t message, uint64_t wParam, uint64_t lParam)> sendMessage;
    std::function<int(GuiWindow window, const char* text, const char* caption, uint32_t type)> messageBox;
    std::function<NsCursor(const NsCursorShape& shape)> makeCursor;
    std::function<void(GuiWindow window, NsCursor cursor)> setCursor;
    std::function<void(GuiWindow window, int tag, const char* text)> setControlText;
    std::function<void(GuiWindow window, int code)> endDialog;
    std::function<void(GuiWindow handle, const int32_t* rect)> invalidateRect;
    std::function<void(GuiWindow handle, bool enable)> enableWindow;
    std::function<GuiWindow(GuiWindow handle, int tag)> getItem;
    std::function<GuiWindow(GuiWindow handle)> getParent;
};
void nsSetGuiBridge(NsGuiBridge bridge);
const NsGuiBridge& nsGuiBridge();

// A message to a window (to its controller's SendMessage, result 0) or to a control (the
// control messages of nsMsg); 0 without a bridge, for unknown messages and for targets that
// do not answer.
int64_t guiSendMessage(GuiWindow target, int32_t message, uint64_t wParam, uint64_t lParam);
// A modal alert with the text; answers the code of the button pressed. Without a bridge no
// one is asked and the last button's code is the answer (Cancel, No or Ok), which never lets
// a question pass as agreed.
int guiMessageBox(GuiWindow window, const char* text, const char* caption, uint32_t type);
// The cursor of an id or a name; null for none (and always without a bridge). The instance is
// ignored.
NsCursor guiLoadCursor(const void* instance, int64_t id);
NsCursor guiLoadCursor(const void* instance, const char* name);
// Index -12 (the window's cursor): the value becomes the current cursor. Other indices are
// ignored. Returns 0.
inline constexpr int kNsWindowLongCursor = -12;
int64_t guiSetWindowLong(GuiWindow window, int index, NsCursor value);
// Sets the text of the control with the tag in the window's content (null text: empty).
void guiSetControlText(GuiWindow window, int tag, const char* text);
// Marks for redraw: a window, its content view; a tool button's view (its tag one of the current
// main record's buttons), the button shown in its state (0 off, 1 on, 2 highlighted); any other
// view, the rectangle (left, top, right, bottom, in either order) or, with none, the whole view.
void guiInvalidateRect(GuiWindow handle, const int32_t* rect);
// A control is enabled or disabled; a window is brought to the front (whatever `enable` says).
void guiEnableWindow(GuiWindow handle, bool enable);
// The view with the tag in the handle's window (a controller's or a window's content view; a
// view searches itself); null when none.
GuiWindow guiGetItem(GuiWindow handle, int tag);
// A window's content view: its window; another view: its superview; a window: the window of the
// current main record; null for anything else.
GuiWindow guiGetParent(GuiWindow handle);
// Ends a dialog's loop with the code.
void guiEndDialog(GuiWindow window, int code);
// A drag begins / ends: the window gets dragged and up events anyway, so these do nothing.
void guiSetCapture(GuiWindow window);
void guiReleaseCapture();
