#pragma once
// FFTW's planner is not thread-safe: every plan made or destroyed anywhere in the program (A/D
// spectra, stack filters, deconvolution) holds this one lock.

#include <mutex>

std::mutex& fftwPlannerLock();
