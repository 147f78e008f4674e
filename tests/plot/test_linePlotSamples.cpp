// The bulk column reduction of evenly spaced samples must give exactly the columns of adding the
// same points one at a time: its min/max pass, its column edges and its chunk joins are all
// shortcuts of that rule.
#include <gtest/gtest.h>

#include "plot/LinePlot.h"
#include "tests/plot/formerLinePlotAdd.h"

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
