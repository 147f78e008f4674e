#include "devices/Mirror2Pcontrol.h"

#include "devices/DeviceElement.h"
#include "devices/LabjackExodriver.h"
#include "ui/messageT.h"
#include "devices/SpeedyInterface.h"
#include "core/pref.h"

#include <algorithm>
#include <climits>
#include <cmath>

void setEpiShutter(void* handle, int32_t s, bool store)
{
    speedyConfigureLine(handle, 10, 1);
    speedyConfigureLine(handle, 11, 1);
    speedySetDigitalLine(handle, 10, s == 1 ? 1 : 0);
    speedySetDigitalLine(handle, 11, s == 0 ? 1 : 0);
    if (store)
        Global(QStringLiteral("mirror2p_EpiShutter")).setValue(s + 1);
}

void setTransmitLight(bool on) { Global(QStringLiteral("mirror2PtransmitLight")).setValue(on ? 1 : 0); }

namespace {
double mirrorHeld(double v)
{
    // A field holding no number parks that axis at the centre.
    if (std::isnan(v))
        return 0.0;
    return std::clamp(v, -Mirror2Pcontrol::kMirrorLimit, Mirror2Pcontrol::kMirrorLimit);
}

constexpr int32_t kMirrorGreyedTags[] = {901, 902, 903, 904, 905, 10, 60};
} // namespace

bool Mirror2Pcontrol::isEnabled(int32_t tag) const
{
    const auto it = enabled_.find(tag);
    return it == enabled_.end() || it->second;
}

void Mirror2Pcontrol::setEnabled(int32_t tag, bool on) { enabled_[tag] = on; }

double Mirror2Pcontrol::heldX() const { return mirrorHeld(mirrorX); }
double Mirror2Pcontrol::heldY() const { return mirrorHeld(mirrorY); }

void Mirror2Pcontrol::moveToFields() { speedyMoveMirrorsTo(scannerHandle, heldX(), heldY()); }

bool Mirror2Pcontrol::action(int32_t tag)
{
    const uint32_t own = ownPanelState ? ownPanelState() : 0;
    const uint32_t other = otherPanelState ? otherPanelState() : 0;
    switch (tag) {
    case 17: setEpiShutter(scannerHandle, epiItem == 2 ? 1 : epiItem == 3 ? 2 : 0, false); return true;
    case 18:
        if (laserPower && std::isfinite(laserPercent))
            laserPower->moveToValue(float(laserPercent / 100.0), false, 0.0f);
        if (ownPanelState && own == 0 && calibrateExposeAdjust && std::isfinite(laserPercent))
            calibrateExposeAdjust(laserPercent);
        return true;
    case 22:
    case 23: {
        // A panel moving the stage or acquiring keeps the mirrors where they are, unless it only
        // holds flag 0x1000.
        auto busy = [](uint32_t s) { return s != 0 && !(s & 0x1000); };
        if (busy(own) || busy(other))
            return true;
        moveToFields();
        return true;
    }
    case 24:
        if (shutter)
            shutter->moveTo(shutterOn ? 1 : 0, true, 0, 0.0f);
        return true;
    case 25:
        if (parked)
            speedyMoveMirrorsTo(scannerHandle, 0.0, 0.0);
        else
            moveToFields();
        return true;
    case 40: setTransmitLight(transmitLight); return true;
    case 901:
    case 902:
    case 903:
    case 904:
    case 905:
        if (ownPanelState)
            setEnabled(16, !((own & 1u) || (other & 1u)));
        return true;
    default: return false;
    }
}

statusT Mirror2Pcontrol::doCommand(int64_t code)
{
    if (code != 31068 && code != 31069)
        return kErrNotSupported;
    for (int32_t tag : kMirrorGreyedTags)
        setEnabled(tag, code == 31069);
    return kNoErr;
}

void Mirror2Pcontrol::idle()
{
    if (speedyLockStatus(scannerHandle, nullptr) == -7)
        return;
    uint32_t high = 0;
    const int32_t st = speedyReadLine(scannerHandle, 1, &high);
    setEnabled(13, st == 0 && high != 0);
    button13On = false;
}

// ---- the rig's devices and the panel's window ----

namespace {
// Both devices are on the rig's one LabJack. Kept for the whole run and never destroyed: device
// elements are closed by the quit, not by static destruction.
LabjackExodriver& mirrorRigLabjack()
{
    static auto* driver = new LabjackExodriver;
    return *driver;
}
} // namespace

LaserPower& mirrorRigLaserPower()
{
    static auto* power = new LaserPower(&mirrorRigLabjack());
    return *power;
}

Shutter& mirrorRigShutter()
{
    static auto* shutter = new Shutter(&mirrorRigLabjack());
    return *shutter;
}

namespace {
constexpr int32_t kMirrorShownStateTags[] = {13, 16, 901, 902, 903, 904, 905, 10, 60};
}

void DialogMirror2Pcontrol::readControls()
{
    // The scanner interface may have opened since the panel was made.
    rules.scannerHandle = gSpeedyInterface.handle;
    rules.mirrorX = getDouble(22);
    rules.mirrorY = getDouble(23);
    rules.shutterOn = isControlOn(24);
    rules.parked = isControlOn(25);
    rules.transmitLight = isControlOn(40);
    rules.epiItem = getInt(17);
    rules.laserPercent = getDouble(18);
}

void DialogMirror2Pcontrol::showEnabledStates()
{
    for (int32_t tag : kMirrorShownStateTags)
        if (viewWithTag(tag))
            hiliteControl(tag, rules.isEnabled(tag));
}

bool DialogMirror2Pcontrol::action(int64_t tag)
{
    if (tag == 30) {
        vec2<double> size(isControlOn(30) ? wideWidth : narrowWidth, contentHeight);
        if (size.x > 0 && size.y > 0)
            resizeContent(size, true);
        return true;
    }
    readControls();
    const bool handled = tag >= INT32_MIN && tag <= INT32_MAX && rules.action(int32_t(tag));
    showEnabledStates();
    return handled || dialogT::action(tag);
}

int64_t DialogMirror2Pcontrol::doCommand(messageT* msg)
{
    if (msg && (msg->code == 31068 || msg->code == 31069)) {
        rules.doCommand(msg->code);
        showEnabledStates();
        return 0;
    }
    return dialogT::doCommand(msg);
}

void DialogMirror2Pcontrol::idle()
{
    rules.scannerHandle = gSpeedyInterface.handle;
    rules.idle();
    if (viewWithTag(13))
        turnControl(13, false, rules.isEnabled(13));
}

std::vector<vec2<double>> aomCalibrationLine(const AOMcalibrationT* calibration, const rectT<double>& bounds)
{
    std::vector<vec2<double>> line;
    if (!calibration)
        return line;
    const size_t n = std::min(calibration->drive.size(), calibration->power.size());
    if (n == 0)
        return line;
    const auto [dLo, dHi] = std::minmax_element(calibration->drive.begin(), calibration->drive.begin() + ptrdiff_t(n));
    const auto [pLo, pHi] = std::minmax_element(calibration->power.begin(), calibration->power.begin() + ptrdiff_t(n));
    // The frame is stroked 1 inside the bounds; the line keeps 2 more from it.
    const double left = bounds.o.x + std::min(bounds.s.x, 0.0) + 3.0;
    const double top = bounds.o.y + std::min(bounds.s.y, 0.0) + 3.0;
    const double w = std::max(0.0, std::fabs(bounds.s.x) - 6.0), h = std::max(0.0, std::fabs(bounds.s.y) - 6.0);
    const double dSpan = double(*dHi) - double(*dLo), pSpan = double(*pHi) - double(*pLo);
    line.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const double fx = dSpan > 0 ? (double(calibration->drive[i]) - double(*dLo)) / dSpan : 0.0;
        const double fy = pSpan > 0 ? (double(calibration->power[i]) - double(*pLo)) / pSpan : 0.0;
        line.emplace_back(left + fx * w, top + h - fy * h);
    }
    return line;
}
