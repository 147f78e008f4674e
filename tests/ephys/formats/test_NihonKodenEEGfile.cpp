#include <gtest/gtest.h>

#include "ephys/formats/NihonKodenEEGfile.h"
#include "ephys/formats/edfExport.h"
#include "core/qvStatus.h"
#include "tests/ephys/formats/eegTestFiles.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <functional>

namespace {

void put16(QByteArray& b, int off, uint32_t v)
{
    if (b.size() < off + 2)
        b.resize(off + 2, '\0');
    b[off] = char(v & 0xFF);
    b[off + 1] = char((v >> 8) & 0xFF);
}

void put32(QByteArray& b, int off, uint32_t v)
{
    if (b.size() < off + 4)
        b.resize(off + 4, '\0');
    for (int k = 0; k < 4; ++k)
        b[off + k] = char((v >> (8 * k)) & 0xFF);
}

void putText(QByteArray& b, int off, const QByteArray& t)
{
    if (b.size() < off + t.size())
        b.resize(off + t.size(), '\0');
    for (int k = 0; k < t.size(); ++k)
        b[off + k] = t[k];
}

// A class 1 (or 2) waveform file: one control block at 1024 with data blocks of `records`
// 0.1-second records each; sample value of (channel, sample index) from `value`.
struct Waveform {
    QByteArray sig0 = "EEG-1100A V01.00";
    QByteArray sig129 = "EEG-1100A V01.00";
    int freq = 100;
    std::vector<uint32_t> records = {10};
    std::vector<int> codes = {0, 1, 50, 0x85};
    std::function<int(int ch, int64_t i)> value = [](int ch, int64_t i) { return int(ch * 1000 + i); };
    int truncateTo = -1;

    QByteArray bytes() const
    {
        QByteArray b(1024, '\0');
        putText(b, 0, sig0);
        putText(b, 129, sig129);
        b[145] = 1;
        const int A = 1024;
        put32(b, 146, A);
        b.resize(A + 18 + 20 * int(records.size()) + 64, '\0');
        b[A + 17] = char(records.size());
        const int nch = int(codes.size());
        const int raster = freq / 10;
        int B = 2048;
        int64_t firstSample = 0;
        for (size_t j = 0; j < records.size(); ++j) {
            put32(b, A + 18 + 20 * int(j), uint32_t(B));
            b.resize(B + 39 + 10 * nch, '\0');
            put16(b, B + 26, uint32_t(freq) | 0x4000);   // high bits are not part of the rate
            put32(b, B + 28, records[j]);
            b[B + 38] = char(nch);
            for (int k = 0; k < nch; ++k)
                b[B + 39 + 10 * k] = char(codes[size_t(k)]);
            const int64_t rows = int64_t(records[j]) * raster;
            int off = B + 39 + 10 * nch;
            for (int64_t r = 0; r < rows; ++r) {
                for (int k = 0; k <= nch; ++k) {
                    const int v = k < nch ? value(k, firstSample + r) : 0;
                    put16(b, off, uint32_t(v + 0x8000) & 0xFFFF);
                    off += 2;
                }
            }
            firstSample += rows;
            B = off + 16;
        }
        if (truncateTo >= 0)
            b.truncate(truncateTo);
        return b;
    }
};

// An event log of one block; entries of (text, hhmmss, milliseconds text or empty for no sub-log).
QByteArray logFile(const QByteArray& sig, const std::vector<std::tuple<QByteArray, QByteArray, QByteArray>>& entries,
                   bool withSub = true)
{
    QByteArray b(1024, '\0');
    putText(b, 0, sig);
    b[145] = 1;
    const int L = 1024, S = 4096;
    put32(b, 146, L);
    b.resize(L + 20 + 45 * int(entries.size()), '\0');
    b[L + 18] = char(entries.size());
    for (size_t e = 0; e < entries.size(); ++e) {
        QByteArray text = std::get<0>(entries[e]).left(20);
        putText(b, L + 20 + 45 * int(e), text);
        putText(b, L + 20 + 45 * int(e) + 20, std::get<1>(entries[e]));
    }
    if (withSub) {
        put32(b, 586, S);
        b.resize(S + 20 + 45 * int(entries.size()), '\0');
        b[S + 18] = char(entries.size());
        for (size_t e = 0; e < entries.size(); ++e)
            putText(b, S + 20 + 45 * int(e) + 24, std::get<2>(entries[e]));
    }
    return b;
}

struct Set {
    QTemporaryDir dir;
    QByteArray eeg;
    QByteArray log;
    QByteArray pnt;
    QByteArray e21;
    bool writeLog = true, writePnt = true, write21E = true;

    Set()
    {
        Waveform w;
        eeg = w.bytes();
        log = logFile("EEG-1100A V01.00", {{"Eyes open", "103015", "250"}});
        pnt = QByteArray("EEG-1100A V01.00") + QByteArray(100, '\0');
        e21 = "[ELECTRODE]\r\n0001=Fp1\r\n[REFERENCE]\r\n0002=Ignored\r\n";
    }
    QUrl write(const QString& base = "REC0001")
    {
        eegtest::writeFile(dir, base + ".EEG", eeg);
        if (writeLog)
            eegtest::writeFile(dir, base + ".LOG", log);
        if (writePnt)
            eegtest::writeFile(dir, base + ".PNT", pnt);
        if (write21E)
            eegtest::writeFile(dir, base + ".21E", e21);
        return QUrl::fromLocalFile(dir.filePath(base + ".EEG"));
    }
};

} // namespace

TEST(NihonKodenEEGfile, OpensAClass1RecordingWithLabelsUnitsAndSamples)
{
    Set s;
    NihonKodenEEGfile f;
    ASSERT_EQ(f.openFile(s.write()), 0) << currentErrorText().toStdString();
    EXPECT_TRUE(f.ready());
    EXPECT_EQ(f.samplefrequency, 100);
    EXPECT_EQ(f.raster, 10);
    EXPECT_EQ(f.rasterN, 10);
    EXPECT_EQ(f.sampleN(), 100);
    EXPECT_DOUBLE_EQ(f.sampleSec(), 0.01);
    EXPECT_DOUBLE_EQ(f.totalDurationSec(), 1.0);
    EXPECT_EQ(f.sec2idx(0.555), 55);
    ASSERT_EQ(f.chanN, 4);
    ASSERT_EQ(f.channelCount(), 4);
    EXPECT_EQ(f.channel(4), nullptr);
    EXPECT_EQ(f.channel(-1), nullptr);
    // Code 0 keeps its built-in name, code 1 is named by the electrode file, code 50 is a DC
    // input, code 0x85 has no name.
    EXPECT_EQ(f.channel(0)->label(), QString("EEG FP1"));
    EXPECT_EQ(f.channel(0)->unit(), QString("uV"));
    EXPECT_EQ(f.channel(2)->label(), QString("DC09"));
    EXPECT_EQ(f.channel(2)->unit(), QString("mV"));
    EXPECT_EQ(f.channel(3)->label(), QString("-"));
    EXPECT_EQ(f.channel(3)->unit(), QString("uV"));
    // The words carry their calibration: 3200 µV, or 12002.9 mV for a DC input, per 32768.
    EXPECT_EQ(f.channel(1)->digRange().x, -32768);
    EXPECT_EQ(f.channel(1)->digRange().y, 32767);
    EXPECT_DOUBLE_EQ(f.channel(1)->physRange().x, -3200.0);
    EXPECT_DOUBLE_EQ(f.channel(1)->physRange().y, 32767 * 3200.0 / 32768.0);
    EXPECT_DOUBLE_EQ(f.channel(2)->physRange().x, -12002.9);
    heapT<double> buf;
    f.channel(2)->readDataAt(95, 5, buf);
    ASSERT_EQ(buf.count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(*buf.elementAt(i), 2000 + 95 + i);
    // The source's vertical range is that of signed 16-bit words.
    EXPECT_DOUBLE_EQ(f.yrange().y, 32767);
}

TEST(NihonKodenEEGfile, ElectrodeFileNamesArePaddedAndItsSectionEndsAtTheNextHeading)
{
    Set s;
    Waveform w;
    w.codes = {1, 2, 5, 7, 9};
    s.eeg = w.bytes();
    s.e21 = QByteArray("[ELECTRODE]\n0001=Fp1\n5=F\xe9te\n0007=\n300=X\n  9 = Cz extra\n[OTHER]\n0002=Ignored\n");
    NihonKodenEEGfile f;
    ASSERT_EQ(f.openFile(s.write()), 0) << currentErrorText().toStdString();
    EXPECT_EQ(f.channel(0)->label(), QString("Fp1             "));
    EXPECT_EQ(f.channel(1)->label(), QString("EEG F3"));   // the other section does not count
    EXPECT_EQ(f.channel(2)->label(), QString("Fete            "));
    EXPECT_EQ(f.channel(3)->label(), QString(""));
    // "%d=%s" needs the equals sign right after the number.
    EXPECT_EQ(f.channel(4)->label(), QString(""));
}

// The reference section names the reference derivations, as the recorder's own EDF export labels
// them ("$A2", "$A1" for codes 76 and 77); codes it leaves out keep their names, and a section
// after it counts no more. (Only the electrode section was read, so these inputs were called
// "EEG X14/BP3" and "EEG X15/BP4".)
TEST(NihonKodenEEGfile, ReferenceSectionNamesItsCodes)
{
    Set s;
    Waveform w;
    w.codes = {1, 76, 77, 74, 2};
    s.eeg = w.bytes();
    s.e21 = QByteArray("[ELECTRODE]\r\n0001=Fp1\r\n0074=BN1\r\n[REFERENCE]\r\n0076=$A2\r\n0077=$A1\r\n"
                       "[SD_DEF]\r\n0002=0000,0000\r\n");
    NihonKodenEEGfile f;
    ASSERT_EQ(f.openFile(s.write()), 0) << currentErrorText().toStdString();
    const char* const want[] = {"Fp1", "$A2", "$A1", "BN1", "EEG F3"};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(f.channel(k)->label().trimmed(), QString::fromLatin1(want[k])) << k;
    // Codes 76 and 77 stay DC inputs whatever their name.
    EXPECT_EQ(f.channel(1)->unit(), QString("mV"));
    EXPECT_EQ(f.channel(2)->unit(), QString("mV"));
}

TEST(NihonKodenEEGfile, BuiltInElectrodeNames)
{
    const std::vector<std::pair<int, const char*>> cases = {
        {0, "EEG FP1"}, {19, "EEG E"}, {25, "EEG T2"}, {26, "EEG X1"}, {34, "EEG X9"}, {35, ""},
        {36, "EEG X10"}, {37, "EEG X11"}, {41, ""}, {42, "DC01"}, {50, "DC09"}, {73, "DC32"},
        {74, "EEG X12/BP1"}, {77, "EEG X15/BP4"}, {78, ""}, {103, ""}, {104, "EEG X16"}, {253, "EEG X165"},
        {254, ""}, {255, ""}};
    for (auto [code, name] : cases)
        EXPECT_EQ(nihonKodenBuiltInElectrodeName(code), QString(name)) << code;
}

TEST(NihonKodenEEGfile, LogTimesTakeTheirMillisecondsFromTheSubLog)
{
    Set s;
    s.log = logFile("EEG-1100A V01.00", {{"Eyes open", "103015", "250"}, {"Caf\xe9\x01", "000100", "5"}});
    NihonKodenEEGfile f;
    ASSERT_EQ(f.openFile(s.write()), 0) << currentErrorText().toStdString();
    ASSERT_EQ(f.annotations.size(), 2u);
    EXPECT_NEAR(f.annotations[0].onsetSec, 37815.25, 1e-9);
    EXPECT_EQ(f.annotations[0].text.trimmed(), QString("Eyes open"));
    // The milliseconds are three digits; a shorter text reads as far as it has digits.
    EXPECT_NEAR(f.annotations[1].onsetSec, 60.005, 1e-9);
    // Latin-1 text becomes UTF-8 within the 20 bytes; control bytes and the padding become spaces.
    EXPECT_EQ(f.annotations[1].text, QString::fromUtf8("Caf\xc3\xa9") + QString(15, ' '));
    EXPECT_EQ(f.annotations[0].durationSec, 0.0);
    // Without a sub-log the milliseconds are not known.
    s.log = logFile("EEG-1100A V01.00", {{"Eyes open", "103015", "250"}}, false);
    NihonKodenEEGfile g;
    ASSERT_EQ(g.openFile(s.write("REC0002")), 0);
    EXPECT_NEAR(g.annotations[0].onsetSec, 37815.0, 1e-9);
}

// The log is read where its tables point: events far into a large log, and a sub-log that lies
// beyond the end or names another count of events leaves the milliseconds unknown.
TEST(NihonKodenEEGfile, LogTablesAreFollowedAnywhereInTheFile)
{
    struct Case {
        const char* name;
        std::function<void(QByteArray&)> change;
        double onset;
    };
    const std::vector<Case> cases = {
        {"sub-log far into the file",
         [](QByteArray& b) {
             const QByteArray sub = b.mid(4096);
             b.truncate(4096);
             b.resize(300000, '\0');
             put32(b, 586, 300000);
             b.append(sub);
         },
         37815.25},
        {"sub-log beyond the end", [](QByteArray& b) { put32(b, 586, uint32_t(b.size()) - 10); }, 37815.0},
        {"sub-log of another count", [](QByteArray& b) { b[4096 + 18] = 2; }, 37815.0},
        {"sub-log entries cut off", [](QByteArray& b) { b.truncate(4096 + 20 + 30); }, 37815.0},
    };
    for (const Case& c : cases) {
        Set s;
        s.log = logFile("EEG-1100A V01.00", {{"Eyes open", "103015", "250"}});
        c.change(s.log);
        NihonKodenEEGfile f;
        ASSERT_EQ(f.openFile(s.write()), 0) << c.name << " " << currentErrorText().toStdString();
        ASSERT_EQ(f.annotations.size(), 1u) << c.name;
        EXPECT_NEAR(f.annotations[0].onsetSec, c.onset, 1e-9) << c.name;
        EXPECT_EQ(f.annotations[0].text.trimmed(), QString("Eyes open")) << c.name;
    }
}

// A log block whose count cannot be read, or reads 0, holds no events: the log's other blocks
// are read and the recording opens (there is no entry to fall short of).
TEST(NihonKodenEEGfile, LogBlocksWithoutACountHoldNoEvents)
{
    struct Case {
        const char* name;
        std::function<void(QByteArray&)> change;
        std::vector<double> onsets;
    };
    const std::vector<Case> cases = {
        {"the only block beyond the log", [](QByteArray& b) { put32(b, 146, 900000); }, {}},
        {"a second block beyond the log",
         [](QByteArray& b) {
             b[145] = 2;
             put32(b, 166, 900000);
         },
         {37815.25, 60.005}},
        {"a second block whose count 0 is the log's last byte",
         [](QByteArray& b) {
             b[145] = 2;
             put32(b, 166, uint32_t(b.size()));
             b.resize(b.size() + 19, '\0');
         },
         {37815.25, 60.005}},
    };
    for (const Case& c : cases) {
        Set s;
        s.log = logFile("EEG-1100A V01.00", {{"Eyes open", "103015", "250"}, {"Closed", "000100", "005"}});
        c.change(s.log);
        NihonKodenEEGfile f;
        errorMessageText("");
        EXPECT_EQ(f.openFile(s.write()), 0) << c.name << ": " << currentErrorText().toStdString();
        EXPECT_TRUE(f.ready()) << c.name;
        if (f.annotations.size() != c.onsets.size()) {
            ADD_FAILURE() << c.name << ": " << f.annotations.size() << " events";
            continue;
        }
        for (size_t k = 0; k < c.onsets.size(); ++k)
            EXPECT_NEAR(f.annotations[k].onsetSec, c.onsets[k], 1e-9) << c.name << " " << k;
        if (!c.onsets.empty()) {
            EXPECT_EQ(f.annotations[0].text.trimmed(), QString("Eyes open")) << c.name;
            EXPECT_EQ(f.annotations[1].text.trimmed(), QString("Closed")) << c.name;
        }
    }
}

TEST(NihonKodenEEGfile, SignatureClasses)
{
    struct Case {
        QByteArray at0, at129;
        statusT status;
    };
    const std::vector<Case> cases = {
        {"EEG-2100  V01.00", "EEG-1100A V01.00", 0},
        {"EEG-1200A V01.00", "EEG-2100  V01.00", kErrGeneral},
        {"EEG-9999  V01.00", "EEG-9999  V01.00", kErrNotSupported},
        {"DAE-2100D V02.00", "QI-403A   V02.00", 0},
    };
    for (const Case& c : cases) {
        Set s;
        Waveform w;
        w.sig0 = c.at0;
        w.sig129 = c.at129;
        s.eeg = w.bytes();
        s.log = logFile(c.at0, {});
        s.pnt = c.at0 + QByteArray(10, '\0');
        NihonKodenEEGfile f;
        EXPECT_EQ(f.openFile(s.write()), c.status) << c.at0.constData();
        EXPECT_EQ(f.ready(), c.status == 0);
    }
}

TEST(NihonKodenEEGfile, FailuresGiveTheirStatusesAndMessages)
{
    struct Case {
        const char* name;
        std::function<void(Set&)> change;
        statusT status;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"log missing", [](Set& s) { s.writeLog = false; }, kErrMessage, "Error, .log file has unknown signature"},
        {"log of another class", [](Set& s) { s.log = logFile("EEG-1200A V01.00", {}); }, kErrMessage,
         "Error, .log file has unknown signature"},
        {"log entries cut off",
         [](Set& s) {
             // A second block whose count (2) is the log's last byte: its entries are missing.
             s.log[145] = 2;
             put32(s.log, 166, uint32_t(s.log.size()));
             s.log.resize(s.log.size() + 19, '\0');
             s.log[s.log.size() - 1] = 2;
         },
         kErrMessage, "Error reading .log file."},
        {"log block offset cut off", [](Set& s) { s.log.truncate(147); }, kErrMessage, "Error reading .log file."},
        {"patient file missing", [](Set& s) { s.writePnt = false; }, kErrGeneral, nullptr},
        {"patient file short", [](Set& s) { s.pnt = "EEG-1100A"; }, kErrFileIO, nullptr},
        {"patient file of another class", [](Set& s) { s.pnt = "EEG-1200A V01.00"; }, kErrNotSupported, nullptr},
        {"nine records", [](Set& s) { Waveform w; w.records = {9}; s.eeg = w.bytes(); }, kErrMessage,
         "record duration is wrong."},
        {"control block beyond the file", [](Set& s) { put32(s.eeg, 146, 5000000); }, kErrMessage,
         "Error reading inputfile"},
        {"class 2 with two data blocks",
         [](Set& s) {
             Waveform w;
             w.sig0 = w.sig129 = "EEG-1200A V01.00";
             w.records = {10, 10};
             s.eeg = w.bytes();
             s.log = logFile(w.sig0, {});
             s.pnt = w.sig0;
         },
         kErrMessage, "This reader supports only recordings file with one data segment at the moment."},
        {"channel list beyond the file",
         [](Set& s) { Waveform w; w.truncateTo = 2048 + 50; s.eeg = w.bytes(); }, kErrMessage,
         "Error reading inputfile."},
    };
    for (const Case& c : cases) {
        Set s;
        c.change(s);
        NihonKodenEEGfile f;
        errorMessageText("");
        EXPECT_EQ(f.openFile(s.write()), c.status) << c.name;
        if (c.message) {
            EXPECT_EQ(currentErrorText(), QString(c.message)) << c.name;
        }
        EXPECT_FALSE(f.ready()) << c.name;
    }
}

TEST(NihonKodenEEGfile, RecordsAreFoundAcrossDataBlocks)
{
    Set s;
    Waveform w;
    w.freq = 500;
    w.records = {10, 12};
    w.codes = {0, 1, 2};
    s.eeg = w.bytes();
    NihonKodenEEGfile f;
    ASSERT_EQ(f.openFile(s.write()), 0) << currentErrorText().toStdString();
    EXPECT_EQ(f.raster, 50);
    EXPECT_EQ(f.rasterN, 22);
    ASSERT_EQ(f.controlBlocks->count(), 1);
    EXPECT_EQ(f.controlBlocks->elementAt(0)->recordN, 22);
    const int64_t B0 = f.controlBlocks->elementAt(0)->dataBlocks.elementAt(0)->address;
    const int64_t B1 = f.controlBlocks->elementAt(0)->dataBlocks.elementAt(1)->address;
    // Sample 120 of channel 2 lies in record 2, row 20.
    EXPECT_EQ(f.dataOffset(120, 2), B0 + 39 + 30 + 2 * 50 * 4 * 2 + (20 * 4 + 2) * 2);
    // The record index equal to the first block's count is the second block's first row.
    EXPECT_EQ(f.rasterOffset(10), B1 + 39 + 30);
    EXPECT_EQ(f.rasterOffset(22), 0);
    heapT<double> buf;
    f.channel(1)->readDataAt(495, 10, buf);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(*buf.elementAt(i), 1000 + 495 + i) << i;
    // Negative values come back signed.
    Waveform neg;
    neg.value = [](int, int64_t i) { return -int(i) - 1; };
    Set t;
    t.eeg = neg.bytes();
    NihonKodenEEGfile g;
    ASSERT_EQ(g.openFile(t.write()), 0);
    g.channel(0)->readDataAt(0, 2, buf);
    EXPECT_EQ(*buf.elementAt(0), -1);
    EXPECT_EQ(*buf.elementAt(1), -2);
}

TEST(NihonKodenEEGfile, TruncatedSampleRowsReadAsZeroWithoutReadingPastTheEnd)
{
    Set s;
    Waveform w;
    const int full = w.bytes().size();
    w.truncateTo = full - 100;
    s.eeg = w.bytes();
    NihonKodenEEGfile f;
    ASSERT_EQ(f.openFile(s.write()), 0) << currentErrorText().toStdString();
    heapT<double> buf;
    f.channel(0)->readDataAt(0, f.sampleN(), buf);
    ASSERT_EQ(buf.count(), f.sampleN());
    EXPECT_EQ(*buf.elementAt(1), 1);
    EXPECT_EQ(*buf.elementAt(f.sampleN() - 1), 0);
    // Reads outside the recording give zeros too.
    f.channel(0)->readDataAt(-5, 3, buf);
    EXPECT_EQ(*buf.elementAt(0), 0);
}

// A channel read whole record by record gives what the one-by-one lookup of each sample gives:
// across data blocks, from within a record, from before the start, past the end and over rows
// that a truncated file cuts.
TEST(NihonKodenEEGfile, ChannelReadsAgreeWithTheSampleLookup)
{
    Waveform w;
    w.freq = 200;
    w.records = {10, 13};
    w.codes = {0, 1, 2};
    w.value = [](int ch, int64_t i) { return int((ch * 7919 + i * 104729) % 65536) - 32768; };
    const int full = w.bytes().size();
    for (const int truncateTo : {-1, full - 333, full - 1500}) {
        Set s;
        w.truncateTo = truncateTo;
        s.eeg = w.bytes();
        NihonKodenEEGfile f;
        ASSERT_EQ(f.openFile(s.write()), 0) << currentErrorText().toStdString();
        const int64_t n = f.sampleN();
        const struct { int64_t start, count; } reads[] = {
            {0, n}, {7, 50}, {195, 20}, {-13, 40}, {n - 30, 60}, {n + 5, 4}, {0, 0}, {-3, 1}};
        heapT<double> buf;
        for (const auto& r : reads)
            for (int32_t c = 0; c < int32_t(f.chanN); ++c) {
                f.channel(c)->readDataAt(r.start, r.count, buf);
                ASSERT_EQ(buf.count(), r.count);
                for (int64_t i = 0; i < r.count; ++i) {
                    const int64_t at = r.start + i;
                    const double want = at < 0 ? 0.0 : f.sampleAt(f.dataOffset(at, c));
                    ASSERT_EQ(*buf.elementAt(i), want) << truncateTo << " " << r.start << " " << c << " " << i;
                }
            }
    }
}

TEST(NihonKodenEEGfile, LowerCaseCompanionsAreFound)
{
    Set s;
    eegtest::writeFile(s.dir, "rec.eeg", s.eeg);
    eegtest::writeFile(s.dir, "rec.log", s.log);
    eegtest::writeFile(s.dir, "rec.pnt", s.pnt);
    eegtest::writeFile(s.dir, "rec.21e", s.e21);
    NihonKodenEEGfile f;
    ASSERT_EQ(f.openFile(QUrl::fromLocalFile(s.dir.filePath("rec.eeg"))), 0) << currentErrorText().toStdString();
    EXPECT_EQ(f.channel(1)->label(), QString("Fp1             "));
}

// A companion is any entry but a folder whose name differs from the wanted one in case alone;
// among several, the first of the sorted listing.
TEST(NihonKodenEEGfile, CompanionsSkipFoldersAndTakeTheFirstOfSeveralNames)
{
    Set s;
    eegtest::writeFile(s.dir, "rec.eeg", s.eeg);
    eegtest::writeFile(s.dir, "rec.log", s.log);
    eegtest::writeFile(s.dir, "rec.pnt", s.pnt);
    ASSERT_TRUE(QDir(s.dir.path()).mkdir("REC.21E"));
    eegtest::writeFile(s.dir, "Rec.21e", "[ELECTRODE]\n0001=First\n");
    eegtest::writeFile(s.dir, "rec.21e", "[ELECTRODE]\n0001=Second\n");
    const QStringList sorted = QDir(s.dir.path()).entryList({"*.21e", "*.21E"}, QDir::Files);
    ASSERT_EQ(sorted.size(), 2);
    NihonKodenEEGfile f;
    ASSERT_EQ(f.openFile(QUrl::fromLocalFile(s.dir.filePath("rec.eeg"))), 0) << currentErrorText().toStdString();
    const QString want = sorted.front() == "Rec.21e" ? "First" : "Second";
    EXPECT_EQ(f.channel(1)->label().trimmed(), want);
    // One name alone is taken whatever its case.
    QFile::remove(s.dir.filePath(sorted.front()));
    NihonKodenEEGfile g;
    ASSERT_EQ(g.openFile(QUrl::fromLocalFile(s.dir.filePath("rec.eeg"))), 0);
    EXPECT_EQ(g.channel(1)->label().trimmed(), want == "First" ? "Second" : "First");
}

// The patient file is asked for in lower case: where the exact name is missing and several names
// differ from it in case alone, the first of the sorted listing is taken, not the upper-case
// name the recorders write; the exact name wins over both.
TEST(NihonKodenEEGfile, PatientFileOfSeveralNamesIsTheFirstOfTheListing)
{
    for (const bool exactToo : {false, true}) {
        Set s;
        eegtest::writeFile(s.dir, "rec.EEG", s.eeg);
        eegtest::writeFile(s.dir, "rec.LOG", s.log);
        eegtest::writeFile(s.dir, "rec.21E", s.e21);
        eegtest::writeFile(s.dir, "rec.PNT", s.pnt);
        eegtest::writeFile(s.dir, "rec.Pnt", "EEG-1200A V01.00");
        if (exactToo)
            eegtest::writeFile(s.dir, "rec.pnt", s.pnt);
        QStringList sorted;
        for (const QString& n : QDir(s.dir.path()).entryList(QDir::Files))
            if (n == "rec.Pnt" || n == "rec.PNT")
                sorted << n;
        ASSERT_EQ(sorted.size(), 2);
        const statusT want = exactToo || sorted.front() == "rec.PNT" ? statusT(0) : statusT(kErrNotSupported);
        NihonKodenEEGfile f;
        EXPECT_EQ(f.openFile(QUrl::fromLocalFile(s.dir.filePath("rec.EEG"))), want) << exactToo;
    }
}

// ---- a recording written by an EEG-1100 system --------------------------------------------------

TEST(NihonKodenEEGfileSamples, Mb0400fuOpens)
{
    NihonKodenEEGfile f;
    ASSERT_EQ(f.openFile(QUrl::fromLocalFile(eegtest::samplesDir() + "/nihonkohden/MB0400FU.EEG")), 0)
        << currentErrorText().toStdString();
    EXPECT_EQ(f.samplefrequency, 200);
    EXPECT_EQ(f.sampleN(), 5800);
    ASSERT_EQ(f.chanN, 25);
    EXPECT_EQ(f.channel(0)->label(), QString("Fp2             "));
    EXPECT_EQ(f.channel(1)->label(), QString("Fp1             "));
    // The first words of Fp2 and Fp1 equal the digital values of the EDF export that the
    // recording system wrote of the same recording.
    heapT<double> buf;
    f.channel(0)->readDataAt(0, 4, buf);
    EXPECT_EQ(*buf.elementAt(0), -1978);
    EXPECT_EQ(*buf.elementAt(1), -3042);
    EXPECT_EQ(*buf.elementAt(2), 1119);
    EXPECT_EQ(*buf.elementAt(3), 2853);
    f.channel(1)->readDataAt(0, 2, buf);
    EXPECT_EQ(*buf.elementAt(0), 2475);
    EXPECT_EQ(*buf.elementAt(1), 777);
    ASSERT_FALSE(f.annotations.empty());
    EXPECT_EQ(f.annotations[0].text.trimmed(), QString("REC START ALLE EEG"));
    EXPECT_NEAR(f.annotations[0].onsetSec, 0.0, 1e-9);
    // 1 s after the start by the log, 0.140 s more by its sub-log (clock time 16:00:17).
    ASSERT_GE(f.annotations.size(), 2u);
    EXPECT_NEAR(f.annotations[1].onsetSec, 1.14, 1e-9);
}

TEST(NihonKodenEEGfileSamples, AgreesWithMne)
{
    const QString path = eegtest::samplesDir() + "/nihonkohden/MB0400FU.EEG";
    const QString out = eegtest::runMne(
        QString("r = mne.io.read_raw_nihon('%1', preload=True)\nd = r.get_data()\n"
                "print(len(r.ch_names), r.info['sfreq'], r.n_times)\n"
                "print('|'.join(r.ch_names))\n"
                "print(' '.join(repr(float(v)) for v in d[0][:200]))\n"
                "print('|'.join('%.3f' % a['onset'] for a in r.annotations))\n"
                "print(' '.join(repr(float(v)) for v in d[24][:200]))\n")
            .arg(path));
    if (out.isEmpty())
        GTEST_SKIP() << "MNE-Python (python3-mne) is not installed; cross-check skipped";
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 4);
    NihonKodenEEGfile f;
    ASSERT_EQ(f.openFile(QUrl::fromLocalFile(path)), 0);
    const QStringList head = lines[0].split(' ');
    EXPECT_EQ(f.chanN, head[0].toInt());
    EXPECT_DOUBLE_EQ(1.0 / f.sampleSec(), head[1].toDouble());
    EXPECT_EQ(f.sampleN(), head[2].toLongLong());
    // Every channel by its name, those the file's reference section names ("$A2", "$A1") too.
    const QStringList names = lines[1].split('|');
    ASSERT_EQ(names.size(), f.chanN);
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(f.channel(i)->label().trimmed(), names[i]) << i;
    // Regression: the words came without calibration, so a word labelled "uV" read as one
    // microvolt. MNE gives volts: through the channels' digital and physical ranges an EEG input
    // agrees in µV and the DC input $A1 (channel 24) in mV.
    auto physical = [&](int c, double word) {
        const EEGChannelProtocol* ch = f.channel(c);
        const double per = (ch->physRange().y - ch->physRange().x) / double(ch->digRange().y - ch->digRange().x);
        return ch->physRange().x + (word - ch->digRange().x) * per;
    };
    const QStringList v = lines[2].split(' ');
    heapT<double> buf;
    f.channel(0)->readDataAt(0, v.size(), buf);
    EXPECT_EQ(f.channel(0)->unit(), QString("uV"));
    for (int i = 0; i < v.size(); ++i)
        EXPECT_NEAR(physical(0, *buf.elementAt(i)), v[i].toDouble() * 1e6, 1e-3) << i;
    ASSERT_GE(lines.size(), 5);
    const QStringList dc = lines[4].split(' ');
    ASSERT_GE(f.chanN, 25);
    EXPECT_EQ(f.channel(24)->unit(), QString("mV"));
    f.channel(24)->readDataAt(0, dc.size(), buf);
    for (int i = 0; i < dc.size(); ++i)
        EXPECT_NEAR(physical(24, *buf.elementAt(i)), dc[i].toDouble() * 1e3, 1e-5 * std::fabs(dc[i].toDouble() * 1e3)) << i;
    // The log's times fall on MNE's recording axis; MNE leaves out the sub-log's milliseconds.
    const QStringList onsets = lines[3].split('|');
    ASSERT_EQ(int(f.annotations.size()), onsets.size());
    for (int i = 0; i < onsets.size(); ++i)
        EXPECT_NEAR(std::floor(f.annotations[size_t(i)].onsetSec), onsets[i].toDouble(), 1e-9) << i;
}

// Regression: the identity was never filled, so an EDF export said "01.01.85", "00.00.00" and
// "X X X X". The export carries the recording's start as MNE reads it from the patient file,
// and the patient's ID, birth date and name.
TEST(NihonKodenEEGfileSamples, EdfExportIsDatedAndNamesThePatientAsMneReadsThem)
{
    const QString path = eegtest::samplesDir() + "/nihonkohden/MB0400FU.EEG";
    NihonKodenEEGfile f;
    ASSERT_EQ(f.openFile(QUrl::fromLocalFile(path)), 0);
    EXPECT_EQ(f.identity.year, 2019);
    EXPECT_EQ(f.identity.month, 4);
    EXPECT_EQ(f.identity.day, 3);
    EXPECT_EQ(f.identity.hour, 16);
    EXPECT_EQ(f.identity.minute, 0);
    EXPECT_EQ(f.identity.second, 16);
    EXPECT_EQ(f.identity.patient, QByteArray("6416 X 01-JAN-2019 Test_no_cap_Asdf"));
    EXPECT_EQ(f.identity.recording, QByteArray("Startdate 03-APR-2019 X X EEG-1100C"));
    QTemporaryDir dir;
    const QString out = dir.filePath("out.edf");
    ASSERT_EQ(exportEEGToEDF(f, out), 0) << errorMessageStore().toStdString();
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray head = written.read(192);
    EXPECT_EQ(head.mid(168, 16), QByteArray("03.04.1916.00.16"));
    EXPECT_EQ(head.mid(8, 80).trimmed(), QByteArray("6416 X 01-JAN-2019 Test_no_cap_Asdf"));

    const QString mne = eegtest::runMne(QString("a = mne.io.read_raw_nihon('%1')\n"
                                                "b = mne.io.read_raw_edf('%2')\n"
                                                "print(a.info['meas_date'].isoformat())\n"
                                                "print(b.info['meas_date'].isoformat())\n"
                                                "s = b._raw_extras[0]['subject_info']\n"
                                                "print(s['id'], s['sex'], s['birthday'].date().isoformat(), s['name'])\n")
                                            .arg(path, out));
    if (mne.isEmpty())
        GTEST_SKIP() << "MNE-Python (python3-mne) is not installed; cross-check skipped";
    const QStringList lines = mne.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << mne.toStdString();
    EXPECT_EQ(lines[0], "2019-04-03T16:00:16+00:00");
    EXPECT_EQ(lines[1], lines[0]);
    // MNE 1.3 keeps the EDF+ patient subfields with the reader's extras.
    EXPECT_EQ(lines[2], "6416 X 2019-01-01 Test_no_cap_Asdf");
}
