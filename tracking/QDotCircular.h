#pragma once
// The circular analysis of a trajectory: an ellipse fitted to its positions, the positions
// rotated into the ellipse's frame, the position along its first axis against time fitted with
// a sine; the part of the signal the sine leaves unexplained and the ellipse's rotation go to
// the Log, the positions, times and the fitted sine to Igor Pro as one Igor Text hand-over.

#include "core/qvStatus.h"
#include "sequence/core/QDotTrajectories.h"

class SeqImageOnDisk;

#include <QString>

#include <vector>

struct QDotCircularResult {
    QString base;              // "<image name>_<ordinal>"
    bool fitted = false;       // a sine was fitted
    QString logLine;           // the result, or why the trajectory was passed over
    float theta = 0;           // rotation of the ellipse, degrees
    int changes = 0;           // sign changes of v
    std::vector<double> v, t, fit;
    double phi = 0, omega = 0, A = 0, variance = 0;
    QString unit;              // "um" or "px"
};

// What the analysis takes of the image: the time from one frame to the next and the size of
// one of the trajectory's (binned) pixels.
struct QDotCircularInputs {
    double delta = 0;          // ms per frame
    double scale = 1;          // the positions' factor
    QString unit;              // "um" or "px"
};
// The image's own: `delta` its frame interval (time unit x the interval a reader or the user
// set, else `BioImage::frameMultiplier`), `scale` its x binning x its pixel size, and 1 when that
// product is not positive (the values stay in the trajectory's pixels); "um" when binning x
// pixel size is positive, else "px".
QDotCircularInputs qdotCircularInputs(const SeqImageOnDisk& image);
// The same from the x binning, the pixel size (um) and the ms per frame.
QDotCircularInputs qdotCircularInputs(int binningX, double pixelSizeUm, double delta);
// The name the analysis gives its waves before "_<ordinal>": the image file's name without
// its extension; the data ID when the image has no file.
QString qdotCircularImageBase(const SeqImageOnDisk& image);
// "<image base>_<ordinal>" as a legal Igor name short enough for its "_fit" wave: the base goes
// into Igor commands, so a file name's spaces or semicolons become "_" and cannot end one.
QString qdotCircularWaveBase(const QString& imageBase, int ordinal);

// v(t) = A sin(omega t + phi) with p = (phi, omega, A); the fitter's model callback.
double qdotSineModel(const double* p, double* derivatives, void* userData, double t);

// The analysis of the points (frame order). Fewer than 5 points cannot give an ellipse, times
// without a frame interval no period and a sine of amplitude 0 no variance: all are passed
// over with a Log line saying so.
QDotCircularResult qdotCircularAnalysis(const std::vector<CoordT>& points, const QDotCircularInputs& in,
                                        const QString& base);
// Hands the result's waves and graph commands to Igor Pro (one hand-over per call). 0 or the
// bridge's status.
statusT qdotCircularToIgor(const QDotCircularResult& result);
