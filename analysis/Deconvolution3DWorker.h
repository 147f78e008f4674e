#pragma once
// The Gaussian-PSF deconvolution run in the background: the source's planes are copied when the
// run starts, a worker on a global queue deconvolves them into volumes of its own, and each
// volume is copied into the result image on the main queue while that image still exists, with
// the run's progress shown in its window. Closing the source or the result (the document going
// away) stops the run and waits for its worker, so no worker outlives what it works for.
//
// Everything here is called on the main thread.

#include "core/qvStatus.h"

#include <cstddef>
#include <functional>

class ImageBase;
class SeqImageOnDisk;

// Starts the run of every frame and channel of `source` into `result` (set up with the source's
// geometry, see deconvolutionResultLike). The progress shows 0 at once. 0 when the worker is
// queued; 266 with a message for a width not above 0; -108 when the planes cannot be copied
// (nothing is queued then).
statusT deconvolutionStartWorker(SeqImageOnDisk& source, double sigmaPx, double sigmaZpx, int iterations,
                                 SeqImageOnDisk& result);

// Stops the runs that read `image` or write into it and waits for their workers. The window
// layer calls it when a document goes (only the address is compared: the document may be
// half destroyed).
void deconvolutionCancelFor(const ImageBase* image);

// Stops every run and waits for the workers (the program quitting).
void deconvolutionCancelAll();

// Runs whose worker or result copies have not finished.
size_t deconvolutionRunsActive();

// How the window layer shows a run's progress in the result's window: 0 … 100, or -1 when the
// run has ended (the bar hides). Called only while the result exists.
std::function<void(SeqImageOnDisk* result, int percent)>& deconvolutionProgressShown();
