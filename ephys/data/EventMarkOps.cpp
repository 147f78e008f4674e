#include "ephys/data/EventMarkOps.h"

#include "scripting/igorBridge.h"
#include "core/pref.h"
#include "core/sprintfNS.h"

#include <QVariantList>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace {

const EventMarkTimeUnit kUnits[8] = {
    {"psec", "ps", "picoseconds", 1e12}, {"nsec", "ns", "nanoseconds", 1e9}, {"usec", "us", "microseconds", 1e6},
    {"msec", "ms", "milliseconds", 1e3}, {"sec", "s", "seconds", 1.0},        {"min", "min", "minutes", 1.0 / 60},
    {"hour", "h", "hours", 1.0 / 3600},  {"day", "d", "days", 1.0 / 86400},
};

constexpr double kHandleRadius = 3.5;  // handles are 7 x 7 circles

// A decimal number at `p` (digits with at most one point, at least one digit): its length, 0
// when there is none.
size_t numberLength(const char* p, const char* end) {
  size_t n = 0;
  bool digits = false, point = false;
  while (p + n < end) {
    const char c = p[n];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    ++n;
  }
  if (!digits) return 0;
  if (p[n - 1] == '.') --n;  // a trailing point belongs to the text, not to the number
  return n;
}

double parseNumber(const char* p, size_t n) {
  double whole = 0, scale = 1;
  bool fraction = false;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == '.') {
      fraction = true;
      continue;
    }
    const int d = p[i] - '0';
    if (fraction) {
      scale /= 10;
      whole += d * scale;
    } else {
      whole = whole * 10 + d;
    }
  }
  return whole;
}

// The comment as the 128-byte field holds it: up to its NUL.
const char* commentOf(const ElOp::EventMarks* marks, size_t* length) {
  if (!marks || !marks->eo) {
    *length = 0;
    return "";
  }
  const char* text = marks->eo->commentField();
  *length = strnlen(text, ElOp::kCommentSize);
  return text;
}

RGBColor rgb(double r, double g, double b) {
  auto c = [](double v) { return uint16_t(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); };
  return RGBColor{c(r), c(g), c(b)};
}

QVariant colorVariant(const RGBColor& c) { return QVariantList{int(c.red), int(c.green), int(c.blue)}; }

bool colorFromVariant(const QVariant& v, RGBColor* out) {
  const QVariantList l = v.toList();
  if (l.size() < 3) return false;
  auto comp = [](const QVariant& x) { return uint16_t(std::clamp(x.toLongLong(), 0LL, 65535LL)); };
  *out = RGBColor{comp(l[0]), comp(l[1]), comp(l[2])};
  return true;
}

bool pointInPolygon(const std::array<vec2<double>, 7>& poly, const vec2<double>& p) {
  bool inside = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const auto& a = poly[i];
    const auto& b = poly[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

}  // namespace

const EventMarkTimeUnit* eventMarkTimeUnit(int u) { return u >= -4 && u <= 3 ? &kUnits[u + 4] : nullptr; }

double eventMarkTimeIn(int u, double seconds) {
  const EventMarkTimeUnit* unit = eventMarkTimeUnit(u);
  return unit ? seconds * unit->factor : seconds;
}

// ---- shape -----------------------------------------------------------------------------------

EventMarkShapePrefs loadEventMarkShapePrefs() {
  EventMarkShapePrefs p;
  p.w = Pref("ElOp_EventMarks_w").valueWithDefault(0.01).toDouble();
  p.h = Pref("ElOp_EventMarks_h").valueWithDefault(0.2).toDouble();
  p.ah = Pref("ElOp_EventMarks_ah").valueWithDefault(0.2).toDouble();
  p.aw = Pref("ElOp_EventMarks_aw").valueWithDefault(1.0).toDouble();
  p.yb = Pref("ElOp_EventMarks_yb").valueWithDefault(0.05).toDouble();
  return p;
}

void storeEventMarkShapePrefs(const EventMarkShapePrefs& p) {
  Pref("ElOp_EventMarks_w").setValue(p.w);
  Pref("ElOp_EventMarks_h").setValue(p.h);
  Pref("ElOp_EventMarks_ah").setValue(p.ah);
  Pref("ElOp_EventMarks_aw").setValue(p.aw);
  Pref("ElOp_EventMarks_yb").setValue(p.yb);
}

EventMarkShape eventMarkShape(const rectT<double>& rect, double t0, double t1, const EventMarkShapePrefs& p) {
  EventMarkShape s;
  s.rect = rect;
  s.t0 = t0;
  s.t1 = t1;
  const double W = std::fabs(rect.s.x), H = std::fabs(rect.s.y);
  s.w = std::max(p.w * W, 2.0);
  s.h = std::max(p.h * H, 10.0);
  s.ah = std::max(p.ah * s.h, 2.0);
  s.aw = std::max(p.aw * s.w, 1.0);
  // The base is yb_pref x |H| above the lower edge, the larger y of the rectangle.
  s.yb = rect.o.y + std::max(rect.s.y, 0.0) - p.yb * H;
  return s;
}

double EventMarkShape::xOf(double t) const {
  const double left = rect.o.x + std::min(rect.s.x, 0.0);
  if (t1 == t0) return left;
  return left + (t - t0) * std::fabs(rect.s.x) / (t1 - t0);
}

std::array<vec2<double>, 7> EventMarkShape::outline() const {
  const double hb = headBase();
  return {vec2<double>(-w / 2, yb),      vec2<double>(w / 2, yb),  vec2<double>(w / 2, hb),
          vec2<double>(w / 2 + aw, hb),  vec2<double>(0, top()),   vec2<double>(-w / 2 - aw, hb),
          vec2<double>(-w / 2, hb)};
}

int EventMarkShape::handleAt(const vec2<double>& p) const {
  const auto pts = outline();
  for (int k = 0; k < 7; ++k) {
    const double dx = p.x - pts[size_t(k)].x, dy = p.y - pts[size_t(k)].y;
    if (dx * dx + dy * dy <= kHandleRadius * kHandleRadius) return k;
  }
  return -1;
}

bool EventMarkShape::contains(const vec2<double>& p) const { return pointInPolygon(outline(), p); }

EventMarkShapePrefs EventMarkShape::prefs() const {
  const double W = std::fabs(rect.s.x), H = std::fabs(rect.s.y);
  EventMarkShapePrefs p;
  // A degenerate rectangle or arrow keeps the stored fraction rather than dividing by zero.
  const EventMarkShapePrefs old = loadEventMarkShapePrefs();
  p.w = W > 0 ? w / W : old.w;
  p.h = H > 0 ? h / H : old.h;
  p.ah = h != 0 ? ah / h : old.ah;
  p.aw = w != 0 ? aw / w : old.aw;
  p.yb = H > 0 ? (rect.o.y + std::max(rect.s.y, 0.0) - yb) / H : old.yb;
  return p;
}

// ---- comment marks ---------------------------------------------------------------------------

statusT appendMarkToComment(ElOp::EventMarks* marks, int u, double seconds) {
  if (!marks || !marks->eo) return kErrGeneral;
  const EventMarkTimeUnit* unit = eventMarkTimeUnit(u);
  const double value = eventMarkTimeIn(u, seconds);
  const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : value >= 1 ? 2 : value >= 0.1 ? 3 : 4;
  size_t length = 0;
  commentOf(marks, &length);
  const QByteArray token =
      sprintfNS("%smark%.*f%s", length ? " " : "", decimals, value, unit ? unit->abbreviation : "").toUtf8();
  if (length + size_t(token.size()) > 127) return kErrGeneral;
  char* comment = marks->eo->commentField();
  std::memcpy(comment + length, token.constData(), size_t(token.size()));
  comment[length + size_t(token.size())] = 0;
  return 0;
}

std::vector<double> commentMarkTimes(const ElOp::EventMarks* marks) {
  std::vector<double> out;
  size_t length = 0;
  const char* c = commentOf(marks, &length);
  const char* end = c + length;
  for (const char* p = c; p + 4 <= end; ++p) {
    if (std::memcmp(p, "mark", 4) != 0) continue;
    const char* q = p + 4;
    const size_t n = numberLength(q, end);
    if (n == 0) continue;
    double t = parseNumber(q, n);
    const char u = q + n < end ? q[n] : 0;
    const char next = q + n + 1 < end ? q[n + 1] : 0;
    if (u == 'd') {
      t *= 86400;
    } else if (u == 'h') {
      t *= 3600;
    } else if (u == 'm' && (next == 'i' || next == 'n')) {
      t *= 60;
    } else if (u == 'm' && next == 's') {
      t /= 1000;
    } else if (u == 'u') {
      t /= 1e6;
    }
    out.push_back(t);
    p = q + n - 1;
  }
  return out;
}

statusT removeCommentMarks(ElOp::EventMarks* marks) {
  if (!marks || !marks->eo) return 0;
  static const char* const kWords[] = {"day", "d", "hour", "hr", "h", "min", "mn", "m", "msec",
                                       "ms",  "sec", "s", "usec", "us", "u"};
  char* comment = marks->eo->commentField();
  std::string text(comment, strnlen(comment, ElOp::kCommentSize));
  size_t at = 0;
  while ((at = text.find("mark", at)) != std::string::npos) {
    const char* q = text.c_str() + at + 4;
    const char* end = text.c_str() + text.size();
    const size_t n = numberLength(q, end);
    size_t unit = 0;
    if (n > 0) {
      for (const char* w : kWords) {
        const size_t len = std::strlen(w);
        if (size_t(end - (q + n)) >= len && std::memcmp(q + n, w, len) == 0 && len > unit) {
          const char after = q + n + len < end ? q[n + len] : 0;
          if (!std::isalpha(static_cast<unsigned char>(after))) unit = len;
        }
      }
    }
    if (unit == 0) {
      at += 4;
      continue;
    }
    size_t cut = 4 + n + unit;
    if (at + cut < text.size() && text[at + cut] == ' ') ++cut;
    text.erase(at, cut);
  }
  std::memset(comment, 0, ElOp::kCommentSize);
  std::memcpy(comment, text.data(), std::min<size_t>(text.size(), 127));
  return 0;
}

// ---- hit test and hover text ------------------------------------------------------------------

bool hitTestMarks(const ElOp::EventMarks* marks, const vec2<double>& point, const EventMarkShape& shape,
                  bool* inComment, int* index, int* handle) {
  auto test = [&](double t, bool comment, int i) {
    const vec2<double> rel(point.x - shape.xOf(t), point.y);
    const int h = shape.handleAt(rel);
    if (h < 0 && !shape.contains(rel)) return false;
    if (inComment) *inComment = comment;
    if (index) *index = i;
    if (handle) *handle = h;
    return true;
  };
  const std::vector<double> times = commentMarkTimes(marks);
  for (size_t i = 0; i < times.size(); ++i)
    if (test(times[i], true, int(i))) return true;
  for (int64_t i = 0; marks && i < marks->count(); ++i)
    if (test(marks->at(i)->time, false, int(i))) return true;
  if (index) *index = -1;
  if (handle) *handle = -1;
  return false;
}

bool markToolTip(const ElOp::EventMarks* marks, const vec2<double>& point, const EventMarkShape& shape,
                 vec2<double>* anchor, QString* text) {
  bool inComment = false;
  int index = -1, handle = -1;
  if (!hitTestMarks(marks, point, shape, &inComment, &index, &handle)) return false;
  double t = 0;
  if (inComment) {
    t = commentMarkTimes(marks)[size_t(index)];
    *text = sprintfNS("%.1fs/%d", t, index);
  } else {
    const ElOp::EventMark* m = marks->at(index);
    t = m->time;
    const QString depth = m->depth >= 0 ? sprintfNS("depth:%.0f", m->depth) : QString("");
    *text = sprintfNS("%.1fs/%d/%d %@%@", t, (unsigned long long)(m->kind + 1), index + 1, depth,
                      m->skip ? " (skip)" : "");
  }
  // 30 to the left of the tip and 10 above it.
  if (anchor) *anchor = vec2<double>(shape.xOf(t) - 30, shape.top() - 10);
  return true;
}

bool hoverMarks(ElOp::EventMarks* marks, const vec2<double>& point, const EventMarkShape& shape,
                vec2<double>* anchor, QString* text) {
  if (!marks) return false;
  bool inComment = false;
  int index = -1;
  const bool hit = hitTestMarks(marks, point, shape, &inComment, &index, nullptr);
  marks->mouseMovedInComment = hit && inComment;
  marks->mouseMovedIndex = hit ? index : -1;
  return hit && markToolTip(marks, point, shape, anchor, text);
}

bool clearMarkHover(ElOp::EventMarks* marks) {
  if (!marks || marks->mouseMovedIndex < 0) return false;
  marks->mouseMovedIndex = -1;
  marks->mouseMovedInComment = false;
  return true;
}

// ---- mouse editing ----------------------------------------------------------------------------

EventMarkInteraction& eventMarkInteraction() {
  static EventMarkInteraction state;
  return state;
}

bool beginMarkDrag(ElOp::EventMarks* marks, const vec2<double>& point, const EventMarkShape& shape) {
  EventMarkInteraction& s = eventMarkInteraction();
  s = EventMarkInteraction();
  if (!hitTestMarks(marks, point, shape, &s.inComment, &s.index, &s.handle)) return false;
  s.marks = marks;
  s.pressPoint = point;
  s.pressShape = shape;
  s.dragging = true;
  return true;
}

EventMarkShape dragMark(const vec2<double>& point) {
  EventMarkInteraction& s = eventMarkInteraction();
  EventMarkShape shape = s.pressShape;
  if (!s.dragging) return shape;
  // dy counts upward (view y grows downward), so that a tip dragged up lengthens the arrow.
  const double dx = point.x - s.pressPoint.x, dy = s.pressPoint.y - point.y;
  switch (s.handle) {
    case 0: shape.w -= 2 * dx; break;
    case 1: shape.w += 2 * dx; break;
    case 2: shape.w += 2 * dx; shape.h -= dy; break;
    case 3: shape.aw += 2 * dx; break;
    case 4: shape.h += dy; shape.ah += dy; break;
    case 5: shape.aw -= 2 * dx; break;
    case 6: shape.w -= 2 * dx; shape.h -= dy; break;
    default: shape.yb -= dy; break;  // the base follows the mouse
  }
  storeEventMarkShapePrefs(shape.prefs());
  return shape;
}

void endMarkDrag() {
  EventMarkInteraction& s = eventMarkInteraction();
  s.dragging = false;
  s.handle = -1;
}

int markColorIndexForMenu() {
  const EventMarkInteraction& s = eventMarkInteraction();
  if (!s.marks || s.index < 0) return -1;
  if (s.inComment) return 0;
  if (s.index >= s.marks->count()) return -1;
  const uint64_t kind = s.marks->at(s.index)->kind;
  return kind > uint64_t(std::numeric_limits<int>::max() - 1) ? -1 : int(kind);
}

bool markMenuCommand(int tag, const std::function<bool(RGBColor*)>& pick) {
  if (tag != kMarkColorMenuTag) return false;
  const int i = markColorIndexForMenu();
  if (i < 0 || !pick) return true;
  RGBColor c = markColors(i)[size_t(i)];
  if (pick(&c)) setMarkColor(c, i);
  return true;
}

// ---- colours ----------------------------------------------------------------------------------

RGBColor eventMarkDefaultColor(int i) {
  switch (i) {
    case 0: return rgb(0.5, 0.5, 0.5);         // gray
    case 1: return rgb(1, 0, 0);               // red
    case 2: return rgb(0, 1, 0);               // green
    case 3: return rgb(0, 0, 1);               // blue
    case 4: return rgb(1, 1, 0);               // yellow
    case 5: return rgb(1, 0, 1);               // magenta
    case 6: return rgb(1, 0.5, 0);             // orange
    case 7: return rgb(0.5, 0, 0.5);           // purple
    case 8: return rgb(0.6, 0.4, 0.2);         // brown
    case 9: return rgb(0, 1, 1);               // cyan
    case 10: return rgb(2.0 / 3, 2.0 / 3, 2.0 / 3);  // light gray
    case 11: return rgb(1.0 / 3, 1.0 / 3, 1.0 / 3);  // dark gray
    case 12: return rgb(0, 0, 0);              // black
    case 13: return RGBColor{0, 27520, 27520};
    case 14: return RGBColor{32768, 65535, 32768};
    case 15: return RGBColor{39321, 52428, 65535};
    case 16: return RGBColor{0, 4096, 32768};
    case 17: return RGBColor{40960, 0, 40960};
    case 18: return RGBColor{13056, 65535, 65535};
    case 19: return RGBColor{22272, 0, 0};
    default: return RGBColor{0, 0, 0};
  }
}

std::vector<RGBColor> markColors(int index) {
  Pref pref("ElOp_EventMarks_colors");
  std::vector<RGBColor> colors;
  const QVariant stored = pref.value();
  bool store = !stored.isValid();
  if (stored.isValid()) {
    for (const QVariant& v : stored.toList()) {
      RGBColor c;
      if (colorFromVariant(v, &c)) colors.push_back(c);
    }
  } else {
    for (int i = 0; i < kEventMarkDefaultColorCount; ++i) colors.push_back(eventMarkDefaultColor(i));
  }
  // Kinds come from parameter files: the list grows to the kind asked for, within reason.
  const size_t need = size_t(std::clamp(index, 0, 65535)) + 1;
  if (colors.size() < need) {
    colors.resize(need, eventMarkDefaultColor(11));
    store = true;
  }
  if (store) {
    QVariantList list;
    for (const RGBColor& c : colors) list.push_back(colorVariant(c));
    pref.setValue(list);
  }
  return colors;
}

void setMarkColor(const RGBColor& color, int index) {
  if (index < 0) return;
  std::vector<RGBColor> colors = markColors(index);
  colors[size_t(index)] = color;
  QVariantList list;
  for (const RGBColor& c : colors) list.push_back(colorVariant(c));
  Pref("ElOp_EventMarks_colors").setValue(list);
}

// ---- exports ------------------------------------------------------------------------------------

QString marksAsText(const ElOp::EventMarks* marks, int u) {
  QString lines;
  int number = 1;
  for (double t : commentMarkTimes(marks)) lines += sprintfNS("\t%d\t%f\n", number++, eventMarkTimeIn(u, t));
  bool sameKind = true;
  for (int64_t i = 1; marks && i < marks->count(); ++i)
    if (marks->at(i)->kind != marks->at(0)->kind) sameKind = false;
  for (int64_t i = 0; marks && i < marks->count(); ++i) {
    const ElOp::EventMark* m = marks->at(i);
    lines += sprintfNS("%d\t%g", number++, eventMarkTimeIn(u, m->time));
    if (!sameKind) lines += sprintfNS("\t(%d)", (unsigned long long)m->kind);
    if (m->depth >= 0) lines += sprintfNS("\tdepth\t%.0f", m->depth);
    if (m->skip) lines += "\t(skip)";
    lines += "\n";
  }
  if (lines.isEmpty()) return QString("");
  const EventMarkTimeUnit* unit = eventMarkTimeUnit(u);
  return sprintfNS("time marks [%s]\n%@", unit ? unit->abbreviation : "", lines);
}

std::vector<QString> marksIgorCommands(const ElOp::EventMarks* marks, int u) {
  std::vector<QString> out;
  const int64_t listCount = marks ? marks->count() : 0;
  int maxKind = 0;
  for (int64_t i = 0; i < listCount; ++i)
    maxKind = std::max<int>(maxKind, int(std::min<uint64_t>(marks->at(i)->kind, 65535)));
  const std::vector<RGBColor> colors = markColors(maxKind);
  auto command = [&](const RGBColor& c, double seconds) {
    const double t = eventMarkTimeIn(u, seconds);
    const QString rgbText = sprintfNS("%u,%u,%u", unsigned(c.red), unsigned(c.green), unsigned(c.blue));
    out.push_back(sprintfNS(
        "SetDrawEnv xcoord=bottom,ycoord=prel,linefgc=(%@),arrow=1,linethick=2;drawline %.3g,0.05,%.3g,0.3", rgbText,
        t, t));
  };
  for (double t : commentMarkTimes(marks)) command(colors[0], t);
  for (int64_t i = 0; i < listCount; ++i)
    command(colors[size_t(std::min<uint64_t>(marks->at(i)->kind, 65535))], marks->at(i)->time);
  return out;
}

statusT marksToIgor(const ElOp::EventMarks* marks, int u) {
  for (const QString& c : marksIgorCommands(marks, u))
    if (statusT st = igorDoScript(c, nullptr, 0); st != 0) return st;
  return 0;
}
