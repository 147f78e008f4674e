// The ensemble's delimited text, read back with Python's csv module.
#include <gtest/gtest.h>

#include "events/eventEnsemble.h"
#include "events/eventEnsembleClusterAnalysis.h"
#include "events/eventEnsemblePlot.h"
#include "events/eventEnsemblePlotData.h"
#include "tests/events/ensembleFixtures.h"
#include "tests/support/pythonPeer.h"

namespace {

std::shared_ptr<EventEnsembleExp> textExp()
{
    auto set = std::make_shared<EventEnsembleDetectSet>();
    set->name = "event detect set[1]";
    set->events.push_back(std::make_shared<EventEnsembleEvent>(QVariantMap{
        {"lapseSec", 1.5}, {"peakVal", 2.0}, {"startSec", 1.25}, {"endSec", 2.0}, {"halfWidthSec", 0.5},
        {"areaUnderCurve", 3.0}, {"slopePerMs", 0.25}}));
    set->events.push_back(std::make_shared<EventEnsembleEvent>(QVariantMap{{"lapseSec", 6.0}, {"peakVal", 4.0}}));
    auto x = oneSetExp(set, 10, {5.0}, {{"dataTypeID", "ad"}, {"name", "F/F0"}});
    x->name = "a001";
    x->cells[0]->roiInfo = {{"roiID", 0}, {"rectPix", "{{10, 26}, {5, -6}}"}, {"pixSizeUm", "{0.5, 0.5}"}, {"isOval", true}};
    return x;
}

} // namespace

TEST(EventEnsembleText, LinesReadBackWithCsv)
{
    EventEnsemble ens;
    ens.addExp(textExp());
    const QString text = eventEnsemblePlotText(ens, ens.exps, ",");
    const QString script = R"PY(
import csv, sys
rows = list(csv.reader(sys.stdin))
print(len(rows))
print('|'.join(rows[0][:4]))
for r in rows[1:]:
    print('|'.join(r))
)PY";
    std::string out;
    ASSERT_TRUE(runPython("-c \"" + script.toStdString() + "\"", text.toStdString(), &out));
    EXPECT_EQ(out,
              "3\n"
              "period|exp|Roi (oval)|left (pix)\n"
              "0|a001|0|10|20|5|6|5.000000|10.000000|2.500000|3.000000|F/F0|event detect set[1]|"
              "1.500000|2.000000|1.250000|0.750000|0.500000|3.000000|0.250000\n"
              "1|a001|0|10|20|5|6|5.000000|10.000000|2.500000|3.000000|F/F0|event detect set[1]|"
              "6.000000|4.000000|nan|0.000000|nan|nan|nan\n");   // a duration is always end - start
    // A dot plot writes nothing; a descriptor without set, no text at all.
    ens.plot1->comparedParam->plotType = "lapseSec";
    EXPECT_TRUE(eventEnsemblePlotText(ens, ens.exps, ",").isEmpty());
    EXPECT_FALSE(eventEnsemblePlotText(ens, ens.exps, ",").isNull());
    ens.plot1->comparedParam->plotType = "noparam";
    ens.plot1->detectSetIndex = 2;
    EXPECT_TRUE(eventEnsemblePlotText(ens, ens.exps, ",").isNull());
}

TEST(EventEnsembleText, AveragesAndCellsWithoutRoi)
{
    EventEnsemble ens;
    auto x = textExp();
    x->cells.front()->roiInfo.clear();
    ens.addExp(x);
    ens.plot1->averageInEachCell = true;
    // One period holding both events: each item is the mean of the events that have it.
    x->periods = {};
    const QString line = ens.plot1->textWithDelimiter("\t", ens.exps, 0);
    EXPECT_EQ(line.toStdString(), "0\ta001\t-1\t\t\t\t\t\t\t\t\tF/F0\tevent detect set[1]\t3.750000\t3.000000\t1.250000\t"
                                  "0.375000\t0.500000\t3.000000\t0.250000\n");
    ens.plot1->averageInEachExp = true;
    EXPECT_EQ(ens.plot1->textWithDelimiter("\t", ens.exps, 0).toStdString(), line.toStdString());
}

TEST(EventEnsembleText, ClusterColumnsWriteEachPeriodOnce)
{
    // With clusters shown the grid has several columns; the text still lists each line once.
    EventEnsemble ens;
    ens.addExp(textExp());
    ens.plot1->isEventParamCluster = true;
    ens.clusterAnalysis->clusterN = 3;
    ASSERT_EQ(eventEnsemblePlotColumnN(ens), 4);
    const QString text = eventEnsemblePlotText(ens, ens.exps, ",");
    EXPECT_EQ(text.count('\n'), 3) << text.toStdString();
    EXPECT_EQ(text.count("\n0,a001"), 1);
}

TEST(EventEnsembleText, ExperimentMeanOfEventsLeavesOutTheEventsWithoutTheValue)
{
    // Averaged per experiment but not per cell, each row is one event: a column's mean is that
    // of the events that carry the value, as the per-cell mean is, not nan because the second
    // event has no start, half width, area or slope. By hand: peak times (1.5 + 6) / 2, peak
    // values (2 + 4) / 2, durations (0.75 + 0) / 2, the others those of the first event alone.
    EventEnsemble ens;
    auto x = textExp();
    x->periods = {};
    ens.addExp(x);
    ens.plot1->averageInEachExp = true;
    const std::string expected = "0\ta001\t0\t10\t20\t5\t6\t5.000000\t10.000000\t2.500000\t3.000000\tF/F0\t"
                                 "event detect set[1]\t3.750000\t3.000000\t1.250000\t0.375000\t0.500000\t"
                                 "3.000000\t0.250000\n";
    EXPECT_EQ(ens.plot1->textWithDelimiter("\t", ens.exps, 0).toStdString(), expected);
    // One cell: the same line as its own mean.
    ens.plot1->averageInEachCell = true;
    EXPECT_EQ(ens.plot1->textWithDelimiter("\t", ens.exps, 0).toStdString(), expected);
}

TEST(EventEnsembleText, CellMeanWritesZeroForAnItemNoEventHasAndEmptyExperimentsHaveNoTitle)
{
    // Neither event has a half width: the cell's mean line writes 0.000000 for it, while each
    // event alone writes nan.
    EventEnsemble ens;
    auto x = textExp();
    x->periods = {};
    for (const auto& e : x->cells[0]->channels.first()->detectSets[0]->events)
        e->dict.remove("halfWidthSec");
    ens.addExp(x);
    const QStringList single = ens.plot1->textWithDelimiter(",", ens.exps, 0).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(single.size(), 2);
    for (const QString& line : single)
        EXPECT_EQ(line.split(',').value(17), QString("nan")) << line.toStdString();
    ens.plot1->averageInEachCell = true;
    const QStringList mean = ens.plot1->textWithDelimiter(",", ens.exps, 0).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(mean.size(), 1);
    EXPECT_EQ(mean[0].split(',').mid(13).join(','),
              QString("3.750000,3.000000,1.250000,0.375000,0.000000,3.000000,0.250000"));

    // An experiment without cells gives no header; the next one with cells gives it.
    auto empty = std::make_shared<EventEnsembleExp>();
    empty->name = "a000";
    EXPECT_TRUE(ens.plot1->textTitleWithDelimiter(",", {empty}).isEmpty());
    const QString title = ens.plot1->textTitleWithDelimiter(",", {empty, x});
    EXPECT_TRUE(title.startsWith("period,exp,Roi (oval),left (pix),")) << title.toStdString();
    EXPECT_TRUE(title.endsWith(",chan,set,Peak time,Peak value (peak - base),Start time,Duration,Half width,"
                               "Area under curve,Slope"))
        << title.toStdString();
}
