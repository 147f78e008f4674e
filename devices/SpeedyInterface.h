#pragma once
// The Speedy scanner interface: the program-wide interface record and the digital-line call.
//
// On macOS the interface is the user client of the Speedy IOKit driver. Linux has no such
// driver, so speedyOpenInterface answers -8 ("no interface") and the handle stays null;
// every line write then answers -8 as well. A connection object (SpeedyConnection) is the
// seam where a driver would plug in; a handle is valid only while its connection is
// registered.

#include <cstdint>

#include "arrayT.h"

// One open connection to the interface hardware.
class SpeedyConnection {
public:
    virtual ~SpeedyConnection() = default;
    // Sets digital output `line` to `value` (0 or 1); the interface's own status.
    virtual int32_t setDigitalLine(uint32_t line, uint32_t value) = 0;
    // Runs one 308-byte command record (its buffers stay valid for the call); -8 when the
    // connection runs no blocks.
    virtual int32_t runBlock(const uint8_t* record) { (void)record; return -8; }
};

struct SpeedyInterfaceRecord {
    void* handle = nullptr;     // handle of every interface call; null until opened
    int32_t intValue = 0;
    heapT<unsigned int> codes1;
    heapT<unsigned int> codes2;
    heapT<unsigned int> codes3;
    heapT<float> samples1;
    heapT<float> samples2;      // sized to 1,000 values by the mirror-scan set-up
    int64_t reserved = 0;
    // Members are destroyed in reverse order (samples2 first, codes1 last) at exit.
};

extern SpeedyInterfaceRecord gSpeedyInterface;

// Status of a call on a handle that is not an open interface.
constexpr int32_t kSpeedyNoInterface = -8;

// Opens the interface into gSpeedyInterface.handle: -8 on this system (no driver).
int32_t speedyOpenInterface();

// Sets one digital output line: -8 when `handle` is not a valid interface handle,
// otherwise the interface's own status.
int32_t speedySetDigitalLine(void* handle, uint32_t line, uint32_t value);

// Runs a 308-byte command record on the interface: -8 when `handle` is not a valid interface
// handle, otherwise the interface's own status.
int32_t speedyRunBlock(void* handle, const uint8_t* record);

// Makes a connection a valid handle (the handle is the connection's address) and
// withdraws it again. The caller keeps ownership of the connection.
void* speedyRegisterConnection(SpeedyConnection* connection);
void speedyUnregisterConnection(SpeedyConnection* connection);

// Sizes samples2 to 1,000 floats when it has another size (mirror-scan set-up). 0 or -108.
int speedyPrepareMirrorSamples();
