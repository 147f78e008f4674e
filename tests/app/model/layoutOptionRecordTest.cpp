// Options A and B of the layout options dialog travel in bits 13 and 14 of the word at offset 2
// of preference record 2203, through a real preference file; records from before bit 6 was the
// keep-background switch carry them in bits 6 and 7.

#include "app/model/QVResFile.h"
#include "app/model/layoutOptionFlags.h"

#include "platform/resources/ResourceFork.h"
#include "platform/archive/keyedArchive.h"
#include "core/keyValueCoding.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

using namespace prefrec;

namespace {

class LayoutOptionRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("Qorvane.pref");
        PrefRecordRegistry::shared().reset();
        ApplicationObject::shared().delegate()->setPref({});
        LayoutOptionFlags::shared() = {};
        LayoutOptionRecordKeeper::shared().forgetRecord();
        LayoutOptionRecordKeeper::registerForRecord();
    }
    void TearDown() override
    {
        PrefRecordRegistry::shared().reset();
        LayoutOptionFlags::shared() = {};
        LayoutOptionRecordKeeper::shared().forgetRecord();
    }
    statusT save() { return QVResFile(fileT(QUrl::fromLocalFile(path))).save(); }
    statusT load() { return QVResFile(fileT(QUrl::fromLocalFile(path))).load(true, nullptr); }
    // Record 2203 as the file's data fork mirrors it (null when the file holds none).
    const ResourceEntry* stored2203(ResourceFork& fork)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QVariant v;
        EXPECT_TRUE(keyedUnarchive(f.readAll(), &v));
        const QVariant r = v.toMap().value(mirrorKey(kTypeRecord, 2203));
        if (!r.isValid())
            return nullptr;
        const QByteArray b = r.toByteArray();
        fork.put(kTypeRecord, 2203, std::vector<uint8_t>(b.begin(), b.end()));
        return fork.get(kTypeRecord, 2203);
    }
    static uint16_t flagsWord(const std::vector<uint8_t>& r)
    {
        uint16_t w = 0;
        std::memcpy(&w, r.data() + 2, 2);
        return w;
    }

    QTemporaryDir dir;
    QString path;
};

} // namespace

TEST_F(LayoutOptionRecord, bothFlagsThroughTheFile)
{
    struct Case {
        bool a, b;
        uint16_t bits;
    };
    using namespace imageoptionswitch;
    for (const Case c : {Case{true, false, kLayoutA}, Case{false, true, kLayoutB}, Case{true, true, kLayoutA | kLayoutB}}) {
        LayoutOptionFlags::shared() = {c.a, c.b};
        ASSERT_EQ(save(), 0);
        ResourceFork fork;
        const ResourceEntry* r = stored2203(fork);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->data.size(), 278u);
        EXPECT_EQ(flagsWord(r->data) & (kLayoutA | kLayoutB | kOldLayoutA | kOldLayoutB), c.bits);
        EXPECT_NE(flagsWord(r->data) & kSwitchLayoutMoved, 0);
        LayoutOptionFlags::shared() = {!c.a, !c.b};
        ASSERT_EQ(load(), 0);
        EXPECT_EQ(LayoutOptionFlags::shared().optionA, c.a);
        EXPECT_EQ(LayoutOptionFlags::shared().optionB, c.b);
        std::remove(path.toLocal8Bit().constData());
        std::remove(dir.filePath("._Qorvane.pref").toLocal8Bit().constData());
    }
}

TEST_F(LayoutOptionRecord, theRestOfTheRecordIsKept)
{
    // A record written by the image window settings: every other bit and byte stays as it was.
    using namespace imageoptionswitch;
    std::vector<uint8_t> record(278, 0);
    for (size_t i = 0; i < 48; ++i)
        record[i] = uint8_t(0x11 * (i % 15) + 1);
    uint16_t word = 0x1234 | kBackground | kLayoutA | kSwitchLayoutMoved;   // option A on, B off
    std::memcpy(record.data() + 2, &word, 2);
    LayoutOptionRecordKeeper::shared().takePrefRecord(kTypeRecord, 2203, record);
    EXPECT_TRUE(LayoutOptionFlags::shared().optionA);
    EXPECT_FALSE(LayoutOptionFlags::shared().optionB);
    LayoutOptionFlags::shared() = {false, true};
    ASSERT_EQ(save(), 0);
    ResourceFork fork;
    const ResourceEntry* r = stored2203(fork);
    ASSERT_NE(r, nullptr);
    std::vector<uint8_t> expect = record;
    const uint16_t newWord = uint16_t(0x1234 | kBackground | kLayoutB | kSwitchLayoutMoved);
    std::memcpy(expect.data() + 2, &newWord, 2);
    EXPECT_EQ(r->data, expect);
}

TEST_F(LayoutOptionRecord, olderRecordsKeepTheirOptionsAndAreWrittenInTodaysLayout)
{
    using namespace imageoptionswitch;
    struct Case {
        uint16_t stored;
        bool a, b;
        uint16_t written;
    };
    const Case cases[] = {
        {kOldLayoutA, true, false, kLayoutA | kSwitchLayoutMoved},
        {kOldLayoutB | (1u << 3), false, true, kLayoutB | (1u << 3) | kSwitchLayoutMoved},
        {kOldLayoutA | kOldLayoutB, true, true, kLayoutA | kLayoutB | kSwitchLayoutMoved},
        // Today's record: bit 6 is the keep-background switch, not option A.
        {kBackground | kSwitchLayoutMoved, false, false, kBackground | kSwitchLayoutMoved},
        {kBackground | (1u << 7) | kLayoutB | kSwitchLayoutMoved, false, true,
         kBackground | (1u << 7) | kLayoutB | kSwitchLayoutMoved},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> record(278, 0);
        std::memcpy(record.data() + 2, &c.stored, 2);
        LayoutOptionFlags::shared() = {!c.a, !c.b};
        LayoutOptionRecordKeeper::shared().takePrefRecord(kTypeRecord, 2203, record);
        EXPECT_EQ(LayoutOptionFlags::shared().optionA, c.a) << std::hex << c.stored;
        EXPECT_EQ(LayoutOptionFlags::shared().optionB, c.b) << std::hex << c.stored;
        std::vector<uint8_t> block(278, 0);
        ASSERT_TRUE(LayoutOptionRecordKeeper::shared().fillPrefRecord(kTypeRecord, 2203, block));
        EXPECT_EQ(flagsWord(block), c.written) << std::hex << c.stored;
    }
}

TEST_F(LayoutOptionRecord, nothingReadAndBothOffWritesNoRecord)
{
    // A zero-filled record would later replace the defaults of the image window settings.
    ASSERT_EQ(save(), 0);
    ResourceFork fork;
    EXPECT_EQ(stored2203(fork), nullptr);
}

TEST_F(LayoutOptionRecord, anOwnerOfTheRecordIsNotReplaced)
{
    class Owner : public PrefRecordOwner {
    public:
        bool fillPrefRecord(uint32_t, int16_t, std::vector<uint8_t>&) override { return false; }
        void takePrefRecord(uint32_t, int16_t, const std::vector<uint8_t>&) override {}
    } owner;
    PrefRecordRegistry::shared().reset();
    PrefRecordRegistry::shared().setOwner(kTypeRecord, 2203, &owner);
    LayoutOptionRecordKeeper::registerForRecord();
    EXPECT_EQ(PrefRecordRegistry::shared().owner(kTypeRecord, 2203), &owner);
}
