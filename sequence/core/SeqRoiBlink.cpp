#include "sequence/core/SeqRoiBlink.h"

#include "sequence/core/SeqImage.h"
#include "platform/dispatch/qvAppFlags.h"

SeqRoiBlinkClock& SeqRoiBlinkClock::shared()
{
    static SeqRoiBlinkClock clock;
    return clock;
}

void SeqRoiBlinkClock::request()
{
    requested_ = true;
    start();
}

void SeqRoiBlinkClock::install(std::function<void(double, std::function<void()>)> scheduler,
                               std::function<void()> deliverTick)
{
    scheduler_ = std::move(scheduler);
    deliver_ = std::move(deliverTick);
    running_ = false;
    ++generation_;   // what an earlier timer had scheduled lapses
    start();
}

void SeqRoiBlinkClock::start()
{
    if (running_ || !requested_ || !scheduler_ || isQuitting())
        return;
    running_ = true;
    const unsigned g = ++generation_;
    scheduler_(phase_ ? kOnSeconds : kOffSeconds, [this, g] { stepOf(g); });
}

void SeqRoiBlinkClock::step() { stepOf(generation_); }

void SeqRoiBlinkClock::stepOf(unsigned generation)
{
    if (generation != generation_)
        return;
    if (isQuitting() || !scheduler_) {
        running_ = false;
        return;
    }
    phase_ = !phase_;
    scheduler_(phase_ ? kOnSeconds : kOffSeconds, [this, generation] { stepOf(generation); });
    if (deliver_)
        deliver_();
}

bool seqRoiBlinkOn(const SeqImage& seq, bool editing, bool onScreen)
{
    if (!onScreen)
        return false;
    if (!editing && seq.activeRoiIndex() < 0)
        return false;
    return SeqRoiBlinkClock::shared().phase();
}
