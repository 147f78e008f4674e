#include <gtest/gtest.h>

#include <ostream>

#include <thread>
#include <utility>
#include <vector>

#include "devices/LabjackExodriver.h"
#include "devices/SpeedyInterface.h"
#include "devices/aodScan.h"

namespace {

// Records every line write in order.
class RecordingSpeedy : public SpeedyConnection {
public:
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    int32_t setDigitalLine(uint32_t line, uint32_t value) override
    {
        writes.emplace_back(line, value);
        return 0;
    }
};

// Puts a recording connection into gSpeedyInterface for one test.
class SpeedyLines : public ::testing::Test {
protected:
    RecordingSpeedy rec;
    void* savedHandle = nullptr;
    void SetUp() override
    {
        savedHandle = gSpeedyInterface.handle;
        gSpeedyInterface.handle = speedyRegisterConnection(&rec);
    }
    void TearDown() override
    {
        speedyUnregisterConnection(&rec);
        gSpeedyInterface.handle = savedHandle;
    }
};

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(SpeedyLines, WriteLineCodeAllOnes)
{
    aodWriteLineCode(0x1FF);
    EXPECT_EQ(rec.writes, (Writes{{1, 1}, {15, 1}, {14, 1}, {13, 1}, {12, 1}, {11, 1}, {10, 1}, {9, 1}, {5, 1}, {7, 1}, {4, 1}}));
}

TEST_F(SpeedyLines, WriteLineCodeIgnoresBitNine)
{
    aodWriteLineCode(0x200);
    EXPECT_EQ(rec.writes, (Writes{{1, 1}, {15, 0}, {14, 0}, {13, 0}, {12, 0}, {11, 0}, {10, 0}, {9, 0}, {5, 0}, {7, 0}, {4, 1}}));
}

TEST_F(SpeedyLines, WriteLineCodeBitOrder)
{
    // Bits 0, 7 and 8: lines 15, 5 and 7.
    aodWriteLineCode(0x181);
    EXPECT_EQ(rec.writes, (Writes{{1, 1}, {15, 1}, {14, 0}, {13, 0}, {12, 0}, {11, 0}, {10, 0}, {9, 0}, {5, 1}, {7, 1}, {4, 1}}));
}

TEST_F(SpeedyLines, ClearLinesLeavesElevenLinesAtZeroLineFourLast)
{
    aodClearLines();
    EXPECT_EQ(rec.writes, (Writes{{1, 0}, {5, 0}, {9, 0}, {10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0}, {7, 0}, {4, 0}}));
}

TEST(Speedy, NoInterfaceOnThisSystem)
{
    EXPECT_EQ(speedyOpenInterface(), -8);
    EXPECT_EQ(speedySetDigitalLine(nullptr, 1, 1), -8);
    int notAnInterface = 0;
    EXPECT_EQ(speedySetDigitalLine(&notAnInterface, 1, 1), -8);
    // Writes through an invalid handle are simply lost; nothing fails.
    void* saved = gSpeedyInterface.handle;
    gSpeedyInterface.handle = &notAnInterface;
    aodWriteLineCode(0x1FF);
    aodClearLines();
    gSpeedyInterface.handle = saved;
}

TEST(Speedy, UnregisteredConnectionIsNoLongerValid)
{
    RecordingSpeedy rec;
    void* h = speedyRegisterConnection(&rec);
    EXPECT_EQ(speedySetDigitalLine(h, 3, 1), 0);
    speedyUnregisterConnection(&rec);
    EXPECT_EQ(speedySetDigitalLine(h, 3, 1), -8);
    EXPECT_EQ(rec.writes.size(), 1u);
}

TEST(Speedy, RecordStartsEmptyAndMirrorSamplesGetThousand)
{
    EXPECT_EQ(gSpeedyInterface.handle, nullptr);
    EXPECT_EQ(gSpeedyInterface.intValue, 0);
    EXPECT_EQ(gSpeedyInterface.reserved, 0);
    EXPECT_EQ(gSpeedyInterface.codes1.count(), 0);
    EXPECT_EQ(gSpeedyInterface.samples1.count(), 0);
    ASSERT_EQ(speedyPrepareMirrorSamples(), 0);
    EXPECT_EQ(gSpeedyInterface.samples2.count(), 1000);
    float* first = gSpeedyInterface.samples2.data();
    ASSERT_EQ(speedyPrepareMirrorSamples(), 0); // already that size: kept as it is
    EXPECT_EQ(gSpeedyInterface.samples2.data(), first);
}

// ---- LabJack analog output -----------------------------------------------------------------

class SpeedyFakeLabjack : public LabjackDevice {
public:
    int calibrationReads = 0;
    long calibrationResult = 0;
    long dacResult = 0;
    std::vector<std::pair<bool, long>> dacCalls; // (configure, channel)
    std::vector<double> volts;
    long readCalibration(uint8_t* record) override
    {
        ++calibrationReads;
        record[0] = 0xAB;
        return calibrationResult;
    }
    long setAnalogOut(const uint8_t* calibration, bool configure, long channel, double v) override
    {
        EXPECT_EQ(calibration[0], 0xAB);
        dacCalls.emplace_back(configure, channel);
        volts.push_back(v);
        return dacResult;
    }
};

TEST(LabjackAnalogOut, CalibrationReadOnceAndLineConfiguredOnce)
{
    SpeedyFakeLabjack dev;
    LabjackExodriver lj;
    lj.attach(&dev);
    EXPECT_EQ(lj.analogOut(0, 0.5), 0);
    EXPECT_EQ(lj.channelState[0], 3);
    EXPECT_EQ(lj.analogOut(0, 0.7), 0);
    EXPECT_EQ(dev.calibrationReads, 1);
    ASSERT_EQ(dev.dacCalls.size(), 2u);
    EXPECT_TRUE(dev.dacCalls[0].first);
    EXPECT_FALSE(dev.dacCalls[1].first);
    EXPECT_EQ(dev.volts[1], 0.7);
    EXPECT_EQ(lj.status, 0);
}

TEST(LabjackAnalogOut, CalibrationFailureLeavesNothingAndIsRetried)
{
    SpeedyFakeLabjack dev;
    dev.calibrationResult = 1;
    LabjackExodriver lj;
    lj.attach(&dev);
    EXPECT_EQ(lj.analogOut(0, 0.5), 256);
    EXPECT_EQ(lj.calibration, nullptr);
    EXPECT_EQ(lj.channelState[0], 0);
    EXPECT_EQ(lj.status, 256);
    EXPECT_TRUE(dev.dacCalls.empty());
    dev.calibrationResult = 0;
    EXPECT_EQ(lj.analogOut(0, 0.5), 0);
    EXPECT_EQ(dev.calibrationReads, 2);
}

TEST(LabjackAnalogOut, DriverErrorIsKeptAndChannelStaysUnmarked)
{
    SpeedyFakeLabjack dev;
    dev.dacResult = 5;
    LabjackExodriver lj;
    lj.attach(&dev);
    EXPECT_EQ(lj.analogOut(1, 0.2), 5);
    EXPECT_EQ(lj.status, 5);
    EXPECT_EQ(lj.channelState[1], 0);
    dev.dacResult = 0;
    EXPECT_EQ(lj.analogOut(1, 0.2), 0);
    EXPECT_TRUE(dev.dacCalls.back().first); // configured again
    EXPECT_EQ(lj.channelState[1], 3);
    // A marked channel stays marked after a later failure.
    dev.dacResult = 7;
    EXPECT_EQ(lj.analogOut(1, 0.3), 7);
    EXPECT_EQ(lj.channelState[1], 3);
}

TEST(LabjackAnalogOut, NoDeviceAnswers256WithoutTouchingStatus)
{
    LabjackExodriver lj;
    EXPECT_EQ(lj.open(), 256);
    lj.status = 42;
    EXPECT_EQ(lj.analogOut(0, 0.5), 256);
    EXPECT_EQ(lj.status, 42);
}

// channelState has 32 entries: another channel would write past it.
TEST(LabjackAnalogOut, ChannelOutsideTheTableIsRefused)
{
    SpeedyFakeLabjack dev;
    LabjackExodriver lj;
    lj.attach(&dev);
    EXPECT_EQ(lj.analogOut(32, 0.5), 256);
    EXPECT_EQ(lj.analogOut(-1, 0.5), 256);
    EXPECT_TRUE(dev.dacCalls.empty());
}

TEST(LabjackAnalogOut, CallsFromSeveralThreadsAreSerialised)
{
    SpeedyFakeLabjack dev;
    LabjackExodriver lj;
    lj.attach(&dev);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&lj] {
            for (int k = 0; k < 50; ++k)
                lj.analogOut(0, 0.1);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(dev.calibrationReads, 1);
    EXPECT_EQ(dev.dacCalls.size(), 200u);
    int configured = 0;
    for (auto& c : dev.dacCalls)
        configured += c.first ? 1 : 0;
    EXPECT_EQ(configured, 1);
}

TEST(LaserPower, VoltageHeldWithinZeroToOneOnChannelZero)
{
    SpeedyFakeLabjack dev;
    LabjackExodriver lj;
    lj.attach(&dev);
    LaserPower laser(&lj);
    EXPECT_EQ(laser.setVoltage(1.7), 0);
    EXPECT_EQ(laser.setVoltage(-0.3), 0);
    EXPECT_EQ(dev.volts, (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(dev.dacCalls[0].second, 0);
    EXPECT_EQ(LaserPower().setVoltage(0.5), 256);
}

// ---- scan geometry from given values ---------------------------------------------------------

TEST(AodGeometry, OutputCodesTruncateTwice)
{
    EXPECT_EQ(aodOutputCode(117), 7667);
    EXPECT_EQ(aodOutputCode(75), 4915);
    EXPECT_EQ(aodOutputCode(-75), -4915);
    EXPECT_EQ(aodOutputCode(0), 0);
}

TEST(AodGeometry, BandFromTheControlValue)
{
    EXPECT_DOUBLE_EQ(aodBandCentreFor(850), 96);
    EXPECT_DOUBLE_EQ(aodBandLowerFor(96), 75);
    EXPECT_DOUBLE_EQ(aodBandUpperFor(96), 117);
    // Centre 106: half band min(36, 11) = 11.
    EXPECT_DOUBLE_EQ(aodBandCentreFor(750), 106);
    EXPECT_DOUBLE_EQ(aodBandLowerFor(106), 95);
    EXPECT_DOUBLE_EQ(aodBandUpperFor(106), 117);
    // A missing control (0) puts the centre far above the band: both limits are held.
    EXPECT_DOUBLE_EQ(aodBandCentreFor(0), 181);
    EXPECT_DOUBLE_EQ(aodBandLowerFor(181), 117);
    EXPECT_DOUBLE_EQ(aodBandUpperFor(181), 117);
}

TEST(AodGeometry, PixelCountByMode)
{
    EXPECT_EQ(aodPixelCountFor(75, 117, 0.3, false), 102);
    EXPECT_EQ(aodPixelCountFor(75, 117, 0.3, true), 95);
    // A missing pixel-size control: the divisor is k alone.
    EXPECT_EQ(aodPixelCountFor(75, 117, 0.0, false), 380);
    EXPECT_EQ(aodPixelCountFor(75, 117, -0.11034742721038078, false), 0);
}

struct AxisCase {
    bool reversed;
    double offset;
    aodAxisScan want;
};

void PrintTo(const AxisCase& c, std::ostream* os)
{
    *os << (c.reversed ? "reversed" : "forward") << " offset " << c.offset;
}

class AodAxisTable : public ::testing::TestWithParam<AxisCase> {};

TEST_P(AodAxisTable, WorkedExample)
{
    const AxisCase& c = GetParam();
    aodAxisScan r;
    aodFillAxisScanFrom(r, c.reversed, 102, 75, 117, c.offset);
    EXPECT_EQ(r.firstPixel, c.want.firstPixel);
    EXPECT_EQ(r.pixelSpan, c.want.pixelSpan);
    EXPECT_EQ(r.firstCode, c.want.firstCode);
    EXPECT_EQ(r.codeSpan, c.want.codeSpan);
    EXPECT_EQ(r.upperCode, c.want.upperCode);
    EXPECT_EQ(r.lowerCode, c.want.lowerCode);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AodAxisTable,
    ::testing::Values(AxisCase{false, 0.0, {0, 102, 4915, 2752, 7667, 4915}},
                      AxisCase{true, 0.0, {102, -102, 4915, 2752, 7667, 4915}},
                      AxisCase{false, 0.2, {0, 102, 4928, 2752, 7667, 4915}},
                      // Held at the band per pixel (0.41176...).
                      AxisCase{false, 1.0, {0, 102, 4942, 2752, 7667, 4915}},
                      AxisCase{true, 1.0, {102, -102, 4942, 2752, 7667, 4915}},
                      // A negative offset counts as 0.
                      AxisCase{false, -0.5, {0, 102, 4915, 2752, 7667, 4915}}));

TEST(AodGeometry, NoPixelsGiveAFiniteRecord)
{
    aodAxisScan r;
    aodFillAxisScanFrom(r, false, 0, 75, 117, 0.5);
    EXPECT_EQ(r.pixelSpan, 0);
    EXPECT_EQ(r.firstCode, aodOutputCode(75.5));
    aodFillAxisScanFrom(r, true, 0, 117, 117, 0.5); // empty band: no offset
    EXPECT_EQ(r.firstCode, aodOutputCode(117));
    EXPECT_EQ(r.codeSpan, 0);
}

} // namespace
