#include <gtest/gtest.h>

#include "ephys/formats/edfFile.h"
#include "tests/ephys/formats/eegTestFiles.h"

#include <QFile>

#include <cstring>
#include <random>
#include <memory>
#include <vector>

using eegtest::Recording;
using eegtest::Signal;

namespace {

struct Opened {
    std::unique_ptr<edf_hdr_struct> hdr{new edf_hdr_struct};
    int status = -1;
    ~Opened()
    {
        if (status == 0)
            edf_close(hdr->handle);
    }
};

std::unique_ptr<Opened> openBytes(const QTemporaryDir& dir, const QByteArray& bytes, const QString& name = "r.edf")
{
    auto o = std::make_unique<Opened>();
    const QString path = eegtest::writeFile(dir, name, bytes);
    o->status = edf_open_read(path.toUtf8().constData(), o->hdr.get());
    return o;
}

int openCode(const Recording& r)
{
    QTemporaryDir dir;
    auto o = openBytes(dir, r.bytes());
    return o->status == 0 ? o->hdr->filetype : o->hdr->filetype;
}

// Signals for the positional reads: 40 samples per record, some values past the digital range
// (clamped); 3 samples per record, always inside.
Signal clampedWideSignal()
{
    Signal wide;
    wide.samplesPerRecord = 40;
    wide.digMin = "-3000";
    wide.digMax = "3000";
    wide.value = [](int rec, int k) { return ((rec * 40 + k) * 37) % 7001 - 3500; };
    return wide;
}

// A plain EDF or BDF recording of nine records of these signals.
Recording plainRecording(bool bdf, std::vector<Signal> sigs)
{
    Recording r;
    r.reserved = "";
    r.bdf = bdf;
    r.sigs = std::move(sigs);
    r.records = 9;
    return r;
}

Signal narrowSignal()
{
    Signal narrow;
    narrow.samplesPerRecord = 3;
    narrow.value = [](int rec, int k) { return -(rec * 3 + k) * 11; };
    return narrow;
}

} // namespace

TEST(EdfFile, PlusRecordingOpensWithHeaderFieldsAndSignals)
{
    QTemporaryDir dir;
    Recording r = eegtest::plusRecording();
    r.patient = "MCH-0234567 F 02-MAY-1951 Haagse_Harry Extra";
    r.recording = "Startdate 01-FEB-2003 EMR_4711 J.Doe Biosemi_XL Additional";
    auto o = openBytes(dir, r.bytes());
    ASSERT_EQ(o->status, 0) << o->hdr->filetype;
    const edf_hdr_struct& h = *o->hdr;
    EXPECT_EQ(h.filetype, EDF_FILETYPE_EDFPLUS);
    EXPECT_EQ(h.edfsignals, 2);
    EXPECT_EQ(h.datarecords_in_file, 3);
    EXPECT_EQ(h.datarecord_duration, 10000000);
    EXPECT_EQ(h.file_duration, 30000000);
    EXPECT_EQ(h.startdate_day, 1);
    EXPECT_EQ(h.startdate_month, 2);
    EXPECT_EQ(h.startdate_year, 2003);
    EXPECT_EQ(h.starttime_hour, 10);
    EXPECT_EQ(h.starttime_minute, 20);
    EXPECT_EQ(h.starttime_second, 30);
    EXPECT_STREQ(h.patientcode, "MCH-0234567");
    EXPECT_STREQ(h.sex, "Female");
    EXPECT_STREQ(h.gender, "Female");
    EXPECT_STREQ(h.birthdate, "02 may 1951");
    EXPECT_EQ(h.birthdate_day, 2);
    EXPECT_EQ(h.birthdate_month, 5);
    EXPECT_EQ(h.birthdate_year, 1951);
    EXPECT_STREQ(h.patient_name, "Haagse Harry");
    EXPECT_EQ(std::string(h.patient_additional).substr(0, 5), "Extra");
    EXPECT_STREQ(h.admincode, "EMR 4711");
    EXPECT_STREQ(h.technician, "J.Doe");
    EXPECT_STREQ(h.equipment, "Biosemi XL");
    EXPECT_EQ(std::string(h.recording_additional).substr(0, 10), "Additional");
    EXPECT_STREQ(h.patient, "");
    EXPECT_STREQ(h.signalparam[0].label, "EEG Fp1         ");
    EXPECT_STREQ(h.signalparam[1].label, "EEG Fp2         ");
    EXPECT_EQ(h.signalparam[0].smp_in_file, 12);
    EXPECT_EQ(h.signalparam[1].smp_in_file, 6);
    EXPECT_EQ(h.signalparam[1].smp_in_datarecord, 2);
    EXPECT_DOUBLE_EQ(h.signalparam[0].phys_min, -3276.8);
    EXPECT_DOUBLE_EQ(h.signalparam[0].phys_max, 3276.7);
    EXPECT_EQ(h.signalparam[0].dig_min, -32768);
    EXPECT_EQ(h.signalparam[0].dig_max, 32767);
    EXPECT_STREQ(h.signalparam[0].physdimension, "uV      ");
}

TEST(EdfFile, ReadsOneSignalAcrossRecordsAndClipsAtTheEnd)
{
    QTemporaryDir dir;
    auto o = openBytes(dir, eegtest::plusRecording().bytes());
    ASSERT_EQ(o->status, 0);
    const int h = o->hdr->handle;
    std::vector<int32_t> buf(20, 7);
    EXPECT_EQ(edf_seek_sample(h, 0, 2), 2);
    ASSERT_EQ(edf_read_digital(h, 0, 5, buf.data()), 5);
    EXPECT_EQ(std::vector<int32_t>(buf.begin(), buf.begin() + 5), (std::vector<int32_t>{2, 3, 100, 101, 102}));
    // The position advanced; the rest of the signal is 5 samples.
    ASSERT_EQ(edf_read_digital(h, 0, 20, buf.data()), 5);
    EXPECT_EQ(std::vector<int32_t>(buf.begin(), buf.begin() + 5), (std::vector<int32_t>{103, 200, 201, 202, 203}));
    EXPECT_EQ(edf_read_digital(h, 0, 3, buf.data()), 0);
    // The second signal lies behind the first in every record.
    EXPECT_EQ(edf_seek_sample(h, 1, 0), 0);
    ASSERT_EQ(edf_read_digital(h, 1, 6, buf.data()), 6);
    EXPECT_EQ(std::vector<int32_t>(buf.begin(), buf.begin() + 6), (std::vector<int32_t>{0, -1, -10, -11, -20, -21}));
    // Seeks are clamped into 0..smp_in_file.
    EXPECT_EQ(edf_seek_sample(h, 0, 1000), 12);
    EXPECT_EQ(edf_seek_sample(h, 0, -5), 0);
    // Bad arguments.
    EXPECT_EQ(edf_seek_sample(h, 2, 0), -1);      // the annotation signal is not public
    EXPECT_EQ(edf_read_digital(h, 0, -1, buf.data()), -1);
    EXPECT_EQ(edf_read_digital(h, 0, 0, buf.data()), 0);
    EXPECT_EQ(edf_read_digital(63, 0, 1, buf.data()), -1);
    EXPECT_EQ(edf_read_digital(64, 0, 1, buf.data()), -1);
    EXPECT_EQ(edf_seek_sample(-1, 0, 0), -1);
}

TEST(EdfFile, SamplesAreClampedIntoTheDigitalRange)
{
    QTemporaryDir dir;
    Recording r;
    r.reserved = "";
    Signal s;
    s.digMin = "-100";
    s.digMax = "100";
    s.value = [](int, int k) { return k == 0 ? -30000 : k == 1 ? 30000 : 5; };
    r.sigs = {s};
    r.records = 1;
    auto o = openBytes(dir, r.bytes());
    ASSERT_EQ(o->status, 0) << o->hdr->filetype;
    EXPECT_EQ(o->hdr->filetype, EDF_FILETYPE_EDF);
    int32_t buf[4];
    ASSERT_EQ(edf_read_digital(o->hdr->handle, 0, 4, buf), 4);
    EXPECT_EQ(buf[0], -100);
    EXPECT_EQ(buf[1], 100);
    EXPECT_EQ(buf[2], 5);
}

TEST(EdfFile, BdfSamplesAreSignExtended24Bit)
{
    QTemporaryDir dir;
    Recording r;
    r.bdf = true;
    r.reserved = "24BIT";   // any printable text keeps a BDF file plain BDF
    Signal s;
    s.digMin = "-8388608";
    s.digMax = "8388607";
    s.samplesPerRecord = 3;
    s.value = [](int, int k) { return k == 0 ? int32_t(0x800000) : k == 1 ? -1 : 0x7FFFFF; };
    r.sigs = {s};
    r.records = 1;
    auto o = openBytes(dir, r.bytes(), "r.bdf");
    ASSERT_EQ(o->status, 0) << o->hdr->filetype;
    EXPECT_EQ(o->hdr->filetype, EDF_FILETYPE_BDF);
    EXPECT_STREQ(o->hdr->patient, "X X X X                                                                         ");
    int32_t buf[3];
    ASSERT_EQ(edf_read_digital(o->hdr->handle, 0, 3, buf), 3);
    EXPECT_EQ(buf[0], -8388608);
    EXPECT_EQ(buf[1], -1);
    EXPECT_EQ(buf[2], 8388607);
}

// Writers that right-align their numbers (BioSemi's "  1     " record count) and fill the
// per-signal reserved fields ("MON", "BIP", "TRI") are read as every other reader reads them.
TEST(EdfFile, NumbersWithLeadingBlanksAndFilledSignalReservedFieldsAreRead)
{
    Recording r = eegtest::plusRecording();
    r.recordCount = "       3";
    r.duration = "  1";
    r.sigs[0].physMin = " -3276.8";
    r.sigs[0].digMin = "  -32768";
    r.sigs[0].samplesPerRecord = 4;
    r.sigs[0].reserved = "MON";
    r.sigs[1].reserved = "BIP";
    QTemporaryDir dir;
    auto o = openBytes(dir, r.bytes());
    ASSERT_EQ(o->status, 0) << o->hdr->filetype;
    EXPECT_EQ(o->hdr->datarecords_in_file, 3);
    EXPECT_EQ(o->hdr->datarecord_duration, 10000000);
    EXPECT_EQ(o->hdr->signalparam[0].dig_min, -32768);
    EXPECT_DOUBLE_EQ(o->hdr->signalparam[0].phys_min, -3276.8);
}

TEST(EdfFile, HeaderFaultsAreRefusedWithTheirCodes)
{
    struct Case {
        const char* name;
        std::function<void(Recording&)> change;
        int code;
    };
    const std::vector<Case> cases = {
        {"one byte longer", [](Recording& r) { r.sizeDelta = 1; }, EDF_ERR_FORMAT},
        {"one byte shorter", [](Recording& r) { r.sizeDelta = -1; }, EDF_ERR_FORMAT},
        {"EDF with arbitrary reserved text", [](Recording& r) { r.reserved = "reserved"; r.sigs.pop_back(); },
         EDF_ERR_FORMAT},
        {"version", [](Recording& r) { r.version = "1"; }, EDF_ERR_FORMAT},
        {"start date dots", [](Recording& r) { r.startDate = "01-02-03"; }, EDF_ERR_FORMAT},
        {"start date month 13", [](Recording& r) { r.startDate = "01.13.03"; }, EDF_ERR_FORMAT},
        {"start time hour 24", [](Recording& r) { r.startTime = "24.00.00"; }, EDF_ERR_FORMAT},
        {"header size", [](Recording& r) { r.headerSize = "1000"; }, EDF_ERR_FORMAT},
        {"record count 0", [](Recording& r) { r.recordCount = "0"; }, EDF_ERR_FORMAT},
        {"record count text", [](Recording& r) { r.recordCount = "3x"; }, EDF_ERR_FORMAT},
        {"record count blank", [](Recording& r) { r.recordCount = "        "; }, EDF_ERR_FORMAT},
        {"record count two numbers", [](Recording& r) { r.recordCount = " 1 2"; }, EDF_ERR_FORMAT},
        {"duration blank", [](Recording& r) { r.duration = " "; }, EDF_ERR_FORMAT},
        {"digital minimum only a sign", [](Recording& r) { r.sigs[0].digMin = "  -"; }, EDF_ERR_FORMAT},
        {"negative duration", [](Recording& r) { r.duration = "-1"; }, EDF_ERR_FORMAT},
        {"duration with two dots", [](Recording& r) { r.duration = "1.0.0"; }, EDF_ERR_FORMAT},
        {"equal physical range", [](Recording& r) { r.sigs[0].physMax = r.sigs[0].physMin; }, EDF_ERR_FORMAT},
        {"digital minimum above maximum", [](Recording& r) { r.sigs[0].digMin = "10"; r.sigs[0].digMax = "5"; },
         EDF_ERR_FORMAT},
        {"EDF digital range beyond 16 bits", [](Recording& r) { r.sigs[0].digMax = "40000"; }, EDF_ERR_FORMAT},
        {"annotation signal digital range", [](Recording& r) { r.sigs[2].digMin = "-100"; }, EDF_ERR_FORMAT},
        {"annotation signal prefilter not printable", [](Recording& r) { r.sigs[2].prefilter = "HP\x01"; }, EDF_ERR_FORMAT},
        {"non-printable label", [](Recording& r) { r.sigs[0].label = "EEG\x01"; }, EDF_ERR_FORMAT},
        {"EDF+ without annotation signal", [](Recording& r) { r.sigs.pop_back(); }, EDF_ERR_FORMAT},
        {"EDF+ patient without sex", [](Recording& r) { r.patient = "X Q X X"; }, EDF_ERR_FORMAT},
        {"EDF+ recording start", [](Recording& r) { r.recording = "Start X X X X"; }, EDF_ERR_FORMAT},
        {"EDF+ recording two spaces", [](Recording& r) { r.recording = "Startdate X X  X X"; }, EDF_ERR_FORMAT},
        {"EDF+ recording date of another century",
         [](Recording& r) { r.recording = "Startdate 01-FEB-1903 X X X"; }, EDF_ERR_FORMAT},
        {"discontinuous", [](Recording& r) { r.reserved = "EDF+D"; }, EDF_ERR_DISCONTINUOUS},
    };
    for (const Case& c : cases) {
        Recording r = eegtest::plusRecording();
        c.change(r);
        QTemporaryDir dir;
        auto o = openBytes(dir, r.bytes());
        EXPECT_EQ(o->status, -1) << c.name;
        EXPECT_EQ(o->hdr->filetype, c.code) << c.name;
        EXPECT_EQ(o->hdr->handle, -1) << c.name;
        // A format fault is refused with the rule it breaks in words.
        if (c.code == EDF_ERR_FORMAT) {
            EXPECT_GT(std::strlen(o->hdr->format_rule), 20u) << c.name;
        }
    }
}

// The annotation signal's transducer, physical dimension and prefiltering mean nothing, and EDF+
// asks for blanks there; recorders that fill them in write files every other reader takes. They
// are read, each departure named; the same texts in an ordinary signal are no departure.
TEST(EdfFile, AnnotationSignalTextFieldsFilledInAreReadAndNamed)
{
    struct Case {
        const char* name;
        std::function<void(Recording&)> change;
        const char* departures;
    };
    const std::vector<Case> cases = {
        {"dimension", [](Recording& r) { r.sigs[2].dimension = "-"; },
         "signal 3 (\"EDF Annotations\"): its physical dimension reads \"-\" where EDF+ asks for blanks"},
        {"prefilter", [](Recording& r) { r.sigs[2].prefilter = "HP:0Hz LP:0Hz N:0Hz"; },
         "signal 3 (\"EDF Annotations\"): its prefiltering reads \"HP:0Hz LP:0Hz N:0Hz\" where EDF+ asks for blanks"},
        {"transducer", [](Recording& r) { r.sigs[2].transducer = "none"; },
         "signal 3 (\"EDF Annotations\"): its transducer type reads \"none\" where EDF+ asks for blanks"},
        {"ordinary signals", [](Recording& r) { r.sigs[0].prefilter = "HP:0.1Hz"; r.sigs[1].transducer = "AgAgCl"; }, ""},
    };
    for (const Case& c : cases) {
        Recording r = eegtest::plusRecording();
        c.change(r);
        QTemporaryDir dir;
        auto o = openBytes(dir, r.bytes());
        ASSERT_EQ(o->status, 0) << c.name << ": " << o->hdr->format_rule;
        EXPECT_STREQ(o->hdr->departures, c.departures) << c.name;
        EXPECT_EQ(o->hdr->annotations_in_file, 0) << c.name;
        EXPECT_EQ(o->hdr->edfsignals, 2) << c.name;
    }
}

TEST(EdfFile, RecordingStartDateMustMatchTheHeader)
{
    Recording r = eegtest::plusRecording();
    r.recording = "Startdate 01-FEB-2003 X X X";
    EXPECT_EQ(openCode(r), EDF_FILETYPE_EDFPLUS);
    r.recording = "Startdate 02-FEB-2003 X X X";
    EXPECT_EQ(openCode(r), EDF_ERR_FORMAT);
}

TEST(EdfFile, TwoDigitYearsTakeTheirCentury)
{
    for (auto [text, year] : std::vector<std::pair<std::string, int>>{{"84", 2084}, {"85", 1985}, {"00", 2000}, {"99", 1999}}) {
        Recording r = eegtest::plusRecording();
        r.startDate = "01.02." + text;
        QTemporaryDir dir;
        auto o = openBytes(dir, r.bytes());
        ASSERT_EQ(o->status, 0) << text;
        EXPECT_EQ(o->hdr->startdate_year, year) << text;
    }
}

TEST(EdfFile, AnnotationsAreReadWithOnsetDurationAndText)
{
    QTemporaryDir dir;
    Recording r = eegtest::plusRecording();
    const std::string longText(600, 'a');
    r.sigs[2] = Recording::annotations(400, [&](int rec) -> std::string {
        if (rec == 1)
            return std::string("+1.5\x15") + "0.25\x14" + "Eyes closed\x14" + "second text\x14" + std::string(1, '\0');
        if (rec == 2)
            return std::string("+2.75\x14") + longText + "\x14" + std::string(1, '\0');
        return std::string();
    });
    auto o = openBytes(dir, r.bytes());
    ASSERT_EQ(o->status, 0) << o->hdr->filetype;
    ASSERT_EQ(o->hdr->annotations_in_file, 3);
    edf_annotation_entry e;
    ASSERT_EQ(edf_get_annotations(o->hdr->handle, 0, &e), 0);
    EXPECT_EQ(e.onset, 15000000);
    EXPECT_EQ(e.duration, 2500000);
    EXPECT_STREQ(e.duration_text, "0.25");
    EXPECT_STREQ(e.annotation, "Eyes closed");
    ASSERT_EQ(edf_get_annotations(o->hdr->handle, 1, &e), 0);
    EXPECT_EQ(e.onset, 15000000);
    EXPECT_STREQ(e.annotation, "second text");
    ASSERT_EQ(edf_get_annotations(o->hdr->handle, 2, &e), 0);
    EXPECT_EQ(e.onset, 27500000);
    EXPECT_EQ(e.duration, -10000000);
    EXPECT_STREQ(e.duration_text, "");
    EXPECT_EQ(std::strlen(e.annotation), 512u);
    EXPECT_EQ(edf_get_annotations(o->hdr->handle, 3, &e), -1);
    EXPECT_EQ(edf_get_annotations(o->hdr->handle, -1, &e), -1);
}

TEST(EdfFile, SubsecondStartIsTakenFromTheFirstTimeKeepingOnset)
{
    QTemporaryDir dir;
    Recording r = eegtest::plusRecording();
    r.sigs[2].annotation = [](int rec) {
        std::string t = "+" + std::to_string(rec) + ".25\x14\x14";
        t.push_back('\0');
        if (rec == 0)
            t += std::string("+12.5\x14") + "mark\x14" + std::string(1, '\0');
        return t;
    };
    auto o = openBytes(dir, r.bytes());
    ASSERT_EQ(o->status, 0) << o->hdr->filetype;
    EXPECT_EQ(o->hdr->starttime_subsecond, 2500000);
    edf_annotation_entry e;
    ASSERT_EQ(edf_get_annotations(o->hdr->handle, 0, &e), 0);
    EXPECT_EQ(e.onset, 125000000 - 2500000);
}

TEST(EdfFile, AnnotationFaultsRefuseTheFile)
{
    struct Case {
        const char* name;
        std::function<std::string(int)> block;
    };
    auto tk = [](int rec) { std::string t = "+" + std::to_string(rec) + "\x14\x14"; t.push_back('\0'); return t; };
    const std::vector<Case> cases = {
        {"second onset off by the duration", [tk](int rec) { return rec == 1 ? std::string("+1.5\x14\x14") + '\0' : tk(rec); }},
        {"first onset a whole second", [tk](int rec) { return rec == 0 ? std::string("+1\x14\x14") + '\0' : tk(rec); }},
        {"onset without sign", [tk](int rec) { return rec == 0 ? std::string("0\x14\x14") + '\0' : tk(rec); }},
        {"dot after the sign", [tk](int rec) { return rec == 0 ? std::string("+.5\x14\x14") + '\0' : tk(rec); }},
        {"no time-keeping annotation", [](int) { return std::string("Hello"); }},
        {"control byte in a text", [tk](int rec) { return tk(rec) + "+0.5\x14" + "a\x01" + "b\x14" + std::string(1, '\0'); }},
        {"bytes after the padding", [tk](int rec) { return tk(rec) + std::string(1, '\0') + "x"; }},
        {"two durations", [tk](int rec) { return tk(rec) + "+0.5\x15" + "1\x15" + "2\x14x\x14" + std::string(1, '\0'); }},
        {"duration ending with a dot", [tk](int rec) { return tk(rec) + "+0.5\x15" + "1.\x14x\x14" + std::string(1, '\0'); }},
    };
    for (const Case& c : cases) {
        Recording r = eegtest::plusRecording();
        r.sigs[2].annotation = c.block;
        EXPECT_EQ(openCode(r), EDF_ERR_FORMAT) << c.name;
    }
    // The block's last byte must be NUL.
    Recording r = eegtest::plusRecording();
    r.sigs[2].samplesPerRecord = 3;
    r.sigs[2].annotation = [](int rec) { return "+" + std::to_string(rec) + "\x14\x14" + "ab"; };
    EXPECT_EQ(openCode(r), EDF_ERR_FORMAT);
}

// Past its first 512 bytes a text is not checked byte by byte (it is cut there), but the
// duration mark 0x15 belongs right after an onset only, so one deep inside a text still
// refuses the file.
TEST(EdfFile, DurationMarkDeepInsideALongTextRefusesTheFile)
{
    struct Case {
        char byte;
        int code;
    };
    const std::vector<Case> cases = {{'\x01', EDF_FILETYPE_EDFPLUS}, {'\x15', EDF_ERR_FORMAT}};
    for (const Case& c : cases) {
        Recording r = eegtest::plusRecording();
        r.sigs[2] = Recording::annotations(400, [&](int rec) -> std::string {
            if (rec != 1)
                return std::string();
            return std::string("+1.5\x14") + std::string(550, 'a') + c.byte + "b\x14" + std::string(1, '\0');
        });
        EXPECT_EQ(openCode(r), c.code) << int(c.byte);
    }
}

TEST(EdfFile, LabelEdfAnnotationsIsOrdinaryInPlainEdf)
{
    QTemporaryDir dir;
    Recording r = eegtest::plusRecording();
    r.reserved = "";
    r.sigs[2].annotation = nullptr;
    r.sigs[2].samplesPerRecord = 2;
    auto o = openBytes(dir, r.bytes());
    ASSERT_EQ(o->status, 0) << o->hdr->filetype;
    EXPECT_EQ(o->hdr->filetype, EDF_FILETYPE_EDF);
    EXPECT_EQ(o->hdr->edfsignals, 3);
    EXPECT_STREQ(o->hdr->signalparam[2].label, "EDF Annotations ");
    EXPECT_EQ(o->hdr->annotations_in_file, 0);
}

TEST(EdfFile, SamePathTwiceAndTooManyFiles)
{
    QTemporaryDir dir;
    const QByteArray bytes = eegtest::plusRecording().bytes();
    std::vector<std::unique_ptr<Opened>> open;
    for (int i = 0; i < EDF_MAXFILES; ++i) {
        open.push_back(openBytes(dir, bytes, QString("f%1.edf").arg(i)));
        ASSERT_EQ(open.back()->status, 0) << i;
    }
    EXPECT_EQ(open[5]->hdr->handle, 5);
    auto extra = openBytes(dir, bytes, "extra.edf");
    EXPECT_EQ(extra->status, -1);
    EXPECT_EQ(extra->hdr->filetype, EDF_ERR_TOO_MANY_FILES);
    // Closing one frees its slot for the next open, which takes the lowest empty slot.
    ASSERT_EQ(edf_close(open[5]->hdr->handle), 0);
    open[5]->status = -1;
    EXPECT_EQ(edf_close(5), -1);
    auto again = openBytes(dir, bytes, "extra2.edf");
    ASSERT_EQ(again->status, 0);
    EXPECT_EQ(again->hdr->handle, 5);
    open.clear();
    again.reset();

    auto first = openBytes(dir, bytes, "same.edf");
    ASSERT_EQ(first->status, 0);
    edf_hdr_struct second;
    const QString path = dir.filePath("same.edf");
    EXPECT_EQ(edf_open_read(path.toUtf8().constData(), &second), -1);
    EXPECT_EQ(second.filetype, EDF_ERR_ALREADY_OPEN);
    EXPECT_EQ(edf_open_read(dir.filePath("missing.edf").toUtf8().constData(), &second), -1);
    EXPECT_EQ(second.filetype, EDF_ERR_NO_SUCH_FILE);
    // A file shorter than the fixed header cannot be read whole.
    auto shortFile = openBytes(dir, QByteArray(100, ' '), "short.edf");
    EXPECT_EQ(shortFile->hdr->filetype, EDF_ERR_READ);
}

TEST(EdfFile, AnnotationOnlyFileWithZeroDurationOpens)
{
    QTemporaryDir dir;
    Recording r;
    r.duration = "0";
    r.records = 1;
    r.sigs = {Recording::annotations(40)};
    auto o = openBytes(dir, r.bytes());
    ASSERT_EQ(o->status, 0) << o->hdr->filetype;
    EXPECT_EQ(o->hdr->edfsignals, 0);
    // With an ordinary signal a zero duration is refused.
    Recording r2 = eegtest::plusRecording();
    r2.duration = "0";
    EXPECT_EQ(openCode(r2), EDF_ERR_FORMAT);
}

// ---- files written by other programs ------------------------------------------------------------

TEST(EdfFileSamples, OpenAsTheirKindsSay)
{
    struct Case {
        const char* file;
        int filetype;
        int sigs;
        int64_t records;
    };
    const std::vector<Case> cases = {
        {"edf/pyedflib_test_generator.edf", EDF_FILETYPE_EDFPLUS, 11, 600},
        {"edf/pyedflib_test_legacy.edf", EDF_FILETYPE_EDF, 12, 600},
        {"edf/mne-python_test_uneven_samp.edf", EDF_FILETYPE_EDF, 2, 11},
        {"edf/mne_SC4001EC-Hypnogram.edf", EDF_FILETYPE_EDFPLUS, 0, -1},
        {"edf/mne_chtypes_edf.edf", EDF_FILETYPE_EDFPLUS, 42, 5},
        {"edf/mne_subsecond_starttime.edf", EDF_FILETYPE_EDFPLUS, 3, -1},
        {"edf/pyedflib_test_utf8.edf", EDF_FILETYPE_EDFPLUS, 1, -1},
        {"bdf/mne_test_bdf_stim_channel.bdf", EDF_FILETYPE_BDF, 4, -1},
        {"bdf/pyedflib_test_generator.bdf", EDF_FILETYPE_BDFPLUS, 5, 30},
        {"bdf/pyedflib_test_generator_datarec_2.bdf", EDF_FILETYPE_BDFPLUS, 5, 15},
        // Refused: its reserved field reads "reserved"; and an EDF+D export.
        {"edf/mne-python_test_edf_stim_channel.edf", EDF_ERR_FORMAT, 0, -1},
        {"nihonkohden/MB0400FU.EDF", EDF_ERR_DISCONTINUOUS, 0, -1},
    };
    for (const Case& c : cases) {
        edf_hdr_struct h;
        const QString path = eegtest::samplesDir() + "/" + c.file;
        const int st = edf_open_read(path.toUtf8().constData(), &h);
        EXPECT_EQ(h.filetype, c.filetype) << c.file;
        if (st == 0) {
            EXPECT_EQ(h.edfsignals, c.sigs) << c.file;
            if (c.records >= 0) {
                EXPECT_EQ(h.datarecords_in_file, c.records) << c.file;
            }
            edf_close(h.handle);
        }
    }
}

TEST(EdfFileSamples, PyedflibGeneratorHeaderAndAnnotations)
{
    edf_hdr_struct h;
    const QString path = eegtest::samplesDir() + "/edf/pyedflib_test_generator.edf";
    ASSERT_EQ(edf_open_read(path.toUtf8().constData(), &h), 0);
    EXPECT_EQ(h.file_duration, 600LL * 10000000);
    EXPECT_EQ(std::string(h.signalparam[0].label), "squarewave      ");
    EXPECT_EQ(h.signalparam[0].smp_in_datarecord, 200);
    EXPECT_EQ(h.signalparam[0].smp_in_file, 120000);
    ASSERT_GE(h.annotations_in_file, 2);
    edf_annotation_entry e;
    ASSERT_EQ(edf_get_annotations(h.handle, 0, &e), 0);
    EXPECT_EQ(e.onset, 0);
    EXPECT_STREQ(e.annotation, "Recording starts");
    ASSERT_EQ(edf_get_annotations(h.handle, int(h.annotations_in_file) - 1, &e), 0);
    EXPECT_EQ(e.onset, 600LL * 10000000);
    EXPECT_STREQ(e.annotation, "Recording ends");
    edf_close(h.handle);
}

// The positional read gives what a seek and a stream read give, for every short run of a signal
// that fills a small share of each record (2 of 23 signals) and one that fills most of it, in
// EDF and BDF, across record boundaries and with samples clamped into the digital range; it
// leaves the stream read's position alone, and refuses runs outside the signal.
TEST(EdfFile, PositionalReadsEqualStreamReads)
{
    for (const bool bdf : {false, true}) {
        SCOPED_TRACE(bdf ? "bdf" : "edf");
        QTemporaryDir dir;
        std::vector<Signal> sigs(23, narrowSignal());
        sigs[0] = clampedWideSignal();
        const Recording r = plainRecording(bdf, sigs);
        auto o = openBytes(dir, r.bytes(), bdf ? "p.bdf" : "p.edf");
        ASSERT_EQ(o->status, 0) << o->hdr->filetype;
        const int h = o->hdr->handle;
        for (const int signal : {0, 1, 22}) {
            const int64_t total = o->hdr->signalparam[signal].smp_in_file;
            for (int64_t start = 0; start < total; start += 7) {
                for (const int n : {1, 2, 5, 41, 90}) {
                    if (start + n > total)
                        continue;
                    std::vector<int32_t> streamed(static_cast<size_t>(n), 0), positional(static_cast<size_t>(n), 12345);
                    ASSERT_EQ(edf_seek_sample(h, signal, start), start);
                    ASSERT_EQ(edf_read_digital(h, signal, n, streamed.data()), n);
                    ASSERT_EQ(edf_read_digital_at(h, signal, start, n, positional.data()), n);
                    ASSERT_EQ(positional, streamed) << signal << " " << start << " " << n;
                }
            }
        }
        int32_t lo = 0;
        ASSERT_EQ(edf_read_digital_at(h, 0, 0, 1, &lo), 1);
        EXPECT_EQ(lo, -3000);   // (0 * 37) % 7001 - 3500 clamped

        // A stream read carries on where it stood.
        std::vector<int32_t> a(4), b(4), c(1);
        ASSERT_EQ(edf_seek_sample(h, 1, 5), 5);
        ASSERT_EQ(edf_read_digital(h, 1, 2, a.data()), 2);
        ASSERT_EQ(edf_read_digital_at(h, 1, 20, 1, c.data()), 1);
        ASSERT_EQ(edf_read_digital(h, 1, 2, a.data() + 2), 2);
        EXPECT_EQ(a, (std::vector<int32_t>{-55, -66, -77, -88}));

        // Outside the signal, bad handles and counts.
        const int64_t total = o->hdr->signalparam[1].smp_in_file;
        EXPECT_EQ(edf_read_digital_at(h, 1, total - 1, 2, b.data()), -1);
        EXPECT_EQ(edf_read_digital_at(h, 1, -1, 1, b.data()), -1);
        EXPECT_EQ(edf_read_digital_at(h, 1, 0, -1, b.data()), -1);
        EXPECT_EQ(edf_read_digital_at(h, 1, 0, 0, b.data()), 0);
        EXPECT_EQ(edf_read_digital_at(h, 23, 0, 1, b.data()), -1);
        EXPECT_EQ(edf_read_digital_at(63, 0, 0, 1, b.data()), -1);
        EXPECT_EQ(edf_read_digital_at(-1, 0, 0, 1, b.data()), -1);
    }
}

// Runs of several signals read together give, run for run, what the positional read of each
// gives: signals of 40, 7 and 3 samples per record, runs inside one record, across records, of
// several signals at one moment and in any order, in EDF and BDF, with clamping. A run outside
// its signal or a bad signal refuses the whole call; a file cut short after opening fails it.
TEST(EdfFile, RunsOfSeveralSignalsReadTogetherEqualSingleReads)
{
    for (const bool bdf : {false, true}) {
        SCOPED_TRACE(bdf ? "bdf" : "edf");
        QTemporaryDir dir;
        const Signal wide = clampedWideSignal(), narrow = narrowSignal();
        Signal mid;
        mid.samplesPerRecord = 7;
        mid.value = [](int rec, int k) { return (rec * 7 + k) * 13 - 200; };
        const Recording r = plainRecording(bdf, {wide, mid, narrow, mid, wide});
        const QString name = bdf ? "runs.bdf" : "runs.edf";
        auto o = openBytes(dir, r.bytes(), name);
        ASSERT_EQ(o->status, 0) << o->hdr->filetype;
        const int h = o->hdr->handle;
        std::mt19937 rng(5);
        for (int round = 0; round < 200; ++round) {
            const int count = 1 + int(rng() % 9);
            std::vector<edf_digital_run> runs;
            std::vector<std::vector<int32_t>> got(static_cast<size_t>(count)), want(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) {
                const int signal = int(rng() % 5);
                const int64_t total = o->hdr->signalparam[signal].smp_in_file;
                const int n = int(rng() % std::min<int64_t>(total, 90));
                const int64_t start = int64_t(rng() % uint64_t(total - n + 1));
                got[size_t(i)].assign(size_t(n), 12345);
                want[size_t(i)].assign(size_t(n), 0);
                ASSERT_EQ(edf_read_digital_at(h, signal, start, n, want[size_t(i)].data()), n);
                runs.push_back({signal, start, n, got[size_t(i)].data()});
            }
            ASSERT_EQ(edf_read_digital_runs(h, runs.data(), count), count);
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(got[size_t(i)], want[size_t(i)]) << round << " run " << i;
        }
        int32_t a[4] = {}, b[4] = {};
        const int64_t total = o->hdr->signalparam[1].smp_in_file;
        EXPECT_EQ(edf_read_digital_runs(h, nullptr, 0), 0);
        EXPECT_EQ(edf_read_digital_runs(h, nullptr, 1), -1);
        const std::vector<std::vector<edf_digital_run>> refused = {
            {{0, 0, 2, a}, {1, total - 1, 2, b}},   // past the end
            {{0, 0, 2, a}, {1, -1, 1, b}},
            {{0, 0, 2, a}, {1, 0, -1, b}},
            {{0, 0, 2, a}, {5, 0, 1, b}},           // no such signal
            {{0, 0, 2, a}, {1, 0, 1, nullptr}},
        };
        for (const auto& runs : refused)
            EXPECT_EQ(edf_read_digital_runs(h, runs.data(), int(runs.size())), -1);
        EXPECT_EQ(edf_read_digital_runs(-1, refused[0].data(), 1), -1);
        // The file loses its last records after opening: reading them fails, the first still reads.
        {
            QFile f(dir.path() + "/" + name);
            ASSERT_TRUE(f.resize(f.size() - 3 * (40 + 7 + 3 + 7 + 40) * (bdf ? 3 : 2)));
        }
        const edf_digital_run early[] = {{0, 0, 4, a}, {4, 0, 4, b}};
        EXPECT_EQ(edf_read_digital_runs(h, early, 2), 2);
        const edf_digital_run late[] = {{0, 0, 4, a}, {2, 3 * 8, 2, b}};
        EXPECT_EQ(edf_read_digital_runs(h, late, 2), -1);
    }
}
