#pragma once
// A cube of complex single-precision values that transforms itself in place (FFTW), for the
// deconvolution with a measured PSF and the 3-D FFT filter. Element (x, y, z) is at
// (z × h_ + y) × w_ + x. The plans are made under the program's FFTW planner lock, once per
// cube size, and kept; their threads follow the global queues' CPU count, and one cube is
// transformed at a time (a second waits), so that two long analyses do not split the cores
// between them and both take twice as long.

#include "core/matT.h"
#include "core/qvStatus.h"

#include <cstdint>

template <class T>
struct complexT {
    T re = 0;
    T im = 0;
};
static_assert(sizeof(complexT<float>) == 8);

template <class T>
class fft3dT;

template <>
class fft3dT<float> : public cubeT<complexT<float>> {
public:
    fft3dT() = default;
    explicit fft3dT(const vec3<int>& size) : cubeT<complexT<float>>(size) {}

    // The whole cube in place: forward with exp(−2πi·jk/n), inverse with exp(+2πi·jk/n) scaled
    // by 1/N. 0; 257 when Command-period is down before or after the transform (the cube is then
    // not to be used); 256 when FFTW cannot plan or the cube is not sized; -108 without memory.
    statusT fft(bool forward);
    // Divides every element by the largest magnitude (an empty or all-zero cube stays).
    void normalize();
    // Exchanges the first and second halves along x, then y, then z; for an odd size the last
    // element stays in place. Twice on an even cube restores it.
    void swapHalves();
};

// The transform of fft3dT on a bare interleaved cube (nx × ny × nz, x fastest), same answers.
statusT fftComplexCube(float* cube, int64_t nx, int64_t ny, int64_t nz, bool forward);
