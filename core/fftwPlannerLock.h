#pragma once
// FFTW's planner is not thread-safe: every plan made or destroyed anywhere in the program (A/D
// spectra, stack filters, deconvolution, 2-D FFT buffers) holds this one lock.

#include <mutex>

std::mutex& fftwPlannerLock();

// FFTW's threads: the first call sets them up, later calls do nothing. Runs before any plan is
// made.
void ensureFftwThreads();
// Called with the planner lock held, right before a plan is made: the plan runs on `threads`
// threads (0: as many as the process may run on CPUs, counted now). Nothing when FFTW's threads
// are not set up.
void fftwPlanThreadsLocked(int threads);
