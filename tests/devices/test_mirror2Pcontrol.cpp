// The mirror two-photon panel against a simulated scanner, laser power and shutter: the
// epi-illumination lines, mirror moves held to the limits and kept while a panel works, park,
// the power with its focus calibration, the greyed controls and button 13 following line 1.
#include <gtest/gtest.h>

#include "tests/devices/scannerSim.h"

#include "devices/DeviceElement.h"
#include "devices/Mirror2Pcontrol.h"
#include "devices/SpeedyInterface.h"
#include "core/pref.h"

#include <cstring>
#include <map>
#include <vector>

namespace {

class M2Scanner : public RegisteredScanner {
public:
    int32_t configure(const uint8_t* r) override
    {
        uint32_t n = 0;
        std::memcpy(&n, r, 4);
        if (n == 500)
            ++moves;
        return 0;
    }
    int32_t release() override { return 0; }
    int32_t run() override { return 0; }
    int32_t lock(uint8_t*) override { return lockAnswer; }
    int32_t configureLine(uint32_t line, uint32_t mode) override
    {
        modes[line] = mode;
        return 0;
    }
    int32_t setDigitalLine(uint32_t line, uint32_t value) override
    {
        lines[line] = value;
        return 0;
    }
    int32_t readLine(uint32_t line, uint32_t* value) override
    {
        *value = line == 1 ? input1 : 0;
        return 0;
    }
    // Where the last move went: the end of the mirror path.
    std::pair<float, float> lastTarget() const
    {
        float p[2];
        std::memcpy(p, gSpeedyInterface.waveform.data() + 3992, 8);
        return {p[0], p[1]};
    }
    int moves = 0;
    int32_t lockAnswer = 0;
    uint32_t input1 = 0;
    std::map<uint32_t, uint32_t> modes, lines;
};

class M2Element : public DeviceElement {
public:
    M2Element() : DeviceElement(false) { connect(); }
    int32_t lastPosition() const override { return 1; }
    float maxValue() const override { return 1.0f; }
    int64_t setDeviceValue(float v, float) override
    {
        values.push_back(v);
        return 0;
    }
    int64_t moveDevice(int32_t p, int32_t, float) override
    {
        positions.push_back(p);
        return 0;
    }
    std::vector<float> values;
    std::vector<int32_t> positions;
};

struct M2Rig {
    M2Scanner scanner;
    M2Element power, shutter;
    Mirror2Pcontrol c;
    uint32_t own = 0, other = 0;
    std::vector<double> calibrations;
    M2Rig()
    {
        c.scannerHandle = scanner.handle;
        c.laserPower = &power;
        c.shutter = &shutter;
        c.ownPanelState = [this] { return own; };
        c.otherPanelState = [this] { return other; };
        c.calibrateExposeAdjust = [this](double l) { calibrations.push_back(l); };
    }
    ~M2Rig() { gSpeedyInterface.waveform.clear(); }
};

} // namespace

TEST(Mirror2Pcontrol, EpiSelectorDrivesLinesTenAndEleven)
{
    struct Case {
        int32_t item;
        uint32_t line10, line11;
    } cases[] = {{3, 0, 0}, {2, 1, 0}, {1, 0, 1}, {0, 0, 1}};
    for (const Case& k : cases) {
        M2Rig rig;
        rig.c.epiItem = k.item;
        EXPECT_TRUE(rig.c.action(17));
        EXPECT_EQ(rig.scanner.modes[10], 1u);
        EXPECT_EQ(rig.scanner.modes[11], 1u);
        EXPECT_EQ(rig.scanner.lines[10], k.line10) << k.item;
        EXPECT_EQ(rig.scanner.lines[11], k.line11) << k.item;
    }
    M2Scanner s;
    Global(QStringLiteral("mirror2p_EpiShutter")).setValue(QVariant());
    setEpiShutter(s.handle, 2, true);
    EXPECT_EQ(Global(QStringLiteral("mirror2p_EpiShutter")).value().toInt(), 3);
    setTransmitLight(true);
    EXPECT_EQ(Global(QStringLiteral("mirror2PtransmitLight")).value().toInt(), 1);
}

TEST(Mirror2Pcontrol, MirrorFieldsAreHeldAndWaitForBusyPanels)
{
    M2Rig rig;
    rig.c.mirrorX = 12.0;
    rig.c.mirrorY = -20.0;
    EXPECT_TRUE(rig.c.action(22));
    ASSERT_EQ(rig.scanner.moves, 1);
    EXPECT_NEAR(rig.scanner.lastTarget().first, 9.6657f, 1e-5);
    EXPECT_NEAR(rig.scanner.lastTarget().second, -9.6657f, 1e-5);

    struct Case {
        uint32_t own, other;
        bool moves;
    } cases[] = {{0x1, 0, false}, {0, 0x4, false}, {0x1000, 0, true}, {0x1001, 0x1000, true}};
    for (const Case& k : cases) {
        const int before = rig.scanner.moves;
        rig.own = k.own;
        rig.other = k.other;
        rig.c.action(23);
        EXPECT_EQ(rig.scanner.moves - before, k.moves ? 1 : 0) << k.own << " " << k.other;
    }
    // Park off brings the mirrors back to the fields even while a panel acquires; on parks them.
    rig.own = 0x1;
    rig.c.mirrorX = 1.5;
    rig.c.mirrorY = 2.5;
    rig.c.parked = true;
    rig.c.action(25);
    EXPECT_NEAR(rig.scanner.lastTarget().first, 0.0f, 1e-6);
    rig.c.parked = false;
    rig.c.action(25);
    EXPECT_NEAR(rig.scanner.lastTarget().first, 1.5f, 1e-6);
    EXPECT_NEAR(rig.scanner.lastTarget().second, 2.5f, 1e-6);
}

TEST(Mirror2Pcontrol, PowerShutterAndCalibration)
{
    M2Rig rig;
    rig.c.laserPercent = 35;
    EXPECT_TRUE(rig.c.action(18));
    ASSERT_EQ(rig.power.values.size(), 1u);
    EXPECT_FLOAT_EQ(rig.power.values[0], 0.35f);
    EXPECT_EQ(rig.calibrations, std::vector<double>{35.0});
    // A busy own panel: the power changes, the curve is left.
    rig.own = 0x100;
    rig.c.laserPercent = 50;
    rig.c.action(18);
    EXPECT_EQ(rig.power.values.size(), 2u);
    EXPECT_EQ(rig.calibrations.size(), 1u);
    rig.c.shutterOn = true;
    rig.c.action(24);
    rig.c.shutterOn = false;
    rig.c.action(24);
    EXPECT_EQ(rig.shutter.positions, (std::vector<int32_t>{1, 0}));
}

TEST(Mirror2Pcontrol, CommandsGreyControlsAndButton13FollowsLineOne)
{
    M2Rig rig;
    EXPECT_EQ(rig.c.doCommand(31068), 0);
    for (int32_t tag : {901, 905, 10, 60})
        EXPECT_FALSE(rig.c.isEnabled(tag)) << tag;
    EXPECT_EQ(rig.c.doCommand(31069), 0);
    for (int32_t tag : {901, 902, 903, 904, 905, 10, 60})
        EXPECT_TRUE(rig.c.isEnabled(tag)) << tag;
    EXPECT_EQ(rig.c.doCommand(31000), kErrNotSupported);

    rig.other = 0x1;
    EXPECT_TRUE(rig.c.action(903));
    EXPECT_FALSE(rig.c.isEnabled(16));
    rig.other = 0x2;
    rig.c.action(903);
    EXPECT_TRUE(rig.c.isEnabled(16));

    rig.scanner.input1 = 1;
    rig.c.button13On = true;
    rig.c.idle();
    EXPECT_TRUE(rig.c.isEnabled(13));
    EXPECT_FALSE(rig.c.button13On);
    rig.scanner.input1 = 0;
    rig.c.idle();
    EXPECT_FALSE(rig.c.isEnabled(13));
    // The scanner in use: the idle step stops before reading.
    rig.scanner.lockAnswer = -7;
    rig.scanner.input1 = 1;
    rig.c.button13On = true;
    rig.c.idle();
    EXPECT_FALSE(rig.c.isEnabled(13));
    EXPECT_TRUE(rig.c.button13On);
}

TEST(AOMcalibrationLine, PointsAreMappedInsideTheFrameWithTheLowestPowerAtTheBottom)
{
    // A 106 x 56 view: the points fill [3, 103] x [3, 53].
    const rectT<double> bounds(0, 0, 106, 56);
    const struct {
        const char* what;
        AOMcalibrationT calibration;
        std::vector<vec2<double>> line;
    } cases[] = {
        {"rising", {{0, 5, 10}, {1, 3, 2}}, {{3, 53}, {53, 3}, {103, 28}}},
        {"list order kept", {{10, 0}, {2, 1}}, {{103, 3}, {3, 53}}},
        {"flat power at the bottom", {{1, 2}, {4, 4}}, {{3, 53}, {103, 53}}},
        {"one drive value at the left", {{7, 7}, {0, 8}}, {{3, 53}, {3, 3}}},
        {"unequal lists take the shorter", {{0, 1, 2}, {5, 6}}, {{3, 53}, {103, 3}}},
        {"no data", {{}, {}}, {}},
    };
    for (const auto& c : cases) {
        const std::vector<vec2<double>> got = aomCalibrationLine(&c.calibration, bounds);
        ASSERT_EQ(got.size(), c.line.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_DOUBLE_EQ(got[i].x, c.line[i].x) << c.what << " point " << i;
            EXPECT_DOUBLE_EQ(got[i].y, c.line[i].y) << c.what << " point " << i;
        }
    }
    EXPECT_TRUE(aomCalibrationLine(nullptr, bounds).empty());
}
