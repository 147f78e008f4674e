#pragma once
// The Speedy scanner interface: the program-wide interface record and the digital-line call.
//
// On macOS the interface is the user client of the Speedy IOKit driver. Linux has no such
// driver, so speedyOpenInterface answers -8 ("no interface") and the handle stays null;
// every line write then answers -8 as well. A connection object (SpeedyConnection) is the
// seam where a driver would plug in; a handle is valid only while its connection is
// registered.

#include <cstdint>
#include <vector>

#include "core/arrayT.h"

// One open connection to the interface hardware: the device operations. Each answers the
// device's own 32-bit status; those a connection does not have answer -8.
class SpeedyConnection {
public:
    virtual ~SpeedyConnection() = default;
    // Takes a 308-byte command record (its buffers stay valid until the run has ended).
    virtual int32_t configure(const uint8_t* record) { (void)record; return -8; }
    virtual int32_t release() { return -8; }
    virtual int32_t run() { return -8; }
    // Takes the device for one user: -7 while another holds it.
    virtual int32_t lock(uint8_t* status) { (void)status; return -8; }
    virtual int32_t configureLine(uint32_t line, uint32_t mode) { (void)line; (void)mode; return -8; }
    // Sets digital output `line` to `value` (0 or 1).
    virtual int32_t setDigitalLine(uint32_t line, uint32_t value) = 0;
    virtual int32_t readLine(uint32_t line, uint32_t* value) { (void)line; (void)value; return -8; }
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
    // The mirror path of the last move: 500 points of two floats.
    std::vector<uint8_t> waveform;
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

// The device operations through a handle: -8 when `handle` is not a valid interface handle,
// otherwise the interface's own status.
int32_t speedyConfigure(void* handle, const uint8_t* record);
int32_t speedyRelease(void* handle);
int32_t speedyRun(void* handle);
int32_t speedyLock(void* handle, uint8_t* status);
int32_t speedyConfigureLine(void* handle, uint32_t line, uint32_t mode);
int32_t speedyReadLine(void* handle, uint32_t line, uint32_t* value);

// Status of the context operations when another user holds the device: nothing was sent.
constexpr int32_t kSpeedyBusy = 271;

// Configures; a configure that answers -6003 is tried once more and its second answer stands.
int32_t speedyConfigureRetry(void* handle, const uint8_t* record);
// Runs a 308-byte command record (or, with none, what is configured): takes the device (271 at
// once while another holds it), configures (once more after -6004), runs and releases; the
// device is released after every successful lock. 0, or the first failing status.
int32_t speedyRunBlock(void* handle, const uint8_t* record);
// The lock's answer (the status byte into `status`, a scratch byte when null).
int32_t speedyLockStatus(void* handle, uint8_t* status);
// A short acquisition of `samples` rows of `channels` values at `rate`, averaged per channel into
// `out`: 0, 256 for no channel or no sample, 271 while the device is held, -108 without memory,
// or the first failing status of lock, configure, run and release (`out` then unchanged).
int32_t speedyAcquireAverage(void* handle, float* out, int32_t channels, int32_t samples, int32_t second,
                             int32_t third, float rate);
// The 308-byte record of that acquisition over `buffer` (channels × samples floats).
void speedyAcquisitionRecord(uint8_t* record, int32_t channels, int32_t samples, int32_t second, int32_t third,
                             float rate, const float* buffer);
// Moves the mirrors from where they are (measured on channels 3 and 4; (0, 0) when that fails)
// to (x, y) along an eased path of 500 points, then holds them there as a static output.
void speedyMoveMirrorsTo(void* handle, double x, double y);

// Makes a connection a valid handle (the handle is the connection's address) and
// withdraws it again. The caller keeps ownership of the connection.
void* speedyRegisterConnection(SpeedyConnection* connection);
void speedyUnregisterConnection(SpeedyConnection* connection);

// Sizes samples2 to 1,000 floats when it has another size (mirror-scan set-up). 0 or -108.
int speedyPrepareMirrorSamples();
