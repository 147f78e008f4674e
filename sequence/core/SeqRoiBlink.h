#pragma once
// The one ROI blink clock of the program: its phase is on for 0.2 s and off for 0.9 s, in turn,
// from the first sequence image on, and every turn tells the main window (and the image side
// panel while it shows without being the main window) with the blink tick {31035}. The sequence
// windows draw the highlighted ROI dashed while the phase is on, and the tick flashes the active
// ROI in the plots. The window layer installs the timer and the delivery; without them the clock
// waits. The clock stops for good once the program quits.

#include <functional>

class SeqImage;

class SeqRoiBlinkClock {
public:
    static constexpr double kOnSeconds = 0.2, kOffSeconds = 0.9;
    static constexpr long long kTickCommand = 31035;

    static SeqRoiBlinkClock& shared();

    bool phase() const { return phase_; }
    bool running() const { return running_; }
    // The first sequence image asks for the clock; it runs once the window layer is installed.
    void request();
    // What the window layer installs: run a step after `seconds` on the main thread, and hand the
    // tick to the windows. Starts the clock when it was asked for already. Empty functions stop it.
    void install(std::function<void(double seconds, std::function<void()> step)> scheduler,
                 std::function<void()> deliverTick);
    // One turn: the phase toggles, the next turn is scheduled (0.2 s after on, 0.9 s after off) and
    // the tick delivered. Nothing, and no next turn, once the program quits.
    void step();

private:
    void stepOf(unsigned generation);
    bool phase_ = false;
    bool requested_ = false;
    bool running_ = false;
    unsigned generation_ = 0;   // a turn of an earlier start does nothing
    std::function<void(double, std::function<void()>)> scheduler_;
    std::function<void()> deliver_;
    void start();
};

// Whether the sequence's highlighted ROI is drawn in its blink state now: never off screen; only
// while a ROI is being edited or the sequence has a valid selected ROI; then the clock's phase.
bool seqRoiBlinkOn(const SeqImage& seq, bool editing, bool onScreen);
