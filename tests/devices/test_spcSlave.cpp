// The photon-counting link against a server played on 127.0.0.1: the initialisation of the SPC
// and DCC modules as the server sees it, clamped settings, failed initialisations, closing, and
// the detector-state poll that never waits for a busy channel.
#include <gtest/gtest.h>

#include "tests/devices/spcServerSim.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

using namespace spcsim;

TEST(SpcSlave, NoModuleFoundFailsAndTheNextInitTriesAgain)
{
    SpcRig rig;  // every 1042 reply: kind 0xFFFF
    SpcServer server(std::ref(rig));
    SpcLinkState link;
    auto s = spcSettings();
    EXPECT_EQ(SpcSlaveInit(link, s.data(), nullptr, 0), 256);
    EXPECT_EQ(server.withCode(1001).size(), 1u);
    EXPECT_EQ(server.withCode(1042).size(), 8u);
    // A failed initialisation must not answer 0 the next time round.
    EXPECT_FALSE(link.initialised);
    EXPECT_EQ(SpcSlaveInit(link, s.data(), nullptr, 0), 256);
    EXPECT_EQ(server.withCode(1001).size(), 2u);
    // The server took the ini file: closing lets go of it.
    SpcSlaveClose(link);
    EXPECT_EQ(server.withCode(1043).size(), 1u);
}

TEST(SpcSlave, ModulesNotReadyAreSelectedOnceAndExaminedAgain)
{
    SpcRig rig;
    rig.spc = {{150, 0}, {150, 0}, {150, 3}};
    rig.readyAfter1044 = true;
    SpcServer server(std::ref(rig));
    SpcLinkState link;
    auto s = spcSettings();
    EXPECT_EQ(SpcSlaveInit(link, s.data(), nullptr, 0), 0);
    const auto sel = server.withCode(1044);
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(get<int32_t>(sel[0].payload, 0), 0);
    EXPECT_EQ(get<int32_t>(sel[0].payload, 4), 1);
    const int32_t expected[8] = {1, 1, 1, 0, 0, 0, 0, 0};
    for (int m = 0; m < 8; ++m)
        EXPECT_EQ(get<int32_t>(sel[0].data, 4 * m), expected[m]) << m;
    EXPECT_EQ(server.withCode(1042).size(), 16u);
    EXPECT_EQ(link.modulesFound, 3);
    EXPECT_EQ(link.modulesActive, 3);
    EXPECT_EQ(link.moduleIndex, 2);  // the highest ready module carries the parameter commands
    for (uint32_t code : {1002u, 1003u, 1004u})
        EXPECT_EQ(moduleOf(server.withCode(code).at(0)), 2) << code;
    EXPECT_TRUE(link.initialised);
    // Once initialised, nothing more is sent.
    const size_t before = server.records().size();
    EXPECT_EQ(SpcSlaveInit(link, s.data(), nullptr, 0), 0);
    EXPECT_EQ(server.records().size(), before);
}

TEST(SpcSlave, SettingsAreClampedIntoTheRecordTheServerSent)
{
    SpcRig rig;
    rig.spc = {{150, 0}};
    rig.mem[3] = 0;  // V3 = 0: the quotient is 0, never a division by zero
    SpcServer server(std::ref(rig));
    SpcLinkState link;
    std::vector<uint8_t> s(238, 0);
    struct Case {
        int at;
        float in, out;
    };
    const Case floats[] = {{32, 9000, 5000}, {24, 2, 4}, {4, 10, 0}, {12, -200, -96}, {28, -10, -20},
                           {40, 50, 50}, {48, NAN, 0}};
    for (const Case& c : floats)
        storeField<float>(s.data() + c.at, c.in);
    storeField<int16_t>(s.data() + 36, 40);
    storeField<int16_t>(s.data() + 38, 0);
    storeField<int16_t>(s.data() + 54, -3);
    storeField<int16_t>(s.data() + 74, 300);
    EXPECT_EQ(SpcSlaveInit(link, s.data(), nullptr, 0), 0);
    const auto written = server.withCode(1004);
    ASSERT_EQ(written.size(), 1u);
    const QByteArray& rec = written[0].data;
    for (const Case& c : floats)
        EXPECT_EQ(get<float>(rec, c.at), c.out) << c.at;
    EXPECT_EQ(get<int16_t>(rec, 36), 16);
    EXPECT_EQ(get<int16_t>(rec, 38), 1);
    EXPECT_EQ(get<int16_t>(rec, 54), 0);
    EXPECT_EQ(get<int16_t>(rec, 74), 255);
    EXPECT_EQ(get<int32_t>(rec, 68), 1);
    EXPECT_EQ(get<int16_t>(rec, 90), 2);
    EXPECT_EQ(get<int16_t>(rec, 140), 7);
    EXPECT_EQ(get<int64_t>(rec, 152), 1);
    // Bytes the link does not set keep what the server sent.
    EXPECT_EQ(uint8_t(rec[0]), 0xA0);
    EXPECT_EQ(uint8_t(rec[200]), 0xA0 + 200 % 7);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(link.spcParameters), 238), rec);  // read back
    EXPECT_EQ(link.v0, 1000);
    EXPECT_EQ(link.v0PerV3, 0);
    EXPECT_EQ(link.v4v1v2, 4 * 2 * 3);
    const auto mem = server.withCode(1007).at(0).payload;
    EXPECT_EQ(get<int32_t>(mem, 0), -1);
    EXPECT_EQ(get<int32_t>(mem, 4), -1);
    EXPECT_EQ(get<int32_t>(mem, 8), 0);
}

// A memory configuration whose quotient V0 / V3 has no 64-bit value (the lowest V0 over -1)
// gives no quotient, as a zero V3 does, instead of overflowing.
TEST(SpcSlave, AMemoryConfigurationWhoseQuotientOverflowsGivesNone)
{
    SpcRig rig;
    rig.spc = {{150, 0}};
    rig.mem[0] = std::numeric_limits<int64_t>::min();
    rig.mem[3] = -1;
    SpcServer server(std::ref(rig));
    SpcLinkState link;
    auto s = spcSettings();
    EXPECT_EQ(SpcSlaveInit(link, s.data(), nullptr, 0), 0);
    EXPECT_EQ(link.v0, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(link.v3, -1);
    EXPECT_EQ(link.v0PerV3, 0);
    EXPECT_EQ(link.v4v1v2, 4 * 2 * 3);
}

// Counts whose product V4 × V1 × V2 has no 64-bit value give no product rather than a wrapped
// one; a product that fits is kept, a negative one included.
TEST(SpcSlave, AMemoryProductBeyondSixtyFourBitsGivesNone)
{
    struct Case {
        int64_t v1, v2, v4, product;
    };
    const Case cases[] = {
        {2, 3, std::numeric_limits<int64_t>::max(), 0},
        {1 << 20, 1 << 20, int64_t(1) << 30, 0},
        {-2, 1, std::numeric_limits<int64_t>::min(), 0},
        {1 << 20, 1 << 20, int64_t(1) << 22, int64_t(1) << 62},
        {-3, 5, 7, -105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v4);
        SpcRig rig;
        rig.spc = {{150, 0}};
        rig.mem[1] = c.v1;
        rig.mem[2] = c.v2;
        rig.mem[4] = c.v4;
        SpcServer server(std::ref(rig));
        SpcLinkState link;
        auto s = spcSettings();
        EXPECT_EQ(SpcSlaveInit(link, s.data(), nullptr, 0), 0);
        EXPECT_EQ(link.v4, c.v4);
        EXPECT_EQ(link.v4v1v2, c.product);
        SpcSlaveClose(link);
    }
}

TEST(SpcSlave, FailedParameterReadLeavesTheLinkUninitialised)
{
    SpcRig rig;
    rig.spc = {{150, 0}};
    rig.failCode = 1003;
    SpcServer server(std::ref(rig));
    SpcLinkState link;
    auto s = spcSettings();
    EXPECT_EQ(SpcSlaveInit(link, s.data(), nullptr, 0), 5);
    EXPECT_TRUE(server.withCode(1004).empty());
    EXPECT_FALSE(link.initialised);
    rig.failCode = 0;
    EXPECT_EQ(SpcSlaveInit(link, s.data(), nullptr, 0), 0);
    EXPECT_EQ(server.withCode(1004).size(), 1u);
}

TEST(SpcSlave, DccModulesTakeTheirSettingsInOrderAndTheLastOneRepeats)
{
    SpcRig rig;
    rig.spc = {{150, 0}};
    rig.dcc = {{100, 0, 0, 1, 0}, {100, 0, 1, 0, 0}, {100, 0, 0, 1, 0}, {100, 0, 0, 1, 0}, {100, 0, 0, 1, 0}};
    SpcServer server(std::ref(rig));
    SpcLinkState link;
    auto s = spcSettings();
    std::vector<uint8_t> dcc(2 * 42, 0);
    storeField<float>(dcc.data() + 8, 30.0f);        // record 0: gain 30
    storeField<float>(dcc.data() + 42 + 8, 300.0f);  // record 1: clamped to 100
    storeField<uint16_t>(dcc.data() + 42 + 4, 7);    // a flag: any nonzero value is 1
    storeField<float>(dcc.data() + 42 + 28, 9.0f);
    EXPECT_EQ(SpcSlaveInit(link, s.data(), dcc.data(), 2), 0);
    EXPECT_EQ(link.dcc.activeModules, (std::vector<int32_t>{0, 2, 3, 4}));
    const auto writes = server.withCode(1066);
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(get<int32_t>(writes[0].payload, 0), 0);
    EXPECT_EQ(get<float>(writes[0].data, 8), 30.0f);
    for (int j = 1; j < 4; ++j) {
        EXPECT_EQ(get<float>(writes[j].data, 8), 100.0f) << j;
        EXPECT_EQ(get<uint16_t>(writes[j].data, 4), 1);
        EXPECT_EQ(get<float>(writes[j].data, 28), 5.0f);
    }
    EXPECT_EQ(get<uint32_t>(writes[0].data, 0), 0x55555555u);  // bytes 0-3 as the server sent them
    EXPECT_EQ(link.dcc.modules[2].configuration[0], 3);
}

TEST(SpcSlave, DccFailuresStoreTheirMessages)
{
    struct Case {
        std::vector<SpcRig::Dcc> dcc;
        const char* message;
    };
    const Case cases[] = {
        {{}, "No DCC card found."},
        {{{100, 0, 0, 0, 0}}, "No active DCC card."},  // present and ready, but 1057 says inactive
    };
    for (const Case& c : cases) {
        SpcRig rig;
        rig.spc = {{150, 0}};
        rig.dcc = c.dcc;
        SpcServer server(std::ref(rig));
        SpcLinkState link;
        auto s = spcSettings();
        std::vector<uint8_t> dcc(42, 0);
        EXPECT_EQ(SpcSlaveInit(link, s.data(), dcc.data(), 1), 266);
        EXPECT_EQ(errorMessageStore(), c.message);
        SpcSlaveClose(link);
    }
}

TEST(SpcSlave, UnclaimedDccModulesAreClaimedWhenTheCheckPasses)
{
    SpcRig rig;
    rig.spc = {{150, 0}};
    rig.dcc = {{100, 0xFFFF, 1, 1, 0}, {100, 0, 0, 1, 0}};
    SpcServer server(std::ref(rig));
    DccPart part;
    std::vector<uint8_t> dcc(42, 0);
    ASSERT_EQ(SpcSlaveConnect(), 0);
    EXPECT_EQ(DccSlaveInit(part, dcc.data(), 1), 0);
    const auto claims = server.withCode(1060);
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(get<uint16_t>(claims[0].data, 0), 1);       // active word
    EXPECT_EQ(get<uint16_t>(claims[0].data, 2), 0xFFFF);  // state word after reset
}

TEST(SpcSlave, DccParameterChangesRespectStateAndOutputs)
{
    SpcRig rig;
    SpcServer server(std::ref(rig));
    ASSERT_EQ(SpcSlaveConnect(), 0);
    DccModuleRecord blocked;
    blocked.number = 1;
    blocked.state = 4;
    EXPECT_EQ(DccSlaveSetParameter(blocked, 3, 1, 2.0f), 256);
    EXPECT_TRUE(server.records().empty());

    DccModuleRecord on;
    on.number = 2;
    on.state = 0;
    on.active = 1;
    on.outputsOn = 1;
    EXPECT_EQ(DccSlaveSetParameter(on, 7, 1, 2.5f), 0);
    const auto recs = server.records();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].code, 1071u);
    EXPECT_EQ(get<int32_t>(recs[0].payload, 4), 0);
    EXPECT_EQ(recs[1].code, 1064u);
    EXPECT_EQ(get<int32_t>(recs[1].payload, 0), 2);
    EXPECT_EQ(get<int32_t>(recs[1].payload, 4), 7);
    EXPECT_EQ(get<float>(recs[1].payload, 32), 2.5f);
    EXPECT_EQ(recs[2].code, 1071u);
    EXPECT_EQ(get<int32_t>(recs[2].payload, 4), 1);
    EXPECT_EQ(on.outputsOn, 1);
}

TEST(SpcSlave, CloseSwitchesOutputsOffAndReconnectsNextTime)
{
    SpcRig rig;
    rig.spc = {{150, 0}};
    SpcServer server(std::ref(rig));
    SpcLinkState link;
    auto s = spcSettings();
    ASSERT_EQ(SpcSlaveInit(link, s.data(), nullptr, 0), 0);
    link.dcc.modules[3].state = 0;
    link.dcc.modules[3].outputsOn = 1;
    EXPECT_EQ(SpcSlaveClose(link), 0);
    EXPECT_FALSE(spcCommander().isConnected());
    EXPECT_FALSE(link.initialised);
    const auto off = server.withCode(1071);
    ASSERT_EQ(off.size(), 1u);  // only the module whose state allows it
    EXPECT_EQ(get<int32_t>(off[0].payload, 0), 3);
    EXPECT_EQ(link.dcc.modules[3].outputsOn, 0);
    EXPECT_EQ(server.withCode(1043).size(), 1u);
    EXPECT_EQ(SpcSlaveSetParameter(-1, 12, 1.5f), 0);
    const auto set = server.withCode(1006).at(0).payload;
    EXPECT_EQ(get<int32_t>(set, 0), -1);
    EXPECT_EQ(get<float>(set, 32), 1.5f);
}

TEST(SpcSlave, ConnectRemembersTheAddressAndCancelGives256)
{
    {
        SpcRig rig;
        SpcServer server(std::ref(rig));
        EXPECT_EQ(SpcSlaveConnect(), 0);  // no address stored: this machine answers
        EXPECT_EQ(UserDefault(QStringLiteral("AOD2P_SPCslave_IPADDRESS")).value().toString(), "127.0.0.1");
        EXPECT_EQ(SpcSlaveSendCommand3(), 0);
        EXPECT_FALSE(spcCommander().isConnected());
        EXPECT_EQ(server.withCode(3).size(), 1u);
    }
    // Nothing listens: the user is asked and cancels.
    uint16_t freePort = 0;
    const int fd = bindLoopback(SOCK_STREAM, &freePort);
    ::close(fd);
    setSpcServerPort(freePort);
    spcCommander().closeConnection();
    UserDefault(QStringLiteral("AOD2P_SPCslave_IPADDRESS")).setValue(QVariant());
    int asked = 0;
    setSpcAddressAsker([&] {
        ++asked;
        return QString();
    });
    EXPECT_EQ(SpcSlaveConnect(), 256);
    EXPECT_EQ(asked, 1);
    setSpcAddressAsker(nullptr);
    setSpcServerPort(12345);
}

TEST(SpcSlave, StatePollNeverWaitsAndHoldsTheChannelWhileItSends)
{
    SpcRig rig;
    std::atomic<bool> slow{true};
    SpcServer server([&](const Record& r) {
        Answer a = rig(r);
        if (r.code == 1006 && slow)
            a.delayMs = 1000;
        if (r.code == 1073)
            a.delayMs = 600;
        return a;
    });
    ASSERT_EQ(SpcSlaveConnect(), 0);
    auto waitFor = [&](uint32_t code, size_t n) {
        for (int k = 0; k < 500 && server.withCode(code).size() < n; ++k)
            sleepMsec(2);
    };
    // Another thread's exchange is under way: the poll answers 271 at once and sends nothing.
    std::thread other([] { SpcSlaveSetParameter(0, 1, 1.0f); });
    waitFor(1006, 1);
    uint16_t state = 0x7777;
    const double t0 = secondsNow();
    EXPECT_EQ(DccSlaveReadState(1, &state), 271);
    EXPECT_LT(secondsNow() - t0, 0.5);  // far less than the other exchange's reply time
    EXPECT_EQ(state, 0x7777);
    other.join();
    EXPECT_TRUE(server.withCode(1073).empty());

    // While the poll's own exchange runs, the channel stays taken: a second poll is refused and
    // a waiting command goes out only after the poll's reply.
    std::thread poller([&] {
        uint16_t w = 0;
        EXPECT_EQ(DccSlaveReadState(2, &w), 0);
        EXPECT_EQ(w, 0x0102);
    });
    waitFor(1073, 1);
    uint16_t w2 = 0;
    EXPECT_EQ(DccSlaveReadState(3, &w2), 271);
    slow = false;
    EXPECT_EQ(SpcSlaveSetParameter(0, 2, 1.0f), 0);
    poller.join();
    const auto recs = server.records();
    ASSERT_GE(recs.size(), 3u);
    EXPECT_EQ(recs[recs.size() - 2].code, 1073u);
    EXPECT_EQ(recs.back().code, 1006u);
}
