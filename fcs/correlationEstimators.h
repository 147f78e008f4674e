#pragma once
// The correlation estimators: sample blocks go into the running sums of every lag record of
// every curve of a correlation, and each curve's G(tau) is evaluated again after every block,
// so a live window can show the curves while data come in.
//
// Binning modes of a record of lag L (time steps):
//   0      one sample per step: G = P * sum(x_t x_{t-L}) / (sum x_{t-L} * sum x_t) - 1 over the P
//          products formed;
//   1      bins of L samples, lag one bin: the same quotient over adjacent complete bins (nothing
//          is written before two bins are complete);
//   k > 1  sliding windows of w = L / k samples (1 when below 2) at lag L: the quotient over the
//          window sums, P the number of window products.
// Two-channel records correlate A (leading, earlier) with B (direct, later): <A(t) B(t+tau)>.
//
// A block is a first sample, a count of time steps and a stride; the stream's earlier samples
// lie before the first sample with the same stride: a record reads back up to lag + window - 1
// steps, never more than the record has seen. Feeding a stream in one block or in many gives the
// same sums. 16-bit sums of one block are formed in 64-bit integers (exact), float sums in
// double.

#include "fcs/Correlation.h"

#include <cstdint>

namespace qv::corr {

// One record, one block: the sums advance and, when the record has a value, *out receives it.
void autoCorrelateRecord(FcsIntervalRec& r, const int16_t* x, int64_t count, int64_t stride, double* out);
void autoCorrelateRecord(FcsIntervalRec& r, const float* x, int64_t count, int64_t stride, double* out);
void crossCorrelateRecord(FcsIntervalRec& r, const int16_t* a, const int16_t* b, int64_t count, int64_t stride,
                          double* out);
void crossCorrelateRecord(FcsIntervalRec& r, const float* a, const float* b, int64_t count, int64_t stride,
                          double* out);

// One block for every unit of c: per point (in parallel) the cross unit of channels 0 and 1 when
// the point has two or more units and each unit k on channel k; then the pair units of the
// correlation's cross list (for every pair of points i < j and channel k: i leading, then j
// leading). A unit without curve storage is left alone. After each unit step `peak` is the
// largest G (at least 0) and `sampleCount` the steps seen by record 0.
void accumulateSamples(Correlation& c, const int16_t* base, int64_t count, int64_t sampleStride,
                       int64_t channelOffset, int64_t pointStride);
void accumulateSamplesFloat(Correlation& c, const float* base, int64_t count, int64_t sampleStride,
                            int64_t channelOffset, int64_t pointStride);

// The most time steps before a block's first sample that the records of c read.
int64_t historyNeeded(const Correlation& c);
// The time steps unit 0 of point 0 has been offered (0 without it).
int64_t stepsCounted(const Correlation& c);

} // namespace qv::corr
