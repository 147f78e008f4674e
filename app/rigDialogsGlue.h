#pragma once
// The scanning-rig dialogs opened from the Devices menu, connected to the camera panels: the
// scan controller's buttons act on camera panel 0 (and look at the other panel's state); the
// mirror panel's owner is camera panel 0, whose focus control recalibrates its power curve after
// a laser power change.

#include "devices/AODcontrollerT.h"
#include "core/qvStatus.h"

#include <cstdint>

class BioImageDialog;

// What the scan controller asks of the camera panels, answered by the program's two panels
// (BioImageDialog::panel); a missing panel counts as idle and its buttons do nothing.
class CameraPanelsForAod : public AodCameraPanels {
public:
    uint32_t panelFlags(int panel) const override;
    void requestStop() override;
    void updateAcquisitionSettings() override;
    statusT startSequence() override;
};

// The stage controller's field of view follows the live full-frame image of camera panel 0.
void installRigDialogsGlue();

// Open (or bring forward) the dialogs; false when the window could not be made.
bool openAodScanControllerOfCameraPanels();
bool openMirror2PcontrolOfCameraPanel();

// The stage window on the rig's XY stage (brought forward when open): 0; 266 with a message
// when no stage is set up or it does not answer.
statusT openRigStageController();
// Camera panel 0's focus control window (made once, kept until quit) on the rig's focus drive,
// with the pointing board when one is plugged in: 0; 256 without the panel; 266 with a message
// (shown) when no focus drive is set up.
statusT openRigFocusControl();
// The focus control window once made, else null.
class FocusControlDialog* rigFocusControl();
// The open stage window, or null.
class StageController* rigStageController();
// The "Rig devices" sheet over the front window: on OK the stage window closes before the
// devices are made again. True when confirmed.
bool runRigDevicesSheetOfProgram();
// Makes the devices of the stored ports (at start-up), telling the user what did not open.
void createStoredRigDevices();
// Closes the stage and focus control windows and the devices made from the ports (at quit,
// before the camera panels go).
void closeRigDevices();
