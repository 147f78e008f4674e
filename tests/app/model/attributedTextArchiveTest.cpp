// Attributed text in keyed archives: texts archived as the Mac's text system writes them read
// with their runs, and what this program writes has that shape.

#include "core/attributedTextArchive.h"
#include "platform/archive/keyedArchive.h"

#include <gtest/gtest.h>

namespace {

QVariantMap object(const QString& cls, QVariantMap values)
{
    values.insert("$classname", cls);
    values.insert("$classes", QStringList{cls, "NSObject"});
    return values;
}

// Through real archive bytes, as the preference record holds them.
RtfDocument throughArchive(const QVariantMap& storage)
{
    const QByteArray bytes = keyedArchiveTop({{"textStorage", storage}});
    QVariantMap top;
    EXPECT_TRUE(keyedUnarchiveTop(bytes, &top));
    RtfDocument doc;
    EXPECT_TRUE(attributedTextFromArchiveObject(top.value("textStorage"), &doc));
    return doc;
}

} // namespace

TEST(AttributedTextArchive, runsAsTheMacWritesThem)
{
    // 200 characters in one run need a two-byte run length (0xC8 0x01).
    const QString text = QString(200, 'x') + "\nab";
    QVariantMap first{{"NSFont", object("NSFont", {{"NSName", "Helvetica-Bold"}, {"NSSize", 13.0}, {"NSfFlags", 16}})},
                      {"NSColor", object("NSColor", {{"NSColorSpace", 3}, {"NSWhite", QByteArray("0.5\0", 4)}})}};
    QVariantMap blue = object("NSColor", {{"NSColorSpace", 1}, {"NSRGB", QByteArray("0 0 1\0", 6)}});
    QVariantMap second{
        {"NSFont", object("NSFont", {{"NSName", "Times-Roman"}, {"NSSize", 9.0}})},
        {"NSColor", object("NSColor", {{"NSColorSpace", 6}, {"NSCatalogName", "System"}, {"NSColorName", "textColor"}, {"NSColor", blue}})},
        {"NSParagraphStyle", object("NSMutableParagraphStyle", {{"NSAlignment", 2}})},
        {"NSUnderline", 1}};
    const QVariantMap storage{{"$classname", "NSTextStorage"},
                              {"$classes", textStorageClasses()},
                              {"NSString", object("NSMutableString", {{"NS.string", text}})},
                              {"NSAttributes", QVariantList{first, second}},
                              {"NSAttributeInfo", QByteArray("\xC8\x01\x00\x03\x01", 5)}};
    const RtfDocument doc = throughArchive(storage);
    EXPECT_EQ(doc.plainText(), text);
    ASSERT_EQ(doc.paragraphs.size(), 2);
    ASSERT_EQ(doc.paragraphs[0].runs.size(), 1);
    const RtfCharFormat& a = doc.paragraphs[0].runs[0].format;
    EXPECT_EQ(a.fontFamily, "Helvetica");
    EXPECT_TRUE(a.bold);
    EXPECT_FALSE(a.italic);
    EXPECT_EQ(a.pointSize, 13.0);
    EXPECT_EQ(a.color, (RtfColor{128, 128, 128}));
    ASSERT_EQ(doc.paragraphs[1].runs.size(), 1);
    const RtfCharFormat& b = doc.paragraphs[1].runs[0].format;
    EXPECT_EQ(doc.paragraphs[1].runs[0].text, "ab");
    EXPECT_EQ(b.fontFamily, "Times");
    EXPECT_FALSE(b.bold);
    EXPECT_EQ(b.pointSize, 9.0);
    EXPECT_EQ(b.color, (RtfColor{0, 0, 255}));
    EXPECT_TRUE(b.underline);
    EXPECT_EQ(doc.paragraphs[1].alignment, RtfAlignment::Center);
}

TEST(AttributedTextArchive, writtenRunsHaveTheArchivedShape)
{
    RtfDocument doc;
    RtfCharFormat bold;
    bold.fontFamily = "Geneva";
    bold.pointSize = 10;
    bold.bold = true;
    RtfCharFormat plain = bold;
    plain.bold = false;
    doc.appendText("ab", bold);
    doc.appendText("cd", plain);
    doc.appendText("ef", bold);
    const QVariantMap m = attributedTextArchiveObject(doc, textStorageClasses());
    EXPECT_EQ(m.value("$classname").toString(), "NSTextStorage");
    EXPECT_EQ(m.value("NSString").toString(), "abcdef");
    // Two distinct attribute sets, three runs: (2, 0), (2, 1), (2, 0).
    ASSERT_EQ(m.value("NSAttributes").toList().size(), 2);
    EXPECT_EQ(m.value("NSAttributeInfo").toByteArray(), QByteArray("\x02\x00\x02\x01\x02\x00", 6));
    const QVariantMap font = m.value("NSAttributes").toList()[0].toMap().value("NSFont").toMap();
    EXPECT_EQ(font.value("NSName").toString(), "Geneva-Bold");
    EXPECT_EQ(font.value("NSSize").toDouble(), 10.0);

    // One format for the whole text: a single dictionary and no run list.
    RtfDocument one;
    one.appendText("line\nnext", plain);
    const QVariantMap single = attributedTextArchiveObject(one, textStorageClasses());
    EXPECT_EQ(single.value("NSAttributes").typeId(), QMetaType::QVariantMap);
    EXPECT_FALSE(single.contains("NSAttributeInfo"));
    EXPECT_EQ(throughArchive(single).plainText(), "line\nnext");
}

TEST(AttributedTextArchive, damagedRunListKeepsTheText)
{
    const QVariantMap attrs{{"NSFont", object("NSFont", {{"NSName", "Courier"}, {"NSSize", 11.0}})}};
    struct Case {
        const char* name;
        QByteArray info;
        qsizetype courierCharacters;
    } const cases[] = {
        {"index out of range", QByteArray("\x02\x05", 2), 0},
        {"run longer than the text", QByteArray("\x7f\x00", 2), 5},
        {"number cut short", QByteArray("\x02\x00\x83", 3), 2},
        {"zero-length run", QByteArray("\x00\x00", 2), 0},
    };
    for (const Case& c : cases) {
        const QVariantMap storage{{"$classname", "NSAttributedString"},
                                  {"$classes", QStringList{"NSAttributedString", "NSObject"}},
                                  {"NSString", "hello"},
                                  {"NSAttributes", QVariantList{attrs}},
                                  {"NSAttributeInfo", c.info}};
        const RtfDocument doc = throughArchive(storage);
        EXPECT_EQ(doc.plainText(), "hello") << c.name;
        qsizetype courier = 0;
        for (const RtfParagraph& p : doc.paragraphs)
            for (const RtfRun& r : p.runs)
                if (r.format.fontFamily == "Courier")
                    courier += r.text.size();
        EXPECT_EQ(courier, c.courierCharacters) << c.name;
    }
    RtfDocument doc;
    EXPECT_FALSE(attributedTextFromArchiveObject(QVariant(42), &doc));
    EXPECT_FALSE(attributedTextFromArchiveObject(QVariantMap{{"NSAttributes", QVariantMap()}}, &doc));
}
