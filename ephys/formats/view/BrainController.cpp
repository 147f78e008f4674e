#include "ephys/formats/view/BrainController.h"

BrainController::BrainController() : brain_(std::make_unique<brain::Brain>()) {}

void BrainController::awakeFromNib() {
  brain_->connect();
  updateMonitor();
}
