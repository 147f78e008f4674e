#include <gtest/gtest.h>

#include "ephys/data/ElOp.h"
#include "platform/files/fileManager.h"
#include "tests/ephys/data/packetFixtures.h"

#include <QTemporaryDir>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Packet walks under a read-ahead window of any size read what single reads do: the same
// records, statuses and fork position, on whole, cut and damaged files, forward and backward.

namespace {

// Walks the file from `whence` by `step` and writes down every record read and the end.
std::string walkPackets(const QString& path, int64_t window, int whence, int64_t step)
{
    std::ostringstream o;
    ElOp rec;
    rec.setFile(fixtures::fileAt(path));
    rec.loadFile.set(fixtures::fileAt(path));
    if (rec.loadFile.open() != 0)
        return "no fork";
    {
        std::unique_ptr<ElOp::ReadAhead> ahead;
        if (window > 0)
            ahead = std::make_unique<ElOp::ReadAhead>(rec.loadFile.refnum, window);
        uint8_t header[ElOp::kHeaderReadSize];
        statusT st = rec.readPacket(whence, 0, true, header);
        for (int i = 0; st == 0 && i < 100; ++i) {
            o << rec.fpos << ' ' << rec.headersize << ' ' << rec.packetSizeInFile_ << ' ' << rec.data_id << ' '
              << rec.comment << ' ' << rec.exp_time << ' ' << rec.is_old_version << ' ' << rec.isIntel << ' '
              << rec.header_overwritable << ' '
              << std::string(reinterpret_cast<const char*>(header), ElOp::kHeaderReadSize) << '\n';
            st = rec.readPacket(1, step, true, header);
        }
        o << "status " << st << " fpos " << rec.fpos << '\n';
    }
    int64_t position = -1;
    FSGetForkPosition(rec.loadFile.refnum, &position);
    o << "fork position " << position;
    rec.loadFile.close();
    return o.str();
}

} // namespace

TEST(PacketReadAhead, WalksReadWhatSingleReadsReadOnWholeCutAndDamagedFiles)
{
    fixtures::useUtc();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString whole = dir.filePath("whole.dat");
    std::vector<std::string> ids, comments;
    for (int i = 0; i < 40; ++i) {
        ids.push_back("r" + std::to_string(1000 + i));
        comments.push_back(i % 4 ? "" : "comment " + std::to_string(i));
    }
    ASSERT_EQ(0, fixtures::writeBasePackets(whole, ids, comments, 1700000000));
    const std::vector<uint8_t> bytes = fixtures::readAll(whole);
    ASSERT_EQ(size_t(40 * 1028), bytes.size());
    struct Shape {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Shape> shapes = {{"whole", bytes}};
    for (size_t keep : {size_t(100), size_t(156), size_t(1000), size_t(1024), size_t(1027)}) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + int64_t(39 * 1028 + keep));
        shapes.push_back({"cut", cut});
    }
    {
        std::vector<uint8_t> noSize = bytes;
        std::fill(noSize.begin() + 20 * 1028, noSize.begin() + 20 * 1028 + 4, uint8_t(0));
        shapes.push_back({"no size", noSize});
        std::vector<uint8_t> noTime = bytes;
        std::fill(noTime.begin() + 20 * 1028 + 12, noTime.begin() + 20 * 1028 + 16, uint8_t(0));
        shapes.push_back({"no time", noTime});
        std::vector<uint8_t> badTrailer = bytes;
        badTrailer[20 * 1028 - 4] = 0xff;
        shapes.push_back({"bad trailer", badTrailer});
    }
    shapes.push_back({"empty", {}});
    int n = 0;
    for (const Shape& s : shapes) {
        const QString path = dir.filePath(QString::number(n++) + ".dat");
        fixtures::writeAll(path, s.bytes);
        for (int whence : {0, 2}) {
            const int64_t step = whence == 0 ? 1 : -1;
            const std::string single = walkPackets(path, 0, whence, step);
            for (int64_t window : {int64_t(1), int64_t(156), int64_t(1028), int64_t(3000), int64_t(65536)})
                EXPECT_EQ(single, walkPackets(path, window, whence, step))
                    << s.name << " size " << s.bytes.size() << " window " << window << " whence " << whence;
        }
    }
}

// A read-ahead lends its window to reads on its own fork only, and only while it lives.
TEST(PacketReadAhead, OnlyItsForkAndOnlyWhileItLives)
{
    fixtures::useUtc();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath("a.dat"), b = dir.filePath("b.dat");
    ASSERT_EQ(0, fixtures::writeBasePackets(a, {"a1", "a2", "a3"}, {}, 1700000000));
    ASSERT_EQ(0, fixtures::writeBasePackets(b, {"b1", "b2"}, {}, 1700000100));
    ElOp ra, rb;
    ra.setFile(fixtures::fileAt(a));
    ra.loadFile.set(fixtures::fileAt(a));
    rb.setFile(fixtures::fileAt(b));
    rb.loadFile.set(fixtures::fileAt(b));
    ASSERT_EQ(0, ra.loadFile.open());
    ASSERT_EQ(0, rb.loadFile.open());
    uint8_t ha[ElOp::kHeaderReadSize], hb[ElOp::kHeaderReadSize];
    {
        const ElOp::ReadAhead ahead(ra.loadFile.refnum);
        ASSERT_EQ(0, ra.readPacket(0, 0, true, ha));
        ASSERT_EQ(0, rb.readPacket(0, 0, true, hb));
        EXPECT_STREQ("a1", ra.data_id);
        EXPECT_STREQ("b1", rb.data_id);
        // The other file changed under the window: its reads see the change.
        fixtures::writeAll(b, {});
        EXPECT_EQ(260, rb.readPacket(1, 1, true, hb));
        ASSERT_EQ(0, ra.readPacket(1, 1, true, ha));
        EXPECT_STREQ("a2", ra.data_id);
    }
    // Gone: the next read asks the file again and sees it rewritten with other packets.
    ASSERT_EQ(0, fixtures::writeBasePackets(a, {"c1", "c2", "c3"}, {}, 1700000200));
    ASSERT_EQ(0, ra.readPacket(1, 1, true, ha));
    EXPECT_STREQ("c3", ra.data_id);
    ra.loadFile.close();
    rb.loadFile.close();
}
