#include <gtest/gtest.h>

#include "ephys/formats/EDFReader.h"
#include "tests/ephys/formats/eegTestFiles.h"

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

using eegtest::Recording;

namespace {

QUrl writeUrl(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    return QUrl::fromLocalFile(eegtest::writeFile(dir, name, bytes));
}

// An EDF+ recording whose two signals have 100 and 60 samples per record.
Recording twoRateRecording(int records, std::function<int(int, int)> first, std::function<int(int, int)> second)
{
    Recording r = eegtest::plusRecording();
    r.records = records;
    r.sigs[0].samplesPerRecord = 100;
    r.sigs[1].samplesPerRecord = 60;
    r.sigs[0].value = std::move(first);
    r.sigs[1].value = std::move(second);
    return r;
}

} // namespace

TEST(EDFReader, TenOneSecondRecordsOf256Samples)
{
    QTemporaryDir dir;
    Recording r = eegtest::plusRecording();
    r.records = 10;
    r.sigs[0].samplesPerRecord = 256;
    r.sigs[0].value = [](int rec, int k) { return rec * 256 + k; };
    EDFReader reader;
    ASSERT_EQ(reader.openFile(writeUrl(dir, "a.edf", r.bytes())), 0) << currentErrorText().toStdString();
    EXPECT_TRUE(reader.ready());
    EXPECT_DOUBLE_EQ(reader.totalDurationSec(), 10.0);
    EXPECT_EQ(reader.chanN(), 2);
    ASSERT_EQ(reader.channelCount(), 2);
    EEGChannelProtocol* c = reader.channelAt(0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(reader.channelAt(2), nullptr);
    EXPECT_EQ(reader.channelAt(-1), nullptr);
    EXPECT_EQ(c->sampleN(), 2560);
    EXPECT_DOUBLE_EQ(c->sampleSec(), 1.0 / 256);
    EXPECT_EQ(c->sec2idx(0.999), 255);
    EXPECT_EQ(c->label(), QString("EEG Fp1         "));
    EXPECT_EQ(c->unit(), QString("uV      "));
    EXPECT_EQ(c->digRange().x, -32768);
    EXPECT_EQ(c->digRange().y, 32767);
    EXPECT_DOUBLE_EQ(c->physRange().x, -3276.8);
    heapT<double> buf;
    c->readDataAt(250, 10, buf);
    ASSERT_EQ(buf.count(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(*buf.elementAt(i), 250 + i);
    // Beyond the end the values that cannot be read are 0.
    c->readDataAt(2558, 4, buf);
    ASSERT_EQ(buf.count(), 4);
    EXPECT_EQ(*buf.elementAt(0), 2558);
    EXPECT_EQ(*buf.elementAt(1), 2559);
    EXPECT_EQ(*buf.elementAt(2), 0);
    EXPECT_EQ(*buf.elementAt(3), 0);
    // The yrange of an EDF source is that of 16-bit samples.
    EXPECT_DOUBLE_EQ(reader.yrange().x, -32767);
    EXPECT_DOUBLE_EQ(reader.yrange().y, 32767);
}

TEST(EDFReader, FailuresStoreTheirMessages)
{
    QTemporaryDir dir;
    struct Case {
        QByteArray bytes;
        const char* message;
    };
    Recording discontinuous = eegtest::plusRecording();
    discontinuous.reserved = "EDF+D";
    Recording damaged = eegtest::plusRecording();
    damaged.sizeDelta = 1;
    const std::vector<Case> cases = {
        {discontinuous.bytes(),
         "\"f0.edf\" can not be opened: it is a discontinuous recording (EDF+D or BDF+D), which is not supported."},
        {damaged.bytes(),
         "\"f1.edf\" can not be opened: the file is not EDF(+) or BDF(+) compliant: the file's size must be the header "
         "plus the data records its header counts (1240 bytes, the file has 1241)."},
        {QByteArray(10, 'x'), "\"f2.edf\" can not be opened: its header could not be read whole."},
    };
    int k = 0;
    for (const Case& c : cases) {
        EDFReader reader;
        EXPECT_EQ(reader.openFile(writeUrl(dir, QString("f%1.edf").arg(k++), c.bytes)), kErrMessage) << c.message;
        EXPECT_EQ(currentErrorText().toStdString(), std::string(c.message));
        EXPECT_FALSE(reader.ready());
        EXPECT_EQ(reader.chanN(), 0);
    }
    EDFReader missing;
    EXPECT_EQ(missing.openFile(QUrl::fromLocalFile(dir.filePath("none.edf"))), kErrMessage);
    EXPECT_EQ(currentErrorText(), QString("\"none.edf\" can not be opened: there is no such file, or it cannot be read."));
}

// A refusal said "the file is not EDF(+) or BDF(+) compliant (it contains format errors)",
// naming neither the file nor the rule: each fault put into an otherwise valid file is named.
TEST(EDFReader, EveryRefusalNamesTheFileAndTheRuleItBreaks)
{
    QTemporaryDir dir;
    struct Case {
        std::function<void(Recording&)> fault;
        const char* rule;
    };
    const std::vector<Case> cases = {
        {[](Recording& r) { r.version = "1"; }, "the version field must read \"0\" (EDF) or hold BioSemi's mark (BDF)"},
        {[](Recording& r) { r.startDate = "01-02-03"; }, "the start date must read dd.mm.yy"},
        {[](Recording& r) { r.startTime = "25.00.00"; }, "the start time must be a time of day"},
        {[](Recording& r) { r.reserved = "EDF+X"; }, "the reserved field must be blank or read \"EDF+C\" or \"EDF+D\""},
        {[](Recording& r) { r.recordCount = "0"; }, "the number of data records must be at least 1"},
        {[](Recording& r) { r.sigs[1].physMax = r.sigs[1].physMin; },
         "signal 2 (\"EEG Fp2\"): its physical minimum must differ from its maximum"},
        {[](Recording& r) { r.sigs[0].digMax = "40000"; },
         "signal 1 (\"EEG Fp1\"): its digital minimum and maximum must lie within -32768 to 32767"},
        {[](Recording& r) { r.sigs[2].digMin = "-100"; },
         "signal 3 (\"EDF Annotations\"): the digital minimum and maximum of an annotation signal must be -32768 and "
         "32767"},
        {[](Recording& r) { r.sigs[1].samplesPerRecord = 0; },
         "signal 2 (\"EEG Fp2\"): its number of samples in each data record must be 1 to 99999999"},
        {[](Recording& r) { r.sigs.pop_back(); }, "an EDF+ or BDF+ file must have an \"EDF Annotations\" signal"},
        {[](Recording& r) { r.patient = "X Q X X"; }, "the patient field of EDF+ must give the sex as F, M or X after the patient code"},
        {[](Recording& r) { r.recording = "Begin X X X X"; }, "the recording field of EDF+ must start with \"Startdate \""},
    };
    int k = 0;
    for (const Case& c : cases) {
        Recording r = eegtest::plusRecording();
        c.fault(r);
        const QString name = QString("fault%1.edf").arg(k++);
        EDFReader reader;
        EXPECT_EQ(reader.openFile(writeUrl(dir, name, r.bytes())), kErrMessage) << c.rule;
        EXPECT_EQ(currentErrorText(), QString("\"%1\" can not be opened: the file is not EDF(+) or BDF(+) compliant: %2.")
                                          .arg(name, QString::fromUtf8(c.rule)));
        EXPECT_FALSE(reader.ready());
    }
}

// A brain-computer-interface recorder's EDF+C files, which MNE reads, were refused: the header of
// their "EDF Annotations" signal gives the physical dimension as "-" and the prefiltering as
// "HP:0Hz LP:0Hz N:0Hz" where EDF+ asks for blanks. Such a file opens with every signal and
// annotation, and the departures are named; MNE reads the same samples from it.
TEST(EDFReader, AFilledInAnnotationSignalHeaderOpensAndIsNamed)
{
    QTemporaryDir dir;
    Recording r;
    r.patient = "X X X X";
    r.records = 124;
    r.reserved = "EDF+C";
    for (int c = 0; c < 64; ++c) {
        eegtest::Signal s;
        s.label = "Ch" + std::to_string(c + 1);
        s.physMin = "-8092";
        s.physMax = "8092";
        s.dimension = "uV";
        s.samplesPerRecord = 128;
        s.value = [c](int rec, int k) { return int32_t(((rec * 128 + k) * 37 + c * 911) % 20001) - 10000; };
        r.sigs.push_back(s);
    }
    // 38 annotations, one every few records, as the task markers of a run come.
    eegtest::Signal a = Recording::annotations(60, [](int rec) {
        if (rec % 3 != 0 || rec / 3 >= 38)
            return std::string();
        std::string t = "+" + std::to_string(rec) + ".5\x15" + "4.1\x14T" + std::to_string(rec / 3 % 3) + "\x14";
        t.push_back('\0');
        return t;
    });
    a.dimension = "-";
    a.prefilter = "HP:0Hz LP:0Hz N:0Hz";
    r.sigs.push_back(a);
    const QString path = eegtest::writeFile(dir, "S001R04.edf", r.bytes());
    EDFReader reader;
    ASSERT_EQ(reader.openFile(QUrl::fromLocalFile(path)), 0) << currentErrorText().toStdString();
    EXPECT_EQ(reader.channelCount(), 64);
    EXPECT_DOUBLE_EQ(reader.totalDurationSec(), 124.0);
    EXPECT_EQ(reader.annotations.size(), 38u);
    EXPECT_EQ(reader.departures,
              QString("signal 65 (\"EDF Annotations\"): its physical dimension reads \"-\" where EDF+ asks for blanks; "
                      "signal 65 (\"EDF Annotations\"): its prefiltering reads \"HP:0Hz LP:0Hz N:0Hz\" where EDF+ asks for "
                      "blanks"));
    ASSERT_FALSE(reader.annotations.empty());
    EXPECT_DOUBLE_EQ(reader.annotations[1].onsetSec, 3.5);
    EXPECT_DOUBLE_EQ(reader.annotations[1].durationSec, 4.1);
    EXPECT_EQ(reader.annotations[1].text, QString("T1"));

    // A file that keeps every rule names no departure.
    EDFReader plain;
    ASSERT_EQ(plain.openFile(writeUrl(dir, "plain.edf", eegtest::plusRecording().bytes())), 0);
    EXPECT_TRUE(plain.departures.isEmpty());

    const QString out = eegtest::runMne(QString("r = mne.io.read_raw_edf('%1', preload=True, verbose=False)\n"
                                                "d = r.get_data(units='uV')\n"
                                                "print(len(r.ch_names), r.info['sfreq'], r.n_times, len(r.annotations))\n"
                                                "print(' '.join(repr(float(d[c][i])) for c in (0, 40, 63) for i in (0, 1, 8000, 15871)))\n")
                                            .arg(path));
    if (out.isEmpty())
        GTEST_SKIP() << "MNE-Python (python3-mne) is not installed; cross-check skipped";
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << out.toStdString();
    EXPECT_EQ(lines[0], "64 128.0 15872 38");
    const QStringList values = lines[1].split(' ');
    ASSERT_EQ(values.size(), 12);
    int v = 0;
    for (int c : {0, 40, 63})
        for (int64_t i : {0, 1, 8000, 15871}) {
            EEGChannelProtocol* ch = reader.channelAt(c);
            heapT<double> buf;
            ch->readDataAt(i, 1, buf);
            ASSERT_EQ(buf.count(), 1);
            // The digital value through the channel's ranges, as MNE scales it.
            const double phys = ch->physRange().x + (buf.data()[0] - ch->digRange().x) *
                                                        (ch->physRange().y - ch->physRange().x) /
                                                        (double(ch->digRange().y) - ch->digRange().x);
            EXPECT_NEAR(phys, values[v++].toDouble(), 1e-6) << c << " " << i;
        }
}

TEST(EDFReader, SecondReaderOnTheSameFileFailsAndTheFirstReleasesIt)
{
    QTemporaryDir dir;
    const QUrl url = writeUrl(dir, "same.edf", eegtest::plusRecording().bytes());
    {
        EDFReader first;
        ASSERT_EQ(first.openFile(url), 0);
        EDFReader second;
        EXPECT_EQ(second.openFile(url), kErrMessage);
        EXPECT_EQ(currentErrorText().toStdString(), "\"same.edf\" can not be opened: it is open already.");
        // A reader that is not ready empties the caller's buffer.
        EDFChannel orphan(&second, 0);
        heapT<double> buf;
        buf.resize(5);
        orphan.readDataAt(0, 3, buf);
        EXPECT_EQ(buf.count(), 0);
    }
    EDFReader again;
    EXPECT_EQ(again.openFile(url), 0);
}

TEST(EDFReader, AnnotationsAreRelativeToTheSubsecondStart)
{
    QTemporaryDir dir;
    Recording p = eegtest::plusRecording();
    p.sigs[2].annotation = [](int rec) {
        std::string t = "+" + std::to_string(rec) + ".25\x14\x14";
        t.push_back('\0');
        if (rec == 1)
            t += std::string("+12.5\x14") + "caf\xc3\xa9\x14" + std::string(1, '\0');
        return t;
    };
    EDFReader plus;
    ASSERT_EQ(plus.openFile(writeUrl(dir, "plus.edf", p.bytes())), 0) << currentErrorText().toStdString();
    ASSERT_EQ(plus.annotations.size(), 1u);
    EXPECT_DOUBLE_EQ(plus.annotations[0].onsetSec, 12.25);
    EXPECT_EQ(plus.annotations[0].text, QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(plus.annotations[0].durationSec, 0.0);
}

// The reader copied each annotation's onset and text but dropped its duration.
TEST(EDFReader, AnnotationDurationsAreCarried)
{
    QTemporaryDir dir;
    Recording p = eegtest::plusRecording();
    p.sigs[2].annotation = [](int rec) {
        std::string t = "+" + std::to_string(rec) + "\x14\x14";
        t.push_back('\0');
        if (rec == 0)
            t += std::string("+1.5\x15") + "2.25\x14spike\x14" + std::string(1, '\0') + "+2\x14none\x14" +
                 std::string(1, '\0');
        return t;
    };
    EDFReader plus;
    ASSERT_EQ(plus.openFile(writeUrl(dir, "dur.edf", p.bytes())), 0) << currentErrorText().toStdString();
    ASSERT_EQ(plus.annotations.size(), 2u);
    EXPECT_EQ(plus.annotations[0].text, QString("spike"));
    EXPECT_DOUBLE_EQ(plus.annotations[0].onsetSec, 1.5);
    EXPECT_DOUBLE_EQ(plus.annotations[0].durationSec, 2.25);
    EXPECT_EQ(plus.annotations[1].text, QString("none"));
    EXPECT_EQ(plus.annotations[1].durationSec, 0.0);
}

TEST(EDFReader, ParallelReadsOfDifferentChannelsAgree)
{
    QTemporaryDir dir;
    const Recording r = twoRateRecording(50, [](int rec, int k) { return (rec * 100 + k) % 30000; },
                                         [](int rec, int k) { return -((rec * 60 + k) % 30000); });
    EDFReader reader;
    ASSERT_EQ(reader.openFile(writeUrl(dir, "par.edf", r.bytes())), 0);
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            EEGChannelProtocol* c = reader.channelAt(t % 2);
            heapT<double> buf;
            for (int i = 0; i < 200; ++i) {
                const int64_t start = (i * 37) % 2000;
                c->readDataAt(start, 50, buf);
                for (int k = 0; k < 50; ++k) {
                    const double want = t % 2 == 0 ? double((start + k) % 30000) : -double((start + k) % 30000);
                    if (*buf.elementAt(k) != want)
                        ++bad;
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
}

// Runs of several channels read by the reader give what each channel's own read gives: inside
// the channels (read together), longer than a short read, past the end (the channel's padded
// read), and refused for a missing channel; a reader that is not ready delivers none.
TEST(EDFReader, RunsOfSeveralChannelsEqualEachChannelsRead)
{
    QTemporaryDir dir;
    const Recording r = twoRateRecording(30, [](int rec, int k) { return (rec * 100 + k) * 7 % 30000; },
                                         [](int rec, int k) { return -((rec * 60 + k) % 30000); });
    EDFReader reader;
    ASSERT_EQ(reader.openFile(writeUrl(dir, "runs.edf", r.bytes())), 0);
    struct Case {
        int64_t channel, start, n;
        bool ok;
    };
    const std::vector<Case> cases = {
        {0, 0, 64, true},    {1, 0, 64, true},   {0, 99, 2, true},     {1, 59, 3, true},
        {0, 1500, 1, true},  {1, 1799, 1, true}, {0, 2, 2000, true},   {1, 1790, 20, true},
        {0, -3, 5, true},    {5, 0, 4, false},   {-1, 0, 4, false},    {1, 10, 0, true},
    };
    std::vector<double> got(5000, 0.5), want(5000, 0.25);
    std::vector<EEGSampleRun> together, single;
    int64_t at = 0;
    for (const Case& c : cases) {
        together.push_back({c.channel, c.start, c.n, got.data() + at, false});
        single.push_back({c.channel, c.start, c.n, want.data() + at, false});
        at += c.n;
    }
    reader.readRuns(together);
    reader.EEGReaderSource::readRuns(single);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(together[i].ok, cases[i].ok) << i;
        EXPECT_EQ(single[i].ok, cases[i].ok) << i;
        if (!cases[i].ok)
            continue;
        for (int64_t k = 0; k < cases[i].n; ++k)
            ASSERT_EQ(together[i].out[k], single[i].out[k]) << i << " " << k;
    }
    EXPECT_EQ(got[0], 0.0);
    EXPECT_EQ(together[1].out[63], -63.0);
    // The viewer reads pieces of columns in parallel, so one channel's runs may be read by
    // several threads at once.
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            std::vector<double> mine(got.size(), 0.5);
            std::vector<EEGSampleRun> runs = together;
            for (int round = 0; round < 50; ++round) {
                for (size_t i = 0; i < runs.size(); ++i)
                    runs[i].out = mine.data() + (together[i].out - got.data());
                reader.readRuns(runs);
                for (size_t i = 0; i < runs.size(); ++i)
                    if (runs[i].ok != cases[i].ok ||
                        (runs[i].ok && !std::equal(runs[i].out, runs[i].out + runs[i].n, together[i].out)))
                        ++bad;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    reader.setReady(false);
    reader.readRuns(together);
    for (const EEGSampleRun& run : together)
        EXPECT_FALSE(run.ok);
}

// A reader marked not ready closed its file only when it was ready, so the file stayed open
// (one of the module's 64 slots taken, the same file refused as already open) after the reader
// had gone or had opened another file.
TEST(EDFReader, RegressionAReaderMarkedNotReadyStillClosesItsFile)
{
    QTemporaryDir dir;
    const QUrl first = writeUrl(dir, "first.edf", eegtest::plusRecording().bytes());
    const QUrl second = writeUrl(dir, "second.edf", eegtest::plusRecording().bytes());
    {
        EDFReader reader;
        ASSERT_EQ(reader.openFile(first), 0) << currentErrorText().toStdString();
        reader.setReady(false);
    }
    EDFReader again;
    ASSERT_EQ(again.openFile(first), 0) << currentErrorText().toStdString();
    again.setReady(false);
    ASSERT_EQ(again.openFile(second), 0) << currentErrorText().toStdString();
    EXPECT_TRUE(again.ready());
    EDFReader third;
    EXPECT_EQ(third.openFile(first), 0) << currentErrorText().toStdString();
}

// ---- cross-check with MNE ------------------------------------------------------------------------

TEST(EDFReaderSamples, ChannelsRatesCountsAndValuesAgreeWithMne)
{
    const QStringList files = {"edf/pyedflib_test_generator.edf", "bdf/mne_test_bdf_stim_channel.bdf",
                               "bdf/pyedflib_test_generator.bdf", "edf/mne_subsecond_starttime.edf",
                               "edf/mne-python_test_uneven_samp.edf"};
    QString script = "import sys\n";
    for (const QString& f : files) {
        const QString path = eegtest::samplesDir() + "/" + f;
        script += QString("r = mne.io.read_raw_%1('%2', preload=True)\n")
                      .arg(f.endsWith(".bdf") ? "bdf" : "edf", path);
        script += "d = r.get_data()\n"
                  "print(len(r.ch_names), r.info['sfreq'], r.n_times)\n"
                  "for i, n in enumerate(r.ch_names): print(n + '|' + ' '.join(repr(float(v)) for v in d[i][[0, 1, 7, r.n_times // 2, r.n_times - 1]]))\n";
    }
    const QString out = eegtest::runMne(script);
    if (out.isEmpty())
        GTEST_SKIP() << "MNE-Python (python3-mne) is not installed; cross-check skipped";
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    int at = 0;
    for (const QString& f : files) {
        SCOPED_TRACE(f.toStdString());
        EDFReader reader;
        ASSERT_EQ(reader.openFile(QUrl::fromLocalFile(eegtest::samplesDir() + "/" + f)), 0);
        const QStringList head = lines[at++].split(' ');
        const int n = head[0].toInt();
        const double sfreq = head[1].toDouble();
        const int64_t times = head[2].toLongLong();
        EXPECT_EQ(reader.chanN(), n);
        for (int i = 0; i < n; ++i) {
            const QStringList parts = lines[at++].split('|');
            EEGChannelProtocol* c = reader.channelAt(i);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->label().trimmed(), parts[0]);
            // MNE resamples every channel to the highest rate; compare the channels that have it.
            if (std::fabs(1.0 / c->sampleSec() - sfreq) > 1e-6)
                continue;
            // MNE keeps only the trigger bits of a BioSemi status channel.
            if (parts[0] == "Status")
                continue;
            EXPECT_EQ(c->sampleN(), times);
            const QStringList vals = parts[1].split(' ');
            const int64_t idx[5] = {0, 1, 7, times / 2, times - 1};
            const vec2<double> phys = c->physRange();
            const vec2<int32_t> dig = c->digRange();
            const double gain = (phys.y - phys.x) / double(dig.y - dig.x);
            // MNE gives volts for voltage units; the ratio of units is taken from the first value
            // that is not zero.
            for (int k = 0; k < 5; ++k) {
                heapT<double> buf;
                c->readDataAt(idx[k], 1, buf);
                const double ours = (*buf.elementAt(0) - dig.x) * gain + phys.x;
                const double theirs = vals[k].toDouble();
                const QString unit = c->unit().trimmed();
                const double scale = unit == "uV" ? 1e-6 : unit == "mV" ? 1e-3 : 1.0;
                EXPECT_NEAR(ours * scale, theirs, std::fabs(gain * scale) * 1.01 + 1e-12) << i << " " << k;
            }
        }
    }
}

// A whole channel read at once (records taken in blocks when the signal fills much of each
// record, run by run otherwise) equals the same channel read one sample at a time, from any
// start inside a record.
TEST(EDFReaderSamples, LongReadsEqualSampleBySampleReads)
{
    for (const char* f : {"edf/pyedflib_test_generator.edf", "edf/mne_test_reduced.edf", "bdf/pyedflib_test_generator.bdf",
                          "edf/mne-python_test_uneven_samp.edf"}) {
        SCOPED_TRACE(f);
        EDFReader reader;
        ASSERT_EQ(reader.openFile(QUrl::fromLocalFile(eegtest::samplesDir() + "/" + f)), 0) << currentErrorText().toStdString();
        for (int64_t c = 0; c < reader.chanN(); c += std::max<int64_t>(1, reader.chanN() / 7)) {
            const EEGChannelProtocol* ch = reader.channelAt(c);
            const int64_t n = ch->sampleN();
            for (const int64_t start : {int64_t(0), std::min<int64_t>(3, n), n / 3}) {
                heapT<double> whole;
                ch->readDataAt(start, n - start, whole);
                ASSERT_EQ(whole.count(), n - start);
                heapT<double> one;
                for (int64_t i = start; i < n; i += std::max<int64_t>(1, n / 997)) {
                    ch->readDataAt(i, 1, one);
                    ASSERT_EQ(*whole.elementAt(i - start), *one.elementAt(0)) << c << " " << i;
                }
            }
        }
    }
}

// A recording laid out byte for byte as a BioSemi ActiveTwo writes it: 64 EEG and 8 EXG
// channels and the Status channel at 2048 Hz, the record count right-aligned ("  1     "),
// "24BIT" in the reserved field and "MON", "BIP", "TRI" in the per-signal reserved fields.
TEST(EDFReaderSamples, BioSemiRecordingOpensAndAgreesWithMne)
{
    Recording r;
    r.bdf = true;
    r.patient = "X X X X";
    r.recording = "X X X X";
    r.startDate = "19.03.15";
    r.startTime = "08.04.01";
    r.reserved = "24BIT";
    r.recordCount = "  1";
    r.duration = "1";
    r.records = 1;
    for (int i = 0; i < 73; ++i) {
        eegtest::Signal s;
        const bool exg = i >= 64 && i < 72, status = i == 72;
        s.label = status ? "Status" : exg ? "EXG" + std::to_string(i - 63) : "A" + std::to_string(i + 1);
        s.transducer = status ? "Triggers and Status" : "Active Electrode";
        s.dimension = status ? "Boolean" : "uV";
        s.physMin = status ? "-8388608" : "-262144";
        s.physMax = status ? "8388607" : "262143";
        s.digMin = "-8388608";
        s.digMax = "8388607";
        s.prefilter = status ? "No filtering" : "HP:DC; LP:417 Hz";
        s.samplesPerRecord = 2048;
        s.reserved = status ? "TRI" : exg ? "BIP" : "MON";
        if (status)
            s.value = [](int, int k) { return int32_t(0xFF0000 | (k / 64)); };
        else
            s.value = [i](int, int k) { return int32_t((i * 7919 + k * 4001) % 8000000) - 4000000; };
        r.sigs.push_back(s);
    }
    QTemporaryDir dir;
    const QString path = eegtest::writeFile(dir, "biosemi.bdf", r.bytes());

    EDFReader reader;
    ASSERT_EQ(reader.openFile(QUrl::fromLocalFile(path)), 0);
    ASSERT_EQ(reader.chanN(), 73);
    EXPECT_EQ(reader.channelAt(72)->label().trimmed(), "Status");
    EXPECT_EQ(reader.identity.year, 2015);
    EXPECT_EQ(reader.identity.minute, 4);

    const QString out = eegtest::runMne(QString("r = mne.io.read_raw_bdf('%1', preload=True)\n"
                                                "d = r.get_data()\n"
                                                "print(len(r.ch_names), r.info['sfreq'], r.n_times, r.get_channel_types()[72])\n"
                                                "for i in (0, 40, 63, 64, 71):\n"
                                                "    print(r.ch_names[i] + '|' + ' '.join(repr(float(v)) for v in d[i][[0, 1, 1000, 2047]]))\n")
                                            .arg(path));
    if (out.isEmpty())
        GTEST_SKIP() << "MNE-Python (python3-mne) is not installed; cross-check skipped";
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6) << out.toStdString();
    EXPECT_EQ(lines[0], "73 2048.0 2048 stim");
    const int chans[5] = {0, 40, 63, 64, 71};
    const int64_t idx[4] = {0, 1, 1000, 2047};
    for (int c = 0; c < 5; ++c) {
        const QStringList parts = lines[c + 1].split('|');
        EEGChannelProtocol* ch = reader.channelAt(chans[c]);
        EXPECT_EQ(ch->label().trimmed(), parts[0]);
        const QStringList vals = parts[1].split(' ');
        const vec2<double> phys = ch->physRange();
        const vec2<int32_t> dig = ch->digRange();
        const double gain = (phys.y - phys.x) / double(dig.y - dig.x);
        for (int k = 0; k < 4; ++k) {
            heapT<double> buf;
            ch->readDataAt(idx[k], 1, buf);
            const double ours = (*buf.elementAt(0) - dig.x) * gain + phys.x;
            EXPECT_NEAR(ours * 1e-6, vals[k].toDouble(), gain * 1e-6 * 1.01) << c << " " << k;
        }
    }
}
