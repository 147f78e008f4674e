// The downhill simplex: minima of known functions, the initial simplex, and the early stops.
#include "analysis/SimplexMinimize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

double simplexRosenbrock(const double* p, void*)
{
    return 100 * std::pow(p[1] - p[0] * p[0], 2) + std::pow(1 - p[0], 2);
}

// Σ (i + 1)(x_i − i)²: the minimum 0 at x_i = i.
double simplexBowl(const double* p, void* data)
{
    const int n = *static_cast<int*>(data);
    double s = 0;
    for (int i = 0; i < n; ++i)
        s += (i + 1) * (p[i] - i) * (p[i] - i);
    return s;
}

struct SimplexRecorder {
    std::vector<std::vector<double>> points;
    int n = 0;
};

double simplexRecord(const double* p, void* data)
{
    auto* r = static_cast<SimplexRecorder*>(data);
    r->points.emplace_back(p, p + r->n);
    return 7.0;
}

} // namespace

TEST(SimplexMinimize, FindsTheMinimaOfKnownFunctions)
{
    double x[2] = {-1.2, 1};
    double minimum = 1;
    uint32_t passes = 0;
    ASSERT_EQ(simplexMinimize(x, 2, &minimum, &passes, simplexRosenbrock, nullptr), 0);
    EXPECT_NEAR(x[0], 1, 1e-5);
    EXPECT_NEAR(x[1], 1, 1e-5);
    EXPECT_LT(minimum, 1e-10);
    EXPECT_GT(passes, 1u);

}

// Falling values from vertex 0 on left the next vertex on the worst one, and the first pass
// stopped on a point that was no minimum.
TEST(SimplexMinimize, NextOnTheWorstVertexStoppedBeforeTheMinimum)
{
    double minimum = 1;
    uint32_t passes = 0;
    int n = 10;
    std::vector<double> y(10, 0.5);
    ASSERT_EQ(simplexMinimize(y.data(), n, &minimum, &passes, simplexBowl, &n), 0);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(y[size_t(i)], i, 1e-4) << i;
}

// A constant objective: the initial simplex of c = 1/(√11 + 2) steps, then a stop with x as it
// was. n = 0: one evaluation.
TEST(SimplexMinimize, ConstantObjectiveStopsAfterTheInitialSimplex)
{
    SimplexRecorder rec;
    rec.n = 10;
    std::vector<double> x(10, 1.0);
    double minimum = 0;
    uint32_t passes = 0;
    ASSERT_EQ(simplexMinimize(x.data(), 10, &minimum, &passes, simplexRecord, &rec), 0);
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(minimum, 7.0);
    EXPECT_EQ(x, std::vector<double>(10, 1.0));
    ASSERT_EQ(rec.points.size(), 11u);
    const double c = 1 / (std::sqrt(11.0) + 2);
    EXPECT_NEAR(2 * c, 0.376179, 1e-6);
    EXPECT_NEAR(rec.points[3][2], 3.0, 1e-12);
    EXPECT_NEAR(rec.points[3][5], 1 + 2 * c, 1e-12);

    SimplexRecorder none;
    EXPECT_EQ(simplexMinimize(nullptr, -1, &minimum, &passes, simplexRecord, &none), kErrGeneral);
    double empty[1] = {0};
    EXPECT_EQ(simplexMinimize(empty, 0, &minimum, &passes, simplexRecord, &none), 0);
    EXPECT_EQ(none.points.size(), 1u);
}

namespace {

// Each evaluation worth more than every one before: no reflection is ever kept, and every pass
// halves the worst vertex onto the best.
struct SimplexClimb {
    std::vector<std::vector<double>> points;
    double count = 0;
};

double simplexClimbing(const double* p, void* data)
{
    auto* c = static_cast<SimplexClimb*>(data);
    c->points.emplace_back(p, p + 2);
    return c->count++;
}

} // namespace

// Tolerances that no pair of vertices can meet: the pass limit ends it, the counter reads 20,001,
// and x is the best vertex (the start, evaluated first and lowest). The contraction that stopped
// moving left the worst vertex on the best one although its value never improved.
TEST(SimplexMinimize, PassLimitEndsARunThatNeverConverges)
{
    SimplexClimb climb;
    double x[2] = {3, -4};
    const double never[2] = {-1, -1};
    double minimum = -1;
    uint32_t passes = 0;
    EXPECT_EQ(simplexMinimize(x, 2, &minimum, &passes, simplexClimbing, &climb, nullptr, never), 256);
    EXPECT_EQ(passes, 20001u);
    EXPECT_EQ(x[0], 3.0);
    EXPECT_EQ(x[1], -4.0);
    EXPECT_EQ(minimum, 0.0);
    ASSERT_FALSE(climb.points.empty());
    EXPECT_NEAR(climb.points.back()[0], 3.0, 1e-12);
    EXPECT_NEAR(climb.points.back()[1], -4.0, 1e-12);
}
