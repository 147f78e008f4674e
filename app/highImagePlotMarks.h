#pragma once
// The ratio sequences' marks in their time-course plots and Igor graphs.

// Installs the plots' owner hooks: the reference ranges and kept baseline fits of an off-line
// ratio sequence, the F0 and 1stLast ranges of a Dovek set, for the plot drawn or exported.
void installHighImagePlotMarks();
