#pragma once
// OlympusIX71: the motorised microscope body. Its control box speaks lines of text over a serial
// line: "<unit><WORD>?" asks, "<unit><WORD> <argument>" commands, and the box answers with a line
// that repeats "<unit><WORD>" followed by the value, "+" (done) or "!,E<number>" (error). Unit 1
// answers for the hand switch, the shutters and the port switch, unit 2 for the focus and the
// zero-drift autofocus unit. Lines that no exchange claims (hand-switch reports "1SW <hex>")
// collect in a receive buffer that the hand-switch pass reads.
//
// Status codes: 0; 1 a command answered neither "+" nor an error with a number (an error whose
// number is missing or reads 0 counts so too); the box's error number; 256
// the port is closed; 266 a failed log-in (message stored); 268 no answer in time; the port's
// status when a write fails.

#include "devices/DeviceElement.h"
#include "devices/SerialPort.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/qvStatus.h"

#include <cstdint>
#include <string>

class OlympusIX71 : public FilterDrive {
public:
    // A sub-device of the stand: positions 0 to last, and a value range.
    class Part : public DeviceElement {
    public:
        Part(QString name, int32_t last, float lo = 0.0f, float hi = 0.0f)
            : DeviceElement(false), name_(std::move(name)), last_(last), lo_(lo), hi_(hi)
        {
        }
        QString name() const override { return name_; }
        int32_t lastPosition() const override { return last_; }
        float minValue() const override { return lo_; }
        float maxValue() const override { return hi_; }
        int64_t setDeviceValue(float, float) override { return 0; }

    private:
        QString name_;
        int32_t last_;
        float lo_, hi_;
    };

    OlympusIX71();
    ~OlympusIX71() override;

    QString name() const override { return QStringLiteral("IX71"); }
    // Usable while the line to the control box is open.
    bool isUsable() override { return port.isOpen(); }
    int32_t commandIntervalMs() const override { return commandInterval; }

    statusT query(const char* word, cstring& reply, int unit);
    statusT command(const char* word, const char* argument, int unit, cstring* reply);
    statusT logIn(int unit);
    // Focus of unit 2 in 0.01 µm; 0 when off line or nothing was read.
    int32_t focusPosition();
    // One pass over the hand-switch reports; skipped when another exchange holds the body.
    void handSwitchIdle();

    // What arrived outside an expected reply, oldest first.
    std::string receivedText();

    bool unit1LoggedIn = false;
    bool unit2LoggedIn = false;
    int32_t nearLimit = 0;
    int32_t farLimit = 0;
    Part positionDeviceA{QStringLiteral("IX71 position A"), 5};
    Part cubeTurret{QStringLiteral("IX71 cube turret"), 5};
    Part levelDevice{QStringLiteral("IX71 level"), 1, 0.0f, 100.0f};
    Part toggleDevice{QStringLiteral("IX71 toggle"), 1};
    Part focusFineCoarse{QStringLiteral("IX71 focus fine coarse"), 1};
    bool hasZeroDriftUnit = false;
    SerialPort port;

    int32_t commandInterval = 0;    // ms between two commands
    double replyTimeoutMs = 5000.0; // for one answer
    // A jog that runs longer is stopped even while the key seems held: a lost "SW" answer or a
    // stuck key must not drive the focus to its end.
    double jogLimitSeconds = 20.0;
    // The receive buffer keeps at most this many bytes (the newest): a chattering box must not
    // make it grow without end.
    static constexpr size_t kReceiveLimit = 16384;

protected:
    int64_t openDevice() override { return port.isOpen() ? 0 : kErrGeneral; }

private:
    // Waits for the command interval; then the caller takes the lock and drains the line.
    void pace();
    void drainLine();
    void keep(const std::string& text);
    // Paces, takes the lock, drains the line, writes `text` and waits for the line with `prefix`.
    statusT exchange(const std::string& prefix, const std::string& text, std::string& line);
    // Reads lines until one contains `prefix`: 0 with the line in `line`, else 268 or the port's.
    statusT awaitLine(const std::string& prefix, double writeTime, std::string& line);
    void toggle(DeviceElement& d);
    void jog(uint32_t bit);
    void switchBy(const char* word, const char* whenOn, const char* on, const char* off);

    std::string received_;
    double lastCommand_;
};

// Follows the hand switch of a body for a periodic caller: doIdling starts one hand-switch pass
// on the global queue of default priority and returns at once. The passes started are waited for
// before the object goes, so none outlives it (the body must outlive the object).
class OlympusIC71CubuRotateIdling {
public:
    explicit OlympusIC71CubuRotateIdling(OlympusIX71* body) : cube(body) {}
    ~OlympusIC71CubuRotateIdling() { waitForPasses(); }
    OlympusIC71CubuRotateIdling(const OlympusIC71CubuRotateIdling&) = delete;
    OlympusIC71CubuRotateIdling& operator=(const OlympusIC71CubuRotateIdling&) = delete;

    void doIdling();
    void waitForPasses() { dispatch_group_wait(passes_, DISPATCH_TIME_FOREVER); }

    OlympusIX71* cube;

private:
    dispatch_group_t passes_ = dispatch_group_create();
};
