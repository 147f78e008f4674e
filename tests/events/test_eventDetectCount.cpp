// Plain-threshold detection counted against an independent rule: runs of points at or above the
// threshold, gaps of at most the permissible number of points bridged, runs of at least the least
// number of points kept. A hand-made trace where every event is known (noise dipping under the
// threshold inside an event, gaps just inside and just past the bridge, events just shorter and
// just as long as the least length), and a noisy trace written by numpy, counted by numpy.
#include <gtest/gtest.h>

#include "events/eventDetect.h"
#include "events/eventDetectRun.h"
#include "tests/support/pythonPeer.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A trace of floats, one point every 0.1 ms, as a data source of the detector.
class CountTraceDetector : public EventDetect {
public:
    std::vector<float> v;
    float valueAt(int64_t i) const override { return v[size_t(i)]; }
    int64_t pointCount() const override { return int64_t(v.size()); }
    bool hasData() const override { return !v.empty(); }
    double msOfPoint(int64_t i) const override { return double(i) * 0.1; }
};

// Set 0 alone, the plain threshold 2 over the fixed baseline 0, least 0.5 ms, gap 0.2 ms: at
// 0.1 ms a point, 5 points and 2 points.
void countSettings(EventDetect& d)
{
    d.baseline.baselineMethod = 3;
    d.baseline.fixedBaselineVal = 0;
    d.baseline.isStraitBaselineInEachEvent = false;
    for (EventDetectSet& s : d.sets)
        s.usesw = false;
    EventDetectSet& s = d.sets[0];
    s.usesw = true;
    s.detectThresReal = 2;
    s.trigHysteresis = s.trigNoise = false;
    s.leastNecessaryMsec = 0.5f;
    s.permissibleGapMsec = 0.2f;
    s.averagePreMsec = s.averagePostMsec = 0;
}

struct Span {
    int32_t start, end;
    bool operator==(const Span& o) const { return start == o.start && end == o.end; }
};

void PrintTo(const Span& s, std::ostream* os) { *os << "[" << s.start << ".." << s.end << "]"; }

std::vector<Span> spansOf(const EventDetectSet& s)
{
    std::vector<Span> out;
    for (int64_t k = 0; k < s.events.count(); ++k)
        out.push_back({s.events.data()[k].startPos, s.events.data()[k].endPos});
    return out;
}

// The numpy rule over the values on standard input (one a line): the spans it keeps.
const char* const kNumpyRule =
    "import sys, numpy as np\n"
    "v = np.array(sys.stdin.read().split(), dtype=np.float32)\n"
    "a = (v >= 2).astype(np.int8)\n"
    "d = np.diff(np.concatenate(([0], a, [0])))\n"
    "runs = []\n"
    "for s, e in zip(np.flatnonzero(d == 1), np.flatnonzero(d == -1) - 1):\n"
    "    if runs and s - runs[-1][1] - 1 <= 2:\n"
    "        runs[-1][1] = e\n"
    "    else:\n"
    "        runs.append([s, e])\n"
    "kept = [r for r in runs if r[1] - r[0] + 1 >= 5]\n"
    "print(len(kept))\n"
    "for s, e in kept:\n"
    "    print(s, e)\n";

std::vector<Span> numpySpans(const std::vector<float>& v)
{
    std::ostringstream in;
    in.precision(9);
    for (float x : v)
        in << x << '\n';
    std::string out;
    EXPECT_TRUE(runPythonScript(kNumpyRule, in.str(), "", &out)) << out;
    std::istringstream lines(out);
    size_t n = 0;
    lines >> n;
    std::vector<Span> spans(n);
    for (Span& s : spans)
        lines >> s.start >> s.end;
    return spans;
}

// Appends `n` points of value `x`.
void put(std::vector<float>& v, int n, float x) { v.insert(v.end(), size_t(n), x); }

} // namespace

// Regression: the detection step dropped an event once the gap after it had passed when its
// end - start was below the least count, so an event exactly as long as the least length (5
// points for 0.5 ms) went while the end of the run kept such an event; and the least length
// and gap went one point short when the interval came out a hair above 0.1 ms.
TEST(EventDetectCount, RegressionAHandMadeTraceGivesTheKnownEventsAndTheNumpyCount)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    CountTraceDetector d;
    std::vector<float>& v = d.v;
    put(v, 10, 0);
    put(v, 6, 3), put(v, 2, 1), put(v, 6, 3);   // noise dips 2 points inside an event: one event [10..23]
    put(v, 10, 0);
    put(v, 6, 3), put(v, 3, 1), put(v, 6, 3);   // a 3-point dip splits it: [34..39] and [43..48]
    put(v, 10, 0);
    put(v, 4, 3);                                // 4 points: shorter than 0.5 ms, dropped
    put(v, 10, 0);
    put(v, 5, 3);                                // exactly 5 points: kept [73..77]
    put(v, 10, 0);
    put(v, 2, 3), put(v, 2, 0), put(v, 2, 3);    // two 2-point blips 2 apart: one 6-point event [88..93]
    put(v, 10, 0);
    put(v, 3, 3), put(v, 3, 0), put(v, 3, 3);    // 3 apart: two 3-point blips, both dropped
    put(v, 10, 0);
    put(v, 2, 2.0f), put(v, 1, 1.999f), put(v, 3, 2.5f);   // the level itself counts: [123..128]
    put(v, 100000 - int(v.size()), 0);           // 100,000 points: an interval of 0.10000000000000002 ms
    ASSERT_EQ(v.size(), 100000u);
    countSettings(d);
    ASSERT_EQ(d.detect(0, d.pointCount() - 1, false, false), 0);
    EXPECT_EQ(d.sets[0].leastNecessaryPts, 5);
    EXPECT_EQ(d.sets[0].permissibleGapPts, 2);
    const std::vector<Span> known = {{10, 23}, {34, 39}, {43, 48}, {73, 77}, {88, 93}, {123, 128}};
    EXPECT_EQ(spansOf(d.sets[0]), known);
    EXPECT_EQ(numpySpans(v), known);
}

// Planted events (4·exp(-k/10) every 2000 points over a slow sine and Gaussian noise, written by
// numpy) whose tails cross the threshold back and forth: the program's events are the numpy
// rule's, span for span.
TEST(EventDetectCount, PlantedEventsInNoiseMatchTheNumpyRule)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("trace.f32")).toStdString();
    std::string out;
    ASSERT_TRUE(runPython("-c 'import numpy as np\n"
                          "rng = np.random.default_rng(11)\n"
                          "i = np.arange(200000)\n"
                          "k = i % 2000\n"
                          "ev = np.where(k < 30, 4.0 * np.exp(-k / 10.0), 0.0)\n"
                          "v = (0.5 * np.sin(i * 1e-5) + ev + rng.normal(0, 0.3, i.size)).astype(np.float32)\n"
                          "v.tofile(\"" + path + "\")'",
                          "", &out))
        << out;
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_EQ(bytes.size(), qsizetype(200000 * sizeof(float)));
    CountTraceDetector d;
    d.v.resize(200000);
    std::memcpy(d.v.data(), bytes.constData(), size_t(bytes.size()));
    countSettings(d);
    ASSERT_EQ(d.detect(0, d.pointCount() - 1, false, false), 0);
    const std::vector<Span> reference = numpySpans(d.v);
    EXPECT_GE(reference.size(), 95u);   // about one per planted event
    EXPECT_LE(reference.size(), 100u);
    EXPECT_EQ(spansOf(d.sets[0]), reference);
}

TEST(EventDetectCount, MillisecondsToPointsAbsorbTheRoundingOfIntervalsAndSettings)
{
    const struct {
        double ms, interval;
        int64_t points;
    } cases[] = {
        {0.5, 0.10000000000000002, 5},   // the interval of 100,000 points spanning 9999.9 ms
        {double(0.7f), 0.1, 7},          // a single-precision setting
        {double(0.2f), 0.1, 2},
        {0.99, 0.1, 9},                  // a true fraction is still truncated
        {0.149, 0.1, 1},
        {-0.5, 0.10000000000000002, -5},
        {5, 0, 5},
        {1e30, 1e-3, INT64_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eventDetectMsecToPoints(c.ms, c.interval), c.points) << c.ms << " / " << c.interval;
}
