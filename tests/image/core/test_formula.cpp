// The formula compiler and evaluator: worked cases, a table checked against Python's own
// arithmetic, limits and the faults found in it.
#include <gtest/gtest.h>

#include "core/arrayT.h"
#include "image/core/formulaT.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int compile = 0;
    int eval = 0;
    double value = 0;
    const char* rest = nullptr;
};

Outcome run(const char* text, const char* vars, const double* values, const arrayT<double>* const* containers)
{
    formulaT f;
    std::snprintf(f.vars, sizeof f.vars, "%s", vars);
    f.cursor = text;
    f.count = 0;
    Outcome o;
    o.compile = f.parse();
    o.rest = f.cursor;
    if (o.compile == 0)
        o.eval = f.evalArray(&o.value, values, containers);
    return o;
}

const double kNaN = std::nan("");

} // namespace

TEST(Formula, WorkedCases)
{
    double x[1] = {3};
    double store[2] = {5, 7};
    arrayT<double> pair(store, 2);
    const arrayT<double>* bound[1] = {&pair};
    const arrayT<double>* unbound[1] = {nullptr};
    struct Case {
        const char* text;
        int compile, eval;
        double value;  // NaN: the result must be NaN
        const arrayT<double>* const* containers;
    } cases[] = {
        {"1+2*3", 0, 0, 7, nullptr},
        {"(1+2)*3", 0, 0, 9, nullptr},
        {"2^3^2", 0, 0, 64, nullptr},
        {"2^-1", 0, 0, 0.5, nullptr},
        {"2--3", 0, 0, 5, nullptr},
        {"2x^2", 0, 0, 36, nullptr},
        {"2*x^2", 0, 0, 18, nullptr},
        {"-1x", 0, 0, -3, nullptr},
        {"-x", 264, 0, 0, nullptr},
        {"1 2", 0, 0, 12, nullptr},
        {".", 0, 0, 0, nullptr},
        {"1?2:3?4:5", 0, 0, 4, nullptr},
        {"x==3", 0, 0, 1, nullptr},
        {"x=3", 264, 0, 0, nullptr},
        {"3> =2", 0, 0, 1, nullptr},
        {"3<>2", 264, 0, 0, nullptr},
        {"sqr(16)", 0, 0, 4, nullptr},
        {"log(100)", 0, 0, 2, nullptr},
        {"ln(0)", 0, 267, 0, nullptr},
        {"log(-1)", 0, 267, 0, nullptr},
        {"1/0", 0, 265, 0, nullptr},
        {"1/(0*-1)", 0, 265, 0, nullptr},
        {"1%0", 0, 0, kNaN, nullptr},
        {"sqrt(-1)", 0, 0, kNaN, nullptr},
        {"2pi", 0, 0, 6.283185307179586, nullptr},
        {"PI", 0, 0, 3.141592653589793, nullptr},
        {"sin x", 264, 0, 0, nullptr},
        {"SIN(X)", 0, 0, std::sin(3.0), nullptr},
        {"s in(x)", 0, 0, std::sin(3.0), nullptr},
        {"y", 264, 0, 0, nullptr},
        {"foo(1)", 264, 0, 0, nullptr},
        {"sin", 264, 0, 0, nullptr},
        {"(1", 264, 0, 0, nullptr},
        {"1?2", 264, 0, 0, nullptr},
        {"fmod(7 3)", 264, 0, 0, nullptr},
        {"fmod(-7,3)", 0, 0, -1, nullptr},
        {"-7%3", 0, 0, -1, nullptr},
        {"", 264, 0, 0, nullptr},
        {"   ", 264, 0, 0, nullptr},
        {"x(1)", 0, 0, 7, bound},
        {"x(1.9)", 0, 0, 7, bound},
        {"x(2)", 0, 0, 0, bound},
        {"x(-1)", 0, 0, 0, bound},
        {"x(0/0+0)", 0, 265, 0, bound},
        {"x(sqrt(-1))", 0, 0, 0, bound},
        {"x(1)", 0, 0, 0, nullptr},
        {"x(1)", 0, 0, 0, unbound},
        {"sqrt(-1)>0", 0, 0, 0, nullptr},
        {"sqrt(-1)==sqrt(-1)", 0, 0, 0, nullptr},
        {"sqrt(-1)?1:2", 0, 0, 1, nullptr},
        {"0?1:2", 0, 0, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Outcome o = run(c.text, "x", x, c.containers);
        ASSERT_EQ(o.compile, c.compile);
        if (c.compile != 0)
            continue;
        ASSERT_EQ(o.eval, c.eval);
        if (c.eval != 0)
            continue;
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(o.value));
        else
            EXPECT_DOUBLE_EQ(o.value, c.value);
    }
}

TEST(Formula, CursorStopsWhereTheFormulaEnds)
{
    double x = 3;
    const char* text = "(1)(2)";
    Outcome o = run(text, "x", &x, nullptr);
    EXPECT_EQ(o.compile, 0);
    EXPECT_EQ(o.value, 1);
    EXPECT_EQ(o.rest, text + 3);

    const char* embedded = "x+1  ; next";
    o = run(embedded, "x", &x, nullptr);
    EXPECT_EQ(o.value, 4);
    EXPECT_EQ(*o.rest, ';');

    o = run("1!2", "x", &x, nullptr);
    EXPECT_EQ(o.compile, 0);
    EXPECT_EQ(o.value, 1);
    EXPECT_EQ(*o.rest, '!');
}

TEST(Formula, FailedEvaluationLeavesTheResult)
{
    formulaT f;
    double r = 42;
    EXPECT_EQ(evalFormulaText(&f, "1/0", &r, nullptr, nullptr), 265);
    EXPECT_EQ(r, 42);
    EXPECT_EQ(evalFormulaText(&f, "1+", &r, nullptr, nullptr), 264);
    EXPECT_EQ(r, 42);
    EXPECT_EQ(evalFormulaText(&f, "6*7", &r, nullptr, nullptr), 0);
    EXPECT_EQ(r, 42);
}

TEST(Formula, SeveralVariablesInLetterOrder)
{
    formulaT f;
    std::snprintf(f.vars, sizeof f.vars, "smncxyz");
    const double v[7] = {1, 2, 3, 4, 5, 6, 7};
    double r = 0;
    ASSERT_EQ(evalFormulaText(&f, "s+10m+100n+1000c+10000x+100000y+1000000z", &r, v, nullptr), 0);
    EXPECT_EQ(r, 7654321);
    // Letters that are not variables are unknown one-letter names.
    EXPECT_EQ(evalFormulaText(&f, "a", &r, v, nullptr), 264);
}

TEST(Formula, RandIsDrawnOncePerCompile)
{
    formulaT f;
    f.cursor = "rand()*1000";
    f.count = 0;
    ASSERT_EQ(f.parse(), 0);
    double a = -1, b = -2;
    ASSERT_EQ(f.evalArray(&a, nullptr, nullptr), 0);
    ASSERT_EQ(f.evalArray(&b, nullptr, nullptr), 0);
    EXPECT_EQ(a, b);
    EXPECT_GE(a, 0);
    EXPECT_LE(a, 1000);
}

TEST(Formula, StepLimit)
{
    auto sumOf = [](int n) {
        std::string s = "1";
        for (int i = 1; i < n; ++i)
            s += "+1";
        return s;
    };
    formulaT f;
    double r = 0;
    const std::string fifty = sumOf(50), fiftyOne = sumOf(51);
    EXPECT_EQ(evalFormulaText(&f, fifty.c_str(), &r, nullptr, nullptr), 0);
    EXPECT_EQ(f.count, 99);
    EXPECT_EQ(r, 50);
    EXPECT_EQ(evalFormulaText(&f, fiftyOne.c_str(), &r, nullptr, nullptr), 259);
}

// Evaluating a record whose code would push more than 100 values fails instead of writing past
// the stack.
TEST(Formula, HandMadeCodeCannotOverrunTheStack)
{
    formulaT f;
    f.count = formulaT::kMaxSteps;
    for (auto& s : f.code)
        s = formulaT::step{formulaT::kPush, 1.0};
    double r = 0;
    EXPECT_EQ(f.evalArray(&r, nullptr, nullptr), 0);  // 100 pushes fit
    f.count = 1;
    f.code[0] = formulaT::step{formulaT::kAdd, 0};
    EXPECT_EQ(f.evalArray(&r, nullptr, nullptr), 256);
}

// Parentheses nested without end (an archived colour-table formula can hold anything) used to
// recurse until the stack ran out.
TEST(Formula, DeepParenthesesAreRefusedNotRecursedWithoutLimit)
{
    formulaT f;
    double r = 0;
    const std::string deep(200000, '(');
    EXPECT_EQ(evalFormulaText(&f, deep.c_str(), &r, nullptr, nullptr), 259);
    const std::string closed = std::string(300, '(') + "1" + std::string(300, ')');
    EXPECT_EQ(evalFormulaText(&f, closed.c_str(), &r, nullptr, nullptr), 259);
    // Nesting that a real formula uses still compiles.
    const std::string usual = std::string(40, '(') + "2" + std::string(40, ')') + "*sin(sqrt((x)))";
    std::snprintf(f.vars, sizeof f.vars, "x");
    const double x = 0;
    EXPECT_EQ(evalFormulaText(&f, usual.c_str(), &r, &x, nullptr), 0);
    EXPECT_EQ(r, 0);
}

// A name longer than 255 letters used to overrun the name buffer.
TEST(Formula, OverlongNameIsASyntaxError)
{
    formulaT f;
    double r = 0;
    for (size_t n : {255u, 256u, 300u, 100000u}) {
        SCOPED_TRACE(n);
        const std::string name(n, 'q');
        EXPECT_EQ(evalFormulaText(&f, name.c_str(), &r, nullptr, nullptr), 264);
        const std::string spaced = "2" + name;
        EXPECT_EQ(evalFormulaText(&f, spaced.c_str(), &r, nullptr, nullptr), 264);
    }
}

// Expressions evaluated here and by Python's float arithmetic, each written in both languages.
TEST(Formula, AgreesWithPython)
{
    struct Case {
        const char* formula;
        const char* python;
    } cases[] = {
        {"1+2*3-4/5", "1+2*3-4/5"},
        {"x^2+y^2", "x**2+y**2"},
        {"sqrt(x*x+y*y)", "math.sqrt(x*x+y*y)"},
        {"sin(x)*cos(y)+tan(0.3)", "math.sin(x)*math.cos(y)+math.tan(0.3)"},
        {"exp(0-x/4)*ln(y+1)", "math.exp(-x/4)*math.log(y+1)"},
        {"log(x*x*1000)", "math.log10(x*x*1000)"},
        {"fmod(x*7.25, -2.5)", "math.fmod(x*7.25, -2.5)"},
        {"(x-y)%1.5", "math.fmod(x-y, 1.5)"},
        {"2^0.5^2", "(2**0.5)**2"},
        {"3x^2", "(3*x)**2"},
        {"x>y?x-y:y-x", "(x-y) if x>y else (y-x)"},
        {"x<=2.75==1", "float((x<=2.75)==1)"},
        {"12.0625-.5", "12.0625-0.5"},
        {"65535-x*65536/255", "65535-x*65536/255"},
        {"2pi*x/360", "2*math.pi*x/360"},
        {"(x+1)*(y-1)/(x*y+0.25)", "(x+1)*(y-1)/(x*y+0.25)"},
    };
    const double xs[][2] = {{2.75, 1.5}, {-3.25, 0.125}, {10, 20}};
    std::ostringstream script;
    script << "import math\n";
    for (const auto& v : xs) {
        script.precision(17);
        script << "x=" << v[0] << "\ny=" << v[1] << "\n";
        for (const Case& c : cases)
            script << "print(repr(float(" << c.python << ")))\n";
    }
    const std::string path = std::string(QV_BINARY_DIR) + "/formula_reference.py";
    FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(out);
    std::fputs(script.str().c_str(), out);
    std::fclose(out);
    FILE* p = ::popen(("/usr/bin/python3 " + path).c_str(), "r");
    ASSERT_TRUE(p);
    std::vector<double> expected;
    char line[128];
    while (std::fgets(line, sizeof line, p))
        expected.push_back(std::strtod(line, nullptr));
    ASSERT_EQ(::pclose(p), 0);
    ASSERT_EQ(expected.size(), std::size(xs) * std::size(cases));

    size_t k = 0;
    for (const auto& v : xs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.formula);
            formulaT f;
            std::snprintf(f.vars, sizeof f.vars, "xy");
            double r = 0;
            ASSERT_EQ(evalFormulaText(&f, c.formula, &r, v, nullptr), 0);
            EXPECT_NEAR(r, expected[k], 1e-12 * std::max(1.0, std::fabs(expected[k])));
            ++k;
        }
    }
}
