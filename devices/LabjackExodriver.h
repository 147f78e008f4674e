#pragma once
// LabJack U3/U6 analog output through the LabJack driver routines.
//
// The LabJack Exodriver is not packaged for Debian, so no device is ever opened on this
// system: open() answers 256 ("no device") and analogOut answers 256. A LabjackDevice is
// the seam where a USB back-end plugs in; the calibration and configuration logic below
// is the same for any back-end.

#include "devices/DeviceElement.h"

#include <atomic>
#include <cstdint>
#include <mutex>

constexpr int kLabjackCalibrationBytes = 184;
constexpr int kLabjackChannels = 32;

// One opened device; the two driver routines below talk to it.
class LabjackDevice {
public:
    virtual ~LabjackDevice() = default;
    // Reads the calibration constants into a 184-byte record: 0 or a driver error.
    virtual long readCalibration(uint8_t* record) = 0;
    // Configures `channel` as an analog output when `configure`, then sets it to `volts`
    // using the calibration: 0 or a driver error.
    virtual long setAnalogOut(const uint8_t* calibration, bool configure, long channel, double volts) = 0;
    // Sets a digital line, first configuring it as an output when `configure`: 0 or a driver
    // error (a device without digital lines answers -1).
    virtual long setDigitalOut(bool configure, long line, long state)
    {
        (void)configure, (void)line, (void)state;
        return -1;
    }
};

// Driver routines. getCalibrationInfo: 0 on success, non-zero on any failure (a null
// device or record fails). eDAC: 0, or non-zero for a missing device or calibration
// or a device error.
long getCalibrationInfo(LabjackDevice* device, uint8_t* record);
long eDAC(LabjackDevice* device, uint8_t* calibration, long configure, long channel, double volts,
          long binary, long reserved1, long reserved2);

class LabjackExodriver {
public:
    std::mutex lock;                        // serialises all access to the device
    // Not owned; null when no device is open. Atomic because the first test is made unlocked.
    std::atomic<LabjackDevice*> device{nullptr};
    uint8_t* calibration = nullptr;         // owned 184-byte record, read on first use
    uint8_t channelState[kLabjackChannels] = {}; // 3: line configured as analog output
    int64_t status = 0;                     // result of the last device operation

    LabjackExodriver() = default;
    ~LabjackExodriver();
    LabjackExodriver(const LabjackExodriver&) = delete;
    LabjackExodriver& operator=(const LabjackExodriver&) = delete;

    // Opens the first LabJack found: 256 on this system, where no driver exists.
    int64_t open();
    // Uses an already opened device (a USB back-end, or a test double). Not owned.
    void attach(LabjackDevice* d);

    // Sets the voltage of one analog output: 0, 256 without a device or calibration or for a
    // channel outside 0..31, else the driver's code. Any thread.
    int64_t analogOut(int32_t channel, double volts);
    // Sets a digital line high or low (set up as an output on first use): 0, 256 without a
    // device or for a line outside 0..31, else the driver's code.
    int64_t digitalOut(int32_t line, bool high);
};

// The laser power control: channel 0 of its LabJack, voltage held within 0..1; as a device
// element its value is the power fraction and each change settles for at least 50 ms.
class LaserPower : public DeviceElement {
public:
    explicit LaserPower(LabjackExodriver* driver = nullptr) : DeviceElement(false), driver_(driver) {}
    ~LaserPower() override;
    // 256 without a driver; otherwise the status of analogOut.
    int64_t setVoltage(double volts);

    float minValue() const override { return 0.0f; }
    float maxValue() const override { return 1.0f; }
    // `settleMs` is the settle time asked for, in milliseconds.
    int64_t setDeviceValue(float value, float settleMs) override;

private:
    LabjackExodriver* driver_;
};

// A device with the two positions 0 and 1.
class DeviceTwoState : public DeviceElement {
public:
    DeviceTwoState() : DeviceElement(false) {}
    int32_t lastPosition() const override { return 1; }
};

// A shutter. Going off line (at quit, or when its host closes) drives it closed first, while it
// can still be driven: a shutter left open would keep exposing the specimen.
class DeviceShutter : public DeviceTwoState {
public:
    ~DeviceShutter() override;
    QString name() const override { return QStringLiteral("shutter"); }
    void savePositionNames() override;
};

// The shutter on digital line 7 of its LabJack. A move that the device did not carry out fails
// (256: "Error in shutter."), so the shutter never counts as moved when it was not.
class Shutter : public DeviceShutter {
public:
    explicit Shutter(LabjackExodriver* driver = nullptr) : driver_(driver) {}
    ~Shutter() override;
    int64_t moveDevice(int32_t position, int32_t argument, float settleMs) override;

private:
    LabjackExodriver* driver_;
};
