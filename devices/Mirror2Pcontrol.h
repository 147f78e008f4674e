#pragma once
// The control panel of the scan-mirror two-photon rig: the mirrors on a point or parked at the
// origin, the epi-illumination lines and the transmitted-light flag, the light shutter, the
// laser power in percent (which recalibrates the focus control's power curve), button 13
// following the scanner's input line 1, and controls greyed while a camera exposure runs
// (31068 … 31069). The rules need no display; a window shows the controls by tag.

#include "ui/dialogT.h"
#include "core/qvStatus.h"

#include "core/geometry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class DeviceElement;

// Epi-illumination state s (0, 1, 2): scanner lines 10 and 11 configured with mode 1, line 10
// = (s = 1), line 11 = (s = 0); with `store`, s + 1 under "mirror2p_EpiShutter".
void setEpiShutter(void* scannerHandle, int32_t state, bool store);
// "mirror2PtransmitLight": 1 or 0.
void setTransmitLight(bool on);

class Mirror2Pcontrol {
public:
    static constexpr double kMirrorLimit = 9.6657;

    // The devices and the camera panels it works with (any may be missing).
    DeviceElement* laserPower = nullptr;
    DeviceElement* shutter = nullptr;
    void* scannerHandle = nullptr;
    // Busy words of the owner's camera panel and of the other panel; without an owner there is
    // no panel to ask.
    std::function<uint32_t()> ownPanelState;
    std::function<uint32_t()> otherPanelState;
    // The focus control's calibration of its power curve with a level in percent.
    std::function<void(double level)> calibrateExposeAdjust;

    // The controls' values.
    double mirrorX = 0.0;        // 22
    double mirrorY = 0.0;        // 23
    bool shutterOn = false;      // 24
    bool parked = false;         // 25
    bool transmitLight = false;  // 40
    int32_t epiItem = 0;         // 17
    double laserPercent = 0.0;   // 18
    bool button13On = false;

    bool isEnabled(int32_t tag) const;
    void setEnabled(int32_t tag, bool on);

    // A control acted: true when handled.
    bool action(int32_t tag);
    // 31068 greys 901–905, 10 and 60; 31069 enables them: 0 for those, 270 for others.
    statusT doCommand(int64_t code);
    void idle();
    // The mirror fields held to the mirrors' limits.
    double heldX() const;
    double heldY() const;

private:
    void moveToFields();
    std::map<int32_t, bool> enabled_;
};

class LaserPower;
class Shutter;

// The rig's laser power and light shutter that the mirror panel drives: one each for the whole
// run, on the rig's LabJack (which answers "no device" until a back-end is attached).
LaserPower& mirrorRigLaserPower();
Shutter& mirrorRigShutter();

// The panel's window: the controls by tag, read into the rules before each action; the enabled
// states the rules keep are shown on the controls after each action, command and idle step.
class DialogMirror2Pcontrol : public dialogT {
public:
    Mirror2Pcontrol rules;
    // Content widths of the size switch (30) off and on, and the height used with them.
    double narrowWidth = 0.0, wideWidth = 0.0, contentHeight = 0.0;

    using dialogT::dialogT;
    ~DialogMirror2Pcontrol() override = default;

    bool action(int64_t tag) override;
    int64_t doCommand(messageT* msg) override;
    // The panel lives for the run: its close box only hides the window.
    void requestClose() override { hide(); }
    void idle() override;
    // The controls' values into the rules.
    void readControls();
    // The rules' enabled states onto the controls.
    void showEnabledStates();
};

// The acousto-optic modulator's power calibration: drive values and the powers measured at them
// (lists of equal length).
struct AOMcalibrationT {
    std::vector<float> drive;
    std::vector<float> power;
};

// The calibration graph's line in a view of `bounds` (y running down): each point (drive, power)
// mapped linearly into the bounds inset by 3 (x from the drive values, y from the powers with the
// lowest power at the bottom; an axis whose range is 0 maps to its left or bottom edge), in list
// order. Empty without a calibration or without data.
std::vector<vec2<double>> aomCalibrationLine(const AOMcalibrationT* calibration, const rectT<double>& bounds);
