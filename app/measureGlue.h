#pragma once
// Hooks the sequence measurements into the shell: the whole ROI time-course
// computation of sequences and the measurement record of a movie's background run.

class SeqImageMovie;

// Installs both (called once at start-up). Any later call installs them again.
void installMeasureGlue();
