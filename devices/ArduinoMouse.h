#pragma once
// ArduinoMouse: the watcher of the serial pointing board, a microcontroller on a "usbmodem"
// (ttyACM) line at 115200 baud that sends five-byte frames: 0x40, button bits (bit 0..2 buttons
// 1..3, bit 3 a fourth flag), then motion x, motion y and wheel as signed bytes. The watcher
// polls the line every 100 ms on a global queue and hands each decoded event to its receivers
// (on that background thread: receivers move window work to the main thread themselves).

#include "devices/SerialPort.h"
#include "core/geometry.h"
#include "core/vec4.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

struct ArduinoMouseEvent {
    vec2<int> motion;
    vec4<int> buttonsDownUp;   // +1 went down, -1 went up, 0 unchanged; w is 0
    vec4<int> buttonsPressed;  // 1 while down; w is the fourth flag
    int wheel = 0;
};

class ArduinoMouseReceiver {
public:
    virtual ~ArduinoMouseReceiver() = default;
    virtual void arduinoMouseEvent(const ArduinoMouseEvent& event) = 0;
};

class ArduinoMouse {
public:
    ArduinoMouse() = default;
    ArduinoMouse(const ArduinoMouse&) = delete;
    ArduinoMouse& operator=(const ArduinoMouse&) = delete;
    ~ArduinoMouse();

    // The single watcher, made and started on first use; null when the board cannot be opened
    // (the next call tries again).
    static ArduinoMouse* watcher();
    // Ends the watcher's polling and destroys it (program end, tests).
    static void releaseWatcher();

    // Opens the first "usbmodem" line at 115200 baud: 0, or the status of the open.
    statusT open();
    // Starts the polling loop on the default global queue.
    void startPolling();
    // Asks the polling loop to end and waits until it has.
    void stopPolling();

    // Receivers may be added and removed at any time, also from inside a notification; a
    // receiver that has been removed is never called again once removeReceiver returned.
    void addReceiver(ArduinoMouseReceiver* r);
    void removeReceiver(ArduinoMouseReceiver* r);

    // One poll: reads what the line holds and delivers every whole frame. A partial frame is
    // kept for the next poll, and dropped when it is still partial then.
    void periodic();

    SerialPort serial;

private:
    void pollLoop();

    std::recursive_mutex receiversLock_;
    std::vector<ArduinoMouseReceiver*> receivers_;
    std::vector<int8_t> buf_;
    bool halfway_ = false;
    vec3<int> prevButtons_;

    std::mutex loopLock_;
    std::condition_variable loopChanged_;
    bool finishFlag_ = false;
    bool running_ = false;
};
