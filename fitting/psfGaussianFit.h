#pragma once
// The point-spread function of a z-stack: a three-dimensional Gaussian fitted to the pixels of
// a box through a range of planes, once with its axes along the image axes (7 parameters) and
// once with a free orientation (10 parameters). Parameters: c0 amplitude, c1 offset, c2 = 1/σρ²
// (lateral), c3 = 1/σz² (axial), c4..c6 the centre (x, y in pixels, z in planes), c7..c9 the
// rotation angles about x, y and z in radians (tilted model only).

#include <QString>

#include <cstdint>
#include <vector>

struct PsfPoints {
    // Box origin and size in pixels, and the planes z0 .. z1 it runs through.
    int64_t x0 = 0, y0 = 0, w = 0, h = 0, z0 = 0, z1 = 0;
    // One value per point, by plane, then row, then column.
    std::vector<double> values;
    int64_t planes() const { return z1 - z0 + 1; }
};

struct PsfFit {
    bool tilted = false;
    int terminationType = 0;   // the fitter's: 2 when the step fell below its limit
    double c[10] = {};
    double weightedRms = 0;
    bool ok() const { return terminationType == 2; }
};

// The models' values at (x, y, z).
double psfGaussian(const double* c, double x, double y, double z);
double psfGaussianTilted(const double* c, double x, double y, double z);

// The start values and bounds of a box: c0 = 3·max, c1 the first value, c2 = W/5, c3 = nz/10,
// the centre at the first largest value above 0 (the box's first point when none is), angles 0.
void psfStartValues(const PsfPoints& pts, double* start, double* lower, double* upper);
// Fits one model from the start values. A fitter failure (or too few points) answers
// terminationType 0.
PsfFit psfFitGaussian(const PsfPoints& pts, bool tilted);

// The Log line of a fit: "PSF gaussian fit..." with the widths and centre in micrometres where
// the stack is calibrated (`umPerPixel`, `zStepUm` > 0), else in "pix" and "z"; "fit error\n" for
// a failed fit. `roi` is the 1-based ROI number, or 0 when the image has one ROI.
QString psfFitLogLine(const PsfFit& fit, int roi, double umPerPixel, double zStepUm);
