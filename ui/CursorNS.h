#pragma once
// The program's own mouse cursors and the numeric cursor ids that windows and tools store.
//
// Each program cursor is a 16 x 16 point picture drawn for this program (CursorNS.cpp draws
// them at run time; a picture "<name>.png" in the resources ":/cursors/" takes precedence) with
// the hot spot of the table, measured from the picture's top-left corner. A cursor is made on
// first use and kept for the rest of the run, so the same id always gives the same object.
// Four ids give the platform's cursors (arrow, open and closed hand, crosshair).
// Main thread only.

#include <QCursor>

#include <cstdint>

struct CursorInfoNS {
    int64_t id;
    const char* name; // the picture's name (without ".png"); null for a platform cursor
    int hotX;
    int hotY;
};

// Every id that gives a cursor, in ascending order (46 entries: 42 pictures, 4 platform cursors).
const CursorInfoNS* cursorTable(int* count);
// The table entry of an id, or null.
const CursorInfoNS* cursorInfoForID(int64_t id);

// The cursor of an id; null for every id the table does not list (setting it then changes
// nothing).
QCursor* cursorForID(int64_t id);

// Sets the cursor (nothing for null): it stays until another cursor is set; setting the arrow
// gives the windows their own cursors back.
void cursorSet(const QCursor* cursor);
// Pushes a cursor over the current one / takes the last pushed one away.
void cursorPush(const QCursor* cursor);
void cursorPop();
// The system's busy cursor pushed while a long command runs (on), taken away after (off).
void waitCursorNS(bool on);

// A cursor pushed for as long as the scope lasts: taken away at its end however it ends (a
// return on an error among them), so the cursor shown before comes back.
class CursorPushedScope {
public:
    explicit CursorPushedScope(const QCursor* cursor) { cursorPush(cursor); }
    ~CursorPushedScope() { cursorPop(); }
    CursorPushedScope(const CursorPushedScope&) = delete;
    CursorPushedScope& operator=(const CursorPushedScope&) = delete;
};

// One function per cursor, named after it.
QCursor* arrowCursor();
QCursor* openHandCursor();
QCursor* closedHandCursor();
QCursor* crosshairCursor();

QCursor* CursorWaitEyelashes();
QCursor* CursorWaitRolling();
QCursor* CursorBatsu();
QCursor* CursorUpDownDot();
QCursor* CursorWaitEyelashesOpen();
QCursor* CursorCmdPeriod();
QCursor* CursorCmdPeriod2();
QCursor* CursorMenu();
QCursor* CursorUpDownLeftRight();
QCursor* CursorRotate();
QCursor* CursorDot();
QCursor* CursorBioImageMoveRoi();
QCursor* CursorStopFocus();
QCursor* CursorHorizontalArrows();
QCursor* CursorPencil();
QCursor* CursorPaintbrush();
QCursor* CursorSoftEraser();
QCursor* CursorScale();
QCursor* CursorKnobUpDown();
QCursor* CursorKnobUpDown2();
QCursor* CursorFocusing();
QCursor* CursorPolygon();
QCursor* CursorRectCross();
QCursor* CursorUpDown();
QCursor* CursorMove();
QCursor* CursorUpDown2();
QCursor* CursorToLeft();
QCursor* CursorToRight();
QCursor* CursorUpDownLeft();
QCursor* CursorUpDownRight();
QCursor* CursorResizeeast();
QCursor* CursorResizeeastwest();
QCursor* CursorResizenorth();
QCursor* CursorResizenortheast();
QCursor* CursorResizenortheastsouthwest();
QCursor* CursorResizenorthsouth();
QCursor* CursorResizenorthwest();
QCursor* CursorResizenorthwestsoutheast();
QCursor* CursorResizesouth();
QCursor* CursorResizesoutheast();
QCursor* CursorResizesouthwest();
QCursor* CursorResizewest();

// The picture of a program cursor at a device-pixel ratio (16 x 16 points); a null pixmap for
// an unknown name. Used to write the pictures out and by the cursors themselves.
class QPixmap;
QPixmap cursorPicture(const char* name, qreal devicePixelRatio = 1.0);
