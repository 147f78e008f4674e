// The export of A/D records to Igor Pro, through a stand-in for Igor Pro: the data folder, the
// waves and the graph commands for one and several sweeps, axes, scale bars and the layout.

#include "ephys/formats/AdIgor.h"
#include "ephys/formats/IgorWave.h"
#include "ephys/formats/adIgorExport.h"
#include "tests/ephys/formats/fakeIgor.h"
#include "tests/support/pythonPeer.h"
#include "core/fileT.h"
#include "core/pref.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Board 7, 100 µs per point, 1,000 points (0.1 s), channels in 0.5 pA per count.
std::unique_ptr<AdIgor> igorExportRecord(int channels)
{
    auto r = std::make_unique<AdIgor>(7);
    r->channel_num = channels;
    r->interval_unit = 100;
    r->sampling_num = 1000;
    r->duration = 0.1;
    r->disp_starttime = 0;
    r->disp_stoptime = 0.1;
    EXPECT_EQ(0, r->clearData());
    std::strcpy(r->data_id, "ab12");
    for (int c = 0; c < channels; ++c) {
        r->channels[c].scale = 0.5;
        r->channels[c].scale0 = 0;
        r->channels[c].scaleMode = 0;
        r->channels[c].dispmin = -100;
        r->channels[c].dispmax = 100;
    }
    return r;
}

std::array<RGB16, 8> colors()
{
    std::array<RGB16, 8> c{};
    c[0] = {65535, 0, 0};
    c[1] = {0, 0, 65535};
    return c;
}

// The commands after the folder and the wave loads.
QStringList graphCommands(const FakeIgor& igor)
{
    QStringList out;
    for (const QString& c : igor.commands)
        if (!c.startsWith("LoadWave") && !c.startsWith("NewDataFolder"))
            out << c;
    return out;
}

struct IgorExportSettingsGuard {
    AdIgorExportSettings saved = adIgorExportSettings();
    ~IgorExportSettingsGuard() { adIgorExportSettings() = saved; }
};

} // namespace

TEST(AdIgorExport, TimeStampedFolder)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    QString name, path;
    const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7, 890));
    ASSERT_EQ(0, igorTimeStampedFolderAt(t, QString(), &name, &path));
    EXPECT_EQ("f260304_0506078", name.toStdString());
    EXPECT_EQ("root:f260304_0506078", path.toStdString());
    EXPECT_EQ("NewDataFolder /O root:f260304_0506078; SetDataFolder root:f260304_0506078",
              igor.commands[0].toStdString());
    ASSERT_EQ(0, igorTimeStampedFolderAt(t, "cell 3 of a long experiment", &name, nullptr));
    EXPECT_EQ("f260304_0506078_cell_3_of_a_lon", name.toStdString());
    EXPECT_TRUE(isIgorLayoutError("error: there are no page layouts"));
    EXPECT_FALSE(isIgorLayoutError("no such wave"));
}

TEST(AdIgorExport, DefaultsOfAOneSweepWindow)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    IgorExportSettingsGuard keep;
    adIgorExportSettings() = AdIgorExportSettings();
    auto r = igorExportRecord(2);
    ASSERT_EQ(0, adExportToIgor(*r, 1, colors(), QString(), nullptr));
    ASSERT_TRUE(igor.commands[0].startsWith("NewDataFolder /O root:f"));
    EXPECT_EQ(2, igor.commands.filter("LoadWave").size());
    const QStringList g = graphCommands(igor);
    ASSERT_EQ(4, g.size()) << g.join("\n").toStdString();
    EXPECT_EQ("Display/L=l1 adab12_1 as \"plotab12\";DoWindow/C plotab12;"
              "ModifyGraph lsize=0.1,rgb(adab12_1)=(65535,0,0)",
              g[0].toStdString());
    EXPECT_EQ("ModifyGraph tick(bottom)=3,noLabel(bottom)=2,axThick(bottom)=0,tick(l1)=3,noLabel(l1)=2,axThick(l1)=0;"
              "SetAxis l1 -50,50;SetDrawEnv xcoord=bottom,ycoord=l1,linethick=2,save;DrawLine 85,-40,-15,-40;"
              "DrawLine 85,-40,85,-39",
              g[1].toStdString());
    EXPECT_EQ("AppendToGraph/L=l2 adab12_2;ModifyGraph lsize=0.1,rgb(adab12_2)=(0,0,65535)", g[2].toStdString());
    EXPECT_EQ("ModifyGraph tick(l2)=3,noLabel(l2)=2,axThick(l2)=0;SetAxis l2 -50,50;SetDrawEnv ycoord=l2;"
              "DrawLine 85,-40,85,-39",
              g[3].toStdString());
}

TEST(AdIgorExport, AxesSidesRangeAndLayout)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    IgorExportSettingsGuard keep;
    AdIgorExportSettings s;
    s.scaleBars = false;
    s.showAxes = true;
    s.blackTraces = true;
    s.putOnLayout = true;
    s.channels[1].axisSide = 1;
    s.channels[0].axisEnd = 50;
    adIgorExportSettings() = s;
    auto r = igorExportRecord(2);
    // No layout yet: Igor Pro says so, the export makes one and appends the graph.
    bool refused = false;
    igor.reply = [&](const QString& c) -> statusT {
        if (c.startsWith("AppendToLayout") && !refused) {
            refused = true;
            return errorMessage("there are no page layouts");
        }
        return -1;
    };
    ASSERT_EQ(0, adExportToIgor(*r, 1, colors(), "my graph", nullptr));
    const QStringList g = graphCommands(igor);
    ASSERT_EQ(7, g.size()) << g.join("\n").toStdString();
    EXPECT_EQ("Display/L adab12_1 as \"my_graph\";DoWindow/C my_graph;ModifyGraph lsize=0.1,rgb(adab12_1)=(0,0,0)",
              g[0].toStdString());
    EXPECT_EQ("ModifyGraph axisEnab(left)={0.00,0.50};SetAxis left -50,50", g[1].toStdString());
    EXPECT_EQ("AppendToGraph/R adab12_2;ModifyGraph lsize=0.1,rgb(adab12_2)=(0,0,0)", g[2].toStdString());
    EXPECT_EQ("SetAxis right -50,50", g[3].toStdString());
    EXPECT_EQ("AppendToLayout/M my_graph /F=0/T=1", g[4].toStdString());
    EXPECT_EQ("Layout /C=1 as \"my_graph\"", g[5].toStdString());
    EXPECT_EQ("AppendToLayout/M my_graph /F=0/T=1", g[6].toStdString());
}

TEST(AdIgorExport, ManySweepsGoInSeveralLists)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    IgorExportSettingsGuard keep;
    AdIgorExportSettings s;
    s.scaleBars = false;
    s.showAxes = true;
    adIgorExportSettings() = s;
    auto r = igorExportRecord(1);
    const std::vector<QString> names = {"wave_ten_c"};
    ASSERT_EQ(0, adExportToIgor(*r, 40, colors(), QString(), &names));
    QStringList lists;
    for (const QString& c : graphCommands(igor).join(";").split(';'))
        if (c.startsWith("Display/") || c.startsWith("AppendToGraph/"))
            lists << c;
    ASSERT_GE(lists.size(), 2);
    EXPECT_TRUE(lists[0].startsWith("Display/L wave_ten_c1,wave_ten_c2,")) << lists[0].toStdString();
    int sweeps = 0;
    for (const QString& l : lists) {
        const QString list = l.section(' ', 1, 1);
        EXPECT_LE(list.size(), 299 + 11);
        sweeps += int(list.split(',').size());
    }
    EXPECT_EQ(40, sweeps);
    EXPECT_TRUE(lists[1].startsWith("AppendToGraph/L wave_ten_c"));
    // Every sweep gets its colour, in commands shorter than Igor Pro's limit.
    int colored = 0;
    for (const QString& c : graphCommands(igor).join(";").split(';')) {
        EXPECT_LT(c.size(), 400);
        colored += int(c.count("rgb(wave_ten_c"));
    }
    EXPECT_EQ(40, colored);
    EXPECT_EQ(256, adExportToIgor(*r, 0, colors(), QString(), &names));
}

TEST(AdIgorExport, LinkedChannelsGetGraphsOfTheirOwnAndTracesUnderATimeCourse)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    auto r = igorExportRecord(3);
    r->channels[1].dispsw = 0;   // a channel switched off is left out
    r->channels[2].scale0 = 20;  // the range is (count - zero level) x scale: -60 .. 40
    std::array<RGB16, 8> c = colors();
    c[2] = {1, 2, 3};
    AdLinkedIgorWaves waves;
    ASSERT_EQ(0, exportAdChannelsToIgor(*r, QString(), 0, c, 2, 0.5f, &waves));
    EXPECT_EQ(2, igor.commands.filter("LoadWave").size());
    EXPECT_EQ("ab12_ad0", waves.names[0].toStdString());
    EXPECT_TRUE(waves.names[1].isEmpty()) << "no wave for the channel switched off";
    EXPECT_EQ("ab12_ad2", waves.names[2].toStdString());
    EXPECT_FLOAT_EQ(-50, waves.minima[0]);
    EXPECT_FLOAT_EQ(50, waves.maxima[0]);
    EXPECT_FLOAT_EQ(-60, waves.minima[2]);
    EXPECT_FLOAT_EQ(40, waves.maxima[2]);
    const QStringList g = graphCommands(igor);
    ASSERT_EQ(4, g.size()) << g.join("\n").toStdString();
    EXPECT_EQ("Display ab12_ad0 as \"plotab12_ad0_0\";DoWindow/C plotab12_ad0_0;"
              "ModifyGraph rgb=(65535,0,0),lsize=0.5;SetAxis left -50,50",
              g[0].toStdString());
    EXPECT_EQ("Display ab12_ad0 as \"plotab12_ad0_1\";DoWindow/C plotab12_ad0_1;"
              "ModifyGraph rgb=(65535,0,0),lsize=0.5;SetAxis left -50,50",
              g[1].toStdString());
    EXPECT_EQ("Display ab12_ad2 as \"plotab12_ad2_0\";DoWindow/C plotab12_ad2_0;"
              "ModifyGraph rgb=(1,2,3),lsize=0.5;SetAxis left -60,40",
              g[2].toStdString());

    EXPECT_EQ("ModifyGraph axisEnab(left)={0.26,1}"
              ";AppendToGraph /L=ad0 /C=(65535,0,0) ab12_ad0;SetAxis ad0 -50,50"
              ";ModifyGraph freePos(ad0)=0,axisEnab(ad0)={0, 0.24},lsize(ab12_ad0)=0.5"
              ";AppendToGraph /L=ad2 /C=(1,2,3) ab12_ad2;SetAxis ad2 -60,40"
              ";ModifyGraph freePos(ad2)=40,axisEnab(ad2)={0, 0.24},lsize(ab12_ad2)=0.5",
              adLinkedTracesIgorText(waves, c, 0.5f).toStdString());

    // Without graphs only the waves go.
    igor.commands.clear();
    ASSERT_EQ(0, exportAdChannelsToIgor(*r, QString(), 0, c, 0, 0.5f, &waves));
    EXPECT_TRUE(graphCommands(igor).isEmpty());
}

// A data ID that starts with a digit (the time-based ones do) or holds a blank is no Igor name:
// the waves Igor Pro receives get the legal name, and the graphs and the traces under the time
// course name those waves, not the raw ID.
TEST(AdIgorExport, RegressionLinkedTracesNamedWavesIgorNeverReceived)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    QStringList loaded;
    igor.onLoad = [&loaded](const QString& path) {
        // The name stored in the wave file, read by Igor's own format as Python's igor module
        // knows it.
        loaded << pypeer::run(QStringLiteral("import sys\nfrom igor import binarywave\n"
                                             "print(binarywave.load(sys.argv[1])['wave']['wave_header']['bname']"
                                             ".decode())\n"),
                              {path})
                      .trimmed();
    };
    for (const char* id : {"7A031415", "cell 3"}) {
        loaded.clear();
        igor.commands.clear();
        auto r = igorExportRecord(2);
        std::strcpy(r->data_id, id);
        AdLinkedIgorWaves waves;
        ASSERT_EQ(0, exportAdChannelsToIgor(*r, QString(), 0, colors(), 1, 0.5f, &waves)) << id;
        ASSERT_EQ(2, loaded.size()) << id;
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(loaded[c].toStdString(), waves.names[size_t(c)].toStdString()) << id;
            const QStringList g = graphCommands(igor);
            ASSERT_EQ(2, g.size()) << id;
            EXPECT_TRUE(g[c].startsWith(QStringLiteral("Display ") + loaded[c] + QStringLiteral(" as \"")))
                << g[c].toStdString();
        }
        const QString traces = adLinkedTracesIgorText(waves, colors(), 0.5f);
        for (const QString& name : loaded) {
            EXPECT_TRUE(traces.contains(QStringLiteral(") ") + name + QStringLiteral(";"))) << traces.toStdString();
            EXPECT_TRUE(traces.contains(QStringLiteral("lsize(") + name + QStringLiteral(")"))) << traces.toStdString();
        }
    }
}

namespace {

// A packet file of three one-channel A/D records "lk0001" .. "lk0003" whose samples tell them
// apart: sample i of record k is 1000 k + i counts (0.5 pA per count).
struct LinkedAdFile {
    QTemporaryDir dir;
    fileT file;
    std::vector<int64_t> positions;
    explicit LinkedAdFile(int records) : file(QUrl::fromLocalFile(dir.filePath("day.dta")))
    {
        QFile(dir.filePath("day.dta")).open(QIODevice::WriteOnly);
        for (int k = 1; k <= records; ++k) {
            AdConv rec;
            rec.board = 7;
            rec.channel_num = 1;
            rec.interval_unit = 100;
            EXPECT_EQ(0, rec.setSampleCount(50));
            rec.exp_time = 1000 + k;
            rec.setDataID(QByteArray("lk000" + QByteArray::number(k)).constData(), false);
            rec.setFile(file);
            rec.channels[0].scale = 0.5;
            rec.channels[0].scaleMode = 0;
            rec.channels[0].dispmin = -100;
            rec.channels[0].dispmax = 100;
            EXPECT_EQ(0, rec.clearData());
            for (int64_t i = 0; i < 50; ++i)
                rec.samples.at(0, 0)[i] = short(1000 * k + i);
            rec.setDataLoaded(true);
            EXPECT_EQ(0, rec.saveToFile(2));
            positions.push_back(rec.fpos);
        }
    }
    // A record shown on packet `k` (from 1), read with its data, as the A/D window holds it.
    std::unique_ptr<AdIgor> shownAt(int k)
    {
        auto r = std::make_unique<AdIgor>(7);
        r->setFile(file);
        r->fpos = positions[size_t(k - 1)];
        EXPECT_EQ(0, r->readFromFile(1, 0, false));
        return r;
    }
};

// The first value of every wave Igor Pro loads, in pA.
struct LoadedFirstValues {
    std::vector<float> values;
    explicit LoadedFirstValues(FakeIgor& igor)
    {
        igor.onLoad = [this](const QString& path) {
            fileT f(QUrl::fromLocalFile(path));
            IgorWave seen;
            heapT<unsigned char> data;
            ASSERT_EQ(0, igorReadBinaryWaveFile(&f, &seen, &data));
            values.push_back(reinterpret_cast<const float*>(data.data())[0]);
        };
    }
};

} // namespace

// The A/D record linked to an image may show another packet of its file: the channels that go
// to Igor Pro are those of the image's packet, and the record is back on its own packet after.
TEST(AdIgorExport, LinkedChannelsComeFromTheImagesPacket)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    LoadedFirstValues loaded(igor);
    LinkedAdFile day(3);
    auto r = day.shownAt(3);
    ASSERT_TRUE(adRecordInFileOfSeveralPackets(*r));
    AdLinkedIgorWaves waves;
    ASSERT_EQ(0, exportAdChannelsToIgor(*r, "LK0002", 0, colors(), 0, 0.5f, &waves)) << "letter case is ignored";
    EXPECT_EQ("lk0002_ad0", waves.names[0].toStdString());
    ASSERT_EQ(1u, loaded.values.size());
    EXPECT_FLOAT_EQ(0.5f * 2000, loaded.values[0]);
    EXPECT_EQ(day.positions[2], r->fpos);
    EXPECT_EQ("lk0003", r->dataIDString().toStdString());
    EXPECT_TRUE(r->databuf_valid);
    EXPECT_EQ(3000, r->samples.at(0, 0)[0]) << "the shown packet's data are read again";

    // The image's packet is the first one: the walk goes back through the file.
    loaded.values.clear();
    ASSERT_EQ(0, exportAdChannelsToIgor(*r, "lk0001", 0, colors(), 0, 0.5f, &waves));
    ASSERT_EQ(1u, loaded.values.size());
    EXPECT_FLOAT_EQ(0.5f * 1000, loaded.values[0]);
    EXPECT_EQ(day.positions[2], r->fpos);
}

TEST(AdIgorExport, LinkedChannelsOfAPacketNotInTheFileAreNotSent)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    LinkedAdFile day(3);
    auto r = day.shownAt(2);
    AdLinkedIgorWaves waves;
    waves.names[0] = "left over";
    EXPECT_EQ(256, exportAdChannelsToIgor(*r, "lk0009", 0, colors(), 1, 0.5f, &waves));
    EXPECT_TRUE(igor.commands.isEmpty()) << igor.commands.join("\n").toStdString();
    EXPECT_TRUE(waves.names[0].isEmpty()) << "no trace may name a wave that was not sent";
    EXPECT_EQ(day.positions[1], r->fpos);
    EXPECT_EQ("lk0002", r->dataIDString().toStdString());
    EXPECT_EQ(2000, r->samples.at(0, 0)[0]);
}

// A file of one packet holds nothing to choose from: the record's own data go, whatever the ID.
TEST(AdIgorExport, LinkedChannelsOfAOnePacketFileAreTheRecordsOwn)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    LoadedFirstValues loaded(igor);
    LinkedAdFile day(1);
    auto r = day.shownAt(1);
    EXPECT_FALSE(adRecordInFileOfSeveralPackets(*r));
    AdLinkedIgorWaves waves;
    ASSERT_EQ(0, exportAdChannelsToIgor(*r, "other", 0, colors(), 0, 0.5f, &waves));
    ASSERT_EQ(1u, loaded.values.size());
    EXPECT_FLOAT_EQ(0.5f * 1000, loaded.values[0]);
    EXPECT_EQ("lk0001_ad0", waves.names[0].toStdString());
}

// A record header can claim more channels than a record holds (boards of up to 16): the linked
// channels' names, ranges and the record's own channel table stay within their 8 entries.
TEST(AdIgorExport, RegressionLinkedChannelsBeyondTheEighthAreLeftOut)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    auto r = igorExportRecord(8);
    r->channel_num = 12;
    AdLinkedIgorWaves waves;
    ASSERT_EQ(0, exportAdChannelsToIgor(*r, QString(), 0, colors(), 1, 0.5f, &waves));
    r->channel_num = 8;
    EXPECT_EQ(8, igor.commands.filter("LoadWave").size());
    EXPECT_EQ("ab12_ad7", waves.names[7].toStdString());
    EXPECT_EQ(8, graphCommands(igor).size());
    EXPECT_FALSE(igor.commands.join('\n').contains("_ad8"));
}

// The export's graph left out the record's event marks: after each channel's axis and scale-bar
// commands the marks are drawn at their times in the export's time unit.
TEST(AdIgorExport, RegressionGraphLeftOutTheRecordsEventMarks)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    IgorExportSettingsGuard keep;
    const QVariant savedColours = Pref("ElOp_EventMarks_colors").value();
    Pref("ElOp_EventMarks_colors").setValue(QVariantList{QVariantList{7, 8, 9}});
    adIgorExportSettings() = AdIgorExportSettings();
    auto r = igorExportRecord(2);
    ElOp::EventMark mark;
    mark.time = 0.025;
    ASSERT_NE(nullptr, r->eventMarks.append(mark));
    ASSERT_EQ(0, adExportToIgor(*r, 1, colors(), QString(), nullptr));
    const QStringList g = graphCommands(igor);
    const QString arrow = "SetDrawEnv xcoord=bottom,ycoord=prel,linefgc=(7,8,9),arrow=1,linethick=2;"
                          "drawline 25,0.05,25,0.3";
    ASSERT_EQ(6, g.size()) << g.join("\n").toStdString();
    EXPECT_TRUE(g[1].startsWith("ModifyGraph tick(bottom)=3"));
    EXPECT_EQ(arrow, g[2]);
    EXPECT_TRUE(g[3].startsWith("AppendToGraph/L=l2 "));
    EXPECT_EQ(arrow, g[5]);

    // Without a graph no arrow is drawn.
    igor.commands.clear();
    adIgorExportSettings().makeGraph = false;
    ASSERT_EQ(0, adExportToIgor(*r, 1, colors(), QString(), nullptr));
    EXPECT_TRUE(graphCommands(igor).isEmpty()) << graphCommands(igor).join("\n").toStdString();
    Pref("ElOp_EventMarks_colors").setValue(savedColours);
}
