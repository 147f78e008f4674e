#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/graphExport.h"
#include "plot/graphIgorLink.h"
#include "tests/plot/plotTestSupport.h"
#include "plot/plotXY.h"
#include "core/qvStatus.h"

#include "tests/support/itxReader.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace graph;
using plottest::RecordingIgor;
using plottest::view;

namespace {

QStringList traceCommands(const RecordingIgor& igor)
{
    QStringList out;
    for (const QString& c : igor.commands)
        if (c.startsWith(QStringLiteral("Display")) || c.startsWith(QStringLiteral("AppendToGraph")))
            out << c;
    return out;
}

void nameAxes(Graph& g, Plot* p)
{
    p->yAxis->igorName = igorAxisName(g, p->yAxis);
    p->xAxis->igorName = igorAxisName(g, p->xAxis);
}

} // namespace

TEST(IgorExport, FirstPlotOpensTheGraphWithTheDocumentedLine)
{
    RecordingIgor igor;
    Graph g(nullptr);
    g.deleteAllPlots();
    auto* p = new PlotXY<double, double>(&g);
    g.appendPlot(p);
    p->colors = {Color::black()};
    p->style = 1;
    std::vector<double> x = {1, 2, 3}, y = {4, 5, 6};
    auto ax = view(x);
    p->addData(view(y), &ax);
    nameAxes(g, p);
    int counter = 0;
    EXPECT_EQ(p->exportToIgor(0, &counter), 0);
    EXPECT_EQ(counter, 1);
    ASSERT_EQ(igor.commands.size(), 1);
    EXPECT_EQ(igor.commands[0],
              QStringLiteral("Display/L=left/B=bottom yywv1 vs xxwv1; ModifyGraph rgb=(0,0,0),lsize=1.000000,mode=2,"
                             "axisEnab(left)={0.000000,1.000000},axisEnab(bottom)={0.000000,1.000000},"
                             "freePos(bottom)=0"));
    ASSERT_EQ(igor.waves.size(), 2u);
    EXPECT_EQ(igor.waves[0].name, QStringLiteral("yywv1"));
    EXPECT_EQ(igor.waves[0].type, kIgorFloat64);
    EXPECT_EQ(igor.waveValues[0], y);
    EXPECT_EQ(igor.waves[1].name, QStringLiteral("xxwv1"));
    EXPECT_EQ(igor.waveValues[1], x);
}

TEST(IgorExport, TwoSetsWithoutXOrNames)
{
    RecordingIgor igor;
    Graph g(nullptr);
    auto* p = dynamic_cast<PlotY<double>*>(g.plots.elementAt(0));
    ASSERT_NE(p, nullptr);
    std::vector<double> y = {1, 2, 3};
    p->addData(view(y));
    p->addData(view(y));
    nameAxes(g, p);
    int counter = 0;
    EXPECT_EQ(p->exportToIgor(0, &counter), 0);
    EXPECT_EQ(counter, 2);
    // Only the y waves are loaded.
    ASSERT_EQ(igor.waves.size(), 2u);
    EXPECT_EQ(igor.waves[0].name, QStringLiteral("yywv1"));
    EXPECT_EQ(igor.waves[1].name, QStringLiteral("yywv2"));
    const QStringList t = traceCommands(igor);
    ASSERT_EQ(t.size(), 2);
    EXPECT_TRUE(t[0].startsWith(QStringLiteral("Display/L=left/B=bottom yywv1; ModifyGraph")));
    EXPECT_EQ(t[1], QStringLiteral("AppendToGraph/L=left/B=bottom yywv2; ModifyGraph rgb(yywv2)=(0,0,0),"
                                   "lsize(yywv2)=1.000000"));
    EXPECT_FALSE(t[0].contains(QStringLiteral(" vs ")));
    EXPECT_FALSE(t[1].contains(QStringLiteral("axisEnab")));
}

TEST(IgorExport, SecondPlotIsAppendedWithPrefixedNames)
{
    RecordingIgor igor;
    Graph g(nullptr);
    PlotXY<double, double> p(&g);
    std::vector<double> y = {1, 2}, x = {0, 1};
    auto ax = view(x);
    p.addData(view(y), &ax);
    nameAxes(g, &p);
    int counter = 3;
    EXPECT_EQ(p.exportToIgor(1, &counter), 0);
    EXPECT_EQ(counter, 4);
    EXPECT_EQ(igor.waves[0].name, QStringLiteral("p2yywv1"));
    EXPECT_EQ(igor.waves[1].name, QStringLiteral("p2xxwv1"));
    const QStringList t = traceCommands(igor);
    ASSERT_EQ(t.size(), 1);
    EXPECT_TRUE(t[0].startsWith(QStringLiteral("AppendToGraph/L=left/B=bottom p2yywv1 vs p2xxwv1")));
}

TEST(IgorExport, WaveNamesFromTheNameLists)
{
    RecordingIgor igor;
    Graph g(nullptr);
    PlotY<double> p(&g);
    std::vector<double> y = {1, 2};
    for (int i = 0; i < 3; ++i)
        p.addData(view(y));
    p.yNames = QStringList{QStringLiteral("dF")};
    nameAxes(g, &p);
    int counter = 0;
    p.exportToIgor(0, &counter);
    ASSERT_EQ(igor.waves.size(), 3u);
    EXPECT_EQ(igor.waves[0].name, QStringLiteral("ydF"));
    EXPECT_EQ(igor.waves[1].name, QStringLiteral("ydF2"));
    EXPECT_EQ(igor.waves[2].name, QStringLiteral("ydF3"));
    igor.waves.clear();
    p.yNames = QStringList{QStringLiteral("a"), QString()};
    p.exportToIgor(0, &counter);
    EXPECT_EQ(igor.waves[1].name, QStringLiteral("y")); // an empty entry is used as it is
    EXPECT_EQ(igor.waves[2].name, QStringLiteral("ya3"));
}

TEST(IgorExport, WaveDescriptorCarriesUnitsScalingAndFullScale)
{
    RecordingIgor igor;
    Graph g(nullptr);
    PlotY<double> p(&g);
    std::vector<double> y(8, 1.0);
    p.addData(view(y));
    p.xAxis->setRange(2, 6);
    p.xAxis->unit.text = QStringLiteral("msec");
    p.yAxis->unit.text = QStringLiteral("mV");
    p.yAxis->optimalRange[0] = -1;
    p.yAxis->optimalRange[1] = 3;
    nameAxes(g, &p);
    int counter = 0;
    p.exportToIgor(0, &counter);
    const IgorWave& w = igor.waves[0];
    EXPECT_EQ(w.points, 8);
    EXPECT_EQ(w.xUnits, QStringLiteral("mse"));
    EXPECT_EQ(w.dataUnits, QStringLiteral("mV"));
    EXPECT_DOUBLE_EQ(w.xDelta, 4.0 / 8);
    EXPECT_DOUBLE_EQ(w.xOffset, 2);
    EXPECT_TRUE(w.fullScaleValid);
    EXPECT_EQ(w.fullScaleTop, -1);
    EXPECT_EQ(w.fullScaleBottom, 3);
    p.yAxis->optimalRange[0] = p.yAxis->optimalRange[1] = 0;
    igor.waves.clear();
    p.exportToIgor(0, &counter);
    EXPECT_FALSE(igor.waves[0].fullScaleValid);
}

TEST(IgorExport, FitCurvesAreAppendedAsWaves)
{
    RecordingIgor igor;
    Graph g(nullptr);
    PlotY<double> p(&g);
    std::vector<double> y(500, 0.0);
    p.addData(view(y));
    p.addData(view(y));
    p.xAxis->setRange(0, 10);
    p.fitType = 5;
    for (int i = 0; i < 2; ++i) {
        Plot::Fit& f = *p.fits.elementAt(i);
        f.ok = true;
        f.params[0] = 1;
        f.params[1] = 2;
        f.params[2] = 5;
    }
    nameAxes(g, &p);
    int counter = 0;
    EXPECT_EQ(p.exportToIgor(0, &counter), 0);
    const IgorWave* fx = igor.wave(QStringLiteral("xxwv1_fit"));
    const IgorWave* fc = igor.wave(QStringLiteral("yywv1_fit0"));
    ASSERT_TRUE(fx && fc);
    EXPECT_EQ(fx->points, 1000);
    EXPECT_EQ(fc->points, 1000);
    EXPECT_EQ(igor.wave(QStringLiteral("yywv1_fit1")), nullptr); // one curve for a gaussian
    const QStringList t = traceCommands(igor);
    EXPECT_TRUE(t.contains(QStringLiteral("AppendToGraph yywv1_fit0 vs xxwv1_fit; ModifyGraph "
                                          "rgb(yywv1_fit0)=(65535,39168,65535)")));
    // The second set's curves carry the right-axis flag with the y axis's name.
    EXPECT_TRUE(t.contains(QStringLiteral("AppendToGraph/R=left yywv2_fit0 vs xxwv2_fit; ModifyGraph "
                                          "rgb(yywv2_fit0)=(65535,39168,65535)")));
    // The fit x wave runs over the x axis.
    const auto& values = igor.waveValues[size_t(std::distance(
        igor.waves.begin(), std::find_if(igor.waves.begin(), igor.waves.end(),
                                         [](const IgorWave& w) { return w.name == QLatin1String("xxwv1_fit"); })))];
    EXPECT_EQ(values.front(), 0);
    EXPECT_DOUBLE_EQ(values.back(), 10);

    // A double exponential gives three curves in the three colours.
    RecordingIgor igor2;
    p.fitType = 2;
    p.fits.elementAt(0)->params[3] = 1;
    p.fits.elementAt(0)->params[4] = -1;
    int c2 = 0;
    p.exportToIgor(0, &c2);
    const QStringList t2 = traceCommands(igor2);
    EXPECT_TRUE(t2.join(QLatin1Char('|')).contains(QStringLiteral("rgb(yywv1_fit1)=(47872,47872,47872)")));
    EXPECT_TRUE(t2.join(QLatin1Char('|')).contains(QStringLiteral("rgb(yywv1_fit2)=(32768,65535,32768)")));
}

TEST(IgorExport, StyleTexts)
{
    RecordingIgor igor;
    Graph g(nullptr);
    g.stackAxes = false;
    PlotY<double> p(&g);
    p.style = 3;
    std::vector<double> y = {1, 2};
    p.addData(view(y));
    p.addData(view(y));
    nameAxes(g, &p);
    int counter = 0;
    p.exportToIgor(0, &counter);
    const QStringList t = traceCommands(igor);
    ASSERT_EQ(t.size(), 2);
    EXPECT_FALSE(t[0].contains(QStringLiteral("mode=")));
    for (const QString& c : t)
        EXPECT_TRUE(c.contains(QStringLiteral("freePos(left)=0,lblPosMode(left)=3,lblPos(left)=48"))) << c.toStdString();
    // Bars and an inner x axis.
    RecordingIgor igor2;
    g.stackAxes = true;
    p.style = 2;
    p.xAxis->linePosition = 0.5;
    p.yAxis->setRange(-3, 3);
    p.exportToIgor(0, &counter);
    EXPECT_TRUE(traceCommands(igor2)[0].contains(
        QStringLiteral("mode=5,hbFill=2,axisEnab(left)={0.000000,1.000000},axisEnab(bottom)={0.000000,1.000000},"
                       "freePos(bottom)={-3.000000,left}")));
}

TEST(IgorExport, ByteWavesAreRedimensionedUnsigned)
{
    RecordingIgor igor;
    Graph g(nullptr);
    PlotXY<unsigned char, double> p(&g);
    std::vector<double> y = {1, 2, 255};
    p.addData(view(y));
    nameAxes(g, &p);
    int counter = 0;
    EXPECT_EQ(p.exportToIgor(0, &counter), 0);
    EXPECT_EQ(igor.waves[0].type, kIgorInt8);
    EXPECT_EQ(igor.waveValues[0], (std::vector<double>{1, 2, 255}));
    EXPECT_EQ(igor.commands[0], QStringLiteral("Redimension /B/U yywv1"));
}

TEST(IgorExport, LongValuesGoAsDoubles)
{
    RecordingIgor igor;
    Graph g(nullptr);
    PlotY<long> p(&g);
    std::vector<double> y = {1, -5};
    p.addData(view(y));
    nameAxes(g, &p);
    int counter = 0;
    EXPECT_EQ(p.exportToIgor(0, &counter), 0);
    EXPECT_EQ(igor.waves[0].name, QStringLiteral("yywv1"));
    EXPECT_EQ(igor.waves[0].type, kIgorFloat64);
    EXPECT_EQ(igor.waveValues[0], (std::vector<double>{1, -5}));
}

TEST(IgorExport, FailuresStopTheExport)
{
    RecordingIgor igor;
    Graph g(nullptr);
    PlotY<double> p(&g);
    std::vector<double> y = {1, 2};
    p.addData(view(y));
    p.addData(view(y));
    nameAxes(g, &p);
    igor.failWaveNumber = 0;
    int counter = 0;
    EXPECT_EQ(p.exportToIgor(0, &counter), 266);
    EXPECT_EQ(counter, 1);
    EXPECT_TRUE(traceCommands(igor).isEmpty());
    // An unusable set: 256 at once.
    heapT<double>* empty = p.yData.addNew();
    (void)empty;
    RecordingIgor igor2;
    counter = 0;
    EXPECT_EQ(p.exportToIgor(0, &counter), 256);
    EXPECT_EQ(counter, 2);
}

TEST(IgorGraphExport, CommandOrderAndLabels)
{
    RecordingIgor igor;
    Graph g(nullptr);
    auto* p = dynamic_cast<PlotY<double>*>(g.plots.elementAt(0));
    std::vector<double> y = {1, 2};
    p->addData(view(y));
    g.xAxes.elementAt(0)->label.text = QStringLiteral("time");
    g.yAxes.elementAt(0)->label.text = QStringLiteral("I");
    EXPECT_EQ(exportGraphToIgor(g, QStringLiteral("cell"), false), 0);
    ASSERT_EQ(igor.commands.size(), 5);
    EXPECT_EQ(igor.commands[0], QStringLiteral("Silent 2"));
    EXPECT_EQ(igor.commands[1],
              QStringLiteral("NewDataFolder /O root:f240905_1304056_cell; SetDataFolder root:f240905_1304056_cell"));
    EXPECT_TRUE(igor.commands[2].startsWith(QStringLiteral("Display/L=left/B=bottom yywv1")));
    EXPECT_EQ(igor.commands[3], QStringLiteral("Label bottom \"time\";ModifyGraph lblPosMode(bottom)=4,lblPos(bottom)=40;"
                                               "Label left \"I\";ModifyGraph lblPosMode(left)=4;"));
    EXPECT_EQ(igor.commands[4], QStringLiteral("Silent 3"));
    EXPECT_EQ(igor.activations, 1);
    // With the fn key held there is no "Silent 2".
    RecordingIgor igor2;
    exportGraphToIgor(g, QString(), true);
    EXPECT_TRUE(igor2.commands[0].startsWith(QStringLiteral("NewDataFolder /O root:f240905_1304056;")));
}

TEST(IgorGraphExport, FirstFailingPlotEndsWithSilent3AndActivation)
{
    RecordingIgor igor;
    Graph g(nullptr);
    auto* belt = new PlotBelt(&g); // exports nothing: 270
    g.appendPlot(belt);
    std::vector<double> y = {1, 2};
    dynamic_cast<PlotY<double>*>(g.plots.elementAt(0))->addData(view(y));
    EXPECT_EQ(exportGraphToIgor(g, QStringLiteral("x"), false), 270);
    EXPECT_EQ(igor.commands.last(), QStringLiteral("Silent 3"));
    EXPECT_EQ(igor.activations, 1);
    // No plots and a failing folder command: that status.
    RecordingIgor igor2;
    igor2.failCommandText = QStringLiteral("NewDataFolder");
    g.deleteAllPlots();
    EXPECT_EQ(exportGraphToIgor(g, QStringLiteral("x"), false), 266);
    EXPECT_EQ(igor2.commands.last(), QStringLiteral("Silent 3"));
}

TEST(IgorGraphExport, AxisNamesWithSeveralAxes)
{
    Graph g(nullptr);
    Axis* b1 = g.addAxisX();
    EXPECT_EQ(igorAxisName(g, g.yAxes.elementAt(0)), QStringLiteral("left"));
    EXPECT_EQ(igorAxisName(g, g.xAxes.elementAt(0)), QStringLiteral("b0"));
    EXPECT_EQ(igorAxisName(g, b1), QStringLiteral("b1"));
    b1->lowSide = false;
    EXPECT_EQ(igorAxisName(g, b1), QStringLiteral("t1"));
    g.yAxes.elementAt(0)->lowSide = false;
    EXPECT_EQ(igorAxisName(g, g.yAxes.elementAt(0)), QStringLiteral("right"));
}

// Without Igor Pro the export is handed over as one Igor Text file named after the export: the
// plot's wave as a block with its values, the commands as X lines in the order sent.
TEST(IgorGraphExport, WithoutIgorProTheExportIsWrittenAsIgorText)
{
    HandOverFolders folders;
    Graph g(nullptr);
    std::vector<double> y = {1, 2};
    dynamic_cast<PlotY<double>*>(g.plots.elementAt(0))->addData(view(y));
    EXPECT_EQ(exportGraphToIgor(g, QStringLiteral("x"), false), 0);
    const QStringList files = folders.itxFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(QFileInfo(files[0]).fileName(), QStringLiteral("x.itx"));
    const ItxFile f = readItxFile(files[0]);
    ASSERT_TRUE(f.valid) << f.error;
    ASSERT_EQ(f.waves.size(), 1u);
    EXPECT_EQ(f.waves[0].values, (std::vector<double>{1, 2}));
    ASSERT_GE(f.commands.size(), 3u);
    EXPECT_EQ(f.commands.front(), "Silent 2");
    EXPECT_EQ(f.commands.back(), "Silent 3");
    EXPECT_NE(std::find_if(f.commands.begin(), f.commands.end(),
                           [&](const std::string& c) { return c.rfind("Display", 0) == 0 && c.find(f.waves[0].name) != std::string::npos; }),
              f.commands.end());
}

TEST(IgorTexts, WaveSetRefusesHugeWaves)
{
    IgorWave w;
    const QString n = QStringLiteral("big");
    EXPECT_EQ(igorWaveSet(w, &n, kIgorFloat64, 20000000, {}, {}, 1, 0, false, 0, 1), 266);
    EXPECT_EQ(currentErrorText(), QStringLiteral("Data points must be less than 20000000 for Igor"));
    EXPECT_TRUE(w.name.isEmpty());
    EXPECT_EQ(w.points, 0);
    EXPECT_EQ(igorWaveSet(w, &n, kIgorFloat64, 19999999, QStringLiteral("abcdef"), {}, 1, 0, false, 0, 1), 0);
    EXPECT_EQ(w.dataUnits, QStringLiteral("abc"));
}

TEST(IgorTexts, TraceStyleAndCommandForms)
{
    EXPECT_EQ(igorTraceStyleText(QString(), nullptr, -1, QString()), QString());
    EXPECT_EQ(igorTraceStyleText(QString(), nullptr, -1, QStringLiteral("mode=2")),
              QStringLiteral("; ModifyGraph mode=2"));
    const IgorRgb c{1, 2, 3};
    EXPECT_EQ(igorTraceStyleText(QStringLiteral("(w)"), &c, 2, QString()),
              QStringLiteral("; ModifyGraph rgb(w)=(1,2,3),lsize(w)=2.000000"));
    EXPECT_EQ(igorAppendToGraphText(QStringLiteral("w"), nullptr, nullptr, false, QString(), nullptr, QString(), false,
                                    QString(), -1),
              QStringLiteral("AppendToGraph/R/T w"));
    const QString win = QStringLiteral("G0"), title = QStringLiteral("T");
    const double rect[4] = {1, 2, 3, 4};
    EXPECT_EQ(igorDisplayText(QStringLiteral("w"), nullptr, &win, &title, rect, nullptr, QString(), QStringLiteral("r0"),
                              false, QString(), true, -1),
              QStringLiteral("Display/R=r0 /W=(1.000000,2.000000,3.000000,4.000000) /N=G0 w as \"T\""));
    EXPECT_EQ(igorRgb(Color::rgb(1, 0.6, 0)).g, unsigned(0.6 * 65535));
}
