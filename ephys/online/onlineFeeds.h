#pragma once
// The spectrum window of the on-line A/D window, as the sweep cycle feeds it: while it is
// visible it computes the spectrum of the running sweep again (at most every 200 ms while a
// sweep waits for its start, at every tick while one runs, and once after each sweep).

class AdOnlineSpectrum {
public:
    virtual ~AdOnlineSpectrum();
    virtual bool isVisible() = 0;
    virtual void calcFFT() = 0;
};
