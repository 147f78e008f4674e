// The tracer's window messages without a display: packed positions, sizes and wheel words, the
// virtual key table, message box buttons and styles, cursors by id and name, and what the
// functions answer while no window side is installed.

#include "lib/QvNeuron/ns/src/gui/nsmessages.h"

#include <Qt>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

TEST(NsMessages, PositionsPackYOverXTruncatedTo16Bits)
{
    struct Case {
        double x, y;
        uint64_t packed;
        int backX, backY;
    } const cases[] = {
        {3, 5, (5u << 16) | 3u, 3, 5},
        {3.9, 5.99, (5u << 16) | 3u, 3, 5},          // truncated, not rounded
        {-1, -2, (0xFFFEull << 16) | 0xFFFFu, -1, -2}, // sign-extended when read back
        {-0.5, 0.5, 0, 0, 0},                         // toward zero
        {65537, 3, (3u << 16) | 1u, 1, 3},            // only the low 16 bits
        {std::nan(""), std::numeric_limits<double>::infinity(), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const uint64_t p = nsPackPosition(c.x, c.y);
        EXPECT_EQ(p, c.packed);
        EXPECT_EQ(nsPositionX(p), c.backX);
        EXPECT_EQ(nsPositionY(p), c.backY);
    }
    EXPECT_EQ(nsPackSize(640.7, 480.2), (480u << 16) | 640u);
}

TEST(NsMessages, WheelUpByThreeWithShiftAndLeftButton)
{
    const uint64_t w = nsWheelWParam(3.0, nsKeyState::Shift | nsKeyState::LeftButton);
    EXPECT_EQ(w, uint64_t(int64_t(-3) * 65536) | 4u | 1u);
    // The display reads bit 31 of the 32-bit word as "zoom out": set for upward scrolling.
    EXPECT_NE(uint32_t(w) & 0x80000000u, 0u);
    EXPECT_EQ(uint32_t(nsWheelWParam(-2.7, nsKeyState::Control)) & 0x80000000u, 0u);
    EXPECT_EQ(nsWheelWParam(-2.7, nsKeyState::Control), (2u << 16) | 8u);
}

TEST(NsMessages, VirtualKeysOfTheTwelveKeysAndNoneForOthers)
{
    struct Case {
        int qtKey, vk;
    } const cases[] = {
        {Qt::Key_Return, 13}, {Qt::Key_Tab, 9},      {Qt::Key_Backspace, 46}, {Qt::Key_Escape, 27},
        {Qt::Key_Shift, 16},  {Qt::Key_CapsLock, 20}, {Qt::Key_Alt, 18},      {Qt::Key_Meta, 17},
        {Qt::Key_Left, 37},   {Qt::Key_Right, 39},   {Qt::Key_Down, 40},      {Qt::Key_Up, 38},
        {Qt::Key_A, 0},       {Qt::Key_Enter, 0},    {Qt::Key_Delete, 0},     {Qt::Key_Control, 0},
        {Qt::Key_Help, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nsVirtualKeyForQtKey(c.qtKey), c.vk) << c.qtKey;
    ASSERT_EQ(nsVirtualKeyTable().size(), 12u);
    EXPECT_EQ(nsVirtualKeyTable().front().macKeyCode, 36);
    EXPECT_EQ(nsVirtualKeyTable().back().macKeyCode, 126);
}

TEST(NsMessages, MessageBoxButtonsAndStylesByType)
{
    auto codes = [](uint32_t type) {
        std::string s;
        for (const NsMessageBoxButton& b : nsMessageBoxButtons(type))
            s += std::string(b.title) + "=" + std::to_string(b.code) + " ";
        return s;
    };
    EXPECT_EQ(codes(0), "Ok=1 ");
    EXPECT_EQ(codes(1), "Ok=1 Cancel=2 ");
    EXPECT_EQ(codes(2), "Ok=1 ");
    EXPECT_EQ(codes(3), "Yes=6 No=7 Cancel=2 ");
    EXPECT_EQ(codes(0x34), "Yes=6 No=7 ");
    EXPECT_EQ(codes(0x15), "Ok=1 ");
    EXPECT_EQ(nsMessageBoxStyle(0x34), NsMessageBoxStyle::Warning);
    EXPECT_EQ(nsMessageBoxStyle(0x10), NsMessageBoxStyle::Critical);
    EXPECT_EQ(nsMessageBoxStyle(0x40), NsMessageBoxStyle::Informational);
    EXPECT_EQ(nsMessageBoxStyle(0x20), NsMessageBoxStyle::Informational);
    EXPECT_EQ(nsMessageBoxStyle(0x104), NsMessageBoxStyle::Informational);
}

TEST(NsMessages, CursorsByIdAndName)
{
    struct IdCase {
        int64_t id;
        NsCursorKind kind;
    } const ids[] = {
        {32512, NsCursorKind::Arrow},       {32640, NsCursorKind::Arrow},
        {32641, NsCursorKind::Arrow},       {32513, NsCursorKind::IBeam},
        {32514, NsCursorKind::Busy},        {32515, NsCursorKind::Precision},
        {32516, NsCursorKind::ResizeNorth}, {32642, NsCursorKind::ResizeNorthWestSouthEast},
        {32643, NsCursorKind::ResizeNorthEastSouthWest}, {32644, NsCursorKind::ResizeEastWest},
        {32645, NsCursorKind::ResizeNorthSouth}, {32646, NsCursorKind::Move},
        {32647, NsCursorKind::None},        {32648, NsCursorKind::NotAllowed},
        {0, NsCursorKind::None},            {1, NsCursorKind::None},
    };
    for (const IdCase& c : ids)
        EXPECT_EQ(nsCursorShapeForId(c.id).kind, c.kind) << c.id;

    EXPECT_EQ(nsCursorShapeForName("DRAG_TOOL_CURSOR").kind, NsCursorKind::OpenHand);
    const NsCursorShape seed = nsCursorShapeForName("SEED_TOOL_CURSOR");
    EXPECT_EQ(seed.kind, NsCursorKind::Picture);
    EXPECT_STREQ(seed.picture, "cur00003.png");
    EXPECT_EQ(seed.hotX, 11);
    EXPECT_EQ(seed.hotY, 11);
    const NsCursorShape out = nsCursorShapeForName("ZOOM_OUT_TOOL_CURSOR");
    EXPECT_STREQ(out.picture, "zoom_in_.png");
    EXPECT_EQ(out.hotX, 7);
    EXPECT_EQ(nsCursorShapeForName("MAGNET_TOOL_CURSOR").picture, std::string("magnet_t.png"));
    EXPECT_EQ(nsCursorShapeForName("magnet_tool_cursor").kind, NsCursorKind::None);
    EXPECT_EQ(nsCursorShapeForName("").kind, NsCursorKind::None);
}

// Without a window side nothing is asked: questions answer their last button, so a "Delete?"
// never passes as agreed, and no cursor or message reaches anything.
TEST(NsMessages, WithoutAWindowSideNothingIsAskedOrSent)
{
    ASSERT_FALSE(nsGuiBridge().sendMessage);
    EXPECT_EQ(guiMessageBox(nullptr, "Delete?", "QvNeuron", nsMb::YesNo | nsMb::IconWarning), nsMb::IdNo);
    EXPECT_EQ(guiMessageBox(nullptr, "Go on?", nullptr, nsMb::YesNoCancel), nsMb::IdCancel);
    EXPECT_EQ(guiMessageBox(nullptr, nullptr, nullptr, nsMb::Ok), nsMb::IdOk);
    EXPECT_EQ(guiLoadCursor(nullptr, int64_t(32512)), nullptr);
    EXPECT_EQ(guiLoadCursor(nullptr, "SEED_TOOL_CURSOR"), nullptr);
    EXPECT_EQ(guiSendMessage(nullptr, nsMsg::Repaint, 0, 0), 0);
    EXPECT_EQ(guiSetWindowLong(nullptr, kNsWindowLongCursor, nullptr), 0);
}

TEST(NsMessages, BridgeCallsReachTheInstalledSideWithTheirArguments)
{
    std::string log;
    NsGuiBridge b;
    b.sendMessage = [&](GuiWindow, int32_t m, uint64_t w, uint64_t l) -> int64_t {
        log += "send " + std::to_string(m) + " " + std::to_string(w) + " " + std::to_string(l) + ";";
        return 42;
    };
    b.messageBox = [&](GuiWindow, const char* text, const char* caption, uint32_t type) {
        log += std::string("box ") + text + "|" + caption + "|" + std::to_string(type) + ";";
        return nsMb::IdYes;
    };
    static int cursorObject;
    b.makeCursor = [&](const NsCursorShape& shape) -> NsCursor {
        log += std::string("cursor ") + (shape.picture ? shape.picture : "system") + ";";
        return &cursorObject;
    };
    b.setCursor = [&](GuiWindow, NsCursor c) { log += c == &cursorObject ? "set;" : "set other;"; };
    nsSetGuiBridge(b);
    GuiWindow someWindow = reinterpret_cast<GuiWindow>(uintptr_t(0x10));
    EXPECT_EQ(guiSendMessage(someWindow, 1026, 1, 2), 42);
    EXPECT_EQ(guiMessageBox(someWindow, "Replace?", nullptr, 4), nsMb::IdYes);
    EXPECT_EQ(guiLoadCursor(nullptr, 32647), nullptr);           // a name id: no cursor, not asked
    EXPECT_EQ(guiLoadCursor(nullptr, "ROI_TOOL_CURSOR"), &cursorObject);
    EXPECT_EQ(guiSetWindowLong(someWindow, -12, &cursorObject), 0);
    EXPECT_EQ(guiSetWindowLong(someWindow, -16, &cursorObject), 0); // other indices: ignored
    nsSetGuiBridge({});
    EXPECT_EQ(log, "send 1026 1 2;box Replace?||4;cursor cursor2.png;set;");
}
