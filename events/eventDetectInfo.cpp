#include "events/eventDetectInfo.h"

namespace {
EventDetect* gInfoDetector = nullptr;
void (*gInfoRefresher)() = nullptr;
void (*gInfoPresenter)() = nullptr;
}

void EventDetectInfoDialog::setEventDetect(EventDetect* detector)
{
    gInfoDetector = detector;
    if (gInfoPresenter)
        gInfoPresenter();
}

void EventDetectInfoDialog::setPresenter(void (*presenter)()) { gInfoPresenter = presenter; }

EventDetect* EventDetectInfoDialog::shownDetector() { return gInfoDetector; }

void EventDetectInfoDialog::refresh()
{
    if (gInfoRefresher)
        gInfoRefresher();
}

void EventDetectInfoDialog::setRefresher(void (*refresher)()) { gInfoRefresher = refresher; }
