#pragma once
// The document opener's EEG row: ".edf", ".bdf", ".eeg" and ".m00" files open in the EEG viewer, which
// shows its own window or its own failure.

void installEegGlue();
