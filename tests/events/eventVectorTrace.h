#pragma once
// A trace of values held in a vector, for the detection tests: ready when it holds values.
#include "events/eventDetectRun.h"

#include <vector>

struct EventVectorTrace : EventDetectTrace {
    std::vector<double> v;
    double interval = 1.0;
    bool isDataReady() const override { return !v.empty(); }
    int64_t dataLength() const override { return int64_t(v.size()); }
    double valueAt(int64_t i) const override { return v[size_t(i)]; }
    double intervalMs() const override { return interval; }
};
