#include "devices/OlympusIX71.h"

#include "core/checkedNumber.h"
#include "core/pref.h"
#include "core/timerT.h"

#include <climits>
#include <cstdlib>
#include <cstring>

OlympusIX71::OlympusIX71() : lastCommand_(secondsNow())
{
    for (DeviceElement* d : {static_cast<DeviceElement*>(&positionDeviceA), static_cast<DeviceElement*>(&cubeTurret),
                             static_cast<DeviceElement*>(&levelDevice), static_cast<DeviceElement*>(&toggleDevice),
                             static_cast<DeviceElement*>(&focusFineCoarse)})
        subElements.push_back(d);
}

OlympusIX71::~OlympusIX71()
{
    if (FilterDrive::microscope() == this)
        FilterDrive::setMicroscope(nullptr);
    savePositionNames();
    std::lock_guard<std::recursive_mutex> hold(lock_);
    subElements.clear();
}

std::string OlympusIX71::receivedText()
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return received_;
}

void OlympusIX71::keep(const std::string& text)
{
    received_ += text;
    if (received_.size() > kReceiveLimit)
        received_.erase(0, received_.size() - kReceiveLimit);
}

void OlympusIX71::pace()
{
    // Sleeps out the rest of the interval instead of spinning on the clock.
    const double left = commandInterval - (secondsNow() - lastCommand_) * 1000.0;
    if (left > 0)
        sleepMsec(left);
}

void OlympusIX71::drainLine()
{
    std::string got;
    uint8_t b;
    while (got.size() < kReceiveLimit && port.readByte(&b) == kNoErr)
        got.push_back(char(b));
    keep(got);
}

statusT OlympusIX71::awaitLine(const std::string& prefix, double writeTime, std::string& line)
{
    for (;;) {
        cstring read;
        const statusT st = port.readUntil(read, "\r\n", replyTimeoutMs);
        if (st != kNoErr)
            return st;
        line.assign(read.text(), size_t(read.length()));
        const size_t at = line.find(prefix);
        if (at != std::string::npos) {
            keep(line.substr(0, at));
            line.erase(0, at);
            return kNoErr;
        }
        keep(line + "\r\n");
        if ((secondsNow() - writeTime) * 1000.0 > replyTimeoutMs)
            return kErrTimeout;
    }
}

statusT OlympusIX71::exchange(const std::string& prefix, const std::string& text, std::string& line)
{
    pace();
    std::lock_guard<std::recursive_mutex> hold(lock_);
    drainLine();
    const statusT w = port.printf("%s", text.c_str());
    lastCommand_ = secondsNow();
    startSettle(0.0);
    if (w != kNoErr)
        return w;
    return awaitLine(prefix, lastCommand_, line);
}

statusT OlympusIX71::query(const char* word, cstring& reply, int unit)
{
    const std::string prefix = std::to_string(unit) + word;
    std::string line;
    const statusT st = exchange(prefix, prefix + "?\r\n", line);
    if (st != kNoErr)
        return st;
    // One character after the prefix is always skipped: the blank between word and value.
    reply.set(line.size() > prefix.size() + 1 ? line.c_str() + prefix.size() + 1 : "");
    return kNoErr;
}

statusT OlympusIX71::command(const char* word, const char* argument, int unit, cstring* reply)
{
    const std::string prefix = std::to_string(unit) + word + " ";
    std::string line;
    const statusT st = exchange(prefix, prefix + (argument ? argument : "") + "\r\n", line);
    if (st != kNoErr)
        return st;
    if (reply)
        reply->set(line.c_str());
    if (line.size() > prefix.size() && line[prefix.size()] == '+')
        return kNoErr;
    const size_t err = line.find("!,E");
    if (err != std::string::npos) {
        // An error answer whose number is missing or garbled (it reads as 0) is still a refusal:
        // taken as 0 it would pass for done, and a refused stop of the focus jog would not be
        // tried again.
        const int number = int(clampedInteger(line.c_str() + err + 3, INT_MIN, INT_MAX));
        return number != 0 ? number : 1;
    }
    return 1;
}

statusT OlympusIX71::logIn(int unit)
{
    if (!port.isOpen())
        return kErrGeneral;
    if (unit2LoggedIn || (unit == 1 && unit1LoggedIn))
        return kNoErr;
    cstring answer;
    if (query("LOG", answer, unit) != kNoErr)
        return errorMessage("Serial communication error with the filter cube.");
    if (std::strcmp(answer.text(), "OUT") == 0) {
        if (command("LOG", "IN", unit, nullptr) != kNoErr)
            return errorMessage("Serial communication error with the filter cube.");
        if (unit == 2)
            command("JOG", "ON", 2, nullptr);
    }
    (unit == 1 ? unit1LoggedIn : unit2LoggedIn) = true;
    return kNoErr;
}

int32_t OlympusIX71::focusPosition()
{
    if (!isOnline())
        return 0;
    cstring answer;
    if (query("POS", answer, 2) != kNoErr || answer.isEmpty())
        return 0;
    return int(clampedInteger(answer.text(), INT_MIN, INT_MAX));
}

void OlympusIX71::toggle(DeviceElement& d)
{
    d.moveTo(d.position() == 0 ? 1 : 0, true, 0, 0.0f);
}

void OlympusIX71::switchBy(const char* word, const char* whenOn, const char* on, const char* off)
{
    cstring state;
    if (query(word, state, 1) == kNoErr)
        command(word, std::strcmp(state.text(), whenOn) == 0 ? off : on, 1, nullptr);
}

void OlympusIX71::jog(uint32_t bit)
{
    const statusT w = port.printf("%dMOV %s,3000000\r\n", 2, bit == 0x100 ? "N" : "F");
    if (w == kNoErr) {
        const double start = secondsNow();
        for (;;) {
            cstring sw;
            if (query("SW", sw, 1) != kNoErr)
                break;
            if (uint32_t(std::strtoul(sw.text(), nullptr, 16)) != bit)
                break;
            if (secondsNow() - start > jogLimitSeconds)
                break;
        }
    }
    // A jog that is not stopped drives the focus on: the stop is tried again when refused.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (command("STOP", "", 2, nullptr) == kNoErr)
            break;
}

void OlympusIX71::handSwitchIdle()
{
    std::unique_lock<std::recursive_mutex> hold(lock_, std::try_to_lock);
    if (!hold.owns_lock() || !isOnline())
        return;
    drainLine();
    const size_t at = received_.find("1SW ");
    if (at == std::string::npos)
        return;
    const uint32_t h = uint32_t(std::strtoul(received_.c_str() + at + 4, nullptr, 16));
    received_.erase(0, at + 3);

    if (h & 0x1)
        toggle(toggleDevice);
    if (h & 0x2)
        toggle(levelDevice);
    if (h & 0x18)
        levelDevice.moveToValue(levelDevice.value() + ((h & 0x10) ? -6.0f : 6.0f), false, 0.0f);
    if (h & 0x500)
        jog((h & 0x100) ? 0x100 : 0x400);
    if (h & 0x200) {
        toggle(focusFineCoarse);
        Pref(QStringLiteral("DialogFocusControl_focusFineCoarse")).setValue(int(focusFineCoarse.position()));
    }
    for (int bit = 16; bit <= 21; ++bit)
        if (h & (1u << bit)) {
            cubeTurret.moveTo(bit - 16, true, 0, 0.0f);
            break;
        }
    if (h & 0x800000)
        switchBy("SHUT1", "IN", "IN", "OUT");
    if (h & 0x1000000)
        switchBy("SHUT2", "IN", "IN", "OUT");
    if (h & 0x2000000)
        switchBy("BPORT", "OPEN", "OPEN", "CLOSE");
    for (int bit = 31; bit >= 26; --bit)
        if (h & (1u << bit)) {
            positionDeviceA.moveTo(bit - 26, true, 0, 0.0f);
            break;
        }
}

void OlympusIC71CubuRotateIdling::doIdling()
{
    OlympusIX71* body = cube;
    if (!body)
        return;
    dispatch_group_async(passes_, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                         [body] { body->handSwitchIdle(); });
}
