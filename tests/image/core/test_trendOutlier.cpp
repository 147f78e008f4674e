// The trend outlier test of a stack against hand-computed lines.
#include <gtest/gtest.h>

#include "image/core/trendOutlier.h"

#include <cmath>
#include <vector>

namespace {

struct Stack {
    int frames, plane;
    std::vector<float> values, positions, residuals;
    std::vector<uint8_t> marks;
    Stack(int f, int p) : frames(f), plane(p), values(size_t(f) * size_t(p)), positions(size_t(f)),
                          residuals(size_t(f) * size_t(p), -7.0f), marks(size_t(f) * size_t(p), 9)
    {
        for (int i = 0; i < f; ++i)
            positions[size_t(i)] = float(i);
    }
    float& at(int f, int p) { return values[size_t(f) * size_t(plane) + size_t(p)]; }
    void run(int window, float factor)
    {
        trendOutlierStack(values.data(), positions.data(), marks.data(), residuals.data(), frames, plane, window,
                          factor);
    }
};

} // namespace

TEST(TrendOutlier, RaisedLastValueIsLeftOutOfTheRefitAndMarked)
{
    Stack s(10, 2);
    for (int f = 0; f < 10; ++f) {
        s.at(f, 0) = 2.0f * f + 1.0f;
        s.at(f, 1) = 5.0f;   // constant: scatter 0, no value below its own line
    }
    s.at(9, 0) += 100.0f;
    s.run(10, 2.0f);
    EXPECT_EQ(s.marks[9 * 2], 1);
    EXPECT_NEAR(s.residuals[9 * 2], 100.0f, 1e-3f);
    for (int f = 0; f < 9; ++f)
        EXPECT_EQ(s.marks[size_t(f) * 2], 0) << f;
    for (int f = 0; f < 10; ++f) {
        EXPECT_EQ(s.marks[size_t(f) * 2 + 1], 0) << f;
        EXPECT_EQ(s.residuals[size_t(f) * 2 + 1], 0.0f) << f;
    }
}

TEST(TrendOutlier, ScatterOfValuesFarFromZeroNeverGoesNegative)
{
    // Nine values exactly on a line far from zero and a tenth raised by 100: the refit scatter
    // is 0, so the raised value is marked. Sums in float made the scatter's square negative here
    // (a NaN scatter, and no mark).
    for (const float offset : {1.0e4f, 3.0e4f, 1.0e5f, 1.0e6f}) {
        Stack s(10, 1);
        for (int f = 0; f < 10; ++f)
            s.at(f, 0) = offset + 2.0f * f;
        s.at(9, 0) += 100.0f;
        s.run(10, 2.0f);
        EXPECT_EQ(s.marks[9], 1) << offset;
        EXPECT_NEAR(s.residuals[9], 100.0f, 0.01f) << offset;
        for (int f = 0; f < 10; ++f)
            EXPECT_FALSE(std::isnan(s.residuals[size_t(f)])) << offset << " frame " << f;
    }
}

TEST(TrendOutlier, WindowLengthIsRaisedToThreeAndCutToTheStack)
{
    // Window 1 works as 3, and a window longer than the stack as the whole stack: the same
    // marks and residuals as the window used.
    struct Case {
        int frames, asked, used;
        float factor;
    };
    for (const Case c : {Case{8, 1, 3, 0.5f}, Case{10, 1000, 10, 1.0f}}) {
        Stack asked(c.frames, 1), used(c.frames, 1);
        for (int f = 0; f < c.frames; ++f)
            asked.at(f, 0) = used.at(f, 0) = float((f * 7) % 5) + 0.5f * f;
        asked.run(c.asked, c.factor);
        used.run(c.used, c.factor);
        EXPECT_EQ(asked.marks, used.marks) << c.asked;
        EXPECT_EQ(asked.residuals, used.residuals) << c.asked;
        EXPECT_NE(asked.residuals, std::vector<float>(size_t(c.frames), 0.0f)) << c.asked;
    }
}

TEST(TrendOutlier, FewerThanThreeFramesOrEqualPositionsWriteNoMarks)
{
    Stack s(2, 3);
    s.run(5, 2.0f);
    EXPECT_EQ(s.marks, std::vector<uint8_t>(6, 9));
    EXPECT_EQ(s.residuals, std::vector<float>(6, -7.0f));

    Stack e(4, 1);
    for (int f = 0; f < 4; ++f) {
        e.positions[size_t(f)] = 3.0f;
        e.at(f, 0) = float(f * f);
    }
    e.run(4, 1.0f);
    EXPECT_EQ(e.marks, std::vector<uint8_t>(4, 0));
    EXPECT_EQ(e.residuals, std::vector<float>(4, 0.0f));
}
