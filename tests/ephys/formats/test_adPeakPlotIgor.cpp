// The peak plot's export to Igor Pro, through a stand-in for Igor Pro: names, windows, the raw
// and mean waves, graph commands, layout, note and mean table.

#include "ephys/formats/AdPeakPlotIgor.h"
#include "ephys/formats/IgorWave.h"
#include "tests/ephys/formats/fakeIgor.h"
#include "tests/ephys/data/packetFixtures.h"
#include "ephys/data/AdPeak.h"
#include "ephys/data/AdPeakPlot.h"
#include "core/fileT.h"
#include "core/pref.h"
#include "scripting/igorText.h"
#include "tests/support/itxReader.h"
#include "tests/support/itxUnits.h"
#include "tests/support/igorStringLiterals.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>
#include <map>
#include <set>

#include <QRegularExpression>

namespace {

struct PeakPlotSettingsGuard {
    AdPeakIgorSettings saved = adPeakIgorSettings();
    PeakPlotSettingsGuard()
    {
        adPeakIgorSettings() = AdPeakIgorSettings();
        Pref("AdPeak_UseEpspOffset").setValue(false);
    }
    ~PeakPlotSettingsGuard() { adPeakIgorSettings() = saved; }
};

// Six sweeps a minute apart; unit 0 everywhere, unit 2 only in sweeps 3 to 5, units 1 and 3 never.
AdPeakIgorSource source()
{
    AdPeakIgorSource s;
    for (int i = 0; i < 6; ++i) {
        AdPeakPlotUnit u;
        u.time = uint16_t(60 * i);
        u.flags = uint8_t(0b1010 | (i < 3 ? 0b0100 : 0));
        u.peak[0] = float(i);
        u.base[0] = -1;
        u.peak[2] = 10.0f * float(i);
        u.base[2] = 2;
        s.sweeps.push_back(u);
    }
    s.unitText = {"mV", "pA", "pA", "mV"};
    s.peakColor[0] = {65535, 0, 0};
    s.baseColor[0] = {0, 0, 65535};
    s.yRange[0][0] = -1;
    s.yRange[0][1] = 6;
    s.yRange[0][2] = -2;
    s.yRange[0][3] = 0;
    s.fileBaseName = "cellA_012";
    s.expTime = 0;
    return s;
}

// Waves loaded by the stand-in, by name.
struct Loaded {
    std::map<std::string, std::vector<double>> values;
    void attach(FakeIgor& igor)
    {
        igor.onLoad = [this](const QString& path) {
            fileT f(QUrl::fromLocalFile(path));
            IgorWave w;
            heapT<unsigned char> b;
            ASSERT_EQ(0, igorReadBinaryWaveFile(&f, &w, &b));
            // The name is in the file's wave header.
            QFile in(path);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            const QByteArray all = in.readAll();
            const std::string name(all.constData() + 64 + 28);
            std::vector<double>& v = values[name];
            for (int64_t i = 0; i < w.pointCount; ++i) {
                if (w.numberType == kIgorInt32) {
                    int32_t x;
                    std::memcpy(&x, b.data() + 4 * i, 4);
                    v.push_back(x);
                } else {
                    float x;
                    std::memcpy(&x, b.data() + 4 * i, 4);
                    v.push_back(x);
                }
            }
        };
    }
};

} // namespace

TEST(AdPeakPlotIgor, NamesAndBoundedAppend)
{
    cstring n;
    adPeakWaveName(&n, "cellA_012", AdPeakPart::Raw, AdPeakKind::Peak, 0);
    EXPECT_STREQ("cellA_012RawPeak1", n.text());
    adPeakWaveName(&n, "cellA_012", AdPeakPart::Std, AdPeakKind::Base, 2);
    EXPECT_STREQ("cellA_012StdBase3", n.text());
    adPeakWaveName(&n, "cellA_012", AdPeakPart::Layout, AdPeakKind::None, 0);
    EXPECT_STREQ("cellA_012Layout", n.text());
    // A long name leaves room for the longest part and kind within Igor's 31 characters.
    adPeakWaveName(&n, QString(30, 'x'), AdPeakPart::Mean, AdPeakKind::Graph, 0);
    EXPECT_EQ(std::string(21, 'x') + "MeanGraph", n.text());
    adPeakWaveName(&n, QString(30, 'x'), AdPeakPart::Mean, AdPeakKind::Lapse, 0);
    EXPECT_EQ(std::string(21, 'x') + "MeanLapse1", n.text());
    adPeakWaveName(&n, "20270103 cell-A", AdPeakPart::Raw, AdPeakKind::Peak, 3);
    EXPECT_STREQ("a20270103_cell_ARawPeak4", n.text());

    char b[8] = "ab";
    EXPECT_EQ(7u, appendFormatBounded(b, sizeof b, "%s-%d", "cd", 1234));
    EXPECT_STREQ("abcd-12", b);
    EXPECT_EQ(7u, appendFormatBounded(b, sizeof b, "more"));
    EXPECT_EQ(7u, appendFormatBounded(b, sizeof b, nullptr));
}

TEST(AdPeakPlotIgor, TimeWindowsAndTable)
{
    bool has[4];
    const auto w = adPeakTimeWindows(source().sweeps, 150, 0, 0.0f, has);
    EXPECT_TRUE(has[0] && has[2] && !has[1] && !has[3]);
    // A sweep at a window's end (300 s) still belongs to it.
    ASSERT_EQ(2u, w.size());
    EXPECT_EQ(0, w[0].start);
    EXPECT_EQ(3, w[0].count[0]); // 0, 60 and 120 s
    EXPECT_EQ(0, w[0].count[2]);
    EXPECT_EQ(150, w[1].start);
    EXPECT_EQ(3, w[1].count[0]); // 180, 240 and 300 s
    // An offset after some sweeps gives negative starts.
    EXPECT_EQ(-150, adPeakTimeWindows(source().sweeps, 150, 100, 0.0f, nullptr)[0].start);
    EXPECT_TRUE(adPeakTimeWindows(source().sweeps, 0, 0, 0.0f, has).empty());

    const auto ww = adPeakTimeWindows(source().sweeps, 150, 0, 0.0f, has);
    EXPECT_EQ("cellA_012\nlapse [sec]\tpeak1[mV]\tn\tpeak3[pA]\tn\n\n\n"
              "0\t1.000000\t3\t0.000000\t0\n"
              "150\t4.000000\t3\t40.000000\t3\n",
              adPeakMeanTable("cellA_012", ww, has, source().unitText).toStdString());
}

// Sweeps decades of windows apart (a 32-bit time from a damaged header): the windows between
// hold nothing and make no record; the far ones start where their sweeps are.
TEST(AdPeakPlotIgor, TimeWindowsAcrossAHugeGap)
{
    std::vector<AdPeakPlotUnit> sweeps;
    for (const uint32_t t : {0u, 100u, 2000000000u, 2000000100u, 2000000400u}) {
        AdPeakPlotUnit u;
        u.time = t;
        u.flags = 0b1110;
        u.peak[0] = 1;
        sweeps.push_back(u);
    }
    bool has[4];
    const auto w = adPeakTimeWindows(sweeps, 300, 0, 0.0f, has);
    ASSERT_EQ(3u, w.size());
    const int32_t starts[] = {0, 1999999800, 2000000400}, counts[] = {2, 2, 1};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(starts[k], w[k].start) << k;
        EXPECT_EQ(counts[k], w[k].count[0]) << k;
    }
}

TEST(AdPeakPlotIgor, RawGraphCommands)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    PeakPlotSettingsGuard keep;
    AdPeakIgorSource s = source();
    s.sweeps.resize(2); // only unit 0 present
    ASSERT_EQ(0, adPeakSendGraph(s, 0));
    ASSERT_EQ(3, igor.commands.size());
    EXPECT_EQ("Display/M/W=(1,1,16,12)/L=l1 cellA_012RawPeak1 vs cellA_012RawLapse1 as \"cellA_012RawGraph\";"
              "DoWindow /C cellA_012RawGraph;SetAxis l1 -1,6;"
              "ModifyGraph rgb(cellA_012RawPeak1)=(65535,0,0),freePos(l1)=0,lblPos(l1)=40;Label l1 \"peak1\";"
              "ModifyGraph manTick(bottom)={0,600,0,0},manMinor(bottom)={0,0}",
              igor.commands[0].toStdString());
    EXPECT_EQ("AppendToGraph/R=r1 cellA_012RawBase1 vs cellA_012RawLapse1;SetAxis r1 -2,0;"
              "ModifyGraph rgb(cellA_012RawBase1)=(0,0,65535),freePos(r1)=0,lblPos(r1)=40;Label r1 \"base1\";"
              "ModifyGraph manTick(bottom)={0,600,0,0},manMinor(bottom)={0,0}",
              igor.commands[1].toStdString());
    EXPECT_EQ("Legend \"\\s(cellA_012RawPeak1) peak1\\n\\s(cellA_012RawBase1) base1\";"
              "ModifyGraph margin(left) = 48,margin(right)=48,mode=2;",
              igor.commands[2].toStdString());
    // Every trace hidden: 256, nothing sent.
    adPeakIgorSettings().hidePeak[0] = 1;
    adPeakIgorSettings().hideBase[0] = 1;
    igor.commands.clear();
    EXPECT_EQ(256, adPeakSendGraph(s, 0));
    EXPECT_TRUE(igor.commands.isEmpty());
}

TEST(AdPeakPlotIgor, WholeExport)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    PeakPlotSettingsGuard keep;
    Loaded loaded;
    loaded.attach(igor);
    QTemporaryDir dir;
    AdPeakIgorSource s = source();
    s.folder = dir.path();
    QString pasted;
    s.toPasteboard = [&](const QString& t) { pasted = t; };
    adPeakIgorSettings().meanWindowSec = 150;
    adPeakIgorSettings().saveTable = 1;
    adPeakIgorSettings().copyTable = 1;
    adPeakIgorSettings().timeZeroMode = 2;
    adPeakIgorSettings().timeZeroSec = 60;
    ASSERT_EQ(0, adPeakExportToIgor(s));

    EXPECT_EQ((std::vector<double>{-60, 0, 60, 120, 180, 240}), loaded.values["cellA_012RawLapse1"]);
    EXPECT_EQ((std::vector<double>{120, 180, 240}), loaded.values["cellA_012RawLapse3"]);
    EXPECT_EQ((std::vector<double>{30, 40, 50}), loaded.values["cellA_012RawPeak3"]);
    EXPECT_EQ(0u, loaded.values.count("cellA_012RawPeak2"));
    EXPECT_EQ((std::vector<double>{-150, 0, 150}), loaded.values["cellA_012MeanLapse1"]);
    EXPECT_EQ((std::vector<double>{0.5, 2.5, 4.5}), loaded.values["cellA_012MeanPeak1"]);
    ASSERT_EQ(3u, loaded.values["cellA_012StdPeak1"].size());
    EXPECT_NEAR(0.5, loaded.values["cellA_012StdPeak1"][0], 1e-6);
    EXPECT_EQ(0.0, loaded.values["cellA_012StdBase1"][1]);

    QStringList layout = igor.commands.filter("Layout");
    ASSERT_EQ(2, layout.size());
    EXPECT_EQ("Layout/M/W=(4,3,17.5,20)/C=1 cellA_012RawGraph (2.5,8,18,16)/F=0/T=1 as \"cellA_012Layout\";"
              "Textbox/F=0/A=LB/X=80/y=94 \"\\Z20\\f01cellA_012\"",
              layout[0].toStdString());
    EXPECT_EQ("AppendToLayout/M cellA_012MeanGraph (2.5,16.5,18,24.5)/F=0/T=1", layout[1].toStdString());
    EXPECT_TRUE(igor.commands.last().startsWith("Textbox/F=0/N=note/A=LB/X=10/Y=4 \"exp time: "));
    EXPECT_TRUE(igor.commands.filter("ErrorBars cellA_012MeanPeak1 Y, wave=(cellA_012StdPeak1,cellA_012StdPeak1)").size() == 1);

    QFile table(dir.filePath("cellA_012 peak mean table.txt"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    EXPECT_EQ(pasted, QString::fromUtf8(table.readAll()));
    EXPECT_TRUE(pasted.startsWith("cellA_012\nlapse [sec]\tpeak1[mV]\tn\tpeak3[pA]\tn\n\n\n-150\t0.500000\t2"));
}

TEST(AdPeakPlotIgor, MeanOnlyMakesTheLayoutAndEmptyPlotsRefuse)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    PeakPlotSettingsGuard keep;
    adPeakIgorSettings().rawOn = 0;
    adPeakIgorSettings().useColor = 0;
    ASSERT_EQ(0, adPeakExportToIgor(source()));
    const QStringList layout = igor.commands.filter("Layout");
    ASSERT_EQ(1, layout.size());
    EXPECT_TRUE(layout[0].startsWith("Layout/M/W=(4,3,17.5,20) cellA_012MeanGraph ")) << layout[0].toStdString();
    EXPECT_EQ(0, igor.commands.filter("RawPeak").size());

    EXPECT_EQ(256, adPeakExportToIgor(AdPeakIgorSource{}));
    igor.installed = false;
    EXPECT_EQ(266, adPeakExportToIgor(source()));
}

TEST(AdPeakPlotIgor, EpspOffsetChangesOnlyUnitZeroPeaks)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    PeakPlotSettingsGuard keep;
    Loaded loaded;
    loaded.attach(igor);
    Pref("AdPeak_UseEpspOffset").setValue(true);
    Pref("AdPeak_epspOffset").setValue(2);
    adPeakIgorSettings().meanWindowSec = 1000;
    ASSERT_EQ(0, adPeakExportToIgor(source()));
    Pref("AdPeak_UseEpspOffset").setValue(false);
    EXPECT_EQ((std::vector<double>{2, 3, 4, 5, 6, 7}), loaded.values["cellA_012RawPeak1"]);
    EXPECT_EQ((std::vector<double>{-1, -1, -1, -1, -1, -1}), loaded.values["cellA_012RawBase1"]);
    EXPECT_EQ((std::vector<double>{30, 40, 50}), loaded.values["cellA_012RawPeak3"]);
    EXPECT_EQ((std::vector<double>{4.5}), loaded.values["cellA_012MeanPeak1"]);
    EXPECT_TRUE(igor.commands.last().endsWith(" EPSP value was corrected by 2.000 mV;\"")) << igor.commands.last().toStdString();
}

// The time zero of a data ID was looked up among the plotted sweeps, from the first plotted one:
// it is the time of the file's record with that ID, whether that record is plotted or not, the ID
// matched right-aligned and without regard to case, counted from the plot's first sweep (the
// scale of the lapses it is taken from).
TEST(AdPeakPlotIgor, RegressionTimeZeroOfADataIDCameFromThePlottedSweepsOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cell.dta");
    ASSERT_EQ(0, fixtures::writeBasePackets(path, {"cellab0001", "cellab0002", "cellab0003"}, {}, 7000));
    AdPeak record;
    record.setFile(fixtures::fileAt(path));
    AdPeakPlot plot(&record);
    AdPeakPlot::Unit third;  // only the file's last record is plotted
    std::strcpy(third.dataID, "cellab0003");
    plot.units.push_back(third);
    plot.originTime = 7002;  // as adding the record's sweep sets it
    const AdPeakIgorSource src = adPeakIgorSourceOf(plot);
    ASSERT_TRUE(src.timeOffsetOfDataID);
    const struct {
        const char* id;
        int32_t seconds;
    } cases[] = {{"cellab0003", 0}, {"cellab0002", -1}, {"AB0002", -1}, {"0001", -2}, {"zz", 0}};
    for (const auto& c : cases) EXPECT_EQ(c.seconds, src.timeOffsetOfDataID(c.id)) << c.id;
}

// A plot begun later in its file than the file's first record, exported with its time zero at a
// data ID: the lapses were counted from the plot's first sweep but the named record's time from
// the file's first record, so every lapse was off by the gap and the named record was not at 0 s.
TEST(AdPeakPlotIgor, RegressionTimeZeroOfADataIDWasCountedFromTheFilesFirstRecord)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    PeakPlotSettingsGuard keep;
    adPeakIgorSettings().meanOn = 0;
    adPeakIgorSettings().timeZeroMode = 1;
    std::strcpy(adPeakIgorSettings().timeZeroDataID, "cellab0003");
    Loaded loaded;
    loaded.attach(igor);
    QTemporaryDir dir;
    const QString path = dir.filePath("cell.dta");
    // Four records a second apart in the file (7000 to 7003 s); the plot holds the last three.
    ASSERT_EQ(0, fixtures::writeBasePackets(path, {"cellab0001", "cellab0002", "cellab0003", "cellab0004"}, {}, 7000));
    AdPeak record;
    record.setFile(fixtures::fileAt(path));
    AdPeakPlot plot(&record);
    plot.originTime = 7001;
    for (const uint32_t x : {0u, 1u, 2u}) {
        AdPeakPlot::Unit u;
        u.missing = 0b1110;
        u.x = x;
        u.values[0] = float(x);
        plot.units.push_back(u);
    }
    AdPeakIgorSource s = adPeakIgorSourceOf(plot);
    s.fileBaseName = "cellA_012";
    s.folder = dir.path();
    ASSERT_EQ(0, adPeakExportToIgor(s));
    // The named record (the plot's second sweep) is at 0 s; the others one second before and after.
    EXPECT_EQ((std::vector<double>{-1, 0, 1}), loaded.values["cellA_012RawLapse1"]);
    // Time zero at the same record by its time (the dialog's "seconds" with the record shown)
    // gives the same lapses.
    adPeakIgorSettings().timeZeroMode = 2;
    adPeakIgorSettings().timeZeroSec = 1;
    loaded.values.clear();
    ASSERT_EQ(0, adPeakExportToIgor(s));
    EXPECT_EQ((std::vector<double>{-1, 0, 1}), loaded.values["cellA_012RawLapse1"]);
}

// The lapse waves hold 32-bit integers: sweeps more than 65,535 s after the first were all sent
// with the lapse 65535 (as if recorded at the same moment), while the plot kept their own times.
TEST(AdPeakPlotIgor, RegressionLapsesPast65535SecondsWereClamped)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    PeakPlotSettingsGuard keep;
    adPeakIgorSettings().meanOn = 0;
    Loaded loaded;
    loaded.attach(igor);
    QTemporaryDir dir;
    AdPeakPlot plot(nullptr);
    // Unit 0 only; the later sweeps 18 h, 27 h and 33 days after the first.
    for (const uint32_t x : {0u, 65535u, 65536u, 100000u, 2851200u}) {
        AdPeakPlot::Unit u;
        u.missing = 0b1110;
        u.x = x;
        u.values[0] = float(x % 7);
        plot.units.push_back(u);
    }
    AdPeakIgorSource s = adPeakIgorSourceOf(plot);
    s.fileBaseName = "cellA_012";
    s.folder = dir.path();
    ASSERT_EQ(0, adPeakExportToIgor(s));
    EXPECT_EQ((std::vector<double>{0, 65535, 65536, 100000, 2851200}), loaded.values["cellA_012RawLapse1"]);
    EXPECT_EQ((std::vector<double>{0, 1, 2, 5, 2}), loaded.values["cellA_012RawPeak1"]);
}

// A channel whose unit holds µ as the Mac program writes it (the byte 0xB5): the source read the
// bytes as UTF-8 (a replacement character), and a unit read right went into the wave as UTF-8
// bytes that the hand-over reads as Latin-1, so Igor got "ÂµV". The Igor Text as Python reads it
// must carry the characters the window shows, cut to three characters, not three bytes.
TEST(AdPeakPlotIgor, RegressionUnitsOutsideAsciiReachedIgorGarbled)
{
    const struct {
        const char* bytes;  // the channel's unit bytes as the record holds them
        const char* shown;  // UTF-8 of what the window shows and Igor must read
    } cases[] = {
        {"\xb5V", "\xc2\xb5V"},
        {"\xb5mho", "\xc2\xb5mh"},
        {"pA", "pA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        HandOverFolders folders;
        PeakPlotSettingsGuard keep;
        adPeakIgorSettings().meanOn = 0;
        AdPeak record;
        record.channel_num = 1;
        record.channels[0].setUnit(c.bytes);
        record.peak(0)->peakchan = 0;
        AdPeakPlot plot(&record);
        for (const uint32_t x : {0u, 60u}) {
            AdPeakPlot::Unit u;
            u.missing = 0b1110;
            u.x = x;
            u.values[0] = 2.5f;
            plot.units.push_back(u);
        }
        AdPeakIgorSource s = adPeakIgorSourceOf(plot);
        EXPECT_EQ(QString::fromUtf8(c.shown), s.unitText[0].left(3));
        s.fileBaseName = QStringLiteral("cellA_012");
        ASSERT_EQ(0, adPeakExportToIgor(s));
        const QStringList files = folders.itxFiles();
        ASSERT_EQ(1, files.size());
        const ItxUnits units = readItxUnitsWithPython(files[0]);
        ASSERT_TRUE(units.error.isEmpty()) << units.error.toStdString();
        EXPECT_EQ(QString::fromUtf8(c.shown).toStdString(), units.data.value("cellA_012RawPeak1").toStdString());
        EXPECT_EQ(QString::fromUtf8(c.shown).toStdString(), units.data.value("cellA_012RawBase1").toStdString());
        EXPECT_EQ("sec", units.data.value("cellA_012RawLapse1").toStdString());
    }
}

// Record files named as labs name them: a date first, a space or a dash inside, 22 characters
// or more. Igor Pro takes a wave only under a legal name (a letter first, then letters, digits
// and underscores, 31 characters at most), so the hand-over stored the waves under their legal
// names while the graph, error-bar and layout commands named them by the file's own text: the
// graphs named waves that were not there, and the longer names were cut to 31 in the waves alone,
// so the four units' peak waves all became one name and overwrote each other.
TEST(AdPeakPlotIgor, RegressionNamesOfFilesNotLegalInIgorMissedTheirWaves)
{
    const QRegularExpression legal(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,30}$"));
    const QRegularExpression trace(QStringLiteral("^(?:Display|AppendToGraph)\\S*\\s+(.+?)\\s+vs\\s+(.+?)(?:\\s+as\\s+\".*\")?$"));
    const QRegularExpression errorBars(QStringLiteral("^ErrorBars (.+?) Y, wave=\\(([^,]+),([^,]+)\\)$"));
    const QRegularExpression rename(QStringLiteral("^DoWindow /C (.+)$"));
    const QRegularExpression layout(QStringLiteral("^(?:Layout/M/W=\\([^)]*\\)(?:/C=1)?|AppendToLayout/M) (.+?) \\("));
    for (const char* fileName : {"20270103 cell-A", "cellA_012", "slice3_cellB_20270103_01", "a.b;c"}) {
        SCOPED_TRACE(fileName);
        HandOverFolders folders;
        PeakPlotSettingsGuard keep;
        adPeakIgorSettings().meanWindowSec = 150;
        AdPeakIgorSource s = source();
        // All four units present, so that names differing only in their unit number are all made.
        for (AdPeakPlotUnit& u : s.sweeps)
            u.flags = 0;
        s.fileBaseName = QString::fromUtf8(fileName);
        ASSERT_EQ(0, adPeakExportToIgor(s));
        const QStringList files = folders.itxFiles();
        ASSERT_EQ(1, files.size());
        const ItxFile itx = readItxFile(files[0]);
        ASSERT_TRUE(itx.valid) << itx.error;
        std::set<std::string> waves;
        for (const ItxWave& w : itx.waves) {
            EXPECT_TRUE(legal.match(QString::fromStdString(w.name)).hasMatch()) << w.name;
            waves.insert(w.name);
        }
        // Raw: a lapse, a peak and a base wave per unit; mean: one lapse, and per unit a mean and
        // a standard deviation of the peaks and of the bases. Each its own name.
        EXPECT_EQ(4u * 3u + 1u + 4u * 4u, waves.size());
        std::set<std::string> graphs;
        int named = 0, laid = 0;
        for (const std::string& line : itx.commands)
            for (const QString& c : QString::fromStdString(line).split(QLatin1Char(';'))) {
                const QString command = c.trimmed();
                if (const auto m = trace.match(command); m.hasMatch()) {
                    ++named;
                    EXPECT_EQ(1u, waves.count(m.captured(1).toStdString())) << command.toStdString();
                    EXPECT_EQ(1u, waves.count(m.captured(2).toStdString())) << command.toStdString();
                }
                if (const auto m = errorBars.match(command); m.hasMatch()) {
                    for (int k = 1; k <= 3; ++k)
                        EXPECT_EQ(1u, waves.count(m.captured(k).toStdString())) << command.toStdString();
                }
                if (const auto m = rename.match(command); m.hasMatch()) {
                    EXPECT_TRUE(legal.match(m.captured(1)).hasMatch()) << command.toStdString();
                    graphs.insert(m.captured(1).toStdString());
                }
                if (const auto m = layout.match(command); m.hasMatch()) {
                    ++laid;
                    EXPECT_EQ(1u, graphs.count(m.captured(1).toStdString())) << command.toStdString();
                }
            }
        EXPECT_EQ(16, named);  // peak and base traces of four units in two graphs
        EXPECT_EQ(2u, graphs.size());
        EXPECT_EQ(2, laid);
        // The layout's title and the table keep the file's own name.
        bool titled = false;
        for (const std::string& line : itx.commands)
            titled |= QString::fromStdString(line).contains(QStringLiteral("\\f01") + s.fileBaseName + "\"");
        EXPECT_TRUE(titled);
    }
}

// A mean window of 0 s or less (the dialog takes any number) forms no window, so no mean wave was
// sent; the mean graph was still sent over those missing waves, and laid out. Such a length
// leaves the mean step out: the raw graph alone makes the layout.
TEST(AdPeakPlotIgor, RegressionMeanGraphOverNoWindowsNamedMissingWaves)
{
    const QRegularExpression trace(QStringLiteral("^(?:Display|AppendToGraph)\\S*\\s+(\\S+)\\s+vs\\s+(\\S+)"));
    for (const int16_t length : {int16_t(0), int16_t(-300)}) {
        SCOPED_TRACE(length);
        FakeIgor igor;
        HostGuard guard(&igor);
        PeakPlotSettingsGuard keep;
        Loaded loaded;
        loaded.attach(igor);
        QTemporaryDir dir;
        AdPeakIgorSource s = source();
        s.folder = dir.path();
        QString pasted = QStringLiteral("untouched");
        s.toPasteboard = [&](const QString& t) { pasted = t; };
        adPeakIgorSettings().meanWindowSec = length;
        adPeakIgorSettings().saveTable = 1;
        adPeakIgorSettings().copyTable = 1;
        ASSERT_EQ(0, adPeakExportToIgor(s));
        int traces = 0;
        for (const QString& command : igor.commands)
            for (const QString& c : command.split(QLatin1Char(';')))
                if (const auto m = trace.match(c.trimmed()); m.hasMatch()) {
                    ++traces;
                    EXPECT_EQ(1u, loaded.values.count(m.captured(1).toStdString())) << c.toStdString();
                    EXPECT_EQ(1u, loaded.values.count(m.captured(2).toStdString())) << c.toStdString();
                }
        EXPECT_EQ(4, traces);  // the raw graph's peak and base traces of the first and third measures
        EXPECT_EQ(0, igor.commands.filter(QStringLiteral("MeanGraph")).size());
        const QStringList layout = igor.commands.filter(QStringLiteral("Layout"));
        ASSERT_EQ(1, layout.size());
        EXPECT_TRUE(layout[0].startsWith(QStringLiteral("Layout/M/W=(4,3,17.5,20)/C=1 cellA_012RawGraph "))) << layout[0].toStdString();
        // No table without windows either.
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("cellA_012 peak mean table.txt"))));
        EXPECT_EQ(QStringLiteral("untouched"), pasted);
    }
}

// A record file's name and the measures' labels go into Igor's quoted texts (the layout's title
// box, the axis labels, the legend). A double quote or a backslash in them ended the text early
// or escaped its closing quote, so the rest of the command was read as commands of its own.
TEST(AdPeakPlotIgor, RegressionQuotesAndBackslashesInNamesAndLabelsEndedIgorTexts)
{
    struct Case {
        const char* fileName;
        const char* peakLabel;
        const char* baseLabel;
    };
    const Case cases[] = {
        {"cell \"A\"", "peak1", "base1"},
        {"cell\\", "5\" pulse", "base\\"},
        {"plain", "a\\\"b", "\";Beep;\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        FakeIgor igor;
        HostGuard guard(&igor);
        PeakPlotSettingsGuard keep;
        std::strcpy(adPeakIgorSettings().peakLabel[0], c.peakLabel);
        std::strcpy(adPeakIgorSettings().baseLabel[0], c.baseLabel);
        adPeakIgorSettings().meanOn = 0;
        AdPeakIgorSource s = source();
        s.sweeps.resize(2); // only unit 0 present
        s.fileBaseName = QString::fromUtf8(c.fileName);
        ASSERT_EQ(0, adPeakExportToIgor(s));

        const QStringList box = igor.commands.filter(QStringLiteral("Textbox/F=0/A=LB/X=80/y=94"));
        ASSERT_EQ(1, box.size());
        const std::vector<std::string> layoutTexts = igorStringLiterals(box[0].toStdString());
        ASSERT_EQ(2u, layoutTexts.size()) << box[0].toStdString();
        EXPECT_EQ(std::string("\\Z20\\f01") + c.fileName, layoutTexts[1]);

        std::vector<std::string> labels;
        std::string legend;
        for (const QString& command : igor.commands) {
            const std::string text = command.toStdString();
            for (size_t at = 0; (at = text.find("Label ", at)) != std::string::npos; ++at) {
                const std::vector<std::string> t = igorStringLiterals(text.substr(at, text.find(";Model", at) - at));
                ASSERT_EQ(1u, t.size()) << text;
                labels.push_back(t[0]);
            }
            if (command.startsWith(QStringLiteral("Legend "))) {
                const std::vector<std::string> t = igorStringLiterals(text);
                ASSERT_EQ(1u, t.size()) << text;
                legend = t[0];
            }
        }
        EXPECT_EQ((std::vector<std::string>{c.peakLabel, c.baseLabel}), labels);
        cstring peakWave, baseWave;
        adPeakWaveName(&peakWave, s.fileBaseName, AdPeakPart::Raw, AdPeakKind::Peak, 0);
        adPeakWaveName(&baseWave, s.fileBaseName, AdPeakPart::Raw, AdPeakKind::Base, 0);
        EXPECT_EQ(std::string("\\s(") + peakWave.text() + ") " + c.peakLabel + "\n\\s(" + baseWave.text() + ") " +
                      c.baseLabel,
                  legend);
    }
}

// The legend is cut at 399 characters; escaped quotes in long labels put backslashes all along
// it, and a cut between a backslash and the character it escapes must still leave the legend's
// text closed, with the margins and the display mode after it.
TEST(AdPeakPlotIgor, LegendCutInsideAnEscapeStaysClosed)
{
    for (int length = 1; length <= 19; ++length) {
        SCOPED_TRACE(length);
        FakeIgor igor;
        HostGuard guard(&igor);
        PeakPlotSettingsGuard keep;
        for (int u = 0; u < 4; ++u) {
            std::memset(adPeakIgorSettings().peakLabel[u], '"', size_t(length));
            adPeakIgorSettings().peakLabel[u][length] = 0;
            std::memset(adPeakIgorSettings().baseLabel[u], '"', size_t(length));
            adPeakIgorSettings().baseLabel[u][length] = 0;
        }
        AdPeakIgorSource s = source();
        for (AdPeakPlotUnit& w : s.sweeps)
            w.flags = 0;
        s.fileBaseName = QString(21, QLatin1Char('n'));
        ASSERT_EQ(0, adPeakSendGraph(s, 0));
        const QStringList legends = igor.commands.filter(QRegularExpression(QStringLiteral("^Legend ")));
        ASSERT_EQ(1, legends.size());
        const std::string command = legends[0].toStdString();
        const std::vector<std::string> texts = igorStringLiterals(command);
        ASSERT_EQ(1u, texts.size()) << command;
        EXPECT_NE("<open>", texts[0]) << command;
        // What follows the legend's closing quote, in the same command or the next one.
        const size_t close = command.rfind('"');
        std::string rest = command.substr(close + 1);
        const qsizetype at = igor.commands.indexOf(legends[0]);
        if (rest.empty() && at + 1 < igor.commands.size())
            rest = ";" + igor.commands[at + 1].toStdString();
        EXPECT_EQ(at + (command.substr(close + 1).empty() ? 2 : 1), igor.commands.size());
        EXPECT_EQ(";ModifyGraph margin(left) = 192,margin(right)=192,mode=2;", rest) << command;
    }
}
