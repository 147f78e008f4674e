#pragma once
// The kernel adjustment dialog's work, without its window: a correlation kernel narrowed to the
// milliseconds before (pre) and after (post) its time 0 that the coefficient plot uses, every
// change recomputing the plot at once and Cancel putting back the window the kernel had; and
// the drawing of the kernel with the parts outside that window shaded.

#include "sequence/plots/SeqPlotCorrelation.h"
#include "core/geometry.h"

#include <QPointF>
#include <QString>

#include <functional>
#include <vector>

// A kernel of the coefficient plot: its samples in file order and the window in use.
struct CorrelationKernel {
  QString name;  // the kernel file's name, or "clipboard"
  double pre = 0, post = 0;  // ms
  std::vector<CorrelationKernelUnit> units;
};

// Reads the kernel text: 256 for fewer than 3 pairs (the kernel unchanged); else the units,
// pre = -(first time), post = last time and the name.
statusT readCorrelationKernel(const QString& text, const QString& name, CorrelationKernel* kernel);

// The kernel drawn in `bounds` (left, bottom, width, height; y grows upward from the bottom):
// the two shaded spans left of -pre and right of post (in x, clipped to the bounds) and the
// line through every unit. A kernel of one time puts every x at the left edge, one of one value
// every y at the bottom.
struct KernelDrawing {
  double leftShadeEnd = 0, rightShadeStart = 0;
  std::vector<QPointF> line;
};
KernelDrawing kernelDrawing(const CorrelationKernel& k, const rectT<double>& bounds);

class KernelAdjustModel {
 public:
  // `recompute` recomputes every curve of the plot and redraws it. Neither is owned.
  KernelAdjustModel(CorrelationKernel* kernel, std::function<void()> recompute);

  // The fields' limits: both at least 0.1; pre at most -(first time), post at most the last time.
  double preUpperLimit() const;
  double postUpperLimit() const;
  static constexpr double kLowerLimit = 0.1;
  QString preText() const;
  QString postText() const;

  // A field changed: the kernel takes the value (as float, inside the limits) and the plot is
  // recomputed.
  void setPre(double ms);
  void setPost(double ms);
  // Cancel: when pre or post differ from the opening values, both go back and the plot is
  // recomputed; true when it was.
  bool cancel();

 private:
  double clampField(double v, double upper) const;
  CorrelationKernel* k_;
  std::function<void()> recompute_;
  double pre0_, post0_;
};
