#pragma once
// The rig's serial devices as the user sets them up: per kind of device the program drives, the
// serial port it hangs on (or none), kept in the preferences. Applying the ports closes the
// devices made before and makes one device per named port, which then answers through the
// process-wide references the windows and commands look up (the microscope body, the focus drive,
// the XY stage).
//
// The microscope body (an Olympus IX71 control box) brings its focus: unit 2 of the box is the
// focus drive, positions in 0.01 µm. The XY stage is a two-axis Sigma controller: absolute moves
// "A:W±P<x>±P<y>" then "G:", "!:" answers "B" while moving and "R" when ready, "Q:" answers
// "<x>,<y>,<ack1>,<ack2>,<ack3>" in pulses.

#include "devices/Autofocus.h"
#include "devices/SerialPort.h"
#include "devices/StageDevice.h"
#include "core/qvStatus.h"

#include <QString>
#include <QStringList>

#include "platform/dispatch/qvDispatch.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class OlympusIX71;
class OlympusIC71CubuRotateIdling;

// The focus drive of the microscope body's unit 2, in µm.
class BodyFocusDrive : public FocusDrive {
public:
    explicit BodyFocusDrive(OlympusIX71& body) : body_(body) {}
    QString name() const override { return QStringLiteral("IX71 focus"); }
    float minValue() const override { return 0.0f; }
    float maxValue() const override { return 10000.0f; }
    // "POS" of unit 2 over 100; NaN when the body is off line or gives no number.
    double rawPosition() override;
    // "MOV" of unit 2 to the target in 0.01 µm, "F" (far) upwards and "N" (near) downwards.
    int64_t setDeviceValue(float um, float extra) override;

protected:
    // Unit 2 logged in.
    int64_t openDevice() override;

private:
    OlympusIX71& body_;
};

// The two-axis Sigma stage on its serial line, coordinates in mm.
class SigmaXYStage : public StageDevice {
public:
    SigmaXYStage();
    ~SigmaXYStage() override;

    statusT open() override;
    void moveAbsolute(vec2<double> p) override;
    rectT<double> range() override;
    // The last position the controller reported ("Q:"); the last target when it gives none.
    vec2<double> position() override;
    bool isMoving() override;
    void close() override;

    SerialPort port;
    double pulsesPerMm = 500.0;  // 2 µm a pulse
    double halfTravelMm = 50.0;  // the travel is ±this on both axes
    double replyTimeoutMs = 300.0;
    // After an unanswered question the controller is left alone this long: the stage window
    // asks for the position ten times a second and must not hang on a silent line.
    double quietAfterFailureMs = 2000.0;

private:
    // Writes the line and reads the answer up to CR LF: 0, or the port's status (256 at once
    // while the controller is left alone after a failure).
    statusT ask(const char* line, cstring* reply);
    std::mutex lineLock_;
    vec2<double> known_;
    double failedAt_ = -1e300;  // seconds
};

// The kinds of device the user names a port for, in the sheet's order.
struct RigDeviceKind {
    const char* key;    // the preference key of its port
    const char* title;  // the sheet's label
};
const std::vector<RigDeviceKind>& rigDeviceKinds();
// The stored port of each kind (empty: none), in the kinds' order.
QStringList storedRigDevicePorts();
void storeRigDevicePorts(const QStringList& ports);

// The devices made from the stored ports.
// The periodic caller of a body's hand-switch idling: while it runs, the body's hand switch is
// followed every `periodSeconds` (one pass on a global queue each time), so that the keys of the
// stand (shutters, port, focus jog, cube turret) act.
class HandSwitchFollower {
public:
    HandSwitchFollower() = default;
    ~HandSwitchFollower();
    HandSwitchFollower(const HandSwitchFollower&) = delete;
    HandSwitchFollower& operator=(const HandSwitchFollower&) = delete;

    // Follows `body` (which must outlive the next stop) instead of the one followed before.
    void start(OlympusIX71* body, double periodSeconds);
    // Ends the following and waits until no pass it started is left running.
    void stop();
    bool isRunning() const { return idling_ != nullptr; }

private:
    std::unique_ptr<OlympusIC71CubuRotateIdling> idling_;
    std::shared_ptr<std::atomic<bool>> finish_;
    dispatch_semaphore_t wake_;
    dispatch_semaphore_t ended_;
};

class RigDevices {
public:
    // How often the body's hand switch is looked at.
    static constexpr double kHandSwitchPeriodSeconds = 0.1;

    static RigDevices& shared();
    // Closes what was made before and makes a device for each named port: the failures as
    // messages for the user, one a line (empty when every device opened).
    QStringList apply(const QStringList& ports);
    // Closes and forgets every device made here.
    void closeAll();
    StageDevice* stage() { return stage_.get(); }
    OlympusIX71* body() { return body_; }
    bool followsHandSwitch() const { return handSwitch_.isRunning(); }

private:
    OlympusIX71* body_ = nullptr;     // registered: the quit path deletes it
    BodyFocusDrive* focus_ = nullptr; // registered likewise
    std::unique_ptr<SigmaXYStage> stage_;
    HandSwitchFollower handSwitch_;
};
