// The parts of BioImage that other classes build on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image/core/BioImage.h"
#include "image/core/ImageBase.h"

namespace {

std::vector<std::string>* gLog = nullptr;

class LoggedBuf : public BioImage::DeformCorrectT::ImgBufT {
public:
    std::string name;
    explicit LoggedBuf(std::string n) : name(std::move(n)) {}
    ~LoggedBuf() override
    {
        if (gLog)
            gLog->push_back(name);
    }
};

std::vector<long> codes(const listT<long>& l)
{
    return std::vector<long>(l.data(), l.data() + l.count());
}

} // namespace

TEST(BioImageCore, SecondCodeListStartValues)
{
    BioImage image;
    EXPECT_EQ(codes(image.codeList2), (std::vector<long>{9, 7, 8, 11, 10, 12, 111}));
    BioImage copy(image);
    EXPECT_EQ(codes(copy.codeList2), codes(image.codeList2));
}

TEST(BioImageCore, AFreshImageIsUncalibratedWithNoZIntervalInTheDefaultWindow)
{
    // A pixel size of 1 µm and a z interval of 0 read as real calibrations (lengths in µm, a
    // flat stack) for images that never had one.
    BioImage image;
    ImageBase window;
    struct Case {
        const char* what;
        double value, expected;
    };
    const Case cases[] = {
        {"pixel size", image.pixelSizeUm, 0.0},      {"z interval", image.stored.zIntervalUm, -1.0},
        {"scale length", image.scaleLength, 100.0},  {"window x", window.windowRect.o.x, 50.0},
        {"window y", window.windowRect.o.y, 50.0},   {"window width", window.windowRect.s.x, 250.0},
        {"window height", window.windowRect.s.y, 250.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.what;
}

// An image's ID is named after its file by most openers; ten bytes hold it, so a letter of
// two or three bytes that would straddle the tenth is left out whole rather than cut in two.
TEST(BioImageCore, RegressionADataIdKeepsWholeLetters)
{
    const struct {
        const char* given;
        const char* kept;
    } cases[] = {
        {"Messungen\xc3\xa9", "Messungen"},
        {"Zelle_\xe6\xb8\xac\xe5\xae\x9a", "Zelle_\xe6\xb8\xac"},
        {"Zell\xc3\xa9_01", "Zell\xc3\xa9_01"},
        {"plainname_long", "plainname_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        BioImage image;
        image.setDataID(c.given, false);
        EXPECT_STREQ(image.dataID, c.kept);
        EXPECT_EQ(image.dataIDString(), QString::fromUtf8(c.kept));
    }
}

TEST(DeformCorrect, ConstructionState)
{
    BioImage image;
    const BioImage::DeformCorrectT& d = image.deformCorrect;
    EXPECT_EQ(d.owner, &image);
    EXPECT_EQ(d.dx, 0);
    EXPECT_EQ(d.dy, 0);
    EXPECT_EQ(d.angle, 0);
    EXPECT_EQ(d.shifts.w_, 0);
    EXPECT_EQ(d.shifts.h_, 0);
    EXPECT_EQ(d.shifts.data(), nullptr);
    EXPECT_EQ(d.buffers.count(), 0);
    EXPECT_EQ(d.buffers.plist.increaseNumForExpansion, 100);
    EXPECT_EQ(d.bufferSets.count(), 0);
    EXPECT_EQ(d.bufferSets.plist.increaseNumForExpansion, 100);
    ASSERT_NE(d.lock, nullptr);

    BioImage copy(image);
    EXPECT_EQ(copy.deformCorrect.owner, &copy);
    EXPECT_NE(copy.deformCorrect.lock.get(), d.lock.get());
}

TEST(DeformCorrect, DestructionOrder)
{
    std::vector<std::string> log;
    gLog = &log;
    {
        BioImage::DeformCorrectT d(nullptr);
        for (int s = 0; s < 2; ++s) {
            auto* set = d.bufferSets.addNew();
            set->setCount(3);
            for (int b = 0; b < 3; ++b)
                set->replaceAt(new LoggedBuf("set" + std::to_string(s) + "." + std::to_string(b)), b);
        }
        d.buffers.setCount(2);
        d.buffers.replaceAt(new LoggedBuf("buf0"), 0);
        d.buffers.replaceAt(new LoggedBuf("buf1"), 1);
        log.clear();
    }
    gLog = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"set1.2", "set1.1", "set1.0", "set0.2", "set0.1", "set0.0", "buf1",
                                             "buf0"}));
}

TEST(DeformCorrect, EachRecordHasItsOwnLock)
{
    BioImage a, b;
    std::lock_guard<std::mutex> hold(*a.deformCorrect.lock);
    bool got = false;
    std::thread t([&] {
        got = b.deformCorrect.lock->try_lock();
        if (got)
            b.deformCorrect.lock->unlock();
    });
    t.join();
    EXPECT_TRUE(got);
}

namespace {

// A packet whose frame table is the given bytes (8 a frame); none when empty.
class TablePackets : public BioImagePacketSource {
public:
    std::vector<uint8_t> table;
    int64_t packetIndex() override { return 0; }
    int64_t packetCount() override { return 1; }
    statusT goToPacket(int64_t, bool) override { return 0; }
    statusT stepPacket(bool, bool) override { return 0; }
    const uint8_t* frameTable(int64_t* entries) override
    {
        *entries = int64_t(table.size() / 8);
        return table.empty() ? nullptr : table.data();
    }
};

} // namespace

// The frames left out are read from the first byte of each frame's 8-byte entry (any non-zero
// value), the time stamp bytes after it notwithstanding; no table, or no packets, none.
TEST(BioImageCore, IgnoredFrameListFlagsTheFramesWhoseEntryStartsNonZero)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> table;
        std::vector<uint8_t> flags;
    };
    const Case cases[] = {
        {"no table", {}, {}},
        {"three frames, the middle left out",
         {0, 0, 0, 0, 0x42, 0x20, 0, 0, 7, 0, 0, 0, 0, 0, 0x80, 0x3f, 0, 1, 1, 1, 1, 1, 1, 1},
         {0, 1, 0}},
        {"a leading run", {1, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BioImage img;
        auto source = std::make_unique<TablePackets>();
        source->table = c.table;
        img.packetSource = std::move(source);
        EXPECT_EQ(img.ignoredFrameList(false), c.flags);
        EXPECT_EQ(img.ignoredFrameList(true), c.flags);
    }
    BioImage alone;
    EXPECT_TRUE(alone.ignoredFrameList(false).empty());
}
