#pragma once
// The camera / A-D link between camera panel 0 and the on-line A/D window: what the link asks
// of both windows (their visibility, whether they record, the panel's link box) and what camera
// runs ask of the A/D window (its trigger modes, its save flag, its linked sweep start and its
// record's data ID). Installed once both exist; removed before either goes.

class AdConv;
class AdOnline;
class BioImageDialog;
class SeqImage;

void installCameraAdLink(AdOnline* online, BioImageDialog* panel0);
// Near the end of launching, after the preference file: the windows of the on-line recording
// window, its stimulator and camera panel 0 are made (hidden) so that the Window menu lists them,
// and each camera panel that was visible at the last quit is shown again.
void openRigWindowsAtLaunch(AdOnline* online, BioImageDialog* panel0, BioImageDialog* panel1);
void removeCameraAdLink();
// The A/D record a camera panel's live sequence goes with: the on-line window's, while the link is
// on and active (its sweep is the one a linked run records beside the frames); none for any other
// image or without the link.
AdConv* cameraSequenceLinkedAdRecord(SeqImage* image);
