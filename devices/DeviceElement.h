#pragma once
// DeviceElement: base of the rig devices. A device made with registration on joins the global
// device list and leaves it when destroyed. An element is on line between a successful open
// (`connect`) and the next close (`savePositionNames`); closing stores the names of its
// positions in the user defaults and opening reads them back.
//
// FilterDrive: the filter drive of the camera panels, made once at launch. No filter hardware is
// attached: opening always succeeds and a move only records the new position.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>
#include <vector>

class DeviceElement {
public:
    explicit DeviceElement(bool registerInList);
    DeviceElement(const DeviceElement&) = delete;
    DeviceElement& operator=(const DeviceElement&) = delete;
    virtual ~DeviceElement();

    // The device's display name (empty here); it forms the user-default key of its names.
    virtual QString name() const { return {}; }
    // Device hooks: open and close the hardware (0 or a status), drive it to a position.
    virtual int64_t openDevice() { return 0; }
    virtual void closeDevice();
    virtual int64_t moveDevice(int32_t /*position*/, int32_t /*argument*/, float /*extra*/) { return 0; }
    virtual int32_t lastPosition() const { return -1; }

    // Moves to a position index: 256 while off line; 0 at once when the position is already
    // held; 266 (message "Error in <name>.") when the hook answers 256; another failing status
    // of the hook unchanged. The position changes only on success.
    virtual int64_t moveTo(int32_t position, bool wait, int32_t argument, float extra);

    // Opens the element tree: the host first, then this device, then every sub-element
    // (their failures ignored), then reads the position names back. 0 when already on line.
    int64_t connect();
    // Disconnects the element tree and stores its position names in the user defaults; does
    // nothing while the element is off line.
    virtual void savePositionNames();
    // Reads the stored names: 0, or 256 when nothing usable is stored (names unchanged).
    int64_t loadPositionNames();

    bool isOnline() const { return online_; }
    int32_t position() const { return position_; }
    QStringList positionNames;
    // Element that must be on line before this one (not owned); sub-elements opened and closed
    // with this one (not owned).
    DeviceElement* host = nullptr;
    std::vector<DeviceElement*> subElements;

    // The user-default key of the position names: "DeviceElement_" + name + "_posname".
    QString positionNamesKey() const;

    // The registered devices, in the order they joined.
    static std::vector<DeviceElement*>& list();

protected:
    std::recursive_mutex lock_;

private:
    void closeTree();

    bool registered_ = false;
    bool online_ = false;
    int32_t position_ = -1;
};

// The stored filter-drive settings records, kept as they lie: their first 16-bit word is the
// unit number.
constexpr int kFilterDriveParamRecSize = 40;
constexpr int kFilterDriveParamRec2Size = 200;

class FilterDrive : public DeviceElement {
public:
    FilterDrive();
    ~FilterDrive() override;

    // The program's filter drive: the first one in the device list, null when none was made.
    static FilterDrive* shared();

    QString name() const override { return QStringLiteral("filter drive"); }
    // Does nothing (0) while the drive is not in use.
    int64_t moveTo(int32_t position, bool wait, int32_t argument, float extra) override;

    int deviceType() const { return 0; }
    int unitNumber() const { return 0; }
    // Takes a pair of stored records: 0 (accepted).
    int64_t readParams(const uint8_t* rec, const uint8_t* rec2);
    // Fills a pair of records for storing; this drive leaves them as they are.
    void writeParams(uint8_t* rec, uint8_t* rec2) const;

    // Stores the drive's records, exposure factors and use switch under "FilterDrive_<unit>"
    // in the preferences.
    void saveSettings();
    // Reads them back: 256 when a record is missing or empty (nothing changed), the status of
    // taking the records when that fails, else 0.
    int64_t loadSettings();

    // The drive is used for acquisition; moves happen only while it is set.
    bool useFilter = false;
    // Exposure-time factors of dark, F2, extra 1, extra 2, extra 3.
    float exposeTimeFactor[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
};
