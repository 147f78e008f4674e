#pragma once
// The off-line ratio sequences' marks in their time-course plots and Igor graphs.

// Installs the plots' owner hooks: the reference ranges and kept baseline fits of the sequence
// whose plot is drawn or exported.
void installHighImagePlotMarks();
