#pragma once
// The incremental correlator of camera scanning FCS: batches of samples of every point and channel
// are added to lag-channel accumulators, and after every batch each unit's correlation values are
// current. Feeding a stream in one batch or in many gives the same sums and values.
//
// Samples: sample t of channel c of point p lies at t x sampleStride + c x channelStride +
// p x pointStride elements from the batch start. The batch start points into a buffer that also
// holds the samples the units received before, directly before it with the same strides: a lag
// channel reads back up to lag + window - 1 samples, never before the first sample it received.
//
// Lag-channel modes: 0 direct lag; 1 adjacent bins of `lag` samples; r >= 2 moving windows of
// max(1, lag / r) samples at lag `lag`.
//
// Sample types: uint8_t, int8_t, uint16_t, int16_t and float; every sample enters the sums as a
// double, so products are exact.

#include <cstdint>
#include <vector>

namespace qv::scanfcs {

// One lag channel: its accumulators (which fields a mode uses is said in the .cpp).
struct FcsIntervalRec {
    double accA = 0, sumA = 0, firstA = 0, lastA = 0, sumAB = 0, accB = 0, sumB = 0, firstB = 0, lastB = 0;
    int32_t mode = 0;
    int32_t lag = 0;
    int32_t count = 0;

    // Add n samples of two signals (A leading) or of one; `out` receives the lag channel's value
    // when there is one, else keeps its own.
    template <class T>
    void addCross(const T* a, const T* b, int64_t n, int64_t stride, double* out);
    template <class T>
    void addAuto(const T* a, int64_t n, int64_t stride, double* out);
};

// One correlation curve: a record and a value per lag channel.
struct LagUnit {
    std::vector<FcsIntervalRec> lagChannels;
    std::vector<double> corrValues;
    int32_t sampleCount = 0;
    double maxCorr = 0;
    // Lag channels of one mode, zeroed, values 0.
    void setup(int32_t mode, const std::vector<int32_t>& lags);
};

// One point: one unit per channel and the cross unit of channels 0 and 1.
struct LagPoint {
    std::vector<LagUnit> channelUnits;
    LagUnit crossUnit;
};

// Points and the pair units: for every pair of points (p1 < p2) and channel, two units: p1 leading,
// then p2 leading.
struct LagCorrelation {
    std::vector<LagPoint> points;
    std::vector<LagUnit> pairUnits;
};

// Adds n samples to every lag channel of a unit (b null: auto-correlation of a), then sets its
// largest value (never below 0) and sample count. A unit without values is left alone.
template <class T>
void correlateUnit(LagUnit& unit, const T* a, const T* b, int64_t n, int64_t stride);

// Adds a batch to the units of one point (data: the point's first sample).
template <class T>
void correlatePoint(LagPoint& point, const T* data, int64_t n, int64_t sampleStride, int64_t channelStride);

// Adds a batch to every point unit and every pair unit.
template <class T>
void correlatePointsAndPairs(LagCorrelation& corr, const T* data, int64_t n, int64_t sampleStride,
                             int64_t channelStride, int64_t pointStride);

}  // namespace qv::scanfcs
