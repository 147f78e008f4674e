// The font of a text element kept in its archived attributed string: read, set for the whole
// text, sizes stepped per run, and kept through the element's record.
#include "layout/FlattenData.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementText.h"
#include "core/pref.h"
#include "tests/layout/layoutTestSupport.h"

#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

QVariantMap fontEntry(const QString& name, double size)
{
    return {{"$classname", "NSFont"}, {"$classes", QStringList{"NSFont", "NSObject"}}, {"NSName", name}, {"NSSize", size}};
}

// "ab" in two runs: Times-Roman 9 (red) and Helvetica-Bold 14.
QByteArray twoRunArchive()
{
    QVariantMap root = layoutAttributedStringObject(QStringLiteral("ab")).toMap();
    const QVariantMap red{{"$classname", "NSColor"}, {"NSColorSpace", 1}, {"NSRGB", QByteArray("1 0 0\0", 6)}};
    root.insert("NSAttributes", QVariantList{QVariantMap{{"NSFont", fontEntry("Times-Roman", 9)}, {"NSColor", red}},
                                             QVariantMap{{"NSFont", fontEntry("Helvetica-Bold", 14)}}});
    root.insert("NSAttributeInfo", QByteArray("\x01\x00\x01\x01", 4));
    return layoutArchive(root);
}

QList<double> runSizes(const LayoutElementText& t)
{
    QList<double> sizes;
    for (const QVariant& a : layoutUnarchive(t.textArchive()).toMap().value("NSAttributes").toList())
        sizes << a.toMap().value("NSFont").toMap().value("NSSize").toDouble();
    return sizes;
}

} // namespace

TEST(LayoutTextFont, ArchiveWithoutFontNamesNoneUntilOneIsSet)
{
    LayoutController layout;
    const QByteArray bare = layoutArchive(layoutAttributedStringObject(QStringLiteral("cells")));
    LayoutElementText t(&layout, QString(), bare, vec2<double>(0, 0), nullptr);
    QString name;
    double size = 0;
    EXPECT_FALSE(t.textFont(&name, &size));
    t.changeFontSize(2);   // no run names a font: nothing to resize
    EXPECT_FALSE(t.textFont(&name, &size));
    t.setTextFont(QStringLiteral("Courier-Bold"), 15);
    ASSERT_TRUE(t.textFont(&name, &size));
    EXPECT_EQ(name, "Courier-Bold");
    EXPECT_EQ(size, 15);
    EXPECT_EQ(t.plainText(), "cells");
    t.setTextFont(QStringLiteral("Courier"), 0);   // refused
    ASSERT_TRUE(t.textFont(&name, &size));
    EXPECT_EQ(size, 15);
}

class LayoutTextDefaultFont : public layouttest::LayoutTest {};

TEST_F(LayoutTextDefaultFont, TextsWithoutAttributesWereLeftWithoutTheDefaultFont)
{
    // A text made from plain text (typed, pasted, a page title, a date stamp) is set in the
    // font new texts take: the one chosen last, else Helvetica 10, which is then kept as chosen.
    // One given with its attributes keeps them.
    struct Case {
        const char* what;
        QVariant chosen;
        bool withAttributes;
        QString name;
        double size;
    };
    const QVariantMap courier{{"NSName", "Courier-Bold"}, {"NSSize", 15.0}};
    const Case cases[] = {
        {"nothing chosen yet", QVariant(), false, "Helvetica", 10},
        {"a font chosen", courier, false, "Courier-Bold", 15},
        {"a chosen font without a size", QVariantMap{{"NSName", "Courier"}}, false, "Helvetica", 10},
        {"given with its attributes", QVariant(), true, "Times-Roman", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pref(QStringLiteral("LayoutElementTextDefaultFont")).setValue(c.chosen);
        LayoutController layout;
        LayoutElementText t(&layout, c.withAttributes ? QString() : QStringLiteral("cells"),
                            c.withAttributes ? twoRunArchive() : QByteArray(), vec2<double>(0, 0), nullptr);
        QString name;
        double size = 0;
        ASSERT_TRUE(t.textFont(&name, &size));
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(size, c.size);
        if (!c.withAttributes) {
            EXPECT_EQ(t.plainText(), "cells");
            const QVariantMap stored = Pref(QStringLiteral("LayoutElementTextDefaultFont")).value().toMap();
            EXPECT_EQ(stored.value("NSName").toString(), c.name);
            EXPECT_EQ(stored.value("NSSize").toDouble(), c.size);
        }
    }
}

TEST(LayoutTextFont, StepperChangesEveryRunAndKeepsTheRest)
{
    LayoutController layout;
    LayoutElementText t(&layout, QString(), twoRunArchive(), vec2<double>(0, 0), nullptr);
    EXPECT_EQ(runSizes(t), (QList<double>{9, 14}));
    t.toolbarAction(QStringLiteral("fontSizeStepper"), 1);
    EXPECT_EQ(runSizes(t), (QList<double>{10, 15}));
    t.toolbarAction(QStringLiteral("fontSizeStepper"), -12);
    EXPECT_EQ(runSizes(t), (QList<double>{1, 3}));   // never below one point
    const QVariantMap root = layoutUnarchive(t.textArchive()).toMap();
    EXPECT_EQ(root.value("NSAttributeInfo").toByteArray(), QByteArray("\x01\x00\x01\x01", 4));
    EXPECT_TRUE(root.value("NSAttributes").toList().front().toMap().contains("NSColor"));
    EXPECT_EQ(t.plainText(), "ab");

    // A font for the whole text: every run takes it, the colour stays.
    t.setTextFont(QStringLiteral("Palatino-Italic"), 11);
    EXPECT_EQ(runSizes(t), (QList<double>{11, 11}));
    QString name;
    double size = 0;
    ASSERT_TRUE(t.textFont(&name, &size));
    EXPECT_EQ(name, "Palatino-Italic");
    EXPECT_TRUE(layoutUnarchive(t.textArchive()).toMap().value("NSAttributes").toList().front().toMap().contains("NSColor"));
}

TEST(LayoutTextFont, FontSurvivesTheElementRecord)
{
    LayoutController layout;
    LayoutElementText t(&layout, QStringLiteral("day 3"), QByteArray(), vec2<double>(10, 20), nullptr);
    t.setTextFont(QStringLiteral("Helvetica-BoldItalic"), 18);
    FlattenData fd(0, 256);
    t.flatten(fd);
    ASSERT_FALSE(fd.failed());
    LayoutRecordCursor cursor(reinterpret_cast<const char*>(fd.bytes()) + 8, fd.size() - 8);
    const LayoutElementRef back = DeflattenLayoutElement(cursor, &layout, false, nullptr);
    auto* text = dynamic_cast<LayoutElementText*>(back.get());
    ASSERT_NE(text, nullptr);
    QString name;
    double size = 0;
    ASSERT_TRUE(text->textFont(&name, &size));
    EXPECT_EQ(name, "Helvetica-BoldItalic");
    EXPECT_EQ(size, 18);
    EXPECT_EQ(text->plainText(), "day 3");
}
