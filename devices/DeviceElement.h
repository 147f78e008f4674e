#pragma once
// DeviceElement: base of the rig devices. A device made with registration on joins the global
// device list and leaves it when destroyed. An element is on line between a successful open
// (`connect`) and the next close (`savePositionNames`); closing stores the names of its
// positions in the user defaults and opening reads them back.
//
// FilterDrive: the filter drive of the camera panels, made once at launch. No filter hardware is
// attached: opening always succeeds and a move only records the new position.

#include <QObject>
#include <QString>
#include <QStringList>

#include "devices/LastValueCue.h"

#include <condition_variable>
#include <functional>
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
    // Device hooks: open and close the hardware (0 or a status), drive it to a position or a
    // value. A hook that starts a movement that takes time calls startSettle.
    virtual int64_t openDevice() { return 0; }
    virtual void closeDevice();
    virtual int64_t moveDevice(int32_t /*position*/, int32_t /*argument*/, float /*extra*/) { return 0; }
    // 270 (not supported) here.
    virtual int64_t setDeviceValue(float value, float extra);
    virtual int32_t firstPosition() const { return 0; }
    virtual int32_t lastPosition() const { return -1; }
    virtual float minValue() const { return 0.0f; }
    virtual float maxValue() const { return 0.0f; }
    virtual int32_t auxCode() const { return 0; }
    virtual QString auxText() const { return {}; }
    bool hasPositions() const { return lastPosition() - firstPosition() + 1 > 0; }

    // Moves to a position index: 256 while off line; 0 at once when the position is already
    // held; 266 (message "Error in <name>.") when the hook answers 256; another failing status
    // of the hook unchanged. The position changes only on success. With `wait` it then waits
    // for the device to settle: 268 when it does not within moveWaitLimit seconds.
    virtual int64_t moveTo(int32_t position, bool wait, int32_t argument, float extra);
    // Moves to a value clamped to the value range: 256 while off line; 0 at once when the
    // clamped value is held; a failing status of the hook unchanged; with `wait` 268 as above.
    int64_t moveToValue(float value, bool wait, float extra);
    // moveToValue with the current value plus the step.
    virtual int64_t moveBy(bool wait, float step, float extra);

    // Whether the settle time of the last move has not passed yet: 0, or a status.
    virtual int64_t isSettling(bool* busy);
    // Waits until the device has settled: 0; 268 after `limit` seconds; a failing status of
    // isSettling. Sleeps between queries; the lock is held only for each query.
    int64_t waitIdle(float limit);

    // Drives the sub-elements' stored moves (batch mode of their host). 0.
    virtual int64_t flushPendingMoves();

    // Opens the element tree: the host first, then this device, then every sub-element
    // (their failures ignored), then reads the position names back. 0 when already on line.
    int64_t connect();
    // Disconnects the element tree and stores its position names in the user defaults; does
    // nothing while the element is off line.
    virtual void savePositionNames();
    // Reads the stored names: 0, or 256 when nothing usable is stored (names unchanged).
    int64_t loadPositionNames();

    // The position-name sheet: one row per position from the first to the last; column 1 the
    // 1-based row number, column 2 the row's name, or its number while it has none. Only column 2
    // takes a value: the names up to the row are first filled with their numbers.
    int64_t positionNameRows() const;
    QString positionNameCell(int64_t row, int column) const;
    bool setPositionNameCell(int64_t row, int column, const QString& value);
    // Runs the sheet that the window layer installed (`positionNameSheet`; `parent` is the window
    // it opens on, or null): 0 when closed with OK; 257 on Cancel, which puts back the names the
    // sheet opened with, or when no sheet is installed. The names reach the user defaults when
    // the element closes.
    virtual int64_t configurePositionNames(QObject* parent);
    // The sheet: answers 0 for OK, 257 for Cancel.
    static std::function<int64_t(DeviceElement&, QObject* parent)>& positionNameSheet();

    bool isOnline() const { return online_; }
    int32_t position() const { return position_; }
    float value() const { return value_; }
    // Takes a value the device is known to hold without driving it (a device off line whose
    // position the user states).
    void setValueWithoutMove(float v) { value_ = v; }
    std::recursive_mutex& lockObject() { return lock_; }
    QStringList positionNames;
    // Element that must be on line before this one (not owned); sub-elements opened and closed
    // with this one (not owned).
    DeviceElement* host = nullptr;
    std::vector<DeviceElement*> subElements;
    // User-default keys under which the position and the value are kept after each move; empty:
    // not kept.
    QString positionKey;
    QString valueKey;
    // Set on a host: moves of its sub-elements are stored, not driven, until flushed.
    bool batchMode = false;
    // Seconds that a move with its wait flag waits for the device to settle.
    double moveWaitLimit = 10.0;
    // Background queues of a controller's position and value requests.
    LastValueCue<int> positionCue;
    LastValueCue<float> valueCue;

    // The user-default key of the position names: "DeviceElement_" + name + "_posname".
    QString positionNamesKey() const;

    // The registered devices, in the order they joined.
    static std::vector<DeviceElement*>& list();

protected:
    // Called by a hook (under the lock) when it drives the hardware: the move needs `seconds`
    // to take effect. Wakes waiters so that they see the new settle time.
    void startSettle(double seconds);

    std::recursive_mutex lock_;

private:
    void closeTree();
    int64_t settleWait(bool wait);

    bool registered_ = false;
    bool online_ = false;
    int32_t position_ = -1;
    float value_ = 0.0f;
    double moveStart_;
    double settleTime_ = 0.0;
    std::mutex settleMutex_;
    std::condition_variable settleChanged_;

    bool movePending_ = false;
    int32_t pendingPosition_ = 0;
    int32_t pendingArgument_ = 0;
    float pendingExtra_ = 0.0f;
};

// The stored filter-drive settings records, kept as they lie: their first 16-bit word is the
// unit number.
constexpr int kFilterDriveParamRecSize = 40;
constexpr int kFilterDriveParamRec2Size = 200;

class OlympusIX71;

class FilterDrive : public DeviceElement {
public:
    FilterDrive();
    ~FilterDrive() override;

    // The program's filter drive: the first plain filter drive in the device list (the microscope
    // body answers the same operations but is not it), null when none was made.
    static FilterDrive* shared();
    // The process-wide microscope body; null until one is made and handed over. Every user checks.
    static OlympusIX71* microscope();
    static void setMicroscope(OlympusIX71* body);

    // Whether the device can be used now (the microscope body answers it): false here.
    virtual bool isUsable() { return false; }
    // Least time between two commands to the device, in milliseconds: 0 here.
    virtual int32_t commandIntervalMs() const { return 0; }

    QString name() const override { return QStringLiteral("filter drive"); }
    // Does nothing (0) while the drive is not in use.
    int64_t moveTo(int32_t position, bool wait, int32_t argument, float extra) override;

    int deviceType() const { return 0; }
    int unitNumber() const { return 0; }
    // Takes a pair of stored records: 0 (accepted).
    int64_t readParams(const uint8_t* rec, const uint8_t* rec2);
    // Fills a pair of records for storing; this drive leaves them as they are.
    void writeParams(uint8_t* rec, uint8_t* rec2) const;

    // Connects the drive and moves it to position 0, waiting: 0. A failed move disconnects it
    // again. A failure other than a cancel (257) is shown, with `report`, as "Filter drive does
    // not respond! (<stored message for 266, else the code>)". Answers the status.
    int64_t connectReporting(bool report);

    // Stores the drive's records, exposure factors and use switch under "FilterDrive_<unit>"
    // in the preferences.
    void saveSettings();
    // Reads them back: 256 when a record is missing or empty (nothing changed), the status of
    // taking the records when that fails, else 0.
    int64_t loadSettings();

    // What the drive can reach: the two- and three-filter positions, F2 and the three extra
    // positions. This drive has F1, F2 and dark only.
    virtual bool offersF1F2() const { return false; }
    virtual bool offersF1F2F3() const { return false; }
    virtual bool offersF2() const { return true; }
    // which: 1, 2 or 3.
    virtual bool offersExtra(int /*which*/) const { return false; }

    // The drive's configuration sheet for camera panel `panelIndex`, opened on `parent` (or
    // none): 0 when closed with OK, 257 on Cancel. This drive offers none and answers 270.
    virtual bool offersConfigSheet() const { return false; }
    virtual int64_t configSheet(int /*panelIndex*/, QObject* /*parent*/) { return 270; }

    // The drive is used for acquisition; moves happen only while it is set.
    bool useFilter = false;
    // Exposure-time factors of dark, F2, extra 1, extra 2, extra 3.
    float exposeTimeFactor[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
};
