// Writing EEG recordings as EDF: the written file read back by MNE gives the source's physical
// values (exactly for 16-bit sources, within one 16-bit step for BDF's 24-bit samples), channel
// names, rates and length; sources the format cannot hold are refused with a message.
#include "ephys/formats/EDFReader.h"
#include "ephys/formats/edfExport.h"
#include "tests/ephys/formats/eegTestFiles.h"
#include "core/openSources.h"
#include "core/qvStatus.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using eegtest::Recording;

namespace {

struct ExportCase {
  const char* name;
  bool bdf;
  int fastRate;  // samples per one-second record of the first channel; the second has half
};

// MNE reads the source and the export; per channel: name, rate, sample count, and the largest
// difference of their values relative to the channel's physical span.
QString mneCompare(const QString& source, const QString& exported) {
  return eegtest::runMne(QStringLiteral(
                             "a = mne.io.read_raw_edf('%1', preload=True) if '%1'.endswith('.edf') else "
                             "mne.io.read_raw_bdf('%1', preload=True)\n"
                             "b = mne.io.read_raw_edf('%2', preload=True)\n"
                             "import numpy as np\n"
                             "print(len(b.ch_names), b.info['sfreq'], b.n_times, a.n_times)\n"
                             "for n in a.ch_names:\n"
                             "    x = a.get_data(picks=[n])[0]; y = b.get_data(picks=[n])[0][:len(x)]\n"
                             "    print(n, repr(float(np.max(np.abs(x - y)) / 2000e-6)))\n")
                             .arg(source, exported));
}

class EdfExportPeer : public ::testing::TestWithParam<ExportCase> {};

TEST_P(EdfExportPeer, MneReadsTheSourcesValuesBack) {
  const ExportCase c = GetParam();
  QTemporaryDir dir;
  Recording r;
  r.bdf = c.bdf;
  r.reserved = "";
  r.records = 3;
  for (int i = 0; i < 2; ++i) {
    eegtest::Signal s;
    s.label = i == 0 ? "Fp1" : "Fp2";
    s.physMin = "-1000";
    s.physMax = "1000";
    s.digMin = c.bdf ? "-8388608" : "-32768";
    s.digMax = c.bdf ? "8388607" : "32767";
    s.samplesPerRecord = i == 0 ? c.fastRate : c.fastRate / 2;
    const int32_t top = c.bdf ? 8388607 : 32767;
    // Full-scale steps and odd values, so that scaling and byte order both show.
    s.value = [top, i](int rec, int k) {
      const int32_t v = int32_t((int64_t(rec * 7919 + k * 104729 + i * 31) * 2654435761u) % (2 * int64_t(top) + 1)) - top;
      return k == 0 ? top : k == 1 ? -top - 1 : v;
    };
    r.sigs.push_back(s);
  }
  const QString source = eegtest::writeFile(dir, c.bdf ? "in.bdf" : "in.edf", r.bytes());
  EDFReader reader;
  ASSERT_EQ(reader.openFile(QUrl::fromLocalFile(source)), 0);
  const QString out = dir.filePath("out.edf");
  ASSERT_EQ(exportEEGToEDF(reader, out), 0) << errorMessageStore().toStdString();

  const QStringList lines = mneCompare(source, out).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3) << lines.join("\n").toStdString();
  const QStringList head = lines[0].split(' ');
  EXPECT_EQ(head[0], QStringLiteral("2"));
  EXPECT_DOUBLE_EQ(head[1].toDouble(), double(c.fastRate));
  EXPECT_EQ(head[2], head[3]);
  // One 16-bit step of the 2000 uV span for 24-bit sources; exact (float rounding) for 16-bit.
  const double tolerance = c.bdf ? 1.0 / 65535 : 1e-9;
  for (int i = 1; i <= 2; ++i) {
    const QStringList f = lines[i].split(' ');
    EXPECT_EQ(f[0], i == 1 ? QStringLiteral("Fp1") : QStringLiteral("Fp2"));
    EXPECT_LE(f[1].toDouble(), tolerance) << lines[i].toStdString();
  }

  // Our reader takes the labels, unit and the 16-bit range back.
  EDFReader back;
  ASSERT_EQ(back.openFile(QUrl::fromLocalFile(out)), 0);
  ASSERT_EQ(back.channelCount(), 2);
  EXPECT_EQ(back.channelAt(1)->label().trimmed(), QStringLiteral("Fp2"));
  EXPECT_EQ(back.channelAt(0)->unit().trimmed(), QStringLiteral("uV"));
  EXPECT_EQ(back.channelAt(0)->digRange().x, -32768);
  EXPECT_EQ(back.channelAt(0)->digRange().y, 32767);
}

INSTANTIATE_TEST_SUITE_P(Sources, EdfExportPeer,
                         ::testing::Values(ExportCase{"edf_two_rates", false, 20}, ExportCase{"bdf_two_rates", true, 20},
                                           ExportCase{"edf_one_rate", false, 2}),
                         [](const ::testing::TestParamInfo<ExportCase>& i) { return std::string(i.param.name); });

// A channel of given rate, length, ranges and values.
class FakeEegChannel : public EEGChannelProtocol {
 public:
  double sec = 0.01;
  int64_t n = 10;
  vec2<int32_t> dig{-32768, 32767};
  vec2<double> phys{-100, 100};
  int64_t sampleN() const override { return n; }
  double sampleSec() const override { return sec; }
  int64_t sec2idx(double s) const override { return int64_t(s / sec); }
  QString label() const override { return QStringLiteral("C"); }
  QString unit() const override { return QStringLiteral("uV"); }
  vec2<int32_t> digRange() const override { return dig; }
  vec2<double> physRange() const override { return phys; }
  void readDataAt(int64_t start, int64_t count, heapT<double>& buf) const override {
    buf.resize(count, false);
    for (int64_t k = 0; k < count; ++k) buf.data()[k] = double(start + k);
  }
};

class FakeEegSource : public EEGReaderSource {
 public:
  statusT openFile(const QUrl&) override { return 0; }
  bool ready() const override { return true; }
  double totalDurationSec() const override { return 1; }
  FakeEegChannel& add() {
    channels.push_back(std::make_unique<FakeEegChannel>());
    return static_cast<FakeEegChannel&>(*channels.back());
  }
};

}  // namespace

TEST(EdfExport, SourcesTheFormatCannotHoldAreRefusedAndNothingIsLeft) {
  struct Refusal {
    const char* what;
    std::function<void(FakeEegSource&)> make;
    const char* message;
  };
  const std::vector<Refusal> cases = {
      {"no channels", [](FakeEegSource&) {}, "The recording has no channels to write."},
      {"a rate no record holds", [](FakeEegSource& s) { s.add().sec = 1.0 / 333.33; },
       "The sampling rates of the channels fit no EDF data record."},
      {"no interval", [](FakeEegSource& s) { s.add().sec = 0; },
       "Channel 1 has no sampling interval and cannot be written as EDF."},
      {"a range beyond 8 characters", [](FakeEegSource& s) { s.add().phys = {-1e12, 1e12}; },
       "The physical range of channel \"C\" does not fit an EDF header."},
  };
  for (const Refusal& c : cases) {
    QTemporaryDir dir;
    FakeEegSource source;
    c.make(source);
    const QString out = dir.filePath("out.edf");
    EXPECT_EQ(exportEEGToEDF(source, out), kErrMessage) << c.what;
    EXPECT_EQ(errorMessageStore(), QString::fromLatin1(c.message)) << c.what;
    EXPECT_FALSE(QFile::exists(out)) << c.what;
  }
}

TEST(EdfExport, AFolderThatDoesNotExistIsAFailureWithItsMessage) {
  FakeEegSource source;
  source.add();
  EXPECT_EQ(exportEEGToEDF(source, QStringLiteral("/nonexistent-folder-qv/out.edf")), kErrMessage);
  EXPECT_TRUE(errorMessageStore().startsWith("The file \"/nonexistent-folder-qv/out.edf\" cannot be written"));
}

TEST(EdfExport, HeaderNumbersAndPaddingOfAShortChannel) {
  // 100 Hz and 10 Hz channels, the slow one ending early: two records, its tail the value of 0
  // counts; a degenerate range is written as counts.
  QTemporaryDir dir;
  FakeEegSource source;
  FakeEegChannel& fast = source.add();
  fast.n = 150;
  fast.phys = {-0.5, 0.25};
  FakeEegChannel& slow = source.add();
  slow.sec = 0.1;
  slow.n = 12;
  slow.dig = {0, 0};
  const QString out = dir.filePath("out.edf");
  ASSERT_EQ(exportEEGToEDF(source, out), 0);
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray b = f.readAll();
  ASSERT_EQ(b.size(), 768 + 2 * (2 * 100 + 2 * 10));
  EXPECT_EQ(b.mid(184, 8), QByteArray("768     "));
  EXPECT_EQ(b.mid(236, 8), QByteArray("2       "));
  EXPECT_EQ(b.mid(244, 8), QByteArray("1       "));
  const int sig = 256;
  EXPECT_EQ(b.mid(sig + 2 * 104, 8), QByteArray("-0.5    "));     // physical minimum, fast
  EXPECT_EQ(b.mid(sig + 2 * 104 + 8, 8), QByteArray("-32768  "));  // of the slow channel, as counts
  EXPECT_EQ(b.mid(sig + 2 * 112, 8), QByteArray("0.25    "));
  EXPECT_EQ(b.mid(sig + 2 * 216 + 8, 8), QByteArray("10      "));  // samples per record, slow
  auto sample = [&b](int record, int offset) {
    const int at = 768 + record * 220 + 2 * offset;
    return int16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
  };
  EXPECT_EQ(sample(1, 49), 149);       // the fast channel's last sample
  EXPECT_EQ(sample(1, 50), 0);         // and its padding
  EXPECT_EQ(sample(1, 100 + 1), 11);   // the slow channel's last sample
  EXPECT_EQ(sample(1, 100 + 2), 0);
}

// Annotations were dropped by the export: they now travel in an EDF+ annotation signal, and MNE
// reads the same onsets, durations and texts from the export as from the source.
TEST(EdfExport, AnnotationsReachMneAsInTheSource) {
  QTemporaryDir dir;
  Recording r;
  r.records = 3;
  eegtest::Signal s;
  s.label = "Cz";
  s.samplesPerRecord = 8;
  r.sigs.push_back(s);
  r.sigs.push_back(Recording::annotations(40, [](int rec) -> std::string {
    if (rec == 0) return std::string("+0.25\x15" "1.5\x14" "eyes closed\x14") + '\0';
    if (rec == 2) return std::string("+2.75\x14" "spike\x14") + '\0';
    return {};
  }));
  const QString source = eegtest::writeFile(dir, "in.edf", r.bytes());
  EDFReader reader;
  ASSERT_EQ(reader.openFile(QUrl::fromLocalFile(source)), 0);
  ASSERT_EQ(reader.annotations.size(), 2u);
  const QString out = dir.filePath("out.edf");
  ASSERT_EQ(exportEEGToEDF(reader, out), 0) << errorMessageStore().toStdString();
  const QString script = QStringLiteral(
      "for f in ('%1', '%2'):\n"
      "    a = mne.io.read_raw_edf(f).annotations\n"
      "    print(len(mne.io.read_raw_edf(f).ch_names), [(float(o), float(d), t) for o, d, t in "
      "zip(a.onset, a.duration, a.description)])\n");
  const QStringList lines = eegtest::runMne(script.arg(source, out)).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[1], lines[0]);
  EXPECT_EQ(lines[1], QStringLiteral("1 [(0.25, 1.5, 'eyes closed'), (2.75, 0.0, 'spike')]"));
  // Our reader takes them back too.
  EDFReader back;
  ASSERT_EQ(back.openFile(QUrl::fromLocalFile(out)), 0);
  ASSERT_EQ(back.annotations.size(), 2u);
  EXPECT_DOUBLE_EQ(back.annotations[0].durationSec, 1.5);
  EXPECT_EQ(back.annotations[1].text, QStringLiteral("spike"));
}

// The export used to write 01.01.85 00.00.00 and anonymous fields whatever the source said. Each
// source's start and identification now reach the written header; MNE reads the start back.
TEST(EdfExport, TheSourcesStartDateAndIdentificationAreCarriedOver) {
  struct Case {
    const char* name;
    const char* reserved;  // "" plain EDF, "EDF+C" EDF+
    const char* patient;
    const char* recording;
    bool annotated;  // an EDF+ export
    const char* wantPatient;
    const char* wantRecording;
  };
  const Case cases[] = {
      {"plain into plain", "", "Jane Roe 1970", "Lab 3 session 2", false, "Jane Roe 1970", "Lab 3 session 2"},
      {"EDF+ into EDF+", "EDF+C", "MCH-0234567 F 02-MAY-1951 Haagse_Harry",
       "Startdate 14-MAR-2021 PSG-1234 NN Telemetry03", true, "MCH-0234567 F 02-MAY-1951 Haagse_Harry",
       "Startdate 14-MAR-2021 PSG-1234 NN Telemetry03"},
      {"EDF+ into plain", "EDF+C", "MCH-0234567 F X Haagse_Harry", "Startdate 14-MAR-2021 PSG-1234 NN Tel", false,
       "MCH-0234567 F X Haagse_Harry", "Startdate 14-MAR-2021 PSG-1234 NN Tel"},
      {"anonymous plain", "", "", "", false, "X X X X", "Startdate X X X X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    Recording r;
    r.reserved = c.reserved;
    r.patient = c.patient;
    r.recording = c.recording;
    r.startDate = "14.03.21";
    r.startTime = "09.08.07";
    r.records = 2;
    eegtest::Signal s;
    s.label = "Cz";
    r.sigs.push_back(s);
    if (c.annotated || *c.reserved)
      r.sigs.push_back(Recording::annotations(40, [&c](int rec) -> std::string {
        if (rec == 0 && c.annotated) return std::string("+0.5\x14" "mark\x14") + '\0';
        return {};
      }));
    const QString source = eegtest::writeFile(dir, "in.edf", r.bytes());
    EDFReader reader;
    ASSERT_EQ(reader.openFile(QUrl::fromLocalFile(source)), 0) << errorMessageStore().toStdString();
    ASSERT_EQ(!reader.annotations.empty(), c.annotated);
    const QString out = dir.filePath("out.edf");
    ASSERT_EQ(exportEEGToEDF(reader, out), 0) << errorMessageStore().toStdString();
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.read(184);
    EXPECT_EQ(head.mid(8, 80).trimmed(), QByteArray(c.wantPatient));
    EXPECT_EQ(head.mid(88, 80).trimmed(), QByteArray(c.wantRecording));
    EXPECT_EQ(head.mid(168, 16), QByteArray("14.03.2109.08.07"));
    // Our reader takes the export back (EDF+ fields included), and so does MNE, with the start.
    EDFReader back;
    ASSERT_EQ(back.openFile(QUrl::fromLocalFile(out)), 0) << errorMessageStore().toStdString();
    EXPECT_EQ(back.identity.year, 2021);
    EXPECT_EQ(back.identity.second, 7);
    const QString date = eegtest::runMne(
        QStringLiteral("print(mne.io.read_raw_edf('%1').info['meas_date'].strftime('%Y-%m-%d %H:%M:%S'))").arg(out));
    EXPECT_EQ(date.trimmed(), QStringLiteral("2021-03-14 09:08:07"));
  }
}

// A source with annotations but free-text identification (as other EEG formats give) makes an
// EDF+ file: the text goes into the additional subfields, the start into the recording field.
TEST(EdfExport, FreeTextIdentificationBecomesEdfPlusSubfields) {
  QTemporaryDir dir;
  FakeEegSource source;
  source.add();
  source.annotations.push_back(EEGAnnotation{0.02, 0, QStringLiteral("mark")});
  source.identity.year = 2021;
  source.identity.month = 3;
  source.identity.day = 14;
  source.identity.hour = 9;
  source.identity.minute = 8;
  source.identity.second = 7;
  source.identity.patient = "Jane  Roe";
  source.identity.recording = "Lab 3";
  const QString out = dir.filePath("out.edf");
  ASSERT_EQ(exportEEGToEDF(source, out), 0) << errorMessageStore().toStdString();
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray head = f.read(184);
  EXPECT_EQ(head.mid(8, 80).trimmed(), QByteArray("X X X X Jane Roe"));
  EXPECT_EQ(head.mid(88, 80).trimmed(), QByteArray("Startdate 14-MAR-2021 X X X Lab 3"));
  EXPECT_EQ(head.mid(168, 16), QByteArray("14.03.2109.08.07"));
  EDFReader back;
  ASSERT_EQ(back.openFile(QUrl::fromLocalFile(out)), 0) << errorMessageStore().toStdString();
  // The module keeps the additional subfields with their trailing blanks.
  EXPECT_EQ(QByteArray(back.hdr()->patient_additional).trimmed(), QByteArray("Jane Roe"));
  EXPECT_EQ(QByteArray(back.hdr()->recording_additional).trimmed(), QByteArray("Lab 3"));
}

// Export as EDF once replaced the BioSemi original it was read from with its 16-bit copy under
// the ".bdf" name: the original's bytes stay, and the EDF beside it is written.
TEST(EdfExport, ExportOverTheRecordingTheWindowWasReadFromIsRefused) {
  QTemporaryDir dir;
  const QString original = dir.filePath("rec.bdf");
  const QByteArray bytes("0       BIOSEMI 24-bit samples");
  {
    QFile f(original);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  FakeEegSource source;
  source.add();
  OpenSourceT window([original] { return QStringList{original}; });
  EXPECT_EQ(exportEEGToEDF(source, original), kErrMessage);
  EXPECT_TRUE(errorMessageStore().contains("\"rec.bdf\"")) << errorMessageStore().toStdString();
  QFile f(original);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), bytes);
  const QString beside = exportNameBeside(original, QStringLiteral("edf"));
  EXPECT_EQ(QFileInfo(beside).fileName(), QStringLiteral("rec.edf"));
  EXPECT_EQ(exportEEGToEDF(source, beside), 0);
  EXPECT_GT(QFileInfo(beside).size(), 256);
}
