#pragma once
// DeviceElement: base of the rig devices. A device made with registration on joins the global
// device list and leaves it when destroyed. FilterDrive: the filter drive, made once at launch.

#include <vector>

class DeviceElement {
public:
    explicit DeviceElement(bool registerInList);
    DeviceElement(const DeviceElement&) = delete;
    DeviceElement& operator=(const DeviceElement&) = delete;
    virtual ~DeviceElement();

    // Stores the position names of the device and of its sub-devices in the user defaults.
    virtual void savePositionNames();

    // The registered devices, in the order they joined.
    static std::vector<DeviceElement*>& list();

private:
    bool registered_ = false;
};

class FilterDrive : public DeviceElement {
public:
    FilterDrive() : DeviceElement(true) {}
    ~FilterDrive() override;
};
