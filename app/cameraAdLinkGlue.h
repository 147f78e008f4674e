#pragma once
// The camera / A-D link between camera panel 0 and the on-line A/D window: what the link asks
// of both windows (their visibility, whether they record, the panel's link box) and what camera
// runs ask of the A/D window (its trigger modes, its save flag, its linked sweep start and its
// record's data ID). Installed once both exist; removed before either goes.

class AdOnline;
class BioImageDialog;

void installCameraAdLink(AdOnline* online, BioImageDialog* panel0);
void removeCameraAdLink();
