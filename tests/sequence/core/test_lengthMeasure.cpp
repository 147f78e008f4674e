// The path measured by Shift-clicks: the Log texts of its points, bends and total, by format and
// preference, against the worked cases.
#include <gtest/gtest.h>

#include "LengthMeasure.h"
#include "pref.h"

#include <QString>

namespace {

struct LengthMeasureTest : ::testing::Test {
    void setPrefs(QVariant format, QVariant length, QVariant angle)
    {
        Pref(QStringLiteral("BioImage_positionLengthMeasure_format")).setValue(format);
        Pref(QStringLiteral("BioImage_positionLengthMeasure_length")).setValue(length);
        Pref(QStringLiteral("BioImage_positionLengthMeasure_showAngle")).setValue(angle);
    }
    void TearDown() override { setPrefs(QVariant(), QVariant(), QVariant()); }
    LengthMeasure m;
};

} // namespace

TEST_F(LengthMeasureTest, DefaultFormatInMicrometresWithTheTotal)
{
    setPrefs(QVariant(), QVariant(), QVariant());   // format 3, length on, no angles
    EXPECT_EQ(m.addPoint({1, 2}, {10, 20}, 0.5f), QString::fromUtf8("\n5.0\t10.0\tµm"));
    EXPECT_TRUE(m.running());
    EXPECT_EQ(m.addPoint({3, 4}, {14, 23}, 0.5f), QString::fromUtf8("\n7.0\t11.5\tµm"));
    EXPECT_DOUBLE_EQ(m.totalLength, 2.5);
    EXPECT_EQ(m.finish(0.5f), QString::fromUtf8("\ntotal length: 2.5 µm\n"));
    EXPECT_FALSE(m.running());
    EXPECT_EQ(m.totalLength, 0);
    EXPECT_TRUE(m.positions.empty());
}

TEST_F(LengthMeasureTest, FormatsOneAndTwoKeepThePointsOnOneLine)
{
    setPrefs(1, QVariant(), QVariant());
    EXPECT_EQ(m.addPoint({0, 0}, {10, 20}, 0), QStringLiteral("\n(10.0, 20.0) pix"));
    EXPECT_EQ(m.addPoint({0, 0}, {14, 23}, 0), QStringLiteral("\t(14.0, 23.0) pix"));
    EXPECT_EQ(m.finish(0), QStringLiteral("\ntotal length: 5.0 pix\n"));
    setPrefs(2, QVariant(), QVariant());
    EXPECT_EQ(m.addPoint({0, 0}, {1, 2}, 0), QStringLiteral("\n1.0\t2.0\tpix"));
    EXPECT_EQ(m.addPoint({0, 0}, {1, 5}, 0), QStringLiteral("\t1.0\t5.0\tpix"));
}

TEST_F(LengthMeasureTest, OnePointOrTheLengthOffWritesNoTotal)
{
    setPrefs(QVariant(), false, QVariant());
    m.addPoint({0, 0}, {0, 0}, 0);
    EXPECT_FALSE(m.addPoint({0, 0}, {3, 4}, 0).isEmpty()) << "points are still logged";
    EXPECT_EQ(m.totalLength, 0);
    EXPECT_TRUE(m.finish(0).isEmpty());
    setPrefs(QVariant(), true, QVariant());
    m.addPoint({0, 0}, {0, 0}, 0);
    EXPECT_TRUE(m.finish(0).isEmpty());
    // Finishing while idle writes nothing and stays idle.
    EXPECT_TRUE(m.finish(0).isEmpty());
    EXPECT_FALSE(m.running());
}

TEST_F(LengthMeasureTest, BendAnglesFromTheThirdPoint)
{
    setPrefs(QVariant(), QVariant(), true);
    struct Case {
        const char* what;
        vec2<double> third;
        const char* angle;
    };
    for (const Case& c : {Case{"straight on", {20, 0}, "180.0"}, Case{"back along the line", {3, 0}, "0.0"},
                          Case{"right angle", {10, 7}, "90.0"}, Case{"sharp turn below", {5, -5}, "45.0"}}) {
        LengthMeasure path;
        EXPECT_FALSE(path.addPoint({0, 0}, {0, 0}, 0).contains(QChar(0xB0)));
        EXPECT_FALSE(path.addPoint({0, 0}, {10, 0}, 0).contains(QChar(0xB0)));
        const QString text = path.addPoint({0, 0}, c.third, 0);
        EXPECT_TRUE(text.endsWith(QStringLiteral("\n") + QString::fromUtf8(c.angle) + QChar(0xB0)))
            << c.what << ": " << text.toStdString();
    }
}
