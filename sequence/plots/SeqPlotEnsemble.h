#pragma once
// The event ensemble of a time-course plot: one experiment for the plot's image, a cell per ROI
// holding a channel for every plot of the image whose window is shown (the ROI's detector with
// its events when that plot has one, else the ROI's values alone), so that the ensemble window
// compares the events of all ROIs and plots. Main thread only.

#include "sequence/plots/SeqPlotBase.h"

#include <QString>

#include <memory>
#include <vector>

class EventEnsembleExp;

// The experiment named `name` (the image's data ID), its periods bounded by `marksSec` (the
// record's event marks, seconds; sorted here); null when the plot has no unit. The plots are the
// owner's plot list (the plot alone when it has none), those with a shown window; a later plot of
// the same data kind replaces an earlier one. The recording lasts the plot's recording duration,
// and its frame times (seconds) go under "lapseArrayF32".
std::shared_ptr<EventEnsembleExp> eventEnsembleExpFromSeqPlot(SeqPlotBase& plot, const QString& name,
                                                              std::vector<double> marksSec);
