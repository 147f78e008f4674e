#pragma once
// The focus drive the camera images step through their z stacks with: the rig's focus drive
// (FocusDrive::shared(), unit 2 of the microscope body once Devices › "Rig devices..." names the
// body's port), looked up at every call so that the link follows the drive the rig makes or
// closes. It is connected while that drive is on line, its z range is the drive's focus series
// (set by the focus control for the run), and it scans nothing by itself: the exposure cycle moves
// it to each slice and the sequence run brings it back where the stack started.

#include "acquisition/BioImageOnline.h"

class RigFocusLink : public FocusDriveLink {
public:
    bool isConnected() const override;
    bool scansByHardware() const override { return false; }
    void scanRange(double* start, double* end, double* step) const override;
    bool isReversed() const override;
    double zeroOffset() const override;
    // Moves the drive to a drive value, waiting until it stands; 256 without a drive on line or
    // for a value that is not a number.
    statusT moveTo(double value) override;
    // The drive's reading; NaN without a drive.
    double position() const override;
};

// The program's one link, which start-up installs as FocusDriveLink::shared().
RigFocusLink& rigFocusLink();
void installRigFocusLink();
