#pragma once
// The brain monitor's window controller: it builds the layered cell model when it is made and
// the connections when its window is loaded, then updates its display (which draws nothing).
// No part of the program opens it; whoever does names its window description.

#include "ephys/formats/BrainMonitor.h"
#include "platform/gui/WindowControllerNS.h"

class BrainController : public WindowControllerNS {
 public:
  // Builds the layers with their cells; initWithWindowNibName then loads the window.
  BrainController();
  // Makes the connections, then updates the monitor.
  void awakeFromNib() override;
  void updateMonitor() {}
  const brain::Brain& brain() const { return *brain_; }

 private:
  std::unique_ptr<brain::Brain> brain_;
};
