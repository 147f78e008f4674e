#include "sequence/plots/SeqPlotKernelAdjust.h"

#include "core/sprintfNS.h"
#include "plot/LinePlot.h"

#include <algorithm>
#include <cmath>

statusT readCorrelationKernel(const QString& text, const QString& name, CorrelationKernel* kernel) {
  std::vector<CorrelationKernelUnit> units;
  if (readCorrelationKernelText(text, &units) != 0) return 256;
  kernel->units = std::move(units);
  kernel->name = name;
  kernel->pre = -double(kernel->units.front().time);
  kernel->post = double(kernel->units.back().time);
  return 0;
}

KernelDrawing kernelDrawing(const CorrelationKernel& k, const rectT<double>& bounds) {
  KernelDrawing d;
  const double left = bounds.o.x, bottom = bounds.o.y;
  const double width = std::max(bounds.s.x, 0.0), height = std::max(bounds.s.y, 0.0);
  d.leftShadeEnd = d.rightShadeStart = left;
  if (k.units.empty()) return d;
  const double t0 = k.units.front().time, tN = k.units.back().time;
  double vmin = k.units.front().value, vmax = vmin;
  for (const CorrelationKernelUnit& u : k.units) {
    vmin = std::min(vmin, double(u.value));
    vmax = std::max(vmax, double(u.value));
  }
  const auto x = [&](double t) { return tN == t0 ? left : left + (t - t0) * width / (tN - t0); };
  const auto y = [&](double v) { return vmax == vmin ? bottom : bottom + (v - vmin) * height / (vmax - vmin); };
  d.leftShadeEnd = std::clamp(x(-k.pre), left, left + width);
  d.rightShadeStart = std::clamp(x(k.post), left, left + width);
  // Kernels may hold far more units than the view has pixel columns: each column keeps its
  // lowest and highest point.
  LinePlot columns;
  for (const CorrelationKernelUnit& u : k.units) columns.add(vec2<double>(x(u.time), y(u.value)));
  std::vector<vec2<double>> pts;
  columns.toPoints(pts);
  d.line.reserve(pts.size());
  for (const vec2<double>& q : pts) d.line.emplace_back(q.x, q.y);
  return d;
}

KernelAdjustModel::KernelAdjustModel(CorrelationKernel* kernel, std::function<void()> recompute)
    : k_(kernel), recompute_(std::move(recompute)), pre0_(kernel->pre), post0_(kernel->post) {}

double KernelAdjustModel::preUpperLimit() const {
  return k_->units.empty() ? kLowerLimit : std::max(kLowerLimit, -double(k_->units.front().time));
}

double KernelAdjustModel::postUpperLimit() const {
  return k_->units.empty() ? kLowerLimit : std::max(kLowerLimit, double(k_->units.back().time));
}

// printf's "%.1f", as the slid field and the curve browser's kernel label write the window: a
// tie such as 2.25 goes to the even digit (2.2), where Qt's own formatting rounds it up.
QString KernelAdjustModel::preText() const { return sprintfNS("%.1f", k_->pre); }
QString KernelAdjustModel::postText() const { return sprintfNS("%.1f", k_->post); }

double KernelAdjustModel::clampField(double v, double upper) const {
  if (!std::isfinite(v)) v = kLowerLimit;
  return double(float(std::clamp(v, kLowerLimit, upper)));
}

void KernelAdjustModel::setPre(double ms) {
  k_->pre = clampField(ms, preUpperLimit());
  if (recompute_) recompute_();
}

void KernelAdjustModel::setPost(double ms) {
  k_->post = clampField(ms, postUpperLimit());
  if (recompute_) recompute_();
}

bool KernelAdjustModel::cancel() {
  if (k_->pre == pre0_ && k_->post == post0_) return false;
  k_->pre = pre0_;
  k_->post = post0_;
  if (recompute_) recompute_();
  return true;
}
