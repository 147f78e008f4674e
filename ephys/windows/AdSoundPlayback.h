#pragma once
// What the A/D window's sound toggle plays: the shown part of the two panel channels, each
// channel's raw display range mapped onto the full 16-bit audio range. Kept apart from the
// window so it is tested without a display or an audio device.

#include "ephys/data/PlayAudio.h"

#include <cstdint>
#include <vector>

class AdConv;

struct AdSoundPlayback {
    std::vector<int> channels;          // panel 0's channel first
    std::vector<const short*> sources;  // each channel's samples from `from` on
    std::vector<AudioMap> maps;
    int64_t from = 0;
    int64_t count = 0;                  // the stream is count + 1 samples long
    double samplesPerSec = 0;
};

// The playback of the record's displayed range for the channels of panels 0 and 1 (-1: the
// panel shows none); a channel plays only when it exists and is shown. The range's ends are
// truncated to samples and clamped to the record. False (nothing to play) without such a
// channel, without data or with fewer than 11 samples in the range.
bool adSoundPlayback(AdConv& record, int panel0Channel, int panel1Channel, AdSoundPlayback* out);
