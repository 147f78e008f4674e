// The bulk column reduction of evenly spaced samples must give exactly the columns of adding the
// same points one at a time: its min/max pass, its column edges and its chunk joins are all
// shortcuts of that rule.
#include <gtest/gtest.h>

#include "plot/LinePlot.h"
#include "tests/plot/formerLinePlotAdd.h"
#include "tests/plot/formerLinePlotPoints.h"

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<int16_t> noisyRamp(int64_t n, unsigned seed)
{
    std::vector<int16_t> v(static_cast<size_t>(n));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-300, 300);
    for (int64_t i = 0; i < n; ++i)
        v[size_t(i)] = int16_t(std::lround(8000.0 * std::sin(double(i) * 1e-3)) + noise(rng));
    return v;
}

std::vector<LinePlot::PlotUnit> unitsOf(const LinePlot& lp)
{
    std::vector<LinePlot::PlotUnit> out;
    for (int64_t k = 0; k < lp.units.count(); ++k)
        out.push_back(*lp.units.elementAt(k));
    return out;
}

struct SampleRun {
    const char* name;
    int64_t n;
    double x0, dx, y0, dy, sx, sy;
};

} // namespace

TEST(LinePlotSamples, SameColumnsAsPointByPoint)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const SampleRun runs[] = {
        {"many samples per column", 100000, 0, 2000.0 / 100000, 200, -0.05, 1, 1},
        {"long run in parallel chunks", 1000003, 0, 2000.0 / 1000003, 200, -0.05, 1, 1},
        {"fewer samples than columns", 500, 3, 7.3, 0, 0.1, 1, 1},
        {"crossing zero: column 0 is two wide", 20000, -50.3, 0.01, 0, 1, 1, 1},
        {"fractional and coarse x scales", 50000, 1e-3, 1e-4, 0, 1e-3, 37.7, 250},
        {"rising y factor", 30000, 0, 0.05, -10, 0.25, 1, 1},
        {"zero y factor: flat trace", 30000, 0, 0.05, 3.5, 0, 1, 1},
        {"some y beyond the 32-bit range", 40000, 0, 0.02, 0, 4e5, 1, 1},
        {"right to left", 10000, 100, -0.01, 0, 1, 1, 1},
        {"a NaN step skips every point", 1000, 0, nan, 0, 1, 1, 1},
        {"x beyond the 32-bit range", 1000, 3e9, 1, 0, 1, 1, 1},
        {"one sample", 1, 5.5, 1, 0, 1, 1, 1},
    };
    for (const SampleRun& r : runs) {
        SCOPED_TRACE(r.name);
        const std::vector<int16_t> v = noisyRamp(r.n, unsigned(r.n));
        LinePlot bulk, single;
        bulk.scale = single.scale = vec2<double>(r.sx, r.sy);
        bulk.addSamples(v.data(), r.n, r.x0, r.dx, r.y0, r.dy);
        for (int64_t i = 0; i < r.n; ++i)
            single.add(vec2<double>(r.x0 + double(i) * r.dx, r.y0 + double(v[size_t(i)]) * r.dy));
        const auto a = unitsOf(bulk), b = unitsOf(single);
        ASSERT_EQ(a.size(), b.size());
        for (size_t k = 0; k < a.size(); ++k) {
            ASSERT_EQ(a[k].x, b[k].x) << "column " << k;
            ASSERT_EQ(a[k].ylo, b[k].ylo) << "column " << k;
            ASSERT_EQ(a[k].yhi, b[k].yhi) << "column " << k;
        }
        EXPECT_EQ(bulk.lastColumn, single.lastColumn);
    }
}

// A run appended after earlier points joins the last column when it starts in it or left of it,
// as single points do.
TEST(LinePlotSamples, JoinsColumnsAddedBefore)
{
    const std::vector<int16_t> v = noisyRamp(5000, 3);
    LinePlot bulk, single;
    for (LinePlot* lp : {&bulk, &single}) {
        lp->add({10.5, 7});
        lp->add({12.2, -40});
    }
    bulk.addSamples(v.data(), 5000, 8.0, 0.01, 0, 0.01);
    for (int64_t i = 0; i < 5000; ++i)
        single.add(vec2<double>(8.0 + double(i) * 0.01, 0 + double(v[size_t(i)]) * 0.01));
    const auto a = unitsOf(bulk), b = unitsOf(single);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k)
        EXPECT_TRUE(a[k].x == b[k].x && a[k].ylo == b[k].ylo && a[k].yhi == b[k].yhi) << "column " << k;
}

TEST(LinePlotSamples, NothingForNoSamples)
{
    LinePlot lp;
    lp.addSamples(nullptr, 10, 0, 1, 0, 1);
    const int16_t one = 4;
    lp.addSamples(&one, 0, 0, 1, 0, 1);
    lp.addSamples(&one, -3, 0, 1, 0, 1);
    EXPECT_EQ(lp.units.count(), 0);
}

TEST(LinePlotPoints, PointByPointGivesTheFormerColumns)
{
    // Point streams against the former add, column for column: noisy traces left to right and
    // back, columns left of the last one, negative and zero columns, coordinates at and beyond
    // ±2e9 before and after scaling, NaN and infinities in either coordinate and in the scale.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const vec2<double> scales[] = {{1, 1}, {0.37, -2.5}, {0, 1}, {1, 0}, {inf, 1}, {1, nan}, {3e9, 1}, {-1, 1e-3}};
    std::mt19937 rng(4404u);
    std::uniform_real_distribution<double> jitter(-300, 300), back(-5, 1);
    std::uniform_int_distribution<int> kind(0, 40);
    const double specials[] = {nan, inf, -inf, 2e9, -2e9, std::nextafter(2e9, 3e9), -0.0, 0.999999, -0.999999, 3e9};
    for (const vec2<double>& s : scales)
        for (int stream = 0; stream < 6; ++stream) {
            LinePlot now;
            formerlineplot::Columns then;
            now.scale = then.scale = s;
            double x = stream % 2 ? -40.5 : 0.0;
            const double step = stream < 2 ? 0.004 : stream < 4 ? 1.7 : -0.3;
            for (int i = 0; i < 20000; ++i) {
                x += stream == 5 ? back(rng) : step;
                vec2<double> p(x, 1000 * std::sin(x * 0.01) + jitter(rng));
                const int k = kind(rng);
                if (k == 0)
                    p.x = specials[size_t(i) % 10];
                else if (k == 1)
                    p.y = specials[size_t(i) % 10];
                now.add(p);
                then.add(p);
            }
            ASSERT_EQ(now.units.count(), int64_t(then.units.size())) << "stream " << stream << " scale " << s.x;
            EXPECT_EQ(now.lastColumn, then.lastColumn);
            for (int64_t c = 0; c < now.units.count(); ++c) {
                const LinePlot::PlotUnit& a = *now.units.elementAt(c);
                const LinePlot::PlotUnit& b = then.units[size_t(c)];
                ASSERT_TRUE(a.x == b.x && a.ylo == b.ylo && a.yhi == b.yhi)
                    << "column " << c << " stream " << stream << " scale " << s.x << "," << s.y;
            }
        }
}

namespace {

// A point stream for the array entry point: mostly a noisy trace stepping right by `step` (many
// points a column, or one column a point), with stretches that step back left, and special
// values dropped in at random.
struct PointStream {
    std::vector<double> x, y;
};

PointStream pointStream(int64_t n, double x0, double step, unsigned seed, int specialOdds)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double specials[] = {nan, inf, -inf, 2e9, -2e9, std::nextafter(2e9, 3e9), -std::nextafter(2e9, 3e9),
                               -0.0, 0.999999, -0.999999, 3e9, -1e300};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-300, 300);
    std::uniform_int_distribution<int> kind(0, specialOdds), pick(0, 11), back(0, 199);
    PointStream s;
    double x = x0;
    for (int64_t i = 0; i < n; ++i) {
        x += back(rng) == 0 ? -40 * step : step;
        double px = x, py = 1000 * std::sin(x * 0.01) + jitter(rng);
        const int k = kind(rng);
        if (k == 0)
            px = specials[pick(rng)];
        else if (k == 1)
            py = specials[pick(rng)];
        s.x.push_back(px);
        s.y.push_back(py);
    }
    return s;
}

void expectSameColumns(const LinePlot& now, const formerlineplot::Columns& then, const std::string& what)
{
    ASSERT_EQ(now.units.count(), int64_t(then.units.size())) << what;
    EXPECT_EQ(now.lastColumn, then.lastColumn) << what;
    for (int64_t c = 0; c < now.units.count(); ++c) {
        const LinePlot::PlotUnit& a = *now.units.elementAt(c);
        const LinePlot::PlotUnit& b = then.units[size_t(c)];
        ASSERT_TRUE(a.x == b.x && a.ylo == b.ylo && a.yhi == b.yhi) << what << ": column " << c;
    }
}

// Holds addPoints to the SSE2 lanes for a scope.
struct LinePlotBaseline {
    explicit LinePlotBaseline(bool on) { linePlotForceBaselineLanes(on); }
    ~LinePlotBaseline() { linePlotForceBaselineLanes(false); }
};

} // namespace

TEST(LinePlotPoints, ArraysGiveTheFormerColumnsOnEveryLanePath)
{
    // Lengths around the vector widths and long runs; steps of many points a column, about one,
    // and more than one column a point; NaN, infinities and coordinates at and past ±2e9 (before
    // or after scaling) now rare, now frequent; scales that flip, flatten or blow up coordinates.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const vec2<double> scales[] = {{1, 1}, {0.37, -2.5}, {0, 1}, {1, 0}, {inf, 1}, {1, nan}, {3e9, 1}, {-1, 1e-3}};
    const int64_t lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 17, 33, 1000, 20011};
    const double steps[] = {0.004, 0.3, 1.7};
    const int odds[] = {4, 60, 100000};
    unsigned seed = 1;
    for (bool baseline : {true, false}) {
        LinePlotBaseline lanes(baseline);
        for (const vec2<double>& s : scales)
            for (int64_t n : lengths)
                for (double step : steps)
                    for (int o : odds)
                        for (bool startEmpty : {true, false}) {
                            const PointStream p = pointStream(n, step < 1 ? -3.7 : 10.2, step, seed++, o);
                            LinePlot now;
                            formerlineplot::Columns then;
                            now.scale = then.scale = s;
                            if (!startEmpty) {
                                now.add({25.5, 4});
                                then.add({25.5, 4});
                            }
                            now.addPoints(p.x.data(), p.y.data(), n);
                            for (int64_t i = 0; i < n; ++i)
                                then.add({p.x[size_t(i)], p.y[size_t(i)]});
                            expectSameColumns(now,
                                              then,
                                              std::string(baseline ? "SSE2" : "best lanes") + " n " + std::to_string(n) +
                                                  " step " + std::to_string(step) + " odds " + std::to_string(o) +
                                                  " scale " + std::to_string(s.x) + "," + std::to_string(s.y));
                            if (HasFatalFailure())
                                return;
                        }
    }
}

// A column's extremes taken on lanes must land on the column the stretch widens, also when the
// stretch is cut by the end of one call and goes on in the next.
TEST(LinePlotPoints, ArraysInPiecesJoinLikeOnePass)
{
    const PointStream p = pointStream(50000, 0.0, 0.01, 77, 500);
    LinePlot pieces;
    formerlineplot::Columns then;
    for (int64_t at = 0, len = 1; at < 50000; at += len, len = len * 3 % 1013 + 1)
        pieces.addPoints(p.x.data() + at, p.y.data() + at, std::min<int64_t>(len, 50000 - at));
    for (size_t i = 0; i < p.x.size(); ++i)
        then.add({p.x[i], p.y[i]});
    expectSameColumns(pieces, then, "pieces");
    LinePlot none;
    none.addPoints(nullptr, p.y.data(), 5);
    none.addPoints(p.x.data(), p.y.data(), 0);
    EXPECT_EQ(none.units.count(), 0);
}

// Points fed one at a time reach the plot in pieces; the columns must be those of adding each
// point, across piece edges and for what is still held when the feed ends.
TEST(LinePlotPoints, FedPointsGiveTheFormerColumns)
{
    for (int64_t n : {int64_t(0), int64_t(511), int64_t(512), int64_t(513), int64_t(5000)}) {
        const PointStream p = pointStream(n, -2.0, 0.05, unsigned(900 + n), 80);
        LinePlot now;
        formerlineplot::Columns then;
        {
            LinePlotFeed feed(now);
            for (int64_t i = 0; i < n; ++i)
                feed.add(p.x[size_t(i)], p.y[size_t(i)]);
        }
        for (int64_t i = 0; i < n; ++i)
            then.add({p.x[size_t(i)], p.y[size_t(i)]});
        expectSameColumns(now, then, "fed " + std::to_string(n));
    }
}

namespace {

// Streams for the block-tested stretches: how x moves decides how often a block meets a new
// column, and x set just around column edges (an integer, one step of the last bit either side,
// a half) tests the block's column limit on both sides of 0.
enum class Spacing { manyPerColumn, aboutOnePerColumn, uneven, backwards, edges, negativeEdges };

PointStream spacedStream(Spacing spacing, int64_t n, unsigned seed, int specialOdds)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double specials[] = {nan, -nan, inf, -inf, 2e9, -2e9, std::nextafter(2e9, 3e9), -std::nextafter(2e9, 3e9),
                               -0.0, 3e9, -1e300, 1e300};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1), jitter(-300, 300);
    std::uniform_int_distribution<int> kind(0, specialOdds), pick(0, 11), edge(0, 5), hop(0, 63);
    PointStream s;
    double x = spacing == Spacing::negativeEdges ? -5000.0 : -20.0;
    for (int64_t i = 0; i < n; ++i) {
        double px = x;
        switch (spacing) {
        case Spacing::manyPerColumn: x += 0.003; break;
        case Spacing::aboutOnePerColumn: x += 0.9; break;
        case Spacing::uneven: x += unit(rng) < 0.9 ? 0.01 * unit(rng) : 3 * unit(rng); break;
        case Spacing::backwards: x -= 0.02 * unit(rng); break;
        case Spacing::edges:
        case Spacing::negativeEdges: {
            if (hop(rng) == 0)
                x += 1;
            const double offsets[] = {0.0, std::nextafter(1.0, 0.0), 0.5, 1.0, 1e-300, -0.5};
            const double base = std::floor(x);
            px = edge(rng) == 0 ? std::nextafter(base, -inf) : base + offsets[edge(rng)];
            if (px == base + 1.0 && hop(rng) > 8)
                px = std::nextafter(base + 1.0, 0.0);
            break;
        }
        }
        double py = 1000 * std::sin(double(i) * 0.01) + jitter(rng);
        const int k = kind(rng);
        if (k == 0)
            px = specials[pick(rng)];
        else if (k == 1)
            py = specials[pick(rng)];
        s.x.push_back(px);
        s.y.push_back(py);
    }
    return s;
}

// Holds addPoints to one lane path for a scope: SSE2, AVX2, or the processor's best (AVX-512
// where it has it); the former entry point takes SSE2 for the first and AVX2 otherwise.
enum class Lanes { sse2, avx2, best };

struct LinePlotLanes {
    explicit LinePlotLanes(Lanes l)
    {
        linePlotForceBaselineLanes(l == Lanes::sse2);
        linePlotForceAvx2Lanes(l == Lanes::avx2);
        formerlinepoints::linePlotBaselineForced.store(l == Lanes::sse2);
    }
    ~LinePlotLanes()
    {
        linePlotForceBaselineLanes(false);
        linePlotForceAvx2Lanes(false);
        formerlinepoints::linePlotBaselineForced.store(false);
    }
};

const char* laneName(Lanes l) { return l == Lanes::sse2 ? "SSE2" : l == Lanes::avx2 ? "AVX2" : "best lanes"; }

} // namespace

TEST(LinePlotPoints, ArraysGiveTheColumnsOfTheFormerArrayEntry)
{
    // The array entry against the former one kept word for word, each on the same lane path, and
    // both against the former add point by point: every spacing, special values now frequent,
    // now rare, now absent; the unit scale the plots keep (taken without products) and scales
    // that flip, shrink or blow coordinates past ±2e9; the points handed over in pieces of one
    // length, around the vector widths, the blocks and the feed's pieces.
    const vec2<double> scales[] = {{1, 1}, {-1, 1}, {1, -1}, {0.37, -2.5}, {-3.3, 0.01}, {2.5e6, 1}, {1, 1e7}};
    const Spacing spacings[] = {Spacing::manyPerColumn, Spacing::aboutOnePerColumn, Spacing::uneven,
                                Spacing::backwards,     Spacing::edges,             Spacing::negativeEdges};
    const int64_t pieces[] = {0, 1, 3, 7, 8, 15, 16, 17, 31, 32, 33, 65, 511, 512, 513, 1023, 1024, 1025, 4000};
    const int odds[] = {8, 300, -1};
    unsigned seed = 7000;
    for (Lanes l : {Lanes::sse2, Lanes::avx2, Lanes::best}) {
        LinePlotLanes lanes(l);
        for (const vec2<double>& s : scales)
            for (Spacing sp : spacings)
                for (int o : odds) {
                    const int64_t n = 4000;
                    const PointStream p = spacedStream(sp, n, seed++, o < 0 ? std::numeric_limits<int>::max() : o);
                    for (int64_t piece : pieces) {
                        LinePlot now, then;
                        formerlineplot::Columns single;
                        now.scale = then.scale = single.scale = s;
                        for (int64_t at = 0; piece > 0 && at < n; at += piece) {
                            const int64_t m = std::min(piece, n - at);
                            now.addPoints(p.x.data() + at, p.y.data() + at, m);
                            formerlinepoints::addPoints(then, p.x.data() + at, p.y.data() + at, m);
                        }
                        if (piece > 0)
                            for (int64_t i = 0; i < n; ++i)
                                single.add({p.x[size_t(i)], p.y[size_t(i)]});
                        const std::string what = std::string(laneName(l)) + " spacing " +
                                                 std::to_string(int(sp)) + " odds " + std::to_string(o) + " piece " +
                                                 std::to_string(piece) + " scale " + std::to_string(s.x) + "," +
                                                 std::to_string(s.y);
                        ASSERT_EQ(now.units.count(), then.units.count()) << what;
                        EXPECT_EQ(now.lastColumn, then.lastColumn) << what;
                        for (int64_t c = 0; c < now.units.count(); ++c) {
                            const LinePlot::PlotUnit& a = *now.units.elementAt(c);
                            const LinePlot::PlotUnit& b = *then.units.elementAt(c);
                            ASSERT_TRUE(a.x == b.x && a.ylo == b.ylo && a.yhi == b.yhi) << what << ": column " << c;
                        }
                        expectSameColumns(now, single, what + " point by point");
                        if (HasFatalFailure())
                            return;
                    }
                }
    }
}

// A caller may write its points straight into the feed's arrays, a piece at a time, and mix that
// with single points: the columns are those of adding every point in order, across the feed's
// piece edges, whatever count the caller takes of the room it is given.
TEST(LinePlotPoints, PointsWrittenIntoTheFeedGiveTheFormerColumns)
{
    for (Lanes l : {Lanes::sse2, Lanes::avx2, Lanes::best}) {
        LinePlotLanes lanes(l);
        for (int64_t n : {int64_t(0), int64_t(1), int64_t(1023), int64_t(1024), int64_t(1025), int64_t(9000)}) {
            const PointStream p = spacedStream(Spacing::uneven, n, unsigned(31 + n), 150);
            LinePlot now;
            formerlineplot::Columns then;
            std::mt19937 rng{unsigned(n)};
            std::uniform_int_distribution<int> take(0, 1100), how(0, 2);
            {
                LinePlotFeed feed(now);
                for (int64_t i = 0; i < n;) {
                    if (how(rng) == 0) {
                        feed.add(p.x[size_t(i)], p.y[size_t(i)]);
                        ++i;
                        continue;
                    }
                    const LinePlotFeed::Room r = feed.room();
                    ASSERT_GE(r.count, 1);
                    const int m = int(std::min<int64_t>({int64_t(take(rng)), int64_t(r.count), n - i}));
                    for (int k = 0; k < m; ++k) {
                        r.x[k] = p.x[size_t(i + k)];
                        r.y[k] = p.y[size_t(i + k)];
                    }
                    feed.took(m);
                    i += m;
                }
            }
            for (int64_t i = 0; i < n; ++i)
                then.add({p.x[size_t(i)], p.y[size_t(i)]});
            expectSameColumns(now, then, std::string(laneName(l)) + " written " + std::to_string(n));
        }
    }
}

// Points that run leftwards go in negated and come out where they belong: each column's lowest
// and highest level at its own pixel, the runs joined as for a rising range, and the column at
// 0 as +0 (a -0 would draw on the same pixel but compare apart in a path's points).
TEST(LinePlotPoints, NegatedPointsComeBackAtTheirOwnColumns)
{
    LinePlot lp;
    lp.xNegated = true;
    const double xs[] = {5.0, 4.7, 4.0, 0.2};
    const double ys[] = {1.0, 3.0, 2.0, 7.0};
    for (int i = 0; i < 4; ++i)
        lp.add({-xs[i], ys[i]});
    std::vector<vec2<double>> pts;
    lp.toPoints(pts);
    const std::vector<vec2<double>> want{{5, 1}, {4, 2}, {4, 3}, {0, 7}};
    ASSERT_EQ(pts.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(pts[k].x, want[k].x) << k;
        EXPECT_EQ(pts[k].y, want[k].y) << k;
    }
    EXPECT_FALSE(std::signbit(pts.back().x));

    // A level held over several columns keeps its first and last point, mirrored like the rest.
    LinePlot flat;
    flat.xNegated = true;
    for (double x : {9.0, 8.0, 7.0, 6.0})
        flat.add({-x, 4.0});
    std::vector<vec2<double>> run;
    flat.toPoints(run);
    ASSERT_EQ(run.size(), 2u);
    EXPECT_EQ(run[0].x, 9.0);
    EXPECT_EQ(run[1].x, 6.0);
}

// A column's extent given at once is what adding its two end points one by one gives, whatever
// the scale (negative ones turn the ends round), with columns left of the last one, and with
// coordinates at and beyond ±2e9, NaN and infinities that add leaves out one point at a time,
// and past the room the list starts with.
TEST(LinePlotPoints, ColumnExtentAtOnceIsItsTwoPointsAdded)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const vec2<double> scales[] = {{1, 1}, {0.37, -2.5}, {0, 1}, {1, 0}, {inf, 1}, {1, nan}, {3e9, 1}, {-1, 1e-3}};
    const double specials[] = {nan, inf, -inf, 2e9, -2e9, std::nextafter(2e9, 3e9), -0.0, 0.999999, -0.999999, 3e9};
    std::mt19937 rng(5505u);
    std::uniform_real_distribution<double> jitter(-300, 300), back(-3, 1);
    std::uniform_int_distribution<int> kind(0, 30);
    for (const vec2<double>& s : scales)
        for (int stream = 0; stream < 3; ++stream) {
            LinePlot once, twice;
            once.scale = twice.scale = s;
            double x = stream == 1 ? -40.5 : 0.0;
            // More columns than the list first has room for: it grows on the way.
            for (int i = 0; i < 12000; ++i) {
                x += stream == 2 ? back(rng) : 1.0;
                const double a = 500 * std::sin(x * 0.01) + jitter(rng), b = a + std::fabs(jitter(rng));
                vec2<double> lo(x, a), hi(x, b);
                const int k = kind(rng);
                if (k == 0)
                    lo.x = hi.x = specials[size_t(i) % 10];
                else if (k == 1)
                    lo.y = specials[size_t(i) % 10];
                else if (k == 2)
                    hi.y = specials[size_t(i) % 10];
                once.addColumn(lo.x, lo.y, hi.y);
                twice.add(lo);
                twice.add(hi);
            }
            const std::vector<LinePlot::PlotUnit> u = unitsOf(once), v = unitsOf(twice);
            ASSERT_EQ(u.size(), v.size()) << "stream " << stream << " scale " << s.x << "," << s.y;
            for (size_t c = 0; c < u.size(); ++c) {
                ASSERT_EQ(u[c].x, v[c].x) << c;
                ASSERT_EQ(u[c].ylo, v[c].ylo) << c;
                ASSERT_EQ(u[c].yhi, v[c].yhi) << c;
            }
            EXPECT_EQ(once.lastColumn, twice.lastColumn);
        }
}
