#include "BacteriaTracker.h"

#include "SeqImage.h"
#include "qvDispatch.h"

BacteriaTracker::trackRecord::trackRecord(const trackRecord& o)
    : value(o.value), pattern(o.pattern), patterns1(o.patterns1), patterns2(o.patterns2)
{
    points.assign(o.points);
}

int BacteriaTracker::trackRecord::copyFrom(const trackRecord& o)
{
    if (this == &o)
        return 0;
    value = o.value;
    pattern.w_ = o.pattern.w_;
    pattern.h_ = o.pattern.h_;
    int st = pattern.resize(o.pattern.count(), false);
    if (st != 0)
        return st;
    st = pattern.copyFrom(o.pattern);
    if (st != 0)
        return st;
    patterns1 = o.patterns1;
    patterns2 = o.patterns2;
    return points.assign(o.points);
}

int BacteriaTracker::compareByThirdValue(const void* a, const void* b)
{
    const double x = static_cast<const double*>(a)[2];
    const double y = static_cast<const double*>(b)[2];
    const double d = x - y;
    if (d < 0)
        return -1;
    if (d > 0)
        return 1;
    return 0;
}

std::function<void(int64_t)> BacteriaTracker::frameDisplayBlock(SeqImage* sequence)
{
    return [sequence](int64_t frame) {
        if (!sequence)
            return;
        qvRunOnMainSync([sequence, frame] { sequence->selectFrame(frame, true); });
    };
}
