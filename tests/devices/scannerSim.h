#pragma once
// Pieces of the simulated scanners: a connection that registers itself as a valid handle for
// its lifetime, and a field of a 308-byte command record read without alignment.
#include "SpeedyInterface.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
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
