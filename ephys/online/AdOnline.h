#pragma once
// AdOnline: the on-line recording window object, made once at launch and deleted at quit.
// The recording itself is not part of the program yet: the object has no window.

class AdOnline {
public:
    AdOnline();
    AdOnline(const AdOnline&) = delete;
    AdOnline& operator=(const AdOnline&) = delete;
    virtual ~AdOnline();

    bool isWindowOpen() const { return false; }
};
