#include "sequence/plots/view/SeqParticlePlotWindow.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "platform/gui/WindowNS.h"

SeqParticlePlotWindowT::SeqParticlePlotWindowT(SeqParticlePlotSet* set, int index, const QString& name,
                                               vec2<int> corner)
    : plot_(std::make_unique<SeqParticlePlot>(set, index, name)),
      window_(std::make_unique<SeqPlotWindowT>(plot_.get(), set->owner(), set->owner() ? &set->owner()->ratio : nullptr)),
      corner_(corner) {}

SeqParticlePlotWindowT::~SeqParticlePlotWindowT() {
  // The window reads the plot: it goes first.
  window_.reset();
}

void SeqParticlePlotWindowT::setVisible(bool visible) {
  const bool opening = !window_->isOpen();
  if (opening && !visible) return;
  if (window_->openWindow(visible) != 0) return;
  if (opening) window_->moveTo(vec2<double>(corner_.x, corner_.y));
}

bool SeqParticlePlotWindowT::isVisible() const {
  if (!window_->isOpen()) return false;
  const WindowNS* w = window_->window();
  return w && w->isVisible();
}

rectT<double> SeqParticlePlotWindowT::frame() const {
  if (!window_->isOpen()) return rectT<double>(corner_.x, corner_.y, 100, 80);
  return windowT::getRect(window_.get(), 33);
}

void SeqParticlePlotWindowT::refresh() {
  plot_->fitXRange();
  plot_->fitYRange();
  window_->invalidate(nullptr);
}

std::unique_ptr<SeqParticlePlotWindow> makeSeqParticlePlotWindow(SeqParticlePlotSet* set, int index,
                                                                 const QString& name, vec2<int> corner) {
  return std::make_unique<SeqParticlePlotWindowT>(set, index, name, corner);
}
