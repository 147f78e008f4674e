#include "eventDetectInfo.h"

namespace {
EventDetect* gInfoDetector = nullptr;
void (*gInfoRefresher)() = nullptr;
}

void EventDetectInfoDialog::setEventDetect(EventDetect* detector) { gInfoDetector = detector; }

EventDetect* EventDetectInfoDialog::shownDetector() { return gInfoDetector; }

void EventDetectInfoDialog::refresh()
{
    if (gInfoRefresher)
        gInfoRefresher();
}

void EventDetectInfoDialog::setRefresher(void (*refresher)()) { gInfoRefresher = refresher; }
