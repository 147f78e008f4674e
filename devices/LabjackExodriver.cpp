#include "devices/LabjackExodriver.h"

#include <algorithm>
#include <cstdlib>

long getCalibrationInfo(LabjackDevice* device, uint8_t* record)
{
    if (!device || !record)
        return 1;
    return device->readCalibration(record);
}

long eDAC(LabjackDevice* device, uint8_t* calibration, long configure, long channel, double volts,
          long /*binary*/, long /*reserved1*/, long /*reserved2*/)
{
    if (!device || !calibration)
        return 1;
    return device->setAnalogOut(calibration, configure != 0, channel, volts);
}

LabjackExodriver::~LabjackExodriver()
{
    std::free(calibration);
}

int64_t LabjackExodriver::open()
{
    // The Exodriver (liblabjackusb) is not available on this system: no device.
    std::lock_guard<std::mutex> g(lock);
    device = nullptr;
    return 256;
}

void LabjackExodriver::attach(LabjackDevice* d)
{
    std::lock_guard<std::mutex> g(lock);
    if (d != device) {
        std::free(calibration);
        calibration = nullptr;
        std::fill(std::begin(channelState), std::end(channelState), uint8_t(0));
    }
    device = d;
}

int64_t LabjackExodriver::analogOut(int32_t channel, double volts)
{
    if (!device)
        return 256;
    // channelState has 32 entries: a channel outside them would write past the record.
    if (channel < 0 || channel >= kLabjackChannels)
        return 256;
    std::lock_guard<std::mutex> g(lock);
    if (!device) {
        status = 256;
        return status;
    }
    if (!calibration) {
        calibration = static_cast<uint8_t*>(std::calloc(1, kLabjackCalibrationBytes));
        if (!calibration || getCalibrationInfo(device.load(), calibration) != 0) {
            std::free(calibration);
            calibration = nullptr;
            status = 256;
            return status;
        }
    }
    status = 0;
    status = eDAC(device.load(), calibration, channelState[channel] != 3, channel, volts, 0, 0, 0);
    if (status == 0)
        channelState[channel] = 3;
    return status;
}

int64_t LabjackExodriver::digitalOut(int32_t line, bool high)
{
    if (!device || line < 0 || line >= kLabjackChannels)
        return 256;
    std::lock_guard<std::mutex> g(lock);
    status = device.load()->setDigitalOut(channelState[line] != 1, line, high ? 1 : 0);
    if (status == 0)
        channelState[line] = 1;
    return status;
}

LaserPower::~LaserPower() { savePositionNames(); }

int64_t LaserPower::setDeviceValue(float value, float settleMs)
{
    if (!driver_ || !driver_->device)
        return 256;
    startSettle(std::max(double(settleMs), 50.0) * 0.001);
    return setVoltage(double(value));
}

DeviceShutter::~DeviceShutter() = default;

void DeviceShutter::savePositionNames()
{
    if (isOnline() && position() != 0)
        moveTo(0, true, 0, 0.0f);
    DeviceElement::savePositionNames();
}

Shutter::~Shutter() { savePositionNames(); }

int64_t Shutter::moveDevice(int32_t position, int32_t, float settleMs)
{
    if (!driver_ || !driver_->device)
        return 256;
    startSettle(double(settleMs) * 0.001);
    return driver_->digitalOut(7, position != 0) == 0 ? 0 : 256;
}

int64_t LaserPower::setVoltage(double volts)
{
    if (!driver_)
        return 256;
    volts = std::clamp(volts, 0.0, 1.0);
    return driver_->analogOut(0, volts);
}
