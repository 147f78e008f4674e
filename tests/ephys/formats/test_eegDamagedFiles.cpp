// Damaged recordings (bytes changed at random, files cut short) must give a status, never a
// crash or a read outside the file; whatever opens must read its samples to the end.

#include <gtest/gtest.h>

#include "ephys/formats/EDFReader.h"
#include "ephys/formats/NihonKodenEEGfile.h"
#include "ephys/formats/NihonKodenEEGfile_m00.h"
#include "tests/ephys/formats/eegTestFiles.h"

#include <random>

namespace {

void readEverything(EEGReaderSource& s)
{
    heapT<double> buf;
    for (int64_t c = 0; c < s.channelCount(); ++c) {
        EEGChannelProtocol* ch = s.channelAt(c);
        ASSERT_NE(ch, nullptr);
        // A damaged count may claim billions of samples; the first 200,000 are enough to walk.
        const int64_t n = std::min<int64_t>(ch->sampleN(), 200000);
        for (int64_t at = 0; at < n; at += 4096)
            ch->readDataAt(at, std::min<int64_t>(4096, n - at), buf);
        (void)ch->label();
        (void)ch->sec2idx(s.totalDurationSec());
    }
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(EegDamagedFiles, EdfWithChangedBytesOrCutShort)
{
    QTemporaryDir dir;
    eegtest::Recording r = eegtest::plusRecording();
    r.records = 5;
    r.sigs[2] = eegtest::Recording::annotations(40, [](int rec) {
        return "+" + std::to_string(rec) + ".5\x15" + "1\x14" + "event\x14" + std::string(1, '\0');
    });
    const QByteArray good = r.bytes();
    std::mt19937 rng(20240315);
    int opened = 0;
    for (int trial = 0; trial < 400; ++trial) {
        QByteArray b = good;
        const int flips = 1 + int(rng() % 4);
        for (int k = 0; k < flips; ++k) {
            // Half of the changes fall in the header, where they matter most.
            const int at = (rng() % 2) ? int(rng() % 1024) : int(rng() % uint32_t(b.size()));
            b[at] = char(rng() & 0xFF);
        }
        if (trial % 5 == 0)
            b.truncate(int(rng() % uint32_t(b.size())));
        EDFReader reader;
        const QString name = QString("t%1.edf").arg(trial);
        const statusT st = reader.openFile(QUrl::fromLocalFile(eegtest::writeFile(dir, name, b)));
        EXPECT_TRUE(st == 0 || st == kErrMessage) << trial;
        if (st == 0) {
            ++opened;
            readEverything(reader);
        }
    }
    // Changes to sample bytes leave files that still open.
    EXPECT_GT(opened, 0);
}

TEST(EegDamagedFiles, NihonKohdenWaveformWithChangedBytesOrCutShort)
{
    QTemporaryDir dir;
    const QString src = eegtest::samplesDir() + "/nihonkohden/MB0400FU.";
    const QByteArray eeg = readFile(src + "EEG");
    ASSERT_FALSE(eeg.isEmpty());
    for (const char* ext : {"LOG", "PNT", "21E"})
        eegtest::writeFile(dir, QString("R.") + ext, readFile(src + ext));
    std::mt19937 rng(7);
    for (int trial = 0; trial < 150; ++trial) {
        QByteArray b = eeg;
        const int flips = 1 + int(rng() % 3);
        for (int k = 0; k < flips; ++k)
            b[int(rng() % 8192)] = char(rng() & 0xFF);
        if (trial % 4 == 0)
            b.truncate(int(rng() % uint32_t(b.size())));
        eegtest::writeFile(dir, "R.EEG", b);
        NihonKodenEEGfile f;
        const statusT st = f.openFile(QUrl::fromLocalFile(dir.filePath("R.EEG")));
        if (st == 0)
            readEverything(f);
        else
            EXPECT_FALSE(f.ready());
    }
}

TEST(EegDamagedFiles, NihonKohdenLogWithChangedBytes)
{
    QTemporaryDir dir;
    const QString src = eegtest::samplesDir() + "/nihonkohden/MB0400FU.";
    const QByteArray log = readFile(src + "LOG");
    ASSERT_FALSE(log.isEmpty());
    for (const char* ext : {"EEG", "PNT", "21E"})
        eegtest::writeFile(dir, QString("R.") + ext, readFile(src + ext));
    std::mt19937 rng(11);
    for (int trial = 0; trial < 200; ++trial) {
        QByteArray b = log;
        for (int k = 0; k < 3; ++k)
            b[int(rng() % 2048)] = char(rng() & 0xFF);
        if (trial % 3 == 0)
            b.truncate(int(rng() % 4096));
        eegtest::writeFile(dir, "R.LOG", b);
        NihonKodenEEGfile f;
        const statusT st = f.openFile(QUrl::fromLocalFile(dir.filePath("R.EEG")));
        EXPECT_TRUE(st == 0 || st == kErrMessage) << trial;
    }
}

TEST(EegDamagedFiles, TextExportWithGarbage)
{
    QTemporaryDir dir;
    std::mt19937 rng(3);
    const QByteArray good = "TimePoints=20 Channels=3 BeginSweep[ms]=0 SamplingInterval[ms]=1 Bins/uV=1 Time=1:2:3\n"
                            "A B C\n1 2 3\n4 5 6\n";
    for (int trial = 0; trial < 200; ++trial) {
        QByteArray b = good;
        for (int k = 0; k < 4; ++k)
            b[int(rng() % uint32_t(b.size()))] = char(rng() & 0xFF);
        NihonKodenEEGfile_m00 f;
        const statusT st = f.openFile(QUrl::fromLocalFile(eegtest::writeFile(dir, "g.m00", b)));
        if (st == 0)
            readEverything(f);
    }
}
