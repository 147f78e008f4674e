#pragma once
// The circular analysis of a trajectory: an ellipse fitted to its positions, the positions
// rotated into the ellipse's frame, the position along its first axis against time fitted with
// a sine; the part of the signal the sine leaves unexplained and the ellipse's rotation go to
// the Log, the positions, times and the fitted sine to Igor Pro as one Igor Text hand-over.

#include "core/qvStatus.h"
#include "sequence/core/QDotTrajectories.h"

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

// v(t) = A sin(omega t + phi) with p = (phi, omega, A); the fitter's model callback.
double qdotSineModel(const double* p, double* derivatives, void* userData, double t);

// The analysis of the points (frame order): `delta` the frame interval in ms, `scale` the size
// of a pixel in um (not positive: pixels). Fewer than 5 points cannot give an ellipse and a sine
// of amplitude 0 no variance: both are passed over with a Log line saying so.
QDotCircularResult qdotCircularAnalysis(const std::vector<CoordT>& points, double delta, double scale,
                                        const QString& base);
// Hands the result's waves and graph commands to Igor Pro (one hand-over per call). 0 or the
// bridge's status.
statusT qdotCircularToIgor(const QDotCircularResult& result);
