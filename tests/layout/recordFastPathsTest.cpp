// The quick roads of element records give what the general ones give: rectangles printed and
// read back, and string archives kept from earlier saves and loads.
#include "layout/FlattenData.h"
#include "platform/archive/keyedArchive.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// The general forms, as the record code had them before its quick roads.
QString generalNumber(double v)
{
    QString s = QString::number(v, 'g', 17);
    const QString shortForm = QString::number(v, 'g', 15);
    if (shortForm.toDouble() == v)
        s = shortForm;
    return s;
}

std::vector<double> generalNumbersIn(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?|[-+]?(?:nan|inf)"),
                                       QRegularExpression::CaseInsensitiveOption);
    std::vector<double> out;
    auto it = re.globalMatch(text);
    while (it.hasNext())
        out.push_back(it.next().captured(0).toDouble());
    return out;
}

rectT<double> generalRect(const QString& text)
{
    const std::vector<double> v = generalNumbersIn(text);
    rectT<double> r;
    if (!v.empty())
        r.o.x = v[0];
    if (v.size() > 1)
        r.o.y = v[1];
    if (v.size() > 2)
        r.s.x = v[2];
    if (v.size() > 3)
        r.s.y = v[3];
    return r;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

} // namespace

TEST(LayoutRecordFastPaths, RectanglesPrintAsTheGeneralForm)
{
    const double cases[] = {0.0, -0.0, 1.0, -5.0, 120.0, 566.0, 0.5, 1.0 / 3, 999999999999999.0, 1e15, -1e15, 1e300,
                            4503599627370496.5, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const double v : cases) {
        const rectT<double> r(v, -v, v * 2, 7);
        EXPECT_EQ(layoutStringFromRect(r), QStringLiteral("{{%1, %2}, {%3, %4}}")
                                               .arg(generalNumber(r.o.x), generalNumber(r.o.y), generalNumber(r.s.x),
                                                    generalNumber(r.s.y)))
            << v;
    }
    std::mt19937_64 rng(20261220);
    std::uniform_int_distribution<int64_t> whole(-2000000, 2000000);
    std::uniform_real_distribution<double> any(-1e6, 1e6);
    for (int i = 0; i < 2000; ++i) {
        const rectT<double> r(double(whole(rng)), any(rng), double(whole(rng)) / 4, any(rng));
        const QString text = layoutStringFromRect(r);
        ASSERT_EQ(text, QStringLiteral("{{%1, %2}, {%3, %4}}")
                            .arg(generalNumber(r.o.x), generalNumber(r.o.y), generalNumber(r.s.x), generalNumber(r.s.y)));
        rectT<double> back;
        ASSERT_TRUE(layoutRectFromString(text, &back));
        EXPECT_TRUE(back.sameAs(r)) << text.toStdString();
    }
}

TEST(LayoutRecordFastPaths, RectanglesReadAsTheGeneralForm)
{
    const char* const texts[] = {"{{1, 2}, {3, 4}}", "{{-1.5, .5}, {3., -0}}", "1.2.3", "--5", "5-3", "{{-., -}, {.7}}",
                                 "{{1e3, 2E-2}, {+4, 5}}", "{{nan, inf}, {-inf, 1}}", "x", "", "{ 12 , 34 }",
                                 "{{0001, 2.50}, {-0.0, 7}}"};
    for (const char* t : texts) {
        const QString text = QString::fromLatin1(t);
        rectT<double> got;
        const bool read = layoutRectFromString(text, &got);
        EXPECT_EQ(read, !generalNumbersIn(text).empty()) << t;
        const rectT<double> want = generalRect(text);
        EXPECT_TRUE(sameBits(got.o.x, want.o.x) && sameBits(got.o.y, want.o.y) && sameBits(got.s.x, want.s.x) &&
                    sameBits(got.s.y, want.s.y))
            << t;
    }
}

TEST(LayoutRecordFastPaths, KeptStringArchivesAreTheComputedOnes)
{
    const QString strings[] = {QStringLiteral("{{10, 20}, {30, 40}}"), QStringLiteral("image.pdf"),
                               QString::fromUtf8("Zelle \u00e9t\u00e9 \u03bcm"), QString()};
    for (const QString& s : strings) {
        const QByteArray direct = keyedArchive(QVariant(s));
        EXPECT_EQ(layoutArchive(QVariant(s)), direct);
        EXPECT_EQ(layoutArchive(QVariant(s)), direct);   // the second time from the kept table
        QVariant root;
        ASSERT_TRUE(keyedUnarchive(direct, &root));
        EXPECT_EQ(layoutUnarchive(direct), root);
        EXPECT_EQ(layoutUnarchive(direct), root);
    }
    // Archives that do not read stay unread however often they come.
    const QByteArray broken("bplist00garbage");
    EXPECT_FALSE(layoutUnarchive(broken).isValid());
    EXPECT_FALSE(layoutUnarchive(broken).isValid());
    // Other objects go the general way.
    const QVariantMap map{{"NSName", "Helvetica"}};
    EXPECT_EQ(layoutArchive(map), keyedArchive(map));
}
