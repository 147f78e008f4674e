#include "eventDetectInfo.h"

namespace {
EventDetect* gInfoDetector = nullptr;
}

void EventDetectInfoDialog::setEventDetect(EventDetect* detector) { gInfoDetector = detector; }

EventDetect* EventDetectInfoDialog::shownDetector() { return gInfoDetector; }
