#include <gtest/gtest.h>

#include "ephys/data/ElOp.h"
#include "tests/ephys/data/packetFixtures.h"
#include "tests/support/timeZone.h"

#include <cstring>
#include <ctime>
#include <string>

TEST(ElOpHeader, epochIsNineteenOhFourInLocalTime)
{
    fixtures::useUtc();
    EXPECT_EQ(ElOp::macTimeOf(-int64_t(2082844800)), 0u);
    EXPECT_EQ(ElOp::unixTimeOfMacTime(0), -int64_t(2082844800));
}

// The header time is what the local clock showed, summer time included, counted from 1904 as
// other programs store it. Expected values: Python's zoneinfo wall clock of each moment, in
// seconds since 1904-01-01 00:00. (One fixed offset put summer records an hour early, and in
// zones that kept local mean time in 1904 every record some minutes off.)
TEST(ElOpHeader, headerTimeIsTheLocalWallClockOfTheRecording)
{
    struct Case {
        const char* zone;
        std::time_t utc;
        uint32_t stored;
    } cases[] = {
        {"UTC", utcSeconds(2026, 7, 1, 10, 0, 0), 3865744800u},
        {"UTC", utcSeconds(2026, 1, 15, 10, 0, 0), 3851316000u},
        {"Europe/Berlin", utcSeconds(2026, 7, 1, 10, 0, 0), 3865752000u},   // 12:00 summer time
        {"Europe/Berlin", utcSeconds(2026, 1, 15, 10, 0, 0), 3851319600u},  // 11:00
        {"Europe/Paris", utcSeconds(2026, 7, 1, 10, 0, 0), 3865752000u},
        {"Europe/Paris", utcSeconds(2026, 1, 15, 10, 0, 0), 3851319600u},
        {"Asia/Kolkata", utcSeconds(2026, 7, 1, 10, 0, 0), 3865764600u},    // 15:30
        {"America/New_York", utcSeconds(2026, 7, 1, 10, 0, 0), 3865730400u},  // 06:00
        {"America/New_York", utcSeconds(2026, 1, 15, 10, 0, 0), 3851298000u}, // 05:00
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << c.utc);
        ScopedTimeZone zone(c.zone);
        ElOp rec("\x06\x00", 200);
        rec.exp_time = int32_t(c.utc);
        ElOpHeader h{};
        rec.putHeader(&h);
        const auto* b = reinterpret_cast<const uint8_t*>(&h);
        EXPECT_EQ(ElOp::loadU32(b + 12, true), c.stored);
        ElOp back;
        ASSERT_EQ(back.getHeader(&h), 0);
        EXPECT_EQ(back.exp_time, int32_t(c.utc));
    }
}

TEST(ElOpHeader, littleEndianRoundTripKeepsEveryField)
{
    fixtures::useUtc();
    ElOp rec("\x05\x07", 0x1234);
    rec.packetSizeInFile_ = (uint64_t(0x0102) << 32) | 0x0a0b0c0du;
    rec.exp_time = int32_t(utcSeconds(2009, 10, 25, 14, 3, 7));
    rec.setDataID("ab-01 0002", false);
    const std::string longComment(127, 'k');
    rec.setComment(longComment.c_str());

    ElOpHeader h;
    std::memset(&h, 0xee, sizeof h);
    rec.putHeader(&h);
    const auto* b = reinterpret_cast<const uint8_t*>(&h);
    EXPECT_EQ(b[0], 0x0d);
    EXPECT_EQ(b[3], 0x0a);
    EXPECT_EQ(b[4], 0xee) << "bytes 4-5 are the caller's";
    EXPECT_EQ(b[6], 0x05);
    EXPECT_EQ(b[7], 0x07);
    EXPECT_EQ(b[8], 0x02);
    EXPECT_EQ(b[9], 0x01);
    EXPECT_EQ(b[10], 0x34);
    EXPECT_EQ(b[16], 0x80);
    EXPECT_EQ(b[17], 0x00);
    EXPECT_EQ(ElOp::loadU32(b + 12, true), uint32_t(int64_t(rec.exp_time) + 2082844800));

    ElOp back;
    ASSERT_EQ(back.getHeader(&h), 0);
    EXPECT_TRUE(back.isIntel);
    EXPECT_EQ(back.packetSizeInFile_, rec.packetSizeInFile_);
    EXPECT_EQ(back.mode, 0x1234);
    EXPECT_EQ(back.exp_time, rec.exp_time);
    EXPECT_EQ(back.dataIDString(), QString("ab-01 0002"));
    EXPECT_EQ(back.commentString(), QString::fromStdString(longComment));
    EXPECT_EQ(back.dataversion[0], 5);
}

TEST(ElOpHeader, bigEndianFlagSwapsModeTimeAndCommentLengthButNotTheSizes)
{
    fixtures::useUtc();
    ElOp rec("\x06\x00", 0x0102);
    rec.isIntel = false;
    rec.packetSizeInFile_ = 0x00001234;
    rec.exp_time = 1000000000;
    ElOpHeader h{};
    rec.putHeader(&h);
    const auto* b = reinterpret_cast<const uint8_t*>(&h);
    EXPECT_EQ(b[6], 0x86);
    EXPECT_EQ(b[0], 0x34) << "the packet size is always little-endian";
    EXPECT_EQ(b[10], 0x01);
    EXPECT_EQ(b[11], 0x02);
    EXPECT_EQ(b[16], 0x00);
    EXPECT_EQ(b[17], 0x80);

    ElOp back;
    ASSERT_EQ(back.getHeader(&h), 0);
    EXPECT_FALSE(back.isIntel);
    EXPECT_EQ(back.mode, 0x0102);
    EXPECT_EQ(back.exp_time, 1000000000);
    EXPECT_EQ(back.packetSizeInFile_, 0x1234u);
    EXPECT_EQ(back.dataversion[0], 6) << "the byte-order bit is not part of the version";
}

TEST(ElOpHeader, storedTimeZeroIsRefused)
{
    ElOpHeader h{};
    ElOp rec;
    EXPECT_EQ(rec.getHeader(&h), 256);
}

TEST(ElOpHeader, theHundredTwentyEighthCommentByteIsDroppedOnReading)
{
    ElOpHeader h{};
    ElOp::storeU32(reinterpret_cast<uint8_t*>(&h) + 12, 5, true);
    std::memset(h.comment, 'x', sizeof h.comment);
    std::memset(h.data_id, 'i', sizeof h.data_id);
    ElOp rec;
    ASSERT_EQ(rec.getHeader(&h), 0);
    EXPECT_EQ(std::strlen(rec.comment), 127u);
    EXPECT_EQ(std::strlen(rec.data_id), 10u);
}

TEST(ElOpDataID, builtFromTheRecordingTime)
{
    fixtures::useUtc();
    struct Case {
        double fraction;
        const char* id;
    } cases[] = {{0.0, "9AP1403070"}, {0.97, "9AP1403079"}, {0.5, "9AP1403075"}};
    for (const Case& c : cases) {
        ElOp rec;
        rec.exp_time = int32_t(utcSeconds(2009, 10, 25, 14, 3, 7));
        rec.exp_time_subsec = uint16_t(c.fraction * 65535);
        rec.setDataID("", true);
        EXPECT_STREQ(rec.data_id, c.id) << c.fraction;
    }
    ElOp rec;
    rec.exp_time = int32_t(utcSeconds(2021, 3, 31, 1, 2, 3));
    rec.setDataID(nullptr, true);
    EXPECT_STREQ(rec.data_id, "13V0102030");
}

TEST(ElOpDataID, givenIdsAreCutToTenCharacters)
{
    ElOp rec;
    rec.setDataID("0123456789abc", true);
    EXPECT_STREQ(rec.data_id, "0123456789");
    rec.setDataID("", false);
    EXPECT_STREQ(rec.data_id, "");
}

// Ten bytes hold the ID; a name whose letter of two or three bytes would straddle the tenth
// keeps only the whole letters before it (a half letter made the ID invalid text).
TEST(ElOpDataID, RegressionALetterAtTheTenthByteIsLeftOutWhole)
{
    const struct {
        const char* given;
        const char* kept;
    } cases[] = {
        {"Messungen\xc3\xa9_1", "Messungen"},                 // two-byte letter from byte 10
        {"Zelle_\xe6\xb8\xac\xe5\xae\x9a", "Zelle_\xe6\xb8\xac"}, // three-byte letters
        {"Zell\xc3\xa9_01.x", "Zell\xc3\xa9_01."},           // ends exactly at ten bytes
        {"0123456789abc", "0123456789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        ElOp rec;
        rec.setDataID(c.given, false);
        EXPECT_STREQ(rec.data_id, c.kept);
    }
}

TEST(ElOpDataID, numberAtTheEndOfTheId)
{
    struct Case {
        const char* id;
        int number;
    } cases[] = {{"abc", 0}, {"abcd1234", 1234}, {"abcdefgh", 14000}, {"expA010099", 99},
                 {"expA01a999", 10999}, {"expA01Z999", 61999}, {"expA01A000", 36000}};
    for (const Case& c : cases) {
        ElOp rec;
        rec.setDataID(c.id, false);
        EXPECT_EQ(rec.dataNumber(), c.number) << c.id;
    }
}

// Regression: a counter written with a space before its digits (an ID taken from a name such as
// "Image 123") counted 0, so its sweep was shown as sweep 0 and the next ID started again at
// 0001. A hyphen before the digits separates them and is no minus sign: "cell-123" never counts
// down.
TEST(ElOpDataID, spacesBeforeTheCounterDigitsAreSkipped)
{
    struct Case {
        const char* id;
        int number;
        const char* next;
    } cases[] = {
        {"Image 123", 123, "Image 0124"},     {"sweep  101", 101, "sweep 0102"},
        {"sweep\t  7", 7, "sweep\t0008"},     {"abcdef +12", 12, "abcdef0013"},
        {"Image 12", 14012, "Image e013"},    {"expA01b 12", 11012, "expA01b013"},
        {"cell-123", 0, "cell-10001"},        {"abcdef -12", 0, "abcdef0001"},
        {"abcdef    ", 0, "abcdef0001"},      {"abcdef 1 2", 1, "abcdef0002"},
    };
    for (const Case& c : cases) {
        ElOp rec;
        rec.setDataID(c.id, false);
        EXPECT_EQ(rec.dataNumber(), c.number) << c.id;
        rec.nextDataID();
        EXPECT_STREQ(rec.data_id, c.next) << c.id;
    }
}

TEST(ElOpFile, setFileMarksTheSegmentListIncompleteOnlyForAnotherFile)
{
    ElOp rec;
    rec.setFile(fixtures::fileAt("/tmp/a.dta"));
    rec.isSeglistComplete = true;
    rec.fpos = 12;
    rec.header_overwritable = true;
    rec.setFile(fixtures::fileAt("/tmp/a.dta"));
    EXPECT_TRUE(rec.isSeglistComplete);
    EXPECT_EQ(rec.fpos, -1);
    EXPECT_FALSE(rec.header_overwritable);
    rec.setFile(fixtures::fileAt("/tmp/b.dta"));
    EXPECT_FALSE(rec.isSeglistComplete);
    EXPECT_EQ(rec.datafile.url, QUrl::fromLocalFile("/tmp/b.dta"));
}

TEST(ElOpFile, packetTextIsIdTimeAndComment)
{
    fixtures::useUtc();
    char text[128];
    ElOp::formatPacketText(text, "cell1_0001xyz", utcSeconds(2024, 9, 5, 9, 5, 30), "first sweep");
    EXPECT_STREQ(text, "cell1_0001 09:05:30 first sweep");
    const std::string longComment(200, 'c');
    ElOp::formatPacketText(text, "id", 0, longComment.c_str());
    EXPECT_EQ(std::strlen(text), 127u);
}
