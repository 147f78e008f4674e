#pragma once
// Connects the particle tracker to the image windows: the sequence makes its particle tracker
// (option item "Particle tracker...") through the factory installed here, whose panel opens as
// a child of the image's window.

// Installs seqTrackerFactories().particleTracker, and the quantum-dot tracker's dialog ("QDot
// tracker..."), drawing and image-file entry. Runs after the image window layer has installed
// its hooks.
void installParticleTrackerGlue();
