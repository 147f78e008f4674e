#pragma once
// The time-course plots' program-wide parts: the shared analysis settings in the preference
// file (record 2207) and the image window a plot window names for its sequence.

void installSeqPlotGlue();
