// The A/D text export: the lines of one sweep's file, the point range and the mark column, the
// names of several output files, the sweep loop, and a file as numpy reads it back.

#include "ephys/data/AdConv.h"
#include "tests/support/commaLocale.h"
#include "ephys/windows/AdWindowSettings.h"
#include "ephys/formats/adTextExport.h"
#include "core/fileT.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <utility>

#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <memory>

namespace {

// Board 7 (1 µs step): `points` samples of `channels` channels at `intervalUs` µs; sample t of
// channel c is 10 t + c; channel 1 has the scale 0.5 and the zero level 2.
std::unique_ptr<AdConv> sweep(int channels, int points, int intervalUs)
{
    auto r = std::make_unique<AdConv>(7);
    r->channel_num = channels;
    r->interval_unit = intervalUs;
    r->sampling_num = points;
    r->duration = points * intervalUs * 1e-6;
    EXPECT_EQ(0, r->clearData());
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < points; ++t)
            *(r->samples.at(0, c) + t) = short(10 * t + c);
    std::strcpy(r->data_id, "run7");
    r->channels[0].setUnit("mV");
    r->channels[1].setUnit("pA");
    r->channels[1].scale = 0.5;
    r->channels[1].scale0 = 2;
    return r;
}

AdTextExportOptions options(uint16_t channels, uint16_t flags, int count = 1, int unit = 0)
{
    AdTextExportOptions o;
    o.channels = channels;
    o.flags = flags;
    o.count = count;
    o.timeUnit = int16_t(unit);
    return o;
}

QString readTextExport(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

} // namespace

TEST(AdTextExport, HeaderTimeColumnAndValues)
{
    auto r = sweep(2, 3, 100);
    const std::string text =
        adTextFileContents(*r, options(3, kAdTextWholeSweep | kAdTextTimeColumn | kAdTextHeader, 1, -1), {});
    EXPECT_EQ("lapse[ms]\trun7-1[mV]\trun7-2[pA]\n"
              "0.000000\t0.000000\t-0.500000\n"
              "0.100000\t10.000000\t4.500000\n"
              "0.200000\t20.000000\t9.500000\n",
              text);
}

TEST(AdTextExport, CursorRangeAndUnknownUnit)
{
    auto r = sweep(1, 1000, 1000); // 1 ms per point
    AdTextSweepContext cx;
    cx.cursor1 = 0.5;
    cx.cursor2 = 0.25; // before the first: no data line (both clamp into the sweep)
    EXPECT_EQ("lapse[]\trun7-1[mV]\n", adTextFileContents(*r, options(1, kAdTextTimeColumn | kAdTextHeader, 1, 5), cx));
    cx.cursor1 = 0.0505;
    cx.cursor2 = 0.0525;
    // Unit code 5 is not in the table: times in seconds, counted from the sweep start.
    EXPECT_EQ("0.050000\t500.000000\n0.051000\t510.000000\n0.052000\t520.000000\n",
              adTextFileContents(*r, options(1, kAdTextTimeColumn, 1, 5), cx));
    // Channels past the record's count are not written.
    EXPECT_EQ("run7-1[mV]\n", adTextFileContents(*r, options(0x03, kAdTextHeader | kAdTextWholeSweep), cx).substr(0, 11));
}

TEST(AdTextExport, MarksOfEventsAndOtherData)
{
    auto r = sweep(1, 20, 1000);
    r->exp_time = 1000;
    AdTextSweepContext cx;
    cx.eventTimes = {0.0105, 5.0, -1.0};
    std::vector<uint8_t> m = adTextMarks(0, 19, 0.001, 1000.0, cx);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(i == 10 ? 1 : 0, m[size_t(i)]) << i;
    // Another acquisition from 1000.0125 s to long after the sweep (given in reverse order).
    cx.otherData = {{1100.0, 1000.0125}};
    m = adTextMarks(0, 19, 0.001, 1000.0, cx);
    EXPECT_EQ(0, m[11]);
    EXPECT_EQ(2, m[12]);
    EXPECT_EQ(2, m[19]);
    // A span wholly before the sweep marks nothing.
    cx.otherData = {{990.0, 999.0}};
    m = adTextMarks(0, 19, 0.001, 1000.0, cx);
    EXPECT_EQ(1, m[10]);
    EXPECT_EQ(0, m[0] | m[19]);

    cx.otherData = {{1000.0125, 1000.0135}};
    const std::string text = adTextFileContents(*r, options(1, kAdTextWholeSweep | kAdTextHeader), cx);
    EXPECT_EQ(0u, text.find("run7-1[mV]\tmark (1: mark, 2: overlap timing with other data\n0.000000\t0\n"));
    EXPECT_NE(std::string::npos, text.find("\n100.000000\t1\n110.000000\t0\n120.000000\t2\n130.000000\t2\n140.000000\t0\n"));
}

// An event mark a little before the sweep's start lies on point 0, as the point of a time is its
// time over the interval cut toward zero; it was left out, as was any mark within the first
// interval before the start.
TEST(AdTextExport, RegressionEventMarksJustBeforeTheStartMarkPointZero)
{
    const struct {
        double t, dt;
        int64_t point;   // -1: no point marked
    } cases[] = {
        {-0.0005, 0.001, 0}, {-0.0015, 0.001, -1}, {-0.0, 0.001, 0},  {0.0105, 0.001, 10},
        {0.0199, 0.001, 19}, {0.02, 0.001, -1},    {3.0, 0.0, 1},     {-1e300, 0.001, -1},
    };
    for (const auto& c : cases) {
        AdTextSweepContext cx;
        cx.eventTimes = {c.t};
        const std::vector<uint8_t> m = adTextMarks(0, 19, c.dt, 0.0, cx);
        ASSERT_EQ(m.size(), 20u);
        for (int64_t i = 0; i < 20; ++i)
            EXPECT_EQ(m[size_t(i)], i == c.point ? 1 : 0) << "t " << c.t << " dt " << c.dt << " point " << i;
    }
}

// Time units outside the table's codes -4 to 3 give an empty unit and seconds; the code the image
// plots use for frames is one of them here, since a sweep's samples have no frames.
TEST(AdTextExport, RegressionTimeUnitsOutsideTheTableAreSeconds)
{
    auto r = sweep(1, 2, 1000);
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {-4, "lapse[ps]\trun7-1[mV]\n0.000000\t0.000000\n1000000000.000000\t10.000000\n"},
        {3, "lapse[d]\trun7-1[mV]\n0.000000\t0.000000\n0.000000\t10.000000\n"},
        {-5, "lapse[]\trun7-1[mV]\n0.000000\t0.000000\n0.001000\t10.000000\n"},
        {4, "lapse[]\trun7-1[mV]\n0.000000\t0.000000\n0.001000\t10.000000\n"},
        {kAdTimeUnitFrames, "lapse[]\trun7-1[mV]\n0.000000\t0.000000\n0.001000\t10.000000\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, adTextFileContents(*r, options(1, kAdTextWholeSweep | kAdTextTimeColumn | kAdTextHeader, 1, c.code), {}))
            << c.code;
}

TEST(AdTextExport, OutputNames)
{
    const char* id = "run7";
    EXPECT_EQ("run7.txt", adTextOutputName(options(1, kAdTextNameByID, 3), "x.txt", "x", id, 2).toStdString());
    EXPECT_EQ("run2.txt", adTextOutputName(options(1, 0, 3), "run.txt", "run", id, 2).toStdString());
    EXPECT_EQ("run.txt", adTextOutputName(options(1, 0, 1), "run.txt", "run", id, 1).toStdString());
    EXPECT_EQ("run4.txt", adTextOutputName(options(1, kAdTextFromFirst | kAdTextToLast, 1), "run.txt", "run", id, 4)
                              .toStdString());
}

TEST(AdTextExport, NamesFromDataIDsLeftTheChosenFolder)
{
    const std::pair<const char*, const char*> cases[] = {
        {"../../x", ".._.._x.txt"}, {"/etc/x", "_etc_x.txt"}, {"..", "...txt"}, {"a/b", "a_b.txt"}};
    for (const auto& [id, name] : cases)
        EXPECT_EQ(name, adTextOutputName(options(1, kAdTextNameByID, 3), "x.txt", "x", id, 2).toStdString()) << id;
}

TEST(AdTextExport, ConsistencyOfTheAccessory)
{
    bool enabled = false, hidden = false;
    EXPECT_TRUE(adTextExportConsistency(true, false, true, &enabled, &hidden));
    EXPECT_TRUE(enabled && hidden);
    EXPECT_FALSE(adTextExportConsistency(false, true, false, &enabled, &hidden));
    EXPECT_FALSE(enabled || hidden);
}

TEST(AdTextExport, SettingsRoundTrip)
{
    AdWindowSettings s;
    s.textFlags1 = 5;
    s.textFlags2 = kAdTextHeader;
    s.textCount = 0;
    s.textWord = uint16_t(-2);
    loadAdTextExportSettings(s);
    EXPECT_EQ(1, adTextExportOptions().count);
    EXPECT_EQ(-2, adTextExportOptions().timeUnit);
    AdWindowSettings t;
    storeAdTextExportSettings(&t);
    EXPECT_EQ(5, t.textFlags1);
    EXPECT_EQ(1, t.textCount);
}

// A fake A/D window over five sweeps: loading moves a sweep index and rewrites the samples.
struct FiveSweeps {
    AdConv& rec;
    int current = 2, loads = 0;
    statusT load(int mode, int offset)
    {
        ++loads;
        // Mode 1 moves from the packet at the record's position.
        int next = mode == 0 ? offset : int(rec.fpos - 1000) + offset;
        if (next < 0 || next >= 5)
            return 270;
        current = next;
        for (int t = 0; t < rec.sampling_num; ++t)
            *(rec.samples.at(0, 0) + t) = short(100 * current + t);
        rec.fpos = 1000 + current;
        return 0;
    }
};

TEST(AdTextExport, SweepLoopNamesAndRestores)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto r = sweep(1, 2, 1000);
    r->fpos = 1002;
    FiveSweeps w{*r};
    w.load(1, 0);
    auto load = [&](int mode, int offset) { return w.load(mode, offset); };
    const fileT chosen(QUrl::fromLocalFile(dir.filePath("run.txt")));

    // Three from the current sweep.
    ASSERT_EQ(0, exportAdTextSweeps(*r, options(1, kAdTextWholeSweep, 3), chosen, load, nullptr));
    EXPECT_EQ("200.000000\n201.000000\n", readTextExport(dir.filePath("run1.txt")).toStdString());
    EXPECT_EQ("300.000000\n301.000000\n", readTextExport(dir.filePath("run2.txt")).toStdString());
    EXPECT_EQ("400.000000\n401.000000\n", readTextExport(dir.filePath("run3.txt")).toStdString());
    EXPECT_FALSE(QFile::exists(dir.filePath("run.txt")));
    EXPECT_EQ(1002, r->fpos);

    // From the first to the last: five files, then the earlier sweep again.
    w.current = 2;
    r->fpos = 1002;
    ASSERT_EQ(0, exportAdTextSweeps(*r, options(1, kAdTextWholeSweep | kAdTextFromFirst | kAdTextToLast), chosen, load,
                                    nullptr));
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(QFile::exists(dir.filePath(QString("run%1.txt").arg(i)))) << i;
    EXPECT_FALSE(QFile::exists(dir.filePath("run6.txt")));
    EXPECT_EQ("400.000000\n401.000000\n", readTextExport(dir.filePath("run5.txt")).toStdString());
    EXPECT_EQ(1002, r->fpos);
    EXPECT_FALSE(r->saveNeededFlag);

    // One file: exactly the chosen name, no reload.
    w.loads = 0;
    ASSERT_EQ(0, exportAdTextSweeps(*r, options(1, kAdTextWholeSweep), chosen, load, nullptr));
    EXPECT_TRUE(QFile::exists(dir.filePath("run.txt")));
    EXPECT_EQ(0, w.loads);

    // No channel: the note, nothing written.
    QFile::remove(dir.filePath("run.txt"));
    EXPECT_EQ(266, exportAdTextSweeps(*r, options(0, kAdTextWholeSweep), chosen, load, nullptr));
    EXPECT_EQ("No channel is selected.", errorMessageStore().toStdString());
    EXPECT_FALSE(QFile::exists(dir.filePath("run.txt")));
}

TEST(AdTextExport, UnwritableFileGives256)
{
    auto r = sweep(1, 2, 1000);
    fileT f(QUrl::fromLocalFile("/nonexistent-folder-qv/out.txt"));
    EXPECT_EQ(256, writeAdTextFile(*r, options(1, kAdTextWholeSweep), {}, &f));
}

// numpy reads a written file back with the header skipped: the same times and values.
TEST(AdTextExport, NumpyReadsTheFile)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    QTemporaryDir dir;
    auto r = sweep(2, 500, 50);
    fileT f(QUrl::fromLocalFile(dir.filePath("np.txt")));
    ASSERT_EQ(0, writeAdTextFile(*r, options(3, kAdTextWholeSweep | kAdTextTimeColumn | kAdTextHeader, 1, -2), {}, &f));
    const QString out = pypeer::run(QStringLiteral("import sys, numpy as np\n"
                                                   "a = np.loadtxt(sys.argv[1], skiprows=1, delimiter='\\t')\n"
                                                   "t = np.arange(500)\n"
                                                   "print(a.shape, np.allclose(a[:,0], t*50.0), np.allclose(a[:,1], 10*t),\n"
                                                   "      np.allclose(a[:,2], (10*t+1-2)*0.5))\n"),
                                    {dir.filePath("np.txt")});
    EXPECT_EQ("(500, 3) True True True\n", out.toStdString());
}

// A desktop locale with a decimal comma changes nothing in the files: the export writes ".".
TEST(AdTextExport, DecimalPointWhateverTheLocale)
{
    auto r = sweep(1, 2, 1000);
    std::string text;
    {
        const testlocale::CommaLocale comma;
        ASSERT_TRUE(comma.active()) << "localedef made no German locale";
        text = adTextFileContents(*r, options(1, kAdTextWholeSweep | kAdTextTimeColumn), {});
    }
    EXPECT_EQ("0.000000\t0.000000\n0.001000\t10.000000\n", text);
}
