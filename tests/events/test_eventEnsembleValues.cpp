// Values and pairs gathered from an ensemble, and the labels of its plot descriptors: small
// trees built in place, with results worked out by hand.
#include <gtest/gtest.h>

#include "events/eventEnsemble.h"
#include "events/eventEnsemblePlot.h"
#include "core/pref.h"

#include <cmath>

namespace {

std::shared_ptr<EventEnsembleEvent> valEvent(double t, double peak = 1.0, double start = -1)
{
    QVariantMap d{{"lapseSec", t}, {"peakVal", peak}};
    if (start >= 0)
        d.insert("startSec", start);
    return std::make_shared<EventEnsembleEvent>(d);
}

std::shared_ptr<EventEnsembleDetectSet> valSet(std::vector<std::shared_ptr<EventEnsembleEvent>> events,
                                               const QString& unit = "mV")
{
    auto s = std::make_shared<EventEnsembleDetectSet>();
    s->events = std::move(events);
    s->yunitTitle = unit;
    return s;
}

// A cell with channel "ad" holding the sets, and a bounding box.
std::shared_ptr<EventEnsembleCell> valCell(std::vector<std::shared_ptr<EventEnsembleDetectSet>> sets,
                                           const QString& rect = QString())
{
    auto c = std::make_shared<EventEnsembleCell>();
    auto ch = std::make_shared<EventEnsembleChan>();
    ch->dict = {{"dataTypeID", "ad"}, {"name", "Vm"}};
    ch->hasDict = true;
    ch->detectSets = std::move(sets);
    c->channels.insert("ad", ch);
    if (!rect.isEmpty())
        c->roiInfo = {{"roiID", 0}, {"rectPix", rect}, {"pixSizeUm", "{2, 2}"}};
    return c;
}

std::shared_ptr<EventEnsembleExp> valExp(double duration, QVariantList periods,
                                         std::vector<std::shared_ptr<EventEnsembleCell>> cells)
{
    auto x = std::make_shared<EventEnsembleExp>();
    x->name = "x";
    x->totalDurationSec = duration;
    x->periods = std::move(periods);
    x->cells = std::move(cells);
    return x;
}

std::vector<double> valuesIn(const EventEnsembleValueList& list)
{
    std::vector<double> v;
    for (const auto& r : list)
        v.push_back(r.value);
    return v;
}

class EventEnsembleValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pref("EventEnsembleHistoBinN").setValue(QVariant());
        Pref("EventEnsembleHistoBinW").setValue(QVariant());
    }
    EventEnsemble ens;
    EventEnsembleValueList gather(const QString& kind, int64_t period, bool exact = false,
                                  EventEnsembleClusterIDs ids = {-1, -1})
    {
        ens.plot1->plotType = kind;
        EventEnsembleValueList list;
        ens.plot1->addValuesToList(&list, ens.exps, period, exact, ids);
        return list;
    }
};

} // namespace

TEST_F(EventEnsembleValues, IntervalsFrequenciesAndPerEventValues)
{
    // Period 0 = [0, 5) with one event; period 1 = [5, 15) with events at 6, 7 and 9.
    ens.addExp(valExp(15, {5.0}, {valCell({valSet({valEvent(1, 2), valEvent(6, 3), valEvent(7, -5), valEvent(9, 4)})})}));
    EXPECT_EQ(valuesIn(gather("interval", 1)), (std::vector<double>{1.0, 2.0}));
    EXPECT_TRUE(gather("interval", 0).empty());   // a single event has no interval
    const auto f = gather("eventFreq", 1);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_FLOAT_EQ(float(f[0].value), 0.3f);
    EXPECT_EQ(f[0].index, -1);
    EXPECT_FALSE(f[0].event);
    const auto df = gather("deltaFreq", 1);
    ASSERT_EQ(df.size(), 1u);
    EXPECT_NEAR(df[0].value, 0.3 - 0.2, 1e-6);
    // The whole-set kinds give nothing when every passing event must give one record.
    EXPECT_TRUE(gather("eventFreq", 1, true).empty());
    EXPECT_TRUE(gather("interval", 1, true).empty());

    const auto peaks = gather("peakVal", 1);
    EXPECT_EQ(valuesIn(peaks), (std::vector<double>{3, -5, 4}));
    EXPECT_EQ(peaks[1].index, 2);
    EXPECT_EQ(peaks[1].cell, ens.exps[0]->cells[0].get());
    // The threshold applies to the absolute peak.
    ens.maxAmpThres1 = 5;
    EXPECT_EQ(valuesIn(gather("peakVal", 1)), (std::vector<double>{-5}));
    ens.maxAmpThres1 = 6;
    EXPECT_TRUE(gather("peakVal", 1).empty());
    ens.maxAmpThres1 = 0;
    // A missing parameter gives no record, or NaN when every event must answer.
    EXPECT_TRUE(gather("halfWidthSec", 1).empty());
    const auto exact = gather("halfWidthSec", 1, true);
    ASSERT_EQ(exact.size(), 3u);
    EXPECT_TRUE(std::isnan(exact[0].value));
    // Cluster filter (-1, 2): only the event-parameter cluster counts.
    ens.exps[0]->cells[0]->channels["ad"]->detectSets[0]->events[2]->eventParamClusterID = 2;
    EXPECT_EQ(valuesIn(gather("peakVal", 1, false, {-1, 2})), (std::vector<double>{-5}));
    EXPECT_EQ(valuesIn(gather("peakVal", 1, false, {0, -1})).size(), 3u);
}

TEST_F(EventEnsembleValues, ZeroLengthPeriodGivesNoFrequency)
{
    // Boundaries 5 and 5: period 1 has no length, so no frequency rather than infinity.
    ens.addExp(valExp(10, {5.0, 5.0}, {valCell({valSet({valEvent(5)})})}));
    EXPECT_TRUE(gather("eventFreq", 1).empty());
    EXPECT_TRUE(gather("deltaFreq", 1).empty());
    EXPECT_EQ(gather("eventFreq", 2).size(), 1u);
}

TEST_F(EventEnsembleValues, AveragesInEachCellAndExperiment)
{
    ens.addExp(valExp(10, {}, {valCell({valSet({valEvent(1, 1), valEvent(2, 2), valEvent(3, 3)})}),
                              valCell({valSet({valEvent(1, 10)})})}));
    ens.plot1->averageInEachCell = true;
    const auto perCell = gather("peakVal", 0);
    EXPECT_EQ(valuesIn(perCell), (std::vector<double>{2, 10}));
    EXPECT_EQ(perCell[1].cell, ens.exps[0]->cells[1].get());
    ens.plot1->averageInEachExp = true;
    const auto perExp = gather("peakVal", 0);
    EXPECT_EQ(valuesIn(perExp), (std::vector<double>{6}));
    EXPECT_EQ(perExp[0].cell, nullptr);

    const vec2<double> none = eventEnsembleMeanAndError({}, 1);
    EXPECT_EQ(none, vec2<double>(0, 0));
    const vec2<double> sd = eventEnsembleMeanAndError({1, 2, 3}, 1);
    const vec2<double> se = eventEnsembleMeanAndError({1, 2, 3}, 2);
    EXPECT_DOUBLE_EQ(sd.x, 2);
    EXPECT_NEAR(sd.y, std::sqrt(2.0 / 3.0), 1e-12);
    EXPECT_NEAR(se.y, std::sqrt(2.0) / 3.0, 1e-12);
    EXPECT_EQ(eventEnsembleMeanAndError({1, 2, 3}, 0).y, 0);
}

TEST(EventEnsembleMeanAndError, EqualValuesHaveNoSpread)
{
    // Summed in double, the squares of equal values can come out a hair below the square of the
    // sum over n; the spread is then 0, not the root of a negative number.
    const struct {
        double value;
        int n;
    } cases[] = {{0.7, 5}, {0.7, 7}, {3.3, 5}, {3.3, 7}, {0.1, 3}};
    for (const auto& c : cases) {
        const std::vector<double> values(size_t(c.n), c.value);
        for (int32_t type : {1, 2}) {
            const vec2<double> m = eventEnsembleMeanAndError(values, type);
            EXPECT_NEAR(m.x, c.value, 1e-12) << c.value << " x" << c.n;
            EXPECT_EQ(m.y, 0.0) << c.value << " x" << c.n << " type " << type;
        }
    }
}

TEST_F(EventEnsembleValues, DistancesOncePerPairOfCells)
{
    // Centres at (0,0), (3,4) and (6,8); the fourth cell's box has no width.
    ens.addExp(valExp(10, {}, {valCell({valSet({})}, "{{-1, -1}, {2, 2}}"), valCell({valSet({})}, "{{2, 3}, {2, 2}}"),
                              valCell({valSet({})}, "{{5, 7}, {2, 2}}"), valCell({valSet({})}, "{{9, 9}, {0, 2}}")}));
    EXPECT_EQ(valuesIn(gather("distancePix", 0)), (std::vector<double>{5, 10, 5}));
    // In µm with 2 µm pixels every distance doubles.
    EXPECT_EQ(valuesIn(gather("distanceUm", 0)), (std::vector<double>{10, 20, 10}));
    ens.plot1->averageInEachExp = true;
    const auto mean = gather("distancePix", 0);
    ASSERT_EQ(mean.size(), 1u);
    EXPECT_NEAR(mean[0].value, 20.0 / 3.0, 1e-5);
}

TEST_F(EventEnsembleValues, SmallestJitterAgainstTheOtherSet)
{
    // Peak times 1.20 s here and 1.05, 1.23, 1.50 s in the other set give +0.03 s.
    ens.addExp(valExp(10, {}, {valCell({valSet({valEvent(1.20)}), valSet({valEvent(1.05), valEvent(1.23), valEvent(1.5)})})}));
    ASSERT_EQ(ens.detectSetN(), 2);
    ens.plot1->readIdentifier("smallestJitter", 0 + (0 << 8) + (0 << 16) + (int64_t(1) << 24));
    EventEnsembleValueList list;
    ens.plot1->addValuesToList(&list, ens.exps, 0, false, {-1, -1});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NEAR(list[0].value, 0.03, 1e-6);
    // With the other set empty in the period there is no value.
    list.clear();
    ens.exps[0]->periods = {1.21};
    ens.plot1->addValuesToList(&list, ens.exps, 0, false, {-1, -1});
    ASSERT_EQ(list.size(), 1u);   // 1.05 is still in period 0
    EXPECT_NEAR(list[0].value, -0.15, 1e-6);
}

TEST_F(EventEnsembleValues, PairsAveragedAtTheInnermostLevelWithErrors)
{
    // Cell 1 has events with (peak, start) = (1, 0.5), (3, 1.5); cell 2 has no event.
    ens.addExp(valExp(10, {}, {valCell({valSet({valEvent(1, 1, 0.5), valEvent(2, 3, 1.5)})}), valCell({valSet({})})}));
    EventEnsemblePlot& p = *ens.plot1;
    p.plotType = "peakVal";
    p.comparedParam->plotType = "startSec";
    EventEnsemblePairList pairs, errors;
    p.pairValues(&pairs, &errors, ens.exps, 0, {-1, -1});
    EXPECT_EQ(pairs, (EventEnsemblePairList{{1, 0.5}, {3, 1.5}}));
    EXPECT_TRUE(errors.empty());   // no averaging, no error bars

    pairs.clear();
    p.averageInEachCell = true;
    p.errorBarType = 1;
    p.pairValues(&pairs, &errors, ens.exps, 0, {-1, -1});
    EXPECT_EQ(pairs, (EventEnsemblePairList{{2, 1}}));   // the empty cell adds no point
    EXPECT_EQ(errors, (EventEnsemblePairList{{1, 0.5}}));

    // Frequency against peak: separate lists, and the empty cell adds no point either.
    pairs.clear();
    errors.clear();
    p.averageInEachCell = false;
    p.plotType = "eventFreq";
    p.comparedParam->plotType = "peakVal";
    p.pairValues(&pairs, &errors, ens.exps, 0, {-1, -1});
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_NEAR(pairs[0].x, 0.2, 1e-6);
    EXPECT_DOUBLE_EQ(pairs[0].y, 2);
    EXPECT_EQ(errors, (EventEnsemblePairList{{0, 1}}));

    // Over experiments: one mean pair of the experiments' pairs, errors of that level only.
    pairs.clear();
    errors.clear();
    ens.addExp(valExp(10, {}, {valCell({valSet({valEvent(1, 5, 0.5)})})}));
    p.averageExps = true;
    p.errorBarType = 2;
    p.pairValues(&pairs, &errors, ens.exps, 0, {-1, -1});
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_NEAR(pairs[0].x, 0.15, 1e-6);
    EXPECT_DOUBLE_EQ(pairs[0].y, 3.5);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NEAR(errors[0].y, std::sqrt(4.5) / 2, 1e-9);
}

TEST_F(EventEnsembleValues, FrequencyFilterLeavesOutQuietCells)
{
    ens.addExp(valExp(10, {}, {valCell({valSet({valEvent(1, 1), valEvent(2, 2), valEvent(3, 3)})}),
                              valCell({valSet({valEvent(1, 10)})})}));
    ens.setFreqFilterHz(0.25);
    EXPECT_EQ(valuesIn(gather("peakVal", 0)), (std::vector<double>{1, 2, 3}));
}

TEST_F(EventEnsembleValues, LabelsUnitsAndNames)
{
    EventEnsemblePlot& p = *ens.plot1;
    EXPECT_TRUE(p.isHistogram());
    EXPECT_EQ(p.plotType, "eventFreq");
    EXPECT_EQ(p.binN, 20);
    EXPECT_EQ(p.binW, 1.0);
    const struct {
        const char* kind;
        const char* withUnit;
    } cases[] = {{"noparam", "- [-]"},
                 {"eventFreq", "Frequency [Hz]"},
                 {"deltaFreq", "\u0394Frequency [Hz]"},
                 {"peakVal", "Peak value (peak - base) [a.u.]"},
                 {"slopePerMs", "Slope [/ms]"},
                 {"distanceUm", "Distance (\u00b5m) [\u00b5m]"},
                 {"lapseSec", "Peak time [s]"},
                 {"waveformF32", "Waveform [-]"},
                 {"myParam", "myParam [myParam]"},
                 {"", ""}};
    for (const auto& c : cases) {
        p.plotType = QString::fromUtf8(c.kind);
        EXPECT_EQ(p.titleWithUnit().toStdString(), c.withUnit) << c.kind;
    }
    ens.addExp(valExp(10, {4.0}, {valCell({valSet({}, "")})}));
    ens.addExp(valExp(10, {4.0}, {valCell({valSet({}, "mV")})}));
    p.plotType = "peakVal";
    EXPECT_EQ(p.titleWithUnit(), "Peak value (peak - base) [mV]");
    p.plotType = "slopePerMs";
    EXPECT_EQ(p.unitString(), "mV/ms");
    p.plotType = "deltaFreq";
    EXPECT_EQ(p.name(1), "period 2_period 1");
    EXPECT_EQ(p.waveformDataTypeID(), "ad");
    p.detectSetIndex = 3;
    EXPECT_TRUE(p.waveformDataTypeID().isNull());
    // With two sets the set's name leads.
    ens.exps[0]->cells[0]->channels["ad"]->detectSets.push_back(valSet({}));
    ens.adjustDetectSets();
    p.detectSetIndex = 1;
    p.plotType = "eventFreq";
    EXPECT_EQ(p.name(0), "ad[2]_period 1");
    EventEnsemblePlotElement lone;
    EXPECT_EQ(lone.maxAmpThres(), 0);
    EXPECT_EQ(lone.titleWithUnit(), "Frequency [Hz]");
}

// Jitter ties keep the first event; pairs of two different sets are the cell's two means; a cell
// without a pixel size has no µm box.
TEST_F(EventEnsembleValues, JitterTiesPairsOfTwoSetsAndBoxes)
{
    // Peak 1.5 s against 1.0 s and 2.0 s: equally near, the first gives -0.5.
    ens.addExp(valExp(10, {}, {valCell({valSet({valEvent(1.5, 2), valEvent(3, 4)}), valSet({valEvent(1.0, 10), valEvent(2.0, 30)})})}));
    ASSERT_EQ(ens.detectSetN(), 2);
    ens.plot1->readIdentifier("smallestJitter", 0 + (0 << 8) + (0 << 16) + (int64_t(1) << 24));
    EventEnsembleValueList list;
    ens.plot1->addValuesToList(&list, ens.exps, 0, false, {-1, -1});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].value, -0.5);
    EXPECT_EQ(list[1].value, -1.0);
    // Peaks of set 0 against peaks of set 1: (mean, mean) with their deviations.
    EventEnsemblePlot& p = *ens.plot1;
    p.plotType = "peakVal";
    p.detectSetIndex = 0;
    p.comparedParam->plotType = "peakVal";
    p.comparedParam->detectSetIndex = 1;
    EventEnsemblePairList pairs, errors;
    p.errorBarType = 1;
    p.pairValues(&pairs, &errors, ens.exps, 0, {-1, -1});
    EXPECT_EQ(pairs, (EventEnsemblePairList{{3, 20}}));
    EXPECT_EQ(errors, (EventEnsemblePairList{{1, 10}}));
    EventEnsembleCell c;
    EXPECT_EQ(c.roiID(), -1);
    c.roiInfo = {{"rectPix", "{{1, 2}, {3, 4}}"}};
    const rectT<double> px = c.roiPix(), um = c.roiUm();
    EXPECT_EQ(px.o, vec2<double>(1, 2));
    EXPECT_EQ(px.s, vec2<double>(3, 4));
    EXPECT_EQ(um.o, vec2<double>(0, 0));
    EXPECT_EQ(um.s, vec2<double>(0, 0));
}
