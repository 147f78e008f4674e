#pragma once
// Long computations started from a menu command (deconvolution, 3-D FFT filtering) that must
// hear Command-period. The program installs a runner that does the work on a worker thread
// while the main thread runs a modal loop, so the key press is delivered and the work, which
// tests the Command-period flag between its steps, stops; without one the work runs inline.

#include "core/qvStatus.h"

#include <functional>

using LongWorkRunner = std::function<statusT(const std::function<statusT()>& work)>;
LongWorkRunner& longWorkRunner();
// Runs `work` through the installed runner (inline when none) and answers its status. The work
// touches no window: it runs off the main thread.
statusT runLongWork(const std::function<statusT()>& work);
