#include "devices/ArduinoMouse.h"

#include "platform/dispatch/qvDispatch.h"
#include "core/timerT.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr uint8_t kFrameStart = 0x40;
constexpr size_t kFrameSize = 5;
constexpr double kPollSeconds = 0.1;

std::mutex gWatcherLock;
ArduinoMouse* gWatcher = nullptr;

} // namespace

ArduinoMouse::~ArduinoMouse() { stopPolling(); }

ArduinoMouse* ArduinoMouse::watcher()
{
    std::lock_guard<std::mutex> hold(gWatcherLock);
    if (!gWatcher) {
        auto* w = new ArduinoMouse;
        if (w->open() != kNoErr) {
            delete w;
            return nullptr;
        }
        w->startPolling();
        gWatcher = w;
    }
    return gWatcher;
}

void ArduinoMouse::releaseWatcher()
{
    std::lock_guard<std::mutex> hold(gWatcherLock);
    delete gWatcher;
    gWatcher = nullptr;
}

statusT ArduinoMouse::open()
{
    serial.baud = 115200;
    return serial.openMatching(-2, false).isNull() ? kErrGeneral : kNoErr;
}

void ArduinoMouse::startPolling()
{
    {
        std::lock_guard<std::mutex> hold(loopLock_);
        if (running_)
            return;
        running_ = true;
    }
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [this] { pollLoop(); });
}

void ArduinoMouse::stopPolling()
{
    std::unique_lock<std::mutex> hold(loopLock_);
    if (!running_)
        return;
    finishFlag_ = true;
    loopChanged_.notify_all();
    loopChanged_.wait(hold, [this] { return !running_; });
}

void ArduinoMouse::pollLoop()
{
    std::unique_lock<std::mutex> hold(loopLock_);
    while (!finishFlag_) {
        hold.unlock();
        const double t0 = secondsNow();
        periodic();
        const double left = kPollSeconds - (secondsNow() - t0);
        hold.lock();
        if (left > 0)
            loopChanged_.wait_for(hold, std::chrono::duration<double>(left), [this] { return finishFlag_; });
    }
    finishFlag_ = false;
    running_ = false;
    loopChanged_.notify_all();
}

void ArduinoMouse::addReceiver(ArduinoMouseReceiver* r)
{
    std::lock_guard<std::recursive_mutex> hold(receiversLock_);
    receivers_.push_back(r);
}

void ArduinoMouse::removeReceiver(ArduinoMouseReceiver* r)
{
    std::lock_guard<std::recursive_mutex> hold(receiversLock_);
    receivers_.erase(std::remove(receivers_.begin(), receivers_.end(), r), receivers_.end());
}

void ArduinoMouse::periodic()
{
    uint8_t b;
    while (serial.readByte(&b) == kNoErr)
        buf_.push_back(int8_t(b));

    size_t at = 0;
    bool partial = false;
    while (at < buf_.size()) {
        if (uint8_t(buf_[at]) != kFrameStart) {
            ++at;
            continue;
        }
        if (buf_.size() - at < kFrameSize) {
            partial = true;
            break;
        }
        halfway_ = false;
        const int bits = uint8_t(buf_[at + 1]);
        const vec3<int> now(bits & 1, (bits >> 1) & 1, (bits >> 2) & 1);
        ArduinoMouseEvent e;
        e.motion = vec2<int>(buf_[at + 2], buf_[at + 3]);
        e.wheel = buf_[at + 4];
        e.buttonsPressed = vec4<int>(now.x, now.y, now.z, (bits >> 3) & 1);
        e.buttonsDownUp = vec4<int>(now.x - prevButtons_.x, now.y - prevButtons_.y, now.z - prevButtons_.z, 0);
        prevButtons_ = now;
        {
            // Held while notifying, so that a receiver that removed itself is never called after.
            std::lock_guard<std::recursive_mutex> hold(receiversLock_);
            const std::vector<ArduinoMouseReceiver*> list = receivers_;
            for (ArduinoMouseReceiver* r : list)
                if (std::find(receivers_.begin(), receivers_.end(), r) != receivers_.end())
                    r->arduinoMouseEvent(e);
        }
        at += kFrameSize;
    }
    buf_.erase(buf_.begin(), buf_.begin() + std::ptrdiff_t(at));
    if (!partial)
        return;
    if (!halfway_) {
        halfway_ = true;
    } else {
        buf_.clear();
        halfway_ = false;
    }
}
