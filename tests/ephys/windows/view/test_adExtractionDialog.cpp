#include <gtest/gtest.h>

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/AdWindowSettings.h"
#include "platform/gui/ApplicationNS.h"
#include "ephys/data/PacketLocation.h"
#include "platform/gui/WindowNS.h"
#include "ephys/windows/view/adExtractionDialog.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "ui/dialogT.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"

#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct ExtractionDialogTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        adfix::useUtc();
        gQuittingFlag.store(false);
        saved = adWindowSettings();
        // Two channels of 200 samples, 0.1 ms apart (board 0, 5 units of 0.02 ms).
        const QString path = dir.filePath("ramp.DTA");
        adfix::writeFile(path, {adfix::rampPacket("rx0007", 1000)});
        source = std::make_unique<AdDialogOffline>(false, true);
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        ASSERT_EQ(0, readRawAdData(source.get(), &loc));
    }
    void TearDown() override
    {
        delete made;
        source.reset();
        adWindowSettings() = saved;
        qvDrainMainQueue();
    }
    QTemporaryDir dir;
    AdWindowSettings saved;
    std::unique_ptr<AdDialogOffline> source;
    AdDialogOffline* made = nullptr;
};

} // namespace

TEST_F(ExtractionDialogTest, ATimeRangeOpensANewWindowWithThoseSamples)
{
    adWindowSettings().extractEnd = 0;
    const double dt = source->intervalSec();
    const statusT st = adExtractionDialogWith(
        *source,
        [&](dialogT& d) {
            // The end shows at least the sweep's length.
            EXPECT_DOUBLE_EQ(std::stod(QString::asprintf("%.1f", source->duration).toStdString()), d.getDouble(12));
            d.turnControl(10, true, true);
            d.setStringf(11, "%.6f", 50 * dt);
            d.setStringf(12, "%.6f", 149 * dt);
            d.turnControl(20, false, true);
            return int64_t(1);
        },
        &made);
    ASSERT_EQ(0, st);
    ASSERT_NE(nullptr, made);
    EXPECT_TRUE(made->databuf_valid);
    EXPECT_EQ(QStringLiteral("rx0007 extracted"), made->window()->title());
    EXPECT_TRUE(made->window()->isVisibleNS());
    EXPECT_EQ(QStringLiteral("rx0007"), made->dataIDString());
    ASSERT_NEAR(100, double(made->samples.w_), 1.0);
    const int64_t first = int64_t(50 * dt / dt);
    for (int64_t i = 0; i < made->samples.w_; ++i) {
        ASSERT_EQ(source->channelData(0)[first + i], made->channelData(0)[i]) << i;
        ASSERT_EQ(source->channelData(1)[first + i], made->channelData(1)[i]) << i;
    }
    // The entries are kept for the next extraction.
    EXPECT_EQ(1u, adWindowSettings().extractTimeRangeOn);
    EXPECT_NEAR(149 * dt, adWindowSettings().extractEnd, 1e-9);
}

TEST_F(ExtractionDialogTest, CancelAndAnEmptyRangeMakeNoWindow)
{
    EXPECT_EQ(257, adExtractionDialogWith(*source, [](dialogT&) { return int64_t(2); }, &made));
    EXPECT_EQ(nullptr, made);
    const statusT st = adExtractionDialogWith(
        *source,
        [](dialogT& d) {
            d.turnControl(10, true, true);
            d.setString(11, QStringLiteral("0.01"));
            d.setString(12, QStringLiteral("0.01"));
            return int64_t(1);
        },
        &made);
    EXPECT_EQ(256, st);
    EXPECT_EQ(nullptr, made);
}

// A small interval shown as "%.1f" came back as 0 on OK and was refused; it keeps its digits.
TEST_F(ExtractionDialogTest, ASmallIntervalSurvivesTheDialog)
{
    adWindowSettings().extractInterval = 0.0004;
    adWindowSettings().extractWindow = 0.0002;
    adWindowSettings().extractAveragingOn = 1;
    adWindowSettings().extractTimeRangeOn = 0;
    ASSERT_EQ(0, adExtractionDialogWith(*source, [](dialogT&) { return int64_t(1); }, &made));
    ASSERT_NE(nullptr, made);
    EXPECT_NEAR(0.0004, adWindowSettings().extractInterval, 1e-12);
    EXPECT_GT(made->samples.w_, 40);
}

// The averaging flag of the stored settings is the low byte of its word: a record whose other
// bytes hold padding opens the dialog with the box as the flag says.
TEST_F(ExtractionDialogTest, TheAveragingBoxFollowsTheLowByteOfTheStoredWord)
{
    struct Case {
        uint32_t word;
        bool on;
    };
    const Case cases[] = {{0x00000000u, false}, {0x00000001u, true}, {0x00000100u, false},
                          {0xffffff00u, false}, {0xff000001u, true}};
    for (const Case& c : cases) {
        std::vector<uint8_t> record(AdWindowSettings::kRecordSize, 0);
        std::memcpy(record.data() + 388, &c.word, sizeof c.word);
        ASSERT_EQ(0, adWindowSettings().load(record.data(), record.size()));
        bool shown = !c.on;
        EXPECT_EQ(257, adExtractionDialogWith(
                           *source,
                           [&](dialogT& d) {
                               shown = d.isControlOn(20);
                               return int64_t(2);
                           },
                           &made));
        EXPECT_EQ(c.on, shown) << std::hex << c.word;
        EXPECT_EQ(nullptr, made);
    }
}
