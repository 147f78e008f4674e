#pragma once
// Drawing elements (a stroked vector path scaled to the element's rectangle: pencil strokes,
// boxes, circles) and line elements (a move and a line with optional arrowheads).

#include "layout/LayoutElement.h"

#include <array>
#include <optional>
#include <vector>

// One element of a stored path: kind 1 move, 2 line, 3 quadratic curve (end point, control
// point; read only), 4 cubic curve (control 1, control 2, end), 5 close.
struct QVPathElement {
  uint8_t kind = 0;
  vec2<double> pt[3];
};

// A vector path in the model: the elements (quadratic curves already made cubic) and its width.
struct LayoutPath {
  std::vector<QVPathElement> elements;
  double lineWidth = 1.0;

  bool empty() const { return elements.empty(); }
  // The tight bounds of the path (curves by their extremes, not their control points).
  rectT<double> bounds() const;
  void moveTo(const vec2<double>& p);
  void lineTo(const vec2<double>& p);
  void curveTo(const vec2<double>& c1, const vec2<double>& c2, const vec2<double>& end);
  void close();
  // The oval inscribed in the rectangle (four cubic curves) and the rectangle itself.
  static LayoutPath oval(const rectT<double>& r);
  static LayoutPath box(const rectT<double>& r);
  // The path moved and scaled: p -> (p.x * sx + tx, p.y * sy + ty).
  LayoutPath transformed(double sx, double sy, double tx, double ty) const;
};

// A colour as four calibrated RGB components.
struct LayoutColor {
  float r = 0, g = 0, b = 0, a = 1;
  bool operator==(const LayoutColor& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

class LayoutElementDraw : public LayoutElement {
 public:
  static constexpr float kClassVersion = 3.0f;

  // An empty path of width "layoutToolbarDrawLineThickness" (at least 0.1) and the colour
  // "layoutToolbarDrawColor" (red by default).
  explicit LayoutElementDraw(LayoutController* layout);
  ~LayoutElementDraw() override;

  const LayoutPath& path() const { return path_; }
  // Replaces the path (an old record's archived path is then no longer written back).
  void setPath(const LayoutPath& p) {
    path_ = p;
    pathFromOldArchive_ = false;
  }
  void setLineWidth(double w) { path_.lineWidth = w; }
  // None means: draw in the current foreground colour.
  const std::optional<LayoutColor>& color() const { return color_; }
  void setColor(const std::optional<LayoutColor>& c) { color_ = c; }

  // The path fitted so that its bounds fill the rectangle (factor 1 on an axis of bounds <= 0.001).
  LayoutPath finalPath(const rectT<double>& r) const;
  // destRect from the path's bounds: degenerate sides become 2 points, grown by half the line
  // width, moved by the offset.
  void setupDestRect(const vec2<double>& offset = vec2<double>(0, 0));
  // Stores the line width and the colour as the settings of new drawings.
  virtual void setToPref() const;
  uint32_t addSelectionFlag(uint32_t flags) const override;
  void toolbarAction(const QString& identifier, const QVariant& value) override;

  int flattenTag() const override { return kLayoutTagDraw; }
  void flattenRest(FlattenData& out) override;
  statusT deflattenRest(LayoutRecordCursor& cursor, QString* textSink) override;
  bool keepShapeInDrag() const override { return false; }

 protected:
  LayoutPath path_;
  std::optional<LayoutColor> color_;
  // Records older than 2.9 keep their archived path and colour objects; they are written back
  // in that form as long as the path was not replaced.
  QByteArray oldPathArchive_;
  QByteArray oldColorArchive_;
  float storedVersion_ = kClassVersion;
  bool pathFromOldArchive_ = false;
};

class LayoutElementLine : public LayoutElementDraw {
 public:
  static constexpr float kClassVersion = 2.0f;

  // The drawing element's initialisation, then the arrow settings from the preferences.
  explicit LayoutElementLine(LayoutController* layout);
  ~LayoutElementLine() override;

  bool arrowAtStart() const { return arrowAtStart_; }
  void setArrowAtStart(bool on) { arrowAtStart_ = on; }
  bool arrowAtEnd() const { return arrowAtEnd_; }
  void setArrowAtEnd(bool on) { arrowAtEnd_ = on; }
  float arrowAngleDeg() const { return arrowAngleDeg_; }
  void setArrowAngleDeg(float a) { arrowAngleDeg_ = a; }
  float arrowSize() const { return arrowSize_; }
  void setArrowSize(float s) { arrowSize_ = s; }

  // The first two points of finalPath of the rectangle.
  std::array<vec2<double>, 2> endPoints(const rectT<double>& r) const;
  // The filled head at one end of the line drawn into the rectangle (end 0 the first point, 1
  // the second): its tip, then the two far corners. The head opens by half the opening angle on
  // each side and its tip is set back beyond the end point by min(w / 2 / tan(a), L - 0.5), so
  // the end of a wide stroke stays inside the head.
  std::array<vec2<double>, 3> arrowHead(const rectT<double>& r, int end) const;
  // The hover cursor at the point (layout coordinates) without Shift: 18006 (the thin plus)
  // within 8 points of an end point, else 8003 (the open hand) within 8 points of the segment,
  // else 0 (the cursor stays as it is).
  int64_t hoverCursorID(const vec2<double>& p) const;
  // True within the margin of the segment between the end points of destRect.
  bool testPos(const vec2<double>& p, double margin) const override;
  void setToPref() const override;
  uint32_t addSelectionFlag(uint32_t flags) const override;
  void toolbarAction(const QString& identifier, const QVariant& value) override;

  // ---- end-point editing with the mouse (layout coordinates) ----
  // 0 the first end point, 1 the second (within a squared distance of 8), -1 the whole line.
  int32_t grabbedEnd() const { return grabbedEnd_; }
  void lineMouseDown(const vec2<double>& p);
  // The grabbed end (or the whole line) follows the point; the path becomes the move and the
  // line between the new end points and the rectangle follows it. A locked lab-notebook line
  // stays as it is. Answers the area to redraw (old and new, grown by max(arrowSize, 20)).
  rectT<double> lineMouseDragged(const vec2<double>& p);

  int flattenTag() const override { return kLayoutTagLine; }
  void flattenRest(FlattenData& out) override;
  statusT deflattenRest(LayoutRecordCursor& cursor, QString* textSink) override;

 private:
  bool arrowAtStart_ = false;
  bool arrowAtEnd_ = false;
  float arrowAngleDeg_ = 25.0f;
  float arrowSize_ = 10.0f;
  vec2<double> mouse0_;
  std::array<vec2<double>, 2> pos0_{};
  int32_t grabbedEnd_ = -1;
};
