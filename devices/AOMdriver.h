#pragma once
// AOMdriver: the radio-frequency driver of the acousto-optic modulator on a serial line (19200
// baud). A command is its letter, then after 100 ms its argument and a carriage return; the
// driver's answer is read until the line stays silent for 100 ms. A driver that never falls
// silent is read for at most `replyLimitMs` and `replyLimitBytes`, so no exchange can hold the
// dialog for ever.
//
// SigmaStageController: the one-axis pulse-motor stage. The program keeps the position itself
// and sends relative moves ("M:1±P<n>\r\nG\r\n"), then polls "!:" until the controller answers
// ready ('R'). The position it keeps is the target commanded last, set before the move is sent:
// a command that did not go out, or a controller that never reported ready, leaves the commanded
// target as the known position, since the program cannot tell how far the stage went.

#include "devices/SerialPort.h"
#include "core/qvStatus.h"

#include <QString>

#include <functional>
#include <string>

class AOMdriver : public SerialPort {
public:
    AOMdriver() { baud = 19200; }
    ~AOMdriver() override;

    // The status of writing the command letter.
    statusT command(const char* cmd, const char* argument, cstring* reply);
    // Opens the second "USA" port and initialises the driver: the status of the search or open.
    statusT connect();
    // The same on a known line.
    statusT connectTo(const char* path);

    struct ReadBack {
        bool changed = false;   // false: the fields keep their text
        QString frequency;      // "%.3f" or "---"
        QString power;          // "%.1f" or "---"
    };
    // Sends frequency (clamped to 120 … 167 MHz) and power (1 … 63), then reads the status back.
    ReadBack sendSettings(float frequencyMHz, int32_t power);

    double silenceMs = 100.0;
    double replyLimitMs = 2000.0;
    int64_t replyLimitBytes = 4096;
};

class SigmaStageController : public SerialPort {
public:
    ~SigmaStageController() override;

    void moveTo(int32_t target);
    void home();
    // 0 ready, 256 line closed, 268 no ready answer within `readyTimeoutMs`.
    statusT waitReady();

    int32_t position = 0;
    double readyTimeoutMs = 20000.0;
    double silenceMs = 30.0;
    // Told the position when the controller reported ready (the dialog's position field).
    std::function<void(int32_t)> positionShown;
};

// The fields of the driver's status reply ("l1 F=<MHz> P=<power>" on the first line's entry):
// unchanged when the reply names no "l1", "---" when its values do not read.
AOMdriver::ReadBack aomReadBack(const char* status);

// Reads into `reply` (when given) until the line has been silent for `silenceMs`, or at most
// `limitMs` / `limitBytes`.
void readUntilSilent(SerialPort& port, cstring* reply, double silenceMs, double limitMs, int64_t limitBytes);
// The same, with every byte read, zero bytes included.
std::string readBytesUntilSilent(SerialPort& port, double silenceMs, double limitMs, int64_t limitBytes);
