// An event-ensemble experiment made from a detector keeps its channel and sets whole through a
// save and a read back.

#include "events/eventDetectParams.h"
#include "events/eventEnsemble.h"
#include "events/eventEnsemblePlot.h"
#include "tests/events/eventVectorTrace.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Set 1 of the detector on, events above 1 over a fixed baseline, detected over the whole trace.
void detectOverFixedBaseline(EventDetect& d, const EventVectorTrace& trace, double baseline)
{
    d.sets[0].usesw = true;
    d.sets[0].detectThresReal = 1;
    d.sets[0].leastNecessaryMsec = 0;
    d.baseline.baselineMethod = 3;
    d.baseline.fixedBaselineVal = baseline;
    ASSERT_EQ(d.detectRange(trace, 0, int64_t(trace.v.size()) - 1), 0);
    ASSERT_GT(d.sets[0].events.count(), 0);
}

// An ensemble of the one experiment, saved as a file and read back.
std::unique_ptr<EventEnsemble> savedAndReadBack(std::shared_ptr<EventEnsembleExp> exp)
{
    EventEnsemble e;
    EXPECT_TRUE(e.addExp(std::move(exp)));
    QTemporaryDir dir;
    const QUrl url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("x.events")));
    EXPECT_EQ(e.writeFile(url), 0);
    std::unique_ptr<EventEnsemble> back;
    EXPECT_EQ(EventEnsemble::readFile(url, &back), 0);
    return back;
}

} // namespace

// Regression: the channel and its detection sets were made without marking their dictionaries
// present, so saving wrote neither: the read-back channel had lost its name, its data kind, its
// values and every set's baseline.
TEST(EventEnsembleFromDetector, aSavedDetectorChannelKeepsItsDictionaries)
{
    EventDetect d;
    EventVectorTrace trace;
    trace.v = {0, 0, 3, 0, 0, 2, 2, 0, 0, 0};
    ASSERT_NO_FATAL_FAILURE(detectOverFixedBaseline(d, trace, 0.5));
    auto exp = eventEnsembleExpFromDetector(d, trace, QStringLiteral("rec 1"), QStringLiteral("mV"), {});
    ASSERT_TRUE(exp);

    const std::unique_ptr<EventEnsemble> back = savedAndReadBack(exp);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->exps.size(), 1u);
    ASSERT_EQ(back->exps[0]->cells.size(), 1u);
    const auto chan = back->exps[0]->cells[0]->channels.value(QStringLiteral("ad"));
    ASSERT_TRUE(chan);
    EXPECT_EQ(chan->dataTypeID(), QStringLiteral("ad"));
    EXPECT_EQ(chan->name(), QStringLiteral("rec 1"));
    EXPECT_EQ(chan->fullLengthWaveform().size(), qsizetype(10 * sizeof(float)));
    ASSERT_EQ(chan->detectSets.size(), 1u);
    const QByteArray baseline = chan->detectSets[0]->fullLengthWaveformBaseline();
    ASSERT_EQ(baseline.size(), qsizetype(10 * sizeof(float)));
    float b0 = 0;
    memcpy(&b0, baseline.constData(), sizeof b0);
    EXPECT_FLOAT_EQ(b0, 0.5f);
    EXPECT_EQ(chan->detectSets[0]->events.size(), size_t(d.sets[0].events.count()));
}

// Regression: the experiment made from a detector did not mark its dictionary present, so saving
// (and dragging it to another ensemble window, which archives it the same way) dropped the time
// of every data point: the read-back experiment cut no waveform at all.
TEST(EventEnsembleFromDetector, aSavedDetectorExperimentKeepsItsTimesAndPeriods)
{
    EventDetect d;
    EventVectorTrace trace;
    trace.v = {0, 0, 3, 0, 0, 0, 2, 2, 0, 0};
    trace.interval = 100;   // ms
    ASSERT_NO_FATAL_FAILURE(detectOverFixedBaseline(d, trace, 0));
    auto exp = eventEnsembleExpFromDetector(d, trace, QStringLiteral("rec 2"), QStringLiteral("mV"), {0.55});
    ASSERT_TRUE(exp);

    const std::unique_ptr<EventEnsemble> back = savedAndReadBack(exp);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->exps.size(), 1u);
    const EventEnsembleExp& x = *back->exps[0];
    EXPECT_DOUBLE_EQ(x.totalDurationSec, 1.0);
    ASSERT_EQ(x.periods.size(), 1);
    EXPECT_DOUBLE_EQ(x.periods[0].toDouble(), 0.55);
    const QByteArray times = x.dict.value(QStringLiteral("lapseArrayF32")).toByteArray();
    ASSERT_EQ(times.size(), qsizetype(10 * sizeof(float)));
    for (int i = 0; i < 10; ++i) {
        float t = 0;
        memcpy(&t, times.constData() + i * sizeof(float), sizeof t);
        EXPECT_FLOAT_EQ(t, 0.1f * float(i)) << i;
    }

    // The read-back ensemble still cuts the events' waveforms.
    back->plot1->detectSetIndex = 0;
    EventEnsembleWaveformGroups groups;
    x.addWaveformsTo(&groups, *back->plot1, 0, false, false, vec2<double>(-0.25, 0.25), {-1, -1});
    ASSERT_FALSE(groups.empty());
    EXPECT_FALSE(groups[0].empty());
}
