// The scanner's block runs against a simulated device: the order of lock, configure, run and
// release with busy devices and configure retries, the averaged short acquisition and its
// record, and the mirror move that starts where the mirrors were measured.
#include <gtest/gtest.h>

#include "tests/devices/scannerSim.h"

#include "devices/MirrorPath.h"
#include "devices/SpeedyInterface.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

class SimScanner : public RegisteredScanner {
public:

    int32_t configure(const uint8_t* r) override
    {
        calls += "C";
        records.emplace_back(r, r + 308);
        if (configureAnswers.empty())
            return 0;
        const int32_t a = configureAnswers.front();
        configureAnswers.pop_front();
        return a;
    }
    int32_t release() override
    {
        calls += "R";
        return releaseAnswer;
    }
    int32_t run() override
    {
        calls += "X";
        if (records.empty())
            return runAnswer;
        // An acquisition fills its buffer: row i, channel c holds rowValue(i, c).
        const std::vector<uint8_t>& r = records.back();
        int32_t channels = 0;
        uint32_t samples = 0;
        uint64_t address = 0;
        std::memcpy(&samples, r.data(), 4);
        std::memcpy(&channels, r.data() + 80, 4);
        std::memcpy(&address, r.data() + 100, 8);
        if (address && channels > 0) {
            auto* p = reinterpret_cast<float*>(uintptr_t(address));
            for (uint32_t i = 0; i < samples; ++i)
                for (int32_t c = 0; c < channels; ++c)
                    p[size_t(i) * size_t(channels) + size_t(c)] = rowValue(int(i), c);
        }
        return runAnswer;
    }
    int32_t lock(uint8_t* status) override
    {
        calls += "L";
        *status = 1;
        return lockAnswer;
    }
    int32_t setDigitalLine(uint32_t, uint32_t) override { return 0; }

    float rowValue(int i, int c) const { return float(c * 10 + (i % 2 == 0 ? 1 : 3)) + (c >= 2 ? startShift : 0.0f); }

    std::string calls;
    std::deque<int32_t> configureAnswers;
    std::vector<std::vector<uint8_t>> records;
    int32_t lockAnswer = 0;
    int32_t runAnswer = 0;
    int32_t releaseAnswer = 0;
    float startShift = 0.0f;
};

} // namespace

TEST(SpeedyBlocks, RunOrderRetriesAndBusyDevices)
{
    struct Case {
        const char* name;
        int32_t lock;
        std::deque<int32_t> configure;
        int32_t run;
        int32_t result;
        const char* calls;
    } cases[] = {
        {"plain", 0, {}, 0, 0, "LCXR"},
        {"busy: nothing else is called", -7, {}, 0, 271, "L"},
        {"other lock failure", -3, {}, 0, -3, "L"},
        {"one -6004 is retried", 0, {-6004}, 0, 0, "LCCXR"},
        {"-6004 twice: released, never run", 0, {-6004, -6004}, 0, -6004, "LCCR"},
        {"-6003 is not retried here", 0, {-6003}, 0, -6003, "LCR"},
        {"run fails", 0, {}, -12, -12, "LCXR"},
    };
    uint8_t record[308] = {};
    for (const Case& c : cases) {
        SimScanner s;
        s.lockAnswer = c.lock;
        s.configureAnswers = c.configure;
        s.runAnswer = c.run;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(speedyRunBlock(s.handle, record), c.result);
        EXPECT_EQ(s.calls, c.calls);
    }
    // Without a record: what is configured runs.
    SimScanner s;
    EXPECT_EQ(speedyRunBlock(s.handle, nullptr), 0);
    EXPECT_EQ(s.calls, "LXR");
}

TEST(SpeedyBlocks, ConfigureRetryTriesOnceMoreOnlyAfter6003)
{
    struct Case {
        std::deque<int32_t> answers;
        int32_t result;
        int configures;
    } cases[] = {
        {{0}, 0, 1},
        {{-6003, 0}, 0, 2},
        {{-6003, -6003}, -6003, 2},
        {{-6004}, -6004, 1},
    };
    uint8_t record[308] = {};
    for (const Case& c : cases) {
        SimScanner s;
        s.configureAnswers = c.answers;
        EXPECT_EQ(speedyConfigureRetry(s.handle, record), c.result);
        EXPECT_EQ(int(s.records.size()), c.configures);
    }
}

TEST(SpeedyBlocks, NullOrUnknownHandlesAnswerMinus8)
{
    uint8_t record[308] = {};
    int dummy = 0;
    for (void* h : {static_cast<void*>(nullptr), static_cast<void*>(&dummy)}) {
        EXPECT_EQ(speedyRunBlock(h, record), kSpeedyNoInterface);
        EXPECT_EQ(speedyConfigureRetry(h, record), kSpeedyNoInterface);
        EXPECT_EQ(speedyLockStatus(h, nullptr), kSpeedyNoInterface);
        EXPECT_EQ(speedyConfigureLine(h, 3, 1), kSpeedyNoInterface);
        uint32_t v = 7;
        EXPECT_EQ(speedyReadLine(h, 1, &v), kSpeedyNoInterface);
        EXPECT_EQ(v, 7u);
        float out[2] = {5, 5};
        EXPECT_EQ(speedyAcquireAverage(h, out, 2, 10, 1, 1, 100.0f), kSpeedyNoInterface);
        EXPECT_EQ(out[0], 5.0f);
    }
}

TEST(SpeedyBlocks, AcquisitionRecordAndAverage)
{
    SimScanner s;
    float out[3] = {};
    ASSERT_EQ(speedyAcquireAverage(s.handle, out, 3, 100, 7, 9, 2000.0f), 0);
    // Rows alternate 1 and 3 above c × 10: the mean is 2 above.
    EXPECT_FLOAT_EQ(out[0], 2.0f);
    EXPECT_FLOAT_EQ(out[1], 12.0f);
    EXPECT_FLOAT_EQ(out[2], 22.0f);
    ASSERT_EQ(s.records.size(), 1u);
    const std::vector<uint8_t>& r = s.records[0];
    EXPECT_EQ(scannerRecordField<uint32_t>(r, 0), 100u);
    EXPECT_EQ(scannerRecordField<double>(r, 4), 2000.0);
    EXPECT_EQ(scannerRecordField<int32_t>(r, 12), 2);  // 100 × 2000 / 1000 / 100
    EXPECT_EQ(scannerRecordField<int32_t>(r, 76), 1);
    EXPECT_EQ(scannerRecordField<int32_t>(r, 80), 3);
    EXPECT_EQ(scannerRecordField<int32_t>(r, 92), 9);
    EXPECT_EQ(scannerRecordField<int32_t>(r, 96), 7);
    for (size_t k = 16; k < 76; ++k)
        EXPECT_EQ(r[k], 0u) << k;
    for (size_t k = 108; k < 308; ++k)
        EXPECT_EQ(r[k], 0u) << k;
    EXPECT_EQ(s.calls, "LCXR");

    // One row is returned as it is; a long, fast acquisition holds field 12 at 100.
    SimScanner one;
    ASSERT_EQ(speedyAcquireAverage(one.handle, out, 1, 1, 1, 1, 1e9f), 0);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_EQ(scannerRecordField<int32_t>(one.records[0], 12), 100);

    SimScanner busy;
    busy.lockAnswer = -7;
    out[0] = 42;
    EXPECT_EQ(speedyAcquireAverage(busy.handle, out, 1, 10, 1, 1, 100.0f), kSpeedyBusy);
    EXPECT_EQ(out[0], 42.0f);
    EXPECT_EQ(busy.calls, "L");
}

// A release that fails after a good run used to be lost: the average was written and 0 returned.
TEST(SpeedyBlocks, RegressionFailedReleaseFailsTheAverageButNotTheBlockRun)
{
    struct Case {
        const char* name;
        std::deque<int32_t> configure;
        int32_t run, release, average;
    } cases[] = {
        {"release fails", {}, 0, -21, -21},
        {"run fails first", {}, -12, -21, -12},
        {"configure fails first", {-6004, -6004}, 0, -21, -6004},
        {"all good", {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimScanner s;
        s.configureAnswers = c.configure;
        s.runAnswer = c.run;
        s.releaseAnswer = c.release;
        float out[2] = {42, 42};
        EXPECT_EQ(speedyAcquireAverage(s.handle, out, 2, 10, 1, 1, 100.0f), c.average);
        // Only a fully good acquisition gives an average (rows alternate 1 and 3: mean 2).
        EXPECT_EQ(out[0], c.average == 0 ? 2.0f : 42.0f);
        EXPECT_EQ(out[1], c.average == 0 ? 12.0f : 42.0f);
        EXPECT_EQ(s.calls.back(), 'R');
    }
    // A block run answers what the run answered; its release is not waited on for a verdict.
    SimScanner s;
    s.releaseAnswer = -21;
    uint8_t record[308] = {};
    EXPECT_EQ(speedyRunBlock(s.handle, record), 0);
    EXPECT_EQ(s.calls, "LCXR");
}

TEST(SpeedyBlocks, averageOfNoChannelOrNoSampleIsRefusedWithItsOutputUntouched)
{
    const struct {
        int32_t channels, samples;
    } cases[] = {{0, 10}, {2, 0}, {-1, 10}, {2, -5}};
    for (const auto& c : cases) {
        SimScanner s;
        float out[2] = {42, 42};
        EXPECT_EQ(speedyAcquireAverage(s.handle, out, c.channels, c.samples, 1, 1, 100.0f), 256)
            << c.channels << " " << c.samples;
        EXPECT_EQ(out[0], 42.0f);
        EXPECT_EQ(out[1], 42.0f);
        // Nothing was sent to the device.
        EXPECT_TRUE(s.records.empty());
    }
}

TEST(SpeedyBlocks, MirrorMoveStartsWhereTheMirrorsAreOrAtTheOriginWhenTheyCannotBeMeasured)
{
    struct Case {
        int32_t lock;
        MirrorPoint start;
    } cases[] = {
        {0, {-3.0, 7.0}},  // channels 3 and 4: means 22 and 32, shifted by −25
        {-7, {0, 0}},
    };
    for (const Case& c : cases) {
        SimScanner s;
        s.startShift = -25.0f;
        s.lockAnswer = c.lock;
        gSpeedyInterface.waveform.clear();
        speedyMoveMirrorsTo(s.handle, 1.0, -2.0);
        ASSERT_EQ(gSpeedyInterface.waveform.size(), 4000u);
        float first[2], last[2];
        std::memcpy(first, gSpeedyInterface.waveform.data(), 8);
        std::memcpy(last, gSpeedyInterface.waveform.data() + 3992, 8);
        // The path runs from the start to the target.
        EXPECT_NEAR(first[0], c.start.x, 1e-4);
        EXPECT_NEAR(first[1], c.start.y, 1e-4);
        EXPECT_NEAR(last[0], 1.0, 1e-5);
        EXPECT_NEAR(last[1], -2.0, 1e-5);
        if (c.lock == 0) {
            // Measure, move, static output: three runs; the move block is 500 points at 8.0.
            EXPECT_EQ(s.calls, "LCXRLCXRLCXR");
            ASSERT_EQ(s.records.size(), 3u);
            EXPECT_EQ(scannerRecordField<int32_t>(s.records[1], 0), 500);
            EXPECT_EQ(scannerRecordField<double>(s.records[1], 4), 8.0);
            for (size_t k = 12; k < 308; ++k)
                EXPECT_EQ(s.records[1][k], 0u) << k;
        }
    }
    gSpeedyInterface.waveform.clear();
}
