// Exports of several A/D records: text files read back by numpy, Igor waves and packed
// experiments read by python-igor, ABF files read by Stimfit's stfio and neo.
#include "ephys/data/AdConv.h"
#include "ephys/formats/adRecordsExport.h"
#include "core/pref.h"
#include "tests/ephys/formats/abfPeerValues.h"
#include "tests/support/pythonPeer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>

#include <gtest/gtest.h>

namespace {

fileT fileAt(const QString& path) { return fileT(QUrl::fromLocalFile(path)); }

short sampleValue(int record, int channel, int64_t i) {
  return short((record + 1) * 1000 + channel * 100 + int(i % 37) * (channel % 2 ? -3 : 5));
}

// A packet file of A/D records (board 7, 0.1 ms interval) and one record object per packet,
// positioned on its packet but not loaded, as the record browser hands them over.
struct Records {
  QTemporaryDir dir;
  QString path;
  std::vector<std::unique_ptr<AdConv>> owned;
  std::vector<AdConv*> list;

  // Channel 0 of a record made to another scale, zero level and samples than add's.
  struct Channel0 {
    double scale;
    int16_t zero;
    short (*sample)(int64_t i);
  };

  Records() { path = dir.filePath("day.dta"); std::ofstream(path.toStdString()); }
  void add(const char* id, int channels, int64_t samples, const Channel0* own = nullptr) {
    const int r = int(owned.size());
    AdConv rec;
    rec.board = 7;
    rec.channel_num = channels;
    rec.interval_unit = 100;
    EXPECT_EQ(rec.setSampleCount(samples), 0);
    rec.exp_time = 1000 + r;
    rec.setDataID(id, false);
    rec.setFile(fileAt(path));
    for (int c = 0; c < channels; ++c) {
      rec.channels[c].scale = 0.25 * (c + 1);
      rec.channels[c].scale0 = int16_t(10 * c);
      rec.channels[c].setUnit(c % 2 ? "pA" : "mV");
      rec.channels[c].scaleMode = 0;
      rec.channels[c].dispmin = -2000;
      rec.channels[c].dispmax = 6000;
    }
    if (own) {
      rec.channels[0].scale = own->scale;
      rec.channels[0].scale0 = own->zero;
    }
    EXPECT_EQ(rec.clearData(), 0);
    for (int c = 0; c < channels; ++c)
      for (int64_t i = 0; i < samples; ++i)
        rec.samples.at(0, c)[i] = own && c == 0 ? own->sample(i) : sampleValue(r, c, i);
    rec.setDataLoaded(true);
    EXPECT_EQ(rec.saveToFile(2), 0);
    auto browsed = std::make_unique<AdConv>();
    browsed->setFile(fileAt(path));
    browsed->fpos = rec.fpos;
    list.push_back(browsed.get());
    owned.push_back(std::move(browsed));
  }
  // Physical value of sample i of channel c of record r, as written.
  static double value(int r, int c, int64_t i) { return (double(sampleValue(r, c, i)) - 10 * c) * 0.25 * (c + 1); }
};

QStringList filesIn(const QString& folder) {
  QStringList l = QDir(folder).entryList(QDir::Files);
  l.sort();
  return l;
}

std::string readExportText(const QString& path) {
  std::ifstream in(path.toStdString());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---- text ----

TEST(AdRecordsText, OneFilePerChannelReadsBackThroughNumpy) {
  QV_REQUIRE_PYTHON_MODULES("numpy");
  Records recs;
  recs.add("R12", 2, 50);
  recs.add("R13", 1, 40);
  const QString out = recs.dir.filePath("export");
  ASSERT_EQ(exportAdRecordsAsText(recs.list, fileAt(out), AdTextRecordsOptions()), 0);
  EXPECT_EQ(filesIn(out), QStringList({"R12_1.txt", "R12_2.txt", "R13.txt"}));
  const QString r = pypeer::run("import sys, numpy as np\n"
                                "for p in sys.argv[1:]:\n"
                                "  a = np.loadtxt(p)\n"
                                "  print(a.shape[0], repr(float(a[0])), repr(float(a[-1])), repr(float(a.sum())))\n",
                                {out + "/R12_1.txt", out + "/R12_2.txt", out + "/R13.txt"});
  const QStringList lines = r.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 3) << r.toStdString();
  struct Want {
    int record, channel, n;
  } want[] = {{0, 0, 50}, {0, 1, 50}, {1, 0, 40}};
  for (int k = 0; k < 3; ++k) {
    const QStringList f = lines[k].split(' ');
    ASSERT_EQ(f.size(), 4);
    const Want& w = want[k];
    double sum = 0;
    for (int64_t i = 0; i < w.n; ++i) sum += Records::value(w.record, w.channel, i);
    EXPECT_EQ(f[0].toInt(), w.n) << k;
    EXPECT_NEAR(f[1].toDouble(), Records::value(w.record, w.channel, 0), 1e-6) << k;
    EXPECT_NEAR(f[2].toDouble(), Records::value(w.record, w.channel, w.n - 1), 1e-6) << k;
    EXPECT_NEAR(f[3].toDouble(), sum, 1e-4) << k;
  }
  // The records' data is released after the export.
  EXPECT_FALSE(recs.list[0]->databuf_valid);
}

TEST(AdRecordsText, ASecondRunNeverReplacesEarlierFiles) {
  Records recs;
  recs.add("R12", 2, 20);
  const QString out = recs.dir.filePath("twice");
  ASSERT_EQ(exportAdRecordsAsText(recs.list, fileAt(out), AdTextRecordsOptions()), 0);
  ASSERT_EQ(exportAdRecordsAsText(recs.list, fileAt(out), AdTextRecordsOptions()), 0);
  EXPECT_EQ(filesIn(out), QStringList({"R12_1.txt", "R12_1_2.txt", "R12_2.txt", "R12_2_2.txt"}));
  EXPECT_EQ(readExportText(out + "/R12_1.txt"), readExportText(out + "/R12_1_2.txt"));
}

TEST(AdRecordsText, TitlesAndSeparators) {
  Records recs;
  recs.add("R12", 2, 3);
  AdTextRecordsOptions single;
  single.singleFile = true;
  single.title = true;
  const QString a = recs.dir.filePath("single");
  ASSERT_EQ(exportAdRecordsAsText(recs.list, fileAt(a), single), 0);
  auto fmt = [](double v) { return QString::number(v, 'f', 6).toStdString(); };
  std::string want = "R12_1,R12_2\n";
  for (int i = 0; i < 3; ++i) want += fmt(Records::value(0, 0, i)) + "," + fmt(Records::value(0, 1, i)) + "\n";
  EXPECT_EQ(readExportText(a + "/R12.txt"), want);

  AdTextRecordsOptions perChannel;
  perChannel.title = true;
  perChannel.tab = true;
  const QString b = recs.dir.filePath("per");
  ASSERT_EQ(exportAdRecordsAsText(recs.list, fileAt(b), perChannel), 0);
  const std::string second = readExportText(b + "/R12_2.txt");
  EXPECT_EQ(second.substr(0, second.find('\n')), "R12_2_2");
  single.tab = true;
  single.title = false;
  const QString c = recs.dir.filePath("tabs");
  ASSERT_EQ(exportAdRecordsAsText(recs.list, fileAt(c), single), 0);
  const std::string tabs = readExportText(c + "/R12.txt");
  EXPECT_EQ(tabs.substr(0, tabs.find('\n')), fmt(Records::value(0, 0, 0)) + "\t" + fmt(Records::value(0, 1, 0)));
}

TEST(AdRecordsText, DataIdsCannotNameFilesOutsideTheFolder) {
  Records recs;
  recs.add("../up", 1, 5);
  recs.add("a/b", 1, 5);
  const QString out = recs.dir.filePath("inside");
  ASSERT_EQ(exportAdRecordsAsText(recs.list, fileAt(out), AdTextRecordsOptions()), 0);
  EXPECT_EQ(filesIn(out), QStringList({"_._up.txt", "a_b.txt"}));
  EXPECT_FALSE(QFile::exists(recs.dir.filePath("up.txt")));
}

TEST(AdRecordsText, PercentSignsInDataIdsAreTakenAsText) {
  Records recs;
  recs.add("R%2%1", 2, 4);
  const QString out = recs.dir.filePath("percent");
  ASSERT_EQ(exportAdRecordsAsText(recs.list, fileAt(out), AdTextRecordsOptions()), 0);
  ASSERT_EQ(exportAdRecordsAsText(recs.list, fileAt(out), AdTextRecordsOptions()), 0);
  EXPECT_EQ(filesIn(out), QStringList({"R%2%1_1.txt", "R%2%1_1_2.txt", "R%2%1_2.txt", "R%2%1_2_2.txt"}));
}

TEST(AdRecordsText, AnUnreadableRecordEndsTheExportWithItsStatus) {
  Records recs;
  recs.add("R1", 1, 5);
  recs.add("R2", 1, 5);
  recs.list[1]->fpos = 3;  // not a packet start
  const QString out = recs.dir.filePath("broken");
  EXPECT_NE(exportAdRecordsAsText(recs.list, fileAt(out), AdTextRecordsOptions()), 0);
  EXPECT_EQ(filesIn(out), QStringList({"R1.txt"}));
}

// ---- Igor ----

// Name, point count, x step, units (the extended ones where the wave has them), full scale and
// the first and last values of every wave of the files, as python-igor reads them.
QJsonArray igorWaves(const QStringList& files) {
  const QString r = pypeer::run(
      "import sys, json, igor.binarywave as bw, igor.packed as pk\n"
      "out = []\n"
      "def txt(x):\n"
      "  x = x.tobytes() if hasattr(x, 'tobytes') else bytes(x)\n"
      "  return x.split(b'\\0')[0].decode()\n"
      "def one(w, f):\n"
      "  h = w['wave_header']; d = w['wData']\n"
      "  xe = bytes(w['dimension_units'])[:int(w['bin_header']['dimEUnitsSize'][0])].decode()\n"
      "  out.append({'file': f, 'name': txt(h['bname']), 'n': int(h['npnts']), 'dx': float(h['sfA'][0]),\n"
      "              'units': w['data_units'].decode() or txt(h['dataUnits']), 'x': xe or txt(h['dimUnits'][0]),\n"
      "              'bot': float(h['botFullScale']), 'top': float(h['topFullScale']),\n"
      "              'first': float(d[0]), 'last': float(d[-1]), 'type': str(d.dtype)})\n"
      "for f in sys.argv[1:]:\n"
      "  if f.endswith('.ibw'):\n"
      "    one(bw.load(f)['wave'], f.split('/')[-1])\n"
      "  else:\n"
      "    recs, _ = pk.load(f)\n"
      "    for r in recs:\n"
      "      if type(r).__name__ == 'WaveRecord': one(r.wave['wave'], f.split('/')[-1])\n"
      "print(json.dumps(out))\n",
      files);
  EXPECT_FALSE(r.startsWith("ERROR")) << r.toStdString();
  return QJsonDocument::fromJson(r.toUtf8()).array();
}

TEST(AdRecordsIgor, BinaryWavesOnePerChannelReadByPythonIgor) {
  QV_REQUIRE_PYTHON_MODULES("igor.binarywave, igor.packed, numpy");
  Records recs;
  recs.add("R1", 2, 30);
  recs.add("R2", 1, 20);
  recs.owned[1]->channels[0].scaleMode = 1;  // shown by gain and offset, as the record browser holds it
  const QString out = recs.dir.filePath("waves");
  ASSERT_EQ(exportAdRecordsToIgor(recs.list, fileAt(out), 0), 0);
  const QStringList files = filesIn(out);
  ASSERT_EQ(files, QStringList({"R1_1.ibw", "R1_2.ibw", "R2.ibw"}));
  const QJsonArray w = igorWaves({out + "/R1_2.ibw", out + "/R1_1.ibw", out + "/R2.ibw"});
  ASSERT_EQ(w.size(), 3);
  struct Want {
    const char* name;
    int record, channel, n;
    const char* units;
  } want[] = {{"R1_2", 0, 1, 30, "pA"}, {"R1_1", 0, 0, 30, "mV"}, {"R2", 1, 0, 20, "mV"}};
  for (int k = 0; k < 3; ++k) {
    const QJsonObject o = w[k].toObject();
    const Want& x = want[k];
    EXPECT_EQ(o["name"].toString(), x.name);
    EXPECT_EQ(o["n"].toInt(), x.n);
    EXPECT_EQ(o["type"].toString(), "float32");
    EXPECT_NEAR(o["dx"].toDouble(), 0.1, 1e-12);
    EXPECT_EQ(o["units"].toString(), x.units);
    EXPECT_EQ(o["x"].toString(), "msec");  // whole, in the wave's extended units
    EXPECT_NEAR(o["first"].toDouble(), Records::value(x.record, x.channel, 0), 1e-3);
    EXPECT_NEAR(o["last"].toDouble(), Records::value(x.record, x.channel, x.n - 1), 1e-3);
  }
  // Display range in units: dispmin .. dispmax, or offset .. offset + gain - 1 by gain and offset
  // (the stored record is read back with its own display settings).
  const QJsonObject r1 = w[1].toObject();
  EXPECT_DOUBLE_EQ(r1["bot"].toDouble(), -2000 * 0.25);
  EXPECT_DOUBLE_EQ(r1["top"].toDouble(), 6000 * 0.25);
}

// A channel shown by offset and span whose upper end, offset + span - 1, passes the 16-bit range
// of a count: its wave's full scale came out wrapped (0 .. -3 counts for offset 0 and the full
// span), below its lower end.
TEST(AdRecordsIgor, RegressionTheFullScaleOfAWideDisplaySpanWrapped) {
  QV_REQUIRE_PYTHON_MODULES("igor.binarywave, igor.packed, numpy");
  struct Case {
    int16_t offset;
    uint16_t gain;
  } cases[] = {{-32767, 65534}, {0, 65534}, {1000, 40000}, {32767, 1}};
  QTemporaryDir dir;
  const QString path = dir.filePath("span.dta");
  std::ofstream(path.toStdString());
  std::vector<std::unique_ptr<AdConv>> browsed;
  std::vector<AdConv*> list;
  for (const Case& c : cases) {
    AdConv rec;
    rec.board = 7;
    rec.channel_num = 1;
    rec.interval_unit = 100;
    ASSERT_EQ(rec.setSampleCount(10), 0);
    rec.setDataID(QString("S%1").arg(list.size()).toLatin1().constData(), false);
    rec.setFile(fileAt(path));
    rec.channels[0].scale = 0.25;
    rec.channels[0].scale0 = 10;
    rec.channels[0].setUnit("mV");
    rec.channels[0].scaleMode = 1;
    rec.channels[0].offset = c.offset;
    rec.channels[0].gain = c.gain;
    ASSERT_EQ(rec.clearData(), 0);
    for (int64_t i = 0; i < 10; ++i) rec.samples.at(0, 0)[i] = short(i);
    rec.setDataLoaded(true);
    ASSERT_EQ(rec.saveToFile(2), 0);
    auto b = std::make_unique<AdConv>();
    b->setFile(fileAt(path));
    b->fpos = rec.fpos;
    list.push_back(b.get());
    browsed.push_back(std::move(b));
  }
  const QString out = dir.filePath("waves");
  ASSERT_EQ(exportAdRecordsToIgor(list, fileAt(out), 0), 0);
  QStringList files;
  for (size_t k = 0; k < list.size(); ++k) files << out + QString("/S%1.ibw").arg(k);
  const QJsonArray w = igorWaves(files);
  ASSERT_EQ(w.size(), qsizetype(std::size(cases)));
  for (size_t k = 0; k < std::size(cases); ++k) {
    const QJsonObject o = w[qsizetype(k)].toObject();
    EXPECT_DOUBLE_EQ(o["bot"].toDouble(), (cases[k].offset - 10) * 0.25) << k;
    EXPECT_DOUBLE_EQ(o["top"].toDouble(), (cases[k].offset + cases[k].gain - 1 - 10) * 0.25) << k;
  }
}

TEST(AdRecordsIgor, PackedExperimentsPerRecordAndForAll) {
  QV_REQUIRE_PYTHON_MODULES("igor.binarywave, igor.packed, numpy");
  Records recs;
  recs.add("R1", 2, 30);
  recs.add("R2", 1, 20);
  const QString folder = recs.dir.filePath("packed");
  ASSERT_EQ(exportAdRecordsToIgor(recs.list, fileAt(folder), 1), 0);
  ASSERT_EQ(filesIn(folder), QStringList({"R1.pxp", "R2.pxp"}));
  const QJsonArray per = igorWaves({folder + "/R1.pxp", folder + "/R2.pxp"});
  ASSERT_EQ(per.size(), 3);
  EXPECT_EQ(per[0].toObject()["file"].toString(), "R1.pxp");
  EXPECT_EQ(per[1].toObject()["file"].toString(), "R1.pxp");
  EXPECT_EQ(per[2].toObject()["file"].toString(), "R2.pxp");
  EXPECT_EQ(per[0].toObject()["name"].toString(), "R1_2");

  const QString run = recs.dir.filePath("run.txt");
  ASSERT_EQ(exportAdRecordsToIgor(recs.list, fileAt(run), 2), 0);
  ASSERT_EQ(exportAdRecordsToIgor(recs.list, fileAt(run), 2), 0);
  EXPECT_TRUE(QFile::exists(recs.dir.filePath("run.pxp")));
  EXPECT_TRUE(QFile::exists(recs.dir.filePath("run_2.pxp")));
  const QJsonArray all = igorWaves({recs.dir.filePath("run.pxp")});
  ASSERT_EQ(all.size(), 3);
  EXPECT_NEAR(all[2].toObject()["last"].toDouble(), Records::value(1, 0, 19), 1e-3);
}

// A script's export of the sweep a window shows: the record's waves in one packed experiment
// at exactly the path named (its extension kept, an old file there replaced), read from what the
// record holds, which it still holds afterwards.
TEST(AdRecordsIgor, TheSweepHeldGoesAsItsWavesToThePathNamed) {
  QV_REQUIRE_PYTHON_MODULES("igor.binarywave, igor.packed, numpy");
  Records recs;
  recs.add("R1", 2, 30);
  AdConv& shown = *recs.list[0];
  ASSERT_EQ(shown.readFromFile(1, 0, false), 0);
  const QString target = recs.dir.filePath("sweep.data");
  {
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older file");
  }
  ASSERT_EQ(exportAdRecordToIgorPackedAt(shown, target), 0);
  EXPECT_FALSE(QFile::exists(target + ".part"));
  const QJsonArray w = igorWaves({target});
  ASSERT_EQ(w.size(), 2);
  for (int k = 0; k < 2; ++k) {
    const QJsonObject o = w[k].toObject();
    const int channel = 1 - k;
    EXPECT_EQ(o["name"].toString(), QStringLiteral("R1_%1").arg(channel + 1));
    EXPECT_EQ(o["n"].toInt(), 30);
    EXPECT_NEAR(o["dx"].toDouble(), 0.1, 1e-12);
    EXPECT_EQ(o["units"].toString(), channel ? "pA" : "mV");
    EXPECT_EQ(o["x"].toString(), "msec");
    EXPECT_NEAR(o["first"].toDouble(), Records::value(0, channel, 0), 1e-3);
    EXPECT_NEAR(o["last"].toDouble(), Records::value(0, channel, 29), 1e-3);
  }
  EXPECT_EQ(shown.samples.w_, 30);
  EXPECT_EQ(shown.samples.at(0, 1)[29], sampleValue(0, 1, 29));

  // A record without samples writes nothing and leaves the file there as it was.
  AdConv empty;
  EXPECT_NE(exportAdRecordToIgorPackedAt(empty, target), 0);
  EXPECT_EQ(igorWaves({target}).size(), 2);
}

TEST(AdRecordsIgor, AnUnreadableRecordIsSkippedButItsFailureIsReported) {
  Records recs;
  recs.add("R1", 1, 5);
  recs.add("R2", 1, 5);
  recs.add("R3", 1, 5);
  recs.list[1]->fpos = 7;
  const QString out = recs.dir.filePath("skip");
  EXPECT_NE(exportAdRecordsToIgor(recs.list, fileAt(out), 0), 0);  // the first failure, not the last success
  EXPECT_EQ(filesIn(out), QStringList({"R1.ibw", "R3.ibw"}));
}

// One packed experiment for all records: a record that cannot be read leaves out its own waves
// alone; those of the records before and after it stay in the file, and the failure is reported.
TEST(AdRecordsIgor, AnUnreadableRecordLeavesTheOthersInTheOnePackedExperiment) {
  QV_REQUIRE_PYTHON_MODULES("igor.binarywave, igor.packed, numpy");
  Records recs;
  recs.add("R1", 2, 30);
  recs.add("R2", 1, 5);
  recs.add("R3", 1, 20);
  recs.list[1]->fpos = 7;  // not a packet start
  const QString run = recs.dir.filePath("run.txt");
  EXPECT_NE(exportAdRecordsToIgor(recs.list, fileAt(run), 2), 0);
  ASSERT_TRUE(QFile::exists(recs.dir.filePath("run.pxp")));
  const QJsonArray all = igorWaves({recs.dir.filePath("run.pxp")});
  ASSERT_EQ(all.size(), 3);
  EXPECT_EQ(all[0].toObject()["name"].toString(), "R1_2");
  EXPECT_EQ(all[1].toObject()["name"].toString(), "R1_1");
  EXPECT_EQ(all[2].toObject()["name"].toString(), "R3");
  EXPECT_EQ(all[2].toObject()["n"].toInt(), 20);
  EXPECT_NEAR(all[2].toObject()["first"].toDouble(), Records::value(2, 0, 0), 1e-3);
  EXPECT_NEAR(all[2].toObject()["last"].toDouble(), Records::value(2, 0, 19), 1e-3);
}

// ---- ABF ----

QString abfSummary(const QString& path) {
  return pypeer::run(
      "import sys, numpy as np, stfio, neo\n"
      "r = stfio.read(sys.argv[1], 'abf')\n"
      "print('stfio', len(r), len(r[0]), len(r[0][0]), round(r.dt, 6))\n"
      "for c in range(len(r)):\n"
      "  print(' '.join(repr(float(r[c][s][i])) for s in range(len(r[c])) for i in (0, len(r[c][s]) - 1)))\n"
      "blk = neo.io.AxonIO(sys.argv[1]).read_block(lazy=False)\n"
      "seg = blk.segments\n"
      "print('neo', len(seg), sum(s.shape[1] for s in seg[0].analogsignals), seg[0].analogsignals[0].shape[0])\n",
      {path});
}

TEST(AdRecordsAbf, OneSweepPerRecordKeepsOnlyChannelsEveryRecordHas) {
  QV_REQUIRE_PYTHON_MODULES("stfio, neo, numpy");
  Records recs;
  recs.add("A1", 2, 40);
  recs.add("A2", 3, 40);
  recs.add("A3", 3, 40);
  AdAbfRecordsOptions o;
  o.channels[0] = true;
  o.channels[2] = true;
  const QString path = recs.dir.filePath("sweeps.abf");
  ASSERT_EQ(exportAdRecordsAsAbf(recs.list, path, o), 0);
  const QStringList lines = abfSummary(path).trimmed().split('\n');
  ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], "stfio 1 3 40 0.1");
  const QStringList v = lines[1].split(' ');
  ASSERT_EQ(v.size(), 6);
  for (int r = 0; r < 3; ++r) {
    EXPECT_NEAR(v[2 * r].toDouble(), Records::value(r, 0, 0), 1e-3) << r;
    EXPECT_NEAR(v[2 * r + 1].toDouble(), Records::value(r, 0, 39), 1e-3) << r;
  }
  EXPECT_EQ(lines[2], "neo 3 1 40");
  EXPECT_TRUE(recs.list[2]->databuf_valid);  // the records keep their data
}

TEST(AdRecordsAbf, OneSweepInAllPutsRecordsSideBySideCutToTheShortest) {
  QV_REQUIRE_PYTHON_MODULES("stfio, neo, numpy");
  Records recs;
  recs.add("A1", 2, 50);
  recs.add("A2", 3, 40);
  recs.add("A3", 3, 45);
  AdAbfRecordsOptions o;
  o.concatenate = true;
  o.channels[0] = true;
  o.channels[1] = true;
  const QString path = recs.dir.filePath("side.abf");
  ASSERT_EQ(exportAdRecordsAsAbf(recs.list, path, o), 0);
  const QStringList lines = abfSummary(path).trimmed().split('\n');
  ASSERT_EQ(lines.size(), 8) << lines.join('\n').toStdString();
  // Six channels of 40 samples. The header holds the interval between interleaved samples (the
  // record's divided by six); readers give each channel the record's own interval back.
  const QStringList head = lines[0].split(' ');
  EXPECT_EQ(head[1], "6");
  EXPECT_EQ(head[2], "1");
  EXPECT_EQ(head[3], "40");
  EXPECT_NEAR(head[4].toDouble(), 0.1, 1e-6);
  for (int a = 0; a < 6; ++a) {
    const QStringList v = lines[1 + a].split(' ');
    const int r = a / 2, c = a % 2;
    EXPECT_NEAR(v[0].toDouble(), Records::value(r, c, 0), 1e-3) << a;
    EXPECT_NEAR(v[1].toDouble(), Records::value(r, c, 39), 1e-3) << a;
  }
  EXPECT_EQ(lines[7], "neo 1 6 40");
}

// The header fields the side-by-side layout sets, read byte by byte: the channel counts, the
// range from the resolution, the interval between interleaved samples (the first record's divided
// by the channel count), and each ABF channel's place in the sampling sequence, unit and scale.
TEST(AdRecordsAbf, OneSweepInAllHeaderNamesEachChannelOfEachRecord) {
  QV_REQUIRE_PYTHON_MODULES("numpy");
  Records recs;
  recs.add("H1", 2, 30);
  recs.add("H2", 3, 30);
  recs.add("H3", 3, 30);
  AdAbfRecordsOptions o;
  o.concatenate = true;
  o.channels[0] = true;
  o.channels[1] = true;
  const QString path = recs.dir.filePath("head.abf");
  ASSERT_EQ(exportAdRecordsAsAbf(recs.list, path, o), 0);
  const QString out = pypeer::run(
      "import sys, struct\n"
      "h = open(sys.argv[1], 'rb').read(2048)\n"
      "i16 = lambda o: struct.unpack_from('<h', h, o)[0]\n"
      "f32 = lambda o: struct.unpack_from('<f', h, o)[0]\n"
      "print(i16(118), i16(120), f32(244) == float(struct.unpack_from('<i', h, 252)[0]), round(f32(122), 4))\n"
      "for a in range(6):\n"
      "  print(i16(410 + 2 * a), h[602 + 8 * a:610 + 8 * a].rstrip(b' \\0').decode(), round(f32(922 + 4 * a), 4),"
      " f32(986 + 4 * a))\n",
      {path});
  const QStringList lines = out.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 7) << out.toStdString();
  EXPECT_EQ(lines[0].toStdString(), "6 6 True 16.6667");
  for (int a = 0; a < 6; ++a) {
    const int c = a % 2;  // channels 1 and 2 of each record in turn
    EXPECT_EQ(lines[1 + a].toStdString(),
              QString("%1 %2 %3 0.0").arg(a).arg(c ? "pA" : "mV").arg(c ? "2.0" : "4.0").toStdString());
  }
}

short rampUp(int64_t i) { return short(-20000 + 1000 * i); }
short rampDown(int64_t i) { return short(32767 - 1500 * i); }

// The sweeps of an episodic file share each channel's scale: a record of another scale used to be
// stored at the first record's and read back wrong; it now reads back at its own values.
TEST(AdRecordsAbf, OneSweepPerRecordOfAnotherScaleReadsBackAtItsOwnValues) {
  QV_REQUIRE_PYTHON_MODULES("stfio, neo, numpy");
  Records recs;
  const Records::Channel0 coarse{0.5, 0, rampUp}, fine{0.125, -40, rampDown};
  recs.add("S1", 1, 40);
  recs.add("S2", 1, 40, &coarse);
  recs.add("S3", 1, 40, &fine);
  AdAbfRecordsOptions o;
  o.channels[0] = true;
  const QString path = recs.dir.filePath("scales.abf");
  ASSERT_EQ(exportAdRecordsAsAbf(recs.list, path, o), 0);
  std::vector<double> expected;
  for (int64_t i = 0; i < 40; ++i) expected.push_back(Records::value(0, 0, i));
  for (int64_t i = 0; i < 40; ++i) expected.push_back(0.5 * rampUp(i));
  for (int64_t i = 0; i < 40; ++i) expected.push_back(0.125 * (rampDown(i) + 40));
  // 0.125 is the finest; -20,000 counts of 0.5 need 80,000 of 0.125, so the scale grows to fit.
  const double fileScale = 0.5 * 20000 / 32766;
  const AbfPeerDifference d = abfPeerDifference(path, {expected});
  ASSERT_TRUE(d.read) << d.output.toStdString();
  EXPECT_LT(d.stfio, 0.5 * fileScale + 1e-3) << d.output.toStdString();
  EXPECT_LT(d.neo, 0.5 * fileScale + 1e-3) << d.output.toStdString();
}

// Side by side every record's channel has a scale of its own, and counts beyond 16 bits once
// moved by the zero level get a scale at which they fit instead of being clipped.
TEST(AdRecordsAbf, OneSweepInAllShiftedCountsBeyondSixteenBitsAreNotClipped) {
  QV_REQUIRE_PYTHON_MODULES("stfio, neo, numpy");
  Records recs;
  const Records::Channel0 wide{0.25, -3000, rampDown};
  recs.add("W1", 1, 20);
  recs.add("W2", 1, 20, &wide);
  AdAbfRecordsOptions o;
  o.concatenate = true;
  o.channels[0] = true;
  const QString path = recs.dir.filePath("wide.abf");
  ASSERT_EQ(exportAdRecordsAsAbf(recs.list, path, o), 0);
  std::vector<double> first, second;
  for (int64_t i = 0; i < 20; ++i) {
    first.push_back(Records::value(0, 0, i));
    second.push_back(0.25 * (rampDown(i) + 3000));
  }
  const double fileScale = 0.25 * 35767 / 32766;
  const AbfPeerDifference d = abfPeerDifference(path, {first, second});
  ASSERT_TRUE(d.read) << d.output.toStdString();
  EXPECT_LT(d.stfio, 0.5 * fileScale + 1e-3) << d.output.toStdString();
  EXPECT_LT(d.neo, 0.5 * fileScale + 1e-3) << d.output.toStdString();
}

TEST(AdRecordsAbf, ChannelCountsAndTheirCap) {
  Records recs;
  for (int i = 0; i < 9; ++i) recs.add(("N" + std::to_string(i)).c_str(), 2, 10);
  AdAbfRecordsOptions o;
  o.concatenate = true;
  o.channels[0] = o.channels[1] = true;
  for (AdConv* r : recs.list) ASSERT_EQ(r->readFromFile(1, 0, false), 0);
  EXPECT_EQ(adAbfRecordsChannelCount(recs.list, &o), 16);
  adAbfPrepareChannelSwitches(recs.list);
  EXPECT_TRUE(Pref("exportABFchan2Enabled").getBool(false));
  EXPECT_FALSE(Pref("exportABFchan3Enabled").getBool(true));
  AdAbfRecordsOptions none;
  EXPECT_EQ(exportAdRecordsAsAbf(recs.list, recs.dir.filePath("none.abf"), none), 256);
  EXPECT_FALSE(QFile::exists(recs.dir.filePath("none.abf")));
}

// Whichever way the records are laid out, a record that cannot be read makes the export fail
// with its status even though later records are written, and a file that cannot be made is
// reported and leaves nothing behind.
TEST(AdRecordsAbf, AnUnreadableRecordOrAnUnwritablePathIsReported) {
  for (bool concatenate : {false, true}) {
    Records recs;
    recs.add("B1", 1, 20);
    recs.add("B2", 1, 20);
    recs.add("B3", 1, 20);
    AdAbfRecordsOptions o;
    o.concatenate = concatenate;
    o.channels[0] = true;
    std::vector<AdConv*> broken = recs.list;
    broken[1]->fpos = 5;  // not a packet start
    EXPECT_NE(exportAdRecordsAsAbf(broken, recs.dir.filePath("broken.abf"), o), 0) << concatenate;

    const QString missing = recs.dir.filePath("no/such/folder/out.abf");
    EXPECT_NE(exportAdRecordsAsAbf({recs.list[0]}, missing, o), 0) << concatenate;
    EXPECT_FALSE(QFile::exists(missing)) << concatenate;
  }
}

}  // namespace
