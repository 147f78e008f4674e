#include "devices/SpcSlave.h"

#include "core/byteOrder.h"
#include "core/pref.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

constexpr bool kSwap = std::endian::native == std::endian::big;

const char kSpcIni[] = "C:\\program files\\bh\\spcm\\spcm.ini";
const char kDccIni[] = "C:\\program files\\bh\\dcc\\dcc100.ini";
static_assert(sizeof kSpcIni == 34 && sizeof kDccIni == 35);

std::mutex gSpcHookLock;
uint32_t gPort = 12345;
std::function<QString()> gAsk;

template <class T>
T le(const uint8_t* p)
{
    return loadField<T>(p, kSwap);
}

template <class T>
void putLe(uint8_t* p, T v)
{
    storeField<T>(p, v, kSwap);
}

// The low 16 bits of a channel result, as the server's signed status.
statusT status16(statusT st) { return int16_t(uint16_t(uint64_t(st) & 0xFFFF)); }

struct Args {
    uint8_t bytes[44] = {};
    Args(int32_t a, int32_t b, int32_t c = 0, float value = 0.0f)
    {
        putLe<int32_t>(bytes, a);
        putLe<int32_t>(bytes + 4, b);
        putLe<int32_t>(bytes + 8, c);
        putLe<float>(bytes + 32, value);
    }
};

struct Module {
    uint8_t bytes[2];
    explicit Module(int32_t m) { putLe<uint16_t>(bytes, uint16_t(m)); }
};

// One exchange; `reply` receives exactly `want` bytes or the result is 256 (a short reply).
statusT send(uint32_t code, const void* payload, int64_t len, void* reply = nullptr, int64_t want = 0,
             const void* data = nullptr, int64_t dataLen = 0)
{
    int64_t got = want;
    statusT st = spcCommander().commandWithData(code, payload, len, data, dataLen, reply, reply ? &got : nullptr);
    return status16(st);
}

statusT sendModule(uint32_t code, int32_t m, void* reply = nullptr, int64_t want = 0)
{
    const Module mod(m);
    return send(code, mod.bytes, 2, reply, want);
}

template <class T>
void clampField(uint8_t* rec, const uint8_t* settings, int at, double lo, double hi)
{
    const double v = double(le<T>(settings + at));
    // A value that is not a number takes the low end: it cannot be sent as it is.
    putLe<T>(rec + at, T(std::isnan(v) ? lo : std::clamp(v, lo, hi)));
}

void flagField(uint8_t* rec, const uint8_t* settings, int at)
{
    putLe<uint16_t>(rec + at, le<uint16_t>(settings + at) != 0 ? 1 : 0);
}

void resetDcc(DccPart& dcc)
{
    dcc.modulesFound = 0;
    for (int m = 0; m < kSpcModules; ++m) {
        DccModuleRecord& r = dcc.modules[m];
        r.number = m;
        std::memset(r.configuration, 0, sizeof r.configuration);
        r.active = 0;
        r.state = 0xFFFF;
        std::memset(r.parameters, 0, sizeof r.parameters);
        r.outputsOn = 0;
    }
}

} // namespace

DccPart::DccPart() { resetDcc(*this); }

uint16_t DccModuleRecord::infoWord(int k) const { return le<uint16_t>(information + 2 * k); }

void DccModuleRecord::claimBytes(uint8_t out[16]) const
{
    putLe<uint16_t>(out, active);
    putLe<uint16_t>(out + 2, state);
    std::memcpy(out + 4, parameters, 12);
}

SocketCommander& spcCommander()
{
    static SocketCommander commander;
    return commander;
}

void setSpcServerPort(uint32_t port)
{
    std::lock_guard<std::mutex> hold(gSpcHookLock);
    gPort = port;
}

void setSpcAddressAsker(std::function<QString()> ask)
{
    std::lock_guard<std::mutex> hold(gSpcHookLock);
    gAsk = std::move(ask);
}

bool hasSpcAddressAsker()
{
    std::lock_guard<std::mutex> hold(gSpcHookLock);
    return bool(gAsk);
}

statusT SpcSlaveConnect()
{
    SocketCommander& c = spcCommander();
    if (c.isConnected())
        return kNoErr;
    uint32_t port;
    std::function<QString()> ask;
    {
        std::lock_guard<std::mutex> hold(gSpcHookLock);
        port = gPort;
        ask = gAsk;
    }
    UserDefault stored(QStringLiteral("AOD2P_SPCslave_IPADDRESS"));
    // What the user typed, to tell a failed connect (which the user hears of) from Cancel.
    QString typed;
    const QString address = c.connectDialog(port, stored.value().toString(), [&] {
        typed = ask ? ask() : QString();
        return typed;
    });
    if (address.isEmpty()) {
        if (!typed.isEmpty()) {
            const QString why = currentErrorText().trimmed();
            alertErrorCode(errorMessage("The photon-counting server \"%@\" could not be connected.%@%@", typed,
                                        why.isEmpty() ? QString() : QStringLiteral("\n"), why));
        }
        return kErrGeneral;
    }
    stored.setValue(address);
    return kNoErr;
}

void applySpcSettings(uint8_t* r, const uint8_t* s)
{
    clampField<float>(r, s, 4, -500, 0);
    clampField<float>(r, s, 12, -96, 96);
    clampField<float>(r, s, 20, -96, 96);
    clampField<float>(r, s, 24, 4, 16);
    clampField<float>(r, s, 28, -500, -20);
    clampField<float>(r, s, 32, 50, 5000);
    clampField<int16_t>(r, s, 36, 1, 16);
    clampField<int16_t>(r, s, 38, 1, 15);
    clampField<float>(r, s, 40, 0, 100);
    clampField<float>(r, s, 44, 0, 100);
    clampField<float>(r, s, 48, 0, 100);
    putLe<int16_t>(r + 52, 0);
    clampField<int16_t>(r, s, 54, 0, 255);
    putLe<int32_t>(r + 68, 1);
    clampField<int16_t>(r, s, 74, 1, 255);
    putLe<int16_t>(r + 76, 0);
    putLe<int16_t>(r + 90, 2);
    putLe<int16_t>(r + 140, 7);
    putLe<int16_t>(r + 142, 1);
    putLe<int16_t>(r + 146, 0);
    putLe<int64_t>(r + 152, 1);
}

void applyDccSettings(uint8_t* r, const uint8_t* s)
{
    for (int at : {4, 6, 12, 14, 16, 18, 22, 24, 26, 40})
        flagField(r, s, at);
    clampField<float>(r, s, 8, 0, 100);
    clampField<int16_t>(r, s, 20, 0, 255);
    clampField<float>(r, s, 28, 0, 5);
    clampField<float>(r, s, 32, 0, 2);
    clampField<float>(r, s, 36, 0, 100);
}

namespace {

// Step 5 of the initialisation: asks every module for its information. `present` gets the flags
// of the modules that answered with a kind.
void examineSpcModules(SpcLinkState& link, int32_t present[kSpcModules])
{
    link.modulesFound = 0;
    link.modulesActive = 0;
    for (int m = 0; m < kSpcModules; ++m) {
        uint8_t info[12] = {};
        present[m] = 0;
        if (sendModule(1042, m, info, sizeof info) != 0) {
            link.activeFlags[m] = 0;
            continue;
        }
        if (le<uint16_t>(info) != 0xFFFF) {
            ++link.modulesFound;
            present[m] = 1;
        }
        if (le<uint16_t>(info + 8) == 0) {
            ++link.modulesActive;
            link.activeFlags[m] = 1;
            link.moduleIndex = m;
        } else {
            link.activeFlags[m] = 0;
        }
    }
}

} // namespace

statusT SpcSlaveInit(SpcLinkState& link, const uint8_t* spcSettings, const uint8_t* dccSettings, int dccCount)
{
    if (link.initialised)
        return kNoErr;
    link.modulesExamined = false;
    if (const statusT st = SpcSlaveConnect())
        return st;
    if (const statusT st = send(1001, kSpcIni, sizeof kSpcIni))
        return st;
    link.iniAccepted = true;
    int32_t present[kSpcModules];
    examineSpcModules(link, present);
    link.modulesExamined = true;
    if (link.modulesFound == 0)
        return kErrGeneral;
    if (link.modulesFound != link.modulesActive) {
        uint8_t flags[4 * kSpcModules];
        for (int m = 0; m < kSpcModules; ++m)
            putLe<int32_t>(flags + 4 * m, present[m]);
        const Args a(0, 1);
        send(1044, a.bytes, sizeof a.bytes, nullptr, 0, flags, sizeof flags);
        examineSpcModules(link, present);
    }
    if (link.modulesActive == 0)
        return kErrGeneral;

    const int32_t module = link.moduleIndex & 0xFFFF;
    statusT st = sendModule(1002, module);
    if (st == 0)
        st = sendModule(1003, module, link.spcParameters, kSpcParamSize);
    if (spcSettings)
        applySpcSettings(link.spcParameters, spcSettings);
    if (st == 0) {
        const Module mod(module);
        st = send(1004, mod.bytes, 2, nullptr, 0, link.spcParameters, kSpcParamSize);
        if (st == 0)
            st = sendModule(1003, module, link.spcParameters, kSpcParamSize);
    }
    if (st == 0) {
        uint8_t mem[40] = {};
        Args a(-1, -1, 0);
        send(1007, a.bytes, sizeof a.bytes, mem, sizeof mem);
        for (int k = 0; k < 5; ++k)
            link.memoryConfiguration[k] = le<int64_t>(mem + 8 * k);
        const int64_t* v = link.memoryConfiguration;
        link.v0 = v[0];
        link.v3 = v[3];
        // No quotient for a zero divisor, nor for the one pair whose quotient has no 64-bit value.
        const bool divides = v[3] != 0 && !(v[3] == -1 && v[0] == std::numeric_limits<int64_t>::min());
        link.v0PerV3 = divides ? v[0] / v[3] : 0;
        link.v4 = v[4];
        // The server's counts are small; the product is kept in range all the same.
        int64_t prod = 0;
        if (__builtin_mul_overflow(v[4], v[1], &prod) || __builtin_mul_overflow(prod, v[2], &prod))
            prod = 0;
        link.v4v1v2 = prod;
        link.v0Copy = v[0];
        link.initialised = true;
        if (dccSettings && dccCount > 0)
            st = DccSlaveInit(link.dcc, dccSettings, dccCount);
    }
    link.cleared = 0;
    return st;
}

statusT DccSlaveInit(DccPart& dcc, const uint8_t* dccSettings, int dccCount)
{
    resetDcc(dcc);
    if (const statusT st = SpcSlaveConnect())
        return st;
    if (const statusT st = send(1056, kDccIni, sizeof kDccIni))
        return st;
    for (int m = 0; m < kSpcModules; ++m) {
        DccModuleRecord& r = dcc.modules[m];
        sendModule(1061, m, r.information, sizeof r.information);
        if (r.infoWord(0) != 0xFFFF)
            ++dcc.modulesFound;
        r.active = r.infoWord(4) == 0 ? 1 : 0;
    }
    if (dcc.modulesFound == 0)
        return errorMessage("No DCC card found.");
    dcc.checkFlag = send(1059, nullptr, 0) == 0;
    int activeCount = 0;
    for (const DccModuleRecord& r : dcc.modules)
        activeCount += r.active == 1;
    if (dcc.modulesFound != activeCount) {
        for (DccModuleRecord& r : dcc.modules) {
            if (r.infoWord(0) != 100 || r.infoWord(3) != 0xFFFF)
                continue;
            r.active = 1;
            if (dcc.checkFlag) {
                uint8_t claim[16];
                r.claimBytes(claim);
                const Args a(0, 1);
                send(1060, a.bytes, sizeof a.bytes, nullptr, 0, claim, sizeof claim);
            }
        }
    }
    dcc.activeModules.clear();
    for (int m = 0; m < kSpcModules; ++m) {
        DccModuleRecord& r = dcc.modules[m];
        sendModule(1061, m, r.information, sizeof r.information);
        if (r.infoWord(4) == 0 && sendModule(1057, m) != 0) {
            dcc.activeModules.push_back(m);
            r.active = 1;
        } else {
            r.active = 0;
        }
    }
    if (dcc.activeModules.empty())
        return errorMessage("No active DCC card.");
    dcc.checkFlag = send(1059, nullptr, 0) == 0;
    for (size_t j = 0; j < dcc.activeModules.size(); ++j) {
        const int32_t n = dcc.activeModules[j];
        DccModuleRecord& r = dcc.modules[n];
        uint8_t state[2] = {0xFF, 0xFF};
        sendModule(1058, n, state, sizeof state);
        r.state = le<uint16_t>(state);
        if (r.state != 0 && dcc.checkFlag)
            continue;
        if (const statusT st = sendModule(1067, n, r.configuration, sizeof r.configuration))
            return st;
        if (const statusT st = sendModule(1065, n, r.parameters, kDccParamSize))
            return st;
        const int pick = int(std::min<size_t>(j, size_t(std::max(dccCount, 1) - 1)));
        applyDccSettings(r.parameters, dccSettings + size_t(pick) * kDccParamSize);
        const Args a(n, 0);
        send(1066, a.bytes, sizeof a.bytes, nullptr, 0, r.parameters, kDccParamSize);
        sendModule(1065, n, r.parameters, kDccParamSize);
    }
    return kNoErr;
}

void DccSlaveOutputsOff(DccPart& dcc)
{
    for (DccModuleRecord& r : dcc.modules) {
        if (r.state != 0)
            continue;
        const Args a(r.number, 0);
        send(1071, a.bytes, sizeof a.bytes);
        r.outputsOn = 0;
    }
}

statusT SpcSlaveClose(SpcLinkState& link)
{
    DccSlaveOutputsOff(link.dcc);
    if (link.iniAccepted || link.initialised) {
        send(1043, nullptr, 0);
        link.initialised = false;
        link.iniAccepted = false;
    }
    spcCommander().closeConnection();
    return kNoErr;
}

statusT SpcSlaveSendCommand3()
{
    if (const statusT st = SpcSlaveConnect())
        return st;
    send(3, nullptr, 0);
    spcCommander().closeConnection();
    return kNoErr;
}

statusT SpcSlaveSetParameter(int32_t module, int32_t parameterId, float value)
{
    const Args a(module, parameterId, 0, value);
    return send(1006, a.bytes, sizeof a.bytes);
}

statusT DccSlaveSetParameter(DccModuleRecord& r, int32_t parameterId, int32_t flag, float value)
{
    if (r.state != 0)
        return kErrGeneral;
    bool switchedOff = false;
    if (r.active && r.outputsOn) {
        const Args off(r.number, 0);
        send(1071, off.bytes, sizeof off.bytes);
        r.outputsOn = 0;
        switchedOff = true;
    }
    const Args a(r.number, parameterId, std::clamp(flag, 0, 255), value);
    const statusT st = send(1064, a.bytes, sizeof a.bytes);
    if (switchedOff && r.state == 0) {
        const Args on(r.number, 1);
        if (send(1071, on.bytes, sizeof on.bytes) == 0)
            r.outputsOn = 1;
    }
    return st;
}

statusT DccSlaveEnableOutputs(int32_t module, int32_t on)
{
    const Args a(module, on);
    return send(1071, a.bytes, sizeof a.bytes);
}

statusT DccSlaveSend1072(int32_t module) { return sendModule(1072, module); }

statusT DccSlaveReadState(int32_t module, uint16_t* state)
{
    const Module mod(module);
    uint8_t word[2] = {};
    int64_t got = sizeof word;
    const statusT st = spcCommander().tryCommand(1073, mod.bytes, 2, word, &got);
    if (st == kErrChannelBusy)
        return st;
    if (state && got == int64_t(sizeof word))
        *state = le<uint16_t>(word);
    return status16(st);
}
