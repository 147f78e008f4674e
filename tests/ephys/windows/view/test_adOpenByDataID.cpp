#include <gtest/gtest.h>

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdMeta.h"
#include "platform/gui/ApplicationNS.h"
#include "ephys/data/PacketLocation.h"
#include "platform/gui/WindowNS.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "ephys/windows/view/adOpenByDataID.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"

#include <QTemporaryDir>

#include <memory>

namespace {

struct OpenByIDTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        adfix::useUtc();
        gQuittingFlag.store(false);
    }
    void TearDown() override { qvDrainMainQueue(); }
    // A file of three sweeps <prefix>0001 .. 0003, channel 0 starting at 100, 200, 300.
    QString writeRun(const char* name, const std::string& prefix)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        adfix::writeFile(path, {adfix::rampPacket(prefix + "0001", 100, 1700000000),
                                adfix::rampPacket(prefix + "0002", 200, 1700000010),
                                adfix::rampPacket(prefix + "0003", 300, 1700000020)});
        return path;
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(OpenByIDTest, AShownRecordOrAnotherOfItsFileIsFoundInTheOpenWindow)
{
    const QString path = writeRun("ex.DTA", "ex");
    auto w = std::make_unique<AdDialogOffline>(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(w.get(), &loc));
    EXPECT_EQ(nullptr, openAdDataFile(QString(), false));
    // Letter case does not matter.
    EXPECT_EQ(w.get(), openAdDataFile(QStringLiteral("EX0001"), false));
    EXPECT_EQ(QStringLiteral("ex0001"), w->dataIDString());
    // Another record of the same experiment: the window moves to it.
    EXPECT_EQ(w.get(), openAdDataFile(QStringLiteral("ex0003"), false));
    EXPECT_EQ(QStringLiteral("ex0003"), w->dataIDString());
    EXPECT_EQ(300, w->channelData(0)[0]);
    // Not in the file, or another experiment: nothing, and the window stays where it was.
    EXPECT_EQ(nullptr, openAdDataFile(QStringLiteral("ex0009"), false));
    EXPECT_EQ(nullptr, openAdDataFile(QStringLiteral("zz0001"), false));
    EXPECT_EQ(QStringLiteral("ex0003"), w->dataIDString());
}

// An ID no A/D window holds falls through to the files of record browser windows.
TEST_F(OpenByIDTest, ANewWindowOpensOnTheFileOfARecordBrowser)
{
    const QString shown = writeRun("ex.DTA", "ex"), other = writeRun("ot.DTA", "ot");
    auto w = std::make_unique<AdDialogOffline>(false, true);
    PacketLocation loc(QUrl::fromLocalFile(shown), 0);
    ASSERT_EQ(0, readRawAdData(w.get(), &loc));
    auto meta = std::make_unique<AdMeta>();
    fileT f = adfix::fileAt(other);
    ASSERT_EQ(0, meta->scanDataFile(f));
    meta->waitForScan();
    ASSERT_EQ(0, meta->createWindow());
    ASSERT_TRUE(meta->isOpen());
    EXPECT_EQ(nullptr, openAdDataFile(QStringLiteral("ot0002"), false));
    AdDialogOffline* made = openAdDataFile(QStringLiteral("OT0002"), true);
    ASSERT_NE(nullptr, made);
    EXPECT_NE(w.get(), made);
    EXPECT_EQ(QStringLiteral("ot0002"), made->dataIDString());
    EXPECT_EQ(200, made->channelData(0)[0]);
    EXPECT_EQ(other, made->window()->representedURL().toLocalFile());
    EXPECT_EQ(nullptr, openAdDataFile(QStringLiteral("ot0007"), true));   // in no file
    delete made;
}
