#pragma once
// The windows of the two scanning-rig dialogs: the acousto-optic scan controller and the
// scan-mirror two-photon panel. Each dialog is made once, on its first opening, and kept for the
// run; opening it again brings its window forward.

class AODcontrollerT;
class AodCameraPanels;
class DialogMirror2Pcontrol;

// Registers the two window layouts ("AODcontroller", "DialogMirror2Pcontrol").
void registerRigDialogNibs();

// Shows the scan controller (made on first use, its link state reset and not connected) with its
// idle poll running; `panels` (kept, may be null) is what its camera-panel buttons act on.
AODcontrollerT* openAodScanController(AodCameraPanels* panels);

// Shows the mirror panel (made on first use, on the scanner interface, the rig's laser power and
// shutter). The caller gives it its owner's panel states on first use.
DialogMirror2Pcontrol* openMirror2Pcontrol();
// The panel once made, else null.
DialogMirror2Pcontrol* mirror2PcontrolIfMade();
