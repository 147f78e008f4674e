// The open panel's packet list read from real packet files through the data-record base.

#include <gtest/gtest.h>

#include "ephys/data/AdConv.h"
#include "ephys/data/ElOp.h"
#include "app/ephysDataGlue.h"
#include "app/fileOpenPanel.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTableWidget>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int64_t kBasePacket = 1028;

void utcZone()
{
    setenv("TZ", "UTC", 1);
    tzset();
}

// Waits for the list build on the global queue, handling events meanwhile.
bool buildEnds(QVRNFileOpenPanel& acc)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (acc.buildRunning()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::yield();
    }
    return true;
}

std::vector<uint8_t> bytesOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    return std::vector<uint8_t>(all.begin(), all.end());
}

void writeBytes(const QString& path, const std::vector<uint8_t>& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

// Three base-class packets, "cellA_0001" .. "cellA_0003", recorded at 09:05:30, :31 and :32.
void writeThreePackets(const QString& path)
{
    writeBytes(path, {});
    const char* comments[3] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        ElOp rec;
        rec.setFile(fileT(QUrl::fromLocalFile(path)));
        rec.exp_time = 9 * 3600 + 5 * 60 + 30 + i;
        rec.setDataID(("cellA_000" + std::to_string(i + 1)).c_str(), false);
        rec.setComment(comments[i]);
        rec.setDataLoaded(true);
        ASSERT_EQ(rec.saveToFile(2), 0);
    }
}

std::vector<PacketRow> listOf(const QString& path, PacketFilterFn filter = nullptr)
{
    QFileDialog panel;
    QVRNFileOpenPanel acc(&panel);
    acc.packetFilterCallback = filter;
    acc.panelSelectionDidChange(path);
    EXPECT_TRUE(buildEnds(acc));
    acc.periodicAction();
    std::vector<PacketRow> rows = acc.rows();
    EXPECT_EQ(acc.tableview->rowCount(), int(rows.size()));
    acc.finish();
    return rows;
}

class OpenPanelPackets : public ::testing::Test {
protected:
    void SetUp() override
    {
        utcZone();
        installEphysDataGlue();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("cell1.dta");
    }
    void TearDown() override { setPacketListReader(nullptr); }
    QTemporaryDir dir;
    QString path;
};

} // namespace

TEST_F(OpenPanelPackets, aFileOfThreePacketsListsThreeRows)
{
    writeThreePackets(path);
    const auto rows = listOf(path);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].position, 0);
    EXPECT_EQ(rows[1].position, kBasePacket);
    EXPECT_EQ(rows[2].position, 2 * kBasePacket);
    EXPECT_EQ(rows[0].text, QString("cellA_0001 09:05:30 one"));
    EXPECT_EQ(rows[2].text, QString("cellA_0003 09:05:32 three"));
}

TEST_F(OpenPanelPackets, aTruncatedHeaderEndsTheList)
{
    writeThreePackets(path);
    auto bytes = bytesOf(path);
    bytes.resize(size_t(2 * kBasePacket + 300));  // the third header is cut short
    writeBytes(path, bytes);
    const auto rows = listOf(path);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].position, kBasePacket);
}

TEST_F(OpenPanelPackets, aDamagedFirstHeaderListsNothing)
{
    writeThreePackets(path);
    auto bytes = bytesOf(path);
    bytes[4] = 0;  // header size 0
    bytes[5] = 0;
    writeBytes(path, bytes);
    EXPECT_TRUE(listOf(path).empty());
}

TEST_F(OpenPanelPackets, aWrongByteOrderFlagChangesTheTimeButNotTheWalk)
{
    writeThreePackets(path);
    auto bytes = bytesOf(path);
    bytes[size_t(kBasePacket) + 6] |= 0x80;  // the second packet claims a big-endian header
    writeBytes(path, bytes);
    const auto rows = listOf(path);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[1].text.startsWith("cellA_0002 "));
    EXPECT_FALSE(rows[1].text.contains("09:05:31")) << "its time is read byte-swapped";
    EXPECT_EQ(rows[2].text, QString("cellA_0003 09:05:32 three"));
}

TEST_F(OpenPanelPackets, anEmptyOrForeignFileListsNothing)
{
    writeBytes(path, {});
    EXPECT_TRUE(listOf(path).empty());
    writeBytes(path, std::vector<uint8_t>(3000, 'x'));
    EXPECT_TRUE(listOf(path).empty());
    EXPECT_TRUE(listOf(dir.path()).empty()) << "a folder";
}

TEST_F(OpenPanelPackets, thePacketFilterSeesTheHeaderAsRead)
{
    writeThreePackets(path);
    const auto rows = listOf(path, [](const void* header) {
        return std::memcmp(static_cast<const uint8_t*>(header) + 18, "cellA_0002", 10) != 0;
    });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].position, 2 * kBasePacket);
    EXPECT_TRUE(listOf(path, [](const void*) { return false; }).empty());
}

TEST_F(OpenPanelPackets, sweepsOfAnADataFileAreListed)
{
    writeBytes(path, {});
    for (int k = 0; k < 3; ++k) {
        AdConv rec;
        rec.board = 7;
        rec.channel_num = 1;
        rec.interval_unit = 50;
        ASSERT_EQ(rec.setSampleCount(600), 0);
        rec.exp_time = 12 * 3600 + k;
        rec.setDataID(("sweep_000" + std::to_string(k + 1)).c_str(), false);
        rec.setComment("stim");
        rec.setFile(fileT(QUrl::fromLocalFile(path)));
        ASSERT_EQ(rec.clearData(), 0);
        for (int i = 0; i < 600; ++i)
            rec.samples.at(0, 0)[i] = short((i * 37 + k) % 911);
        rec.setDataLoaded(true);
        ASSERT_EQ(rec.saveToFile(2), 0);
    }
    const auto rows = listOf(path);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].position, 0);
    EXPECT_GT(rows[1].position, 692);
    EXPECT_EQ(rows[2].text, QString("sweep_0003 12:00:02 stim"));
}
