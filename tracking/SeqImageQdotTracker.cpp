#include "tracking/SeqImageQdotTracker.h"

SeqImageQdotTracker::SeqImageQdotTracker()
{
    if (codeList2.resize(codeList2.count() + 1) == 0)
        *codeList2.last() = 110;
}

SeqImageQdotTracker::~SeqImageQdotTracker() {}
