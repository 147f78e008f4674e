#pragma once
// Pieces of the simulated scanners: a connection that registers itself as a valid handle for
// its lifetime, and a field of a 308-byte command record read without alignment.
#include "devices/SpeedyInterface.h"
#include "core/timerT.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

class RegisteredScanner : public SpeedyConnection {
public:
    RegisteredScanner() : handle(speedyRegisterConnection(this)) {}
    ~RegisteredScanner() override { speedyUnregisterConnection(this); }
    RegisteredScanner(const RegisteredScanner&) = delete;
    RegisteredScanner& operator=(const RegisteredScanner&) = delete;
    void* handle;
};

template <class T>
T scannerRecordField(const std::vector<uint8_t>& record, size_t offset)
{
    T v;
    std::memcpy(&v, record.data() + offset, sizeof v);
    return v;
}

// The scanner of the deflector test: logs configure (C), lock (L), run (X), release (R), line
// modes (c) and line writes (d), keeps the configured record and the time of the run.
class AodSimScanner : public RegisteredScanner {
public:
    int32_t configure(const uint8_t* r) override
    {
        log += "C";
        configured.assign(r, r + 308);
        uint64_t address = 0;
        std::memcpy(&address, r + 68, 8);
        words = address;
        // The buffers live until the run has ended: the word the deflectors are held on.
        if (address != 0)
            std::memcpy(&firstWord, reinterpret_cast<const void*>(uintptr_t(address)), sizeof firstWord);
        return configureAnswer;
    }
    int32_t lock(uint8_t*) override
    {
        log += "L";
        return 0;
    }
    int32_t run() override
    {
        log += "X";
        ranAt = secondsNow();
        return 0;
    }
    int32_t release() override
    {
        log += "R";
        return 0;
    }
    int32_t configureLine(uint32_t line, uint32_t mode) override
    {
        log += "c";
        lineModes.push_back({line, mode});
        return 0;
    }
    int32_t setDigitalLine(uint32_t line, uint32_t value) override
    {
        log += "d";
        lines.push_back({line, value});
        lastLineAt = secondsNow();
        return 0;
    }
    std::string log;
    std::vector<uint8_t> configured;
    uint64_t words = 0;
    uint32_t firstWord = 0;
    std::vector<std::pair<uint32_t, uint32_t>> lines;
    std::vector<std::pair<uint32_t, uint32_t>> lineModes;
    int32_t configureAnswer = 0;
    double ranAt = 0, lastLineAt = 0;
};

