// Text and format functions over platform strings.

#include "core/textFormat.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

TEST(TextFormat, FormattersNeverAnswerNull) {
  EXPECT_FALSE(sprintfNS("%@", QString()).isNull());
  EXPECT_EQ(sprintfNS("%@", QString()), "");
  EXPECT_FALSE(mutableStringWithFormat("").isNull());
  EXPECT_EQ(stringByAppendingFormatNS(QString(), "%@", QString("")), "");
  EXPECT_FALSE(stringByAppendingFormatNS(QString(), "").isNull());
  EXPECT_EQ(stringByAppendingFormatNS("base", ""), "base");
  EXPECT_EQ(stringByAppendingFormatNS("base", "-%d", 2), "base-2");
}

TEST(TextFormat, AppendFormatToString) {
  QString var;  // null
  EXPECT_EQ(appendFormatToString(&var, "x=%d", 4), "x=4");
  EXPECT_EQ(var, "x=4");
  EXPECT_EQ(appendFormatToString(&var, ""), "x=4");
  QString nullVar;
  EXPECT_FALSE(appendFormatToString(&nullVar, "").isNull());
  EXPECT_FALSE(nullVar.isNull());
}

TEST(TextFormat, AppendFormatNSToMutable) {
  QString m("a");
  EXPECT_EQ(appendFormatNS(m, "%@%d", QString("b"), 1), "ab1");
  EXPECT_EQ(m, "ab1");
}

TEST(TextFormat, AppendStringsNS) {
  const QString prefix("self.delegate.pref.");
  EXPECT_EQ(appendStringsNS(prefix, QStringList{"Stage", "_X_mm"}), "self.delegate.pref.Stage_X_mm");
  EXPECT_EQ(appendStringsNS(prefix, QStringList{}), prefix);
  EXPECT_EQ(appendStringsNS(QString(), QStringList{}), "");
  EXPECT_FALSE(appendStringsNS(QString(), QVariant(42)).isNull());
  EXPECT_EQ(appendStringsNS("a", QVariant(42)), "a");
  const QVariantList nested{QString("1"), QVariantList{QString("2"), QVariantList{QString("3")}}, QString("4")};
  EXPECT_EQ(appendStringsNS("0", QVariant(nested)), "01234");
  EXPECT_EQ(appendStringsNS(QString(), "x"), "x");
}

TEST(TextFormat, AppendStringsToMutableSeparatorOnlyBetweenPieces) {
  QString m("");
  appendStringsToMutableNS(m, QStringList{"a", "b"}, "; ");
  EXPECT_EQ(m, "a; b");
  QString n("");
  appendStringsToMutableNS(n, QVariant(QVariantList{QString("a"), QString(""), QString("b")}), "; ");
  EXPECT_EQ(n, "a; b");
  QString o("start");
  appendStringsToMutableNS(o, "x", "/");
  EXPECT_EQ(o, "start/x");
  QString p("");
  appendStringsToMutableNS(p, QVariant(QVariantList{QString("a"), QVariantList{QString("b"), QString("c")}}), ",");
  EXPECT_EQ(p, "a,b,c");
  QString q;
  appendStringsToMutableNS(q, QVariant(3.5), ",");
  EXPECT_EQ(q, QString());
}

TEST(TextFormat, UrlAppendingFormat) {
  const QUrl base = QUrl::fromLocalFile("/data/exp");
  EXPECT_EQ(urlAppendingFormat(base, ""), base);
  EXPECT_EQ(urlAppendingFormat(base, "%@_%d.dtf", QString("cell 1"), 3).toLocalFile(), "/data/exp/cell 1_3.dtf");
  EXPECT_EQ(urlAppendingFormat(QUrl::fromLocalFile("/data/"), "a#b").toLocalFile(), "/data/a#b");
}

TEST(TextFormat, AttributedTextTakesOverLastAttributes) {
  AttributedString t;
  makeAttributedText(t, QString("first"));
  ASSERT_EQ(t.runs().size(), 1);
  EXPECT_EQ(t.attributesAtIndex(0), defaultTextAttributes());
  const auto font = TextFont::fromVariant(t.attributesAtIndex(0).value(kFontAttributeName));
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(font->family, "Helvetica");
  EXPECT_EQ(font->pointSize, 12.0);

  TextColor red{1, 0, 0, 1};
  TextFont courier{"Courier", 9, 0, 0};
  const QVariantMap redCourier = makeTextAttributes(&courier, &red);
  makeAttributedText(t, AttributedString(" red", redCourier));
  makeAttributedText(t, QString(" more"));  // takes the attributes of " red"
  EXPECT_EQ(t.string(), "first red more");
  EXPECT_EQ(t.attributesAtIndex(t.length() - 1), redCourier);
  EXPECT_EQ(t.runs().size(), 2);  // " red more" is one stretch
  makeAttributedText(t, QVariant(QStringList{"!", "?"}));
  EXPECT_EQ(t.string(), "first red more!?");
  makeAttributedText(t, QVariant(12));  // anything else appends nothing
  makeAttributedText(t, QString(""));
  EXPECT_EQ(t.string(), "first red more!?");
  appendAttributedFormat(t, " %d", 5);
  EXPECT_EQ(t.string(), "first red more!? 5");
}

TEST(TextFormat, MakeTextAttributes) {
  const QVariantMap none = makeTextAttributes(nullptr, nullptr);
  EXPECT_EQ(none, defaultTextAttributes());
  TextColor blue{0, 0, 1, 1};
  const QVariantMap withColor = makeTextAttributes(nullptr, &blue);
  EXPECT_EQ(TextColor::fromVariant(withColor.value(kForegroundColorAttributeName)), blue);
  EXPECT_EQ(TextFont::fromVariant(withColor.value(kFontAttributeName))->family, "Helvetica");
}

TEST(TextFormat, SearchFunctions) {
  const QVariant list(QVariantList{QString("a"), QString("b"), QVariantList{QString("x"), QVariantList{QString("target")}}});
  EXPECT_EQ(indexOfStringNS("target", list), 3);
  EXPECT_EQ(indexOfStringNS("b", list), 2);
  EXPECT_EQ(indexOfStringNS("none", list), 0);
  EXPECT_EQ(indexOfStringNS("a", QVariant(QString("a"))), 1);
  EXPECT_EQ(indexOfStringNS("A", QVariant(QString("a"))), 0);
  EXPECT_EQ(indexOfStringNS(QString(), list), 0);
  EXPECT_EQ(indexOfStringNS("a", QVariant()), 0);

  EXPECT_EQ(containsStringCaseInsensitive("TARGET", list), 3);
  EXPECT_EQ(containsStringCaseInsensitive("b", QVariant(QStringList{"A", "B"})), 2);

  EXPECT_EQ(stringContainsAny("Prior ProScan III", QVariant(QStringList{"Ludl", "ProScan"})), 2);
  EXPECT_EQ(stringContainsAny("Ludl MAC6000", QVariant(QStringList{"Ludl", "ProScan"})), 1);
  EXPECT_EQ(stringContainsAny("Zeiss", QVariant(QStringList{"Ludl", "ProScan"})), 0);
  EXPECT_EQ(stringContainsAny("anything", QVariant(QStringList{""})), 0);
}

TEST(TextFormat, MakeIdentifier) {
  EXPECT_EQ(makeIdentifierNS("3rd cell"), "a3rd_cell_");
  EXPECT_EQ(makeIdentifierNS("plain"), "plain_");
  EXPECT_EQ(makeIdentifierNS("first. second"), "first_second_");
  EXPECT_EQ(makeIdentifierNS("a\"b\\c[d]{e}"), "a_b_c_d_e_");
  EXPECT_EQ(makeIdentifierNS(" .;:"), "");
  EXPECT_EQ(makeIdentifierNS("9"), "a9_");
  EXPECT_EQ(makeIdentifierNS(QString()), "");
  EXPECT_EQ(makeIdentifierNS("x_y+z"), "x_y+z_");  // "_" and "+" are not separators
}

// A name is judged by R itself: make.names leaves a syntactically valid name as it is and
// changes any other, so each name must come back unchanged.
QStringList namesRChanges(const QStringList& names) {
  QProcess r;
  r.start(QStringLiteral("/usr/bin/Rscript"),
          {QStringLiteral("--vanilla"), QStringLiteral("-e"),
           QStringLiteral("x <- readLines(file('stdin')); cat(x[x != make.names(x)], sep='\\n')")});
  if (!r.waitForStarted(60000)) return {QStringLiteral("Rscript did not start (r-base-core is a dependency)")};
  r.write((names.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
  r.closeWriteChannel();
  if (!r.waitForFinished(120000) || r.exitCode() != 0)
    return {QStringLiteral("Rscript failed: ") + QString::fromUtf8(r.readAllStandardError())};
  return QString::fromUtf8(r.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A leading separator used to leave a name that starts with a digit or an underscore, which R
// and Igor Pro both refuse.
TEST(TextFormat, MakeIdentifierNeverStartsWithADigitOrAnUnderscore) {
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"#2 cell", "a2_cell_"},
      {"(1) trace", "a1_trace_"},
      {"_x", "a_x_"},
      {"__init", "a__init_"},
      {" -_x", "a_x_"},
      {"3rd cell", "a3rd_cell_"},
      {"9", "a9_"},
      {"FFT: cell1.abf", "FFT_cell1_abf_"},
      {"histogram (12)", "histogram_12_"},
      {"plain", "plain_"},
  };
  QStringList names;
  for (const auto& c : cases) {
    EXPECT_EQ(makeIdentifierNS(QString::fromUtf8(c.text)), QString::fromUtf8(c.name)) << c.text;
    names << makeIdentifierNS(QString::fromUtf8(c.text));
  }
  EXPECT_EQ(namesRChanges(names), QStringList());
}

}  // namespace

TEST(TextFormat, Utf8PrefixNeverCutsACharacterInTwo)
{
    struct Case {
        const char* text;
        size_t max, want;
    };
    // "é" is C3 A9, "€" E2 82 AC.
    const Case cases[] = {
        {"abcdef", 4, 4},         {"ab", 4, 2},                 {"", 4, 0},
        {"ab\xC3\xA9z", 3, 2},    {"ab\xC3\xA9z", 4, 4},        {"a\xE2\x82\xACz", 2, 1},
        {"a\xE2\x82\xACz", 3, 1}, {"a\xE2\x82\xACz", 4, 4},     {"\xC3\xA9", 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8PrefixBytes(c.text, c.max), c.want) << c.text << " at most " << c.max;
    EXPECT_EQ(utf8PrefixBytes(nullptr, 5), 0u);
}
