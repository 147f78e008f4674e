#include "ui/dialogT.h"

dialogT::dialogT(const char* nibName, wincNS* controller, const char* helpAnchor, int32_t helpPosition)
{
    modalRunning = false;
    itemHit = 0;
    createController(nibName, controller, helpAnchor, helpPosition);
}

dialogT::~dialogT() = default;

bool dialogT::action(int64_t tag)
{
    if (modalRunning) {
        QWidget* c = viewWithTag(tag);
        if (c && c == helpControl.nsid_)
            helpHit = true;
        else if (tag > 0)
            itemHit = tag;
    }
    return windowT::action(tag);
}
