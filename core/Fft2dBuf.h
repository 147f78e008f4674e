#pragma once
// Two-dimensional complex FFT of single-precision planes, reusable from call to call. Two pairs
// of planes (real, imaginary) take turns as input and output: the current pair is the input of
// a transform, the other pair receives the output and then becomes current. The transforms run
// on FFTW; their plans are made once per plane size for the whole program (under FFTW's planner
// lock) and shared by every buffer, so a buffer holds no plan of its own. For planes known to be
// real, a buffer also transforms between a real plane and its half spectrum (fft2dTransformReal),
// at half the cost of the complex transform.
//
// Users fill the current planes, transform, and read or edit the planes between calls. A user
// that writes its own result into the non-current planes (after fft2dBufAllocate) flips the
// selectors itself; `inputMatrix` may point at an outside matrix for one forward transform (the
// buffer does not own it) and is set back to null afterwards.
//
// One thread at a time per buffer; separate buffers transform in parallel.

#include "core/matT.h"
#include "core/qvStatus.h"

#include <complex>
#include <cstdint>
#include <memory>

// Frees the real transforms' planes, which come from FFTW's aligned allocator.
struct Fft2dAlignedFree {
    void operator()(float* p) const;
    void operator()(std::complex<float>* p) const;
};

// A real plane and its half spectrum for real transforms. A real plane's spectrum is Hermitian,
// so of its w columns only the first w / 2 + 1 are kept (h rows, interleaved complex); that halves
// the work against the complex transform. Both blocks are aligned for FFTW's vector code, which
// matT's storage is not always, so every transform of a size runs the same plan and rounds alike.
struct Fft2dRealPlanes {
    int64_t w = 0, h = 0;
    std::unique_ptr<float[], Fft2dAlignedFree> real;
    std::unique_ptr<std::complex<float>[], Fft2dAlignedFree> spectrum;

    int64_t spectrumWidth() const { return w / 2 + 1; }
    int64_t spectrumCount() const { return h * spectrumWidth(); }
};

struct Fft2dBuf {
    // Base-2 logarithm of the largest plane side transformed so far (0 before the first
    // transform); kept for the users that size their own planes after it.
    int32_t log2Size = 0;
    // Whether a transform has been made ready for this buffer.
    bool fftSetup = false;
    bool firstRealCurrent = true;  // set: real0 is current, clear: real1
    bool firstImagCurrent = true;  // set: imag0 is current, clear: imag1
    const matT<float>* inputMatrix = nullptr;
    matT<float> real0, imag0, real1, imag1;
    Fft2dRealPlanes realPlanes;   // for fft2dTransformReal only

    matT<float>& currentReal() { return firstRealCurrent ? real0 : real1; }
    matT<float>& currentImag() { return firstImagCurrent ? imag0 : imag1; }
    matT<float>& otherReal() { return firstRealCurrent ? real1 : real0; }
    matT<float>& otherImag() { return firstImagCurrent ? imag1 : imag0; }
};

// Sizes the non-current planes like the input (`inputMatrix` when set, else the current real
// plane). Storage of the right size stays in place and is not cleared. 0, or -108 without memory
// (that plane is then left empty).
statusT fft2dBufAllocate(Fft2dBuf& b);
// One unscaled 2-D complex transform from the current planes into the non-current ones, which
// then become current (exp(-i...) forward, exp(+i...) back). Any plane size is transformed as it
// is; the real input and the current imaginary plane must have the same shape. 0; -108 without
// memory or when FFTW cannot plan; 256 when the imaginary plane does not match the real input or
// the input is empty. On failure the selectors stay as they were.
statusT fft2dTransform(Fft2dBuf& b, bool forward);
// An inverse transform divided by the element count, so that a forward transform followed by
// this one gives the input back. With `realOnly` only the real plane is scaled (and its selector
// flipped back to the scaled copy); the current imaginary plane then holds the unscaled output.
statusT fft2dTransformScaled(Fft2dBuf& b, bool realOnly);

// Sizes `realPlanes` to a w x h real plane (storage of the right size stays, not cleared). 0;
// 256 for an empty or oversized shape; -108 without memory (the planes are then left empty).
statusT fft2dRealAllocate(Fft2dBuf& b, int64_t w, int64_t h);
// One unscaled 2-D transform between `realPlanes.real` and `realPlanes.spectrum`: forward from
// the real plane into the half spectrum (exp(-i...)), or back from the half spectrum into the real
// plane (exp(+i...)), which overwrites the half spectrum. The plans are the shared ones of the
// complex transforms' cache. 0; 256 before fft2dRealAllocate; -108 when FFTW cannot plan.
statusT fft2dTransformReal(Fft2dBuf& b, bool forward);
