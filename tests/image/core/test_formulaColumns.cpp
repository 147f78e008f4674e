// evalColumns against evalArray set by set: every operator, variables from columns and from
// single values, indexed containers, values that are not finite, and the failures (division by
// zero, logarithms of values not above 0) that make the caller go set by set.
#include <gtest/gtest.h>

#include "core/arrayT.h"
#include "image/core/formulaT.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

TEST(FormulaColumns, columnsMatchOneSetAtATime) {
  const char* const formulas[] = {
      "sin(s)+cos(m)*2",   "tan(s*3)-m/7",      "sqrt(m-5)",         "exp(s)-sqr(m)",  "log(m)",
      "ln(m+100)",         "fmod(m, 3.3)",      "s^m",               "m^0.5",          "m>5",
      "m<5",               "m>=5",              "m<=5",              "m==5",           "m>5 ? s : m",
      "x(m)*2+x(s)",       "1/(m-5)",           "n*c+x-y/z",         "2pi*m/100",      "3",
      "((s+m)*(s-m))/(1+s*s)", "m==0 ? 1 : (m>3 ? sin(m) : cos(m))", "0-m",  "m/0.1-s*1000",
  };
  std::mt19937 rng(17);
  double xValues[12];
  for (int i = 0; i < 12; ++i) xValues[i] = double(i) * 1.5 - 3;
  const arrayT<double> xs(xValues, 12);
  const arrayT<double>* containers[7] = {nullptr, nullptr, nullptr, nullptr, &xs, nullptr, nullptr};
  const double specials[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 0.0, -0.0, 5.0, 1e300};
  for (const char* text : formulas) {
    formulaT f;
    std::snprintf(f.vars, sizeof f.vars, "%s", "smncxyz");
    f.cursor = text;
    f.count = 0;
    ASSERT_EQ(f.parse(), 0) << text;
    const int depth = f.columnDepth();
    ASSERT_GT(depth, 0) << text;
    for (int trial = 0; trial < 40; ++trial) {
      const int64_t sets = 1 + int64_t(rng() % 300);
      std::vector<double> s(static_cast<size_t>(sets)), m(static_cast<size_t>(sets));
      for (int64_t j = 0; j < sets; ++j) {
        s[size_t(j)] = std::uniform_real_distribution<double>(-4, 4)(rng);
        m[size_t(j)] = trial % 3 == 0 ? double(int(rng() % 12)) : std::uniform_real_distribution<double>(0.01, 11)(rng);
        if (trial % 5 == 1 && rng() % 10 == 0) m[size_t(j)] = specials[rng() % 7];
      }
      double values[7] = {0, 0, 3, 2, 0.5, 0.25, trial % 4 == 0 ? 0.0 : 4.0};
      const double* columns[7] = {s.data(), m.data(), nullptr, nullptr, nullptr, nullptr, nullptr};
      std::vector<double> results(static_cast<size_t>(sets)), scratch(size_t(depth) * size_t(sets));
      const int st = f.evalColumns(results.data(), sets, values, columns, containers, scratch.data());
      bool anyFails = false;
      for (int64_t j = 0; j < sets; ++j) {
        values[0] = s[size_t(j)];
        values[1] = m[size_t(j)];
        double one = 0;
        const int oneSt = f.evalArray(&one, values, containers);
        anyFails = anyFails || oneSt != 0;
        if (st == 0) {
          ASSERT_EQ(oneSt, 0) << text;
          ASSERT_EQ(std::memcmp(&one, &results[size_t(j)], sizeof one), 0) << text << " set " << j;
        }
      }
      EXPECT_EQ(st != 0, anyFails) << text;
    }
  }
}

TEST(FormulaColumns, codeTheColumnsDoNotRunIsRefused) {
  formulaT f;
  EXPECT_EQ(f.columnDepth(), -1);  // no code
  std::snprintf(f.vars, sizeof f.vars, "%s", "s");
  // Deeper than the column stack: a chain of right-nested sums.
  std::string deep;
  for (int i = 0; i < 20; ++i) deep += "s+(";
  deep += "s";
  for (int i = 0; i < 20; ++i) deep += ")";
  f.cursor = deep.c_str();
  f.count = 0;
  ASSERT_EQ(f.parse(), 0);
  EXPECT_EQ(f.columnDepth(), -1);
  double r = 0;
  EXPECT_NE(f.evalColumns(&r, 1, nullptr, nullptr, nullptr, nullptr), 0);
  // Code parse() does not make: an operator without operands.
  formulaT g;
  g.count = 1;
  g.code[0].op = formulaT::kAdd;
  EXPECT_EQ(g.columnDepth(), -1);
}
