#pragma once
// The link to the photon-counting server: a process on the Windows computer beside the rig that
// drives the SPC photon-counting and DCC detector-control modules. Every command goes through one
// command channel (SocketCommander) on TCP port 12345; payloads are a 16-bit module number, a
// 44-byte argument record or a NUL-terminated Windows path, all little-endian. The low 16 bits of
// a command's result are its signed status, 0 meaning success.
//
// The link state is owned by the scanner controller and handed to each operation.
//
// The initialised flag is set only once the modules were examined and the parameter record was
// written, so an initialisation that failed is tried again in full by the next call instead of
// answering 0. Whether the server accepted the ini file is kept apart: closing the link tells
// the server to let go of the modules whenever it did.

#include "devices/SocketCommander.h"
#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

constexpr int kSpcParamSize = 238;
constexpr int kDccParamSize = 42;
constexpr int kSpcModules = 8;

struct DccModuleRecord {
    int32_t number = 0;
    uint8_t configuration[24] = {};  // reply of 1067
    uint8_t information[24] = {};    // reply of 1061: word 0 kind, word 3, word 4 ready (0)
    uint16_t active = 0;
    uint16_t state = 0xFFFF;         // reply of 1058; nonzero blocks parameter changes
    uint8_t parameters[kDccParamSize] = {};
    uint16_t outputsOn = 0;

    uint16_t infoWord(int k) const;
    // The 16 bytes that claim the module (1060): active word, state word, then the first
    // parameter bytes, as the module record lays them out.
    void claimBytes(uint8_t out[16]) const;
};

struct DccPart {
    DccPart();
    int32_t modulesFound = 0;
    bool checkFlag = false;
    DccModuleRecord modules[kSpcModules];
    std::vector<int32_t> activeModules;  // module numbers in the order found
};

struct SpcLinkState {
    bool initialised = false;
    bool iniAccepted = false;  // the server took the SPC ini file; closing sends 1043
    // The last initialisation asked the server for its SPC modules (the counts below are its
    // answer), so a caller can tell a server without modules from one that was not reached.
    bool modulesExamined = false;
    int64_t memoryConfiguration[5] = {};
    int32_t modulesFound = 0;
    int32_t modulesActive = 0;
    int64_t v0 = 0;
    int64_t v3 = 0;
    int64_t v0PerV3 = 0;
    int64_t v4 = 0;
    int32_t cleared = 0;
    int64_t v4v1v2 = 0;
    int32_t activeFlags[kSpcModules] = {};
    int64_t v0Copy = 0;
    int32_t moduleIndex = 0;
    uint8_t spcParameters[kSpcParamSize] = {};
    DccPart dcc;
};

// The link's commander (host and port as last connected).
SocketCommander& spcCommander();
// The port the server listens on (12345); tests point the link at a simulator.
void setSpcServerPort(uint32_t port);
// How the address is asked of the user when no server is found (the command dialog); none:
// cancelled.
void setSpcAddressAsker(std::function<QString()> ask);
bool hasSpcAddressAsker();

// 0 when the commander is connected, else 256. A typed address that could not be connected is
// also told to the user (an alert with the connect error); Cancel is not.
statusT SpcSlaveConnect();
statusT SpcSlaveInit(SpcLinkState& link, const uint8_t* spcSettings, const uint8_t* dccSettings, int dccCount);
statusT DccSlaveInit(DccPart& dcc, const uint8_t* dccSettings, int dccCount);
void DccSlaveOutputsOff(DccPart& dcc);
statusT SpcSlaveClose(SpcLinkState& link);
statusT SpcSlaveSendCommand3();
statusT SpcSlaveSetParameter(int32_t module, int32_t parameterId, float value);
statusT DccSlaveSetParameter(DccModuleRecord& module, int32_t parameterId, int32_t flag, float value);
statusT DccSlaveEnableOutputs(int32_t module, int32_t on);
statusT DccSlaveSend1072(int32_t module);
// Never waits for the channel: 271 at once when another exchange holds it.
statusT DccSlaveReadState(int32_t module, uint16_t* state);

// The settings written into the records read from the server (fields the caller sets, clamped).
void applySpcSettings(uint8_t* record, const uint8_t* settings);
void applyDccSettings(uint8_t* record, const uint8_t* settings);
