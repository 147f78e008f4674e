// The path measured by Shift-clicks: the Log texts of its points, bends and total, by format and
// preference, against the worked cases.
#include <gtest/gtest.h>

#include "sequence/core/LengthMeasure.h"
#include "core/pref.h"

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

// The label beside the mouse: the distance from the last click to the mouse in unbinned pixels
// (view distances over the view scale, times the binning), in µm with a pixel size.
TEST_F(LengthMeasureTest, LabelReadsTheDistanceFromTheLastClickToTheMouse)
{
    setPrefs(QVariant(), QVariant(), QVariant());
    EXPECT_EQ(m.labelText({10, 10}, {1, 1}, {1, 1}, 0), QString()) << "nothing runs";
    m.addPoint({0, 0}, {0, 0}, 0);
    m.addPoint({20, 10}, {10, 5}, 0);   // the last click, the anchor
    struct Case {
        vec2<double> mouse, scale;
        vec2<int> binning;
        float pixelUm;
        const char* text;
    } cases[] = {
        {{20, 10}, {2, 2}, {1, 1}, 0, "0.0 pix"},
        {{26, 18}, {1, 1}, {1, 1}, 0, "10.0 pix"},            // a 6-8-10 triangle in view units
        {{26, 18}, {2, 2}, {1, 1}, 0, "5.0 pix"},             // 200 %: two view units a pixel
        {{26, 18}, {2, 2}, {2, 2}, 0, "10.0 pix"},            // binned 2 x 2: unbinned pixels
        {{26, 18}, {2, 4}, {1, 1}, 0, "3.6 pix"},             // y ratio 200 %: hypot(3, 2)
        {{26, 18}, {2, 2}, {1, 1}, 0.3f, "1.5 \u00b5m"},      // 5 pixels of 0.3 µm
        {{14, 2}, {1, 1}, {1, 1}, 0.5f, "5.0 \u00b5m"},       // back to the upper left
        {{26, 18}, {0, 0}, {1, 1}, 0, "0.0 pix"},             // an empty view measures nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.labelText(c.mouse, c.scale, c.binning, c.pixelUm), QString::fromUtf8(c.text))
            << c.mouse.x << "," << c.mouse.y << " scale " << c.scale.x << " bin " << c.binning.x;
    m.finish(0);
    EXPECT_EQ(m.labelText({26, 18}, {1, 1}, {1, 1}, 0), QString()) << "finished";
}
