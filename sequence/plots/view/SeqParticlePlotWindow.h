#pragma once
// The window of a particle time-course plot: a time-course plot window (the image's frame
// marker, its menus and exports) showing one of the twenty plots the Analyze report fills.
// The program installs makeSeqParticlePlotWindow as the particle plot set's window maker.

#include "sequence/plots/SeqParticlePlot.h"
#include "sequence/measure/SeqParticleTimeCourse.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <memory>

class SeqParticlePlotWindowT : public SeqParticlePlotWindow {
 public:
  SeqParticlePlotWindowT(SeqParticlePlotSet* set, int index, const QString& name, vec2<int> corner);
  ~SeqParticlePlotWindowT() override;

  // The first showing opens the window with its top-left corner at the place it was given.
  void setVisible(bool visible) override;
  bool isVisible() const override;
  // The window's content rectangle (top-down screen coordinates); before it opens, its place.
  rectT<double> frame() const override;
  // Both axes fitted to the data and the window redrawn.
  void refresh() override;

  SeqParticlePlot* plot() const { return plot_.get(); }
  SeqPlotWindowT* window() const { return window_.get(); }

 private:
  std::unique_ptr<SeqParticlePlot> plot_;
  std::unique_ptr<SeqPlotWindowT> window_;
  vec2<int> corner_;
};

std::unique_ptr<SeqParticlePlotWindow> makeSeqParticlePlotWindow(SeqParticlePlotSet* set, int index,
                                                                 const QString& name, vec2<int> corner);
