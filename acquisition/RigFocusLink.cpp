#include "acquisition/RigFocusLink.h"

#include "devices/Autofocus.h"

#include <cmath>
#include <limits>
#include <mutex>

bool RigFocusLink::isConnected() const
{
    const FocusDrive* drive = FocusDrive::shared();
    return drive && drive->isOnline();
}

void RigFocusLink::scanRange(double* start, double* end, double* step) const
{
    const FocusDrive* drive = FocusDrive::shared();
    *start = drive ? drive->series.start : 0.0;
    *end = drive ? drive->series.end : 0.0;
    *step = drive ? drive->series.step : 0.0;
}

bool RigFocusLink::isReversed() const
{
    const FocusDrive* drive = FocusDrive::shared();
    return drive && drive->isInverted();
}

double RigFocusLink::zeroOffset() const
{
    const FocusDrive* drive = FocusDrive::shared();
    return drive ? double(drive->origin) : 0.0;
}

statusT RigFocusLink::moveTo(double value)
{
    FocusDrive* drive = FocusDrive::shared();
    if (!drive || !drive->isOnline() || !std::isfinite(value))
        return kErrGeneral;
    return statusT(drive->moveToValue(float(value), true, 0.0f));
}

double RigFocusLink::position() const
{
    FocusDrive* drive = FocusDrive::shared();
    if (!drive)
        return std::numeric_limits<double>::quiet_NaN();
    std::lock_guard<std::recursive_mutex> hold(drive->lockObject());
    return drive->rawPosition();
}

RigFocusLink& rigFocusLink()
{
    static RigFocusLink link;
    return link;
}

void installRigFocusLink() { FocusDriveLink::shared() = &rigFocusLink(); }
