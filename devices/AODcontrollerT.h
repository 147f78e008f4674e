#pragma once
// The acousto-optic scan controller dialog. The program keeps one instance for its whole run
// (gAODcontroller); its controls are found by tag through the window layer.
//
// The dialog gathers the photon-counting link and its detector modules, the deflector test
// panel, a scanner line switch and a few buttons that act on camera panel 0. Link, detector and
// scanner statuses are not shown: a control whose device is absent does nothing. A connect to a
// server that answers without photon-counting or detector-control modules says so in an alert.

#include <cstdint>

#include "devices/AOMdriver.h"
#include "devices/SpcSlave.h"
#include "devices/aodScan.h"
#include "ui/dialogT.h"
#include "core/qvStatus.h"
#include "core/timerT.h"

// What the dialog asks of the camera panels (0 and the other one). Absent panels: the buttons
// that forward to them do nothing.
class AodCameraPanels {
public:
    virtual ~AodCameraPanels() = default;
    // The acquisition state word of panel 0 or 1 (0x1 running, 0x4, 0x8, 0x100 busy).
    virtual uint32_t panelFlags(int panel) const = 0;
    // Sets panel 0's stop-request flag.
    virtual void requestStop() = 0;
    // Panel 0 reads its acquisition settings again.
    virtual void updateAcquisitionSettings() = 0;
    // Starts a sequence acquisition on panel 0; 0 when it started.
    virtual statusT startSequence() = 0;
};

class AODcontrollerT : public dialogT {
public:
    aodAxisScan scanX; // filled unreversed
    aodAxisScan scanY; // filled reversed
    // Content height restored when the lower section is shown again; taken when it is hidden.
    int32_t fullHeight = 0;
    AodCameraPanels* cameraPanels = nullptr;

    using dialogT::dialogT;
    ~AODcontrollerT() override = default;

    // Fills both axis records from the controls.
    void fillAxisScans();

    bool action(int64_t tag) override;
    // The dialog lives for the run: its close box only hides the window.
    void requestClose() override { hide(); }
    // Listed in the Window menu under its own title, in bold as the camera panels and the Log
    // are, so that a controller closed by its close box is found there again.
    bool isAppearInWindowMenu(QString* title, bool* bold, bool* hasSubmenu) override;
    // Polls the overload lamps of the detector modules.
    void idle() override;

    statusT connectLink();
    // Drives the deflectors to the selected test point; with a dwell of 0 or less keeps the
    // dialog in its modal loop, driving the point again after each click on a bit switch. False
    // when refused (already running).
    bool runTest();
    void showSection(bool on);

    double deflectorCentre();
    double deflectorLow();
    double deflectorHigh();

    // Scanner line 2 to the setting, the stage to the stored low (1404) or high (1405)
    // position, and camera panel 0 told of the change.
    void setMagnification(bool high);
    // The stage position in its field (1403).
    void showStagePosition(int32_t pulses);

    // The bit switches 1130–1137 and 1140 as a control word.
    uint32_t controlWord();

    // Fills the detector fields of entry 0 or 1 from its module's parameter record (when the
    // module is idle and its record valid) and enables its group while the entry exists.
    void fillDetectorFields(int entry);

private:
    // True when the tag is a detector control (acted on or not).
    bool detectorAction(int64_t tag);
    timerT lampTimers_[2];
    bool lampTimersStarted_ = false;
};

// The link to the photon-counting modules that the dialog drives: one record for the whole run,
// reset and not initialised at start.
SpcLinkState& aodLinkState();

// The acousto-optic modulator's driver and the magnification stage the dialog drives: one each
// for the whole run, their lines closed until the dialog opens them.
AOMdriver& aodModulatorDriver();
SigmaStageController& aodMagnificationStage();

// The program's one controller; null until the program makes it.
extern AODcontrollerT* gAODcontroller;
