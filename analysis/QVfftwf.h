#pragma once
// What the analyses need of FFTW (single precision): buffers in FFTW's aligned storage, the
// one-time thread set-up, the process-wide planner lock (FFTW's planner is not reentrant), and
// the circular 3-D convolution of a real volume with a transfer function.

#include "core/fftwPlannerLock.h"
#include "core/qvStatus.h"

#include <cstdint>
#include <mutex>

namespace QVfftwf {

// Floats in FFTW's aligned storage, allocated once; empty (data() null) when memory ran out.
class Real {
public:
    explicit Real(int64_t floats);
    ~Real();
    Real(const Real&) = delete;
    Real& operator=(const Real&) = delete;
    float* data() const { return data_; }
    int64_t count() const { return count_; }

private:
    float* data_ = nullptr;
    int64_t count_ = 0;
};

// Interleaved complex values (real, imaginary); counted in floats, twice the values.
class Complex : public Real {
public:
    explicit Complex(int64_t values) : Real(2 * values) {}
};

} // namespace QVfftwf

// FFTW's threads are set up through ensureFftwThreads (core/fftwPlannerLock.h); each plan made
// here uses as many threads as the process may run on CPUs, counted when the plan is made.

// The output becomes the circular convolution of the input (width × height × depth floats, x
// fastest) with the kernel whose unscaled real-to-complex spectrum is `otf` ((width / 2 + 1) ×
// height × depth values). Input and output may be the same volume. 0; 256 when FFTW cannot
// plan; -108 without memory.
statusT convolveOtf(int width, int height, int depth, const float* input, const QVfftwf::Complex& otf, float* output);
// The unscaled real-to-complex spectrum of a kernel volume into `otf`. 0 or 256.
statusT fftwRealSpectrum(int width, int height, int depth, float* kernel, QVfftwf::Complex& otf);
