// The AOD controller's test panel and detector-control rules: deflector words held in the band
// of the wavelength, the control word, the hold record, one test point driven on a simulated
// scanner with its dwell, and the module, channel and parameter behind each detector tag.
#include <gtest/gtest.h>

#include "tests/devices/scannerSim.h"

#include "devices/SpeedyInterface.h"
#include "devices/aodTestPanel.h"
#include "core/timerT.h"

#include <cstring>
#include <string>
#include <vector>

TEST(AodTestPanel, DeflectorWordsAreHeldInTheBandOfTheWavelength)
{
    struct Case {
        double mhz, wavelength;
        int32_t word;
    } cases[] = {
        {60, 1000, 4587},   // band 70 … 92: 70 MHz
        {96, 850, 6291},
        {200, 850, 7667},   // held at 117
        {95, 1000, 6029},   // held at 92
    };
    for (const Case& c : cases)
        EXPECT_EQ(aodDeflectorWord(c.mhz, c.wavelength), c.word) << c.mhz << " " << c.wavelength;
    EXPECT_EQ(aodTestPointWord(60, 96, 850), uint32_t(aodDeflectorWord(60, 850)) + 65536u * 6291u);
    const bool bits[9] = {true, false, false, false, false, false, false, false, true};
    EXPECT_EQ(aodControlWord(bits), 0x101u);
}

TEST(AodTestPanel, HoldRecordLayout)
{
    std::vector<uint32_t> digital;
    std::vector<float> analog;
    const std::vector<uint8_t> r = aodTestRecord(0x12345678u, digital, analog);
    ASSERT_EQ(r.size(), 308u);
    EXPECT_EQ(scannerRecordField<int32_t>(r, 0), 100);
    EXPECT_EQ(scannerRecordField<double>(r, 4), 1000.0);
    EXPECT_EQ(scannerRecordField<int32_t>(r, 12), 1);
    EXPECT_EQ(scannerRecordField<int32_t>(r, 56), 1);
    EXPECT_EQ(scannerRecordField<int32_t>(r, 60), -1);
    EXPECT_EQ(scannerRecordField<int32_t>(r, 64), 100);
    EXPECT_EQ(scannerRecordField<uint64_t>(r, 68), uint64_t(reinterpret_cast<uintptr_t>(digital.data())));
    EXPECT_EQ(scannerRecordField<int16_t>(r, 108), 1);
    EXPECT_EQ(scannerRecordField<int32_t>(r, 112), 2);
    EXPECT_EQ(scannerRecordField<int32_t>(r, 120), 100);
    EXPECT_EQ(scannerRecordField<uint64_t>(r, 124), uint64_t(reinterpret_cast<uintptr_t>(analog.data())));
    EXPECT_EQ(digital, std::vector<uint32_t>(100, 0x12345678u));
    EXPECT_EQ(analog, std::vector<float>(200, 5.0f));
    for (size_t k = 16; k < 56; ++k)
        EXPECT_EQ(r[k], 0u) << k;
}

TEST(AodTestPanel, TestPointConfiguresWritesTheWordRunsAndClearsAfterTheDwell)
{
    AodSimScanner s;
    void* saved = gSpeedyInterface.handle;
    gSpeedyInterface.handle = s.handle;
    const double start = secondsNow();
    EXPECT_EQ(aodRunTestPoint(s.handle, 77u, 0x101u, 30.0), 0);
    // Configure, the 11 line writes of the word, the run, then the 11 clearing writes.
    EXPECT_EQ(s.log, "C" + std::string(11, 'd') + "LXR" + std::string(11, 'd'));
    EXPECT_GE(s.lastLineAt - s.ranAt, 0.025);
    EXPECT_GE(secondsNow() - start, 0.029);
    // Line 15 carries bit 0, line 7 bit 8: both set; line 4 ends the word.
    EXPECT_EQ(s.lines[1], (std::pair<uint32_t, uint32_t>(15, 1)));
    EXPECT_EQ(s.lines[9], (std::pair<uint32_t, uint32_t>(7, 1)));
    EXPECT_EQ(s.lines[10], (std::pair<uint32_t, uint32_t>(4, 1)));
    EXPECT_EQ(scannerRecordField<int32_t>(s.configured, 64), 100);

    // No dwell: the lines stay; a configure that fails twice (-6003) is the answer.
    AodSimScanner t;
    t.configureAnswer = -6003;
    gSpeedyInterface.handle = t.handle;
    EXPECT_EQ(aodRunTestPoint(t.handle, 1u, 0u, 0.0), -6003);
    EXPECT_EQ(t.log, "CC" + std::string(11, 'd') + "LXR");
    gSpeedyInterface.handle = saved;
}

TEST(AodTestPanel, DetectorTagsNameModuleChannelAndParameter)
{
    struct Case {
        int64_t tag;
        int entry;
        bool channelB;
        int32_t id, flag;
    } cases[] = {
        {3101, 0, false, 4, 0},  {13101, 0, true, 16, 0}, {23101, 1, false, 4, 0}, {33101, 1, true, 16, 0},
        {3102, 0, false, 2, 0},  {13102, 0, true, 14, 0}, {3103, 0, false, 3, 0},  {13103, 0, true, 15, 0},
        {23104, 1, false, 5, 0}, {33104, 1, true, 13, 0}, {3105, 0, false, 5, 0},  {3003, 0, false, 10, 1},
        {3004, 0, false, 12, 1}, {3005, 0, false, 12, 1}, {23006, 1, false, 11, 1}, {3007, 0, false, 11, 1},
        {4120, 0, false, 8, 0},
    };
    for (const Case& c : cases) {
        AodDetectorControl d;
        ASSERT_TRUE(aodDetectorControl(c.tag, &d)) << c.tag;
        EXPECT_EQ(d.entry, c.entry) << c.tag;
        EXPECT_EQ(d.channelB, c.channelB) << c.tag;
        AodDccParameter p;
        ASSERT_TRUE(aodDetectorParameter(d, &p)) << c.tag;
        EXPECT_EQ(p.id, c.id) << c.tag;
        EXPECT_EQ(p.flag, c.flag) << c.tag;
    }
    AodDetectorControl d;
    for (int64_t tag : {1105, 2101, 2999, 5000, 40000})
        EXPECT_FALSE(aodDetectorControl(tag, &d)) << tag;
    ASSERT_TRUE(aodDetectorControl(3106, &d));
    EXPECT_FALSE(aodDetectorParameter(d, nullptr)) << "the lamp resets, it sets no parameter";
    EXPECT_EQ(aodChannelLevel(101), 100.0f);
    EXPECT_EQ(aodChannelLevel(-4), 0.0f);
    EXPECT_EQ(aodChannelLevel(37), 37.0f);
    ASSERT_NE(aodSpcField(2103), nullptr);
    EXPECT_EQ(aodSpcField(2103)->id, 9);
    EXPECT_TRUE(aodSpcField(2103)->integer);
    EXPECT_EQ(aodSpcField(2103)->offset, 38);
    EXPECT_EQ(aodSpcField(2111)->id, 0);
    EXPECT_EQ(aodSpcField(2100), nullptr);
}
