#pragma once
// A focus drive that builds software z stacks (connected, no scan of its own, the scan range
// given) and records its moves; installed as the program's drive while it lives.

#include "acquisition/BioImageOnline.h"

#include <vector>

class RecordingFocus : public FocusDriveLink {
public:
    RecordingFocus(double a = 0, double b = 10, double s = 1) : start(a), end(b), step(s) { shared() = this; }
    ~RecordingFocus() override { shared() = nullptr; }
    RecordingFocus(const RecordingFocus&) = delete;
    RecordingFocus& operator=(const RecordingFocus&) = delete;
    double start, end, step;
    std::vector<double> moves;
    bool isConnected() const override { return true; }
    bool scansByHardware() const override { return false; }
    void scanRange(double* a, double* b, double* s) const override
    {
        *a = start;
        *b = end;
        *s = step;
    }
    statusT moveTo(double um) override
    {
        moves.push_back(um);
        return 0;
    }
    double position() const override { return moves.empty() ? 0 : moves.back(); }
};
