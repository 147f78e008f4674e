#include <gtest/gtest.h>

#include <ostream>

#include "ui/AutostepT.h"

namespace {

struct StepCase {
    int kind; // 3 or 10
    double start;
    int steps;
    double want;
};

void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << "kind " << c.kind << " from " << c.start << " steps " << c.steps;
}

class AutostepTable : public ::testing::TestWithParam<StepCase> {};

TEST_P(AutostepTable, StepsThroughTheDecades)
{
    const StepCase& c = GetParam();
    Autostep3T a3;
    Autostep10T a10;
    AutostepT& a = c.kind == 3 ? static_cast<AutostepT&>(a3) : static_cast<AutostepT&>(a10);
    a.setup(c.start);
    EXPECT_FLOAT_EQ(static_cast<float>(a.value(c.steps)), static_cast<float>(c.want))
        << "kind " << c.kind << " from " << c.start << " steps " << c.steps;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutostepTable,
    ::testing::Values(
        StepCase{3, 20, 1, 50}, StepCase{3, 20, 2, 100}, StepCase{3, 20, -1, 10}, StepCase{3, 20, 0, 20},
        StepCase{3, 0.5, 1, 1.0}, StepCase{3, 0.5, 0, 0.5}, StepCase{3, 0.5, -3, 0},
        // 7 lies above every factor: the stepper stands on 5.
        StepCase{3, 7, 1, 10}, StepCase{3, 7, -1, 2},
        StepCase{10, 15, 1, 16}, StepCase{10, 15, -1, 14},
        // 13 must stand on the entry 1.3 even though 1.3f is a little below the double 1.3.
        StepCase{10, 13, 1, 14}, StepCase{10, 13, -1, 12},
        StepCase{10, 9, 1, 10}, StepCase{10, 10, -1, 9}, StepCase{10, 1000, 1, 1100},
        // Negative values step toward zero with positive steps.
        StepCase{3, -20, 1, -10}, StepCase{3, -20, -1, -50},
        StepCase{3, 0, 1, 2}, StepCase{3, 0, 3, 10}, StepCase{3, 1, -1, 0}));

// Regression: starts below 1 stood on the table's last entry and every step below 1 gave 0, so
// from 0.5 one step went to 1 (never 0.6) and fractional fields could not step by decades.
class AutostepBelowOne : public ::testing::TestWithParam<StepCase> {};

TEST_P(AutostepBelowOne, FractionalStartsStepWithinTheirDecade)
{
    const StepCase& c = GetParam();
    Autostep3T a3;
    Autostep10T a10;
    AutostepT& a = c.kind == 3 ? static_cast<AutostepT&>(a3) : static_cast<AutostepT&>(a10);
    a.setup(static_cast<float>(c.start)); // the slide holds its start value as a float
    EXPECT_FLOAT_EQ(static_cast<float>(a.value(c.steps)), static_cast<float>(c.want));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutostepBelowOne,
    ::testing::Values(
        StepCase{10, 0.5, 0, 0.5}, StepCase{10, 0.5, 1, 0.6}, StepCase{10, 0.5, -1, 0.4},
        StepCase{10, 0.5, 5, 1.0}, StepCase{10, 0.5, 6, 1.1},   // up across 1 into the whole decade
        StepCase{10, 0.5, -13, 0.1}, StepCase{10, 0.5, -14, 0}, // the start's decade is the floor
        StepCase{10, 0.13, 1, 0.14}, StepCase{10, 0.13, -1, 0.12},
        StepCase{10, 0.0005, 1, 0.0006}, StepCase{10, 0.0009, 1, 0.001}, StepCase{10, 0.001, 1, 0.0011},
        StepCase{10, 0.1, -1, 0}, StepCase{10, 0.1, 0, 0.1},    // an exact power of ten below 1
        StepCase{3, 0.02, 1, 0.05}, StepCase{3, 0.02, 2, 0.1}, StepCase{3, 0.02, -1, 0.01},
        StepCase{3, 0.07, 1, 0.1}, StepCase{3, 0.07, -1, 0.02},
        // Negative fractions step toward zero with positive steps, as whole ones do.
        StepCase{3, -0.2, 1, -0.1}, StepCase{3, -0.2, -1, -0.5}, StepCase{10, -0.5, 1, -0.4},
        // At 1 and above nothing changed.
        StepCase{10, 1, 0, 1}, StepCase{10, 1, 1, 1.1}, StepCase{3, 1, 1, 2}, StepCase{10, 2, -10, 1}));

TEST(Autostep, SetupOfZeroAndSmallValues)
{
    Autostep3T a;
    a.setup(0);
    EXPECT_EQ(a.sign, 1);
    EXPECT_EQ(a.exponent, 0);
    EXPECT_EQ(a.index, 0);
    a.setup(0.05);
    EXPECT_EQ(a.exponent, -2);
    EXPECT_EQ(a.index, 2);
    a.setup(-300);
    EXPECT_EQ(a.sign, -1);
    EXPECT_EQ(a.exponent, 2);
    EXPECT_EQ(a.index, 2);
}

TEST(Autostep, ExactPowersOfTenStandOnTheFirstEntry)
{
    Autostep10T a;
    for (double v : {1.0, 10.0, 100.0, 1000.0, 1e6}) {
        a.setup(v);
        EXPECT_EQ(a.index, 0) << v;
        EXPECT_FLOAT_EQ(static_cast<float>(a.value(0)), static_cast<float>(v));
    }
}

TEST(Autostep, FactorTables)
{
    Autostep3T a3;
    EXPECT_EQ(a3.count(), 3);
    EXPECT_EQ(a3.factor(-1), 1.0f);
    EXPECT_EQ(a3.factor(1), 2.0f);
    EXPECT_EQ(a3.factor(7), 5.0f);
    Autostep10T a10;
    EXPECT_EQ(a10.count(), 18);
    EXPECT_FLOAT_EQ(a10.factor(9), 1.9f);
    EXPECT_EQ(a10.factor(10), 2.0f);
    EXPECT_EQ(a10.factor(17), 9.0f);
}

} // namespace
