#include "lib/QvNeuron/ns/src/gui/nsmessages.h"

#include <Qt>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

NsGuiBridge& bridgeSlot()
{
    static NsGuiBridge bridge;
    return bridge;
}

// Truncation toward zero of a coordinate that may be huge or not a number: such a value has
// no meaningful 16 bits, so it packs as 0 instead of overflowing the conversion.
int64_t truncated(double v)
{
    if (!std::isfinite(v) || std::fabs(v) >= 9.0e18)
        return 0;
    return int64_t(std::trunc(v));
}

struct NamedCursor {
    const char* name;
    NsCursorShape shape;
};

const NamedCursor kNamedCursors[] = {
    {"DRAG_TOOL_CURSOR", {NsCursorKind::OpenHand, nullptr, 0, 0}},
    {"ZOOM_IN_TOOL_CURSOR", {NsCursorKind::Picture, "cur00002.png", 7, 7}},
    {"ZOOM_OUT_TOOL_CURSOR", {NsCursorKind::Picture, "zoom_in_.png", 7, 7}},
    {"CUR_FORWARD", {NsCursorKind::Picture, "cursor1.png", 7, 7}},
    {"CUR_SIDE", {NsCursorKind::Picture, "cur_forw.png", 7, 7}},
    {"CUR_TOP", {NsCursorKind::Picture, "cur00004.png", 7, 7}},
    {"SEED_TOOL_CURSOR", {NsCursorKind::Picture, "cur00003.png", 11, 11}},
    {"RAY_TOOL_CURSOR", {NsCursorKind::Picture, "cur00005.png", 7, 7}},
    {"SPINE_TOOL_CURSOR", {NsCursorKind::Picture, "spine_to.png", 7, 7}},
    {"NEURITE_TOOL_CURSOR", {NsCursorKind::Picture, "cur00007.png", 7, 7}},
    {"ROI_TOOL_CURSOR", {NsCursorKind::Picture, "cursor2.png", 7, 7}},
    {"MAGNET_TOOL_CURSOR_OLD", {NsCursorKind::Picture, "cur00006.png", 7, 7}},
    {"MAGNET_TOOL_CURSOR", {NsCursorKind::Picture, "magnet_t.png", 7, 7}},
};

} // namespace

const std::vector<NsVirtualKey>& nsVirtualKeyTable()
{
    static const std::vector<NsVirtualKey> table = {
        {36, Qt::Key_Return, nsVk::Return},   {48, Qt::Key_Tab, nsVk::Tab},
        {51, Qt::Key_Backspace, nsVk::Delete}, {53, Qt::Key_Escape, nsVk::Escape},
        {56, Qt::Key_Shift, nsVk::Shift},     {57, Qt::Key_CapsLock, nsVk::CapsLock},
        {58, Qt::Key_Alt, nsVk::Option},      {59, Qt::Key_Meta, nsVk::Control},
        {123, Qt::Key_Left, nsVk::Left},      {124, Qt::Key_Right, nsVk::Right},
        {125, Qt::Key_Down, nsVk::Down},      {126, Qt::Key_Up, nsVk::Up},
    };
    return table;
}

int nsVirtualKeyForQtKey(int qtKey)
{
    for (const NsVirtualKey& k : nsVirtualKeyTable())
        if (k.qtKey == qtKey)
            return k.virtualKey;
    return 0;
}

uint64_t nsPackPosition(double x, double y)
{
    return (uint64_t(uint16_t(truncated(y))) << 16) | uint64_t(uint16_t(truncated(x)));
}

int nsPositionX(uint64_t lParam) { return int(int16_t(uint16_t(lParam & 0xFFFF))); }

int nsPositionY(uint64_t lParam) { return int(int16_t(uint16_t((lParam >> 16) & 0xFFFF))); }

uint64_t nsPackSize(double width, double height) { return nsPackPosition(width, height); }

uint64_t nsWheelWParam(double deltaY, uint64_t keyState)
{
    // A 32-bit delta shifted as a signed word: scrolling up sets the high bits.
    const int64_t d = std::clamp<int64_t>(truncated(deltaY), -32768, 32767);
    return uint64_t(-d * 65536) | keyState;
}

std::vector<NsMessageBoxButton> nsMessageBoxButtons(uint32_t type)
{
    switch (type & 15u) {
    case nsMb::OkCancel: return {{"Ok", nsMb::IdOk}, {"Cancel", nsMb::IdCancel}};
    case nsMb::YesNoCancel: return {{"Yes", nsMb::IdYes}, {"No", nsMb::IdNo}, {"Cancel", nsMb::IdCancel}};
    case nsMb::YesNo: return {{"Yes", nsMb::IdYes}, {"No", nsMb::IdNo}};
    default: return {{"Ok", nsMb::IdOk}};
    }
}

NsMessageBoxStyle nsMessageBoxStyle(uint32_t type)
{
    switch (type & 0xF0u) {
    case nsMb::IconCritical: return NsMessageBoxStyle::Critical;
    case nsMb::IconWarning: return NsMessageBoxStyle::Warning;
    default: return NsMessageBoxStyle::Informational;
    }
}

NsCursorShape nsCursorShapeForId(int64_t id)
{
    switch (id) {
    case 32512:
    case 32640:
    case 32641: return {NsCursorKind::Arrow};
    case 32513: return {NsCursorKind::IBeam};
    case 32514: return {NsCursorKind::Busy};
    case 32515: return {NsCursorKind::Precision};
    case 32516: return {NsCursorKind::ResizeNorth};
    case 32642: return {NsCursorKind::ResizeNorthWestSouthEast};
    case 32643: return {NsCursorKind::ResizeNorthEastSouthWest};
    case 32644: return {NsCursorKind::ResizeEastWest};
    case 32645: return {NsCursorKind::ResizeNorthSouth};
    case 32646: return {NsCursorKind::Move};
    case 32648: return {NsCursorKind::NotAllowed};
    default: return {};
    }
}

NsCursorShape nsCursorShapeForName(std::string_view name)
{
    for (const NamedCursor& c : kNamedCursors)
        if (name == c.name)
            return c.shape;
    return {};
}

void nsSetGuiBridge(NsGuiBridge bridge) { bridgeSlot() = std::move(bridge); }

const NsGuiBridge& nsGuiBridge() { return bridgeSlot(); }

int64_t guiSendMessage(GuiWindow target, int32_t message, uint64_t wParam, uint64_t lParam)
{
    const NsGuiBridge& b = bridgeSlot();
    if (!target || !b.sendMessage)
        return 0;
    return b.sendMessage(target, message, wParam, lParam);
}

int guiMessageBox(GuiWindow window, const char* text, const char* caption, uint32_t type)
{
    const NsGuiBridge& b = bridgeSlot();
    if (b.messageBox)
        return b.messageBox(window, text ? text : "", caption ? caption : "", type);
    return nsMessageBoxButtons(type).back().code;
}

NsCursor guiLoadCursor(const void*, int64_t id)
{
    const NsGuiBridge& b = bridgeSlot();
    const NsCursorShape shape = nsCursorShapeForId(id);
    if (shape.kind == NsCursorKind::None || !b.makeCursor)
        return nullptr;
    return b.makeCursor(shape);
}

NsCursor guiLoadCursor(const void*, const char* name)
{
    const NsGuiBridge& b = bridgeSlot();
    const NsCursorShape shape = nsCursorShapeForName(name ? std::string_view(name) : std::string_view());
    if (shape.kind == NsCursorKind::None || !b.makeCursor)
        return nullptr;
    return b.makeCursor(shape);
}

int64_t guiSetWindowLong(GuiWindow window, int index, NsCursor value)
{
    const NsGuiBridge& b = bridgeSlot();
    if (index == kNsWindowLongCursor && b.setCursor)
        b.setCursor(window, value);
    return 0;
}

void guiSetControlText(GuiWindow window, int tag, const char* text)
{
    const NsGuiBridge& b = bridgeSlot();
    if (window && b.setControlText)
        b.setControlText(window, tag, text ? text : "");
}

void guiEndDialog(GuiWindow window, int code)
{
    const NsGuiBridge& b = bridgeSlot();
    if (window && b.endDialog)
        b.endDialog(window, code);
}

void guiInvalidateRect(GuiWindow handle, const int32_t* rect)
{
    const NsGuiBridge& b = bridgeSlot();
    if (handle && b.invalidateRect)
        b.invalidateRect(handle, rect);
}

void guiEnableWindow(GuiWindow handle, bool enable)
{
    const NsGuiBridge& b = bridgeSlot();
    if (handle && b.enableWindow)
        b.enableWindow(handle, enable);
}

GuiWindow guiGetItem(GuiWindow handle, int tag)
{
    const NsGuiBridge& b = bridgeSlot();
    return handle && b.getItem ? b.getItem(handle, tag) : nullptr;
}

GuiWindow guiGetParent(GuiWindow handle)
{
    const NsGuiBridge& b = bridgeSlot();
    return handle && b.getParent ? b.getParent(handle) : nullptr;
}

void guiSetCapture(GuiWindow) {}

void guiReleaseCapture() {}
