// Start values of the seven models of curveFit. The plot fits use them before fitting, and
// curveFit itself when it is asked to guess.
#pragma once

#include "core/arrayT.h"

// Writes the start values of `model` (1 to 7, numbered as in fitModels.h) into p (at least as
// many entries as the model has parameters). x and y hold the same number of points, at least
// one; any other model, or no points, leaves p unchanged.
void curveFitInitialGuess(int model, const arrayT<double>& x, const arrayT<double>& y, double* p);
// The same rule for float points: the comparisons, the end-point span, the mean of the end
// ordinates, the quadratic's coefficient and the gaussian width are formed in single precision,
// the results stored as doubles.
void curveFitInitialGuessFloat(int model, const arrayT<float>& x, const arrayT<float>& y, double* p);
