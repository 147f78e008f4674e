#pragma once
// Operations on the event marks of a record: comment marks (tokens "mark<number><unit>" in the
// record's comment text), the arrow shape every mark is drawn with, hit testing, the hover text,
// the shape and colour editing done with the mouse, and the exports as text and as Igor Pro
// drawing commands. Drawing itself needs a painter and lives in view/EventMarksView.h.
//
// Shape and colours are program-wide preferences ("ElOp_EventMarks_w", "_h", "_ah", "_aw",
// "_yb" and "_colors"); geometry is in the caller's view coordinates, the plot rectangle and the
// plotted time range given with each call. View y grows downward: the arrow stands on a base a
// little above the plot's lower edge and points up, so its tip has the smaller y.

#include "ephys/data/ElOp.h"
#include "core/geometry.h"
#include "core/qvStatus.h"
#include "core/rgbColor.h"

#include <QString>

#include <array>
#include <functional>
#include <utility>
#include <vector>

// The time span of a recording that a window answers when the A/D windows collect the spans of
// shown data (command 31009, whose first value points to a std::vector<ExpTimeInquiry>): its
// start in absolute seconds and its length.
struct ExpTimeInquiry {
  QString name;
  double expTimeSec = 0;
  double durationSec = 0;
  std::pair<double, double> rangeSec() const { return {expTimeSec, expTimeSec + durationSec}; }
};

// Time units of mark tokens and exports, index -4 (ps) .. 3 (days); another index means seconds
// without a unit word.
struct EventMarkTimeUnit {
  const char* abbreviation;  // "msec"
  const char* symbol;        // "ms"
  const char* name;          // "milliseconds"
  double factor;             // seconds -> unit
};
// The unit of index u, or null outside -4..3.
const EventMarkTimeUnit* eventMarkTimeUnit(int u);
// seconds x factor(u); seconds unchanged outside -4..3.
double eventMarkTimeIn(int u, double seconds);

// The five shape preferences (fractions of the plot and of the arrow).
struct EventMarkShapePrefs {
  double w = 0.01, h = 0.2, ah = 0.2, aw = 1.0, yb = 0.05;
};
EventMarkShapePrefs loadEventMarkShapePrefs();
void storeEventMarkShapePrefs(const EventMarkShapePrefs& prefs);

// The arrow for one plot rectangle and time range.
struct EventMarkShape {
  rectT<double> rect;
  double t0 = 0, t1 = 0;
  double w = 2, h = 10, ah = 2, aw = 1;  // shaft width, arrow height, head height, head overhang
  double yb = 0;                          // y of the arrow's base (view y, growing downward)
  // y of the tip, h above the base, and of the head's base, ah below the tip.
  double top() const { return yb - h; }
  double headBase() const { return top() + ah; }
  // x of a time: the left edge when the range is empty.
  double xOf(double t) const;
  // The seven outline points relative to x(t) (handles 0-6).
  std::array<vec2<double>, 7> outline() const;
  // Whether `p` (relative to x(t)) is on handle k (a 7 x 7 circle); -1 when on none.
  int handleAt(const vec2<double>& p) const;
  // Whether `p` (relative to x(t)) is inside the closed outline.
  bool contains(const vec2<double>& p) const;
  // The preferences that give this shape back for its rectangle.
  EventMarkShapePrefs prefs() const;
};
EventMarkShape eventMarkShape(const rectT<double>& rect, double t0, double t1, const EventMarkShapePrefs& prefs);
inline EventMarkShape eventMarkShape(const rectT<double>& rect, double t0, double t1) {
  return eventMarkShape(rect, t0, t1, loadEventMarkShapePrefs());
}

// ---- comment marks ----
// Appends a token for `seconds` in unit u to the record's comment. 256 (nothing changes) when
// the comment would pass 127 characters.
statusT appendMarkToComment(ElOp::EventMarks* marks, int u, double seconds);
// The times in seconds of the comment's tokens, in text order.
std::vector<double> commentMarkTimes(const ElOp::EventMarks* marks);
// Cuts every complete token (and one following space) out of the comment. 0.
statusT removeCommentMarks(ElOp::EventMarks* marks);

// ---- hit test and hover text ----
// Comment marks first, then list marks; true for the first mark whose outline or handle holds
// `point`. index -1 and false when none.
bool hitTestMarks(const ElOp::EventMarks* marks, const vec2<double>& point, const EventMarkShape& shape,
                  bool* inComment, int* index, int* handle);
bool markToolTip(const ElOp::EventMarks* marks, const vec2<double>& point, const EventMarkShape& shape,
                 vec2<double>* anchor, QString* text);

// The hover test of a view that tracks the mouse: the mark under `point` becomes the record's
// hovered mark (drawn brightened, with its handles) and its text is answered as by markToolTip;
// with no mark there none is hovered and the answer is false.
bool hoverMarks(ElOp::EventMarks* marks, const vec2<double>& point, const EventMarkShape& shape,
                vec2<double>* anchor, QString* text);
// No mark hovered any more; true when one was.
bool clearMarkHover(ElOp::EventMarks* marks);

// ---- mouse editing: one interaction at a time, program-wide ----
struct EventMarkInteraction {
  ElOp::EventMarks* marks = nullptr;
  bool inComment = false;
  int index = -1;
  int handle = -1;
  vec2<double> pressPoint;
  EventMarkShape pressShape;
  bool dragging = false;
};
EventMarkInteraction& eventMarkInteraction();
// Press on a mark: remembers the mark, the press point and the shape. False when no mark is hit.
bool beginMarkDrag(ElOp::EventMarks* marks, const vec2<double>& point, const EventMarkShape& shape);
// Changes the remembered shape by the move from the press point and stores the preferences;
// answers the new shape. Moving up lengthens the arrow by its tip and raises it by its body.
EventMarkShape dragMark(const vec2<double>& point);
void endMarkDrag();
// The context menu's colour item.
constexpr int kMarkColorMenuTag = 9999;
constexpr const char* kMarkColorMenuTitle = "color...";
// The colour index the context item edits: the kind of the last hit list mark, 0 for a comment
// mark; -1 when no mark was hit.
int markColorIndexForMenu();
// Runs the colour item: `pick` gets the current colour and answers false on Cancel.
bool markMenuCommand(int tag, const std::function<bool(RGBColor*)>& pick);

// ---- colours ----
RGBColor eventMarkDefaultColor(int i);  // i < 21
constexpr int kEventMarkDefaultColorCount = 21;
// The stored colour list, extended with dark gray (and stored) to at least index + 1 entries.
std::vector<RGBColor> markColors(int index);
void setMarkColor(const RGBColor& color, int index);

// ---- exports ----
QString marksAsText(const ElOp::EventMarks* marks, int u);
// The Igor Pro drawing commands of the marks, comment marks first.
std::vector<QString> marksIgorCommands(const ElOp::EventMarks* marks, int u);
// Sends them to Igor Pro; the first failure stops and is returned.
statusT marksToIgor(const ElOp::EventMarks* marks, int u);
