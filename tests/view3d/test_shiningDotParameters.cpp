// The shining-dot view's parameters: the keyed archive a layout and the preference keep, what
// applying damaged or partial archives does, and the eye arithmetic of the distance field.

#include "platform/archive/keyedArchive.h"

#include <QDateTime>
#include "view3d/shiningDotParameters.h"

#include <gtest/gtest.h>

using namespace shiningdot;

TEST(ShiningDotParameters, ArchiveHoldsAllTwentySixKeysAndReadsBack)
{
    ShiningDotParameters p;
    p.setField(kEyeX, "12");
    p.setField(kRotate1, "-45");
    p.setField(kDynamicRange3, "2.5e3");
    p.setField(kFftThick, "7");
    p.check = {0, 1, 1, 0};
    p.windowFrame = rectT<double>(100, 200, 640, 480);
    const QByteArray a = p.archive();
    ASSERT_FALSE(a.isEmpty());

    QVariant root;
    ASSERT_TRUE(keyedUnarchive(a, &root));
    const QVariantMap dict = root.toMap();
    EXPECT_EQ(dict.size(), 26);
    EXPECT_EQ(dict.value("eyex").toString(), QString("12"));
    EXPECT_EQ(dict.value("dynamicRange3").toString(), QString("2.5e3"));
    EXPECT_EQ(dict.value("distanceAware").toLongLong(), 1);
    EXPECT_EQ(dict.value("windowFrame").toString(), QString("{{100, 200}, {640, 480}}"));

    ShiningDotParameters q;
    bool frameGiven = false;
    ASSERT_TRUE(q.unarchive(a, &frameGiven));
    EXPECT_TRUE(frameGiven);
    EXPECT_EQ(q.text, p.text);
    EXPECT_EQ(q.check, p.check);
    EXPECT_EQ(q.windowFrame.o, p.windowFrame.o);
    EXPECT_EQ(q.windowFrame.s, p.windowFrame.s);
}

TEST(ShiningDotParameters, PartialArchiveKeepsAbsentTextsButTurnsAbsentBoxesOff)
{
    ShiningDotParameters p;
    p.check = {1, 1, 1, 1};
    p.setField(kCenterX, "33");
    QVariantMap dict;
    dict.insert("eyez", "150");
    dict.insert("autoContrast", qint64(1));
    ASSERT_TRUE(p.unarchive(keyedArchive(dict)));
    EXPECT_EQ(p.field(kEyeZ), QString("150"));
    EXPECT_EQ(p.field(kCenterX), QString("33"));   // absent: unchanged
    EXPECT_TRUE(p.isOn(kAutoContrast));
    EXPECT_FALSE(p.isOn(kFftSw));                   // absent: off
    EXPECT_FALSE(p.isOn(kDistanceAware));
    EXPECT_FALSE(p.isOn(kShowAxes));

    // Empty data is an empty dictionary: texts stay, every box goes off.
    ShiningDotParameters e;
    const auto texts = e.text;
    bool frameGiven = true;
    EXPECT_TRUE(e.unarchive(QByteArray(), &frameGiven));
    EXPECT_FALSE(frameGiven);
    EXPECT_EQ(e.text, texts);
    EXPECT_EQ(e.check, (std::array<int64_t, 4>{0, 0, 0, 0}));
}

TEST(ShiningDotParameters, DamagedOrForeignValuesChangeNothing)
{
    ShiningDotParameters good;
    good.setField(kEyeX, "77");
    const QByteArray a = good.archive();
    QVariantList notADict{QString("eyex"), QString("5")};
    const QByteArray cases[] = {QByteArray("not an archive at all"), a.left(a.size() / 2), a.left(8),
                                keyedArchive(QVariant(notADict)), keyedArchive(QVariant(QString("eyex")))};
    for (const QByteArray& bytes : cases) {
        ShiningDotParameters p;
        const auto texts = p.text;
        const auto checks = p.check;
        EXPECT_FALSE(p.unarchive(bytes)) << bytes.size();
        EXPECT_EQ(p.text, texts);
        EXPECT_EQ(p.check, checks);
    }
    // What an opener hands over: bytes or a dictionary apply, nothing is "no parameters",
    // anything else is refused.
    ShiningDotParameters p;
    EXPECT_TRUE(p.applyValue(QVariant()));
    EXPECT_EQ(p.text, ShiningDotParameters().text);
    EXPECT_FALSE(p.applyValue(QVariant(QString("eyex=5"))));
    EXPECT_TRUE(p.applyValue(QVariant(a)));
    EXPECT_EQ(p.field(kEyeX), QString("77"));
    QVariantMap dict;
    dict.insert("eyey", "-9");
    EXPECT_TRUE(p.applyValue(QVariant(dict)));
    EXPECT_EQ(p.intField(kEyeY), -9);
}

// The archive used to be decoded whatever classes it held.
TEST(ShiningDotParameters, ObjectsOfOtherClassesRefuseTheArchive)
{
    QVariantMap colour;
    colour.insert("$classname", QString("NSColor"));
    colour.insert("$classes", QStringList{"NSColor", "NSObject"});
    colour.insert("NSRGB", QByteArray("1 0 0"));
    const QVariant foreign[] = {QVariant(colour), QVariant(QVariantList{QString("1")}), QVariant(QByteArray("77")),
                                QVariant(QDateTime::fromSecsSinceEpoch(0, Qt::UTC))};
    for (const QVariant& v : foreign) {
        QVariantMap dict;
        dict.insert("eyex", QString("77"));
        dict.insert("eyey", v);
        ShiningDotParameters p;
        const auto texts = p.text;
        EXPECT_FALSE(p.unarchive(keyedArchive(dict))) << v.typeName();
        EXPECT_EQ(p.text, texts) << v.typeName();
    }
    // The root itself as an object of another class.
    QVariantMap root = colour;
    root.insert("eyex", QString("77"));
    ShiningDotParameters p;
    EXPECT_FALSE(p.unarchive(keyedArchive(root)));
}

TEST(ShiningDotParameters, FrameKeyOfAnotherKindGivesZeroRectangle)
{
    ShiningDotParameters p;
    p.windowFrame = rectT<double>(1, 2, 3, 4);
    QVariantMap dict;
    dict.insert("windowFrame", qint64(5));
    bool given = false;
    ASSERT_TRUE(p.unarchive(keyedArchive(dict), &given));
    EXPECT_TRUE(given);
    EXPECT_EQ(p.windowFrame.s, (vec2<double>(0, 0)));
}

TEST(ShiningDotParameters, FieldTextsReadAsNumbersLikeTheTextFields)
{
    struct Case {
        const char* text;
        int32_t i;
        double d;
    } cases[] = {{"12.7", 12, 12.7}, {"  -3x", -3, -3}, {"abc", 0, 0}, {"", 0, 0}, {"+8", 8, 8},
                 {"99999999999", 2147483647, 99999999999.0}, {"1e2", 1, 100}};
    for (const Case& c : cases) {
        EXPECT_EQ(textIntValue(c.text), c.i) << c.text;
        EXPECT_DOUBLE_EQ(textDoubleValue(c.text), c.d) << c.text;
    }
}

TEST(ShiningDotParameters, EyeDistanceFollowsTheEyeAndMovesIt)
{
    ShiningDotParameters p;
    p.setField(kEyeX, "3");
    p.setField(kEyeY, "4");
    p.setField(kEyeZ, "0");
    p.eyeXYZChanged();
    EXPECT_EQ(p.field(kEyeD), QString("5"));
    p.setField(kEyeD, "10");
    p.eyeDChanged();
    EXPECT_EQ(p.field(kEyeX), QString("6"));
    EXPECT_EQ(p.field(kEyeY), QString("8"));
    EXPECT_EQ(p.field(kEyeZ), QString("0"));

    p.setField(kEyeX, "-7");
    p.setField(kEyeY, "0");
    p.setField(kEyeZ, "0");
    p.setField(kEyeD, "3");
    p.eyeDChanged();
    EXPECT_EQ(p.field(kEyeX), QString("-3"));

    // Truncation toward zero, not rounding: (1, 1, 1) at distance 10 is 5.77 each.
    p.setField(kEyeX, "1");
    p.setField(kEyeY, "1");
    p.setField(kEyeZ, "-1");
    p.setField(kEyeD, "10");
    p.eyeDChanged();
    EXPECT_EQ(p.field(kEyeX), QString("5"));
    EXPECT_EQ(p.field(kEyeZ), QString("-5"));

    // An eye at the origin has no direction: it stays where it is.
    p.setField(kEyeX, "0");
    p.setField(kEyeY, "0");
    p.setField(kEyeZ, "0");
    p.setField(kEyeD, "50");
    p.eyeDChanged();
    EXPECT_EQ(p.field(kEyeX), QString("0"));
    EXPECT_EQ(p.field(kEyeZ), QString("0"));

    // Large coordinates do not wrap into a negative sum.
    p.setField(kEyeX, "40000");
    p.setField(kEyeY, "40000");
    p.setField(kEyeZ, "0");
    p.eyeXYZChanged();
    EXPECT_EQ(p.field(kEyeD), QString("56568"));
}
