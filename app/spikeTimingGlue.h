#pragma once
// The document opener's spike-timing row: ".spike" files open in a spike-timing window.

void installSpikeTimingGlue();
