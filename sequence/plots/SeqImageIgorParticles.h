#pragma once
// The particle thresholds Igor Pro computes (methods 2, 3 and 4 of the particle analysis): the
// ROI's pixels go to Igor Pro as the wave "qvrn_tempimage", Igor Pro thresholds it and analyses
// its particles (through the user's function "QVRN_doParticle" when the experiment has one), and
// the counts, areas, centroids, pixel sums and particle map are read back.

#include "core/qvStatus.h"

#include <cstdint>

class SeqImageOnDisk;
struct SeqParticleResult;

// `thresholdOn` and `threshold`: pixels below the display minimum are sent as 0. With
// `functionKeyHeld` Igor Pro is not told to run silently. "Silent 3" ends every run; the first
// failure's status (266, "Igor Pro is not found in this computer.", when no Igor Pro answers),
// the outputs keeping what they had received.
statusT countParticlesInIgor(SeqImageOnDisk& image, int displayMode, int32_t roi, int64_t frame, int32_t minPix,
                             int32_t method, bool thresholdOn, double threshold, bool functionKeyHeld,
                             SeqParticleResult* out);
