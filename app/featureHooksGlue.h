#pragma once
// The window layer's answers to what the document and device code asks of the user or of
// other windows, installed at start by the shell: the photon-counting server's address dialog,
// the camera / A-D link window, the IPLab frame-interval question, the FluoView further-channel
// panel, the keys a frame correction reads, the document code's window poster and the opener of
// the platform's capture devices.

void installFeatureHooks();
