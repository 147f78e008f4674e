#pragma once
// The 3-D FFT band filter: the pixels of a plane or a stack go into a complex cube, which is
// transformed forward, cleared between the inner and the outer ellipsoid of each enabled band
// (or shown as its amplitude spectrum), transformed back and written as a float image titled
// "FFT filtered". The transforms are FFTW's single-precision 3-D ones.

#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <vector>

class SeqImageOnDisk;

struct FFT3DBand {
    bool enabled = false;
    double from = 0; // fractions of the Nyquist frequency; their order does not matter
    double to = 0;
};

struct FFT3DAxis {
    FFT3DBand bands[2];
    bool pad = false; // power-of-two mode: pad up to the next power of two instead of cropping
};

struct FFT3DfilterParam {
    bool roiOnly = true;
    bool powerOfTwo = true;
    bool spectrum = false;
    bool volume = false;
    FFT3DAxis axis[3]; // x, y, z
    bool yBand1FromX = true;
    bool yBand2FromX = true;
};

// The one settings record of the process, changed only when the dialog is confirmed.
FFT3DfilterParam& lastFFT3DParam();

// One axis of the cube: the source extent n, the transform length N, the source's offset o in
// the cube and the extent e that reaches the result.
struct Fft3dAxisSize {
    int64_t n = 1, N = 1, o = 0, e = 1;
};
Fft3dAxisSize fft3dAxisSize(int64_t n, bool powerOfTwo, bool pad);

// Filters (or takes the spectrum of) a dense volume nx × ny × nz, x fastest. `out` receives
// ex × ey × ez values and `size` the three axis sizes. 0; 256 when FFTW cannot plan; -108 when
// the cube cannot be allocated.
statusT fft3dFilterVolume(const float* src, int64_t nx, int64_t ny, int64_t nz, const FFT3DfilterParam& param,
                          std::vector<float>& out, Fft3dAxisSize size[3]);

// "FFT cutoff: " and one group per band: x band 1, x band 2, y band 1, … ("(-)" when off).
QString fft3dFilterComment(const FFT3DfilterParam& param);

// The filter on a sequence: into `destination` when given (set up and filled), else into a new
// image whose window opens next to the source's. 0; 270 for a sparse-pixel image; the ROI
// location's status; -108 without memory; the result buffer's status.
statusT fft3DFilter(SeqImageOnDisk& source, const FFT3DfilterParam& param, SeqImageOnDisk* destination);

// The source extent the filter reads along x and y (ROI or frame) and its plane count; the pixels
// start at `firstPixel` of sub-region `subregion`'s plane (the ROI's own), rows `rowLength` apart.
statusT fft3dSourceExtent(SeqImageOnDisk& source, const FFT3DfilterParam& param, int64_t* nx, int64_t* ny,
                          int64_t* nz, int32_t* firstPixel = nullptr, int32_t* rowLength = nullptr,
                          int32_t* subregion = nullptr);
// Frames less the extra (dark, background, F2) frames, at least 1.
int64_t fft3dRegularFrames(const SeqImageOnDisk& source);
