// Waveforms cut around events and their means: recordings sampled once a second with known
// values, so windows, alignments and averages can be checked by hand.
#include <gtest/gtest.h>

#include "events/eventEnsemble.h"
#include "events/eventEnsemblePlot.h"
#include "core/pref.h"

#include <cmath>
#include <limits>

namespace {

QByteArray floats(const std::vector<float>& v)
{
    return eventEnsembleFloatBlock(int64_t(v.size()), [&](int64_t i) { return v[size_t(i)]; });
}

std::vector<float> ramp(int n, float step = 1.0f)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = float(i) * step;
    return v;
}

class EventEnsembleWaveforms : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* k : {"EventEnsembleWaveformParams", "EventEnsembleWaveformDispRangeSec",
                              "EventEnsembleWaveformIsBaselineSubtraction", "EventEnsembleWaveformAlignMethod"})
            Pref(k).setValue(QVariant());
    }

    EventEnsemble ens;

    // One experiment of n one-second points: channel "ad" with the data, set 0 with the
    // baseline and the events; optionally a second channel "im".
    std::shared_ptr<EventEnsembleExp> build(const std::vector<float>& data, const std::vector<float>& baseline,
                                            std::vector<QVariantMap> events, const std::vector<float>& other = {},
                                            int n = -1)
    {
        if (n < 0)
            n = int(data.size());
        auto x = std::make_shared<EventEnsembleExp>();
        x->totalDurationSec = 100;
        x->dict = {{"lapseArrayF32", floats(ramp(n))}};
        x->hasDict = true;
        auto cell = std::make_shared<EventEnsembleCell>();
        auto ch = std::make_shared<EventEnsembleChan>();
        ch->dict = {{"dataTypeID", "ad"}, {"waveformF32", floats(data)}};
        ch->hasDict = true;
        auto set = std::make_shared<EventEnsembleDetectSet>();
        set->dict = {{"waveformF32_baseline", floats(baseline)}, {"setID", 0}};
        set->hasDict = true;
        for (auto& d : events)
            set->events.push_back(std::make_shared<EventEnsembleEvent>(d));
        ch->detectSets.push_back(set);
        cell->channels.insert("ad", ch);
        if (!other.empty()) {
            auto im = std::make_shared<EventEnsembleChan>();
            im->dict = {{"dataTypeID", "im"}, {"waveformF32", floats(other)}};
            im->hasDict = true;
            cell->channels.insert("im", im);
        }
        x->cells.push_back(cell);
        ens.addExp(x);
        return x;
    }

    EventEnsembleWaveformGroups cut(vec2<double> range, bool averageInEachCell = false)
    {
        EventEnsembleWaveformGroups groups;
        ens.exps[0]->addWaveformsTo(&groups, *ens.plot1, -1, averageInEachCell, false, range, {-1, -1});
        return groups;
    }
};

QVariantMap peakAt(int frame, double peak = 2.0)
{
    return {{"lapseSec", double(frame)}, {"lapseFrame", frame}, {"peakVal", peak}, {"startFrame", frame}, {"endFrame", frame}};
}

} // namespace

TEST_F(EventEnsembleWaveforms, PeakWindowExcludesTheRangeEnds)
{
    // (-3, 5) on one-second points: 2 points before and 4 after the peak.
    build(ramp(20), std::vector<float>(20, 0.0f), {peakAt(10), peakAt(1)});
    ens.waveformParams["isBaselineSubtraction"] = false;
    const auto g = cut({-3, 5});
    ASSERT_EQ(g.size(), 1u);
    ASSERT_EQ(g[0].size(), 2u);
    EXPECT_EQ(g[0][0].x, (std::vector<float>{-2, -1, 0, 1, 2, 3, 4}));
    EXPECT_EQ(g[0][0].y, (std::vector<float>{8, 9, 10, 11, 12, 13, 14}));
    EXPECT_TRUE(g[0][0].e.empty());
    EXPECT_EQ(g[0][0].event, ens.exps[0]->cells[0]->channels["ad"]->detectSets[0]->events[0]);
    // At the start of the recording the window starts at index 0.
    EXPECT_EQ(g[0][1].x.front(), -1);
}

TEST_F(EventEnsembleWaveforms, BaselineSubtractionAndNormalisation)
{
    build(std::vector<float>(10, 5.0f), std::vector<float>(10, 1.0f), {peakAt(5, 2.0)});
    ens.waveformParams["isNormalizePeak"] = true;
    ens.waveformParams["isBaselineSubtraction"] = false;
    EXPECT_EQ(cut({-2, 2})[0][0].y, (std::vector<float>{5, 5, 5}));   // normalising needs subtraction
    ens.waveformParams["isBaselineSubtraction"] = true;
    EXPECT_EQ(cut({-2, 2})[0][0].y, (std::vector<float>{2, 2, 2}));
    // A peak value of 0 has no scale: the waveform is left unscaled rather than infinite.
    ens.exps[0]->cells[0]->channels["ad"]->detectSets[0]->events[0]->dict["peakVal"] = 0.0;
    EXPECT_EQ(cut({-2, 2})[0][0].y, (std::vector<float>{4, 4, 4}));
}

TEST_F(EventEnsembleWaveforms, StartAndOnsetAlignment)
{
    // Onset: start value 1.5 at frame 4, steepest slope 2; the tangent crosses zero before
    // frame 3, so frame 3 (value -0.5 on the line) is closest.
    std::vector<float> data{0, 0, 0, 0, 1.5f, 3.5f, 5, 5, 5, 5};
    QVariantMap ev{{"lapseSec", 6.0}, {"lapseFrame", 6}, {"startFrame", 4}, {"endFrame", 6}, {"peakVal", 5.0}};
    build(data, std::vector<float>(10, 0.0f), {ev});
    ens.waveformParams["alignMethod"] = 2;
    EXPECT_EQ(cut({-1.5, 1.5})[0][0].y, (std::vector<float>{0, 0, 1.5f}));
    ens.waveformParams["alignMethod"] = 1;
    EXPECT_EQ(cut({-1.5, 1.5})[0][0].y, (std::vector<float>{0, 1.5f, 3.5f}));
    // Start 3 and slope 1: the line reaches 0 at frame 1, where the walk stops.
    auto& e = ens.exps[0]->cells[0]->channels["ad"]->detectSets[0]->events[0]->dict;
    ens.exps[0]->cells[0]->channels["ad"]->dict["waveformF32"] = floats({0, 0, 0, 0, 3, 4, 5, 5, 5, 5});
    e["endFrame"] = 5;
    ens.waveformParams["alignMethod"] = 2;
    EXPECT_EQ(cut({-1.5, 1.5})[0][0].x.size(), 3u);
    EXPECT_EQ(cut({-1.5, 1.5})[0][0].y, (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(cut({-10, 1.5})[0][0].y.size(), 3u);   // frames 0, 1, 2: aligned on frame 1
}

// Times kept in single precision repeat on long recordings sampled fast: a point at the start's
// own time gives no slope, since its infinite one would put every onset at the start. Here the
// start (1.5 at 4 s) and the next point (3 at 4 s again) share a time; the steepest slope of the
// others is 2 (3.5 at 5 s), whose line is closest to zero at 3 s (-0.5).
TEST_F(EventEnsembleWaveforms, OnsetLeavesOutPointsAtTheStartsOwnTime)
{
    std::vector<float> data{0, 0, 0, 0, 1.5f, 3, 3.5f, 5, 5, 5};
    QVariantMap ev{{"lapseSec", 6.0}, {"lapseFrame", 6}, {"startFrame", 4}, {"endFrame", 6}, {"peakVal", 5.0}};
    build(data, std::vector<float>(10, 0.0f), {ev});
    ens.exps[0]->dict["lapseArrayF32"] = floats({0, 1, 2, 3, 4, 4, 5, 6, 7, 8});
    ens.waveformParams["alignMethod"] = 2;
    const auto g = cut({-1.5, 1.5});
    ASSERT_EQ(g.size(), 1u);
    ASSERT_EQ(g[0].size(), 1u);
    EXPECT_EQ(g[0][0].x, (std::vector<float>{-1, 0, 1, 1}));
    EXPECT_EQ(g[0][0].y, (std::vector<float>{0, 0, 1.5f, 3}));
}

TEST_F(EventEnsembleWaveforms, FurtherChannelsFollowAndAreCentred)
{
    // The second channel has no baseline of its own: its median is taken off.
    build(ramp(10), std::vector<float>(10, 0.0f), {peakAt(5)}, {1, 1, 1, 1, 9, 3, 7, 1, 1, 1});
    ens.setDataTypeIDsOfWaveformsToShow({"im"});
    const auto g = cut({-1.5, 1.5});
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[1][0].x, g[0][0].x);
    EXPECT_EQ(g[1][0].y, (std::vector<float>{2, -4, 0}));   // 9, 3, 7 less their median 7
    EXPECT_EQ(g[0][0].y, (std::vector<float>{4, 5, 6}));
}

TEST_F(EventEnsembleWaveforms, FramesBeyondTheBlocksGiveNoWaveform)
{
    // A file may name frames its blocks do not hold: each such event is skipped, the rest cut.
    const struct {
        const char* what;
        int dataN, baselineN, timeN;
        QVariantMap event;
        bool cuts;
    } cases[] = {
        {"whole", 10, 10, 10, peakAt(5), true},
        {"peak past the data", 4, 10, 10, peakAt(5), false},
        {"peak past the baseline", 10, 3, 10, peakAt(5), false},
        {"peak past the times", 10, 10, 5, peakAt(5), false},
        {"negative frame", 10, 10, 10, QVariantMap{{"lapseSec", 5.0}, {"lapseFrame", -1}}, false},
        {"NaN frame", 10, 10, 10, QVariantMap{{"lapseSec", 5.0}, {"lapseFrame", std::nan("")}}, false},
        {"huge frame", 10, 10, 10, QVariantMap{{"lapseSec", 5.0}, {"lapseFrame", 1e300}}, false},
        {"no frame", 10, 10, 10, QVariantMap{{"lapseSec", 5.0}}, false},
    };
    for (const auto& c : cases) {
        ens.exps.clear();
        build(ramp(c.dataN), std::vector<float>(size_t(c.baselineN), 0.0f), {c.event}, {}, c.timeN);
        const auto g = cut({-3, 3});
        EXPECT_EQ(!g.empty() && !g[0].empty(), c.cuts) << c.what;
    }
    // Onset frames are checked as well.
    ens.exps.clear();
    build(ramp(10), std::vector<float>(10, 0.0f),
          {QVariantMap{{"lapseSec", 5.0}, {"lapseFrame", 5}, {"startFrame", 4}, {"endFrame", 40}}});
    ens.waveformParams["alignMethod"] = 2;
    EXPECT_TRUE(cut({-3, 3}).empty());
    // A further channel shorter than the window ends the list after the own channel.
    ens.exps.clear();
    ens.waveformParams["alignMethod"] = 0;
    build(ramp(10), std::vector<float>(10, 0.0f), {peakAt(5)}, {1, 2, 3});
    ens.setDataTypeIDsOfWaveformsToShow({"im"});
    const auto g = cut({-3, 3});
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].size(), 1u);
}

TEST_F(EventEnsembleWaveforms, WindowsReachOutOneTimeAtATimeOverUnevenTimes)
{
    // Times that step back, stand still, and hold a NaN or an infinity: every window must end at
    // the first time outside the range counted from its alignment point, one time at a time, as a
    // plain walk finds it, for events everywhere (near both ends too) and frames stored as every
    // number kind.
    const int n = 100;
    std::vector<float> uneven(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        uneven[size_t(i)] = float(i);
    uneven[30] = 25.0f;
    for (int i = 50; i < 60; ++i)
        uneven[size_t(i)] = 50.0f;
    uneven[60] = std::nanf("");
    std::vector<float> data(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        data[size_t(i)] = float(i) * 0.5f + 3.0f;
    std::vector<QVariantMap> events;
    for (int f = 0; f < n; ++f) {
        const QVariant frame = f % 3 == 0 ? QVariant(qlonglong(f)) : f % 3 == 1 ? QVariant(double(f)) : QVariant(f);
        events.push_back({{"lapseSec", double(f)}, {"lapseFrame", frame}, {"peakVal", 2.0}});
    }
    // Times a tenth of a second apart too, so that differences fall next to ends that are no
    // float (0.3 lies between two floats, as 0.1f * 3 does not), and ends beyond every float.
    std::vector<float> tenths(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        tenths[size_t(i)] = float(i) * 0.1f;
    tenths[70] = std::numeric_limits<float>::infinity();
    const double inf = std::numeric_limits<double>::infinity();
    const vec2<double> ranges[] = {{-3, 5},       {-20, 20},   {-1e9, 1e9}, {-9, 9},      {0.5, 0.5},
                                   {-0.5, 30},    {-0.3, 0.3}, {-0.2, 0.7}, {-1e300, 1e300}, {-inf, inf},
                                   {0.30000001192092896, 0.30000001192092896}};
    const auto same = [](float a, float b) { return std::isnan(a) ? std::isnan(b) : a == b; };
    for (const std::vector<float>* times : {&uneven, &tenths}) {
        const std::vector<float>& t = *times;
        for (const vec2<double>& r : ranges) {
            ens.exps.clear();
            build(data, std::vector<float>(size_t(n), 0.0f), events, {}, n);
            ens.exps[0]->dict["lapseArrayF32"] = floats(t);
            ens.waveformParams["isBaselineSubtraction"] = false;
            const auto g = cut(r);
            ASSERT_EQ(g.size(), 1u);
            ASSERT_EQ(g[0].size(), size_t(n)) << r.x << " " << r.y;
            for (int a = 0; a < n; ++a) {
                const float tA = t[size_t(a)];
                int s = a, e = a;
                while (s > 0 && t[size_t(s - 1)] - tA > r.x)
                    --s;
                while (e + 1 < n && t[size_t(e + 1)] - tA < r.y)
                    ++e;
                const EventEnsembleWaveformT& w = g[0][size_t(a)];
                ASSERT_EQ(w.x.size(), size_t(e - s + 1)) << "event " << a << " range " << r.x << " " << r.y;
                ASSERT_EQ(w.y.size(), w.x.size());
                for (int i = s; i <= e; ++i) {
                    EXPECT_TRUE(same(w.x[size_t(i - s)], t[size_t(i)] - tA)) << "event " << a << " point " << i;
                    EXPECT_EQ(w.y[size_t(i - s)], data[size_t(i)]) << "event " << a << " point " << i;
                }
            }
        }
    }
}

TEST_F(EventEnsembleWaveforms, MeansOnAFinerCommonGrid)
{
    // 21 points from -1 to 1 s and 11 points from -0.5 to 0.5 s: 105 grid points from -1 s in
    // steps of 2/105 s; outside ±0.5 s the mean is the first waveform alone.
    EventEnsembleWaveformGroups in(1), out;
    EventEnsembleWaveformT a, b;
    for (int i = 0; i <= 20; ++i) {
        a.x.push_back(-1.0f + 0.1f * float(i));
        a.y.push_back(1.0f);
    }
    for (int i = 0; i <= 10; ++i) {
        b.x.push_back(-0.5f + 0.1f * float(i));
        b.y.push_back(3.0f);
    }
    in[0] = {a, b};
    eventEnsembleAverageWaveformGroups(in, &out, 1);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 1u);
    const auto& m = out[0][0];
    ASSERT_EQ(m.x.size(), 105u);
    EXPECT_FLOAT_EQ(m.x[0], -1.0f);
    EXPECT_NEAR(m.x[1] - m.x[0], 2.0 / 105, 1e-6);
    EXPECT_FALSE(m.event);
    for (size_t i = 0; i < m.x.size(); ++i) {
        if (std::fabs(m.x[i]) > 0.51f) {
            EXPECT_FLOAT_EQ(m.y[i], 1.0f) << m.x[i];
            EXPECT_FLOAT_EQ(m.e[i], 0.0f) << m.x[i];
        } else if (std::fabs(m.x[i]) < 0.49f) {
            EXPECT_FLOAT_EQ(m.y[i], 2.0f) << m.x[i];
            EXPECT_FLOAT_EQ(m.e[i], 1.0f) << m.x[i];   // population deviation of 1 and 3
        }
    }
    // Standard error: the deviation over √n; none: no error array.
    out.clear();
    eventEnsembleAverageWaveformGroups(in, &out, 2);
    EXPECT_NEAR(out[0][0].e[52], 1.0 / std::sqrt(2.0), 1e-6);
    out.clear();
    eventEnsembleAverageWaveformGroups(in, &out, 0);
    EXPECT_TRUE(out[0][0].e.empty());
    // A group of one-point waveforms gives no mean, but the group is there.
    EventEnsembleWaveformGroups single(2);
    single[1].push_back(EventEnsembleWaveformT{{0.0f}, {1.0f}, {}, nullptr});
    out.clear();
    eventEnsembleAverageWaveformGroups(single, &out, 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[1].empty());
}

TEST_F(EventEnsembleWaveforms, AveragedInEachCell)
{
    build(ramp(20), std::vector<float>(20, 0.0f), {peakAt(5), peakAt(10)});
    ens.waveformParams["isBaselineSubtraction"] = false;
    const auto g = cut({-1.5, 1.5}, true);
    ASSERT_EQ(g.size(), 1u);
    ASSERT_EQ(g[0].size(), 1u);
    EXPECT_EQ(g[0][0].x.size(), 15u);
    EXPECT_FLOAT_EQ(g[0][0].y[0], 6.5f);   // mean of 4 and 9 at -1 s
}

TEST_F(EventEnsembleWaveforms, DisplayRangeFromParamsThenPreference)
{
    EXPECT_EQ(ens.waveformDispRangeSec(), vec2<double>(-10, 10));
    ens.setWaveformDispRangeSec({-2, 3});
    EXPECT_EQ(ens.waveformDispRangeSec(), vec2<double>(-2, 3));
    EventEnsemble other;
    other.waveformParams.remove("waveformDispRangeSec");
    EXPECT_EQ(other.waveformDispRangeSec(), vec2<double>(-2, 3));
    other.waveformParams["waveformDispRangeSec"] = "{-1, 4}";
    EXPECT_EQ(other.waveformDispRangeSec(), vec2<double>(-1, 4));
    other.waveformParams["waveformDispRangeSec"] = 7;
    EXPECT_EQ(other.waveformDispRangeSec(), vec2<double>(0, 0));
}
