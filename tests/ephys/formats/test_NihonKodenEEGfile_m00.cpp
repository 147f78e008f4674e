#include <gtest/gtest.h>

#include "ephys/formats/NihonKodenEEGfile_m00.h"
#include "core/qvStatus.h"
#include "tests/support/damagedInputs.h"
#include "tests/ephys/formats/eegTestFiles.h"

namespace {

QUrl m00(const QTemporaryDir& dir, const QByteArray& text, const QString& name = "x.m00")
{
    return QUrl::fromLocalFile(eegtest::writeFile(dir, name, text));
}

const QByteArray kHeader =
    "TimePoints=5 Channels=3 BeginSweep[ms]=-100 SamplingInterval[ms]=2 Bins/uV=0.5 Time=10:30:15\r\n";

} // namespace

TEST(NihonKodenEEGfile_m00, HeaderGivesTheTimeScale)
{
    QTemporaryDir dir;
    NihonKodenEEGfile_m00 f;
    ASSERT_EQ(f.openFile(m00(dir, "TimePoints=1000 Channels=4 BeginSweep[ms]=-100 SamplingInterval[ms]=2 "
                                  "Bins/uV=0.5 Time=10:30:15\nA B C D\n")),
              0);
    EXPECT_TRUE(f.ready());
    EXPECT_EQ(f.sampleN, 1000);
    EXPECT_EQ(f.chanN, 4);
    EXPECT_DOUBLE_EQ(f.totalDurationSec(), 2.0);
    EXPECT_EQ(f.sec2idx(0.0), 50);
    EXPECT_EQ(f.sec2idx(0.5), 300);
    EXPECT_EQ(f.absTime0sec, 37815);
    EXPECT_FLOAT_EQ(f.uV, 50.0f);
    EXPECT_FLOAT_EQ(f.delayMs, -100.0f);
    // The values are read into a zeroed matrix: missing time points stay 0.
    heapT<double> buf;
    f.channel(3)->readDataAt(998, 2, buf);
    ASSERT_EQ(buf.count(), 2);
    EXPECT_EQ(*buf.elementAt(1), 0.0);
    EXPECT_EQ(f.channel(3)->unit(), QString::fromUtf8("\xc2\xb5V"));
}

// The clock fields of the header are counted without overflow (the fuzzer's input: a seconds
// field of 31 digits overflowed the sum) and kept at the ends of the stored range.
TEST(NihonKodenEEGfile_m00, ClockFieldsOfAnySizeSaturate)
{
    const struct {
        const char* time;
        int32_t seconds;
    } cases[] = {
        {"10:30:15", 37815},
        {"10:30:1200000000000000000005458530600", 2147483647},
        {"2147483647:59:59", 2147483647},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        NihonKodenEEGfile_m00 f;
        const QByteArray text = QByteArray("TimePoints=2 Channels=1 BeginSweep[ms]=0 SamplingInterval[ms]=1 Bins/uV=1 Time=") +
                                c.time + "\nA\n1\n2\n";
        EXPECT_EQ(f.openFile(m00(dir, text)), 0) << c.time;
        EXPECT_EQ(f.absTime0sec, c.seconds) << c.time;
    }
}

TEST(NihonKodenEEGfile_m00, ValuesRangesAndTheLastTimePoint)
{
    QTemporaryDir dir;
    const QByteArray text = kHeader + "Fp1\tFp2 Cz\r\n"
                                      "-2500 12.7 1\r\n"
                                      "300 12.7 x\r\n"
                                      "10\t12.7 3 99 99\r\n"
                                      "20 12.7\r\n"
                                      "-30 12.7 5";
    NihonKodenEEGfile_m00 f;
    ASSERT_EQ(f.openFile(m00(dir, text)), 0);
    ASSERT_EQ(f.channelCount(), 3);
    EXPECT_EQ(f.channel(0)->label(), QString("Fp1"));
    EXPECT_EQ(f.channel(2)->label(), QString("Cz"));   // the last name carries no line end
    heapT<double> buf;
    f.channel(0)->readDataAt(0, 5, buf);
    const double want0[5] = {-2500, 300, 10, 20, -30};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(*buf.elementAt(i), want0[i]) << i;
    f.channel(2)->readDataAt(0, 5, buf);
    // "x" reads as 0; the short line leaves channel 2 at 0; the last line is read too.
    const double want2[5] = {1, 0, 3, 0, 5};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(*buf.elementAt(i), want2[i]) << i;
    EXPECT_EQ(f.channel(1)->digRange().x, 12);
    EXPECT_EQ(f.channel(1)->digRange().y, 12);
    EXPECT_DOUBLE_EQ(f.channel(1)->physRange().x, 12.0);
    EXPECT_EQ(f.channel(0)->digRange().x, -2500);
    EXPECT_EQ(f.channel(0)->digRange().y, 300);
    // Each channel's range is clamped to -1000..1000 before they are joined.
    EXPECT_DOUBLE_EQ(f.yrange().x, -1000.0);
    EXPECT_DOUBLE_EQ(f.yrange().y, 300.0);
    // Outside the data the buffer keeps zeros.
    f.channel(0)->readDataAt(4, 3, buf);
    ASSERT_EQ(buf.count(), 3);
    EXPECT_EQ(*buf.elementAt(0), 0.0);
    f.channel(0)->readDataAt(-1, 2, buf);
    EXPECT_EQ(*buf.elementAt(0), 0.0);
}

TEST(NihonKodenEEGfile_m00, ShiftJisNamesAndMissingNames)
{
    QTemporaryDir dir;
    // "脳波" in Shift JIS, then one name short of the channel count.
    const QByteArray text = kHeader + QByteArray("\x94\x5d\x94\x67 Cz\n1 2 3\n");
    NihonKodenEEGfile_m00 f;
    ASSERT_EQ(f.openFile(m00(dir, text)), 0);
    EXPECT_EQ(f.channel(0)->label(), QString::fromUtf8("\xe8\x84\xb3\xe6\xb3\xa2"));
    EXPECT_EQ(f.channel(1)->label(), QString("Cz"));
    EXPECT_TRUE(f.channel(2)->label().isNull());
    EXPECT_EQ(f.channel(3), nullptr);
}

TEST(NihonKodenEEGfile_m00, MissingFileAndDamagedHeaders)
{
    QTemporaryDir dir;
    NihonKodenEEGfile_m00 missing;
    EXPECT_EQ(missing.openFile(QUrl::fromLocalFile(dir.filePath("none.m00"))), kErrGeneral);
    EXPECT_FALSE(missing.ready());

    // A header that stops early keeps the fields before; the reader holds no samples then.
    NihonKodenEEGfile_m00 partial;
    ASSERT_EQ(partial.openFile(m00(dir, "TimePoints=10 Chanels=3\n1 2 3\n", "p.m00")), 0);
    EXPECT_EQ(partial.sampleN, 10);
    EXPECT_EQ(partial.chanN, 0);
    EXPECT_EQ(partial.channelCount(), 0);
    EXPECT_EQ(partial.sec2idx(1.0), 0);   // no interval: no time scale
    EXPECT_DOUBLE_EQ(partial.yrange().x, 0.0);

    // A header that claims more samples than memory could hold is refused, not allocated.
    NihonKodenEEGfile_m00 huge;
    EXPECT_EQ(huge.openFile(m00(dir, "TimePoints=2000000000 Channels=2000000000 BeginSweep[ms]=0 "
                                     "SamplingInterval[ms]=1 Bins/uV=1 Time=0:0:0\n",
                                "h.m00")),
              kErrNoMemory);
    EXPECT_FALSE(huge.ready());
}

TEST(NihonKodenEEGfile_m00, HeaderClaimsBeyondTheFileAreRefused)
{
    // TimePoints x Channels of 13 GB, then 40 million channels, each in a file of about 30 bytes.
    const struct {
        const char* file;
        statusT status;
        const char* why;
    } cases[] = {{"nk_m00-1.bin", kErrMessage, "its header gives no sampling interval above 0."},
                 {"nk_m00-2.bin", kErrMessage, "its header claims more channels or values than the file holds."}};
    for (const auto& c : cases) {
        NihonKodenEEGfile_m00 f;
        EXPECT_EQ(f.openFile(QUrl::fromLocalFile(QString::fromStdString(damaged::path(c.file)))), c.status) << c.file;
        // Said as what is wrong with the file ("Memory shortage." named a memory it never needed).
        EXPECT_EQ(currentErrorText(), QString::fromLatin1(c.why)) << c.file;
        EXPECT_FALSE(f.ready()) << c.file;
        EXPECT_EQ(f.channelCount(), 0) << c.file;
        EXPECT_EQ(f.data().count(), 0) << c.file;
    }
}

TEST(NihonKodenEEGfile_m00, OnlyTheTimePointsTheFileHoldsAreAllocated)
{
    QTemporaryDir dir;
    const QByteArray head = "BeginSweep[ms]=0 SamplingInterval[ms]=1 Bins/uV=1 Time=0:0:0\n";
    // 660 million time points claimed, none present: the reader holds no values at all.
    NihonKodenEEGfile_m00 empty;
    ASSERT_EQ(empty.openFile(m00(dir, "TimePoints=660022834 Channels=5 " + head + "A B C D E\n", "e.m00")), 0);
    EXPECT_EQ(empty.sampleN, 660022834);
    EXPECT_EQ(empty.data().count(), 0);
    heapT<double> buf;
    empty.channel(4)->readDataAt(660022830, 4, buf);
    EXPECT_EQ(*buf.elementAt(3), 0.0);
    // 50 lines of one value each for 150 channels: far more values than the file's bytes.
    NihonKodenEEGfile_m00 sparse;
    EXPECT_EQ(sparse.openFile(m00(dir, "TimePoints=50 Channels=150 " + head + "A\n" + QByteArray("1\n").repeated(50),
                                  "s.m00")),
              kErrMessage);
    EXPECT_EQ(currentErrorText(), QStringLiteral("its header claims more channels or values than the file holds."));
    EXPECT_EQ(sparse.data().count(), 0);
}

TEST(NihonKodenEEGfile_m00, SamplesWithoutATimeStepAreRefused)
{
    QTemporaryDir dir;
    for (const char* interval : {"0", "-2", "nan"}) {
        NihonKodenEEGfile_m00 f;
        const QByteArray text = QByteArray("TimePoints=2 Channels=2 BeginSweep[ms]=0 SamplingInterval[ms]=") + interval +
                                " Bins/uV=1 Time=0:0:0\nA B\n1 2\n3 4\n";
        EXPECT_EQ(f.openFile(m00(dir, text)), kErrMessage) << interval;
        EXPECT_EQ(currentErrorText(), QStringLiteral("its header gives no sampling interval above 0.")) << interval;
        EXPECT_FALSE(f.ready()) << interval;
    }
}

TEST(NihonKodenEEGfile_m00, ReadingPastTheLastTimePointGivesZeros)
{
    QTemporaryDir dir;
    NihonKodenEEGfile_m00 f;
    ASSERT_EQ(f.openFile(m00(dir, kHeader + "A B C\n1 2 3\n4 5 6\n")), 0);
    heapT<double> buf;
    ASSERT_EQ(buf.resize(6, true), 0);
    for (int i = 0; i < 6; ++i)
        *buf.elementAt(i) = -7;
    // Values 1 and 4 from the file, 0 for time points 2..4 that have no line.
    f.channel(0)->readDataAt(0, 5, buf);
    ASSERT_EQ(buf.count(), 5);
    const double want[5] = {1, 4, 0, 0, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(*buf.elementAt(i), want[i]) << i;
    // A range past sampleN reads as zeros, never what the buffer held.
    f.channel(0)->readDataAt(0, 6, buf);
    ASSERT_EQ(buf.count(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(*buf.elementAt(i), 0.0) << i;
    f.channel(1)->readDataAt(1, 2, buf);
    EXPECT_EQ(*buf.elementAt(0), 5.0);
    EXPECT_EQ(*buf.elementAt(1), 0.0);
}
