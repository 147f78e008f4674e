#include "devices/AOMdriver.h"

#include "core/sprintfNS.h"
#include "core/timerT.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

void readUntilSilent(SerialPort& port, cstring* reply, double silenceMs, double limitMs, int64_t limitBytes)
{
    const std::string got = readBytesUntilSilent(port, silenceMs, limitMs, limitBytes);
    if (reply)
        reply->set(got.c_str());
}

std::string readBytesUntilSilent(SerialPort& port, double silenceMs, double limitMs, int64_t limitBytes)
{
    const double start = secondsNow();
    double last = start;
    int64_t count = 0;
    std::string got;
    for (;;) {
        const double now = secondsNow();
        if ((now - last) * 1000.0 >= silenceMs || (now - start) * 1000.0 >= limitMs || count >= limitBytes)
            break;
        uint8_t b;
        if (port.readByte(&b) == kNoErr) {
            got.push_back(char(b));
            ++count;
            last = secondsNow();
            continue;
        }
        // Sleep until a byte comes or the silence window ends, instead of spinning.
        const double left = std::min(silenceMs - (now - last) * 1000.0, limitMs - (now - start) * 1000.0);
        pollfd p{port.ref, POLLIN, 0};
        ::poll(&p, port.ref != 0 ? 1 : 0, std::max(1, int(left)));
    }
    return got;
}

AOMdriver::~AOMdriver() = default;

statusT AOMdriver::command(const char* cmd, const char* argument, cstring* reply)
{
    int64_t n = int64_t(std::strlen(cmd));
    const statusT st = write(n, cmd);
    if (argument) {
        sleepMsec(100.0);
        int64_t an = int64_t(std::strlen(argument));
        write(an, argument);
        int64_t one = 1;
        write(one, "\r");
    }
    if (reply)
        reply->clear();
    readUntilSilent(*this, reply, silenceMs, replyLimitMs, replyLimitBytes);
    return st;
}

statusT AOMdriver::connect()
{
    close();
    cstring path;
    const statusT st = findUsbSerialPort(1, path);
    baud = 19200;
    if (st != kNoErr)
        return st;
    return connectTo(path.text());
}

statusT AOMdriver::connectTo(const char* path)
{
    baud = 19200;
    const statusT st = open(path, false);
    if (st != kNoErr)
        return st;
    command("i", "0", nullptr);
    command("x", "1", nullptr);
    command("o", "1", nullptr);
    return kNoErr;
}

AOMdriver::ReadBack AOMdriver::sendSettings(float frequencyMHz, int32_t power)
{
    // A frequency that is not a number goes out as the lowest one.
    const float f = frequencyMHz > 167.0f ? 167.0f : (frequencyMHz >= 120.0f ? frequencyMHz : 120.0f);
    command("f", sprintfNS("%.3f\r", double(f)).toUtf8().constData(), nullptr);
    const int32_t p = power < 2 ? 1 : std::min(power, 63);
    command("p", sprintfNS("%d\r", p).toUtf8().constData(), nullptr);
    cstring reply;
    if (command("s", nullptr, &reply) == kNoErr)
        return aomReadBack(reply.text());
    ReadBack out;
    out.changed = true;
    out.frequency = out.power = QStringLiteral("---");
    return out;
}

AOMdriver::ReadBack aomReadBack(const char* status)
{
    AOMdriver::ReadBack out;
    const char* l1 = status ? std::strstr(status, "l1") : nullptr;
    if (!l1)
        return out;
    out.changed = true;
    float rf = 0, rp = 0;
    if (std::sscanf(l1, "l1 F=%f P=%f", &rf, &rp) == 2) {
        out.frequency = sprintfNS("%.3f", double(rf));
        out.power = sprintfNS("%.1f", double(rp));
        return out;
    }
    out.frequency = out.power = QStringLiteral("---");
    return out;
}

// ---- SigmaStageController -----------------------------------------------------------------

SigmaStageController::~SigmaStageController() = default;

void SigmaStageController::moveTo(int32_t v)
{
    if (!isOpen())
        return;
    const int32_t target = std::max(v, 0);
    const int64_t delta = int64_t(target) - position;
    if (delta == 0)
        return;
    // Both ends are 0 or above: the distance fits 32 bits.
    const int32_t magnitude = int32_t(delta >= 0 ? delta : -delta);
    position = target;
    if (printf("M:1%cP%d\r\nG\r\n", delta >= 0 ? '+' : '-', magnitude) == kNoErr)
        waitReady();
}

void SigmaStageController::home()
{
    if (!isOpen())
        return;
    position = 0;
    int64_t n = 6;
    if (write(n, "H:1-\r\n") == kNoErr)
        waitReady();
}

statusT SigmaStageController::waitReady()
{
    if (!isOpen())
        return kErrGeneral;
    uint8_t b;
    for (int k = 0; k < 65536 && readByte(&b) == kNoErr; ++k) {
    }
    const double start = secondsNow();
    for (;;) {
        int64_t n = 4;
        write(n, "!:\r\n");
        // Every byte counts: a zero byte on the line must not hide a ready mark after it.
        const std::string reply = readBytesUntilSilent(*this, silenceMs, std::max(silenceMs * 10, 500.0), 4096);
        if (reply.find('R') != std::string::npos) {
            if (positionShown)
                positionShown(position);
            return kNoErr;
        }
        if ((secondsNow() - start) * 1000.0 > readyTimeoutMs)
            return kErrTimeout;
    }
}
