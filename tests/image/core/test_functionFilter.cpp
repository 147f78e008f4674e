// The function filter: a compiled formula of the sample and its coordinates over every pixel.
#include <gtest/gtest.h>

#include "image/core/formulaT.h"
#include "image/core/functionFilter.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

struct Compiled {
    formulaT f;
    explicit Compiled(const char* text)
    {
        std::snprintf(f.vars, sizeof f.vars, "%s", "vxy");
        f.cursor = text;
        f.count = 0;
        EXPECT_EQ(f.parse(), 0) << text;
    }
};

template <typename T>
std::vector<double> runFunctionFilter(const char* formula, const std::vector<T>& frames, int count, int w, int h, int xOff = 0,
                        int yOff = 0)
{
    Compiled c(formula);
    std::vector<T> dst(std::size_t(w * h), T(0));
    functionFilter<T>(frames.data(), count, std::int64_t(w * h) * std::int64_t(sizeof(T)), dst.data(), {w, h}, w,
                      xOff, yOff, &c.f);
    return std::vector<double>(dst.begin(), dst.end());
}

TEST(FunctionFilter, VCopiesEveryType)
{
    EXPECT_EQ(runFunctionFilter<std::uint8_t>("v", {0, 7, 255}, 1, 3, 1), (std::vector<double>{0, 7, 255}));
    EXPECT_EQ(runFunctionFilter<std::int8_t>("v", {-128, 0, 127}, 1, 3, 1), (std::vector<double>{-128, 0, 127}));
    EXPECT_EQ(runFunctionFilter<std::uint16_t>("v", {0, 4095, 65535}, 1, 3, 1), (std::vector<double>{0, 4095, 65535}));
    EXPECT_EQ(runFunctionFilter<std::int16_t>("v", {-32768, 1, 32767}, 1, 3, 1), (std::vector<double>{-32768, 1, 32767}));
    EXPECT_EQ(runFunctionFilter<float>("v", {-1.5f, 0.25f, 1e30f}, 1, 3, 1), (std::vector<double>{-1.5, 0.25, double(1e30f)}));
}

// Worked cases: temporal means, coordinate clamping, failed evaluations counted as 0, negative
// means truncated toward zero within the type's range.
TEST(FunctionFilter, WorkedCases)
{
    EXPECT_EQ(runFunctionFilter<std::uint16_t>("v", {3, 4}, 2, 1, 1), (std::vector<double>{3}));
    EXPECT_EQ(runFunctionFilter<float>("v", {3, 4}, 2, 1, 1), (std::vector<double>{3.5}));

    const std::vector<double> xs = runFunctionFilter<std::uint8_t>("x", std::vector<std::uint8_t>(300), 1, 300, 1);
    EXPECT_EQ(xs[0], 0);
    EXPECT_EQ(xs[255], 255);
    EXPECT_EQ(xs[256], 255);
    EXPECT_EQ(xs[299], 255);

    EXPECT_EQ(runFunctionFilter<std::uint16_t>("v - 1000", {999, 1000, 5000}, 1, 3, 1), (std::vector<double>{0, 0, 4000}));
    EXPECT_EQ(runFunctionFilter<std::uint16_t>("1 / (v - 5)", {5, 6}, 2, 1, 1), (std::vector<double>{0}));
    EXPECT_EQ(runFunctionFilter<float>("1 / (v - 5)", {5, 6}, 2, 1, 1), (std::vector<double>{0.5}));
    EXPECT_EQ(runFunctionFilter<std::uint8_t>("v - 0.5", {0}, 1, 1, 1), (std::vector<double>{0}));
    EXPECT_EQ(runFunctionFilter<std::int8_t>("v", {-127, -128}, 2, 1, 1), (std::vector<double>{-127}));
    EXPECT_EQ(runFunctionFilter<std::int8_t>("v - 72", {-128}, 1, 1, 1), (std::vector<double>{-128}));
    // Upper-case names are the same variables.
    EXPECT_EQ(runFunctionFilter<std::uint8_t>("V + X", {10, 10}, 1, 2, 1), (std::vector<double>{10, 11}));
}

// x and y are image coordinates: the frame's position is added.
TEST(FunctionFilter, OffsetsMakeImageCoordinates)
{
    EXPECT_EQ(runFunctionFilter<std::int16_t>("10 * y + x", std::vector<std::int16_t>(6), 1, 3, 2, 5, -2),
              (std::vector<double>{-15, -14, -13, -5, -4, -3}));
}

// A square root of a negative value is no failure but gives NaN: the integer types store 0.
TEST(FunctionFilter, NotANumberStoresZeroInIntegers)
{
    EXPECT_EQ(runFunctionFilter<std::uint16_t>("sqrt(0 - v)", {4, 9}, 1, 2, 1), (std::vector<double>{0, 0}));
    EXPECT_EQ(runFunctionFilter<std::int8_t>("sqrt(0 - v)", {4}, 1, 1, 1), (std::vector<double>{0}));
    EXPECT_TRUE(std::isnan(runFunctionFilter<float>("sqrt(0 - v)", {4}, 1, 1, 1)[0]));
}

TEST(FunctionFilter, EmptyInputWritesNothing)
{
    Compiled c("v + 1");
    std::vector<std::uint8_t> src(4, 1), dst(4, 9);
    functionFilter<std::uint8_t>(src.data(), 0, 4, dst.data(), {2, 2}, 2, 0, 0, &c.f);
    functionFilter<std::uint8_t>(src.data(), 1, 4, dst.data(), {0, 2}, 2, 0, 0, &c.f);
    functionFilter<std::uint8_t>(src.data(), 1, 4, dst.data(), {2, 2}, 2, 0, 0, nullptr);
    EXPECT_EQ(dst, std::vector<std::uint8_t>(4, 9));
}

} // namespace
